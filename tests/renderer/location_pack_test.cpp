// Custom location packs on the capturing back end: a small pack made here loads the same from
// a zip and from a folder (land heights, land textures, map parts from OBJ models, material
// values); sizes the land cannot be built from are refused before anything loads; missing
// files leave their parts empty; heights come as bytes or floats; objects.xml's models are
// shared, sorted into opaque and transparent and take land textures by number.

#include "containers/custom_locations.h"
#include "engine/render/current_state.h"
#include "engine/resources/file_resources_provider.h"
#include "renderer/location_pack.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/fail_injection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using renderer::map_part;
using zuk_math::vec3;
using pack_files = std::map<std::string, std::string>;

// A w x h true-colour TGA: the width tells the textures apart.
std::string tga(int w, int h)
{
    // Type 2 at 24 bits is an uncompressed image of three bytes a pixel, so the body is w * h * 3
    // equal bytes.
    return fixtures::tga_image(2, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 24).bytes() +
           std::string(static_cast<size_t>(w * h * 3), '\x40');
}

// An empty heightmap leaves the whole element out, which gives a pack whose info.xml says nothing
// about heights.
std::string info(const std::string &tiles, const std::string &heightmap = "")
{
    return "<location><tiles " + tiles + "/>" + (heightmap.empty() ? "" : "<heightmap " + heightmap + "/>") +
           "</location>";
}

// One fragment of 2 x 2 cells per quad: blocks of 9 height samples.
const std::string small_tiles =
    "quad_size=\"64\" quad_frags=\"0x1\" subfrags=\"2\" frag_size=\"8\" frag_border=\"4\" tex_count=\"2\"";

// One triangle: the smallest model with vertices.
const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";

// A table has one byte for each of the 256 quads, the number of the block that quad uses. The
// quads not named here stay on block 0.
std::string quad_table(int quad, char block)
{
    std::string table(256, '\0');
    table[static_cast<size_t>(quad)] = block;
    return table;
}

// The pack both sources serve: quad 0 raised to 100 at its middle sample by a byte of 200
// at scale 0.5; quad 5 on texture 1, which is missing; a house placed twice with a group on
// the land texture and one on its own wall, a transparent pane and a model that is absent.
pack_files sample_pack()
{
    // Two blocks of nine samples. Index 9 + 4 is the middle of the second 3 x 3 block, and its
    // byte of 200 at scale 0.5 gives height 100. Since 200 is above 127, it also shows that the
    // bytes are read as unsigned.
    std::string heights(18, '\0');
    heights[9 + 4] = static_cast<char>(200);
    // Quad 0 picks height block 1 and quad 5 picks texture pair 1, whose second byte names texture
    // 1. The index string starts with a zero byte, so its length is passed explicitly; without it
    // the string would be empty.
    return {
        {"info.xml", info(small_tiles, "format=\"byte\" scale=\"0.5\"")},
        {"land000.tga", tga(16, 16)},
        {"tex_offsets.bin", quad_table(5, 1)},
        {"tex_indices.bin", std::string("\0\0\0\1", 4)},
        {"height_offsets.bin", quad_table(0, 1)},
        {"heights.bin", heights},
        {"objects.xml", "<objects>\n"
                        "  <object x=\"10\" y=\"1\" z=\"20\" yaw=\"90\" file=\"objects/house.obj\"/>\n"
                        "  <!-- a note between objects -->\n"
                        "  <object x=\"-5\" group=\"0\" file=\"objects/house.obj\"/>\n"
                        "  <object y=\"3\" file=\"objects/pane_transparent.obj\"/>\n"
                        "  <object x=\"7\" file=\"objects/absent.obj\"/>\n"
                        "</objects>\n"},
        {"objects/house.obj", "mtllib house.mtl\nv 0 0 0\nv 2 0 0 0.5 0.25 0.125\nv 0 4 6\n"
                              "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 1 0\n"
                              "usemtl ground\nf 1/1/1 2/2/1 3/3/1\nusemtl wall\nf 3/3/1 2/2/1 1/1/1\n"},
        {"objects/house.mtl", "newmtl ground\nmap_Kd ../land000.tga\nnewmtl wall\nmap_Kd wall.tga\n"},
        {"objects/wall.tga", tga(4, 4)},
        {"objects/pane_transparent.obj", triangle},
    };
}

