/*
 * Checks a writer for @UTF tables and a writer for CPK archives that embeds such tables. Table
 * fields are big-endian while the sizes in the CPK chunk headers are little-endian, so the byte
 * order is chosen at each read. The table test resolves strings and data through pool offsets, and
 * the archive tests compare the reported file offsets with the bytes found there.
 */
#include "tests/fixtures/cpk_writer.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

TEST(writer_utf_table, header_descriptors_and_rows_sit_where_the_layout_puts_them)
{
    utf_table_writer t("Table");
    // The final true puts padding in front of this column's flag.
    t.per_row("Name", {utf_value::str("alpha"), utf_value::str("beta")}, true)
        .constant("Kind", utf_value::u16(0x1234))
        .per_row("Big", {utf_value::u64(0x0000000100000002ull), utf_value::u64(7)})
        .per_row("Blob", {utf_value::data(""), utf_value::data("xyz")});
    const std::string b = t.bytes();

    EXPECT_EQ(b.substr(0, 4), "@UTF");
    // Size and offsets inside the table leave out its first 8 bytes, hence the - 8 here and the +
    // 8 below.
    EXPECT_EQ(u32_at(b, 4, true), b.size() - 8);
    const uint32_t rows_at = u32_at(b, 8, true) + 8, strings_at = u32_at(b, 12, true) + 8,
                   data_at = u32_at(b, 16, true) + 8;
    EXPECT_EQ(c_string_at(b, strings_at + u32_at(b, 20, true)), "Table");
    EXPECT_EQ(u16_be_at(b, 24), 4);
    // The row width is 20 bytes. The constant column Kind adds nothing, as its value is kept in
    // the column descriptor.
    EXPECT_EQ(u16_be_at(b, 26), 4 + 8 + 8); // string offset, u64, data offset and size
    EXPECT_EQ(u32_at(b, 28, true), 2u);

    // Padding: a zero byte and three more before the real flag (per row, string).
    EXPECT_EQ(b[32], 0);
    EXPECT_EQ(static_cast<uint8_t>(b[36]), 0x5A);
    EXPECT_EQ(c_string_at(b, strings_at + u32_at(b, 37, true)), "Name");
    // Constant u16: flag, name, then the value itself.
    EXPECT_EQ(static_cast<uint8_t>(b[41]), 0x32);
    EXPECT_EQ(u16_be_at(b, 46), 0x1234);

    // Row 0 and row 1.
    EXPECT_EQ(c_string_at(b, strings_at + u32_at(b, rows_at, true)), "alpha");
    // The high half of the u64 comes first: 1 at +4, then 2 at +8.
    EXPECT_EQ(u32_at(b, rows_at + 4, true), 1u);
    EXPECT_EQ(u32_at(b, rows_at + 8, true), 2u);
    EXPECT_EQ(u32_at(b, rows_at + 16, true), 0u); // empty data cell: size 0
    const size_t row1 = rows_at + 20;
    EXPECT_EQ(c_string_at(b, strings_at + u32_at(b, row1, true)), "beta");
    EXPECT_EQ(b.substr(data_at + u32_at(b, row1 + 12, true), u32_at(b, row1 + 16, true)), "xyz");
}

TEST(writer_cpk, files_start_on_the_alignment_counted_from_the_content_offset)
{
    cpk_writer w;
    w.align = 0x800;
    // Files are added as 5, 2, 3 but laid out by rising id. File 2 fills 20 bytes from 0x800, so
    // file 3 waits for the next multiple, 0x1000.
    w.add_to(false, 5, std::string(10, 'e')).add_to(false, 2, std::string(20, 'b')).add_to(true, 3, std::string(30, 'c'));
    const cpk_image image = w.build();
    const std::string &b = image.bytes;

    EXPECT_EQ(b.substr(0, 4), "CPK ");
    const uint32_t header_size = u32_at(b, 8, false);
    EXPECT_EQ(b.substr(16, 4), "@UTF");
    // The chunk size counts the whole table, including the 8 bytes its own size field omits.
    EXPECT_EQ(u32_at(b, 20, true) + 8, header_size);

    EXPECT_EQ(image.content_offset, 0x800u);
    EXPECT_EQ(image.offsets.at(2), 0x800u);
    EXPECT_EQ(image.offsets.at(3), 0x1000u);
    EXPECT_EQ(image.offsets.at(5), 0x1800u);
    EXPECT_EQ(b.substr(0x800, 20), std::string(20, 'b'));
    EXPECT_EQ(b.substr(0x1000, 30), std::string(30, 'c'));
    EXPECT_EQ(b.substr(0x1800, 10), std::string(10, 'e'));

    // The search is case-sensitive, so names such as CpkItocL do not match.
    const size_t itoc = b.find("ITOC");
    ASSERT_NE(itoc, std::string::npos);
    EXPECT_EQ(b.substr(itoc + 16, 4), "@UTF");
    EXPECT_EQ(u64_le_at(b, itoc + 8), u32_at(b, itoc + 20, true) + 8);
    // The id tables are nested tables inside the ITOC table's data pool.
    EXPECT_NE(b.find("CpkItocL"), std::string::npos);
    EXPECT_NE(b.find("CpkItocH"), std::string::npos);
}

TEST(writer_cpk, without_alignment_files_follow_each_other)
{
    cpk_writer w;
    w.align = 0;
    w.add(9, "nine").add(1, "one");
    const cpk_image image = w.build();
    // File 1 is placed first although it was added last, and the 3 is the length of its content.
    EXPECT_EQ(image.offsets.at(9), image.offsets.at(1) + 3);
    EXPECT_EQ(image.bytes.substr(image.offsets.at(1), 7), "onenine");
}

} // namespace
