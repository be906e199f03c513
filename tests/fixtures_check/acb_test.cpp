/*
 * Decodes by hand the bytes that the ACB fixture writer produces and compares them with the bank
 * they were built from. The integer, text and data readers locate their cell through one shared
 * lookup, and the archive reader uses them to walk a CPK directory and cut out the files. Nested
 * tables and archives come back as plain strings, so the tests feed one reader's result into the
 * next. This works because the offsets inside a table are relative to that table.
 */
#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// A hand decoding of one @UTF cell: where its bytes are and what type code it has.
struct cell {
    uint8_t type = 0xff; // 0xff: no such column or row
    // Offset from the start of the table string; it stays 0 when the column stores no value bytes.
    size_t at = 0;
};

// Walks the column descriptors in order, because a cell's place depends on the columns before it.
// With rows at 100, a width of 6 and 2 bytes taken by earlier per-row columns, the cell in row 2
// is at 100 + 12 + 2 = 114.
cell utf_cell(const std::string &t, const std::string &column, uint32_t row)
{
    EXPECT_EQ(t.substr(0, 4), "@UTF");
    // Stored offsets count from byte 8 of the table, hence the added 8.
    const size_t rows_at = u32_at(t, 8, true) + 8, strings_at = u32_at(t, 12, true) + 8;
    const size_t width = u16_be_at(t, 26);
    if (row >= u32_at(t, 28, true))
        return {};
    size_t d = 32, in_row = 0;
    for (uint16_t c = 0; c < u16_be_at(t, 24); ++c) {
        // A zero byte here means the flag sits four bytes further on.
        if (t.at(d) == 0)
            d += 4;
        const uint8_t flag = static_cast<uint8_t>(t.at(d));
        const std::string name = c_string_at(t, strings_at + u32_at(t, d + 1, true));
        d += 5;
        // Indexed by type code: 10 is a 4-byte string offset, 11 an 8-byte offset and length. A
        // wrong size would misplace the columns that follow.
        static const size_t sizes[16] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 0, 4, 8, 0, 0, 0, 0};
        const size_t size = sizes[flag & 0x0f];
        cell found{static_cast<uint8_t>(flag & 0x0f), 0};
        // 0x30 keeps one value for all rows inside the descriptor, so the walk must step over it;
        // 0x50 keeps a value in each row.
        if ((flag & 0xf0) == 0x30) {
            found.at = d;
            d += size;
        } else if ((flag & 0xf0) == 0x50) {
            found.at = rows_at + row * width + in_row;
            in_row += size;
        }
        if (name == column)
            return found;
    }
    return {};
}

// Takes the width from the cell, so callers need not know which one the writer chose. A missing
// column has type 0xff and ends in the failing default.
uint32_t utf_integer(const std::string &t, const std::string &column, uint32_t row)
{
    const cell c = utf_cell(t, column, row);
    switch (c.type) {
    case 0: return static_cast<uint8_t>(t.at(c.at));
    case 2: return u16_be_at(t, c.at);
    case 4: return u32_at(t, c.at, true);
    case 6: return u32_at(t, c.at + 4, true); // the low word of a 64-bit cell
    default: ADD_FAILURE() << column << " is no integer column"; return 0;
    }
}

std::string utf_text(const std::string &t, const std::string &column, uint32_t row)
{
    const cell c = utf_cell(t, column, row);
    EXPECT_EQ(c.type, 10) << column;
    // EXPECT_EQ does not stop the function, so the type is tested again before the offset is
    // followed.
    return c.type == 10 ? c_string_at(t, u32_at(t, 12, true) + 8 + u32_at(t, c.at, true)) : std::string();
}

std::string utf_data(const std::string &t, const std::string &column, uint32_t row)
{
    const cell c = utf_cell(t, column, row);
    EXPECT_EQ(c.type, 11) << column;
    return c.type == 11 ? t.substr(u32_at(t, 16, true) + 8 + u32_at(t, c.at, true), u32_at(t, c.at + 4, true))
                        : std::string();
}

// The files of a CPK archive in ascending id order, decoded by hand from its directory.
std::vector<std::pair<uint32_t, std::string>> cpk_files(const std::string &b)
{
    EXPECT_EQ(b.substr(0, 4), "CPK ");
    const std::string header = b.substr(16, u32_at(b, 8, false));
    const size_t itoc_at = utf_integer(header, "ItocOffset", 0);
    EXPECT_EQ(b.substr(itoc_at, 4), "ITOC");
    // Skips the 16-byte chunk header. Bytes after the table may stay, since its own offsets bound
    // what is read.
    const std::string itoc = b.substr(itoc_at + 16);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const char *table : {"DataL", "DataH"}) {
        const std::string ids = utf_data(itoc, table, 0);
        for (uint32_t r = 0; r < u32_at(ids, 28, true); ++r)
            sizes.emplace_back(utf_integer(ids, "ID", r), utf_integer(ids, "FileSize", r));
    }
    // The two tables share out the files, but the contents lie in ascending id order, so positions
    // can be summed only after merging and sorting.
    std::sort(sizes.begin(), sizes.end());
    const uint32_t align = utf_integer(header, "Align", 0);
    size_t at = utf_integer(header, "ContentOffset", 0);
    std::vector<std::pair<uint32_t, std::string>> files;
    for (const auto &[id, size] : sizes) {
        files.emplace_back(id, b.substr(at, size));
        at += size;
        // Pads to the next multiple: 13 bytes with an align of 16 add 3. An align of 0 must skip
        // the modulo.
        if (align && size % align)
            at += align - size % align;
    }
    return files;
}

