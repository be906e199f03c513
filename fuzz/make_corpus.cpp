// Writes the seed corpora under <folder>/<fuzzer>/ with the fixture writers where they
// exist, by hand from the formats' layouts where they do not (the zip tool's archives and
// the image tools' pictures are added by make_corpus.sh). Small files, each reaching one
// reader path, and beside them the extreme values random mutation rarely reaches: sizes
// and counts near 2^31 and 2^32, many records pointing at one unterminated string, very
// long decimal numbers.

#include "tests/fixtures/acf_writer.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures/ain_writer.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/camera_offset_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/fixtures/datapack_writer.h"
#include "tests/fixtures/cpk_writer.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/lar_writer.h"
#include "tests/fixtures/mapset_writer.h"
#include "tests/fixtures/map_chunks_writer.h"
#include "tests/fixtures/hca_writer.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/fixtures/sph_writer.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/fixtures/dds_writer.h"
#include "tests/fixtures/tga_writer.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/fixtures/utf_table_writer.h"
#include "tests/sound/hca_stream.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <iterator>
#include <vector>

namespace {

// The folder every put() writes under. main sets it from its argument before the first seed
// function runs, because put() reads it on each call.
std::string folder;
// Cleared by the first write that fails and not set again, so one bad file does not stop the rest
// from being written but still turns the exit code into 1.
bool ok = true;

// Writes one seed as <folder>/<fuzzer>/<name>. The pair must be unique over the whole program,
// since two seeds with the same pair go to the same path. A failure is reported on stderr and
// remembered in `ok`; callers get nothing back and carry on.
void put(const std::string &fuzzer, const std::string &name, const std::string &bytes)
{
    if (!fixtures::write_file(folder + "/" + fuzzer + "/" + name, bytes)) {
        std::fprintf(stderr, "cannot write %s/%s\n", fuzzer.c_str(), name.c_str());
        ok = false;
    }
}

// The separator the multi-file targets cut their input at (fuzz_support.h).
const std::string next_file = "\n#--next-file--#\n";

// Joins the parts of a multi-file seed in the order the target expects them. The separator goes
// between parts only, so a single part comes back unchanged, and an empty part still holds its
// place: {a, "", b} gives a, two separators in a row, then b. No part may contain the separator
// itself, or it would be cut there.
std::string join(const std::vector<std::string> &files)
{
    std::string out;
    for (size_t i = 0; i < files.size(); ++i)
        out += (i ? next_file : "") + files[i];
    return out;
}

// Overwrites a word at `at` (the bytes must already be there).
std::string with_u32(std::string bytes, size_t at, uint32_t v, bool big_endian = false)
{
    const std::string word = fixtures::u32_bytes(v, big_endian);
    // A word that would not fit whole is skipped and the bytes come back as they were. A wrong
    // offset therefore raises no error: the seed is written, but without its extreme value. Check
    // the offsets used by callers whenever a fixture's layout changes.
    if (at + 4 <= bytes.size())
        bytes.replace(at, 4, word);
    return bytes;
}

// Reads a word in the host's byte order, for following offsets inside a chunk that was just built.
// It pairs with the little-endian default of with_u32 on a little-endian host. Past the end it
// gives 0, so an offset chain that goes wrong ends at a low address and not in a failure.
uint32_t word_at(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Replaces the first occurrence of `from` (same length as `to`); unchanged when absent.
std::string replaced(std::string bytes, const std::string &from, const std::string &to)
{
    // The search goes by value, not by position, so `from` has to be distinctive enough not to
    // turn up earlier in the bytes. As only the first match is changed, calling this again with
    // the same arguments moves on to the next copy; cpk_seeds relies on that to patch two fields
    // holding one value.
    const size_t at = bytes.find(from);
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return bytes;
}

std::string u32_text(uint32_t v, bool big_endian) { return fixtures::u32_bytes(v, big_endian); }

// The digits run 1 to 9 and start over, with no zero among them, so the number has no leading zero
// and its length is exactly `count`: digits(12) is 123456789123.
std::string digits(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += static_cast<char>('1' + i % 9);
    return out;
}

// Filler bytes that are the same on each run. The division by 7 makes the values climb slowly:
// pattern(8, 3) is 0, 0, 0, 1, 1, 2, 2, 3. With a step below 7 neighbouring bytes are equal or one
// apart (modulo 256), so a patch searching for a pair such as 01 46 cannot hit filler by accident.
std::string pattern(size_t size, int step)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * step / 7) & 0xff);
    return s;
}

// A container nested three folders deep, with chunks of 24, 16, 2 and 9 bytes, so that sizes that
// are not multiples of 4 occur as well. Shared by the fhm seeds and, as packed content, by the dpl
// seeds.
std::string small_fhm(bool big_endian)
{
    fixtures::fhm_writer w(big_endian);
    w.root().chunk("NDXR" + pattern(20, 3));
    // `sub` refers into the writer's own tree, so what is added through it below is part of what
    // bytes() writes.
    fixtures::fhm_folder &sub = w.root().folder();
    sub.chunk("NUT " + pattern(12, 5)).chunk("xy");
    sub.folder().chunk(pattern(9, 1));
    return w.bytes();
}

void utf_seeds()
{
    put("utf", "constants", fixtures::utf_table_writer("consts")
                                .constant("Align", fixtures::utf_value::u32(0x800))
                                .constant("Name", fixtures::utf_value::str("file"))
                                .rows(1)
                                .bytes());
    // Each column lists three values, one for each row. The integer, float and string columns
    // differ in cell width, so a reader has to add up the widths before it to find a cell.
    put("utf", "rows", fixtures::utf_table_writer("rows")
                           .per_row("ID", {fixtures::utf_value::u16(1), fixtures::utf_value::u16(2),
                                           fixtures::utf_value::u16(3)})
                           .per_row("Size", {fixtures::utf_value::u64(10), fixtures::utf_value::u64(20),
                                             fixtures::utf_value::u64(30)})
                           .per_row("Rate", {fixtures::utf_value::f32(1.5f), fixtures::utf_value::f32(-2),
                                             fixtures::utf_value::f32(0)})
                           .per_row("Tag", {fixtures::utf_value::str("a"), fixtures::utf_value::str("bb"),
                                            fixtures::utf_value::str("")})
                           .bytes());
    put("utf", "data", fixtures::utf_table_writer("nested")
                           .constant("Blob", fixtures::utf_value::data(pattern(16, 9)), true)
                           .no_values("Empty")
                           .rows(2)
                           .bytes());
    // Every cell of many string columns points at one string that runs to the table's end
    // unterminated; the second claims 2^32 - 1 rows over the four present.
    for (uint32_t claimed : {4u, 0xffffffffu}) {
        constexpr uint16_t columns = 64;
        constexpr uint32_t rows_present = 4;
        const std::string unterminated(600, 'A');
        fixtures::byte_sink t(true);
        // The table is laid out by hand: a 32-byte header, 64 column records of 5 bytes (a type
        // byte and a name offset), four rows of 256 bytes, then the strings. So row_area is 352,
        // pool is 1376 and end is 1983.
        const uint32_t row_area = 32 + columns * 5;
        const uint32_t pool = row_area + rows_present * columns * 4;
        const uint32_t end = pool + 7 + static_cast<uint32_t>(unterminated.size());
        t.raw("@UTF");
        // Positions in the header are counted from byte 8, after the magic and this size word,
        // hence the 8 taken off each of them.
        t.u32(end - 8);
        t.u32(row_area - 8);
        t.u32(pool - 8);
        t.u32(end - 8); // data pool: empty, at the end
        t.u32(7);       // the table's name is the long string too
        t.u16(columns);
        t.u16(columns * 4);
        // Only this word differs between the two seeds. The second still holds four rows of cells,
        // so a reader that sizes its columns by the claim asks for 2^32 - 1 rows from a 1983-byte
        // file.
        t.u32(claimed);
        for (uint16_t c = 0; c < columns; ++c) {
            t.u8(0x5a); // a string in every row
            t.u32(7);
        }
        // Offset 7 is the first byte after "<NULL>" and its zero. With 256 cells, 64 column names
        // and the table name all pointing there, copying the 600 bytes for each reference would
        // come to 321 * 600 = 192600 bytes.
        for (uint32_t cell = 0; cell < rows_present * columns; ++cell)
            t.u32(7);
        // The explicit length keeps the closing zero in the string; without it the text would be 6
        // bytes long and offset 7 would fall on the second 'A'.
        t.raw(std::string("<NULL>\0", 7));
        t.raw(unterminated);
        put("utf", claimed == 4 ? "one_unterminated_string" : "rows_2p32", t.take());
    }
    // Data cells claiming 2^31 and 2^32 - 1 bytes, and a size word claiming 2^32 - 1.
    const std::string sized = fixtures::utf_table_writer("sizes")
                                  .per_row("Blob", {fixtures::utf_value::data(std::string(16, 'd'))})
                                  .bytes();
    // The zero byte after the size word is part of the searched text, which narrows the match to a
    // big-endian 16 followed by a zero. It is put back by the replacement, so the length and the
    // later offsets stay the same.
    put("utf", "data_2p31", replaced(sized, u32_text(16, true) + std::string(1, '\0'),
                                     u32_text(0x80000000u, true) + std::string(1, '\0')));
    put("utf", "size_2p32", with_u32(sized, 4, 0xffffffffu, true));
}

void cpk_seeds()
{
    fixtures::cpk_writer small;
    small.align = 0x20;
    // The ids are added out of order and the last file is empty, so neither ascending ids nor
    // non-empty content can be taken for granted.
    small.add(3, pattern(40, 3)).add(1, "one").add(7, "");
    put("cpk", "small", small.bytes());

    fixtures::cpk_writer split;
    split.align = 0x10;
    split.add_to(false, 10, pattern(8, 1)).add_to(true, 20, pattern(33, 2));
    put("cpk", "low_and_high", split.bytes());

    fixtures::cpk_writer bare;
    bare.with_itoc = false;
    bare.add(1, "x");
    put("cpk", "no_itoc", bare.bytes());
    // File sizes near 2^32 and 2^16 in both tables, a content offset near 2^63.
    fixtures::cpk_writer huge;
    huge.align = 0x10;
    // The sizes 0x0146 and 0x0157 are chosen to be found again by value below: the first is
    // patched as a two-byte field, the second as a four-byte one. The filler of either file cannot
    // contain 01 46, since its neighbouring bytes differ by at most one.
    huge.add_to(false, 5, pattern(0x0146, 1)).add_to(true, 6, pattern(0x0157, 2));
    const fixtures::cpk_image image = huge.build();
    std::string sizes = image.bytes;
    for (int i = 0; i < 2; ++i) // FileSize and ExtractSize
        sizes = replaced(sizes, u32_text(0x0157, true), u32_text(0xfffffff0u, true));
    for (int i = 0; i < 2; ++i)
        sizes = replaced(sizes, std::string("\x01\x46", 2), std::string("\xff\xff", 2));
    put("cpk", "sizes_2p32", sizes);
    // The content offset is looked up as its eight big-endian bytes. The new value still fits a
    // signed 64-bit number, but adding 16 to it gives 2^63, which no longer does, so any alignment
    // or file offset added on top is put to the test.
    fixtures::byte_sink offset(true);
    offset.u64(image.content_offset);
    fixtures::byte_sink far(true);
    far.u64(0x7ffffffffffffff0ull);
    put("cpk", "content_2p63", replaced(image.bytes, offset.bytes(), far.bytes()));
}

void fhm_seeds()
{
    put("fhm", "little", small_fhm(false));
    put("fhm", "big", small_fhm(true));
    fixtures::fhm_writer v0;
    v0.version = 0;
    v0.root().chunk("only");
    put("fhm", "version0", v0.bytes());
    // A root folder claiming 2^32 - 1 items, a chunk claiming 2^32 - 1 bytes at 2^31, and
    // a big-endian container claiming 2^31 entries.
    const std::string little = small_fhm(false);
    put("fhm", "items_2p32", with_u32(little, 48, 0xffffffffu));
    // A single chunk keeps the offsets easy to compute. The root folder starts at 48 with its item
    // count, and count and one item take 12 bytes, so the descriptor is at 60, its data offset at
    // 68 and its data size at 72.
    fixtures::fhm_writer one;
    one.root().chunk("DATA" + pattern(12, 1));
    const std::string single = one.bytes();
    // the descriptor follows the root's one item: {-, -, data offset, data size}
    put("fhm", "chunk_2p32", with_u32(with_u32(single, 48 + 12 + 12, 0xffffffffu), 48 + 12 + 8, 0x80000000u));
    // The patched word is written big-endian too, to match the container. In the other order a
    // reader would see 128 entries and not 2^31.
    put("fhm", "entries_2p31", with_u32(small_fhm(true), 16, 0x80000000u, true));
}

