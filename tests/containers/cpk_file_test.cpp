/*
 * Builds small CPK archives in memory, opens them with cpk_file and compares the listing and the
 * bytes read with what went in. Data runs from cpk_writer, which lays out an image and records the
 * offsets, through a memory_resource into open_data, and comes back out by entry index, either
 * straight from the archive or through a member resource opened on it. The archive keeps hold of
 * the resource it was given until it is destroyed, even when opening fails. Later tests feed in
 * cut and altered images, where reads must refuse instead of running past the end.
 */
#include "containers/cpk_file.h"

#include "tests/containers/memory_resource.h"
#include "tests/fixtures/cpk_writer.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using containers_test::memory_provider;
using containers_test::memory_resource;
using containers_test::scoped_provider;
using fixtures::cpk_writer;

namespace {

// Byte i is seed + 7 * i cut to a char, so filler(3, 'a') gives 97, 104, 111. As 7 is odd, the
// bytes repeat only after 256 steps: a read that starts a little off its place does not match.
std::string filler(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

// An index outside the list gives an empty buffer instead of an out-of-range access to entries;
// the read then fails and the expectation reports it.
std::string read_entry(cpk_file &cpk, int index)
{
    std::string out(index >= 0 && size_t(index) < cpk.entries.size() ? cpk.entries[index].size : 0, '\0');
    EXPECT_TRUE(cpk.read_file(index, out.data()));
    return out;
}

} // namespace

TEST(cpk_file, lists_files_by_id_with_aligned_offsets)
{
    cpk_writer w;
    w.align = 0x800;
    w.min_content_offset = 0x800;
    // Added as 5, 2, 3, while the listing and the data offsets must follow the ids in ascending
    // order, whichever of the writer's tables a file went to.
    w.add_to(false, 5, filler(10, 'a')).add_to(false, 2, filler(20, 'b')).add_to(true, 3, filler(30, 'c'));
    const fixtures::cpk_image image = w.build();
    ASSERT_EQ(image.content_offset, 0x800u);

    cpk_file cpk;
    ASSERT_TRUE(cpk.open_data(new memory_resource(image.bytes)));
    ASSERT_EQ(cpk.entries.size(), 3u);
    const uint32_t ids[] = {2, 3, 5};
    // Each file is shorter than the alignment and so takes one slot of 0x800: the 20 bytes of id 2
    // end at 0x814, and id 3 starts at the next multiple, 0x1000.
    const uint64_t offsets[] = {0x800, 0x1000, 0x1800};
    const uint32_t sizes[] = {20, 30, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cpk.entries[i].id, ids[i]);
        EXPECT_EQ(cpk.entries[i].offset, offsets[i]);
        EXPECT_EQ(cpk.entries[i].offset, image.offsets.at(ids[i]));
        EXPECT_EQ(cpk.entries[i].size, sizes[i]);
    }
    EXPECT_EQ(read_entry(cpk, 0), filler(20, 'b'));
    EXPECT_EQ(read_entry(cpk, 2), filler(10, 'a'));
}

