/*
 * Checks fhm_file against containers assembled byte by byte in memory, both the little-endian form
 * of folders and descriptors and the big-endian form with one table of offsets and sizes. The
 * sample builders give well-formed bytes, and the tests open them as they are, patch single
 * fields, cut them short or overwrite random bytes. Opening flattens the tree into one chunk list
 * in walk order, and the folders refer to chunks by index into that list. The resource passed to
 * open belongs to the fhm_file from then on, even when opening fails, so several tests count
 * releases. Damaged structure makes open fail, while a chunk that merely lies outside the file
 * stays listed and fails when read.
 */
#include "containers/fhm_file.h"

#include "tests/containers/memory_resource.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <random>

using containers_test::bytes_writer;
using containers_test::memory_resource;

namespace {

// Root folder: (folder holding chunks "AAAA1234" and "BBBB"), (chunk "CCCCxx").
std::string little_endian_sample()
{
    // A folder is an item count followed by pairs of kind and offset, where kind 1 is a sub-folder
    // and kind 0 a chunk descriptor. Item offsets count from the start of the folder that holds
    // them, but data offsets in descriptors count from 48, the start of the root.
    bytes_writer w;
    w.text("FHM").u8(1).pad_to(48);
    w.le32(2).le32(1).le32(36).le32(0).le32(20); // 48: root, sub-folder at 84, descriptor at 68
    // The third word is the data offset and the fourth the size: 48 + 100 = 148, 6 bytes.
    w.le32(0).le32(0).le32(100).le32(6);         // 68: root chunk at 148
    // Relative to this folder, 84 + 20 = 104 and 84 + 36 = 120. The descriptors found there still
    // measure their data from the root, so 88 means 48 + 88 = 136.
    w.le32(2).le32(0).le32(20).le32(0).le32(36); // 84: sub-folder, descriptors at 104 and 120
    w.le32(0).le32(0).le32(88).le32(8);          // 104: chunk at 136
    w.le32(0).le32(0).le32(96).le32(4);          // 120: chunk at 144
    w.text("AAAA1234").text("BBBB").text("CCCCxx");
    return w.bytes;
}

// Entries: "DDDD" (4 bytes: no tag), an empty entry, a nested container holding
// "EEEEEEEE", then "FFFFF".
std::string big_endian_sample()
{
    bytes_writer nested;
    // Offsets in a nested container count from its own start: 16 header bytes, the count, one
    // offset and one size make 28, where "EEEEEEEE" begins. The whole is 36 bytes long.
    nested.text("FHM\x07").zeros(12).be32(1).be32(28).be32(8).text("EEEEEEEE"); // any fourth byte
    bytes_writer w;
    w.text("FHM ").zeros(12).be32(4);
    const size_t table = w.size();
    // Room for four offsets followed by four sizes, all offsets first. It is filled in at the end
    // because the positions are known only once the data is appended: the table starts at 20, so d
    // is 52, e is 56 and f is 92.
    w.zeros(32);
    const uint32_t d = uint32_t(w.size());
    w.text("DDDD");
    const uint32_t e = uint32_t(w.size());
    w.text(nested.bytes);
    const uint32_t f = uint32_t(w.size());
    w.text("FFFFF");
    const uint32_t offsets[4] = {d, 0, e, f};
    const uint32_t sizes[4] = {4, 0, uint32_t(nested.size()), 5};
    for (int i = 0; i < 4; ++i) {
        w.put_be32(table + 4 * i, offsets[i]);
        w.put_be32(table + 16 + 4 * i, sizes[i]);
    }
    return w.bytes;
}

// Allocates whatever size the chunk claims, so call it just for chunks known to lie inside the
// file. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
std::string chunk_text(const fhm_file &fhm, int index)
{
    std::string out(fhm.get_chunk_size(index), '\0');
    EXPECT_TRUE(fhm.read_chunk_data(index, out.data()));
    return out;
}

// Every chunk that lies inside the resource reads back; every other read fails without
// writing anything.
void expect_reads_inside(const fhm_file &fhm, size_t file_size)
{
    for (size_t i = 0; i < fhm.chunks.size(); ++i) {
        const auto &c = fhm.chunks[i];
        // Comparing the offset first keeps the subtraction from wrapping below zero, and no sum of
        // offset and size is formed that could overflow.
        const bool inside = c.offset <= file_size && c.size <= file_size - c.offset;
        EXPECT_EQ(fhm.holds_chunk(int(i)), inside);
        // A corrupted size can be close to 4 GiB, so the claimed size is allocated only when the
        // chunk is inside.
        std::string buffer(inside ? c.size : 1, '\0');
        EXPECT_EQ(fhm.read_chunk_data(int(i), buffer.data()), inside);
    }
}

} // namespace

