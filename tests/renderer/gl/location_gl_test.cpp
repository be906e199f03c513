// A whole location on Mesa with our shaders: a flat custom pack with a green land texture, a
// blue sky and one red wall placed on it, loaded by name and drawn from a camera standing on
// the land; probe pixels show the land below the horizon, the wall ahead and the sky above.

#include "containers/shared_textures.h"
#include "engine/render/current_state.h"
#include "engine/scene/camera.h"
#include "renderer/location.h"
#include "tests/engine/scene/gl/scene_gl_test.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

namespace {

using render_gl_test::near_color;
using render_gl_test::rgba;

// A 4 x 4 true-colour TGA of one colour.
std::string tga(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::string texels;
    for (int i = 0; i < 16; ++i)
        texels += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    return fixtures::tga_image(2, 4, 4, 24).bytes() + texels;
}

// Land from -512 to 512 on x and z at height 0; a 20 x 20 wall facing +z at z = -20.
std::string flat_pack()
{
    fixtures::sph_writer sky;
    for (std::size_t k = 0; k < 30; ++k)
        sky.colour(k) = {40, 60, 160};
    fixtures::zip_writer zip;
    zip.add_deflated("info.xml", "<location><tiles quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" "
                                 "frag_border=\"4\" tex_count=\"1\"/></location>");
    zip.add_deflated("land000.tga", tga(0, 200, 0));
    zip.add_deflated("sky.sph", sky.bytes());
    zip.add_deflated("objects.xml", "<objects><object z=\"-20\" file=\"wall.obj\"/></objects>");
    zip.add_deflated("wall.obj", "mtllib wall.mtl\nv -10 0 0\nv 10 0 0\nv 10 20 0\nv -10 20 0\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                                 "usemtl red\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
    zip.add_deflated("wall.mtl", "newmtl red\nmap_Kd red.tga\n");
    zip.add_deflated("red.tga", tga(220, 0, 0));
    return zip.bytes();
}

class location_gl : public scene_gl_test::scene_gl_test {
protected:
    void SetUp() override
    {
        scene_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char *shader : {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh", "shaders/sky.nsh",
                                   "shaders/sun.nsh"})
            files.add(shader, test_support::read_program_data(shader));
        files.add("locations/flat.zip", flat_pack());
        zuk_render::reset_current_state();

        // A window of 100 x 100 with a 24-bit depth buffer, as the game window has: the sky lies
        // just in front of the far plane, closer than 16 bits tell apart.
        window = make_target(100, 100);
        depth = api.create_texture(nullptr, 100, 100, zuk_render::texture_format::depth24, 0);
        const zuk_render::cubemap_side side = zuk_render::cubemap_side::whole;
        api.remove_target(window.target);
        window.target = api.create_target(100, 100, 1, &window.texture, &side, 1, depth);
        made_targets.back() = window;
        zuk_render::get_current_state().viewport = viewport_of(window);

        zuk_scene::set_camera(eye);
        eye->set_pos({0, 5, 30}); // looking along -z
        eye->set_proj(90, 1, 1, 2000);
    }
    void TearDown() override
    {
        the_location.release();
        renderer::clear_shared_textures();
        renderer::get_white_texture().release();
        renderer::get_black_texture().release();
        api.remove_texture(depth);
        zuk_scene::set_camera(zuk_scene::camera_proxy());
        draw_in_clip_space();
        scene_gl_test::TearDown();
    }

    render_gl_test::color_target window;
    int depth = -1;
    zuk_scene::camera_proxy eye{zuk_scene::camera()};
    renderer::location the_location;
};

TEST_F(location_gl, a_flat_pack_shows_land_below_the_horizon_its_wall_ahead_and_sky_above)
{
    ASSERT_TRUE(the_location.load("flat.zip"));
    ASSERT_EQ(the_location.terrain.land_quads.size(), 256u);
    ASSERT_EQ(the_location.terrain.opaque_parts.size(), 1u);

    api.clear(viewport_of(window), true, true, false);
    the_location.update_trees();
    the_location.draw();
    const std::vector<std::uint8_t> frame = read(window);

    // Rows count from the bottom. The wall spans pixels 40..60 across and rows 45..65 (the
    // horizon is row 50).
    const rgba wall = pixel(frame, window.width, 50, 58);
    EXPECT_GT(wall.r, 100);
    EXPECT_LT(wall.g, 40);
    EXPECT_LT(wall.b, 60);
    // The land just below the camera, a few units away.
    const rgba land = pixel(frame, window.width, 50, 5);
    EXPECT_GT(land.g, 150);
    EXPECT_LT(land.r, 40);
    // The sky overhead of the wall and beside it.
    for (const auto &[x, y] : {std::pair{50, 95}, std::pair{10, 70}}) {
        const rgba sky = pixel(frame, window.width, x, y);
        EXPECT_GT(sky.b, 150) << x << ", " << y;
        EXPECT_LT(sky.g, sky.b) << x << ", " << y;
        EXPECT_LT(sky.r, sky.g) << x << ", " << y;
    }
}

} // namespace