TEST(cpk_file, alignment_cases)
{
    // In the second case 0x40 is twice 0x20, so file 2 follows at once, while its own 0x21 bytes
    // are padded to 0x40. In the third, 0x80000001 and 0xffffffff are negative as int32_t, which
    // gives the order 0x80000001, 0xffffffff, 0, 7. The size 0x10003 in the last does not fit in
    // 16 bits.
    const struct {
        const char *name;
        uint32_t align;
        std::vector<std::pair<uint32_t, size_t>> files;
    } cases[] = {
        {"no alignment: files follow each other", 0, {{1, 10}, {2, 3}, {3, 7}}},
        {"a size that is a multiple of the alignment adds no gap", 0x20, {{1, 0x40}, {2, 0x21}, {3, 1}}},
        {"negative ids sort first", 0x10, {{7, 5}, {0x80000001u, 9}, {0xffffffffu, 4}, {0, 2}}},
        {"large files in the high table", 0x800, {{4, 0x10000 + 3}, {1, 100}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cpk_writer w;
        w.align = c.align;
        char seed = 'a';
        for (const auto &f : c.files)
            w.add(f.first, filler(f.second, seed++));
        const fixtures::cpk_image image = w.build();
        cpk_file cpk;
        ASSERT_TRUE(cpk.open_data(new memory_resource(image.bytes)));
        ASSERT_EQ(cpk.entries.size(), c.files.size());
        for (size_t i = 0; i < cpk.entries.size(); ++i) {
            if (i > 0) {
                // The ids are held unsigned, so the cast is what makes 0xffffffff count as -1 and
                // sort below 0. A strict comparison also rules out an id listed twice.
                EXPECT_LT(int32_t(cpk.entries[i - 1].id), int32_t(cpk.entries[i].id));
            }
            EXPECT_EQ(cpk.entries[i].offset, image.offsets.at(cpk.entries[i].id));
        }
        // Starts the seeds over so that they pair up with the files in the order they were added;
        // the entries themselves are in id order, hence the search by id.
        seed = 'a';
        for (const auto &f : c.files) {
            const auto found = std::find_if(cpk.entries.begin(), cpk.entries.end(),
                                            [&](const cpk_file::entry &e) { return e.id == f.first; });
            ASSERT_NE(found, cpk.entries.end());
            EXPECT_EQ(read_entry(cpk, int(found - cpk.entries.begin())), filler(f.second, seed++));
        }
    }
}

TEST(cpk_file, chunk_reads_and_member_resources)
{
    cpk_writer w;
    w.add(9, "0123456789");
    cpk_file cpk;
    ASSERT_TRUE(cpk.open_data(new memory_resource(w.bytes())));
    char out[11] = {};
    EXPECT_TRUE(cpk.read_file_chunk(0, out, 4, 6)); // ends exactly at the file's end
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_FALSE(cpk.read_file_chunk(0, out, 5, 6));
    // The size and the offset add up to 0 after wrapping round, so a bounds test that simply adds
    // them would let this through.
    EXPECT_FALSE(cpk.read_file_chunk(0, out, 1, size_t(-1)));
    EXPECT_FALSE(cpk.read_file_chunk(0, nullptr, 1, 0));
    EXPECT_FALSE(cpk.read_file_chunk(1, out, 1, 0));
    EXPECT_FALSE(cpk.read_file_chunk(-1, out, 1, 0));

    // A member is a resource of its own that reads through the archive. It must be released by
    // whoever opened it, and the archive has to stay alive until then.
    auto *member = zuk_resources::access<cpk_file>::open(cpk, 0);
    EXPECT_EQ(member->get_size(), 10u);
    EXPECT_TRUE(member->read_chunk(out, 3, 1));
    EXPECT_EQ(std::string(out, 3), "123");
    EXPECT_TRUE(member->read_all(out));
    EXPECT_EQ(std::string(out, 10), "0123456789");
    member->release();

    // A bad index still yields an object and not null: its size is 0, its reads fail, and it needs
    // its release like a valid one.
    for (int index : {-1, 1}) {
        auto *invalid = zuk_resources::access<cpk_file>::open(cpk, index);
        EXPECT_EQ(invalid->get_size(), 0u);
        EXPECT_FALSE(invalid->read_all(out));
        EXPECT_FALSE(invalid->read_chunk(out, 1, 0));
        invalid->release();
    }
}

TEST(cpk_file, a_member_opens_as_an_archive_in_its_turn)
{
    cpk_writer inner;
    inner.add(1, "inner file");
    cpk_writer outer;
    outer.add(40, "first").add(41, inner.bytes());
    cpk_file archive;
    ASSERT_TRUE(archive.open_data(new memory_resource(outer.bytes())));
    // Declared after the outer archive so that it is destroyed first: it holds a member that reads
    // from that archive.
    cpk_file nested;
    ASSERT_TRUE(nested.open_data(zuk_resources::access<cpk_file>::open(archive, 1)));
    ASSERT_EQ(nested.entries.size(), 1u);
    EXPECT_EQ(read_entry(nested, 0), "inner file");
}

TEST(cpk_file, opens_the_music_archive_through_the_provider)
{
    memory_provider provider;
    scoped_provider current(provider);
    {
        test_support::capture_log log;
        cpk_file cpk;
        // With no argument, open asks the current provider for a fixed path. The provider is still
        // empty here, so the exact log line is the whole outcome; the same call succeeds once the
        // file has been added.
        EXPECT_FALSE(cpk.open());
        EXPECT_EQ(log.text(), "unable to open cpk file target/DATA10.PAC\n");
    }
    cpk_writer w;
    w.add(100, "music");
    provider.add("target/DATA10.PAC", w.bytes());
    cpk_file cpk;
    ASSERT_TRUE(cpk.open());
    ASSERT_EQ(cpk.entries.size(), 1u);
    EXPECT_EQ(read_entry(cpk, 0), "music");
}

TEST(cpk_file, broken_archives_fail_with_a_log_line)
{
    cpk_writer w;
    w.add(1, "abc").add(2, filler(5000, 'x'));
    const std::string good = w.bytes();
    cpk_writer without_itoc;
    without_itoc.with_itoc = false;
    without_itoc.add(1, "abc");
    std::string huge_header = good;
    // Makes the header table claim a size far past the end of the archive while the magic stays
    // right, so the failure comes from the size and not from the magic.
    huge_header[8] = huge_header[9] = huge_header[10] = '\xff';

    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"wrong magic", "CPX " + good.substr(4), "invalid cpk file\n"},
        {"shorter than the header", "CPK ", "invalid cpk file\n"},
        {"header table past the end", huge_header, "does not fit"},
        {"no id directory", without_itoc.bytes(), "without an id directory"},
        {"cut inside the id directory", good.substr(0, 0x200), "id directory runs past the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_support::capture_log log;
        int releases = 0;
        {
            cpk_file cpk;
            // The archive takes over the resource even though it returns false. The counter stays
            // at 0 while cpk lives and reaches 1 in its destructor, so a caller that also released
            // it after a failed open would do so twice.
            EXPECT_FALSE(cpk.open_data(new memory_resource(c.bytes, &releases)));
            EXPECT_TRUE(cpk.entries.empty());
            EXPECT_TRUE(log.contains(c.message)) << log.text();
            EXPECT_EQ(releases, 0); // still held
        }
        EXPECT_EQ(releases, 1);
    }

    EXPECT_FALSE(cpk_file().open_data(nullptr));
}

TEST(cpk_file, files_past_the_end_stay_listed_and_read_only_what_is_there)
{
    cpk_writer w;
    w.align = 0x10;
    w.add(1, "one").add(2, filler(100, 'x')).add(3, "three");
    const fixtures::cpk_image image = w.build();
    // Cut inside file 2: it and file 3 after it lie past the end.
    const std::string cut = image.bytes.substr(0, image.offsets.at(2) + 50);

    test_support::capture_log log;
    cpk_file cpk;
    ASSERT_TRUE(cpk.open_data(new memory_resource(cut)));
    // Counts file 2, of which half is left, as well as file 3, which is gone altogether. Opening
    // still succeeds, and the sizes stay those of the directory, not of the bytes present.
    EXPECT_TRUE(log.contains("2 files lie past its end")) << log.text();
    ASSERT_EQ(cpk.entries.size(), 3u);
    const uint32_t ids[] = {1, 2, 3};
    const uint32_t sizes[] = {3, 100, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cpk.entries[i].id, ids[i]);
        EXPECT_EQ(cpk.entries[i].size, sizes[i]);
    }
    EXPECT_EQ(read_entry(cpk, 0), "one");

    std::string out(100, '\0');
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(cpk.read_file(i, out.data()));
        // Even an empty read at offset 0 is refused for a file that does not lie wholly inside the
        // archive.
        EXPECT_FALSE(cpk.read_file_chunk(i, out.data(), 0, 0));
        auto *member = zuk_resources::access<cpk_file>::open(cpk, i);
        // The member reports 0 although the entry still says 100 or 5, so code that sizes its
        // buffer from the member reads nothing instead of asking for missing bytes.
        EXPECT_EQ(member->get_size(), 0u);
        EXPECT_FALSE(member->read_all(out.data()));
        member->release();
        EXPECT_TRUE(zuk_resources::read_resource_data(zuk_resources::access<cpk_file>::open(cpk, i)).empty());
    }

    // File 2's first 50 bytes are there: reads of them succeed, up to the archive's end and
    // not a byte further. File 3 has none.
    const struct {
        // The limit for file 2 is 50: one byte at 49 ends exactly there and is read, one byte at
        // 50 starts past it, and 10 bytes at 45 would end at 55.
        int index;
        size_t size, offset;
        bool read;
    } reads[] = {
        {1, 1, 0, true},  {1, 50, 0, true},  {1, 1, 49, true}, {1, 51, 0, false},
        {1, 1, 50, false}, {1, 10, 45, false}, {2, 1, 0, false},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(testing::Message() << "file " << r.index << ", " << r.size << " at " << r.offset);
        std::fill(out.begin(), out.end(), '\0');
        // The direct read and the read through a member must give the same answer for each row, as
        // both are ways to reach the same bytes.
        EXPECT_EQ(cpk.read_file_chunk(r.index, out.data(), r.size, r.offset), r.read);
        auto *member = zuk_resources::access<cpk_file>::open(cpk, r.index);
        EXPECT_EQ(member->read_chunk(out.data(), r.size, r.offset), r.read);
        member->release();
        if (r.read) {
            EXPECT_EQ(out.substr(0, r.size), filler(100, 'x').substr(r.offset, r.size));
        }
    }
}