void qdf_seeds()
{
    fixtures::qdf_writer one;
    // One name uses a slash, one a backslash, and one entry has no bytes, so name lookup and a
    // zero-length read are both reached by a well-formed archive.
    one.add("common/a.txt", "alpha").add("target\\b.bin", pattern(50, 3)).add("empty", "");
    put("qdf", "one_part", one.image());

    fixtures::qdf_writer tiny(64); // entries beyond the first part are missing: reads fail
    tiny.add("x", pattern(30, 1)).add("y", pattern(90, 2));
    // Only the first 64-byte part is kept, while the entries hold 120 bytes, so the index
    // describes data that lies in parts the input does not have.
    put("qdf", "first_of_parts", tiny.parts().front());
    // Entry sizes of 2^40, 2^32 and 2^31 in a small archive; an entry count and an index
    // size near 2^32; a part size of 1 and of 2^63.
    fixtures::qdf_writer sized;
    sized.add("a", pattern(20, 1)).add("b", pattern(20, 2)).add("c", pattern(20, 3));
    std::string claims = sized.image();
    // records from 24: u32, u64 offset, u64 size, u32, name
    size_t record = 24;
    // The size is split over two little-endian words at +12 and +16 of the record. 2^40 becomes 0
    // and 0x100, 2^32 becomes 0 and 1, and 2^31 becomes 0x80000000 and 0. The first two read as
    // empty if only the low word is used.
    for (uint64_t size : {uint64_t(1) << 40, uint64_t(1) << 32, uint64_t(1) << 31}) {
        claims = with_u32(with_u32(claims, record + 12, static_cast<uint32_t>(size)), record + 16,
                          static_cast<uint32_t>(size >> 32));
        // The step holds for one-letter names only: 24 fixed bytes, the letter and its zero. The
        // records therefore start at 24, 50 and 76.
        record += 24 + 2;
    }
    put("qdf", "sizes_2p40", claims);
    const std::string plain = one.image();
    put("qdf", "count_2p32", with_u32(plain, 16, 0xffffffffu));
    put("qdf", "index_2p32", with_u32(plain, 20, 0xfffffff0u));
    // The part size is a 64-bit value at 8, so both of its words are set in this seed and the two
    // after it; leaving the high word alone would tie the result to the writer's default.
    put("qdf", "part_size_1", with_u32(with_u32(plain, 8, 1), 12, 0));
    put("qdf", "part_size_2p63", with_u32(with_u32(plain, 8, 0), 12, 0x80000000u));
    put("qdf", "part_size_0", with_u32(with_u32(plain, 8, 0), 12, 0));
    fixtures::qdf_writer split(40); // five parts cut from one input by the target
    split.add("x", pattern(70, 1)).add("y", pattern(50, 2));
    put("qdf", "parts_of_40", split.image());
}

void dpl_seeds()
{
    const std::string keys = fixtures::make_dpl_key_table(); // the table fuzz_dpl installs
    for (bool big : {false, true}) {
        fixtures::dpl_writer w(big, keys);
        // 300 bytes in chunks of 100 and 120 bytes in chunks of 40 give three chunks each, so the
        // reader has to put an entry together from several pieces. The entry between them carries
        // a whole container, which lets a target go on into the nested format.
        w.add(pattern(300, 3), {.key = 7, .chunk_size = 100});
        w.add_decoded(small_fhm(false), {.key = 200, .chunk_size = 0, .packing = fixtures::dpl_packing::store});
        w.add(pattern(120, 5), {.key = 1, .chunk_size = 40, .packing = fixtures::dpl_packing::alternate,
                                .sub_records = 2});
        put("dpl", big ? "chunked_big" : "chunked_little", w.bytes());
    }
    fixtures::dpl_writer raw(false, keys, true);
    raw.add(pattern(64, 1));
    raw.add_decoded(small_fhm(false));
    put("dpl", "raw", raw.bytes());
    // One little-endian entry claiming 2^32 - 16 stored bytes, then 2^31 unpacked bytes, then
    // 2^32 - 1 entries. Entry at 20: 48-byte header (word 5: unpacked size), then the block
    // (stored size at +8).
    fixtures::dpl_writer one(false, keys);
    // With a single entry the offsets used below are fixed: the entry starts at 20, its unpacked
    // size is at 20 + 5 * 4 = 40 and the stored size of its first block at 20 + 48 + 8 = 76. The
    // file's entry count is at 12.
    one.add(pattern(200, 7), {.key = 3, .chunk_size = 64});
    const std::string base = one.bytes();
    put("dpl", "stored_2p32", with_u32(base, 20 + 48 + 8, 0xfffffff0u));
    put("dpl", "unpacked_2p31", with_u32(base, 20 + 20, 0x80000000u));
    put("dpl", "entries_2p32", with_u32(base, 12, 0xffffffffu));
}

// The main and second aircraft information files, joined as fuzz_ain cuts them.
void ain_seeds()
{
    std::vector<fixtures::ain_record> main;
    // Five aircraft with four schemes each give 20 records. The colours differ by aircraft, scheme
    // and slot, and their largest values, 5 * 40 + 5 = 205 and 4 * 50 = 200, still fit a byte.
    for (uint16_t aircraft = 1; aircraft <= 5; ++aircraft)
        for (uint16_t number = 1; number <= 4; ++number) {
            fixtures::ain_record r{number, aircraft, {}};
            for (uint8_t k = 0; k < 6; ++k)
                r.colors[k] = {static_cast<uint8_t>(aircraft * 40 + k), static_cast<uint8_t>(number * 50), k};
            main.push_back(r);
        }
    // A record is given as number, then aircraft, so this is two schemes for aircraft 2 and one
    // for aircraft 1, both of which also occur in the main list.
    const std::string second = fixtures::ain_file({{1, 2, {}}, {2, 2, {}}, {3, 1, {}}});
    put("ain", "both_lists", join({fixtures::ain_file(main), second}));
    put("ain", "main_only", fixtures::ain_file(main));
    // Every catalogue file from the input, a decal mod of aircraft 2's second scheme last.
    fixtures::camera_offset_writer camera;
    for (const char *id : {"f14d", "tnd4", "av8b", "f22a", "su37"})
        camera.offset(id, "AroundLook.Offset.Y", 1.5f);
    fixtures::datapack_writer datapack;
    datapack.sound("F14D", "Sound/f14d.pac", "Sound/f14d_b.pac").paint_set("tnd4", 3);
    fixtures::zip_writer decal;
    decal.add_stored("info.xml", "<decal plane=\"tnd4\" base=\"1\" name=\"fuzz\"><color1 r=\"9\"/>"
                                 "<image file=\"a.dds\"/><specular file=\"s.tga\"/></decal>");
    // The position in the join decides what a part is read as: main list, second list, data pack,
    // aircraft XML, camera offsets, decal archive. A part left out has to be given as an empty
    // string, or the ones after it move up.
    put("ain", "all_files",
        join({fixtures::ain_file(main), second, datapack.bytes(),
              "<aircrafts><aircraft id=\"TND4\"><decal1 name=\"b\"/></aircraft></aircrafts>", camera.text(),
              decal.bytes()}));
    // A scheme number far past the others grows one aircraft's list to 65535 schemes.
    put("ain", "scheme_65535", fixtures::ain_file({{0xffff, 2, {}}, {1, 0xffff, {}}, {0, 1, {}}}));
    // This claim and the next stand over the same 20 records, so the count has to be checked
    // against the bytes present before it sizes anything.
    put("ain", "count_2p32", fixtures::ain_file(main, {.count = 0xffffffffu}));
    put("ain", "count_2p31", fixtures::ain_file(main, {.count = 0x80000000u}));
    put("ain", "cut_record", fixtures::ain_file(main, {.cut = 100}));
    put("ain", "cut_header", fixtures::ain_file({}, {.cut = 5}));
    put("ain", "bad_magic", join({fixtures::ain_file(main, {.bad_magic = true}), second}));
}

void camera_offsets_seeds()
{
    // Windows line ends, and ids in mixed case, which a reader has to trim and fold before the ids
    // can match.
    fixtures::camera_offset_writer offsets("\r\n");
    for (const char *id : {"F14D", "TND4", "av8b", "F22A"})
        offsets.offset(id, "AroundLook.Offset.X", 0.5f)
            .offset(id, "AroundLook.Offset.Y", -1.25f)
            .offset(id, "AroundLook.Offset.Z", 3.0f);
    put("camera_offsets", "offsets", offsets.text());
    // The first lines stop one step later each time: after the dot, after the section, inside the
    // id, after the id, inside the property name. The rest are complete in form but carry a wrong
    // prefix, a wrong type, an unknown axis, or a number made of 700 digits with a large negative
    // exponent.
    put("camera_offsets", "odd_lines",
        fixtures::camera_offset_writer()
            .line("float\t.")
            .line("float\t.Camera")
            .line("float\t.Camera\tAB")
            .line("float\t.Camera\tF14D:1")
            .line("float\t.Camera\tF14D.A:1")
            .line("float\t.F14D.AroundLook.Offset.X : 2")
            .line("int\t.Camera\tF14D.AroundLook.Offset.X : 2")
            .offset("F22A", "AroundLook.Offset.XY", 1.0f)
            .offset("F22A", "AroundLook.Offset.Z", "  +" + digits(400) + "." + digits(300) + "e-999")
            .offset("su37", "AroundLook.Offset.Y", "inf")
            .text(false));
    fixtures::camera_offset_writer many;
    for (int i = 0; i < 400; ++i) {
        // Two letters counted in base 26 and a fixed ending: 0 is "aa01", 1 is "ba01", 26 is
        // "ab01". The ids stay distinct up to 676, so the 400 lines name 400 aircraft.
        const std::string id = {static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26 % 26), '0', '1'};
        many.offset(id, "AroundLook.Offset.Y", static_cast<float>(i));
    }
    put("camera_offsets", "many_aircraft", many.text());
}

void text_params_seeds()
{
    // Usable lines are mixed with ones to be passed over or handled with care: a comment, '='
    // where the others have ':', a type the other seeds do not use, and a value that is no number.
    put("text_params", "params", fixtures::text_params_writer()
                                     .real("Speed", 1.5f)
                                     .integer("Count", -3)
                                     .integer("Small", 7, "u16")
                                     .comment("#")
                                     .line("float", "Bad", "=", "2")
                                     .line("double", "Unknown", ":", "4")
                                     .line("float", "Last", ":", "x")
                                     .text());
    // Line breaks fall between a name and its value, and two values share one line, which tells a
    // reader that goes by tokens from one that goes by lines.
    put("text_params", "spaces", "float\tA :\r\n1e3\n\nS32 B : +12 float C : -0.25");
    // The integers sit just past their types: 2147483648 is one more than a signed 32-bit number
    // holds, and 4294967296 is 2^32, whose low 16 and low 32 bits are both zero. The others are
    // too long for any built-in integer type.
    put("text_params", "long_numbers", "float Long : " + digits(400) + "." + digits(300) + "\nS32 Wide : " +
                                           digits(40) + "\nS32 Low : -" + digits(25) + "\nfloat Tiny : 1e-" +
                                           digits(30) + "\nu16 Big : 4294967296\nS32 Edge : 2147483648\n");
}

