#include "containers/utf_table.h"

#include "engine/memory/load_budget.h"

#include "tests/containers/memory_resource.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUNE_ALLOCATOR_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRUNE_ALLOCATOR_HOOKS 1
#endif
#endif

#ifdef KESTRUNE_ALLOCATOR_HOOKS
// The sanitizers' allocator interface: every allocation and release can be watched, so what the
// reader holds is counted without the sanitizers' own shadow memory.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);

// Starts far from zero: releases of memory allocated before the hooks came must not take it below.
constexpr int64_t held_start = int64_t(1) << 40;
std::atomic<int64_t> held_bytes{held_start};
std::atomic<int64_t> held_peak{held_start};

void on_allocate(const volatile void *, size_t size)
{
    const int64_t now = held_bytes += static_cast<int64_t>(size);
    int64_t peak = held_peak.load();
    while (now > peak && !held_peak.compare_exchange_weak(peak, now)) {
    }
}

void on_release(const volatile void *pointer)
{
    if (pointer)
        held_bytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(pointer));
}

// Starts a new peak of the bytes the heap hands out; false when they cannot be watched.
bool reset_peak_memory()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_allocate, on_release) != 0;
    held_peak = held_bytes.load();
    return installed;
}

// The most the heap has handed out at once since the last reset, in bytes (0 when unknown).
uint64_t peak_memory() { return static_cast<uint64_t>(std::max<int64_t>(held_peak.load(), 0)); }
#else
// Without a sanitizer the process's resident memory is close to what the reader holds.
bool reset_peak_memory()
{
    std::ofstream clear("/proc/self/clear_refs");
    return clear && (clear << "5").flush();
}

// Peak resident memory since the last reset, in bytes (0 when unknown).
uint64_t peak_memory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            uint64_t kib = 0;
            fields >> kib;
            return kib * 1024;
        }
    }
    return 0;
}
#endif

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
    EXPECT_EQ(t.get_column("Label").size(), 3u);
    EXPECT_EQ(t.get_column("Label").values.size(), 1u); // a constant is kept once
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
    std::string lying_columns = good;
    lying_columns[24] = '\xff';
    lying_columns[25] = '\xff';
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
        {"columns past the end", lying_columns, "columns run past the end"},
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

TEST(utf_table, rows_past_the_end_read_as_zero_cells)
{
    utf_table_writer w("T");
    w.per_row("Id", {utf_value::u32(7), utf_value::u32(8)})
        .per_row("Size", {utf_value::u16(70), utf_value::u16(80)})
        .constant("Kind", utf_value::u8(3));
    w.claimed_rows = 4000; // rows 2 on lie in the pools, then past the block
    const std::string bytes = w.bytes();
    ASSERT_LT(bytes.size(), 1000u);

    test_support::capture_log log;
    const utf_table t = parse(bytes);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(t.name, "T");
    EXPECT_EQ(t.rows, 4000u);
    EXPECT_EQ(t.get_value("Id", 1).integer, 8u);
    EXPECT_EQ(t.get_value("Size", 1).integer, 80u);
    for (const char *column : {"Id", "Size"}) {
        ASSERT_EQ(t.get_column(column).values.size(), 4000u) << column;
        const utf_table::value &last = t.get_value(column, 3999);
        EXPECT_EQ(last.kind, 'u') << column;
        EXPECT_EQ(last.integer, 0u) << column;
    }
    EXPECT_EQ(t.get_value("Kind", 3999).integer, 3u);
}

// A table whose strings all point at one long text: `named` columns (constant u8 cells)
// named by it, and `cells` per-row string columns over `rows` rows whose cells hold it.
std::string one_long_string(uint16_t named, uint16_t cells, uint32_t rows, size_t length)
{
    fixtures::byte_sink d(true); // descriptors
    for (uint16_t c = 0; c < named; ++c) {
        d.u8(0x30);
        d.u32(2);
        d.u8(1);
    }
    for (uint16_t c = 0; c < cells; ++c) {
        d.u8(0x5a);
        d.u32(0);
    }
    fixtures::byte_sink r(true); // rows
    for (uint64_t i = 0; i < uint64_t(rows) * cells; ++i)
        r.u32(2);
    const std::string pool = std::string("T\0", 2) + std::string(length, 'x') + std::string(1, '\0');

    fixtures::byte_sink t(true);
    t.raw("@UTF");
    t.u32(static_cast<uint32_t>(24 + d.size() + r.size() + pool.size()));
    t.u32(static_cast<uint32_t>(24 + d.size()));            // rows
    t.u32(static_cast<uint32_t>(24 + d.size() + r.size())); // strings
    t.u32(static_cast<uint32_t>(24 + d.size() + r.size() + pool.size())); // data
    t.u32(0);
    t.u16(static_cast<uint16_t>(named + cells));
    t.u16(static_cast<uint16_t>(4 * cells));
    t.u32(rows);
    t.raw(d.bytes());
    t.raw(r.bytes());
    t.raw(pool);
    return t.take();
}

