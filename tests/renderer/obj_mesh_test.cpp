// OBJ objects read from inline text through an in-memory pack: fan triangulation, vertex
// colours, grouping by material, index and material errors, and the names of material
// libraries and textures.

#include "renderer/obj_mesh.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using renderer::obj_mesh;

std::array<float, 3> position_of(const obj_mesh::vertex &v) { return {v.position[0], v.position[1], v.position[2]}; }
std::array<float, 4> color_of(const obj_mesh::vertex &v) { return {v.color[0], v.color[1], v.color[2], v.color[3]}; }

struct group_values {
    int offset, count, material;
    bool operator==(const group_values &) const = default;
};

std::vector<group_values> groups_of(const obj_mesh &mesh)
{
    std::vector<group_values> out;
    for (const obj_mesh::group &g : mesh.groups)
        out.push_back({g.offset, g.count, g.material});
    return out;
}

class obj_reading : public ::testing::Test {
protected:
    // Loads `text` as objects/thing.obj, with `library` as objects/lib.mtl when given.
    bool load(const std::string &text, const std::string &library = "")
    {
        if (!library.empty())
            pack.add("objects/lib.mtl", library);
        pack.add("objects/thing.obj", text);
        return mesh.load("objects/thing.obj", pack);
    }

    test_support::memory_provider pack;
    obj_mesh mesh;
};

// Positions 1..4 at x = 10, 20, 30, 40; texture coordinates and normals numbered the other
// way round, so a face that mixes up its lists shows.
const std::string square = "v 10 0 0\nv 20 0 0\nv 30 0 0\nv 40 0 0\n"
                           "vt 0.4 1\nvt 0.3 1\nvt 0.2 1\nvt 0.1 1\n"
                           "vn 0 0 4\nvn 0 0 3\nvn 0 0 2\nvn 0 0 1\n";

TEST_F(obj_reading, a_face_fans_its_triples_into_triangles)
{
    ASSERT_TRUE(load(square + "f 1/4/1 2/3/2 3/2/3 4/1/4\n"));
    ASSERT_EQ(mesh.vertices.size(), 6u);
    const float expected_x[] = {10, 20, 30, 10, 30, 40};
    for (size_t i = 0; i < 6; ++i) {
        const obj_mesh::vertex &v = mesh.vertices[i];
        const float x = expected_x[i];
        const float k = x / 10;
        EXPECT_EQ(position_of(v), (std::array<float, 3>{x, 0, 0})) << i;
        EXPECT_FLOAT_EQ(v.tc[0], 0.1f * k) << i;
        EXPECT_EQ(v.normal[2], 5 - k) << i;
    }
    EXPECT_TRUE(mesh.groups.empty()); // no usemtl: no group covers them
}

TEST_F(obj_reading, face_lines_that_hold_no_three_full_triples_add_nothing)
{
    const char *faces[] = {
        "f 1/1/1 2/2/2\n",          // two corners
        "f 1 2 3\n",                // positions only
        "f 1//1 2//2 3//3\n",       // no texture coordinates
        "f 1/1 2/2 3/3\n",          // no normals
        "f 1/1/1 2/2/2 x 3/3/3\n",  // the list stops at the first item that is not a triple
        "f1/1/1 2/2/2 3/3/3\n",     // not an "f " line
    };
    for (const char *face : faces) {
        mesh = obj_mesh();
        EXPECT_TRUE(load(square + face)) << face;
        EXPECT_TRUE(mesh.vertices.empty()) << face;
    }
    // Blank space of any kind between triples, a "\r" at the end and a 5-corner fan.
    mesh = obj_mesh();
    ASSERT_TRUE(load(square + "v 50 0 0\r\nf  1/1/1\t2/2/2 3/3/3   4/4/4 5/1/1\r\n"));
    ASSERT_EQ(mesh.vertices.size(), 9u);
    EXPECT_EQ(mesh.vertices[8].position[0], 50.0f);
}

