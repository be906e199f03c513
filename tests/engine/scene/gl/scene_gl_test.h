#pragma once
// Shared set-up of the scene tests on Mesa: the GL test fixture with the OpenGL back end
// as the current render API and in-memory files as the current provider.

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/transform.h"
#include "engine/resources/resources_provider.h"
#include "tests/engine/render/gl/gl_test_fixture.h"
#include "tests/support/memory_provider.h"

namespace scene_gl_test {

class scene_gl_test : public render_gl_test::gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        previous_api = zuk_render::get_render_api();
        ASSERT_TRUE(zuk_render::set_render_api(&api));
        previous_provider = &zuk_resources::get_resources_provider();
        zuk_resources::set_resources_provider(&files);
    }
    void TearDown() override
    {
        zuk_resources::set_resources_provider(previous_provider);
        zuk_render::set_render_api(previous_api);
        gl_test::TearDown();
    }

    // A fresh current render state drawing straight in clip space: identity model-view and
    // projection, so a test's vertices are where its probes look.
    static void draw_in_clip_space()
    {
        zuk_render::reset_current_state();
        zuk_render::transform::set_modelview_matrix(zuk_math::mat4());
        zuk_render::transform::set_projection_matrix(zuk_math::mat4());
    }

    zuk_render::render_api_interface *previous_api = nullptr;
    zuk_resources::resources_provider *previous_provider = nullptr;
    test_support::memory_provider files;
};

} // namespace scene_gl_test