// Each entry is deflated, so loading the zip also covers unpacking.
std::string zip_of(const pack_files &pack)
{
    fixtures::zip_writer zip;
    for (const auto &[name, bytes] : pack)
        zip.add_deflated(name, bytes);
    return zip.bytes();
}

// A call in parentheses can stand inside the test macros, where the commas of a braced vec3 would
// be taken as separate arguments.
vec3 v3(float x, float y, float z) { return {x, y, z}; }

// Each load writes into the fixture's terrain and tiles, which the tests then read. Tests that
// load several packs release the terrain between cases, so that what they check comes from the
// latest load alone.
class location_pack : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        // A fatal failure in the base setup does not stop this function by itself.
        if (HasFatalFailure())
            return;
        for (const char *shader : shaders)
            files.add(shader, test_support::read_program_data(shader));
        zuk_render::reset_current_state();
        // A unit vector whose signs show the negation expected in the material: (0.6, -0.8, 0)
        // comes out as (-0.6, 0.8, 0).
        params.light_dir = {0.6f, -0.8f, 0};
        // This 50 is expected in the materials as -0.5, in the w of the fog colour.
        params.fog[0] = 50;
    }
    void TearDown() override
    {
        terrain.release();
        // The tiles hold the land textures, so they are emptied along with the terrain while the
        // base fixture is still up.
        tiles = renderer::location_tiles();
        zuk_render::reset_current_state();
        served_textures_test::TearDown();
    }

    // A folder pack of the in-memory files, loaded by its name.
    bool load_folder(const std::string &name, const pack_files &pack)
    {
        // Added files stay served, so each case loads under a folder name of its own; otherwise a
        // file from an earlier case could fill a gap that this one means to leave.
        for (const auto &[file, bytes] : pack)
            files.add("locations/" + name + "/" + file, bytes);
        return load(name);
    }
    bool load(const std::string &name)
    {
        // The name alone picks the source: with .zip it is an archive under locations, without it
        // a folder there.
        return renderer::load_pack(terrain, tiles, get_custom_location_provider(name), params, fog_color);
    }

    // The material parameter's value; NaNs when it was never set.
    zuk_math::vec4 param(zuk_scene::material_internal &material, const char *name)
    {
        // NaN equals nothing, itself included, so a parameter that is missing or was never set
        // fails the comparison whatever value is expected.
        const int idx = material.get_param_idx(name);
        if (idx < 0 || material.params[static_cast<size_t>(idx)].value.empty())
            return {NAN, NAN, NAN, NAN};
        return *material.params[static_cast<size_t>(idx)].value;
    }

    std::vector<renderer::land_vertex> land_vertices()
    {
        // The vertices are read back from the buffer, so they show what was uploaded. EXPECT is
        // used because a failed ASSERT cannot return from a function with a result.
        std::vector<renderer::land_vertex> out(static_cast<size_t>(terrain.land.vertex_count));
        EXPECT_TRUE(api.get_vertex_data(terrain.land.vertex_buffer, out.data()));
        return out;
    }

    // The zip and the folder test share these checks, so both sources must give the same terrain.
    // A failed ASSERT leaves only this function; it guards the lines after it that index into what
    // it counted.
    void expect_sample_pack_loaded()
    {
        // Land: tables, heights and textures.
        ASSERT_EQ(tiles.heights.size(), 18u);
        EXPECT_EQ(tiles.heights[13], 100.0f);
        EXPECT_EQ(tiles.texture_block[5], 1);
        // The missing second texture still takes up its slot, with handle -1, so texture numbers
        // keep their places.
        ASSERT_EQ(tiles.land_textures.size(), 2u);
        EXPECT_EQ(tiles.land_textures[0].get_width(), 16);
        EXPECT_EQ(tiles.land_textures[1].get_handle(), -1);
        ASSERT_EQ(terrain.land_quads.size(), 256u);
        // The first nine vertices are quad 0's 3 x 3 block, so index 4 is the raised sample.
        EXPECT_EQ(land_vertices().at(4).y, 100.0f); // quad 0's middle vertex
        EXPECT_EQ(terrain.land_quads[0].patches.at(0).texture.get_handle(), tiles.land_textures[0].get_handle());
        EXPECT_EQ(terrain.land_quads[5].patches.at(0).texture.get_handle(), -1);

        // The house: one part, one OBJ load, two instances on its box.
        ASSERT_EQ(terrain.opaque_parts.size(), 2u);
        ASSERT_EQ(terrain.transparent_parts.size(), 1u);
        const map_part &house = terrain.opaque_parts[0];
        ASSERT_EQ(house.instances.size(), 2u);
        // The model spans 0..2, 0..4 and 0..6, so its centre (1, 2, 3) moved by (10, 1, 20) gives
        // (11, 3, 23). The box is not turned with the yaw of 90 degrees: its half extent stays (1,
        // 2, 3).
        EXPECT_EQ(house.instances[0].box_centre, v3(11, 3, 23));
        EXPECT_EQ(house.instances[0].box_half_extent, v3(1, 2, 3));
        EXPECT_EQ(house.instances[0].position, v3(10, 1, 20));
        // The file gives degrees, the instance holds radians.
        EXPECT_EQ(house.instances[0].yaw, 1.5707964f);
        // Without a group attribute the instance gets -1. Coordinates left out count as 0, so the
        // second object's x of -5 alone gives the centre (-4, 2, 3).
        EXPECT_EQ(house.instances[0].group, -1);
        EXPECT_EQ(house.instances[1].box_centre, v3(-4, 2, 3));
        EXPECT_EQ(house.instances[1].group, 0);
        // The half extent squared is 1 + 4 + 9 = 14, and the part is drawn to 200 times that half
        // diagonal: 14 * 40000 = 560000.
        EXPECT_FLOAT_EQ(house.draw_distance_sq, 14 * 200 * 200);

        ASSERT_NE(house.vertex_buffer, nullptr);
        const zuk_render::vbo &buffer = *house.vertex_buffer;
        ASSERT_EQ(buffer.vertex_count, 6);
        // Position, normal and a three-part texture coordinate take 12 bytes each.
        EXPECT_EQ(buffer.vertex_stride, 36);
        EXPECT_EQ(buffer.layout.normal.offset, 12);
        EXPECT_EQ(buffer.layout.normal.dimension, 3);
        EXPECT_EQ(buffer.layout.texcoord[0].offset, 24);
        EXPECT_EQ(buffer.layout.texcoord[0].dimension, 3);
        std::vector<renderer::map_part_vertex> vertices(6);
        ASSERT_TRUE(api.get_vertex_data(buffer.vertex_buffer, vertices.data()));
        EXPECT_EQ(vertices[1].position, v3(2, 0, 0));
        EXPECT_EQ(vertices[1].normal, v3(0, 1, 0));
        EXPECT_EQ(vertices[1].u, 1.0f);
        // The third texture coordinate points at the middle of the vertex's own texel in the
        // colour texture, (i + 0.5) / 6, so vertex 1 gets 0.25. An edge position could pick up the
        // neighbour's colour.
        EXPECT_EQ(vertices[1].w, 1.5f / 6);
        EXPECT_EQ(vertices[5].w, 5.5f / 6);

        // Vertex colours: 6 x 1 texels of four floats.
        ASSERT_GE(house.color.get_handle(), 0);
        EXPECT_EQ(house.color.get_width(), 6);
        EXPECT_EQ(house.color.get_height(), 1);
        const std::vector<unsigned char> texels = uploaded(house.color.get_handle());
        ASSERT_EQ(texels.size(), 6u * 16);
        // A texel of four floats is 16 bytes, so the second vertex starts at byte 16. Its colour
        // comes from the three extra numbers on its v line, with alpha filled in as 1.
        float second[4];
        std::memcpy(second, texels.data() + 16, 16);
        EXPECT_EQ(std::vector<float>(second, second + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));

        ASSERT_EQ(house.groups.size(), 2u);
        EXPECT_EQ(house.groups[0].first_vertex, 0u);
        EXPECT_EQ(house.groups[0].vertex_count, 3u);
        EXPECT_EQ(house.groups[1].first_vertex, 3u);
        // A material that names a land texture takes the one already loaded for the land, with the
        // same handle. The wall's texture is found relative to the model's own folder.
        EXPECT_EQ(house.groups[0].diffuse.get_handle(), tiles.land_textures[0].get_handle());
        EXPECT_EQ(house.groups[1].diffuse.get_width(), 4);
        for (const map_part::group &g : house.groups)
            EXPECT_EQ(g.specular.get_handle(), renderer::get_black_texture().get_handle());

        // An absent model keeps an empty part; its instance has a zero box.
        const map_part &absent = terrain.opaque_parts[1];
        EXPECT_EQ(absent.vertex_buffer, nullptr);
        EXPECT_TRUE(absent.groups.empty());
        ASSERT_EQ(absent.instances.size(), 1u);
        EXPECT_EQ(absent.instances[0].box_centre, v3(7, 0, 0));
        EXPECT_EQ(absent.instances[0].box_half_extent, v3(0, 0, 0));
        EXPECT_EQ(absent.draw_distance_sq, 0.0f);

        const map_part &pane = terrain.transparent_parts[0];
        ASSERT_EQ(pane.instances.size(), 1u);
        // The triangle's box centre (0.5, 0.5, 0) is raised by the object's y of 3.
        EXPECT_EQ(pane.instances[0].box_centre, v3(0.5f, 3.5f, 0));

        // Light and fog of the parameters.
        const zuk_math::vec4 fog{0.1f, 0.2f, 0.3f, -0.5f};
        EXPECT_EQ(param(terrain.land_material, "fog color"), fog);
        EXPECT_EQ(param(terrain.map_parts_material, "fog color"), fog);
        EXPECT_EQ(param(terrain.map_parts_material, "light dir"), (zuk_math::vec4{-0.6f, 0.8f, 0, 0}));
        EXPECT_GT(callbacks, 0);
    }

    // SetUp serves these from memory and the folder test writes them to disk, so one list keeps
    // the two alike.
    static constexpr const char *shaders[] = {"shaders/land.nsh", "shaders/trees.nsh", "shaders/map_parts.nsh"};
    renderer::location_terrain terrain;
    renderer::location_tiles tiles;
    renderer::location_params params;
    float fog_color[3] = {0.1f, 0.2f, 0.3f};
};

