#pragma once
// Shared set-up of the scene tests on the capturing back end: for each test the in-memory
// files are the current provider and the capturing back end the current render API, and
// the test must leave the back end without errors.

#include "engine/render/render_api.h"
#include "engine/resources/resources_provider.h"
#include "engine/scene/material.h"
#include "engine/scene/shader_internal.h"
#include "tests/support/capturing_render_api.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <vector>

namespace scene_test {

class capturing_scene_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stand-ins made on another back end would be stale handles on this one.
        zuk_scene::release_placeholder_textures();
        previous_provider = &zuk_resources::get_resources_provider();
        zuk_resources::set_resources_provider(&files);
        previous_api = zuk_render::get_render_api();
        ASSERT_TRUE(zuk_render::set_render_api(&api));
    }
    void TearDown() override
    {
        EXPECT_TRUE(api.errors.empty()) << api.errors.front();
        zuk_scene::release_placeholder_textures();
        zuk_render::set_render_api(previous_api);
        zuk_resources::set_resources_provider(previous_provider);
    }

    // The values uploaded to a uniform of the shader by the recorded calls, in order.
    std::vector<std::vector<float>> uploads(const zuk_scene::shader_internal &s, const char *uniform) const
    {
        const zuk_render::shader &program = s.get()->shader;
        const int idx = program.get_uniform_idx(uniform);
        std::vector<std::vector<float>> found;
        for (const test_support::render_call &call : api.calls)
            if (call.name == "set_uniform" && call.args[0] == program.uniform_buffer && call.args[1] == idx)
                found.push_back(call.floats);
        return found;
    }

    // The last of those values; empty when there were none.
    std::vector<float> last_upload(const zuk_scene::shader_internal &s, const char *uniform) const
    {
        const auto all = uploads(s, uniform);
        return all.empty() ? std::vector<float>{} : all.back();
    }

    zuk_resources::resources_provider *previous_provider = nullptr;
    zuk_render::render_api_interface *previous_api = nullptr;
    test_support::memory_provider files;
    test_support::capturing_render_api api;
};

} // namespace scene_test
