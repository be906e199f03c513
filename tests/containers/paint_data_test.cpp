// Colour packs and their MATE records, and painting a mesh with a record: the groups the
// ranges name get the aircraft shader and the record's parameters in the mesh's parameter
// texture. On the capturing back end with the program's own shaders.

#include "containers/aircraft_paint.h"
#include "containers/paint_data.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using containers_test::served_textures_test;
using fixtures::mate_item;

// Each constant has its own values, so an item written to the wrong row or taken from the wrong
// list fails a comparison. The floats are copied and never computed with, so exact equality is
// enough.
const std::array<float, 4> specular{0.5f, 0.25f, 8, 0};
const std::array<float, 4> ibl{0.3f, 0.2f, 0.1f, 0};
const std::array<float, 4> rim{1, 0.5f, 0.25f, 2};
const std::array<float, 4> other_specular{0.9f, 0, 2, 0};

// Turns the vector into a type with operator==, so that EXPECT_EQ can compare all four components
// at once.
std::array<float, 4> as_array(const zuk_math::vec4 &v) { return {v.x, v.y, v.z, v.w}; }

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function that
// yields a value. After a failed read the caller still gets p, so tests check sizes with ASSERT
// before they index.
paint_data parse(const std::string &chunk)
{
    paint_data p;
    EXPECT_TRUE(p.read(chunk.data(), chunk.size()));
    return p;
}

// One range painting three groups through slots {0: 0, 1: 1, 2: 0}.
fixtures::mate_writer two_materials()
{
    fixtures::mate_writer w;
    w.material({{"NU_ACE_vSpecularParam", specular}, {"NU_ACE_vIBLParam", ibl}, {"NU_ACE_vRimLightMtr", rim}},
               {0x11, 0x22});
    w.material({{"NU_ACE_vSpecularParam", other_specular}});
    w.slot(0, 0).slot(1, 1).slot(2, 0).range(0, 3);
    return w;
}

TEST(paint_data_read, a_mate_chunk_gives_item_lists_slots_and_ranges)
{
    fixtures::mate_writer w = two_materials();
    // This range overlaps the first: it starts at slot 1 and covers slots 1 and 2. Ranges are
    // expected back as stored, neither merged nor cut down.
    w.range(1, 2);
    const paint_data p = parse(w.bytes());
    ASSERT_EQ(p.item_lists.size(), 2u);
    ASSERT_EQ(p.item_lists[0].size(), 3u);
    EXPECT_EQ(p.item_lists[0][0].name, "NU_ACE_vSpecularParam");
    EXPECT_EQ(as_array(p.item_lists[0][0].value), specular);
    EXPECT_EQ(p.item_lists[0][2].name, "NU_ACE_vRimLightMtr");
    EXPECT_EQ(as_array(p.item_lists[0][2].value), rim);
    ASSERT_EQ(p.item_lists[1].size(), 1u);
    EXPECT_EQ(as_array(p.item_lists[1][0].value), other_specular);
    EXPECT_EQ(p.slots, (std::vector<uint16_t>{0, 1, 0}));
    ASSERT_EQ(p.ranges.size(), 2u);
    EXPECT_EQ(p.ranges[0].first_slot, 0);
    EXPECT_EQ(p.ranges[0].group_count, 3);
    EXPECT_EQ(p.ranges[1].first_slot, 1);
    EXPECT_EQ(p.ranges[1].group_count, 2);

    // Copies are member-wise; destroying item lists empties them.
    paint_data copy = p;
    EXPECT_EQ(copy.item_lists[0][1].name, "NU_ACE_vIBLParam");
    // The end pointer is exclusive, so only list 0 is emptied and list 1 keeps its item. List 0
    // must remain a valid vector with its storage given back, since its capacity is read below and
    // copy destroys it again at the end of the test.
    paint_data::destroy_item_lists(copy.item_lists.data(), copy.item_lists.data() + 1);
    EXPECT_TRUE(copy.item_lists[0].empty());
    EXPECT_EQ(copy.item_lists[0].capacity(), 0u);
    EXPECT_EQ(copy.item_lists[1].size(), 1u);
    // The original still holds three items, which shows that the copy has storage of its own.
    EXPECT_EQ(p.item_lists[0].size(), 3u);
}