// A DDS header: "DDS ", the 124-byte header with its 32-byte pixel format at 76.
std::string dds(uint32_t width, uint32_t height, uint32_t levels, uint32_t pf_flags, const char *fourcc,
                uint32_t bits = 0, uint32_t caps2 = 0)
{
    // The fields add up to 128 bytes: the magic, 28 bytes up to the level count, 44 reserved, the
    // 32-byte pixel format at 76, then 20 bytes of caps. Callers append the pixels themselves, so
    // the header may claim what it likes. Height is stored before width, the reverse of the
    // parameters.
    fixtures::byte_sink d;
    d.raw("DDS ");
    d.u32(124);
    d.u32(0x1 | 0x2 | 0x4 | 0x1000 | (levels ? 0x20000 : 0));
    d.u32(height);
    d.u32(width);
    d.u32(0);
    d.u32(0);
    d.u32(levels);
    d.zeros(44);
    d.u32(32);
    d.u32(pf_flags);
    // Exactly four characters are read, so `fourcc` must be null or point at no fewer than four.
    d.raw(fourcc ? std::string(fourcc, 4) : std::string(4, '\0'));
    d.u32(bits);
    // The colour masks are filled in only for formats flagged as plain colour, and the alpha mask
    // only with its own flag, so the 24-bit seed gets three masks and the 32-bit one four.
    const bool colour = pf_flags & 0x40;
    d.u32(colour ? 0x00ff0000 : 0);
    d.u32(colour ? 0x0000ff00 : 0);
    d.u32(colour ? 0x000000ff : 0);
    d.u32(pf_flags & 0x1 ? 0xff000000 : 0);
    d.u32(0x1000 | (levels > 1 ? 0x400008 : 0) | (caps2 ? 0x8 : 0));
    d.u32(caps2);
    d.zeros(12);
    return d.take();
}

void dds_seeds()
{
    put("dds", "dxt1_4x4", dds(4, 4, 1, 0x4, "DXT1") + pattern(8, 3));
    // Four blocks of 16 bytes for the 8 x 8 level, then one block each for 4 x 4, 2 x 2 and 1 x 1:
    // a level smaller than a block still takes a whole one.
    put("dds", "dxt5_8x8_mips", dds(8, 8, 4, 0x4, "DXT5") + pattern(64 + 16 + 16 + 16, 5));
    put("dds", "rgba_2x2", dds(2, 2, 1, 0x41, nullptr, 32) + pattern(16, 7));
    put("dds", "rgb_2x2", dds(2, 2, 1, 0x40, nullptr, 24) + pattern(12, 7));
    // Six faces of one 8-byte block each make the 48 bytes.
    put("dds", "cube_dxt1", dds(4, 4, 1, 0x4, "DXT1", 0, 0xfe00) + pattern(48, 2));
    // A palette of 256 four-byte colours comes first, then one index byte for each of the four
    // pixels.
    put("dds", "palette8", dds(2, 2, 1, 0x20, nullptr, 8) + pattern(1024 + 4, 1));
    // Sizes whose block counts wrap 64 bits, 2^31 and 2^32 - 1 sides, a level count of 2^32 - 1.
    put("dds", "dxt5_2p32", dds(0xffffffffu, 0xffffffffu, 1, 0x4, "DXT5"));
    // 2^31 / 4 = 2^29 blocks a side make 2^58 blocks and 2^62 bytes, which still fits 64 bits; a
    // limit on the size has to catch it, not a wrap. The DXT5 seed above has 2^30 blocks a side,
    // and its 2^60 * 16 bytes wrap to 0.
    put("dds", "dxt3_2p31", dds(0x80000000u, 0x80000000u, 1, 0x4, "DXT3") + pattern(16, 1));
    // One row of 0x3fffffff blocks at 8 bytes is 2^33 - 8 bytes, past 32 bits although the height
    // is only 4. The level count of 0 is also left for the reader to make sense of.
    put("dds", "dxt1_wide", dds(0xfffffffcu, 4, 0, 0x4, "DXT1") + pattern(8, 1));
    put("dds", "levels_2p32", dds(4, 4, 0xffffffffu, 0x4, "DXT1") + pattern(8, 1));
    // 65536 * 65536 is 2^32, which is 0 in 32-bit arithmetic. The palette is complete but no index
    // follows it.
    put("dds", "palette8_2p16", dds(0x10000, 0x10000, 1, 0x20, nullptr, 8) + pattern(1024, 1));
}

// One key/value pair as KTX stores it: u32 size, key, zero, value, padding to 4 bytes.
std::string ktx_pair(const std::string &key, const std::string &value)
{
    fixtures::byte_sink p;
    // The size covers the key, its zero and the value, but not the padding. "KTXorientation" with
    // its 8-byte value counts 14 + 1 + 8 = 23, and with the size word takes 27 bytes, padded to
    // 28.
    p.u32(static_cast<uint32_t>(key.size() + 1 + value.size()));
    p.raw(key);
    p.u8(0);
    p.raw(value);
    p.align(4);
    return p.take();
}

// Two pairs of 28 and 44 bytes, so the default key/value block is 72 bytes long. The second value
// has no closing zero, so a reader must go by the stored size.
const std::string orientation = ktx_pair("KTXorientation", std::string("S=r,T=d", 8)) +
                                ktx_pair("KTXwriter", std::string(30, 'w'));

// A little-endian KTX 1.1 file: the 64-byte header, key/value bytes, then the levels, each
// a u32 size and its bytes.
std::string ktx(uint32_t gl_type, uint32_t gl_format, uint32_t internal, uint32_t width, uint32_t height,
                const std::vector<std::string> &levels, uint32_t claimed_levels = 0,
                const std::string &key_values = orientation)
{
    fixtures::byte_sink k;
    k.raw(std::string("\xabKTX 11\xbb\r\n\x1a\n", 12));
    // This word tells the reader the file's byte order. With the 12-byte identifier and the 12
    // words after it, the header comes to 64 bytes, the last word, at 60, being the size of the
    // key/value block.
    k.u32(0x04030201);
    k.u32(gl_type);
    // Compressed seeds pass 0 for both type and format. The type size is then 0 too, and the base
    // format below falls back to the internal one.
    k.u32(gl_type ? 1 : 0);
    k.u32(gl_format);
    k.u32(internal);
    k.u32(gl_format ? gl_format : internal);
    k.u32(width);
    k.u32(height);
    k.u32(0);
    k.u32(0);
    k.u32(1);
    // 0 means "as many as are given", so a claim of zero levels can only be made by passing no
    // levels.
    k.u32(claimed_levels ? claimed_levels : static_cast<uint32_t>(levels.size()));
    k.u32(static_cast<uint32_t>(key_values.size()));
    k.raw(key_values);
    for (const std::string &level : levels) {
        // The stored size is that of the bytes alone. The padding matters for the 9-byte level of
        // rgb_3x1, after which the next field would otherwise be out of step by 3 bytes.
        k.u32(static_cast<uint32_t>(level.size()));
        k.raw(level);
        k.align(4);
    }
    return k.take();
}

void ktx_seeds()
{
    constexpr uint32_t ubyte = 0x1401, rgba = 0x1908, rgb = 0x1907, bgra = 0x80e1, etc1 = 0x8d64, etc2 = 0x9274,
                       pvr4 = 0x8c02;
    put("ktx", "rgba_2x2", ktx(ubyte, rgba, rgba, 2, 2, {pattern(16, 3), pattern(4, 1)}));
    put("ktx", "rgb_3x1", ktx(ubyte, rgb, rgb, 3, 1, {pattern(9, 5)}, 0, orientation + ktx_pair("key", "value")));
    put("ktx", "bgra_1x1", ktx(ubyte, bgra, bgra, 1, 1, {pattern(4, 2)}));
    // 8 x 8 pixels are four blocks of 8 bytes, and the three smaller levels take one block each.
    put("ktx", "etc1_8x8", ktx(0, 0, etc1, 8, 8, {pattern(32, 1), pattern(8, 2), pattern(8, 3), pattern(8, 4)}));
    put("ktx", "pvr4_8x8", ktx(0, 0, pvr4, 8, 8, {pattern(32, 3)}));
    // Sides of 2^31 and 2^32 - 1 (some sizes wrap 64 bits), a side of 0, 2^32 - 1 levels,
    // a level and a key/value block claiming 2^32 - 16 bytes.
    put("ktx", "etc2_2p31", ktx(0, 0, etc2, 0x80000000u, 0x80000000u, {pattern(8, 1)}));
    put("ktx", "rgba_2p32", ktx(ubyte, rgba, rgba, 0xffffffffu, 0xffffffffu, {pattern(4, 1)}));
    // 2^31 * 2^31 * 4 is 2^64, which wraps to 0, so a size check done after the multiplication
    // would accept this picture over 4 bytes of pixels.
    put("ktx", "rgba_2p31", ktx(ubyte, rgba, rgba, 0x80000000u, 0x80000000u, {pattern(4, 1)}));
    // Here the block count does it: 2^30 blocks a side at 16 bytes each again make 2^64.
    put("ktx", "etc2_eac_2p32", ktx(0, 0, 0x9278, 0xffffffffu, 0xffffffffu, {pattern(16, 1)}));
    put("ktx", "width_0", ktx(ubyte, rgba, rgba, 0, 4, {""}));
    put("ktx", "levels_2p32", ktx(ubyte, rgba, rgba, 1, 1, {pattern(4, 1)}, 0xffffffffu));
    // The first level's size word follows the header and the key/value block directly, at 64 + 72
    // = 136. It is derived from `orientation` so that changing those pairs does not move the patch
    // off its target.
    put("ktx", "level_size_2p32",
        with_u32(ktx(ubyte, rgba, rgba, 1, 1, {pattern(4, 1)}), 64 + orientation.size(), 0xfffffff0u));
    put("ktx", "key_values_2p32", with_u32(ktx(ubyte, rgba, rgba, 1, 1, {pattern(4, 1)}), 60, 0xfffffff0u));
}

// A TGA header: 18 bytes, then the image id.
std::string tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor,
                const std::string &id = "")
{
    fixtures::byte_sink t;
    // The id length is one byte, so an id of more than 255 bytes would be stored with a wrong
    // length.
    t.u8(static_cast<uint8_t>(id.size()));
    t.u8(0);
    t.u8(type);
    t.zeros(5);
    t.u16(0);
    t.u16(0);
    t.u16(width);
    t.u16(height);
    t.u8(bits);
    t.u8(descriptor);
    t.raw(id);
    return t.take();
}

void tga_seeds()
{
    // Two packets cover the 4 x 2 pixels: 83 repeats the value 10 four times, and 03 is followed
    // by four literal values.
    put("tga", "grey_rle_top", tga(11, 4, 2, 8, 0x20) + std::string("\x83\x10\x03\x01\x02\x03\x04", 7));
    put("tga", "bgra_right", tga(2, 2, 2, 32, 0x18) + pattern(16, 3));
    // 65535 x 65535 from a few run-length packets; a long id over a short file.
    put("tga", "rle_65535", tga(10, 0xffff, 0xffff, 32, 0x08) + std::string("\xff\x01\x02\x03\x04", 5));
    // The header asks for 65535 * 65535 * 3 bytes, about 12.9 * 10^9, and 30 follow.
    put("tga", "raw_65535", tga(2, 0xffff, 0xffff, 24, 0) + pattern(30, 1));
    // Cut at 100 bytes, the file keeps its 18-byte header and 82 of the 255 id bytes, so the
    // pixels would start beyond its end.
    put("tga", "long_id", tga(2, 1, 1, 24, 0, std::string(255, 'i')).substr(0, 100));
}

void text_parser_seeds()
{
    // Walks through the syntax in one text: several names, an option, a value, a block comment in
    // front of a key, a plain body line, a section with no body and one with no name.
    put("text_parser", "sections", "// post effects\n@target bloom half : linear = 0.5\n  size = 1, 2\n"
                                   "  /* kept out */ scale = vec2(width, height) * 0.5\n@pass a b c\nbody line\n"
                                   "@empty\n@ nameless : opt = v\n");
    put("text_parser", "unterminated", "@first x\n/* a comment that never ends\n@second y\n");
    // Names, option and value are long, and the ':' and '=' signs come in runs of about 200, so
    // the split between the parts has to settle on one of many candidates. The body line hides its
    // key behind 300 blanks.
    put("text_parser", "long", "@" + std::string(3000, 'n') + " " + digits(500) + " : " + std::string(200, ':') +
                                   " = " + std::string(200, '=') + "\n" + std::string(300, ' ') + "k=v\n");
}