TEST(utf_table, every_copy_is_counted_before_it_is_made)
{
    // Unbounded, each table of under 100 KB would hold 125 to 250 MiB of copies.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"column names", one_long_string(2000, 0, 1, 64 * 1024)},
        {"cells of one row", one_long_string(0, 4000, 1, 64 * 1024)},
        {"cells of many rows", one_long_string(0, 1, 4000, 64 * 1024)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.bytes.size(), 100u * 1024);
        const bool measured = reset_peak_memory();
        const uint64_t before = peak_memory();
        test_support::capture_log log;
        {
            const utf_table t = parse(c.bytes);
            EXPECT_TRUE(t.columns.empty());
            EXPECT_TRUE(t.name.empty());
        }
        EXPECT_TRUE(log.contains("cells copy more bytes than allowed")) << log.text();
        // The copy limit is 16 MiB plus 8 bytes per table byte; the cells themselves come on top.
        if (measured && before) {
            EXPECT_LT(peak_memory() - before, uint64_t(64) << 20);
        }
    }
    // The same shape within the limit reads whole.
    const utf_table fits = parse(one_long_string(2, 3, 4, 1000));
    EXPECT_EQ(fits.columns.size(), 5u);
    EXPECT_EQ(fits.columns[0].name, std::string(1000, 'x'));
    EXPECT_EQ(fits.get_value(fits.columns[0].name, 3).integer, 1u);
    EXPECT_EQ(fits.columns[4].values.at(3).text, std::string(1000, 'x'));
}

// Rows past the block's end read as zeros and cost none of its bytes: their cells are weighed
// against the room left in the load before they are made. A table that does not fit is refused
// whole, without a refused allocation; one that fits reads as before.
TEST(utf_table, rows_past_the_end_are_weighed_against_the_load_first)
{
    const size_t header = 32 + 5; // the header and one column's descriptor
    const struct {
        uint32_t rows;
        bool fits;
    } cases[] = {{1000000, false}, {1000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        const std::string bytes = cut(one_long_string(0, 1, c.rows, 1), header);
        test_support::capture_log log;
        zuk_memory::load_budget load("table", bytes.size(), utf_table::cell_factor);
        utf_table t;
        EXPECT_NO_THROW(t.load(bytes.data(), bytes.size()));
        EXPECT_FALSE(load.is_spent());
        EXPECT_LE(load.get_peak(), load.get_limit());
        if (c.fits) {
            ASSERT_EQ(t.columns.size(), 1u);
            ASSERT_EQ(t.columns[0].values.size(), c.rows);
            EXPECT_EQ(t.columns[0].values.back().kind, 's');
            EXPECT_TRUE(t.columns[0].values.back().text.empty());
        } else {
            EXPECT_TRUE(t.columns.empty());
            EXPECT_TRUE(log.contains("cells copy more bytes than allowed")) << log.text();
        }
    }
}

// A constant column takes no bytes per row, so it is one value for every row (a kilobyte in
// a million rows is a kilobyte): it answers for each row up to the last and for none past it.
TEST(utf_table, a_constant_column_is_kept_once_for_every_row)
{
    const std::string blob(1024, 'x');
    const std::string bytes = utf_table_writer("T")
                                  .constant("C", utf_value::str("same"))
                                  .constant("Blob", utf_value::data(blob))
                                  .rows(1 << 19)
                                  .bytes();
    const utf_table t = parse(bytes);
    const utf_table::column &c = t.get_column("C");
    EXPECT_EQ(c.values.size(), 1u);
    EXPECT_EQ(c.size(), size_t(1) << 19);
    EXPECT_EQ(t.get_column("Blob").values.size(), 1u);
    EXPECT_EQ(t.get_value("C", 0).text, "same");
    EXPECT_EQ(t.get_value("C", (1 << 19) - 1).text, "same");
    EXPECT_EQ(t.get_value("Blob", (1 << 19) - 1).data, std::vector<uint8_t>(blob.begin(), blob.end()));
    expect_empty_value(t.get_value("C", 1 << 19));
}
