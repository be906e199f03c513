/*
 * Checks three fixture writers: the QDF archive split into parts, the FHM container in both byte
 * orders, and the tab-separated parameter text. The binary tests follow the stored offsets down to
 * the data, so they check that headers and contents agree as well as the single fields. The two
 * FHM layouts differ in more than byte order: little-endian folders lead to descriptors, while a
 * big-endian folder is a complete container of its own. Hence each has its own way of reading
 * back.
 */
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/fixtures_check/read_back.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

TEST(writer_qdf, data_crosses_parts_at_its_archive_offset)
{
    // Parts hold 100 bytes, so the 20 bytes placed at 90 leave ten in the first part and ten in
    // the second.
    qdf_writer w(100);
    w.add_at("a/b/c.fhm", "0123456789ABCDEFGHIJ", 90);
    const std::vector<std::string> parts = w.parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 100u);
    EXPECT_EQ(parts[0] + parts[1], w.image());
    EXPECT_EQ(parts[0].substr(90), "0123456789");
    EXPECT_EQ(parts[1], "ABCDEFGHIJ");

    const std::string &h = parts[0];
    EXPECT_EQ(h.substr(0, 4), std::string("QDF\0", 4));
    EXPECT_EQ(u64_le_at(h, 8), 100u);
    EXPECT_EQ(u32_at(h, 16, false), 1u);
    // The entry record starts at 24 with 24 fixed bytes; the path adds 9 characters and a zero,
    // giving 34.
    EXPECT_EQ(u32_at(h, 20, false), 24u + 10);
    EXPECT_EQ(u64_le_at(h, 24 + 4), 90u);
    EXPECT_EQ(u64_le_at(h, 24 + 12), 20u);
    // The path is stored with backslashes though it was added with slashes.
    EXPECT_EQ(c_string_at(h, 24 + 24), "a\\b\\c.fhm");
}

TEST(writer_qdf, writes_numbered_parts_beside_the_first)
{
    test_support::temp_dir dir;
    qdf_writer w(64);
    w.add("one", std::string(100, '1')).add("two", std::string(50, '2'));
    ASSERT_TRUE(w.write(dir.file("datafile.qdf")));
    const std::vector<std::string> parts = w.parts();
    // The 24-byte header, two 28-byte records and 150 data bytes come to 230, which needs four
    // parts of 64.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(test_support::read_file(dir.file("datafile.qdf")), parts[0]);
    // The first part keeps the plain name and later ones append their index, so the fourth ends in
    // 3.
    EXPECT_EQ(test_support::read_file(dir.file("datafile.qdf3")), parts[3]);
    // The second entry follows the first directly.
    const std::string image = w.image();
    // The first record is 28 bytes long, 24 plus "one" and its zero, so the second starts at 24 +
    // 28; the data offset is at +4 in each.
    EXPECT_EQ(u64_le_at(image, 24 + 28 + 4), u64_le_at(image, 24 + 4) + 100);
}

// Chunk bytes through the little-endian descriptor at `descriptor`.
std::string le_chunk(const std::string &b, size_t descriptor)
{
    // The data offset counts from byte 48 of the container, even for a descriptor in a nested
    // folder.
    return b.substr(u32_at(b, descriptor + 8, false) + 48, u32_at(b, descriptor + 12, false));
}

TEST(writer_fhm, little_endian_folders_point_at_descriptors_and_data)
{
    fhm_writer w(false);
    // chunk returns the folder it was called on, so both chunks go into the new folder and not
    // into the root.
    w.root().folder().chunk("AAAAfirst").chunk("BBBB");
    w.root().chunk("CCCCthird", 3);
    const std::string b = w.bytes();
    EXPECT_EQ(b.substr(0, 4), std::string("FHM\x01", 4));

    EXPECT_EQ(u32_at(b, 48, false), 2u);
    EXPECT_EQ(u32_at(b, 52, false), 1u);
    // Item offsets count from the folder that holds them: from 48 for the root, and from `folder`
    // for the two items below.
    const size_t folder = 48 + u32_at(b, 56, false);
    EXPECT_EQ(u32_at(b, 60, false), 3u);
    EXPECT_EQ(le_chunk(b, 48 + u32_at(b, 64, false)), "CCCCthird");

    EXPECT_EQ(u32_at(b, folder, false), 2u);
    EXPECT_EQ(le_chunk(b, folder + u32_at(b, folder + 8, false)), "AAAAfirst");
    EXPECT_EQ(le_chunk(b, folder + u32_at(b, folder + 16, false)), "BBBB");
    EXPECT_EQ(w.walk_order(), (std::vector<std::string>{"AAAAfirst", "BBBB", "CCCCthird"}));
}

TEST(writer_fhm, big_endian_entries_nest_whole_containers)
{
    fhm_writer w(true);
    w.root().chunk("ONE!").chunk("");
    w.root().folder().chunk("inner");
    const std::string b = w.bytes();
    EXPECT_EQ(b.substr(0, 4), "FHM ");
    ASSERT_EQ(u32_at(b, 16, true), 3u);
    // Offsets count from the start of the container that holds them, so the same lambda reads the
    // nested one. The sizes follow all n offsets: with three entries, offsets are at 20 to 31 and
    // sizes from 32.
    const auto offset = [&](size_t base, int i) { return base + u32_at(b, base + 20 + 4 * i, true); };
    const auto size = [&](size_t base, int n, int i) { return u32_at(b, base + 20 + 4 * n + 4 * i, true); };
    EXPECT_EQ(b.substr(offset(0, 0), size(0, 3, 0)), "ONE!");
    EXPECT_EQ(size(0, 3, 1), 0u);
    const size_t nested = offset(0, 2);
    EXPECT_EQ(b.substr(nested, 4), "FHM ");
    EXPECT_EQ(u32_at(b, nested + 16, true), 1u);
    EXPECT_EQ(b.substr(offset(nested, 0), size(nested, 1, 0)), "inner");
    // The empty chunk keeps its entry with size 0 above but does not appear in the walk.
    EXPECT_EQ(w.walk_order(), (std::vector<std::string>{"ONE!", "inner"}));
}

TEST(writer_text_params, writes_four_tokens_a_line)
{
    text_params_writer w;
    w.comment("weapons").real(".m1.action.speedMax", 2000).integer("count", -3, "S16").line("float", "a", "=", "1");
    // The separator is joined to the key by a space and the other tokens are split by tabs, which
    // a reader splitting at whitespace sees as four tokens. The whole number 2000 is written
    // without a decimal point.
    EXPECT_EQ(w.text(), "#weapons\r\nfloat\t.m1.action.speedMax :\t2000\r\nS16\tcount :\t-3\r\nfloat\ta =\t1\r\n");
    text_params_writer f;
    f.real("half", 0.5f);
    EXPECT_EQ(f.text(), "float\thalf :\t0.5\r\n");
}

} // namespace