void math_expression_seeds()
{
    put("math_expression", "procedural", "vec4(sin(i / count * 6.2832), cos(i), i * 0.5, 1)");
    put("math_expression", "functions",
        "clamp(lerp(min(1, 2), max(3, 4), 0.5), 0, 1) + mod(fract(7.5), 2) + atan2(1, 2) + "
        "length(vec2(3, 4)) + floor(-1.5) + ceil(1.5) + abs(-2) + sqrt(4) + pow(2, 3) + rand(1) + rand2(1, 2)");
    put("math_expression", "compare", "(i < 2) * 3 + (i >= count) - -i + normalize3(vec3(1, 2, 3)) * 2");
    put("math_expression", "long_number", digits(400) + "." + digits(400) + "e" + digits(12));
    // Opens 2000 brackets before the first value. A parser that calls itself for each bracket
    // needs a depth limit to get through this without running out of stack.
    put("math_expression", "deep", std::string(2000, '(') + "1" + std::string(2000, ')'));
    // An unknown name of 500 letters, then two numbers past the range of a float, whose largest
    // value is about 3.4e38.
    put("math_expression", "wide", "vec4(" + std::string(500, 'v') + ", 1e39, -1e39, 0.0000000000000000000000000001)");
}

void postprocess_seeds()
{
    const std::string quad = "@vertex\nvoid main(){gl_Position=gl_Vertex;}\n"
                             "@fragment\nuniform sampler2D src;uniform vec4 gain;\n"
                             "void main(){gl_FragColor=texture2D(src,vec2(0.5))*gain;}\n"
                             "@sampler src diffuse\n@uniform gain gain = 1, 1, 1, 1\n";
    // 16 pixel bytes for a 2 x 2 picture of 32 bits.
    const std::string tga = fixtures::tga_image(2, 2, 2, 32).bytes() + std::string(16, '\x7f');
    // The text refers to the other two parts by their place in the join: "f1" is the shader and
    // "f2" the picture, so their order must not change. In the condition chain a branch names a
    // target that is not declared, which matters only if that branch is taken.
    put("postprocess", "frame",
        join({"@target shadows\ncolor = shadows\ndepth = shadows_depth\nwidth = 64\nheight = 64\n"
              "init_color = 1, 1, 1, 1\n"
              "@target main\ncolor = main_color\ndepth = main_depth\ndepth_format = depth24\n"
              "width = screen_width / 2\nheight = screen_height / 2\ncolor_format = rgba32f\n"
              "@texture noise\nf2\n"
              "@procedural_texture ramp\nwidth = 16\nheight = 8\ncolor_format = rgb32f\n"
              "function = vec3(x / width, y / height, sin(x * y))\n"
              "@set_target shadows\n@clear\n@draw_scene shadows\nplayer\n"
              "@if flag\n@set_target main\n@elif other\n@set_target nowhere\n@else\n@clear\n@end\n"
              "@set_target screen\n@set_shader f1\ngain = 0.5, 0.5, 0.5, 1\n@set_texture diffuse\nmain_color\n"
              "@set_texture curve\ncolor_curve\n@draw_quad\n@draw_scene flare\nflare,sun\n",
              quad, tga}));
    // The first texture evaluates its function for 65536 pixels. The second asks for a negative
    // width and a height of nearly 10^8, so the sides have to be limited before anything is
    // allocated.
    put("postprocess", "procedural",
        "@procedural_texture big\nwidth = 256\nheight = 256\ncolor_format = grayscale\n"
        "function = clamp(length(vec2(x - width / 2, y - height / 2)) / width, 0, 1) + rand() * 0.1\n"
        "@procedural_texture lying\nwidth = -5\nheight = 99999999\nfunction = 1\n");
}

void config_seeds()
{
    // Includes a value that itself contains '=', a line without any '=', and an empty line at the
    // end.
    put("config", "settings", "dvta_path=/games/data\nfullscreen=1\nwidth=1280\nname=a=b\nflag\n\n");
    put("config", "numbers", "big=" + digits(60) + "\nneg=-" + digits(30) + "\nspaces=   +42\nwin=7\r\n=empty key\n");
}

// The first file of a multi-file shader. It uses `tint` in both stages without declaring it: the
// declaration comes from the "@all" part of 1.nsh, the next file in the join. The colour default
// gives only two of its four components, and `waves` takes its eight values from an expression
// over i and count.
const char *const shader_main = "// a lit mesh\n"
                                "@include 1.nsh\n"
                                "@vertex\n"
                                "uniform vec4 bones_tex_size;\n"
                                "uniform vec4 waves[8];\n"
                                "void main(){gl_Position=tint+waves[0]+bones_tex_size;}\n"
                                "@fragment\n"
                                "uniform sampler2D diffuse_tex;\n"
                                "uniform sampler2D bone_pos;\n"
                                "void main(){gl_FragColor=texture2D(diffuse_tex,vec2(0.0))*tint;}\n"
                                "@sampler diffuse_tex diffuse\n"
                                "@uniform tint color : local = 1, 0.5\n"
                                "@predefined bones_tex_size \"zuk camera position\" : local_rot\n"
                                "@predefined bone_pos \"zuk bones pos texture\" = 64\n"
                                "@procedural waves = vec4(i, count, 0, 1)\n";

void nsh_seeds()
{
    // File names are positions in the join, starting at 0. The main file includes 1.nsh, which
    // includes 2.nsh, so the includes go two levels deep.
    put("nsh", "with_include", join({shader_main, "@all\nuniform vec4 tint;\n@include 2.nsh\n", "@vertex\n// deepest\n"}));
    // File 0 includes file 1, which includes file 0 again; loading ends only if files already
    // being read are recognised.
    put("nsh", "cycle", join({"@include 1.nsh\n@vertex\nvoid main(){}\n@fragment\nvoid main(){}\n", "@include 0.nsh\n"}));
    // Seven files each including the next six times, and the same file under other spellings.
    std::vector<std::string> chain;
    // Files 0 to 5 name the next one six times each. If each include were expanded, the last file
    // would be pasted 6^6 = 46656 times and 55987 files read in all, from seven short texts.
    for (int i = 0; i < 6; ++i) {
        std::string text = "@vertex\n// level " + std::to_string(i) + "\n";
        for (int k = 0; k < 6; ++k)
            text += "@include " + std::to_string(i + 1) + ".nsh\n";
        chain.push_back(text);
    }
    // The only file of the chain with a main function; it lands at position 6, the one the last of
    // the six includes asks for.
    const std::string stages = "@vertex\nvoid main(){gl_Position=vec4(0.0);}\n"
                               "@fragment\nvoid main(){gl_FragColor=vec4(1.0);}\n";
    chain.push_back(stages);
    put("nsh", "include_chain", join(chain));
    put("nsh", "spellings",
        join({"@include 1.nsh\n@include ./1.nsh\n@include ..//shaders/1.NSH\n@include .\\1.nsh\n", stages}));
    // A bone texture, then a line that fails the load; bone-texture counts past int.
    put("nsh", "bone_texture_then_failure", "@vertex\nvoid main(){}\n@fragment\nuniform sampler2D b;\nvoid main(){}\n"
                                            "@predefined b \"zuk bones pos texture\" = 64\n@include\n");
    put("nsh", "bone_count_2p32", "@vertex\nvoid main(){}\n@fragment\nuniform sampler2D b;\nvoid main(){}\n"
                                  "@predefined b \"zuk bones rot texture\" = 6444444444\n"
                                  "@predefined b \"zuk bones pos texture\" = -" + digits(40) + "\n@include\n");
    // The closing brackets match the 500 opening ones, so the expression is valid and only its
    // depth is extreme. In the list before it, 1e39 and the 400-digit number do not fit a float.
    put("nsh", "long_values", "@vertex\nuniform vec4 u;\nvoid main(){}\n@fragment\nvoid main(){}\n@uniform u semantics = " +
                                  digits(400) + ", 1e39, -1e39\n@procedural u = " + std::string(500, '(') + "1" +
                                  std::string(500, ')') + "\n");
}

// A "COLH" chunk: one group with `lists` list offsets all naming one list of `packets`
// packets (the bytes hold one packet); a triangle in lane 0 facing up.
std::string colh(uint16_t groups, uint16_t lists, uint16_t packets, uint32_t table = 24)
{
    fixtures::byte_sink c;
    c.raw("COLH");
    c.zeros(12);
    c.u16(groups);
    c.u16(0);
    c.u32(table);
    // At most four table entries of 8 bytes are written, whatever `groups` claims: from 24 they
    // end at 56 at the latest, where the group begins. The claim itself goes into the header
    // unchanged.
    for (uint16_t g = 0; g < std::max<uint16_t>(1, std::min<uint16_t>(groups, 4)); ++g) { // the table: every group at 56
        c.u32(56);
        c.u32(0);
    }
    // Pads a shorter table up to 56. The inner minimum keeps the unsigned subtraction from going
    // below zero.
    c.zeros(56 - std::min<size_t>(c.size(), 56));
    const size_t group = c.size(); // 56
    c.zeros(22);
    c.u16(lists);
    c.zeros(8);
    for (float f : {0.5f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f})
        c.f32(f);
    c.zeros(group + 176 - c.size());
    // The list starts after the 176 bytes of the group and the offsets actually written, eight at
    // most. With one list that is 56 + 176 + 4 = 236, and each offset written names this same
    // place.
    const uint32_t list = static_cast<uint32_t>(group + 176 + 4 * std::min<uint16_t>(lists, 8));
    for (uint16_t l = 0; l < std::min<uint16_t>(lists, 8); ++l)
        c.u32(list);
    c.zeros(2);
    c.u16(packets);
    c.zeros(12);
    // p0 (0,0,0); q1 (0,0,1); q2 (1,0,0); n = q1 x q2 = (0,1,0): runs of x, y, z for lanes 0..3
    const float runs[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto &v : runs)
        for (float component : v) {
            // A packet holds four triangles side by side, so each component is a run of four
            // floats. Lane 0 gets the value and the 12 zero bytes fill lanes 1 to 3, which makes a
            // packet 12 * 16 = 192 bytes long.
            c.f32(component);
            c.zeros(12);
        }
    return c.take();
}

void colh_seeds()
{
    put("colh", "one_triangle", colh(1, 1, 1));
    // Two groups share one body and its two lists share one packet, so the single triangle is met
    // four times.
    put("colh", "two_lists", colh(2, 2, 1));
    // Counts of 2^16 - 1 naming the same group, list and packets; a table near 2^32.
    put("colh", "counts_65535", colh(0xffff, 0xffff, 0xffff));
    // A table offset that is 8 short of 2^32: adding one 8-byte entry to it in 32 bits gives 0,
    // which would pass for a place inside the chunk.
    put("colh", "table_2p32", colh(1, 1, 1, 0xfffffff8u));
}

// The numbers are passed as text so that a seed can write values no integer type holds.
std::string info_xml(const std::string &quad_size, const std::string &quad_frags, const std::string &subfrags,
                     const std::string &format, const std::string &scale)
{
    return "<location><tiles quad_size='" + quad_size + "' quad_frags='" + quad_frags + "' subfrags='" + subfrags +
           "'/><heightmap format='" + format + "' scale='" + scale + "'/></location>";
}

void location_seeds()
{
    const std::string table(256, '\0');
    std::string floats;
    // Builds floats by their bit patterns: 0x3f800000 is 1.0 and each step of 0x1000 adds 1/2048,
    // so the 300 heights rise evenly from 1 to about 1.15.
    for (int i = 0; i < 300; ++i)
        floats += fixtures::u32_bytes(0x3f800000u + static_cast<uint32_t>(i) * 0x1000, false);
    put("location", "bytes", join({info_xml("64", "2", "2", "byte", "2.5"), table, pattern(200, 3)}));
    put("location", "floats", join({info_xml("64", "2", "2", "float", "1"), table, floats}));
    std::string table_far = table;
    // Sets entry i to i, so the table names blocks up to number 255, far more than the 300 height
    // bytes can supply.
    for (size_t i = 0; i < table_far.size(); ++i)
        table_far[i] = static_cast<char>(i);
    // The sides multiply past 32 bits in several ways; 65536 * 65536 alone is 2^32, which is 0 in
    // 32 bits.
    put("location", "grid_2p31", join({info_xml("2147483647", "2147483647", "65536", "byte", "1e39"), table_far,
                                       pattern(300, 1)}));
    put("location", "long_numbers", join({info_xml(digits(40), "-" + digits(30), "0", "float", digits(400)),
                                          table, floats}));
}

// A served map: tile table (chunk 4), heights (chunk 5), one "COLH" mesh; and its placements:
// 128 bytes, u32 record count, 16 bytes, records {x, y, z, turn}.
std::string placements(uint32_t claimed, int records)
{
    // The count sits at 128 and the records start at 148, 16 bytes each, so three records end at
    // 196. `claimed` and `records` are separate so that the count can exceed what is there.
    fixtures::byte_sink p;
    p.zeros(128);
    p.u32(claimed);
    p.zeros(16);
    for (int r = 0; r < records; ++r)
        for (float f : {10.0f * r, 0.0f, -5.0f * r, 0.5f * r})
            p.f32(f);
    return p.take();
}