std::string references(std::initializer_list<uint16_t> words)
{
    std::string out;
    for (uint16_t w : words) {
        out.push_back(static_cast<char>(w >> 8));
        out.push_back(static_cast<char>(w));
    }
    return out;
}

TEST(writer_acb, cue_tables_and_the_waveform_bank_sit_in_row_zero)
{
    acb_bank bank;
    bank.waveforms = {"HCA wave zero", "HCA wave one", "HCA wave two"};
    // Names and references are crossed (0 to 1, 1 to 0), so a writer that stored the row number
    // instead would fail.
    bank.cue_names = {{"MISL_HIT", 1}, {"GUN", 0}};
    bank.cue_references = {1, 0};
    bank.synths = {{{1, 2}, {2, 1}}, {{1, 0}, {3, 0x0102}}};
    const std::string top = acb_bytes(bank);
    EXPECT_EQ(u32_at(top, 28, true), 1u);

    const auto awb = cpk_files(utf_data(top, "AwbFile", 0));
    ASSERT_EQ(awb.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(awb[i].second, bank.waveforms[i]);
        EXPECT_NE(awb[i].first, i) << "an id equal to its position would hide a lookup by id";
    }

    const std::string waves = utf_data(top, "WaveformTable", 0);
    ASSERT_EQ(u32_at(waves, 28, true), 3u);
    EXPECT_EQ(utf_cell(waves, "Id", 0).type, 2);
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(utf_integer(waves, "Id", r), r);

    const std::string names = utf_data(top, "CueNameTable", 0);
    EXPECT_EQ(utf_text(names, "CueName", 0), "MISL_HIT");
    EXPECT_EQ(utf_integer(names, "CueIndex", 0), 1u);
    EXPECT_EQ(utf_text(names, "CueName", 1), "GUN");
    EXPECT_EQ(utf_integer(names, "CueIndex", 1), 0u);

    const std::string cues = utf_data(top, "CueTable", 0);
    ASSERT_EQ(u32_at(cues, 28, true), 2u);
    EXPECT_EQ(utf_cell(cues, "CueId", 1).type, 4);
    EXPECT_EQ(utf_integer(cues, "CueId", 1), 1u);
    EXPECT_EQ(utf_integer(cues, "ReferenceIndex", 0), 1u);
    EXPECT_EQ(utf_integer(cues, "ReferenceIndex", 1), 0u);

    const std::string synths = utf_data(top, "SynthTable", 0);
    EXPECT_EQ(utf_data(synths, "ReferenceItems", 0), references({1, 2, 2, 1}));
    // 0x0102 has two different bytes, so swapped byte order would show.
    EXPECT_EQ(utf_data(synths, "ReferenceItems", 1), references({1, 0, 3, 0x0102}));
}

TEST(writer_acb, ids_that_do_not_fit_sixteen_bits_widen_their_column)
{
    acb_bank bank;
    bank.waveforms = {"HCA"};
    bank.waveform_ids = {70000};
    bank.cue_names = {{"far", 0x12345}};
    bank.with_awb = false;
    const std::string top = acb_bytes(bank);
    EXPECT_EQ(utf_cell(top, "AwbFile", 0).type, 0xff);
    // Cut to 16 bits, 70000 would read back as 4464, and 0x12345 below as 0x2345.
    EXPECT_EQ(utf_integer(utf_data(top, "WaveformTable", 0), "Id", 0), 70000u);
    EXPECT_EQ(utf_integer(utf_data(top, "CueNameTable", 0), "CueIndex", 0), 0x12345u);
}

TEST(writer_acb, the_music_archive_holds_the_waveform_bank_then_the_cue_bank)
{
    acb_bank bank;
    bank.waveforms = {"HCA theme", std::string(70000, 'h')}; // the second goes to DataH
    bank.cue_names = {{"bgm_title", 0}};
    bank.cue_references = {0};
    bank.synths = {{{1, 1}}};
    const auto entries = cpk_files(music_archive_bytes(bank));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, awb_bytes(bank.waveforms));
    const auto waves = cpk_files(entries[0].second);
    ASSERT_EQ(waves.size(), 2u);
    EXPECT_EQ(waves[1].second, bank.waveforms[1]);

    const std::string &cue_bank = entries[1].second;
    // The waveforms are in the first entry, so the cue bank must come without its own copy.
    EXPECT_EQ(utf_cell(cue_bank, "AwbFile", 0).type, 0xff);
    EXPECT_EQ(utf_text(utf_data(cue_bank, "CueNameTable", 0), "CueName", 0), "bgm_title");
    EXPECT_EQ(utf_data(utf_data(cue_bank, "SynthTable", 0), "ReferenceItems", 0), references({1, 1}));
}

} // namespace
