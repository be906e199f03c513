#pragma once
// Shared set-up of the tests that draw the synthetic served folder, on the capturing back end
// or on Mesa (`Base` gives the render API and the in-memory provider it replaces): the
// folder's provider stack current, a fresh render state and a camera of the test's own.
// Tearing down gives back what loaders left in the process-wide caches (the textures shared
// by id, the default textures, the invalid mesh) while the test's render API is still
// current; a test releases its own objects before that.

#include "containers/fhm_mesh.h"
#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "tests/renderer/synthetic_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace renderer_test {

template <typename Base> class synthetic_scene_test : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        std::string why_not;
        ASSERT_TRUE(served.open(&why_not)) << why_not;
        zuk_render::reset_current_state();
        zuk_scene::set_camera(eye);
    }
    void TearDown() override
    {
        fhm_mesh::get_invalid_mesh();
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        renderer::get_black_texture().release();
        renderer::get_flat_normal_texture().release();
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        zuk_render::reset_current_state();
        Base::TearDown();
    }

    synthetic_stack served;
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
};

} // namespace renderer_test
