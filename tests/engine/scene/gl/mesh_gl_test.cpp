// A skinned scene mesh on Mesa: a quad that hangs on a bone is drawn where the animation
// has moved that bone.

#include "engine/render/current_state.h"
#include "engine/scene/animation.h"
#include "engine/scene/camera.h"
#include "engine/scene/mesh.h"
#include "tests/engine/scene/gl/scene_gl_test.h"

namespace {

using render_gl_test::near_color;

class mesh_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        zuk_render::reset_current_state();
        zuk_scene::set_camera(zuk_scene::camera_proxy(zuk_scene::camera()));
    }
    void TearDown() override
    {
        zuk_render::reset_current_state();
        scene_gl_test::TearDown();
    }
};

TEST_F(mesh_gl, a_skinned_quad_follows_its_animated_bone)
{
    // Each vertex is offset by the bone its first texture coordinate names.
    files.add("skin.nsh", "@vertex\nuniform vec3 bones[2];\n"
                          "void main(){gl_Position=vec4(gl_Vertex.xy+bones[int(gl_MultiTexCoord0.x)].xy,0.0,1.0);}\n"
                          "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n"
                          "@predefined bones \"zuk bones pos\"\n");
    zuk_scene::shared_mesh payload;
    // A quad of half size 0.25 on bone 1, as a triangle strip: x, y, bone.
    const float vertices[] = {-0.25f, -0.25f, 1, 0.25f, -0.25f, 1, -0.25f, 0.25f, 1, 0.25f, 0.25f, 1};
    ASSERT_TRUE(payload.vertices.set_vertex_data(vertices, 12, 4));
    payload.vertices.set_vertex_pos(0, 2);
    payload.vertices.set_tc(0, 8, 1);
    zuk_scene::shared_mesh::group quad;
    quad.count = 4;
    quad.type = zuk_render::element_type::triangle_strip;
    payload.groups.push_back(quad);
    payload.materials.resize(1);
    zuk_scene::material_internal::pass &pass = payload.materials[0].get_pass(payload.materials[0].add_pass("opaque"));
    pass.set_shader(zuk_scene::shader_internal("skin.nsh"));
    ASSERT_FALSE(pass.shader.empty());
    pass.depth_test = 0;
    // The tip starts half a screen left of the root; the animation carries the root one to the right.
    payload.skeleton.add_bone("root", {0, 0, 0}, {}, -1);
    payload.skeleton.add_bone("tip", {-0.5f, 0, 0}, {}, 0);
    zuk_render::animation keys;
    const int root = keys.add_bone("root");
    keys.add_bone_pos_frame(root, 0, {0, 0, 0});
    keys.add_bone_pos_frame(root, 1000, {1, 0, 0});
    zuk_scene::animation slide;
    slide.create(keys);
    slide.reset();

    zuk_scene::mesh_internal mesh;
    mesh.create(payload);
    ASSERT_TRUE(mesh.init_instance());
    mesh.set_anim(zuk_scene::animation_proxy(slide), 0);

    const render_gl_test::color_target target = make_target(16, 16);
    auto draw = [&] {
        api.clear(viewport_of(target), true, false, false);
        zuk_render::get_current_state().viewport = viewport_of(target);
        mesh.draw("opaque");
        return read(target);
    };
    mesh.update(0);
    std::vector<std::uint8_t> shown = draw();
    EXPECT_TRUE(near_color(pixel(shown, 16, 4, 8), {255, 255, 255, 255})) << "left";
    EXPECT_TRUE(near_color(pixel(shown, 16, 12, 8), {0, 0, 0, 255})) << "right";

    // A looping layer set to its full duration stays at its end.
    mesh.set_anim_time(1000, 0);
    mesh.update(0);
    shown = draw();
    EXPECT_TRUE(near_color(pixel(shown, 16, 4, 8), {0, 0, 0, 255})) << "left";
    EXPECT_TRUE(near_color(pixel(shown, 16, 12, 8), {255, 255, 255, 255})) << "right";
}

} // namespace
