/*
 * Checks the DPL archive writer and its XML index by undoing what the writer did. entry_at reads
 * an entry's block from the table, and chunks_of walks that entry's data, removes the key and
 * inflates where needed, so the result can be compared with the input. The parameterised tests run
 * this for both byte orders. Others cover raw archives, an entry whose order differs from the
 * archive's, and chunk headers that claim a wrong size.
 */
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures_check/read_back.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace fixtures;
using namespace fixture_checks;

namespace {

// Returns the inflated bytes, or the text "inflate failed" when the data is not one complete
// stream of the expected size, so a mismatch is readable in the test output.
std::string inflate_raw(const std::string &packed, size_t unpacked)
{
    std::string out(unpacked, '\0');
    z_stream s{};
    // Negative window bits tell zlib to expect bare deflate data, with no zlib header or checksum.
    if (inflateInit2(&s, -15) != Z_OK)
        return {};
    // zlib's input pointer is not const by default, but inflate does not write through it.
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&s, Z_FINISH);
    // Reaching the end of the stream is not enough: leftover input or fewer output bytes than
    // promised also count as failure. The totals are read before inflateEnd releases the stream.
    const bool whole = r == Z_STREAM_END && s.total_in == packed.size() && s.total_out == unpacked;
    inflateEnd(&s);
    return whole ? out : std::string("inflate failed");
}

struct entry_block {
    std::string header;
    uint64_t offset;
    uint32_t stored;
    uint8_t key;
};

// Entry i of the table, assuming every entry has no 12-byte records.
entry_block entry_at(const std::string &b, int i, bool be)
{
    const size_t at = 20 + static_cast<size_t>(i) * 72;
    entry_block e;
    e.header = b.substr(at, 48);
    // Reads the low half of an 8-byte offset, which comes second in big-endian order.
    e.offset = u32_at(b, at + 48 + (be ? 4 : 0), be);
    e.stored = u32_at(b, at + 48 + 8, be);
    // The key number is the lowest byte of the word at 20: the first byte in little-endian order,
    // the last in big-endian.
    e.key = static_cast<uint8_t>(b[at + 48 + (be ? 23 : 20)]);
    return e;
}

struct chunk_seen {
    bool deflated;
    std::string unpacked;
};

std::vector<chunk_seen> chunks_of(const std::string &b, const entry_block &e, const std::string &keys, bool be)
{
    std::vector<chunk_seen> out;
    size_t at = e.offset;
    const size_t end = e.offset + e.stored;
    // Stops when less than a 16-byte chunk header remains; the check after the loop then reports
    // any such tail.
    while (end - at >= 16) {
        const bool deflated = b[at + 1] == 1;
        const uint32_t unpacked = u32_at(b, at + 8, be), packed = u32_at(b, at + 12, be);
        std::string data = b.substr(at + 16, packed);
        // The key number picks 8 bytes of the table, which repeat over the data and start afresh
        // with the next chunk. Key 0xC3 uses table bytes 1560 to 1567. This must be undone before
        // inflating, because the packed bytes are what was scrambled.
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = static_cast<char>(data[j] ^ keys[e.key * 8u + j % 8]);
        out.push_back({deflated, deflated ? inflate_raw(data, unpacked) : data});
        at += 16 + packed;
    }
    EXPECT_EQ(at, end);
    return out;
}

TEST(writer_dpl_keys, is_seeded_and_the_size_of_the_format)
{
    const std::string a = make_dpl_key_table(1);
    // One key byte can select 256 keys, and 256 * 8 is 2048.
    EXPECT_EQ(a.size(), 2048u);
    EXPECT_EQ(a, make_dpl_key_table(1));
    EXPECT_NE(a, make_dpl_key_table(2));
    EXPECT_NE(a.substr(0, 8), a.substr(8, 8));
}

class writer_dpl_orders : public testing::TestWithParam<bool> {};