TEST(fhm_file, little_endian_lists_chunks_in_walk_order)
{
    fhm_file fhm;
    ASSERT_TRUE(fhm.open(new memory_resource(little_endian_sample())));
    EXPECT_FALSE(fhm.big_endian);
    ASSERT_EQ(fhm.chunks.size(), 3u);
    EXPECT_EQ(fhm.chunks[0].tag, fhm_file::make_tag("AAAA"));
    EXPECT_EQ(fhm.chunks[0].offset, 136u);
    EXPECT_EQ(fhm.chunks[1].tag, fhm_file::make_tag("BBBB")); // four bytes are enough here
    EXPECT_EQ(fhm.chunks[2].tag, fhm_file::make_tag("CCCC"));
    // The sub-folder is the root's first item, so its two chunks take indexes 0 and 1 before the
    // root's own chunk gets 2.
    EXPECT_EQ(fhm.root.chunks, std::vector<int>{2});
    ASSERT_EQ(fhm.root.folders.size(), 1u);
    EXPECT_EQ(fhm.root.folders[0].chunks, (std::vector<int>{0, 1}));
    EXPECT_EQ(chunk_text(fhm, 0), "AAAA1234");
    EXPECT_EQ(chunk_text(fhm, 2), "CCCCxx");
}

TEST(fhm_file, big_endian_lists_chunks_and_nested_containers)
{
    fhm_file fhm;
    ASSERT_TRUE(fhm.open(new memory_resource(big_endian_sample())));
    EXPECT_TRUE(fhm.big_endian);
    ASSERT_EQ(fhm.chunks.size(), 3u); // the empty entry is no chunk
    EXPECT_EQ(fhm.chunks[0].tag, 0u);  // exactly four bytes: too short for a tag here
    EXPECT_EQ(fhm.chunks[1].tag, fhm_file::make_tag("EEEE"));
    EXPECT_EQ(fhm.chunks[2].tag, fhm_file::make_tag("FFFF"));
    // A nested container shows up as a folder, and its chunk takes index 1 between the root's two.
    EXPECT_EQ(fhm.root.chunks, (std::vector<int>{0, 2}));
    ASSERT_EQ(fhm.root.folders.size(), 1u);
    EXPECT_EQ(fhm.root.folders[0].chunks, std::vector<int>{1});
    EXPECT_EQ(chunk_text(fhm, 0), "DDDD");
    EXPECT_EQ(chunk_text(fhm, 1), "EEEEEEEE");
    EXPECT_EQ(chunk_text(fhm, 2), "FFFFF");
}

TEST(fhm_file, index_out_of_range_and_close)
{
    int releases = 0;
    fhm_file fhm;
    ASSERT_TRUE(fhm.open(new memory_resource(little_endian_sample(), &releases)));
    char byte;
    // The nearest invalid indexes on either side of the valid range 0 to 2.
    for (int index : {-1, 3}) {
        EXPECT_EQ(fhm.get_chunk_size(index), 0u);
        EXPECT_FALSE(fhm.read_chunk_data(index, &byte));
    }
    fhm.close();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(fhm.chunks.empty());
    EXPECT_TRUE(fhm.root.folders.empty());
    EXPECT_FALSE(fhm.read_chunk_data(0, &byte));

    // Reopening releases the previous resource; destruction releases the last one.
    {
        fhm_file other;
        ASSERT_TRUE(other.open(new memory_resource(big_endian_sample(), &releases)));
        ASSERT_TRUE(other.open(new memory_resource(big_endian_sample(), &releases)));
        // One release came from the close above and one from the second open; the resource now
        // held is not released until the scope ends.
        EXPECT_EQ(releases, 2);
    }
    EXPECT_EQ(releases, 3);
}