TEST_F(location_pack, a_zip_pack_loads)
{
    files.add("locations/sample.zip", zip_of(sample_pack()));
    ASSERT_TRUE(load("sample.zip"));
    expect_sample_pack_loaded();
}

TEST_F(location_pack, a_folder_pack_loads)
{
    test_support::temp_dir dir;
    for (const auto &[file, bytes] : sample_pack())
        dir.write("locations/sample_folder/" + file, bytes);
    // The program reads through one provider at a time, so once it points at the temporary folder
    // the shaders have to be there too, not just the pack.
    for (const char *shader : shaders)
        dir.write(shader, test_support::read_program_data(shader));
    zuk_resources::file_resources_provider folder;
    folder.set_folder(dir.path().c_str());
    zuk_resources::set_resources_provider(&folder);
    const bool loaded = load("sample_folder");
    // The provider goes back before the result is checked: a failed ASSERT returns at once and
    // would leave the program pointing at a local object that is gone.
    zuk_resources::set_resources_provider(&files);
    ASSERT_TRUE(loaded);
    expect_sample_pack_loaded();
}

TEST_F(location_pack, sizes_no_land_can_be_built_from_load_nothing)
{
    // The refused rows cover missing values, zeros, negatives and sizes that are too large; the
    // row that loads also shows that a size may be written in hexadecimal.
    const struct {
        const char *tiles;
        bool loads;
    } cases[] = {
        {"", false},
        {"quad_size=\"0\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\"", false},
        {"quad_size=\"64\" quad_frags=\"-1\" subfrags=\"2\" frag_size=\"8\"", false},
        {"quad_size=\"64\" quad_frags=\"1\" subfrags=\"0\" frag_size=\"8\"", false},
        {"quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"4\" frag_border=\"-4\"", false},
        // 256 x 182^2 vertices, just over the cap; then products past 32 and 64 bits.
        {"quad_size=\"64\" quad_frags=\"1\" subfrags=\"181\" frag_size=\"8\"", false},
        {"quad_size=\"64\" quad_frags=\"0x10000\" subfrags=\"0xffff\" frag_size=\"8\"", false},
        {"quad_size=\"64\" quad_frags=\"2147483647\" subfrags=\"2147483647\" frag_size=\"8\"", false},
        // A border of 0 is a pack whose fragment images touch.
        {"quad_size=\"0x40\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" frag_border=\"0\"", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tiles);
        api.clear_calls();
        test_support::capture_log log;
        // The rest of the pack is the same in each case and loads in the last one, so a refusal
        // comes from the sizes.
        const bool loaded = load_folder("sizes" + std::to_string(n++),
                                        {{"info.xml", info(std::string(c.tiles) + " tex_count=\"1\"", "format=\"byte\"")},
                                         {"land000.tga", tga(16, 16)},
                                         {"heights.bin", std::string(9, '\x05')},
                                         {"objects.xml", "<o><object file=\"a.obj\"/></o>"},
                                         {"a.obj", triangle}});
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(terrain.opaque_parts.empty(), !c.loads);
        EXPECT_EQ(terrain.land_quads.empty(), !c.loads);
        // A refused pack may not create a single texture, which shows that the sizes are checked
        // before the loading begins. The calls were cleared above, so the count belongs to this
        // case.
        EXPECT_EQ(api.count("create_texture") == 0, !c.loads);
        EXPECT_EQ(log.contains("nothing loaded\n"), !c.loads) << log.text();
        if (c.loads) {
            EXPECT_EQ(tiles.quad_size, 64);
            EXPECT_EQ(tiles.frag_border, 0);
            // One block of nine bytes of 5; without a scale attribute they are taken as they are.
            EXPECT_EQ(tiles.heights, std::vector<float>(9, 5.0f));
        }
        terrain.release();
    }
}