void map_seeds()
{
    std::string heights;
    // 0x40000000 is 2.0 and each step adds 1/128 until 4.0 is reached at i = 256, after which the
    // same step in bits adds 1/64.
    for (int i = 0; i < 400; ++i)
        heights += fixtures::u32_bytes(0x40000000u + static_cast<uint32_t>(i) * 0x8000, false);
    for (uint32_t claimed : {3u, 0xffffffffu}) {
        fixtures::fhm_writer map;
        // The four one-letter chunks only hold places, so that the table, the heights and the mesh
        // fall on indices 4, 5 and 6.
        map.root().chunk("a").chunk("b").chunk("c").chunk("d").chunk(std::string(256, '\0')).chunk(heights).chunk(
            colh(1, 1, 1));
        fixtures::fhm_writer mpt;
        // Seven placement chunks match the map's seven, so there is one at the mesh's index 6.
        for (int i = 0; i < 7; ++i)
            mpt.root().chunk(placements(claimed, 3));
        put("map", claimed == 3 ? "placed" : "records_2p32", join({map.bytes(), mpt.bytes()}));
    }
}

// Sky files in both byte orders, one whose first float reads as below 1.0, and files cut
// short of and running past the 352-byte record.
void sph_seeds()
{
    for (bool big_endian : {false, true}) {
        fixtures::sph_writer w(big_endian);
        // The colours stay within a byte for the 12 slots: at k = 11 they are 220, 35 and 77.
        for (size_t k = 0; k < 12; ++k)
            w.colour(k) = {uint8_t(20 * k), uint8_t(255 - 20 * k), uint8_t(7 * k)};
        const std::string bytes = w.bytes();
        const std::string order = big_endian ? "big" : "little";
        put("sph", order, bytes);
        put("sph", order + "_cut", bytes.substr(0, 37));
        put("sph", order + "_long", bytes + pattern(64, 11));
    }
    fixtures::sph_writer half;
    half.blocks[0].head[0] = 0.5f;
    half.colour(10) = {0, 0, 0};
    half.colour(11) = {255, 255, 255};
    put("sph", "half", half.bytes());
}

// The renderer's map containers: a map-part container with every tagged chunk, the same
// with lying counts, and a land container (its untagged land chunks, a texture and trees).
void map_chunks_seeds()
{
    fixtures::wpdc_writer trees;
    fixtures::wpdc_writer::block b;
    b.kinds[0] = {{-32768, 32767}, {0, 0}};
    b.kinds[15] = {{100, -100}};
    // Two quads name the same block, so a reader must not assume that each quad owns its trees.
    // The block's points include both ends of the 16-bit range.
    trees.quad_block[1] = trees.quad_block[7] = static_cast<uint32_t>(trees.add_block(b));
    fixtures::mptx_writer part;
    part.texture_count = 2;
    part.texture_ids = {1000000001, 7};
    part.radius = 10;
    for (int i = 0; i < 3; ++i)
        part.vertices.push_back({{float(i), 1, -float(i)}, 0.5f, 0.25f, {0, 1, 0}});
    for (int i = 0; i < 4; ++i)
        part.instances.push_back({{10.0f * i, 0, -30}, 0.25f * i});
    // One row for each of the four instances, one colour for each of the three vertices; changing
    // either number above means changing this too.
    part.colours = fixtures::colour_rows(std::vector<std::vector<uint32_t>>(4, {0xff0000ffu, 0xff00ff00u, 0xffff0000u}));
    // A second part equal to the first but marked transparent and without instance colours, which
    // the reader must accept as absent.
    fixtures::mptx_writer clear = part;
    clear.transparency = 1;
    clear.colours.clear();
    // The texture carries the id 1000000001, the first one the parts ask for. Their second id, 7,
    // has no texture in the container.
    const std::string texture = fixtures::make_nut(1000000001, fixtures::dds_red_green_4x4()).blob();
    const std::vector<std::string> tagged = {"COLH" + pattern(12, 3), "SBT2", "edlc", texture, trees.bytes(), part.bytes(),
                                             clear.bytes()};
    put("map_chunks", "tagged", fixtures::map_container(tagged));

    // Only the claimed vertex count is changed; the three vertices stay. In the container an
    // intact part follows the two lying chunks, which shows whether reading recovers after them.
    fixtures::mptx_writer lying = part;
    lying.vertex_count = 0xffffffffu;
    fixtures::wpdc_writer far = trees;
    far.blocks[1].counts[0] = 0x40000000u;
    far.quad_offset[2] = 0xfffffff0u;
    put("map_chunks", "lying_counts", fixtures::map_container({far.bytes(), lying.bytes(), part.bytes()}));

    fixtures::map_land land;
    land.heights.assign(65 * 65, 2.5f);
    land.texture_pairs.assign(128, 0);
    std::vector<std::string> chunks = land.chunks();
    chunks.push_back(texture);
    chunks.push_back(trees.bytes());
    // The same container serves two targets.
    put("map_chunks", "land", fixtures::map_container(chunks));
    put("map_main", "land", fixtures::map_container(chunks));
}

void hca_seeds()
{
    using namespace hca_test;
    // A fixed seed keeps the corpus the same from run to run. The generator is shared by the calls
    // below, so inserting one in the middle changes the blocks of the seeds after it.
    std::mt19937 random(5);
    const auto blocks = [&](int channels, int bands, size_t size, int count) {
        std::string out;
        for (int k = 0; k < count; ++k)
            out += random_block(random, channels, bands, size);
        return out;
    };
    // Header and blocks must agree by hand: the block size is given to both, and the second number
    // of dec() is one less than the band count, so 127 here goes with 128 bands below. The block
    // count in fmt() likewise matches the last argument of blocks().
    const std::string stereo = fmt(2, 44100, 3) + dec(0x180, 127);
    put("hca", "stereo", stream(stereo, blocks(2, 128, 0x180, 3)));
    put("hca", "mono_looped", stream(fmt(1, 22050, 4) + dec(0x80, 63) + std::string("ath\0\0\0", 6) +
                                         std::string("ciph\0\0", 6) + loop(1, 2, 0x200) + std::string("pad\0", 4),
                                     blocks(1, 64, 0x80, 4)));
    std::string high = stream(stereo, blocks(2, 128, 0x180, 3));
    // The section names start at 0, 8 and 24. Setting the top bit of each of their four bytes
    // gives the masked spelling, which a reader has to undo before it compares names.
    for (size_t name : {0, 8, 24})
        for (size_t at = name; at < name + 4; ++at)
            high[at] = static_cast<char>(high[at] | 0x80);
    put("hca", "high_bit_names", high);
    put("hca", "sixteen_channels", stream(fmt(16, 48000, 1) + dec(0x400, 15), blocks(16, 16, 0x400, 1)));
    // A section name the reader may not know, followed by eight bytes of 1, comes after the ones
    // needed for decoding.
    put("hca", "unknown_section", stream(fmt(1, 44100, 1) + dec(0x40, 15) + "comp" + std::string(8, '\1'),
                                         blocks(1, 16, 0x40, 1)));
    // Blocks of a sync word alone: everything after it reads as one bits.
    put("hca", "sync_only", stream(fmt(2, 44100, 8) + dec(4, 127), std::string(32, '\xff')));
    std::string no_sync = blocks(1, 32, 0x60, 2);
    // Clears the second byte of the first block only, which breaks its sync word; the second
    // block, from 0x60 on, stays good.
    no_sync[1] = 0;
    put("hca", "no_sync", stream(fmt(1, 44100, 2) + dec(0x60, 31), no_sync));
    // Extremes: counts and ranges near 2^32, the largest block size, frames beyond a block.
    put("hca", "count_2p32", stream(fmt(1, 44100, 0xffffffffu) + dec(0xffff, 127), blocks(1, 128, 0x100, 1)));
    // The loop ends at block 2^32 - 1 while the stream has two, so adding one to the end, or
    // multiplying it by the block size, overflows 32 bits.
    put("hca", "loop_2p32", stream(fmt(1, 44100, 2) + dec(0x40, 15) + loop(0, 0xffffffffu, 0xffff),
                                   blocks(1, 16, 0x40, 2)));
    put("hca", "loop_frames_2p15", stream(fmt(1, 44100, 2) + dec(0x40, 15) + loop(0, 1, 0xffff),
                                          blocks(1, 16, 0x40, 2)));
    put("hca", "rate_2p24", stream(fmt(1, 0xffffff, 1) + dec(0x40, 127), blocks(1, 128, 0x40, 1)));
}

void joystick_seeds()
{
    // The index is part of the element name here, so it has to be parsed out of it: 2147483648 and
    // 4294967296 are 2^31 and 2^32, one index is negative, one has 40 digits, and two elements
    // have none at all. Dead zones overflow a double or are hugely negative.
    put("joystick", "extremes",
        "<joysticks><joystick name='x-box'><axis99999999999 control='roll' dead='1e400'/>"
        "<axis2147483648 control='pitch'/><axis4294967296 control='yaw'/><btn-1 control='pause'/>"
        "<btn" + digits(40) + " control='missile'/><axis2 control='+camera_yaw' dead='-" + digits(300) +
        "' invert='y'/><btn3 control='menu_up' os='linux'/><btn4 control='brake' os='windows'/>"
        "<axis1 control='menu_up_down' invert='1'/><btn5/><axis/></joystick><joystick/></joysticks>");
}

void model_seeds()
{
    // NDXR: every vertex format once, strips joined and not, a skinned stream before the names.
    fixtures::ndxr_writer all;
    all.sphere(0, 1, 0, 2);
    // Three corners that do not lie on a line, at (0,0), (1,1) and (2,0). The weights of each
    // vertex add up to 1, and the bone numbers stay within 0 to 2.
    std::vector<fixtures::ndxr_vertex> tri(3);
    for (int i = 0; i < 3; ++i) {
        tri[i].position = {float(i), float(i % 2), 0};
        tri[i].bones = {uint32_t(i), 1, 0, 0};
        tri[i].weights = {0.5f, 0.5f, 0, 0};
    }
    // The reference is used up before the next object is added to the writer, so it need not
    // outlive a growing list. Keep that order when adding objects.
    fixtures::ndxr_object &object = all.object("OBJ_O_body", 1);
    for (uint16_t format : fixtures::ndxr_formats())
        object.polygon(format, tri, {0, 1, 2}, {7});
    all.object("glass_alpha_SHR").polygon(0x1113, tri, {2, 1, 0}, {8, 9});
    all.object("nigt_lamp").polygon(0x1000, tri, {0, 1, 2});
    put("ndxr", "formats", all.bytes());
    fixtures::ndxr_writer small;
    // Both polygons have the same vertex format and texture, which makes them candidates for being
    // merged. The first has four indices and the second three, so the strips differ in length and
    // parity.
    small.object("plth_x").polygon(0x1107, tri, {0, 1, 2, 0}, {1}).polygon(0x1107, tri, {0, 2, 1}, {1});
    put("ndxr", "join", small.bytes());

    fixtures::mnt_writer mnt;
    // The second argument is the parent's index, so parents are added before their children: body
    // hangs on root, and wing and tail both hang on body.
    mnt.bone("root");
    mnt.bone("body", 0);
    mnt.bone("wing", 1);
    mnt.bone("tail", 1);
    put("mnt", "bones", mnt.bytes());

    fixtures::mop2_writer mop2;
    // The rotation is a unit quaternion, as 0.6 * 0.6 + 0.8 * 0.8 = 1.
    mop2.animation("basepose").rotation(0, {0, 0, 0.6f, 0.8f}).position(1, {0, 1, 0}).position(2, {1, 0, 0});
    fixtures::mop2_animation &blocks = mop2.animation("gunc");
    blocks.list_a = {{2, fixtures::mop2_rotation}, {1, fixtures::mop2_position}};
    blocks.list_b = {{3, 0x123}};
    blocks.blocks = {{{0, 0, 0, 1, 0, 0.6f, 0, 0.8f}, {1, 2, 3}}, {{4, 5, 6, 7, 8, 9}}};
    mop2.animation("swp1").position(0, {1, 1, 1});
    put("mop2", "animations", mop2.bytes());

    // Model packs: one skeleton shared by two meshes, then three meshes with one each.
    const std::string nut = fixtures::make_nut(0x50, fixtures::dds_red_green_4x4()).blob();
    fixtures::fhm_writer shared;
    // Two meshes but one skeleton and one animation chunk, so the reader has to give both meshes
    // the same ones.
    shared.root().chunk(nut).chunk(small.bytes()).chunk(all.bytes()).chunk(mnt.bytes()).chunk(mop2.bytes());
    put("fhm_model", "shared", shared.bytes());
    fixtures::fhm_writer own;
    // The chunks are grouped by kind, not by mesh: three meshes, three skeletons, three
    // animations. Which skeleton belongs to which mesh follows from the order within each group.
    for (int i = 0; i < 3; ++i)
        own.root().chunk(small.bytes());
    for (int i = 0; i < 3; ++i)
        own.root().chunk(mnt.bytes());
    for (int i = 0; i < 3; ++i)
        own.root().chunk(mop2.bytes());
    put("fhm_model", "per_mesh", own.bytes());
    const auto files = fixtures::synthetic_model_files();
    put("fhm_model", "synthetic", files.at(fixtures::model_id_base("p_kstr") + ".fhm"));
    // A whole model-id folder, each file its name, a line break and its bytes.
    std::vector<std::string> folder;
    // The first line break ends the name, and the bytes after it may contain more of them, so the
    // name has to be cut off at the first one only.
    for (const auto &[name, bytes] : fixtures::synthetic_model_files("p_fuzz"))
        folder.push_back(name + "\n" + bytes);
    put("model_id", "synthetic", join(folder));
}