TEST_F(obj_reading, a_position_carries_its_colour_into_every_vertex)
{
    struct colour_case {
        const char *line;
        std::array<float, 4> color;
    };
    const colour_case cases[] = {
        {"v 1 2 3", {1, 1, 1, 1}},
        {"v 1 2 3 0.5 0.5 0.5", {0.5f, 0.5f, 0.5f, 1}},
        {"v 1 2 3 0.5 0.25 0.125 0.75", {0.5f, 0.25f, 0.125f, 0.75f}},
        {"v 1 2 3 0.5 0.25", {1, 1, 1, 1}}, // any of red, green, blue missing
        {"v 1 2 3 0.5 0.25 x", {1, 1, 1, 1}},
    };
    for (const colour_case &c : cases) {
        mesh = obj_mesh();
        ASSERT_TRUE(load(std::string(c.line) + "\nv 0 0 0\nvt 0 0\nvn 0 1 0\nf 1/1/1 2/1/1 1/1/1\n")) << c.line;
        ASSERT_EQ(mesh.vertices.size(), 3u) << c.line;
        EXPECT_EQ(position_of(mesh.vertices[0]), (std::array<float, 3>{1, 2, 3})) << c.line;
        EXPECT_EQ(color_of(mesh.vertices[0]), c.color) << c.line;
        EXPECT_EQ(color_of(mesh.vertices[2]), c.color) << c.line;
        EXPECT_EQ(color_of(mesh.vertices[1]), (std::array<float, 4>{1, 1, 1, 1})) << c.line;
    }
}

TEST_F(obj_reading, usemtl_groups_the_faces_that_follow_it)
{
    const std::string library = "newmtl stone\nnewmtl wood\n";
    const std::string tri = "f 1/1/1 2/2/2 3/3/3\n";
    ASSERT_TRUE(load(square + "mtllib lib.mtl\n" + tri + "usemtl wood\n" + tri + "usemtl wood\r\n" + tri +
                         "usemtl stone\n" + tri + tri + "usemtl wood\n" + tri + "usemtlx stone\nusematerial stone\n" +
                         tri,
                     library));
    EXPECT_EQ(mesh.vertices.size(), 21u);
    // The first face belongs to no group; repeating the current material keeps its group.
    EXPECT_EQ(groups_of(mesh), (std::vector<group_values>{{3, 6, 1}, {9, 6, 0}, {15, 6, 1}}));

    // A second load appends after what is there and finds the materials already read.
    pack.add("objects/more.obj", square + "usemtl stone\n" + tri);
    ASSERT_TRUE(mesh.load("objects/more.obj", pack));
    EXPECT_EQ(groups_of(mesh).back(), (group_values{21, 3, 0}));
}

TEST_F(obj_reading, a_face_index_outside_its_list_fails_the_load_and_keeps_what_came_before)
{
    const std::string before = square + "mtllib lib.mtl\nusemtl m\nf 1/1/1 2/2/2 3/3/3\n";
    const char *faces[] = {
        "f 0/1/1 2/2/2 3/3/3",                    // indices count from 1
        "f 1/1/1 2/2/2 5/3/3",                    // past the positions
        "f 1/1/1 2/2/2 3/3/5",                    // past the normals
        "f 1/1/1 2/2/2 3/3/3 4/4/4 5/1/1",        // past the positions, late in the list
        "f -1/1/1 2/2/2 3/3/3",                   // relative indices are not read
        "f 1/1/1 2/2/2 99999999999999999999999999/3/3",
    };
    for (const char *face : faces) {
        mesh = obj_mesh();
        test_support::capture_log log;
        EXPECT_FALSE(load(before + face + "\nf 1/1/1 2/2/2 3/3/3\n", "newmtl m\n")) << face;
        EXPECT_EQ(mesh.vertices.size(), 3u) << face;
        EXPECT_EQ(groups_of(mesh), (std::vector<group_values>{{0, 3, 0}})) << face;
        EXPECT_TRUE(log.contains("invalid face index in OBJ object objects/thing.obj at line 16")) << log.text();
    }

    // A texture index past its own list fails even where the position list is longer.
    mesh = obj_mesh();
    EXPECT_FALSE(load("v 0 0 0\nv 1 0 0\nv 2 0 0\nvt 0 0\nvn 0 1 0\nf 1/1/1 2/2/1 3/1/1\n"));
    EXPECT_TRUE(mesh.vertices.empty());
}