TEST_F(location_pack, missing_files_leave_their_parts_empty)
{
    test_support::capture_log log;
    // Neither an unknown pack nor an info.xml cut off inside a tag may build anything: the load
    // returns false and no vertex buffer is created.
    EXPECT_FALSE(renderer::load_pack(terrain, tiles, get_custom_location_provider("no_such_pack"), params,
                                     fog_color));
    files.add("locations/broken/info.xml", "<location><tiles");
    EXPECT_FALSE(load("broken"));
    EXPECT_TRUE(terrain.land_quads.empty());
    EXPECT_EQ(api.count("create_vertex_buffer"), 0);
    EXPECT_TRUE(log.contains("no readable info.xml, nothing loaded\n")) << log.text();

    // Only info.xml (and a table one byte short): land on zero heights, textures empty.
    const struct {
        // The tex_count as written, next to the number of texture slots expected: a negative count
        // gives none, and 5000 is cut to the limit of 1000 and logged.
        const char *count;
        size_t textures;
    } counts[] = {{"-3", 0}, {"2", 2}, {"5000", renderer::max_pack_land_textures}};
    int n = 0;
    for (const auto &c : counts) {
        SCOPED_TRACE(c.count);
        ASSERT_TRUE(load_folder("bare" + std::to_string(n++),
                                {{"info.xml", info("quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" "
                                                   "tex_count=\"" + std::string(c.count) + "\"",
                                                   "format=\"float\"")},
                                 {"height_offsets.bin", std::string(255, '\x01')}}));
        EXPECT_TRUE(tiles.heights.empty());
        EXPECT_TRUE(tiles.texture_pairs.empty());
        // The table of 255 bytes is one short of the 256 quads and is dropped as a whole: its ones
        // do not reach height_block, which stays zero.
        EXPECT_EQ(tiles.height_block, decltype(tiles.height_block){});
        ASSERT_EQ(tiles.land_textures.size(), c.textures);
        for (const auto &texture : tiles.land_textures)
            EXPECT_EQ(texture.get_handle(), -1);
        EXPECT_EQ(terrain.land_quads.size(), 256u);
        EXPECT_TRUE(terrain.opaque_parts.empty());
        // Without samples the land is still built, flat at height 0.
        EXPECT_EQ(land_vertices().at(4).y, 0.0f);
        terrain.release();
    }
    EXPECT_TRUE(log.contains("tex_count 5000 taken as 1000\n"));
}

