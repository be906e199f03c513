// The aircraft catalogue, built from served files in memory through the current provider: the
// records and offsets of the camera file, the AIN colour schemes, the sound packs and paint
// sets of "datapack.bin", the fix-ups of single aircraft, aircrafts.xml, the decal mods, the
// queries, and the texture loader with its ".tga" fallback, on the capturing back end.

#include "renderer/aircraft_info.h"

#include "engine/resources/app_path.h"
#include "tests/engine/scene/capturing_scene_test.h"
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/datapack_writer.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace catalogue = renderer::aircraft_information;
using renderer::aircraft_info;
using renderer::rgb;

constexpr const char *camera_file = "Camera/AdjustedCameraOffset.txt";
constexpr const char *main_list = "target/Information/AircraftInformation.AIN";
// The fix-up test expects just tnd4 to be taken from this list; records it holds for other
// aircraft must leave the main list's schemes alone.
constexpr const char *second_list = "target/Information/AircraftInformationC05.AIN";

// Six distinct colours per shade, so a swapped channel or scheme shows.
std::array<fixtures::ain_color, 6> shade_colors(uint8_t shade)
{
    std::array<fixtures::ain_color, 6> out{};
    // Shade 10 gives {10, 20, 30} for the first colour and {15, 25, 35} for the sixth. The highest
    // shade used here is 190, whose largest channel is 190 + 25 = 215, so no sum wraps in its
    // byte.
    for (uint8_t k = 0; k < 6; ++k)
        out[k] = {static_cast<uint8_t>(shade + k), static_cast<uint8_t>(shade + 10 + k), static_cast<uint8_t>(shade + 20 + k)};
    return out;
}

// Repeats the arithmetic of shade_colors in the type the catalogue returns. The two must change
// together, or each comparison of a written scheme with a read one fails.
std::array<rgb, 6> shade_rgb(uint8_t shade)
{
    std::array<rgb, 6> out{};
    for (uint8_t k = 0; k < 6; ++k)
        out[k] = {static_cast<uint8_t>(shade + k), static_cast<uint8_t>(shade + 10 + k), static_cast<uint8_t>(shade + 20 + k)};
    return out;
}

// The aircraft comes first in the arguments but second in the record. Both numbers count from 1:
// the aircraft by its place in the camera file, the scheme within that aircraft, so scheme(1, 5,
// 100) is the fifth scheme of the first aircraft.
fixtures::ain_record scheme(uint16_t aircraft, uint16_t number, uint8_t shade)
{
    return {number, aircraft, shade_colors(shade)};
}

std::vector<int32_t> paint_ids(const aircraft_info &info)
{
    std::vector<int32_t> out;
    for (const aircraft_info::color &c : info.colors)
        out.push_back(c.paint_id);
    return out;
}

class aircraft_catalogue : public scene_test::capturing_scene_test {
protected:
    void SetUp() override
    {
        capturing_scene_test::SetUp();
        // The catalogue is built once and then kept for the whole process, so a test that did not
        // drop it first would see the aircraft of the test before.
        catalogue::reset();
    }
    void TearDown() override
    {
        // Dropped while the base fixture is still set up, the reverse of the order in SetUp, so
        // that nothing built from this test's files outlives them.
        catalogue::reset();
        capturing_scene_test::TearDown();
    }

    // A camera file naming these aircraft, in this order (numbered from 1 in the AIN file).
    void serve_aircraft(const std::vector<std::string> &ids)
    {
        // One offset line is enough to make a record, and its value does not matter to the
        // callers. Files have to be served before the first query, because that query builds the
        // catalogue.
        fixtures::camera_offset_writer camera;
        for (const std::string &id : ids)
            camera.offset(id, "AroundLook.Offset.Y", 1.0f);
        files.add(camera_file, camera.text());
    }

    const aircraft_info &record(const char *id)
    {
        // Static, so that the reference returned for an unknown aircraft stays valid. The failure
        // is recorded by EXPECT_NE, and the caller then goes on with an empty record instead of a
        // null pointer.
        static const aircraft_info none;
        const aircraft_info *info = catalogue::find(id);
        EXPECT_NE(info, nullptr) << id;
        return info ? *info : none;
    }
};

