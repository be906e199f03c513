#pragma once
// Shared set-up of the tests of the served game's textures and paint: in-memory files as the
// current provider, the capturing back end as the render API, the loading callback counted.
// Each test leaves the texture cache and the default textures empty and the back end
// without errors.

#include "containers/shared_textures.h"
#include "engine/render/render_api.h"
#include "engine/resources/resources_provider.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace containers_test {

class served_textures_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_provider = &zuk_resources::get_resources_provider();
        zuk_resources::set_resources_provider(&files);
        previous_api = zuk_render::get_render_api();
        ASSERT_TRUE(zuk_render::set_render_api(&api));
        renderer::loading_callback = [this] { ++callbacks; };
    }
    void TearDown() override
    {
        renderer::loading_callback = nullptr;
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        renderer::get_black_texture().release();
        renderer::get_flat_normal_texture().release();
        EXPECT_TRUE(api.errors.empty()) << api.errors.front();
        zuk_render::set_render_api(previous_api);
        zuk_resources::set_resources_provider(previous_provider);
    }

    // The pixels uploaded when the texture of that handle was created.
    std::vector<unsigned char> uploaded(int handle) const
    {
        for (const test_support::render_call &call : api.calls)
            if (call.name == "create_texture" && !call.args.empty() && call.args[0] == handle)
                return call.data;
        return {};
    }

    zuk_resources::resources_provider *previous_provider = nullptr;
    zuk_render::render_api_interface *previous_api = nullptr;
    test_support::memory_provider files;
    test_support::capturing_render_api api;
    int callbacks = 0;
};

} // namespace containers_test