void texture_seeds()
{
    put("nut", "bgra", fixtures::make_nut(0x10, fixtures::dds_red_green_4x4()).blob());
    put("nut", "dxt1", fixtures::make_nut(0x20, fixtures::dds_blue_8x8_dxt1(), 80).blob());

    // The list, then the files 0.nfh, 1.pih, 2.img, 3.pih, 4.img.
    const fixtures::nut_texture a = fixtures::make_nut(0x30, fixtures::dds_red_green_4x4());
    const fixtures::nut_texture b = fixtures::make_nut(0x40, fixtures::dds_blue_8x8_dxt1());
    // The list is not in file order and one entry is in capitals, so names have to be looked up
    // without regard to case and not by position. The last image is named twice, once raw and once
    // as an entry.
    const std::string list = fixtures::text_list_writer()
                                 .entry("0.nfh")
                                 .entry("1.pih")
                                 .entry("3.PIH")
                                 .entry("2.img")
                                 .raw("4.img")
                                 .entry("4.img")
                                 .text();
    // This target cuts at its own short mark, not at the one join() uses. After the list come the
    // files 0 to 4 in order: the header and image header of the first texture, its picture, then
    // the image header and picture of the second.
    put("tdp", "two_textures", list + "#--#" + a.header + "#--#" + a.image_header + "#--#" + a.dds + "#--#" +
                                   b.image_header + "#--#" + b.dds);

    fixtures::mate_writer mate;
    mate.material({{"NU_ACE_vSpecularParam", {0.5f, 0.25f, 8, 0}}, {"HASH", {}}, {"NU_ACE_vIBLParam", {1, 1, 1, 1}}},
                  {7, 8});
    mate.material({{"NU_ACE_vRimLightMtr", {1, 0.5f, 0.25f, 2}}});
    mate.slot(0, 0).slot(1, 1).slot(2, 0).range(0, 3).range(1, 2);
    put("mate", "chunk", mate.bytes());
    // The same material chunk inside a pack with a texture, here and, with the order flag set, in
    // the next seed.
    put("mate", "pack", fixtures::colour_pack({fixtures::dds_red_green_4x4()}, {mate.bytes()}));
    put("mate", "pack_big", fixtures::colour_pack({fixtures::dds_blue_8x8_dxt1()}, {mate.bytes()}, true));
}

void acf_seeds()
{
    fixtures::acf_font zurich;
    zurich.name = "Zurich30";
    zurich.metrics[0] = 18;
    // 26 glyphs of width 4 placed 4 apart, so they touch in the texture without overlapping, the
    // last one starting at 100.
    for (wchar_t c = L'A'; c <= L'Z'; ++c) {
        fixtures::acf_glyph g;
        g.code = static_cast<uint16_t>(c);
        g.tex_x = static_cast<uint16_t>(4 * (c - L'A'));
        g.w = 4;
        g.h = 6;
        g.top = 14.5f;
        g.advance = 10.6f;
        zurich.glyphs.push_back(g);
    }
    zurich.kerning = {{L'A', L'V', -2.5f}, {L'Z', 0, 1.25f}};
    fixtures::acf_font ocr = zurich;
    ocr.name = "OCRB15";
    // Keeps A, B and C only, while the copied kerning pairs still name V and Z, so a pair can
    // refer to a glyph its font does not have.
    ocr.glyphs.resize(3);
    const std::string fonts = fixtures::acf_chunk({zurich, ocr});
    const std::string texture = fixtures::make_nut(0x60, fixtures::dds_red_green_4x4()).blob();

    for (bool big_endian : {false, true}) {
        fixtures::fhm_writer w(big_endian);
        w.root().chunk(fonts).chunk(texture);
        put("acf", big_endian ? "fonts_big" : "fonts", w.bytes());
    }
    // Texture chunks before the fonts, of 96 bytes, and a second one for the same fonts.
    fixtures::fhm_writer order;
    order.root().chunk(texture).chunk(fonts).chunk("NTXR" + std::string(92, '\0')).chunk(texture).chunk(texture);
    put("acf", "texture_order", order.bytes());
    // Counts far beyond the bytes: 65535 glyphs and pairs over none, 255 fonts over two offsets,
    // a record cut inside a glyph.
    fixtures::acf_font lying;
    lying.name = "lying";
    lying.claimed_glyphs = 65535;
    lying.claimed_kerning = 65535;
    fixtures::fhm_writer counts;
    std::string many = fixtures::acf_chunk({zurich});
    // Keeps the 16-byte header and two offsets. Byte 15 then makes the header claim 255 fonts.
    many.resize(24);
    many[15] = static_cast<char>(255);
    std::string cut = fixtures::acf_chunk({zurich});
    // The header, one offset, the 1076 bytes that come before the glyphs, two whole glyphs of 24
    // bytes and 11 bytes of a third: 1155 in all.
    cut.resize(16 + 4 + 1076 + 24 * 2 + 11);
    counts.root().chunk(fixtures::acf_chunk({lying})).chunk(many).chunk(cut);
    put("acf", "counts", counts.bytes());
}

void lar_seeds()
{
    // A layout with every element kind, two textures (the second after a font chunk, so
    // passed over), a texture table, the chunks passed over and one chunk that is dumped.
    fixtures::lar_image image;
    image.item = 1;
    image.x = 100;
    image.width = 50;
    image.height = 20;
    image.rotation = 180;
    image.align = 4;
    fixtures::lar_element picture;
    picture.image = image;
    fixtures::lar_element shape;
    shape.type = 4;
    shape.shape = {1, 2, 3, 4, 5, 6, 7};
    fixtures::lar_element lines;
    lines.type = 1;
    lines.lines = {{{0, 0}, {10, 5}, {20, 0}}, {{3, 3}}};
    fixtures::lar_element other;
    other.type = 9;
    other.raw_body = pattern(12, 5);
    // Three layers, the third with the same id as the first. The second starts with an element of
    // a type that has only raw bytes, so the reader must get past it to reach the picture. The
    // first layer's fourth element is the polyline that the lying counts below go looking for.
    const std::string hud = fixtures::lar_hud_chunk({
        {1, {picture, shape, picture, lines}, false},
        {2, {other, picture}, false},
        {1, {picture}, true},
    });
    const std::string uitx = fixtures::lar_uitx_chunk({{0, 0, 4, 4, 0}, {1, 1, 2, 2, 1}, {0, 0, 1, 1, -1}});
    const std::string nut = fixtures::make_nut(0x60, fixtures::dds_red_green_4x4()).blob();
    fixtures::fhm_writer w;
    w.root()
        .chunk("LAR " + pattern(12, 3))
        .chunk(nut)
        .chunk("ACF" + std::string(1, '\0') + pattern(28, 2))
        .chunk(nut)
        .chunk(hud)
        .chunk(uitx)
        .chunk("WXYZ" + pattern(10, 9));
    put("lar", "layout", w.bytes());

    // Counts near 2^32 for the layers, the elements, the points and the table items.
    fixtures::fhm_writer lying;
    // Follows the chunk's own offsets: the word at 12 leads to the first layer, and the word 12
    // bytes into that layer gives its element table, counted from the layer's start.
    const size_t table = word_at(hud, 12) + word_at(hud, word_at(hud, 12) + 12); // of the first layer
    // The table is a count and then 8-byte entries, so the fourth entry is at table + 4 + 24. Its
    // first word is the element's place counted from the table, and the number of points is 16
    // bytes further on.
    const size_t polyline = table + word_at(hud, table + 4 + 8 * 3) + 16;       // its fourth element's
    // Both places were worked out from the untouched `hud`, before any word was changed. Patching
    // does not move bytes, so they hold for the copy as well.
    std::string lying_hud = with_u32(hud, 4, 0xfffffff0);
    lying_hud = with_u32(lying_hud, table, 0xffffffff);
    lying_hud = with_u32(lying_hud, polyline, 0x7ffffff0);
    lying.root().chunk(nut).chunk(lying_hud).chunk(with_u32(uitx, 12, 0xfffffff0));
    put("lar", "lying_counts", lying.bytes());
}

// Sound banks: the bank, then the music archive (fuzz_acb reads its input as these two files).
void acb_seeds()
{
    // Streams of silent blocks told apart by their rates; the bank reader only loads them.
    const auto stream = [](uint32_t rate, int channels, uint32_t blocks) {
        fixtures::hca_options options;
        options.sample_rate = rate;
        options.channels = channels;
        options.block_size = 0x40;
        return fixtures::hca_header(options, blocks) + std::string(size_t(0x40) * blocks, '\0');
    };
    const auto ref = [](uint16_t type, uint16_t index) { return fixtures::acb_reference{type, index}; };

    fixtures::acb_bank bank;
    bank.waveforms = {stream(11025, 1, 1), stream(22050, 2, 2), stream(32000, 1, 1)};
    bank.waveform_ids = {2, 0, 1};
    bank.cue_names = {{"battle", 1}, {"menu", 0}, {"hit", 2}};
    bank.cue_references = {0, 1, 2};
    // A reference of type 1 names a waveform row and one of type 2 another synth. "battle" is cue
    // 1, whose synth 1 names row 2, whose id is 1: the stereo stream at 22050. "menu" starts at
    // synth 0 and reaches a second waveform through synth 3.
    bank.synths = {{ref(1, 0), ref(2, 3), ref(3, 1)}, {ref(1, 2)}, {ref(1, 0), ref(1, 1), ref(1, 2)}, {ref(1, 1)}};
    put("acb", "bank_and_music", join({fixtures::acb_bytes(bank), fixtures::music_archive_bytes(bank)}));
    put("acb", "bank", fixtures::acb_bytes(bank));
    put("acb", "music", fixtures::music_archive_bytes(bank));

    // References that loop, nest deep and fan out.
    fixtures::acb_bank walk = bank;
    // Synth 0 names itself, and 1 and 2 name each other, so following references needs a guard
    // against going round.
    walk.synths = {{ref(1, 0), ref(2, 0)}, {ref(2, 2), ref(1, 1)}, {ref(2, 1)}};
    // Synths 3 to 23 each name the next one eight times, which makes 8^21 = 2^63 paths from the
    // third cue, too many to walk. A depth limit alone does not help much; the work as a whole has
    // to be bounded. Synth 23 names number 24, which does not exist.
    for (uint16_t i = 3; i < 24; ++i)
        walk.synths.push_back(std::vector<fixtures::acb_reference>(8, ref(2, static_cast<uint16_t>(i + 1))));
    walk.cue_references = {0, 1, 3};
    put("acb", "loops_and_fans", join({fixtures::acb_bytes(walk), fixtures::music_archive_bytes(walk)}));

    // Indices past every table, a waveform that is no stream, no waveform bank.
    fixtures::acb_bank lying = bank;
    lying.waveforms[1] = "HCA";
    // The id 0xffff is beyond the three waveforms, and the cue references below point at synths
    // 0xffff and 9 when there are only four. Each table therefore has a bad index beside usable
    // ones.
    lying.waveform_ids = {0, 1, 0xffff, 2};
    lying.cue_names = {{"battle", 0xffff}, {"menu", 0}};
    lying.cue_references = {0xffff, 1, 9, 2};
    put("acb", "lying_indices", join({fixtures::acb_bytes(lying), fixtures::music_archive_bytes(lying)}));
    fixtures::acb_bank bare = bank;
    bare.with_awb = false;
    put("acb", "no_waveform_bank", fixtures::acb_bytes(bare));

    // One stereo stream of the smallest blocks, each a whole decode, named by four rows.
    fixtures::acb_bank tiny;
    // 64 blocks of 4 bytes, so 256 bytes of blocks cause 64 block decodes, and four rows naming
    // the stream repeat that unless the result is kept.
    tiny.waveforms = {hca_test::stream(hca_test::fmt(2, 44100, 64) + hca_test::dec(4, 127), std::string(4 * 64, '\xff'))};
    tiny.waveform_ids = {0, 0, 0, 0};
    tiny.cue_names = {{"tiny", 0}};
    tiny.cue_references = {0};
    tiny.synths = {{ref(1, 0), ref(1, 1), ref(1, 2), ref(1, 3)}};
    put("acb", "tiny_blocks", fixtures::acb_bytes(tiny));
}