TEST(cpk_file, truncated_and_corrupted_copies_stay_inside_the_archive)
{
    cpk_writer w;
    w.align = 0x20;
    w.add(3, "three").add(1, "one").add(2, filler(300, 'q'));
    const std::string good = w.bytes();
    test_support::capture_log log; // quiet
    const auto check = [](const std::string &bytes) {
        cpk_file cpk;
        // A refused archive is a valid outcome for damaged bytes; only one that opens has its
        // entries read.
        if (!cpk.open_data(new memory_resource(bytes)))
            return;
        for (size_t i = 0; i < cpk.entries.size(); ++i) {
            // Read as callers read members; a file past the end reads as nothing.
            const bool inside = cpk.entries[i].offset + cpk.entries[i].size <= bytes.size();
            // The size of the result tells the two outcomes apart: the full entry size when the
            // file lies inside the archive, 0 when it does not.
            const zuk_memory::tmp_buffer_ref out =
                zuk_resources::read_resource_data(zuk_resources::access<cpk_file>::open(cpk, int(i)));
            EXPECT_EQ(out.get_size(), inside ? cpk.entries[i].size : 0u);
        }
    };
    for (size_t length = 0; length < good.size(); length += 3)
        check(good.substr(0, length));
    // A fixed seed repeats the same 1500 damaged copies on each run, so a failure can be
    // reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 1500; ++round) {
        std::string bytes = good;
        // Overwrites one to three bytes, from offset 4 on. The magic stays whole, otherwise many
        // copies would be turned away before the tables were parsed.
        for (int flips = 1 + int(random() % 3); flips > 0; --flips)
            bytes[4 + random() % (bytes.size() - 4)] = static_cast<char>(random());
        check(bytes);
    }
}