TEST(paint_data_read, counts_and_offsets_are_checked_against_the_chunk)
{
    test_support::capture_log log;
    const std::string good = two_materials().bytes();
    // Patches one header field in a fresh copy of the good chunk, so each case has a single
    // defect. The offsets used below are 4 for the material count, 6 for the slot count, 8 for the
    // range count, and 12, 16 and 20 for the material, slot and range table offsets.
    auto with_u32 = [&](size_t at, uint32_t value) {
        std::string b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    auto with_u16 = [&](size_t at, uint16_t value) {
        std::string b = good;
        std::memcpy(b.data() + at, &value, 2);
        return b;
    };
    struct bad_case {
        const char *what;
        std::string bytes;
    };
    // Some values probe the arithmetic of the bounds check. Two 16-byte material records at
    // 0xFFFFFFF0 end at 0x100000010, which wraps to 0x10 in 32 bits and would look like it fits.
    // The slot table offset is itself inside the chunk but leaves 8 bytes for three records. The
    // header is cut to 23 of its 24 bytes.
    for (const bad_case &c : {bad_case{"range count huge", with_u32(8, 0xFFFFFFFFu)},
                              bad_case{"material count past the end", with_u16(4, 0xFFFF)},
                              bad_case{"slot count past the end", with_u16(6, 0xFFFF)},
                              bad_case{"material table past the end", with_u32(12, 0xFFFFFFF0u)},
                              bad_case{"slot table past the end", with_u32(16, uint32_t(good.size()) - 8)},
                              bad_case{"range table past the end", with_u32(20, uint32_t(good.size()))},
                              bad_case{"not a MATE chunk", "MATX" + good.substr(4)},
                              bad_case{"header cut", good.substr(0, 23)}}) {
        SCOPED_TRACE(c.what);
        // Without clearing, a message from an earlier case would satisfy the log check of this
        // one.
        log.clear();
        paint_data p;
        p.ranges.resize(3); // whatever was there goes
        EXPECT_FALSE(p.read(c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(p.item_lists.empty());
        EXPECT_TRUE(p.slots.empty());
        EXPECT_TRUE(p.ranges.empty());
        EXPECT_TRUE(log.contains("invalid paint data: ")) << log.text();
    }

    // Every cut of a good chunk reads without passing its end.
    for (size_t size = 0; size <= good.size(); ++size) {
        paint_data p;
        const std::string cut = good.substr(0, size);
        // The result is ignored on purpose: the loop includes the uncut chunk, which is valid, and
        // what matters here is only that read stays within the size it is given.
        p.read(cut.data(), cut.size());
    }
}

TEST(paint_data_read, references_inside_the_chunk_are_read_as_far_as_they_go)
{
    // Slot record 1 names a slot at or past the end of the 3-slot table: ignored, slot 1 keeps 0.
    for (const uint16_t far_slot : {uint16_t(3), uint16_t(7), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(far_slot);
        test_support::capture_log log;
        std::string b = two_materials().bytes();
        // Skips the 24-byte header, the two 16-byte material records and slot record 0, which
        // lands on the slot number of record 1. Slot 1 would otherwise hold item list 1, so the 0
        // expected below proves that the record was dropped.
        std::memcpy(b.data() + 24 + 2 * 16 + 16, &far_slot, 2);
        // Material 1's record lies past the end: an empty item list.
        const uint32_t far_record = 0x7FFFFFFF;
        std::memcpy(b.data() + 24 + 16, &far_record, 4);
        // parse expects success: a bad reference inside a table costs only that entry, while a
        // table that does not fit makes the whole read fail.
        const paint_data p = parse(b);
        EXPECT_EQ(p.slots, (std::vector<uint16_t>{0, 0, 0}));
        EXPECT_TRUE(log.contains("paint data: slot " + std::to_string(far_slot) + " outside the slot table ignored\n"))
            << log.text();
        ASSERT_EQ(p.item_lists.size(), 2u);
        EXPECT_EQ(p.item_lists[0].size(), 3u);
        EXPECT_TRUE(p.item_lists[1].empty());
    }
}

// Guards against a small chunk that expands into a huge amount of memory. With 200 items in the
// shared record and 2000 materials, following each reference in full would give 400,000 items.
TEST(paint_data_read, materials_sharing_one_record_cannot_multiply_its_items)
{
    // Every material of the table points at the same record of many parameters.
    std::vector<mate_item> many(200, mate_item{"NU_ACE_vIBLParam", ibl});
    fixtures::mate_writer w;
    w.material(many);
    for (int i = 1; i < 2000; ++i)
        w.material({{"x", {}}});
    std::string b = w.bytes();
    uint32_t first_record;
    std::memcpy(&first_record, b.data() + 24, 4);
    // Overwrites the first field of each later 16-byte material record with that of material 0, so
    // all 2000 refer to the same items.
    for (int i = 1; i < 2000; ++i)
        std::memcpy(b.data() + 24 + 16 * i, &first_record, 4);
    test_support::capture_log log;
    paint_data p;
    p.read(b.data(), b.size());
    size_t items = 0;
    for (const auto &list : p.item_lists)
        items += list.size();
    // The limit is one item per 32 bytes of chunk plus one per material, so it grows with the
    // input and not with the product of materials and items. Whether read accepts or refuses the
    // chunk is left open.
    EXPECT_LE(items, b.size() / 32 + 2000);
}

// Holds a mesh, its parameter texels and the texture made from them, which are the three things
// apply_paint changes. Tests call make_mesh first, then apply_paint, and inspect the result
// through shader_of, param and uploaded_params.
class paint : public served_textures_test {
protected:
    void SetUp() override
    {
        // The base goes first because the shader sources are added to its served files. They keep
        // their real paths, which are also the names that shader_of returns.
        served_textures_test::SetUp();
        for (const char *name : {"shaders/model_common.nsh", "shaders/object.nsh", "shaders/player_plane.nsh"})
            files.add(name, test_support::read_program_data(name));
    }
    void TearDown() override
    {
        // The mesh and texture are let go before the base fixture is torn down, so that their
        // release still finds the back end in place.
        mesh.release();
        params_texture.free();
        served_textures_test::TearDown();
    }

    // A mesh of `groups` groups drawn with the object shader, and a parameter texture of
    // `columns` columns and 5 rows.
    void make_mesh(int groups, int columns)
    {
        zuk_scene::shared_mesh payload;
        // The mesh is built with a single material however many groups it has, so tests that find
        // different shaders per group also show that painting one group leaves the others as they
        // were.
        payload.materials.resize(1);
        zuk_scene::material_internal &m = payload.materials[0];
        m.get_pass(m.add_pass("default")).set_shader(zuk_scene::shader_internal("shaders/object.nsh"));
        ASSERT_FALSE(m.get_pass(0).shader.empty());
        payload.groups.resize(static_cast<size_t>(groups));
        mesh.create(payload);
        ASSERT_TRUE(mesh.init_instance());
        params.assign(static_cast<size_t>(5 * columns), zuk_math::vec4());
        if (columns > 0) {
            params_texture.create();
            ASSERT_TRUE(params_texture->build(params.data(), static_cast<unsigned>(columns), 5,
                                              zuk_render::texture_format::color_rgba32f));
        }
    }

    // Gives an empty string when the group has no default pass or the shader has no name, since
    // building a std::string from a null pointer is undefined.
    std::string shader_of(int group)
    {
        zuk_scene::material_internal &m = mesh.modify_material(group);
        const int pass = m.get_pass_idx("default");
        const char *name = pass >= 0 ? m.get_pass(pass).shader.get_name() : nullptr;
        return name ? name : "";
    }

    // Columns are groups and rows are parameters: row 0 specular, row 1 IBL, row 2 rim light. With
    // 4 columns, group 2 in row 1 is texel 2 + 1 * 4 = 6.
    std::array<float, 4> param(int group, int row) const
    {
        const size_t w = params.size() / 5;
        return as_array(params[static_cast<size_t>(group) + static_cast<size_t>(row) * w]);
    }

    // The texels last sent for the parameter texture.
    std::vector<float> uploaded_params() const
    {
        std::vector<float> out;
        for (const test_support::render_call &call : api.calls)
            if ((call.name == "create_texture" || call.name == "update_texture") &&
                call.args[0] == params_texture->get_handle()) {
                out.resize(call.data.size() / sizeof(float));
                std::memcpy(out.data(), call.data.data(), out.size() * sizeof(float));
            }
        return out;
    }

    zuk_scene::mesh_internal mesh;
    std::vector<zuk_math::vec4> params;
    zuk_scene::texture_proxy params_texture;
};

TEST_F(paint, ranges_paint_groups_in_order_through_the_slot_table)
{
    make_mesh(4, 4);
    apply_paint(mesh, params, params_texture, parse(two_materials().bytes()));

    // Groups 0 and 2 from item list 0, group 1 from item list 1, group 3 unpainted.
    for (int g : {0, 2}) {
        SCOPED_TRACE(g);
        EXPECT_EQ(shader_of(g), "shaders/player_plane.nsh");
        EXPECT_EQ(param(g, 0), specular);
        EXPECT_EQ(param(g, 1), ibl);
        EXPECT_EQ(param(g, 2), rim);
    }
    EXPECT_EQ(shader_of(1), "shaders/player_plane.nsh");
    EXPECT_EQ(param(1, 0), other_specular);
    // Item list 1 has only a specular item, so the other rows of its group keep the zeros from
    // make_mesh.
    EXPECT_EQ(param(1, 1), (std::array<float, 4>{}));
    EXPECT_EQ(shader_of(3), "shaders/object.nsh");
    EXPECT_EQ(param(3, 0), (std::array<float, 4>{}));

    // The texture carries the same texels, row by row.
    const std::vector<float> texels = uploaded_params();
    // 4 columns by 5 rows by 4 floats is 80 floats. Group 2 then starts at float 8 in row 0 and at
    // float 24 in row 1.
    ASSERT_EQ(texels.size(), 4u * 5u * 4u);
    EXPECT_EQ(std::vector<float>(texels.begin() + 2 * 4, texels.begin() + 3 * 4),
              std::vector<float>(specular.begin(), specular.end()));
    EXPECT_EQ(std::vector<float>(texels.begin() + (4 + 2) * 4, texels.begin() + (4 + 3) * 4),
              std::vector<float>(ibl.begin(), ibl.end()));
}

TEST_F(paint, items_match_by_whole_name_and_hash_or_flag_names_are_skipped)
{
    make_mesh(1, 1);
    fixtures::mate_writer w;
    // Each of the first three names contains a real parameter name, so matching by prefix or
    // substring would write 9s, 8s or 7s into rows 0 or 1. The rim item comes last to show that
    // skipped items do not end the list.
    w.material({{"NU_ACE_vIBLParamX", {9, 9, 9, 9}},
                {"HASHNU_ACE_vIBLParam", {8, 8, 8, 8}},
                {"NU_ACE_vSpecularParamFLAG", {7, 7, 7, 7}},
                {"NU_ACE_vRimLightMtr", rim}});
    w.slot(0, 0).range(0, 1);
    apply_paint(mesh, params, params_texture, parse(w.bytes()));
    EXPECT_EQ(param(0, 0), (std::array<float, 4>{}));
    EXPECT_EQ(param(0, 1), (std::array<float, 4>{}));
    EXPECT_EQ(param(0, 2), rim);
}

// These records all pass read, as parse expects, so references between slots, item lists and
// groups have to be checked by apply_paint. Each case names the message expected and how many
// groups still take the shader.
TEST_F(paint, records_outside_the_tables_paint_nothing_out_of_bounds)
{
    test_support::capture_log log;
    struct bad_case {
        const char *what;
        fixtures::mate_writer record;
        int groups;
        int columns;
        const char *message;
        int painted; // groups that take the aircraft shader
    };
    fixtures::mate_writer past_slots = two_materials();
    // Asks for slots 2, 3 and 4 of a 3-slot table: slot 2 paints group 0, then painting stops at
    // slot 3, leaving one painted group.
    past_slots.ranges = {{2, 3}};
    fixtures::mate_writer past_lists = two_materials();
    // Slot 1 names list 5 where only 0 and 1 exist. Its group gets no parameters but still takes
    // the shader, hence three painted groups.
    past_lists.slots[1] = {1, 5};
    fixtures::mate_writer more_groups = two_materials();
    // Group numbers run on across ranges: the first range paints groups 0 to 2, the second paints
    // group 3 and then runs out of mesh, so four of the six requested are painted.
    more_groups.ranges = {{0, 3}, {0, 3}};
    const bad_case cases[] = {
        {"range past the slot table", past_slots, 4, 4, "paint: range reaches past the slot table at slot 3\n", 1},
        {"item list past the lists", past_lists, 4, 4, "paint: slot 1 names item list 5 of 2\n", 3},
        {"more groups than the mesh", more_groups, 4, 4, "paint: more painted groups than the mesh has (4)\n", 4},
        {"groups past the texture width", two_materials(), 3, 2, "paint: group 2 outside the parameter texture\n",
         3},
        {"no parameter texture", two_materials(), 3, 0, "paint: group 0 outside the parameter texture\n", 3},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        make_mesh(c.groups, c.columns);
        const std::vector<zuk_math::vec4> before = params;
        apply_paint(mesh, params, params_texture, parse(c.record.bytes()));
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // Said once however many items and groups it concerns.
        EXPECT_EQ(log.text().find(c.message), log.text().rfind(c.message)) << log.text();
        EXPECT_EQ(params.size(), before.size());
        int painted = 0;
        for (int g = 0; g < c.groups; ++g)
            painted += shader_of(g) == "shaders/player_plane.nsh";
        EXPECT_EQ(painted, c.painted);
    }
}

// The record would paint three groups, yet a mesh with none must cause neither a log message nor
// the creation of a shader.
TEST_F(paint, a_mesh_without_groups_is_left_alone)
{
    test_support::capture_log log;
    zuk_scene::mesh_internal empty;
    std::vector<zuk_math::vec4> none;
    zuk_scene::texture_proxy no_texture;
    apply_paint(empty, none, no_texture, parse(two_materials().bytes()));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(api.count("create_shader"), 0);
}

TEST_F(paint, colour_packs_give_textures_and_records_in_chunk_order)
{
    // The flag goes only to the pack builder; the MATE records inside are the same bytes in both
    // rounds.
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian);
        fixtures::mate_writer second;
        second.material({{"NU_ACE_vIBLParam", ibl}}).slot(0, 0).range(0, 1);
        files.add("plane_pcol00.fhm",
                  fixtures::colour_pack({fixtures::dds_red_green_4x4(), fixtures::dds_blue_8x8_dxt1(), "DDS junk"},
                                        {two_materials().bytes(), second.bytes()}, big_endian));
        paint_data_list list;
        // Stale entries show that load replaces the records instead of appending: two are expected
        // afterwards, not seven.
        list.records.resize(5);
        ASSERT_TRUE(list.load("plane_pcol00.fhm"));
        ASSERT_EQ(list.textures.size(), 3u);
        EXPECT_EQ(list.textures[0].get_width(), 4);
        EXPECT_EQ(list.textures[1].get()->format, zuk_render::texture_format::dxt1);
        // A texture that fails to load keeps its place as an empty entry and does not fail the
        // pack, so texture indices still follow chunk order.
        EXPECT_TRUE(list.textures[2].empty()); // refused by the DDS loader
        ASSERT_EQ(list.records.size(), 2u);
        EXPECT_EQ(list.records[0].item_lists.size(), 2u);
        ASSERT_EQ(list.records[1].item_lists.size(), 1u);
        EXPECT_EQ(as_array(list.records[1].item_lists[0][0].value), ibl);
    }
    paint_data_list missing;
    // A failed load must also drop old records, so that a caller cannot go on painting with those
    // of an earlier pack.
    missing.records.resize(1);
    EXPECT_FALSE(missing.load("missing.fhm"));
    EXPECT_TRUE(missing.records.empty());
    EXPECT_FALSE(missing.load(nullptr));
}

} // namespace
