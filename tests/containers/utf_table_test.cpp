#include "containers/utf_table.h"

#include "tests/containers/memory_resource.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <random>

using fixtures::utf_table_writer;
using fixtures::utf_value;

namespace {

utf_table parse(const std::string &bytes)
{
    utf_table table;
    table.load(bytes.data(), bytes.size());
    return table;
}

void expect_empty_value(const utf_table::value &v)
{
    EXPECT_EQ(v.kind, 0);
    EXPECT_EQ(v.integer, 0u);
    EXPECT_TRUE(v.text.empty());
    EXPECT_TRUE(v.data.empty());
}

// Overwrites the big-endian size word so that the table ends where the block ends.
std::string cut(std::string bytes, size_t length)
{
    bytes.resize(length);
    containers_test::bytes_writer w{bytes};
    w.put_be32(4, uint32_t(length - 8));
    return w.bytes;
}

} // namespace

TEST(utf_table, reads_every_cell_type_by_column_and_row)
{
    utf_table_writer w("CueTable");
    w.per_row("Byte", {utf_value::u8(200), utf_value::u8(1), utf_value::u8(2)})
        .per_row("Short", {utf_value::code(3, 0xfffe), utf_value::u16(2), utf_value::u16(3)}) // signed: not extended
        .per_row("Long", {utf_value::u64(0x0000000100000002ull), utf_value::u64(7), utf_value::u64(8)})
        .per_row("Float", {utf_value::f32(1.5f), utf_value::f32(-2), utf_value::f32(0)})
        .per_row("Name", {utf_value::str("alpha"), utf_value::str("beta"), utf_value::str("")}, true)
        .per_row("Blob", {utf_value::data("\x01\x02\x03"), utf_value::data(""), utf_value::data("xy")})
        .per_row("Nothing", {utf_value::code(9), utf_value::code(9), utf_value::code(9)})
        .per_row("After", {utf_value::u32(11), utf_value::u32(22), utf_value::u32(33)})
        .constant("Version", utf_value::u32(0x1234))
        .constant("Label", utf_value::str("shared"), true)
        .no_values("Flagless");
    const utf_table t = parse(w.bytes());

    EXPECT_EQ(t.name, "CueTable");
    EXPECT_EQ(t.rows, 3u);
    ASSERT_EQ(t.columns.size(), 11u);
    EXPECT_EQ(t.get_value("Byte", 0).integer, 200u);
    EXPECT_EQ(t.get_value("Byte", 0).kind, 'u');
    EXPECT_EQ(t.get_value("Short", 0).integer, 0xfffeu);
    EXPECT_EQ(t.get_value("Long", 0).integer, 2u); // high word dropped
    EXPECT_EQ(t.get_value("Float", 0).kind, 'f');
    EXPECT_EQ(t.get_value("Float", 1).number, -2.0f);
    EXPECT_EQ(t.get_value("Name", 0).kind, 's');
    EXPECT_EQ(t.get_value("Name", 1).text, "beta"); // the padded descriptor
    EXPECT_EQ(t.get_value("Blob", 0).data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(t.get_value("Blob", 1).kind, 'd');
    EXPECT_TRUE(t.get_value("Blob", 1).data.empty());
    EXPECT_EQ(t.get_value("Blob", 2).data, (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_EQ(t.get_value("Nothing", 1).kind, 'u');
    EXPECT_EQ(t.get_value("Nothing", 1).integer, 0u);
    // Cells after an empty data cell and a type-9 cell are read from the right place.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(t.get_value("After", row).integer, uint64_t(11 * (row + 1)));
    EXPECT_EQ(t.get_value("Version", 2).integer, 0x1234u);
    EXPECT_EQ(t.get_value("Label", 2).text, "shared");
    EXPECT_EQ(t.get_column("Label").values.size(), 3u);
    EXPECT_TRUE(t.get_column("Flagless").values.empty());
    EXPECT_EQ(t.get_column("Byte").name, "Byte");
}

TEST(utf_table, lookups_that_find_nothing_give_the_empty_fallbacks)
{
    utf_table_writer w;
    w.per_row("Id", {utf_value::u32(1), utf_value::u32(2)});
    const utf_table t = parse(w.bytes());
    expect_empty_value(t.get_value("Id", -1));
    expect_empty_value(t.get_value("Id", 2));
    expect_empty_value(t.get_value("", 0));
    expect_empty_value(t.get_value("Ids", 0));
    expect_empty_value(t.get_value("I", 0)); // names match exactly
    EXPECT_TRUE(t.get_column("Missing").name.empty());
    EXPECT_TRUE(t.get_column("Missing").values.empty());
}

TEST(utf_table, broken_tables_stay_empty)
{
    utf_table_writer base("T");
    base.per_row("Id", {utf_value::u32(1), utf_value::u32(2)}).constant("C", utf_value::str("c"));
    const std::string good = base.bytes();

    std::string too_big = good;
    too_big[7] = static_cast<char>(too_big[7] + 1); // size word one past the block
    utf_table_writer lying_rows("T");
    lying_rows.per_row("Id", {utf_value::u32(1)});
    lying_rows.claimed_rows = 0x40000000;
    std::string lying_columns = good;
    lying_columns[24] = '\xff';
    lying_columns[25] = '\xff';
    utf_table_writer amplified("T"); // a kilobyte copied into a million rows
    amplified.constant("Blob", utf_value::data(std::string(1024, 'x')));
    amplified.claimed_rows = 1u << 20;
    utf_table_writer many_cells("T");
    for (int i = 0; i < 40; ++i)
        many_cells.per_row("N" + std::to_string(i), {utf_value::code(9)});
    many_cells.per_row("Empty", {utf_value::code(9)});
    many_cells.claimed_rows = 0xffffffff;

    const struct {
        const char *name;
        std::string bytes;
        const char *message; // null: no message
    } cases[] = {
        {"wrong magic", "@UTX" + good.substr(4), nullptr},
        {"null block", "", nullptr},
        {"size word past the end", too_big, "runs past the end of its block"},
        {"cut short", good.substr(0, good.size() - 1), "runs past the end of its block"},
        {"rows past the end", lying_rows.bytes(), "rows run past the end"},
        {"columns past the end", lying_columns, "columns run past the end"},
        {"constant copied too often", amplified.bytes(), "more bytes than allowed"},
        {"too many cells", many_cells.bytes(), "too many cells"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::capture_log log;
        utf_table t;
        t.name = "stale";
        t.load(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(t.name.empty());
        EXPECT_TRUE(t.columns.empty());
        expect_empty_value(t.get_value("Id", 0));
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        else
            EXPECT_EQ(log.text(), "");
    }
}

TEST(utf_table, strings_and_data_at_the_end_of_the_block)
{
    utf_table_writer w("T");
    w.per_row("Blob", {utf_value::data("0123456789")}).per_row("Text", {utf_value::str("unterminated")});
    const std::string bytes = w.bytes();

    // Cut inside the string: the text ends at the block's end.
    const size_t at = bytes.find("unterminated");
    ASSERT_NE(at, std::string::npos);
    test_support::capture_log log;
    utf_table t = parse(cut(bytes, at + 5));
    EXPECT_EQ(t.get_value("Text", 0).text, "unter");
    // The data pool lies past the cut: the cell copies nothing, and says so.
    EXPECT_EQ(t.get_value("Blob", 0).kind, 'd');
    EXPECT_TRUE(t.get_value("Blob", 0).data.empty());
    EXPECT_TRUE(log.contains("1 data cells lie past its end")) << log.text();
}

TEST(utf_table, truncated_and_corrupted_copies_never_read_past_the_block)
{
    utf_table_writer w("T");
    w.per_row("Id", {utf_value::u32(1), utf_value::u32(2), utf_value::u32(3)})
        .per_row("Name", {utf_value::str("a"), utf_value::str("bb"), utf_value::str("ccc")}, true)
        .per_row("Blob", {utf_value::data("xyz"), utf_value::data(""), utf_value::data("0123456789")})
        .constant("Const", utf_value::u64(5));
    const std::string good = w.bytes();
    test_support::capture_log log; // quiet
    for (size_t length = 0; length <= good.size(); ++length) {
        // Exact copies in their own allocation, so ASan sees any read past the end.
        std::vector<char> copy(good.begin(), good.begin() + length);
        utf_table t;
        t.load(copy.data(), copy.size());
        std::vector<char> fixed(good.begin(), good.begin() + length);
        if (length >= 8) {
            const std::string patched = cut(good, length);
            std::copy(patched.begin(), patched.end(), fixed.begin());
        }
        t.load(fixed.data(), fixed.size());
    }
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> bytes(good.begin(), good.end());
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            bytes[8 + random() % (bytes.size() - 8)] = static_cast<char>(random());
        utf_table t;
        t.load(bytes.data(), bytes.size());
        for (const auto &column : t.columns)
            EXPECT_LE(column.values.size(), t.rows);
    }
}