void obj_seeds()
{
    const std::string library = "# materials\nnewmtl stone\nKd 1 1 1\nmap_Kd tex/stone.tga\nnewmtl land\n"
                                "map_Kd ../land01.tga\nnewmtl bare\n";
    // Vertex lines carry three, six or seven numbers, and faces three, four or five corners, so
    // polygons have to be split into triangles. The last two faces leave out the texture
    // coordinate, or everything but the position.
    const std::string object = "mtllib thing.mtl\n"
                               "v 0 0 0\nv 1 0 0 0.5 0.25 0.125\nv 1 1 0 1 0 0 0.5\nv 0 1 0\nv 0 2 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\n"
                               "f 1/1/1 2/2/1 3/3/2\nusemtl stone\nf 1/1/1 2/2/1 3/3/1 4/1/2\n"
                               "usemtl stone\nf 1/1/1 2/2/2 3/3/1 4/1/1 5/2/2\nusemtl land\nf 1/1/1 3/3/1 5/2/2\n"
                               "f 1//1 2//1 3//1\nf 1 2 3\n";
    put("obj", "object_and_library", join({object, library}));
    // Only the object file gets the two-character line ends; the library keeps plain ones, so one
    // load meets both.
    std::string crlf;
    for (char c : object)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    put("obj", "crlf", join({crlf, library}));
    // Each face after the first has one index that must be refused: 0, the second of only one
    // texture coordinate, -1, and a 40-digit number.
    put("obj", "bad_indices", join({"mtllib thing.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\nusemtl bare\n"
                                    "f 1/1/1 1/1/1 1/1/1\nf 0/1/1 1/1/1 1/1/1\nf 1/1/1 1/2/1 1/1/1\n"
                                    "f -1/1/1 1/1/1 1/1/1\nf 1/1/1 1/1/1 " + digits(40) + "/1/1\n",
                                    library}));
    // "Stone" differs from the library's name by its capital only, and no face follows either
    // material.
    put("obj", "unknown_material", join({"mtllib thing.mtl\nusemtl Stone\nusemtl stone\n", library}));
    // Extremes: one face of 2000 corners, long numbers, a material switched on every line, and
    // the library named again and again in several spellings.
    std::string fan = "v 0 0 0\nvt 0 0\nvn 0 0 1\nf";
    // The corners all use index 1, so one short vertex list has to become a polygon of 2000
    // corners, which split as a fan is 1998 triangles.
    for (int i = 0; i < 2000; ++i)
        fan += " 1/1/1";
    put("obj", "face_2000", fan + "\n");
    put("obj", "long_numbers", "v " + digits(400) + "." + digits(300) + " -" + digits(60) + " 1e-" + digits(30) +
                                   " 1e999 -1e999 nan\nvt " + digits(50) + "\nvn 1 2\nv\nvt\nvn\nf 1/1/1 1/1/1 1/1/1\n");
    std::string switching = "mtllib thing.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\n";
    // Even lines choose "land" and draw nothing, odd ones choose "stone" and draw one triangle.
    // That gives 1000 switches but only 500 faces, and "land" ends up with none.
    for (int i = 0; i < 1000; ++i)
        switching += i % 2 ? "usemtl stone\nf 1/1/1 1/1/1 1/1/1\n" : "usemtl land\n";
    put("obj", "usemtl_1000", join({switching, library}));
    std::string repeated;
    // Three spellings of one file name take turns, so a reader that remembers libraries by the raw
    // text would read it three times, and one that remembers nothing 500 times.
    for (int i = 0; i < 500; ++i)
        repeated += i % 3 == 0 ? "mtllib thing.mtl\n" : i % 3 == 1 ? "mtllib ./thing.mtl\n" : "mtllib x/../THING.mtl\n";
    put("obj", "mtllib_500", join({repeated + "usemtl bare\n", library}));
}


// Whole custom packs for the renderer, their files in the target's order: info.xml,
// heights.bin, height_offsets.bin, tex_offsets.bin, tex_indices.bin, objects.xml, the OBJ, its
// library, land000.tga.
std::string pack_info(const std::string &tiles, const std::string &heightmap)
{
    return "<location><tiles " + tiles + "/><heightmap " + heightmap + "/></location>";
}

void location_pack_seeds()
{
    // Two fragments of two cells each make 4 cells and so 5 points a side, which is the 25 heights
    // of one block below.
    const std::string small = "quad_size='64' quad_frags='2' subfrags='2' frag_size='8' frag_border='4' tex_count='2'";
    std::string offsets(256, '\0');
    // The entries repeat 0, 1, 2, which is why three blocks of heights are written. The same table
    // also serves as the texture offsets.
    for (size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = static_cast<char>(i % 3);
    // The length is needed because the text starts with a zero. The first four pairs combine the
    // indices 0 and 1, the only ones valid for two textures; the filler after them goes higher.
    const std::string pairs = std::string("\0\0\1\0\0\1\1\1", 8) + pattern(40, 5);
    // One complete object, one with a group and no position, one whose model is not in the pack,
    // and one with no attributes at all.
    const std::string objects = "<objects><object x='10' y='1' z='-20' yaw='90' file='objects/thing.obj'/>"
                                "<object group='0x1' file='objects/thing.obj'/>"
                                "<object file='objects/glass_transparent.obj'/><object/></objects>";
    const std::string object = "mtllib thing.mtl\nv 0 0 0\nv 4 0 0 1 0 0\nv 0 4 2\nv 4 4 2 0 0 1 0.5\n"
                               "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 1 0\nusemtl land\nf 1/1/1 2/2/1 3/3/1\n"
                               "usemtl wall\nf 2/2/1 4/1/1 3/3/1\nusemtl far\nf 1/1/1 4/1/1 3/3/1\n";
    // The three materials try three texture names: a land picture by number, a file that is not a
    // picture, and a land number too large for 32 bits.
    const std::string library = "newmtl land\nmap_Kd ../land001.tga\nnewmtl wall\nmap_Kd thing.mtl\n"
                                "newmtl far\nmap_Kd ../land99999999999.tga\n";
    const std::string tga = fixtures::tga_image(2, 16, 16, 24).bytes() + pattern(16 * 16 * 3, 9);
    const std::string byte_heights = pattern(3 * 25, 40);
    std::string float_heights;
    // 0x41200000 is 10.0 and each step adds 1/8 up to 16, then 1/4, so the land rises gently.
    for (int i = 0; i < 3 * 25; ++i)
        float_heights += fixtures::u32_bytes(0x41200000u + static_cast<uint32_t>(i) * 0x20000, false);

    put("location_pack", "bytes", join({pack_info(small, "format='byte' scale='0.5'"), byte_heights, offsets,
                                        offsets, pairs, objects, object, library, tga}));
    put("location_pack", "floats", join({pack_info(small, "format='float'"), float_heights, offsets, offsets, pairs,
                                         objects, object, library, tga}));
    // An object textured from objects/ and the pack's own sky; odd in length, so served as a zip.
    fixtures::sph_writer pack_sky(false);
    const std::string textured = object + "usemtl wood\nf 1/1/1 2/2/1 4/1/1\n";
    const std::string textured_library = library + "newmtl wood\nmap_Kd thing.tga\n";
    std::string zipped = join({pack_info(small, "format='byte'"), byte_heights, offsets, offsets, pairs, objects,
                               textured, textured_library, tga, tga, pack_sky.bytes()});
    // The length decides how this target serves the pack, so one byte is added when needed to make
    // it odd.
    if (zipped.size() % 2 == 0)
        zipped += "\n";
    put("location_pack", "object_texture_and_sky_zipped", zipped);
    // Taking one byte off the odd length makes it even, which turns the same pack into the folder
    // seed. The byte lost is the line break if one was added, otherwise the last byte of the sky.
    zipped.pop_back();
    if (zipped.size() % 2 == 1)
        zipped.pop_back();
    put("location_pack", "object_texture_and_sky_folder", zipped);
    put("location_pack", "info_only", pack_info(small, "format='byte'"));
    // A larger land without a border (the served maps' 8 x 8 would take seconds a run); then
    // sizes past the vertex cap and past 32 bits, and the most land textures.
    put("location_pack", "larger_land",
        join({pack_info("quad_size='1024' quad_frags='4' subfrags='4' frag_size='512' frag_border='0' tex_count='1'",
                        "format='byte'"),
              pattern(17 * 17 * 3, 3), offsets, offsets, pairs}));
    put("location_pack", "over_the_cap",
        join({pack_info("quad_size='64' quad_frags='1' subfrags='181' frag_size='8' tex_count='1'", "format='byte'"),
              byte_heights, offsets}));
    // Sides at the limits of 32 bits, one in hexadecimal, one negative, and a texture count of -1.
    // With no tables after the heights, the sizes have to be refused before those files matter.
    put("location_pack", "sizes_2p31",
        join({pack_info("quad_size='2147483647' quad_frags='0x7fffffff' subfrags='65536' frag_size='-2147483648' "
                        "frag_border='2147483647' tex_count='-1'",
                        "format='byte' scale='1e39'"),
              byte_heights}));
    put("location_pack", "tex_count_2p31",
        join({pack_info("quad_size='64' quad_frags='1' subfrags='3' frag_size='8' tex_count='0x7fffffff'",
                        "format='float'"),
              float_heights, offsets, offsets, pairs}));
    // Many instances of one model, and a model named again and again in other spellings.
    std::string many = "<objects>";
    // 100 of the 400 objects spell the path with "./" in it, so the model is loaded once only if
    // paths are normalised before they are compared.
    for (int i = 0; i < 400; ++i)
        many += i % 4 == 3 ? "<object file='objects/./thing.obj'/>" : "<object x='" + std::to_string(i) +
                                                                          "' file='objects/thing.obj'/>";
    many += "</objects>";
    put("location_pack", "many_objects", join({pack_info(small, "format='byte'"), byte_heights, offsets, offsets,
                                               pairs, many, object, library, tga}));

    // The same packs as zip archives of deflated files (the location_zip target's input is
    // the archive), and files that inflate a thousand times over.
    const char *const pack_files[] = {"info.xml",          "heights.bin",     "height_offsets.bin",
                                      "tex_offsets.bin",   "tex_indices.bin", "objects.xml",
                                      "objects/thing.obj", "objects/thing.mtl", "land000.tga",
                                      "objects/thing.tga", "sky.sph"};
    // Names files by position, so the list must follow the order of pack_files. A shorter list
    // gives an archive without the later files; an archive of only the first two is made that way
    // below.
    auto zip_of = [&](const std::vector<std::string> &files) {
        fixtures::zip_writer zip;
        for (size_t i = 0; i < files.size() && i < std::size(pack_files); ++i)
            zip.add_deflated(pack_files[i], files[i], 9);
        return zip.bytes();
    };
    put("location_zip", "bytes",
        zip_of({pack_info(small, "format='byte' scale='0.5'"), byte_heights, offsets, offsets, pairs, objects, object,
                library, tga}));
    put("location_zip", "object_texture_and_sky",
        zip_of({pack_info(small, "format='byte'"), byte_heights, offsets, offsets, pairs, objects, textured,
                textured_library, tga, tga, pack_sky.bytes()}));
    put("location_zip", "many_objects",
        zip_of({pack_info(small, "format='byte'"), byte_heights, offsets, offsets, pairs, many, object, library, tga}));
    std::string elements = "<objects>";
    // 200000 elements of 4 bytes make 800019 bytes of XML that deflate to very little, so a limit
    // based on the archive's size says nothing about the work of parsing it.
    for (int i = 0; i < 200000; ++i)
        elements += "<b/>";
    elements += "</objects>";
    put("location_zip", "deflated_objects_of_many_elements",
        zip_of({pack_info(small, "format='byte'"), byte_heights, offsets, offsets, pairs, elements}));
    put("location_zip", "deflated_heights_past_the_land",
        zip_of({pack_info("quad_size='1' quad_frags='8' subfrags='21' frag_size='1'", "format='byte'"),
                std::string(256 * 169 * 169, '\1')}));
    // Stored entries, as a pack zipped without compression.
    fixtures::zip_writer stored;
    stored.add_stored("info.xml", pack_info(small, "format='byte'"));
    stored.add_stored("heights.bin", byte_heights);
    put("location_zip", "stored", stored.bytes());
}

} // namespace