TEST(fhm_file, broken_files_fail_with_a_log_line_and_release_the_resource)
{
    std::string version_2 = little_endian_sample();
    // The fourth byte selects the form: 0 and 1 open as little-endian elsewhere in these tests and
    // a space as big-endian, while 2 is refused.
    version_2[3] = 2;
    // At 8 bytes an item, 0x20000000 items need exactly 2^32 bytes, which is 0 in 32-bit
    // arithmetic. A count check that multiplied in 32 bits would let this 68-byte file through.
    bytes_writer huge_folder;
    huge_folder.text("FHM").u8(0).pad_to(48);
    huge_folder.le32(0x20000000).zeros(16);
    bytes_writer huge_table;
    huge_table.text("FHM ").zeros(12).be32(0xffffffff).zeros(8);
    bytes_writer self_folder; // the root's sub-folder is the root itself
    self_folder.text("FHM").u8(0).pad_to(48);
    self_folder.le32(1).le32(1).le32(0);
    // A depth limit alone would not stop this quickly, since the number of visits multiplies by
    // eight per level: ten levels already mean over a billion. The expected message is therefore
    // the one about a loop.
    bytes_writer fan_out; // eight sub-folders, each the root again
    fan_out.text("FHM").u8(0).pad_to(48);
    fan_out.le32(8);
    for (int i = 0; i < 8; ++i)
        fan_out.le32(1).le32(0);
    // A folder with one item takes 12 bytes, so offset 12 from its own start is the next folder.
    // No folder repeats, which leaves the depth limit as the reason to refuse.
    bytes_writer deep_folders; // a chain of 40 distinct folders, each holding the next
    deep_folders.text("FHM").u8(0).pad_to(48);
    for (int i = 0; i < 40; ++i)
        deep_folders.le32(1).le32(1).le32(12);
    deep_folders.le32(0);
    // One header with its single-entry table takes 28 bytes, so offset 28 from a container's start
    // is the next container.
    bytes_writer deep_nested; // a chain of 40 containers, each nested in the one before
    for (int i = 0; i < 40; ++i)
        deep_nested.text("FHM ").zeros(12).be32(1).be32(28).be32(28 * (40 - i));
    deep_nested.text("tail");
    bytes_writer self_nested; // an entry that is the whole container again
    self_nested.text("FHM ").zeros(12).be32(1).be32(0).be32(28);

    // The message is searched for as a substring of the log. The two "invalid" texts do not
    // contain each other, so they also tell which of the two forms refused the file.
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"version 2", version_2, "invalid fhm file\n"},
        {"wrong magic", "FHX" + little_endian_sample().substr(3), "invalid fhm file\n"},
        {"shorter than a header", "FHM ", "invalid fhm file\n"},
        {"empty", "", "invalid fhm file\n"},
        {"item count past the end", huge_folder.bytes, "invalid fhm file\n"},
        {"entry table past the end", huge_table.bytes, "invalid gx2 fhm file\n"},
        {"folder inside itself", self_folder.bytes, "in a loop"},
        {"folders nested too deeply", deep_folders.bytes, "nested too deeply"},
        {"containers nested too deeply", deep_nested.bytes, "nested too deeply"},
        {"folders fanning out in a loop", fan_out.bytes, "in a loop"},
        {"container nested in itself", self_nested.bytes, "in a loop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps a message logged by an earlier case from satisfying this
        // one.
        test_support::capture_log log;
        int releases = 0;
        fhm_file fhm;
        EXPECT_FALSE(fhm.open(new memory_resource(c.bytes, &releases)));
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // The fhm_file is still alive here, so the release must have come from the failed open and
        // not from the destructor.
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(fhm.data, nullptr);
        EXPECT_TRUE(fhm.chunks.empty());
    }

    test_support::capture_log log;
    fhm_file fhm;
    EXPECT_FALSE(fhm.open(nullptr));
    // Compares the whole text, so a second log line would fail too.
    EXPECT_EQ(log.text(), "unable to open fhm file\n");
}