TEST_F(obj_reading, an_unknown_material_fails_the_load)
{
    test_support::capture_log log;
    EXPECT_FALSE(load(square + "mtllib lib.mtl\nusemtl Stone\nf 1/1/1 2/2/2 3/3/3\nusemtl nothing\nf 1/1/1 2/2/2 3/3/3\n",
                      "newmtl Stone\nnewmtl stone\n"));
    EXPECT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(groups_of(mesh), (std::vector<group_values>{{0, 3, 0}}));
    EXPECT_TRUE(log.contains("unknown material nothing in OBJ object objects/thing.obj")) << log.text();

    // Names are matched exactly, case included; the first of a name wins.
    ASSERT_NE(mesh.find_material("stone"), mesh.materials.end());
    EXPECT_EQ(mesh.find_material("stone") - mesh.materials.begin(), 1);
    mesh.materials.push_back({"Stone", "second"});
    EXPECT_EQ(mesh.find_material("Stone") - mesh.materials.begin(), 0);
    EXPECT_EQ(mesh.find_material("STONE"), mesh.materials.end());
    const obj_mesh &seen = mesh;
    EXPECT_EQ(seen.find_material("stone") - seen.materials.begin(), 1);
}

TEST_F(obj_reading, libraries_and_textures_are_named_from_the_folder_of_the_object)
{
    pack.add("objects/tower.mtl", "# walls\nnewmtl wall\n  map_Kd tex/wall.tga\nKd 1 1 1\nnewmtl roof\n");
    pack.add("objects/sub/extra.mtl", "map_Kd x.tga\nnewmtl land\nmap_Kd ../land01.tga\n");
    pack.add("objects/tower.obj", "mtllib tower.mtl\nmtllib missing.mtl\nmtllib sub/extra.mtl\n");
    ASSERT_TRUE(mesh.load("objects/tower.obj", pack));
    ASSERT_EQ(mesh.materials.size(), 3u);
    EXPECT_EQ(mesh.materials[0].name, "wall");
    EXPECT_EQ(mesh.materials[0].texture, "objects/tex/wall.tga");
    EXPECT_EQ(mesh.materials[1].name, "roof");
    // A map_Kd line names the last material read so far, across libraries; the texture lies
    // beside the object, not the library, and ".." stays in the name for the pack to judge.
    EXPECT_EQ(mesh.materials[1].texture, "objects/x.tga");
    EXPECT_EQ(mesh.materials[2].name, "land");
    EXPECT_EQ(mesh.materials[2].texture, "objects/../land01.tga");

    // A library named again, in any spelling of the same file, is not read again.
    obj_mesh again;
    pack.add("objects/again.obj", "mtllib tower.mtl\nmtllib ./tower.mtl\nmtllib sub/../Tower.MTL\nmtllib tower.mtl\n");
    ASSERT_TRUE(again.load("objects/again.obj", pack));
    EXPECT_EQ(again.materials.size(), 2u);
}

TEST_F(obj_reading, a_missing_object_fails_and_an_empty_one_reads_as_nothing)
{
    test_support::capture_log log;
    EXPECT_FALSE(mesh.load("objects/none.obj", pack));
    EXPECT_TRUE(log.contains("unable to load OBJ object objects/none.obj: not found")) << log.text();
    EXPECT_FALSE(mesh.load(nullptr, pack));

    pack.add("empty.obj", "");
    EXPECT_TRUE(mesh.load("empty.obj", pack));
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.materials.empty());
}

TEST(obj_folder, the_folder_is_everything_before_the_last_separator)
{
    struct folder_case {
        const char *path, *folder;
    };
    const folder_case cases[] = {
        {"objects/tower.obj", "objects/"},
        {"a/b\\c.obj", "a/b/"},
        {"a\\b/c.obj", "a\\b/"},
        {"dir/", "dir/"},
        {"/tower.obj", ""},
        {"tower.obj", ""}, // no separator: the root of the pack
        {"", ""},
    };
    for (const folder_case &c : cases)
        EXPECT_EQ(renderer::get_folder(c.path), c.folder) << c.path;
}

} // namespace