TEST_F(location_pack, heights_come_as_bytes_or_floats)
{
    fixtures::byte_sink floats;
    floats.f32(1.5f);
    floats.f32(-2.0f);
    // Ten bytes: two whole floats and half of a third, which is expected to be dropped.
    const std::string two_floats_and_a_half = floats.bytes() + "\x01\x02";
    // Bytes are multiplied by the scale: 0xc8 is 200, which at 0.5 gives 100. Floats ignore it, so
    // 1.5 stays 1.5 at scale 3. The format has to match exactly; a capital letter, a longer or
    // shorter word or no format gives no heights, yet the pack still loads.
    const struct {
        const char *heightmap;
        std::string bytes;
        std::vector<float> heights;
    } cases[] = {
        {"format=\"byte\" scale=\"0.5\"", "\xc8\x03", {100, 1.5f}},
        {"format=\"byte\"", "\x07", {7}},
        {"format=\"float\" scale=\"3\"", two_floats_and_a_half, {1.5f, -2.0f}},
        {"format=\"Byte\"", "\x07", {}},
        {"format=\"bytes\"", "\x07", {}},
        {"format=\"floa\"", floats.bytes(), {}},
        {"scale=\"2\"", "\x07", {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heightmap);
        ASSERT_TRUE(load_folder("heights" + std::to_string(n++),
                                {{"info.xml", info(small_tiles, c.heightmap)}, {"heights.bin", c.bytes}}));
        EXPECT_EQ(tiles.heights, c.heights);
        terrain.release();
    }

    // 256 blocks of 9 samples are all a one-byte block number can reach: the rest is not read.
    ASSERT_TRUE(load_folder("heights_beyond", {{"info.xml", info(small_tiles, "format=\"byte\"")},
                                               {"heights.bin", std::string(3000, '\x02')}}));
    // Of the 3000 bytes offered, 256 * 9 = 2304 are kept.
    EXPECT_EQ(tiles.heights, std::vector<float>(256 * 9, 2.0f));
}

TEST_F(location_pack, objects_share_models_sort_by_name_and_take_land_textures)
{
    // The word _transparent puts a model in the transparent list whether it stands in the file
    // name or in a folder name. A second object with the same file adds an instance to the
    // existing part, and an element not called object is passed over.
    pack_files pack = {
        {"info.xml", info("quad_size=\"64\" quad_frags=\"1\" subfrags=\"2\" frag_size=\"8\" tex_count=\"4\"")},
        {"objects.xml", "<objects><ignored/>"
                        "<object file=\"_transparent_a.obj\" x=\"1\"/>"
                        "<object file=\"objects/x_transparent/b.obj\"/>"
                        "<object file=\"objects/lands.obj\" group=\"2\"/>"
                        "<object file=\"_transparent_a.obj\" x=\"2\"/>"
                        "<object file=\"empty.obj\"/><object file=\"empty.obj\" z=\"4\"/>"
                        "</objects>"},
        {"_transparent_a.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n"},
        {"objects/x_transparent/b.obj", "v 0 0 0\nv 8 0 0\nv 0 8 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n"},
        {"objects/lands.obj", "mtllib lands.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                              "usemtl three\nf 1/1/1 2/1/1 3/1/1\nusemtl nine\nf 1/1/1 2/1/1 3/1/1\n"
                              "usemtl none\nf 1/1/1 2/1/1 3/1/1\nusemtl wall\nf 1/1/1 2/1/1 3/1/1\n"
                              "usemtl wall_again\nf 1/1/1 2/1/1 3/1/1\nusemtl four\nf 1/1/1 2/1/1 3/1/1\n"},
        {"objects/lands.mtl", "newmtl three\nmap_Kd ../land003.png\nnewmtl nine\nmap_Kd ../land9.tga\n"
                              "newmtl none\nmap_Kd ../landx.tga\nnewmtl wall\nmap_Kd wall.tga\n"
                              "newmtl wall_again\nmap_Kd wall.tga\nnewmtl four\nmap_Kd ../land004.tga\n"},
        {"objects/wall.tga", tga(5, 5)},
        {"empty.obj", "# nothing here\n"},
    };
    // Texture i is i + 1 texels wide, so a group's width tells which number it was given.
    for (int i = 0; i < 4; ++i)
        pack["land00" + std::to_string(i) + ".tga"] = tga(i + 1, 1);
    ASSERT_TRUE(load_folder("objects", pack));

    // Each instance takes the box of its own model.
    ASSERT_EQ(terrain.transparent_parts.size(), 2u);
    const map_part &a = terrain.transparent_parts[0];
    ASSERT_EQ(a.instances.size(), 2u);
    // The model's centre (1, 1, 0) is moved by the second placement's x of 2. Had the two models'
    // boxes been mixed up, the half extent of 4 would show here.
    EXPECT_EQ(a.instances[1].box_centre, v3(3, 1, 0));
    EXPECT_EQ(a.instances[1].box_half_extent, v3(1, 1, 0));
    const map_part &b = terrain.transparent_parts[1];
    ASSERT_EQ(b.instances.size(), 1u);
    EXPECT_EQ(b.instances[0].box_half_extent, v3(4, 4, 0));

    ASSERT_EQ(terrain.opaque_parts.size(), 2u);
    const map_part &lands = terrain.opaque_parts[0];
    ASSERT_EQ(lands.instances.size(), 1u);
    EXPECT_EQ(lands.instances[0].group, 2);
    ASSERT_EQ(lands.groups.size(), 6u);
    // The number comes from the digits in the name and the extension does not count: land003.png
    // takes the texture loaded from land003.tga.
    EXPECT_EQ(lands.groups[0].diffuse.get_width(), 4); // land003
    // 9 is beyond the tex_count of 4, so the group falls back to white.
    EXPECT_EQ(lands.groups[1].diffuse.get_handle(), renderer::get_white_texture().get_handle());
    EXPECT_EQ(lands.groups[2].diffuse.get_width(), 1); // no digits: land000
    EXPECT_EQ(lands.groups[3].diffuse.get_width(), 5);
    EXPECT_EQ(lands.groups[4].diffuse.get_handle(), lands.groups[3].diffuse.get_handle()); // loaded once
    EXPECT_EQ(lands.groups[5].diffuse.get_handle(), renderer::get_white_texture().get_handle()); // 4 == tex_count

    // A model without vertices places nothing for its first object; later ones get a zero box.
    const map_part &empty = terrain.opaque_parts[1];
    EXPECT_EQ(empty.vertex_buffer, nullptr);
    // Two objects name this model, and the one instance left is the second object's, at z 4.
    ASSERT_EQ(empty.instances.size(), 1u);
    EXPECT_EQ(empty.instances[0].box_centre, v3(0, 0, 4));
}

} // namespace