TEST(fhm_file, chunks_past_the_end_keep_tag_and_size_and_fail_to_read)
{
    struct broken {
        const char *what;
        std::string bytes;
        int index;     // the broken chunk
        uint32_t tag;  // as stored
        uint32_t size; // as stored
    };
    std::vector<broken> cases;
    {
        bytes_writer w{little_endian_sample()};
        // Offset 148 plus this size wraps to 132 in 32 bits, which would look inside the 154-byte
        // file. The data still starts inside, so the tag can be read.
        w.put_le32(68 + 12, 0xfffffff0); // the root chunk's size: runs past the end
        cases.push_back({"little-endian size", w.bytes, 2, fhm_file::make_tag("CCCC"), 0xfffffff0});
    }
    {
        bytes_writer w{little_endian_sample()};
        // Adding the base 48 wraps to 32 in 32 bits, a position inside the file, so the sum must
        // be made or checked without wrapping. With the data start outside, the expected tag is 0,
        // while the size stays 8.
        w.put_le32(104 + 8, 0xfffffff0); // the first chunk's offset: starts past the end
        cases.push_back({"little-endian offset", w.bytes, 0, 0, 8});
    }
    {
        bytes_writer w{big_endian_sample()};
        // The field is at 48: 16 header bytes, the count, four offsets, then three sizes. Entry 3
        // is chunk 2 because the empty entry is not listed.
        w.put_be32(16 + 4 + 16 + 12, 0x7fffffff); // entry 3 ("FFFFF"): size runs past the end
        cases.push_back({"big-endian size", w.bytes, 2, fhm_file::make_tag("FFFF"), 0x7fffffff});
    }
    for (const broken &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::capture_log log;
        fhm_file fhm;
        ASSERT_TRUE(fhm.open(new memory_resource(c.bytes)));
        ASSERT_EQ(fhm.chunks.size(), 3u);
        EXPECT_TRUE(log.contains("1 chunks lie outside the file")) << log.text();
        EXPECT_EQ(fhm.chunks[c.index].tag, c.tag);
        EXPECT_EQ(fhm.get_chunk_size(c.index), c.size);
        // A marker value, which shows that a refused read leaves the caller's memory untouched.
        char byte = 'x';
        EXPECT_FALSE(fhm.holds_chunk(c.index));
        EXPECT_FALSE(fhm.read_chunk_data(c.index, &byte));
        EXPECT_EQ(byte, 'x');
        EXPECT_TRUE(log.contains("fhm chunk " + std::to_string(c.index) + " lies past the end of the file")) << log.text();
        // Reading into a borrowed buffer borrows nothing for the claimed size.
        {
            test_support::alloc_meter meter;
            // Starts out holding 8 bytes, so the check for empty below proves that a failed read
            // drops the earlier contents.
            zuk_memory::tmp_buffer_ref bytes(8);
            EXPECT_FALSE(fhm.read_chunk(c.index, bytes));
            EXPECT_TRUE(bytes.empty());
            EXPECT_LT(meter.peak(), 4096u);
        }
        // One broken chunk must not spoil its neighbours, and both ways of reading must give the
        // same bytes for them.
        for (int other = 0; other < 3; ++other) {
            if (other == c.index)
                continue;
            EXPECT_FALSE(chunk_text(fhm, other).empty()) << other;
            zuk_memory::tmp_buffer_ref held;
            EXPECT_TRUE(fhm.read_chunk(other, held)) << other;
            ASSERT_FALSE(held.empty()) << other;
            EXPECT_EQ(std::string(static_cast<const char *>(held.get_data()), held.get_size()), chunk_text(fhm, other)) << other;
        }
    }
}

