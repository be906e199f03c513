#pragma once
// Shared set-up of the tests of the served game's textures and paint: in-memory files as the
// current provider, the capturing back end as the render API, the loading callback counted.
// Each test leaves the texture cache and the default textures empty and the back end
// without errors.

#include "containers/custom_locations.h"
#include "containers/shared_textures.h"
#include "tests/engine/scene/capturing_scene_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace containers_test {

class served_textures_test : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        if (HasFatalFailure())
            return;
        renderer::loading_callback = [this] { ++callbacks; };
        forget_custom_locations();
    }
    void TearDown() override
    {
        renderer::loading_callback = nullptr;
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        renderer::get_black_texture().release();
        renderer::get_flat_normal_texture().release();
        forget_custom_locations();
        capturing_scene_test::TearDown();
    }

    // The pixels uploaded when the texture of that handle was created.
    std::vector<unsigned char> uploaded(int handle) const
    {
        for (const test_support::render_call &call : api.calls)
            if (call.name == "create_texture" && !call.args.empty() && call.args[0] == handle)
                return call.data;
        return {};
    }

    int callbacks = 0;
};

} // namespace containers_test