namespace {

// The pack loaded with each allocation of its load refused in turn: it fails without ending the
// program, and once released holds no byte. Its textures and models are loads of their own
// that the pack goes on without.
TEST_F(location_pack, every_refused_allocation_fails_the_pack_or_leaves_out_a_part)
{
    files.add("locations/sample.zip", zip_of(sample_pack()));
    test_support::capture_log log;
    const auto result = test_support::fail_each_allocation(
        [&] {
            const bool ok = load("sample.zip");
            // A load that fails must leave no land behind; one that returns true may still lack a
            // part.
            EXPECT_TRUE(ok || terrain.land_quads.empty());
            // The round counts as a full success only if the heights arrived too: 18 samples, two
            // blocks of nine.
            return ok && tiles.heights.size() == 18;
        },
        [] { return true; },
        [&] {
            // Custom locations and shared textures outlive the terrain and tiles, so they are
            // dropped as well; otherwise their memory would count as left behind, and the next
            // round would not make those allocations again.
            terrain.release();
            tiles = renderer::location_tiles();
            forget_custom_locations();
            renderer::clear_shared_textures();
        },
        test_support::fail_injection_limits{.may_succeed_refused = true});
    // Without a lower bound the test could pass after refusing only a few allocations, long before
    // the load's later steps.
    EXPECT_GT(result.tried, 50u);
}

} // namespace