TEST(fhm_file, folder_items_past_the_end_are_empty_chunks)
{
    // The root folder lists three items; the file ends inside the second.
    bytes_writer w;
    w.text("FHM").u8(0).pad_to(48);
    // Items take 8 bytes from 52 on, so the first fills 52 to 60 and the second would need 60 to
    // 68, but the file ends at 64. The first item's descriptor would be at 48 + 28 = 76.
    w.le32(3).le32(0).le32(28).le32(0);
    test_support::capture_log log;
    fhm_file fhm;
    ASSERT_TRUE(fhm.open(new memory_resource(w.bytes)));
    EXPECT_TRUE(log.contains("2 folder items lie past its end")) << log.text();
    ASSERT_EQ(fhm.chunks.size(), 3u);
    EXPECT_EQ(fhm.root.chunks, (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; ++i) {
        // The first item's descriptor lies past the end too: it reads as zeros.
        EXPECT_EQ(fhm.chunks[i].offset, 48u);
        EXPECT_EQ(fhm.chunks[i].size, 0u);
        EXPECT_EQ(fhm.chunks[i].tag, 0u);
        // A size of zero succeeds without a destination, since there is nothing to copy.
        EXPECT_TRUE(fhm.read_chunk_data(i, nullptr));
    }

    // More items than the file could hold at all is still refused.
    bytes_writer huge;
    huge.text("FHM").u8(0).pad_to(48);
    // 1000 items would need 8000 bytes in a file of 56. The three items above need 24, less than
    // their file's 64 bytes, and are accepted although they run past its end.
    huge.le32(1000).le32(0);
    EXPECT_FALSE(fhm.open(new memory_resource(huge.bytes)));
}

TEST(fhm_file, truncated_and_corrupted_copies_stay_inside_the_file)
{
    test_support::capture_log log; // quiet
    for (const std::string &sample : {little_endian_sample(), big_endian_sample()}) {
        // Tries every shorter length, including the empty file. Opening may succeed or fail; what
        // counts is that an opened file reads nothing beyond the cut.
        for (size_t cut = 0; cut < sample.size(); ++cut) {
            fhm_file fhm;
            if (fhm.open(new memory_resource(sample.substr(0, cut))))
                expect_reads_inside(fhm, cut);
        }
        // A fixed seed repeats the same sequence on every run, so a failing round can be
        // reproduced.
        std::mt19937 random(7);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes = sample;
            // Overwrites one to four bytes, leaving the first four alone so that the damage
            // reaches the tables and data instead of being refused at the magic.
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[4 + random() % (bytes.size() - 4)] = static_cast<char>(random());
            fhm_file fhm;
            if (fhm.open(new memory_resource(bytes)))
                expect_reads_inside(fhm, bytes.size());
        }
    }
}

TEST(fhm_file, fixture_containers_list_the_same_chunks_in_both_byte_orders)
{
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        fixtures::fhm_writer w(big_endian);
        w.root().chunk("NDXR mesh data");
        fixtures::fhm_folder &textures = w.root().folder();
        textures.chunk("NTXR texture one").chunk("");
        textures.folder().chunk("MNT deep skeleton").chunk("MOP2 animation");
        // "tiny" is exactly four bytes long, the length at which the two forms disagree about
        // having a tag.
        w.root().chunk("COLH collision").chunk("tiny", 5);

        fhm_file fhm;
        ASSERT_TRUE(fhm.open(new memory_resource(w.bytes())));
        EXPECT_EQ(fhm.big_endian, big_endian);
        const std::vector<std::string> expected = w.walk_order();
        ASSERT_EQ(fhm.chunks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(chunk_text(fhm, int(i)), expected[i]);
            // The trailing 0 gives the list five characters, as in a literal such as "AAAA" with
            // its terminator. Chunks shorter than four bytes have tag 0.
            const uint32_t tag = expected[i].size() >= 4 ? fhm_file::make_tag({expected[i][0], expected[i][1],
                                                                              expected[i][2], expected[i][3], 0})
                                                         : 0;
            // The big-endian form needs more than four bytes for a tag.
            EXPECT_EQ(fhm.chunks[i].tag, big_endian && expected[i].size() == 4 ? 0u : tag);
        }
        // Root: mesh, collision, tiny and one folder; the folder: one texture (and the
        // empty chunk in the little-endian form) and one sub-folder of two chunks.
        const int empty = big_endian ? 0 : 1;
        EXPECT_EQ(fhm.root.chunks, (std::vector<int>{0, 4 + empty, 5 + empty}));
        ASSERT_EQ(fhm.root.folders.size(), 1u);
        EXPECT_EQ(fhm.root.folders[0].chunks.size(), size_t(1 + empty));
        ASSERT_EQ(fhm.root.folders[0].folders.size(), 1u);
        EXPECT_EQ(fhm.root.folders[0].folders[0].chunks, (std::vector<int>{2 + empty, 3 + empty}));
    }
}