TEST_F(aircraft_catalogue, the_camera_file_makes_the_records_and_their_offsets)
{
    fixtures::camera_offset_writer camera("\r\n");
    // " +0.25x" must read as 0.25: the blank and the plus sign before the digits are accepted and
    // the letter ends the number. The lines for F14D and f14d belong to one aircraft, as ids
    // ignore case.
    camera.offset("F14D", "AroundLook.Offset.X", 1.5f)
        .line("int\t.Camera\tSU35.AroundLook.Offset.X : 4")   // not a float line
        .line("float\tCamera\tSU37.AroundLook.Offset.X : 4")  // no dot after the type
        .offset("F22A", "AroundLook.Offset.Y", " +0.25x")
        .offset("f14d", "AroundLook.Offset.Z", -2.0f)
        .offset("F22A", "AroundLook.Offset.XY", 9.0f) // a longer key is another key
        .offset("F22A", "AroundLook.Offset.X", "none") // no number reads as 0
        .offset("F22A", "Other.Offset.Z", 3.0f)
        .offset("MIR2", "AroundLook.Offset.Z", 7.0f); // the last line, without a line break
    files.add(camera_file, camera.text(false));

    const std::vector<aircraft_info> &list = catalogue::get();
    // Eight lines make three records. SU35 and SU37 appear in rejected lines alone and so make
    // none, and the order is that of each aircraft's first accepted line. ASSERT, because the
    // indices below need the three entries.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "f14d");
    EXPECT_EQ(list[1].id, "f22a");
    EXPECT_EQ(list[2].id, "mir2");

    // Components that no line sets stay 0. F14D collects x from its first line and z from a later
    // one; F22A keeps x = 0 although its longer XY key was given 9.
    const struct {
        const char *id;
        float x, y, z;
    } cases[] = {{"F14D", 1.5f, 0, -2}, {"f22a", 0, 0.25f, 0}, {"Mir2", 0, 0, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const aircraft_info &info = record(c.id);
        EXPECT_FLOAT_EQ(info.camera_offset[0], c.x);
        EXPECT_FLOAT_EQ(info.camera_offset[1], c.y);
        EXPECT_FLOAT_EQ(info.camera_offset[2], c.z);
    }
    // The result points into the list itself, so it is good only until the next reset. A prefix
    // such as "f14" is no match, and null is answered with null.
    EXPECT_EQ(catalogue::find("F14D"), &list[0]);
    EXPECT_EQ(catalogue::find("su37"), nullptr);
    EXPECT_EQ(catalogue::find("f14"), nullptr);
    EXPECT_EQ(catalogue::find(nullptr), nullptr);
    EXPECT_EQ(&catalogue::get(), &list); // built once
}

TEST_F(aircraft_catalogue, ain_records_fill_and_grow_the_colour_schemes)
{
    serve_aircraft({"f22a", "su37"});
    // Scheme numbers count from 1, so the last record's 0 names no scheme and su37 ends with one.
    // The jump from scheme 2 to scheme 5 leaves 3 and 4 to be filled in.
    files.add(main_list, fixtures::ain_file({scheme(1, 1, 10), scheme(1, 2, 40), scheme(2, 1, 70),
                                             scheme(1, 5, 100),   // grows f22a from two schemes to five
                                             scheme(3, 1, 130),   // no third aircraft: an aircraft the
                                             scheme(0, 1, 160),   // camera file does not name stays unknown
                                             scheme(2, 0, 190)}));

    EXPECT_EQ(catalogue::get().size(), 2u);
    const aircraft_info &f22a = record("f22a");
    ASSERT_EQ(f22a.colors.size(), 5u);
    EXPECT_EQ(f22a.colors[0].colors, shade_rgb(10));
    EXPECT_EQ(f22a.colors[1].colors, shade_rgb(40));
    // Indices 2 and 3 are schemes 3 and 4, which no record describes: they exist so that scheme 5
    // keeps its place, with no name and all channels 0.
    for (int i : {2, 3}) {
        EXPECT_EQ(f22a.colors[i].name, "");
        EXPECT_EQ(f22a.colors[i].colors, (std::array<rgb, 6>{}));
    }
    EXPECT_EQ(f22a.colors[4].colors, shade_rgb(100));
    EXPECT_EQ(paint_ids(f22a), (std::vector<int32_t>{1, 2, 3, 4, 5})); // no paint sets in any archive
    const aircraft_info &su37 = record("su37");
    ASSERT_EQ(su37.colors.size(), 1u);
    EXPECT_EQ(su37.colors[0].colors, shade_rgb(70));
    EXPECT_EQ(catalogue::colors_count("SU37"), 1);
}

TEST_F(aircraft_catalogue, damaged_ain_files_give_what_they_hold_and_say_why)
{
    const std::vector<fixtures::ain_record> two = {scheme(1, 1, 10), scheme(1, 2, 40)};
    fixtures::ain_options bad_magic, huge_count, cut_record, cut_header, zero_count;
    bad_magic.bad_magic = true;
    // The largest 32-bit count, 4294967295. Reading has to stop at the bytes that are there, so
    // both records are still kept and the message gives both figures.
    huge_count.count = 0xffffffffu;
    // One byte less leaves the second record incomplete, and an incomplete record is dropped whole
    // rather than half read.
    cut_record.cut = 1;
    // Takes away both records, 208 bytes each, and one byte of what stands before them. The rest
    // is too short for a header, which is reported in the same words as a bad magic.
    cut_header.cut = 2 * 208 + 1;
    // The count is obeyed downwards too: the two records are in the file, yet none is read, and
    // this is no error.
    zero_count.count = 0;
    const struct {
        const char *what;
        fixtures::ain_options options;
        size_t schemes;
        const char *message;
    } cases[] = {
        {"bad magic", bad_magic, 0, "wrong magic"},
        {"count past the records", huge_count, 2, "announces 4294967295 records, 2 present"},
        {"last record cut", cut_record, 1, "announces 2 records, 1 present"},
        {"header cut", cut_header, 0, "wrong magic"},
        {"no records", zero_count, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the second case would be answered from the catalogue built for the
        // first, and its damaged file would not be read at all.
        catalogue::reset();
        serve_aircraft({"f22a"});
        files.add(main_list, fixtures::ain_file(two, c.options));
        // The capture must start before record(), since that query is what reads the file and
        // logs.
        test_support::capture_log log;
        EXPECT_EQ(record("f22a").colors.size(), c.schemes);
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        } else {
            // Looks for this reader's own wording instead of an empty log, so messages about other
            // matters do not fail the case.
            EXPECT_EQ(log.text().find("aircraft information"), std::string::npos) << log.text();
        }
    }
}

TEST_F(aircraft_catalogue, datapack_gives_sound_packs_and_paint_set_numbers)
{
    serve_aircraft({"f22a", "su37", "mig2"});
    // The highest scheme number sets how many schemes an aircraft has: three for f22a, two for
    // su37, one for mig2. Those counts decide how many paint numbers are handed out below.
    files.add(main_list, fixtures::ain_file({scheme(1, 3, 1), scheme(2, 2, 1), scheme(3, 1, 1)}));
    fixtures::datapack_writer pack;
    pack.sound("F22A", "Sound/f22a.pac", "Sound/f22a_b.pac")
        .paint_set("F22A", 12)
        .other(";DPL_P_SU37\nSound/su37.pac\tSound/su37_b.pac") // no tab after the second path
        .other(";DPL_P_SU37_X07\n")                              // neither kind
        .other("unrelated text")
        .paint_set("f22a", 4)
        .sound("f22a", "Sound/late.pac", "Sound/late_b.pac") // a later sound entry wins
        .paint_set("MIG2", 30);
    files.add("datapack.bin", pack.bytes());

    // The first of the two paths is returned, in lower case. An aircraft without a usable entry
    // and an unknown one both give an empty string.
    EXPECT_EQ(catalogue::sound_pack("F22A"), "sound/late.pac");
    EXPECT_EQ(catalogue::sound_pack("su37"), "");
    EXPECT_EQ(catalogue::sound_pack("zzzz"), "");
    // Listed numbers first, then counting on from the last one; from 1 when none are listed.
    EXPECT_EQ(paint_ids(record("f22a")), (std::vector<int32_t>{12, 4, 5}));
    EXPECT_EQ(paint_ids(record("su37")), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(paint_ids(record("mig2")), (std::vector<int32_t>{30}));
}

TEST_F(aircraft_catalogue, tnd4_f14d_and_av8b_get_their_fix_ups)
{
    serve_aircraft({"tnd4", "f14d", "av8b"});
    files.add(main_list, fixtures::ain_file({scheme(1, 1, 10), scheme(2, 1, 20), scheme(2, 2, 21), scheme(2, 3, 22),
                                             scheme(3, 1, 30), scheme(3, 2, 31), scheme(3, 3, 32), scheme(3, 4, 33)}));
    // The second list's tnd4 replaces the main one; its other records are not used.
    files.add(second_list, fixtures::ain_file({scheme(1, 1, 50), scheme(1, 2, 51), scheme(2, 1, 60)}));
    fixtures::datapack_writer pack;
    // Two sets for three schemes: numbering gives 20, 21 and then 22, and the exchange of the last
    // two turns this into 20, 22, 21.
    for (int n : {20, 21})
        pack.paint_set("f14d", n);
    // Four sets for four schemes. The cut drops the fourth scheme, and the third ends with paint
    // set 3 in place of the listed 9.
    for (int n : {7, 8, 9, 10})
        pack.paint_set("av8b", n);
    files.add("datapack.bin", pack.bytes());

    const aircraft_info &tnd4 = record("tnd4");
    ASSERT_EQ(tnd4.colors.size(), 2u);
    EXPECT_EQ(tnd4.colors[0].colors, shade_rgb(50));
    EXPECT_EQ(tnd4.colors[1].colors, shade_rgb(51));

    const aircraft_info &f14d = record("f14d");
    EXPECT_EQ(paint_ids(f14d), (std::vector<int32_t>{20, 22, 21})); // the last two exchanged
    // Still the main list's shade 20, although the second list holds an f14d record of shade 60.
    EXPECT_EQ(f14d.colors[0].colors, shade_rgb(20));

    const aircraft_info &av8b = record("av8b");
    EXPECT_EQ(paint_ids(av8b), (std::vector<int32_t>{7, 8, 3})); // cut to three; the third is set 3
    // The cut scheme is the last one: the third keeps its own colours, shade 32, and just its
    // paint number is replaced.
    EXPECT_EQ(av8b.colors[2].colors, shade_rgb(32));
}

TEST_F(aircraft_catalogue, aircrafts_xml_names_schemes_and_adds_engines)
{
    serve_aircraft({"f22a", "su37"});
    files.add(main_list, fixtures::ain_file({scheme(1, 1, 10), scheme(1, 2, 40), scheme(2, 1, 70)}));
    // Decal numbers count from 0, unlike the AIN scheme numbers. decal2 lies past the two schemes
    // and adds none, and neither the name nor the engine of the unknown zzzz makes a record.
    files.add("aircrafts.xml", R"(<aircrafts>
  <aircraft id="F22A">
    <decal0 name="Grey"><color0 r="1" g="0x102" b="3"/><color5 r="9"/></decal0>
    <decal1/>
    <decal2 name="No such scheme"/>
    <engine radius="0.5" dist="7.25" tvc_xy="20"/>
    <engine radius="0.4" yscale="0.8" tvc_xy="15" tvc_y="5"/>
  </aircraft>
  <aircraft id="zzzz"><decal0 name="Unknown"/><engine radius="1"/></aircraft>
  <aircraft id="su37"><decal0 name="Flanker"/></aircraft>
</aircrafts>)");

    const aircraft_info &f22a = record("f22a");
    ASSERT_EQ(f22a.colors.size(), 2u);
    EXPECT_EQ(f22a.colors[0].name, "Grey");
    // The file changes the colours it names and leaves the rest as the AIN list gave them. color5
    // has no g or b, and these become 0 instead of keeping the scheme's values.
    std::array<rgb, 6> grey = shade_rgb(10);
    grey[0] = {1, 2, 3}; // 0x102 keeps its low byte
    grey[5] = {9, 0, 0};
    EXPECT_EQ(f22a.colors[0].colors, grey);
    EXPECT_EQ(f22a.colors[1].name, "");
    EXPECT_EQ(f22a.colors[1].colors, shade_rgb(40));

    ASSERT_EQ(f22a.engines.size(), 2u);
    // In the order of `values` below. Absent attributes show their defaults: yscale 1 and dist 0,
    // while tvc_y takes over tvc_xy, hence 20 and 20 for the first engine but 15 and 5 for the
    // second.
    const float expected[2][5] = {{0.5f, 7.25f, 1, 20, 20}, {0.4f, 0, 0.8f, 15, 5}};
    for (int e = 0; e < 2; ++e) {
        const aircraft_info::engine &got = f22a.engines[e];
        const float values[5] = {got.radius, got.dist, got.yscale, got.tvc_xy, got.tvc_y};
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(values[k], expected[e][k]) << "engine " << e << " value " << k;
    }
    EXPECT_EQ(catalogue::color_name("SU37", 0), "Flanker");
    EXPECT_TRUE(record("su37").engines.empty());
}

// Decal mods are listed from "decals/" beside the program and read through the current
// provider; names carry the process id, as other test processes may list the same folder.
class decal_mods : public aircraft_catalogue {
protected:
    void TearDown() override
    {
        // With an error code, remove() reports a missing file or a folder still in use without
        // throwing, so the clean-up runs to its end.
        std::error_code ignored;
        for (const std::string &name : written)
            std::filesystem::remove(std::string(zuk_system::get_app_path()) + name, ignored);
        std::filesystem::remove(std::string(zuk_system::get_app_path()) + "decals", ignored); // when empty
        aircraft_catalogue::TearDown();
    }

    // Lists `bytes` as decals/<pid>_<name> and serves it; returns the resource name.
    std::string add_mod(const std::string &name, const std::string &bytes)
    {
        const std::string resource = "decals/catalogue_" + std::to_string(getpid()) + "_" + name;
        const std::filesystem::path disk = std::string(zuk_system::get_app_path()) + resource;
        std::filesystem::create_directories(disk.parent_path());
        // The file on disk only has to exist to be listed; its text is not what the catalogue
        // reads, as the mod's bytes come from `files`. The temporary stream closes at the end of
        // the statement, before any query.
        std::ofstream(disk) << "listed";
        written.push_back(resource);
        files.add(resource, bytes);
        return resource;
    }

    // An empty `image` leaves the picture out of the archive. info.xml goes in deflated and the
    // picture stored, so reading a mod with an image covers both kinds of entry.
    static std::string mod_zip(const std::string &info, const std::string &image = {})
    {
        fixtures::zip_writer zip;
        zip.add_deflated("info.xml", info);
        if (!image.empty())
            zip.add_stored("tiger.dds", image);
        return zip.bytes();
    }

    // Resource names, relative to the program's folder, that TearDown has to delete again.
    std::vector<std::string> written;
};

TEST_F(decal_mods, mods_join_their_aircraft_after_its_schemes)
{
    serve_aircraft({"f22a", "su37"});
    files.add(main_list, fixtures::ain_file({scheme(1, 1, 10), scheme(1, 2, 40), scheme(2, 1, 70)}));
    files.add("aircrafts.xml", R"(<aircrafts><aircraft id="f22a"><decal1 name="Desert"/></aircraft></aircrafts>)");
    // base="1" counts from 0 and so means the second scheme, "Desert". The archive holds tiger.dds
    // alone: the specular name is recorded as written, whether or not such an entry exists.
    const std::string tiger = add_mod(
        "a.zip", mod_zip(R"(<mod name="Tiger" plane="F22A" base="1">
                              <image file="tiger.tga"/><specular file="tiger_s.tga"/>
                              <color2 r="200" g="100" b="50"/></mod>)",
                         fixtures::dds_red_green_4x4()));
    // With two schemes the valid bases are 0 and 1, so 2 is the first one past the end.
    const std::string at_count = add_mod("b.zip", mod_zip(R"(<mod name="Past" plane="f22a" base="2"/>)"));
    const std::string negative = add_mod("c.zip", mod_zip(R"(<mod name="Minus" plane="f22a" base="-1"/>)"));
    const std::string stranger = add_mod("d.zip", mod_zip(R"(<mod name="Who" plane="xx99"/>)"));
    add_mod("e.zip", "not a zip archive");
    fixtures::zip_writer no_info;
    no_info.add_stored("readme.txt", "hello");
    add_mod("f.zip", no_info.bytes());
    add_mod("g.zip", mod_zip("<mod name=")); // unreadable info.xml

    test_support::capture_log log; // the log is kept apart from what the mods print
    // Must surround get(), the call that builds the catalogue and reads the mods. Comparing the
    // whole output also fixes the order of the messages and shows that e.zip, f.zip and g.zip
    // print nothing there.
    testing::internal::CaptureStdout();
    catalogue::get();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "invalid base idx 2 for decal mod '" + at_count + "', base count: 2\n" +
                       "invalid base idx -1 for decal mod '" + negative + "', base count: 2\n" +
                       "plane 'xx99' not found for decal mod '" + stranger + "'\n");

    const aircraft_info &f22a = record("f22a");
    ASSERT_EQ(f22a.decals.size(), 1u);
    const renderer::decal_mod &mod = f22a.decals[0];
    EXPECT_EQ(mod.name, "Tiger");
    EXPECT_EQ(mod.base, 1);
    EXPECT_EQ(mod.path, tiger);
    EXPECT_EQ(mod.image, "tiger.tga");
    EXPECT_EQ(mod.specular, "tiger_s.tga");
    // A mod starts from the colours of its base scheme, here shade 40, and its own color elements
    // replace single entries; color2 is the third.
    std::array<rgb, 6> colors = shade_rgb(40);
    colors[2] = {200, 100, 50};
    EXPECT_EQ(mod.colors, colors);

    // Colour indices run over the schemes, then the mods.
    const struct {
        const char *id;
        int index;
        const char *name;
    } names[] = {{"f22a", 0, ""}, {"F22A", 1, "Desert"}, {"f22a", 2, "Tiger"}, {"f22a", 3, ""},
                 {"f22a", -1, ""}, {"zzzz", 0, ""}, {nullptr, 0, ""}};
    for (const auto &n : names)
        EXPECT_EQ(catalogue::color_name(n.id, n.index), n.name) << (n.id ? n.id : "null") << " " << n.index;
    EXPECT_EQ(catalogue::colors_count("f22a"), 3);
    EXPECT_EQ(catalogue::colors_count("su37"), 1);
    EXPECT_EQ(catalogue::colors_count("zzzz"), 0);

    // The mod's image, asked for as ".tga", is read as ".dds" from its zip.
    const zuk_scene::texture_internal image = mod.load_texture(mod.image.c_str());
    EXPECT_EQ(image.get_width(), 4);
    EXPECT_EQ(image.get_name(), nullptr);
}