// A location's lighting parameters: the ".bin" and its ".txt", joined as fuzz_mapset cuts them.
void mapset_seeds()
{
    // The fields set here have values that differ from one another, so that a value read from the
    // wrong place shows up.
    fixtures::mapset_bin bin;
    bin.head = {1, 2, 3, 4};
    bin.saturation = 90;
    bin.fog = {0.02f, 100, 200, 300, 400};
    bin.light0.colours[0] = {255, 128, 0};
    bin.light0.directions[0] = {60, 30};
    bin.light0.values[7] = 1.5f;
    bin.light_dir = {90, 0};
    bin.map[3] = 1;
    bin.value_b = 7;
    fixtures::mapset_cloud cloud;
    cloud.far_fade_near = 1000;
    cloud.far_fade_far = 5000;
    cloud.diffuse_color = {200, 180, 160};
    fixtures::text_params_writer txt;
    // After the proper cloud values come one more integer and a line of a type that the reader has
    // to skip.
    fixtures::put_cloud(txt, cloud).integer(".Cloud.HiFlatAlpha", 1).line("colour", ".Cloud.Diffuse.Min", ":", "2");
    const std::string whole = bin.bytes();
    put("mapset", "bin_and_txt", join({whole, txt.text()}));
    put("mapset", "bin_only", whole);
    // Ends the binary part early while the text part stays whole, so that the two have to be
    // handled independently of each other.
    put("mapset", "cut_760", join({whole.substr(0, 760), txt.text()}));
    put("mapset", "cut_1358", whole.substr(0, 1358));
    // Extremes: angles and colours far outside their ranges, not-a-number and infinities.
    fixtures::mapset_bin wild;
    // Angles this large lose all meaning when reduced to a turn, and the colours include values
    // that have no defined conversion to an integer, so both have to be limited first.
    wild.light_dir = {1e30f, -1e30f};
    wild.dir_a = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    wild.color_a = {-std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
    put("mapset", "wild_values", join({wild.bytes() + std::string(64, '\xff'), "float .Cloud.FarFade.Near : " +
                                                                                  digits(400) + "\n"}));
}

void tonecurve_seeds()
{
    std::string curves;
    // Three curves of 256 bytes, 768 in all. The middle one falls while the others rise, so curves
    // mixed up with each other can be told apart.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            curves += static_cast<char>(c == 1 ? 255 - i : i);
    put("tonecurve", "tcb", curves);
    // One byte short of three full curves, the closest a file can come without being complete.
    put("tonecurve", "tcb_short", curves.substr(0, 767));
    put("tonecurve", "tga", tga(2, 256, 1, 24, 0) + pattern(768, 1));
    // Each packet repeats one colour 128 times, so two of them fill the 256 pixels.
    put("tonecurve", "tga_rle", tga(10, 256, 1, 24, 0) + std::string("\xff\x01\x02\x03\xff\x04\x05\x06", 8));
    put("tonecurve", "dds", fixtures::dds_white_4x4());
}

// A frame as the network library writes it: 2-byte little-endian length, then the payload.
std::string net_frame(const std::string &payload)
{
    std::string out;
    // A payload of 300 bytes is stored as 2c 01. The two bytes hold up to 65535; a longer payload
    // would lose the upper part of its length, so callers keep below that.
    out += static_cast<char>(payload.size() & 0xff);
    out += static_cast<char>(payload.size() >> 8);
    return out + payload;
}

void net_seeds()
{
    // Byte 0 picks the in buffer (5: 8192 bytes, 3: 16 bytes), bytes 1..4 the split points.
    const std::string split_seed("\x11\x22\x33\x44", 4);
    // Starts with an empty frame, two zero bytes, so a length of 0 has to count as a message and
    // not as the end of the data.
    const std::string frames = net_frame("") + net_frame("connect") + net_frame(std::string(300, 'p')) +
                               net_frame("message explosion 1 2 3");
    put("net_framing", "frames", std::string(1, '\x05') + split_seed + frames);
    // With the 16-byte buffer the first frame fits exactly, 14 bytes and the 2 of its length, and
    // the second is one byte too long.
    put("net_framing", "frames_small_buffer", std::string(1, '\x03') + split_seed + net_frame("0123456789abcd") +
                                                  net_frame("0123456789abcde"));
    // ff 1f is a length of 8191. With its two bytes the frame needs 8193, one more than the buffer
    // holds, so it can never be completed however much arrives.
    put("net_framing", "frame_too_long", std::string(1, '\x05') + split_seed + std::string("\xff\x1f", 2) +
                                             std::string(9000, 'g'));
    put("net_framing", "big_buffer", std::string(1, '\x06') + split_seed + std::string(70000, '\0'));

    // The game's messages: state packets, text records and events, the greeting.
    std::string plane_packet(71, '\0'), missile_packet(66, '\0');
    plane_packet[0] = '\x80';
    plane_packet[36] = '\x3f';  // a rotation w near 1
    missile_packet[0] = '\x81';
    // After the first 9 bytes comes the float 00 00 c0 7f, which is not a number, and there the
    // packet ends. The explicit length keeps the zeros inside.
    const std::string nan_packet = std::string("\x80\0\0\0\0\0\0\0\0\0\0\xc0\x7f", 13);
    // Whole packets first, then the plane packet one byte short, its first 9 bytes alone, and an
    // empty frame, each in a valid frame so that only the content can be at fault.
    put("net_state", "packets", split_seed + net_frame(plane_packet) + net_frame(missile_packet) +
                                    net_frame(plane_packet.substr(0, 70)) + net_frame(plane_packet.substr(0, 9)) +
                                    net_frame(nan_packet) + net_frame(""));
    // The ids lie on both sides of 2^22 = 4194304. The second plane has two blanks in a row, which
    // is an empty player name and not a missing field.
    put("net_records", "commands",
        split_seed + net_frame("add_plane 1 4194303 f14d pilot 2") + net_frame("add_plane 1 4194304 f16  0") +
            net_frame("add_missile 1 4194303 4194305 1") + net_frame("game_data 1 4194303 score{4}team{1}") +
            net_frame("remove_plane 4194303") + net_frame("remove_missile 4194305") +
            net_frame("message plane_take_damage 4194303 60") + net_frame("message explosion 1 2 3 4.000000\nx") +
            net_frame("message respawn 4194303 1 2 3 0 0 0 1.000000"));
    put("net_description", "greeting",
        split_seed +
            net_frame("Kestrune server version 2 server_name s game_mode dm location island players 1 max_players 8 end") +
            net_frame("connected 3 8388606"));

    // The answers are not framed: after the split points comes plain HTTP text. The last of the
    // three ends after its headers, without the blank line that would close them.
    put("http_answer", "ok", split_seed + "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
    put("http_answer", "not_found", split_seed + "HTTP/1.0 404 Not Found\r\n\r\n");
    put("http_answer", "no_blank_line", split_seed + "HTTP/1.1 200 OK\r\n");
}

// Mission archives as found in "missions/": info.xml, objects.xml and script.lua, stored and
// deflated.
void mission_archive_seeds()
{
    const std::string info = "<mission name=\"Convoy\"><description>Stop the convoy</description></mission>";
    // The parts refer to each other by name: the tanks take the path "road", the second follows
    // "lead", and the handlers "h" and "down" are functions of the script below. Renaming one
    // means renaming it in the other place too.
    const std::string objects = R"(<mission location="">
  <player x="0" y="1000" z="0" yaw="90" on_destroy="down"/>
  <path name="road" loop="1"><point x="0" y="0" z="0"/><point x="500" y="0" z="0"/></path>
  <object id="tank" name="lead" active="1" x="10"><attribute align="enemy" path="road" target="player" on_destroy="h"/></object>
  <object id="tank" name="second" active="1" x="20"><attribute follow="lead" path="road"/></object>
  <zone name="gate" active="1" radius="300"><attribute on_enter="h" on_leave="h" display="circle"/></zone>
</mission>)";
    const std::string script = "function init() start_timer('t', 1, 'h') end\nfunction h(n) end\nfunction down() end\n";
    fixtures::zip_writer stored;
    stored.add_stored("info.xml", info);
    stored.add_stored("objects.xml", objects);
    stored.add_stored("script.lua", script);
    put("mission_archive", "stored", stored.bytes());
    // The same three files again, so that any difference between the two seeds comes from
    // inflating them.
    fixtures::zip_writer deflated;
    deflated.add_deflated("info.xml", info);
    deflated.add_deflated("objects.xml", objects);
    deflated.add_deflated("script.lua", script);
    put("mission_archive", "deflated", deflated.bytes());
}

// The menu's lists: an archive (even length; a zip of odd length gets one byte more after its
// end record) or the text of an info.xml (odd length; padded with a blank).
void menu_lists_seeds()
{
    // The parity of the length tells the target which kind of input it has, so each seed has to
    // pass through one of these two helpers. Archives are padded with a zero byte, texts with a
    // blank that XML allows after the last element.
    auto even = [](std::string bytes) {
        if (bytes.size() % 2)
            bytes += '\0';
        return bytes;
    };
    auto odd = [](std::string text) {
        if (text.size() % 2 == 0)
            text += ' ';
        return text;
    };
    const std::string mission = "<mission name=\"First light\"><description>Line one\nLine two</description></mission>";
    fixtures::zip_writer deflated;
    deflated.add_deflated("info.xml", mission);
    deflated.add_stored("script.lua", "function init() end");
    put("menu_lists", "mission_zip", even(deflated.bytes()));
    fixtures::zip_writer stored;
    stored.add_stored("info.xml", "<location name=\"Valley\"/>");
    put("menu_lists", "location_zip", even(stored.bytes()));
    put("menu_lists", "mission_info", odd(mission));
    // Neither a name nor any text in the description, so the list entry has to be made from
    // nothing.
    put("menu_lists", "unnamed_info", odd("<campaign><description/></campaign>"));
}

int main(int argc, char **argv)
{
    // Exactly one argument is accepted. A wrong call returns 2, to be told apart from the 1 of a
    // failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    // The seed functions share nothing but `folder` and `ok`, so their order is free. A new one
    // has to be called here to take effect.
    utf_seeds();
    cpk_seeds();
    fhm_seeds();
    qdf_seeds();
    dpl_seeds();
    text_params_seeds();
    ain_seeds();
    camera_offsets_seeds();
    texture_seeds();
    model_seeds();
    dds_seeds();
    ktx_seeds();
    tga_seeds();
    text_parser_seeds();
    math_expression_seeds();
    postprocess_seeds();
    config_seeds();
    nsh_seeds();
    colh_seeds();
    location_seeds();
    map_seeds();
    joystick_seeds();
    acf_seeds();
    lar_seeds();
    acb_seeds();
    hca_seeds();
    obj_seeds();
    sph_seeds();
    mapset_seeds();
    map_chunks_seeds();
    location_pack_seeds();
    tonecurve_seeds();
    net_seeds();
    menu_lists_seeds();
    mission_archive_seeds();
    return ok ? 0 : 1;
}