TEST_P(writer_dpl_orders, chunks_descramble_and_inflate_back_to_the_input)
{
    const bool be = GetParam();
    const std::string keys = make_dpl_key_table(42);
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += static_cast<char>('a' + i % 7 + (i / 100) % 3);
    dpl_entry e;
    e.key = 0xC3;
    e.chunk_size = 1024;
    e.packing = dpl_packing::alternate;
    dpl_writer w(be, keys);
    // An entry in front puts the tested one at index 1, so the table stride and the data offset
    // matter.
    w.add("first entry", {});
    const int idx = w.add(body, e);
    const std::string b = w.bytes();

    EXPECT_EQ(b.substr(0, 4), std::string("DPL\x01", 4));
    // The bytes are spelled out because reading with the same order flag could not reveal a writer
    // that swapped the two orders.
    EXPECT_EQ(b.substr(4, 4), be ? std::string("\x01\x32\xB7\x92", 4) : std::string("\x92\xB7\x32\x01", 4));
    EXPECT_NE(u32_at(b, 8, be), 0x77DEADD9u);
    EXPECT_EQ(u32_at(b, 12, be), 2u);
    EXPECT_EQ(u32_at(b, 16, be), 2u * 72);

    const entry_block block = entry_at(b, idx, be);
    EXPECT_EQ(block.key, 0xC3);
    EXPECT_EQ(u32_at(block.header, 4, be), 0x0132B792u);
    EXPECT_EQ(u32_at(block.header, 20, be), body.size());
    EXPECT_EQ(block.offset % 16, 0u);

    const std::vector<chunk_seen> chunks = chunks_of(b, block, keys, be);
    // 5000 bytes in chunks of 1024 make four full chunks and one of 904. Alternate packing
    // deflates the first, third and fifth.
    ASSERT_EQ(chunks.size(), 5u);
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].deflated, i % 2 == 0);
        joined += chunks[i].unpacked;
    }
    EXPECT_EQ(joined, body);
    EXPECT_EQ(w.decoded(idx), block.header + body);
}

TEST_P(writer_dpl_orders, raw_archives_store_the_decoded_bytes_as_they_are)
{
    const bool be = GetParam();
    dpl_writer w(be, make_dpl_key_table(), true);
    w.add("raw body");
    const std::string b = w.bytes();
    EXPECT_EQ(u32_at(b, 8, be), 0x77DEADD9u);
    const entry_block block = entry_at(b, 0, be);
    // The 48-byte entry header is stored in front of the 8 bytes of text.
    EXPECT_EQ(block.stored, 48u + 8);
    EXPECT_EQ(b.substr(block.offset, block.stored), w.decoded(0));
}

INSTANTIATE_TEST_SUITE_P(both, writer_dpl_orders, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "big_endian" : "little_endian"; });

TEST(writer_dpl, entry_order_can_differ_from_the_archive_order)
{
    dpl_entry e;
    e.big_endian = true;
    e.key = 9;
    dpl_writer w(false, make_dpl_key_table());
    w.add(std::string(100, 'q'), e);
    const std::string b = w.bytes();
    EXPECT_EQ(u32_at(b, 4, false), 0x0132B792u);
    // The entry's table block is read as big-endian although the archive is little-endian.
    const entry_block block = entry_at(b, 0, true);
    EXPECT_EQ(u32_at(block.header, 4, true), 0x0132B792u);
    EXPECT_EQ(block.key, 9);
    EXPECT_EQ(b.substr(block.offset + 8, 4), std::string("\x64\0\0\0", 4)); // chunk words: archive order
}

TEST(writer_dpl, sixty_four_chunks_and_a_lying_chunk_size)
{
    const std::string keys = make_dpl_key_table(5);
    dpl_writer w(false, keys);
    dpl_entry e;
    e.chunk_size = 16;
    w.add(std::string(64 * 16, 'z'), e);
    // The third number is added to the claimed unpacked size, so the six letters are announced as
    // 7. With the three of the next chunk the entry header says 10.
    w.add_chunks({{"abcdef", true, 1, 0}, {"ghi", false, 0, 0}});
    const std::string b = w.bytes();
    EXPECT_EQ(chunks_of(b, entry_at(b, 0, false), keys, false).size(), 64u);

    const entry_block second = entry_at(b, 1, false);
    EXPECT_EQ(u32_at(b, second.offset + 8, false), 7u);
    EXPECT_EQ(u32_at(second.header, 20, false), 10u); // the header agrees with the chunk headers
}

TEST(writer_dpl_index, writes_paths_and_entries_in_document_order)
{
    dpl_index_writer index;
    // A sub-index of -1 leaves the attribute out, and the flag selects hexadecimal for the index.
    index.path("a/").entry("x", 0x10, -1, true).path("b/").entry("y", 3, 2);
    const std::string xml = index.xml();
    const size_t a = xml.find("<path name=\"a/\"/>"), x = xml.find("<entry name=\"x\" idx=\"0x10\"/>"),
                 b = xml.find("<path name=\"b/\"/>"), y = xml.find("<entry name=\"y\" idx=\"3\" sub=\"2\"/>");
    ASSERT_NE(y, std::string::npos);
    // A missing a, x or b would be npos, the largest size_t, and so fail the comparison with its
    // successor.
    EXPECT_LT(xml.find("<dpl>"), a);
    EXPECT_LT(a, x);
    EXPECT_LT(x, b);
    EXPECT_LT(b, y);
    EXPECT_LT(y, xml.find("</dpl>"));
}

} // namespace