TEST_F(aircraft_catalogue, load_texture_reads_dds_then_tga_and_falls_back_from_tga_to_dds)
{
    test_support::memory_provider pack;
    pack.add("both.dds", fixtures::dds_red_green_4x4());
    // Six surplus bytes follow the image data, which must not keep the file from loading.
    pack.add("both.tga", fixtures::tga_image(2, 2, 1, 24).bytes() + std::string(6, '\x7f'));
    pack.add("only.dds", fixtures::dds_blue_8x8_dxt1());
    pack.add("upper.dds", fixtures::dds_red_green_4x4());
    pack.add("junk.dds", "neither image format");

    // The width tells which file was read: 4 for both.dds, 2 for both.tga, 8 for only.dds. The
    // messages quote the name as it was asked for, not the ".dds" tried after it, and a ".png" has
    // no second try.
    const struct {
        const char *name;
        int width; // 0: nothing loaded
        const char *message;
    } cases[] = {
        {"both.tga", 2, nullptr},  // present as asked
        {"both.dds", 4, nullptr},
        {"only.tga", 8, nullptr},  // absent: read as ".dds"
        {"upper.TGA", 4, nullptr}, // the extension test ignores case
        {"none.tga", 0, "unable to load texture: none.tga - not found\n"},
        {"none.png", 0, "unable to load texture: none.png - not found\n"},
        {"junk.dds", 0, "unable to load texture: junk.dds - invalid format\n"},
        {nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        test_support::capture_log log;
        const zuk_scene::texture_internal t = renderer::load_texture(pack, c.name);
        EXPECT_EQ(t.empty(), c.width == 0);
        EXPECT_EQ(t.get_width(), c.width);
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
    }
}

} // namespace
