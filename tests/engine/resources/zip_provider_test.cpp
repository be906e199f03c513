/*
 * Opens zip archives taken from fixtures, built by a writer or damaged on purpose, and checks what
 * the provider lists, reads, refuses and logs. Most tests hand the archive's bytes to open_archive
 * as a memory resource, then go through access to an entry that is read whole or in chunks. Small
 * helpers find and patch header fields in the raw bytes, and a counting resource shows how much of
 * the archive was read. Expected contents come from the unpacked source files or from generated
 * text. Log captures start just before the calls whose messages matter.
 */
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"
#include "engine/memory/tmp_buffer.h"
#include "tests/engine/resources/provider_listing.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zuk_resources;
using resources_test::as_text;
using resources_test::list_names;
using test_support::capture_log;
using test_support::make_memory_resource;

namespace {

// The fixture archives lie directly in this folder, and the unpacked files they were made from lie
// in its zip_src subfolder.
const std::string data_folder = KESTRUNE_TEST_DATA;

// An empty result fails the test but still returns, since the fatal ASSERT macros cannot be used
// in a function that returns a value.
std::string fixture(const char *name)
{
    std::string bytes = test_support::read_file(data_folder + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::string source(const char *name)
{
    return test_support::read_file(data_folder + "/zip_src/" + name);
}

// Zip fields are little-endian. Each char goes through uint8_t first, because a signed char of
// 0x80 or more would otherwise spread its sign over the higher bytes: ff 00 00 00 has to read as
// 255.
uint32_t get32(const std::string &b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

void put32(std::string &b, size_t at, uint32_t v)
{
    // The low byte goes first, so get32 at the same offset gives the value back. The string keeps
    // its length, and every other offset stays valid.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Offset of the central-directory header of an entry (its name appears last there).
size_t directory_header(const std::string &zip, const std::string &name)
{
    // The name follows the 46 fixed bytes of its header, so the header starts 46 before it. The
    // signature check catches a match that is not a directory name, for example when the name also
    // occurs in the archive comment.
    size_t at = zip.rfind(name);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(get32(zip, at - 46), 0x02014b50u);
    return at - 46;
}

// Values as the central directory states them, not as the local header does.
struct entry_fields {
    uint32_t header_offset, packed, unpacked;
};

entry_fields fields(const std::string &zip, const std::string &name)
{
    size_t h = directory_header(zip, name);
    // The fields sit at 42, 20 and 24 in the directory header; the braces follow the order of the
    // struct, not that of the file.
    return {get32(zip, h + 42), get32(zip, h + 20), get32(zip, h + 24)};
}

// An archive resource that counts the reads made through it and the bytes they asked for.
class counting_resource : public test_support::memory_resource {
public:
    // The counters belong to the test and are written on each chunk read, so they must outlive the
    // provider that holds this resource. The byte counter may be null.
    counting_resource(std::string bytes, int &reads, size_t *bytes_read = nullptr)
        : memory_resource(std::move(bytes)), reads(reads), bytes_read(bytes_read)
    {
    }

    bool read_chunk(void *destination, size_t count, size_t offset) override
    {
        // Counted before the read is passed on, so a read that fails counts too, with the full
        // size it asked for.
        ++reads;
        if (bytes_read)
            *bytes_read += count;
        return memory_resource::read_chunk(destination, count, offset);
    }

private:
    int &reads;
    size_t *bytes_read;
};

// Words with a little noise: deflates about 3 to 1, so a few hundred kilobytes make a
// packed stream far longer than one read of the archive.
std::string make_text(size_t size)
{
    static const char *const words[] = {"wing ", "radar ", "cloud ", "0.25 ", "-17 ", "\n", "mesh ", "bone "};
    std::string out;
    // The fixed seed gives the same text on every run, so sizes and offsets in the tests stay put.
    uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // The top three bits are zero about one time in eight, and then a noise byte is added in
        // place of a word. The first step turns 7 into 3429651764: its top bits are 6, and bits 16
        // to 18 give 4, so the text starts with "-17 ".
        if ((x >> 29) != 0)
            out += words[(x >> 16) % 8];
        else
            out += static_cast<char>(x >> 20);
    }
    // The last word may overshoot, so the text is cut to the exact size.
    out.resize(size);
    return out;
}

// Raw deflate of `bytes` in two pieces: the first `split` bytes, flushed to a byte boundary
// so that they decode from the first piece alone, then the rest to the end of the stream.
std::pair<std::string, std::string> deflate_in_two(const std::string &bytes, size_t split)
{
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and checksum, which is how
    // zip entries hold their data.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string pieces[2];
    // Piece i covers the bytes from bounds[i] up to bounds[i + 1]; a split of 200000 in 400000
    // bytes gives two equal halves of input.
    const size_t bounds[3] = {0, split, bytes.size()};
    for (int i = 0; i < 2; ++i) {
        std::string &out = pieces[i];
        // Each piece must come out of a single deflate call. The 64 spare bytes leave room for the
        // flush marker on top of the bound.
        out.resize(deflateBound(&z, bounds[i + 1] - bounds[i]) + 64);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + bounds[i]));
        z.avail_in = static_cast<uInt>(bounds[i + 1] - bounds[i]);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // A full flush also drops the match history, so the second piece never refers back into
        // the first. The stream stays open after it, hence Z_OK; only the finishing call reports
        // the end.
        EXPECT_EQ(deflate(&z, i == 0 ? Z_FULL_FLUSH : Z_FINISH), i == 0 ? Z_OK : Z_STREAM_END);
        // What is left in avail_out was not written, so this trims the piece to its real length.
        out.resize(out.size() - z.avail_out);
    }
    deflateEnd(&z);
    return {pieces[0], pieces[1]};
}

} // namespace

TEST(zip_provider, info_zip_archive_lists_and_reads_its_entries)
{
    std::string zip = fixture("info.zip");
    // The 100-byte comment hides the end record from the quick look at the last 22 bytes.
    ASSERT_NE(get32(zip, zip.size() - 22), 0x06054b50u);
    // Opening therefore has to search backwards past the comment.
    zip_resources_provider provider;
    ASSERT_TRUE(provider.open_archive(make_memory_resource(zip)));

    // The folder entry is dropped; the empty file is listed.
    EXPECT_EQ(list_names(provider),
              (std::vector<std::string>{"stored.txt", "deflated.txt", "empty.txt", "folder/inner.txt"}));
    EXPECT_EQ(provider.get_resource_name(4), nullptr);
    EXPECT_EQ(provider.get_resource_name(-1), nullptr);
    EXPECT_FALSE(provider.has("folder/"));
    // The lookup accepts a backslash for the slash in the listed name.
    EXPECT_EQ(provider.get_resource_idx("folder\\inner.txt"), 3);
    EXPECT_EQ(provider.get_resource_idx(""), -1);
    EXPECT_EQ(provider.get_resource_idx(nullptr), -1);

    // Starts after the opening, so the final check says that good reads and failed lookups alike
    // log nothing.
    capture_log log;
    for (const char *name : {"stored.txt", "deflated.txt", "folder/inner.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(provider.has(name));
        EXPECT_EQ(as_text(read_resource_data(provider.access(name))), source(name));
    }
    // An empty entry still gives a resource, which tells it apart from a missing one; the handle
    // read from it is empty in both cases.
    resource_data *empty = provider.access("empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_size(), 0u);
    EXPECT_TRUE(read_resource_data(empty).empty());
    EXPECT_EQ(provider.access("Stored.txt"), nullptr); // byte-wise names
    EXPECT_EQ(provider.access("missing.txt"), nullptr);
    EXPECT_EQ(provider.access(nullptr), nullptr);
    EXPECT_EQ(log.text(), "");
}

TEST(zip_provider, python_names_are_found_by_their_normalised_form)
{
    // The list shows names with single forward slashes, and lookups accept other spellings of the
    // same path. Letter case is kept and has to match.
    zip_resources_provider provider;
    ASSERT_TRUE(provider.open_archive(make_memory_resource(fixture("python.zip"))));
    EXPECT_EQ(list_names(provider), (std::vector<std::string>{"dir/back.txt", "dir/double.txt", "Case.txt"}));
    EXPECT_EQ(as_text(read_resource_data(provider.access("dir/back.txt"))), source("deflated.txt"));
    EXPECT_EQ(as_text(read_resource_data(provider.access("dir\\back.txt"))), source("deflated.txt"));
    EXPECT_EQ(as_text(read_resource_data(provider.access("dir//double.txt"))), source("stored.txt"));
    EXPECT_TRUE(provider.has("Case.txt"));
    EXPECT_FALSE(provider.has("case.txt"));
}

TEST(zip_provider, chunk_reads)
{
    // Declared before the provider, because the archive resource keeps a reference to it.
    int archive_reads = 0;
    zip_resources_provider provider;
    ASSERT_TRUE(provider.open_archive(new counting_resource(fixture("info.zip"), archive_reads)));
    const std::string deflated = source("deflated.txt");

    resource_data *entry = provider.access("deflated.txt");
    ASSERT_NE(entry, nullptr);
    // Head and tail meet at byte 100, so together they must give the entry without a gap or a
    // repeat.
    std::string head(100, '\0'), tail(deflated.size() - 100, '\0');
    EXPECT_TRUE(entry->read_chunk(head.data(), head.size(), 0));
    // This count includes the reads for opening the archive and for the entry's packed bytes, so
    // any later rise means the archive was touched again.
    const int reads_after_first_chunk = archive_reads;
    EXPECT_TRUE(entry->read_chunk(tail.data(), tail.size(), 100));
    EXPECT_EQ(head + tail, deflated);
    // Two bytes from the last one run one byte past the end. The chunk has to fail as a whole, and
    // the entry must stay readable.
    EXPECT_FALSE(entry->read_chunk(head.data(), 2, deflated.size() - 1));
    std::string whole(deflated.size(), '\0');
    EXPECT_TRUE(entry->read_all(whole.data())); // from what the chunk reads inflated
    EXPECT_EQ(whole, deflated);
    // A small entry's packed bytes are read once: later chunks and read_all did not touch the archive.
    EXPECT_EQ(archive_reads, reads_after_first_chunk);
    // The test calls the entry's own methods here, so it also has to release it;
    // read_resource_data does that itself in the other tests.
    entry->release();

    const std::string stored = source("stored.txt");
    entry = provider.access("stored.txt");
    ASSERT_NE(entry, nullptr);
    char part[6] = {};
    EXPECT_TRUE(entry->read_chunk(part, 6, 7));
    EXPECT_EQ(std::string(part, 6), stored.substr(7, 6));
    capture_log log;
    // Six bytes starting five before the end are one too many.
    EXPECT_FALSE(entry->read_chunk(part, 6, stored.size() - 5));
    EXPECT_EQ(log.text(), "unable to read file data chunk: invalid size\n");
    entry->release();
}

TEST(zip_provider, opens_by_name_through_the_current_provider)
{
    // Restored on the last line of the test. The checks in between are non-fatal, so none of them
    // returns before that line.
    resources_provider *saved = &get_resources_provider();
    file_resources_provider folder;
    // The archive names below are looked up in this folder, through the current provider.
    folder.set_folder(data_folder.c_str());
    set_resources_provider(&folder);
    {
        // The inner scope ends the zip provider's life while the folder provider is still current.
        zip_resources_provider provider("info.zip");
        EXPECT_EQ(provider.get_resources_count(), 4);
        EXPECT_EQ(as_text(read_resource_data(provider.access("folder/inner.txt"))), source("folder/inner.txt"));
        // Opening again replaces the old entries: the count goes from 4 to 3, not to 7.
        EXPECT_TRUE(provider.open("python.zip"));
        EXPECT_EQ(provider.get_resources_count(), 3);
        capture_log log;
        EXPECT_FALSE(provider.open("missing.zip"));
        EXPECT_FALSE(provider.open(""));
        // A failed open leaves the provider empty; the entries of python.zip do not stay behind.
        EXPECT_EQ(provider.get_resources_count(), 0);
        EXPECT_FALSE(provider.has("Case.txt"));
    }
    set_resources_provider(saved);
}

TEST(zip_provider, every_truncation_fails_cleanly)
{
    const std::string zip = fixture("info.zip");
    // The end record stands after all entries and the directory, so the last match of its
    // signature is the one wanted.
    const size_t end_record = zip.rfind(std::string("PK\x05\x06", 4));
    capture_log log;
    // The cut is the number of bytes kept, from none up to all but the last one.
    for (size_t cut = 0; cut < zip.size(); ++cut) {
        SCOPED_TRACE(cut);
        zip_resources_provider provider;
        // The end record has 22 fixed bytes. With a 100-byte comment, the 100 longest cuts open
        // although the comment is shorter than the record says.
        bool opened = provider.open_archive(make_memory_resource(zip.substr(0, cut)));
        // Only cuts inside the comment keep the end record.
        EXPECT_EQ(opened, cut >= end_record + 22);
        if (!opened) {
            // A refused archive must not leave a partly filled list.
            EXPECT_EQ(provider.get_resources_count(), 0);
        }
    }
    EXPECT_TRUE(log.contains("unable to open zip archive: "));
}

TEST(zip_provider, too_small_or_empty_archives)
{
    capture_log log;
    zip_resources_provider provider;
    // A null archive fails without a message; the single line expected below comes from the
    // 21-byte one.
    EXPECT_FALSE(provider.open_archive(nullptr));
    // One byte less than the smallest possible archive, a bare end record.
    EXPECT_FALSE(provider.open_archive(make_memory_resource(std::string(21, '\0'))));
    EXPECT_EQ(log.text(), "unable to open zip archive: too small\n");
    // An archive with no entries at all is valid.
    std::string empty("PK\x05\x06", 4);
    // The zeros stand for no entries, a directory of size zero and no comment.
    empty.resize(22, '\0');
    EXPECT_TRUE(provider.open_archive(make_memory_resource(empty)));
    EXPECT_EQ(provider.get_resources_count(), 0);
}

TEST(zip_provider, corrupted_directories_and_entries_fail_cleanly)
{
    const std::string zip = fixture("info.zip");
    // The offsets below are taken from the intact archive. They hold for every damaged copy, since
    // the cases overwrite bytes in place and never change the length.
    const size_t end_record = zip.rfind(std::string("PK\x05\x06", 4));
    const entry_fields deflated = fields(zip, "deflated.txt");
    const size_t deflated_header = directory_header(zip, "deflated.txt");
    const size_t stored_header = directory_header(zip, "stored.txt");
    const size_t data_start = deflated.header_offset + 30 + 12; // name "deflated.txt", no extra (-X)

    // The function gets the archive, the end record, the directory headers of the deflated and the
    // stored entry, and the start of the deflated data. The entry is null where the archive does
    // not open, and the log is the complete expected text.
    struct corruption {
        const char *what;
        void (*apply)(std::string &, size_t, size_t, size_t, size_t);
        bool opens;
        const char *entry;
        const char *log;
    };
    // Damage to the end record refuses the whole archive; damage to one entry shows only when that
    // entry is used. "Unable to access" messages come from sizes, offsets and flags, "unable to
    // read" ones from the data or its method. Deflate expands at most about 1032 to 1, so 1033
    // times the packed size cannot be true. Or-ing 0x06 into the first data byte sets both bits of
    // the block type, which gives the reserved value 3.
    const corruption cases[] = {
        {"directory past the end", [](std::string &z, size_t e, size_t, size_t, size_t) { put32(z, e + 16, uint32_t(z.size())); },
         false, nullptr, "unable to open zip archive: central directory outside the archive\n"},
        {"huge directory size", [](std::string &z, size_t e, size_t, size_t, size_t) { put32(z, e + 12, 0xffffffffu); },
         false, nullptr, "unable to open zip archive: central directory outside the archive\n"},
        {"local header offset past the end",
         [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 42, 0xfffffff0u); }, true, "deflated.txt",
         "unable to access zip entry deflated.txt: no local header\n"},
        {"packed size past the end", [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 20, 0xfffffff0u); },
         true, "deflated.txt", "unable to access zip entry deflated.txt: data outside the archive\n"},
        {"unpacked size beyond deflate's ratio",
         [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 24, get32(z, h + 20) * 1033); }, true,
         "deflated.txt", "unable to access zip entry deflated.txt: declared size too large\n"},
        {"unpacked size over a gigabyte",
         [](std::string &z, size_t, size_t h, size_t, size_t) {
             // The packed size is raised as well, so that the ratio allows the claim: 2000000
             // times 1032 is over two billion. Only the limit of one gigabyte is left to refuse
             // it.
             put32(z, h + 20, 2000000);
             put32(z, h + 24, (1u << 30) + 1);
         },
         true, "deflated.txt", "unable to access zip entry deflated.txt: declared size too large\n"},
        {"encrypted", [](std::string &z, size_t, size_t h, size_t, size_t) { z[h + 8] |= 1; }, true, "deflated.txt",
         "unable to access zip entry deflated.txt: encrypted\n"},
        {"stored sizes differ", [](std::string &z, size_t, size_t, size_t s, size_t) { put32(z, s + 24, get32(z, s + 24) - 1); },
         true, "stored.txt", "unable to access zip entry stored.txt: stored entry with differing sizes\n"},
        {"unpacked size one more",
         [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 24, get32(z, h + 24) + 1); }, true,
         "deflated.txt", "unable to read zip entry deflated.txt: corrupt deflate data\n"},
        {"unpacked size one less",
         [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 24, get32(z, h + 24) - 1); }, true,
         "deflated.txt", "unable to read zip entry deflated.txt: corrupt deflate data\n"},
        {"packed data cut short",
         [](std::string &z, size_t, size_t h, size_t, size_t) { put32(z, h + 20, get32(z, h + 20) / 2); }, true,
         "deflated.txt", "unable to read zip entry deflated.txt: corrupt deflate data\n"},
        {"reserved block type", [](std::string &z, size_t, size_t, size_t, size_t d) { z[d] = char(z[d] | 0x06); }, true,
         "deflated.txt", "unable to read zip entry deflated.txt: corrupt deflate data\n"},
        {"unknown method", [](std::string &z, size_t, size_t h, size_t, size_t) { z[h + 10] = 12; }, true, "deflated.txt",
         "unable to read zip entry deflated.txt: unsupported compression method 12\n"},
    };
    for (const corruption &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so no damage carries over to the next.
        std::string bad = zip;
        c.apply(bad, end_record, deflated_header, stored_header, data_start);
        capture_log log;
        zip_resources_provider provider;
        // Fatal, because the entry checks below make sense only when the archive opened as
        // expected.
        ASSERT_EQ(provider.open_archive(make_memory_resource(bad)), c.opens);
        if (c.entry) {
            // The bad entry stays listed. Its read gives an empty handle whether access or the
            // read itself fails.
            EXPECT_TRUE(provider.has(c.entry));
            EXPECT_TRUE(read_resource_data(provider.access(c.entry)).empty());
            // The other entries still read.
            EXPECT_EQ(as_text(read_resource_data(provider.access("folder/inner.txt"))), source("folder/inner.txt"));
        }
        // An exact match, so the intact entry read above must not have logged anything and the
        // failure is reported once.
        EXPECT_EQ(log.text(), c.log);
    }
}

TEST(zip_provider, directory_cut_inside_a_header_keeps_the_entries_before)
{
    std::string zip = fixture("info.zip");
    const size_t end_record = zip.rfind(std::string("PK\x05\x06", 4));
    // The end record holds the directory's size at 12 and its start at 16. The new size is the
    // distance from that start to 10 bytes into this header, which leaves its signature in place
    // but cuts its fixed fields. The entry count in the end record is not changed.
    const size_t last = directory_header(zip, "folder/inner.txt");
    // The directory now ends 10 bytes into the last header.
    put32(zip, end_record + 12, uint32_t(last + 10 - get32(zip, end_record + 16)));
    capture_log log;
    zip_resources_provider provider;
    // A short directory is not an error for the archive: it opens, and the log tells how many
    // entries were kept.
    ASSERT_TRUE(provider.open_archive(make_memory_resource(zip)));
    EXPECT_EQ(list_names(provider), (std::vector<std::string>{"stored.txt", "deflated.txt", "empty.txt"}));
    EXPECT_EQ(log.text(), "zip archive: central directory ends early, 3 entries kept\n");
}

TEST(zip_provider, longest_comment_still_finds_the_end_record)
{
    std::string zip = fixture("info.zip");
    const size_t end_record = zip.rfind(std::string("PK\x05\x06", 4));
    // Removes the fixture's own comment, leaving the end record as the last 22 bytes.
    zip.resize(end_record + 22);
    zip.append(65535, 'c');
    // The comment length is a 16-bit field at 20, so two 0xff bytes give its maximum, 65535. The
    // end record now starts 65557 bytes before the end, the farthest back a search has to go.
    zip[end_record + 20] = char(0xff);
    zip[end_record + 21] = char(0xff);
    zip_resources_provider provider;
    ASSERT_TRUE(provider.open_archive(make_memory_resource(zip)));
    EXPECT_EQ(as_text(read_resource_data(provider.access("stored.txt"))), source("stored.txt"));
}

TEST(zip_provider, chunk_reads_of_a_large_entry_stream_in_any_order)
{
    const std::string text = make_text(1500000);
    fixtures::zip_writer writer;
    // With an entry in front, the data of the big one does not start near offset zero, so mixing
    // up entry and archive offsets would show.
    writer.add_stored("first.txt", "a stored entry before it");
    writer.add_deflated("big.txt", text);
    const std::string zip = writer.bytes();
    const uint32_t packed = fields(zip, "big.txt").packed;
    // Guards the test itself: if the text packed too well, the patterns would no longer cross from
    // one archive read to the next.
    ASSERT_GT(packed, 4u * 64 * 1024); // several reads of the archive

    struct read_at {
        size_t offset, count;
    };
    // Reads of step bytes with gap bytes left out between them, the last one clipped to the end. A
    // step of 1000 and a gap of 37888 read at 0, 38888, 77776 and so on.
    auto in_order = [&](size_t step, size_t gap) {
        std::vector<read_at> reads;
        for (size_t at = 0; at < text.size(); at += step + gap)
            reads.push_back({at, std::min(step, text.size() - at)});
        return reads;
    };
    struct pattern {
        const char *what;
        std::vector<read_at> reads;
    };
    // The odd sizes join without gaps, 431073 plus 1068927 being the full 1500000. The backward
    // list also repeats one read and, after reading the entry's tail, returns to its start.
    const pattern patterns[] = {
        {"4 KiB in order", in_order(4096, 0)},
        {"forward skips", in_order(1000, 37 * 1024)},
        {"odd sizes across archive reads", {{0, 1}, {1, 65535}, {65536, 65537}, {131073, 300000}, {431073, 1068927}}},
        {"backward seeks",
         {{1000000, 5000}, {10, 100}, {999000, 3000}, {999000, 3000}, {text.size() - 10, 10}, {0, 1}, {1, 4096}}},
    };
    for (const pattern &p : patterns) {
        SCOPED_TRACE(p.what);
        int reads = 0;
        size_t bytes_read = 0;
        zip_resources_provider provider;
        ASSERT_TRUE(provider.open_archive(new counting_resource(zip, reads, &bytes_read)));
        resource_data *entry = provider.access("big.txt");
        ASSERT_NE(entry, nullptr);
        // Cleared after opening and access, so that only the bytes the chunk reads ask for are
        // counted.
        bytes_read = 0;
        // The pool is compared while the entry is still held, so the difference covers the buffers
        // the entry keeps between reads. The limit is a quarter of the text, 375000 bytes.
        const size_t pool_before = zuk_memory::tmp_buffers::get_total_size();
        for (const read_at &r : p.reads) {
            std::string got(r.count, '\0');
            ASSERT_TRUE(entry->read_chunk(got.data(), r.count, r.offset)) << r.offset;
            ASSERT_EQ(got, text.substr(r.offset, r.count)) << r.offset;
        }
        // Never the whole entry in memory, whatever the order of the reads.
        EXPECT_LT(zuk_memory::tmp_buffers::get_total_size() - pool_before, text.size() / 4);
        // Only the gapless pattern without backward steps can be held to an exact count. A larger
        // sum would mean packed bytes were fetched twice.
        if (std::string(p.what) == "4 KiB in order") {
            EXPECT_EQ(bytes_read, packed); // every packed byte read once
        }
        // A whole read still gives the entry, wherever the stream stands.
        std::string whole(text.size(), '\0');
        EXPECT_TRUE(entry->read_all(whole.data()));
        EXPECT_TRUE(whole == text);
        entry->release();
    }
}

TEST(zip_provider, chunk_reads_fail_where_the_stream_breaks)
{
    const std::string text = make_text(400000);
    const size_t split = 200000;
    // The head decodes to the first 200000 bytes by itself, so the place where good data stops is
    // known exactly.
    const auto [head, tail] = deflate_in_two(text, split);
    const uint32_t size = static_cast<uint32_t>(text.size());
    struct breakage {
        const char *what;
        std::string data;
        uint32_t declared;
        size_t good_until; // reads ending here or before succeed
    };
    // The byte 0x07 opens a final block of the reserved type 3. With a byte too many declared, all
    // 400000 real bytes still read. With one too few, the read that reaches the declared end fails
    // because the stream goes on, so good reads stop a byte before it, at 399998.
    const breakage cases[] = {
        {"cut after the first piece", head, size, split},
        {"reserved block type after the first piece", head + '\x07' + tail, size, split},
        {"declared a byte longer", head + tail, size + 1, size},
        {"declared a byte shorter", head + tail, size - 1, size - 2},
    };
    for (const breakage &c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::zip_writer writer;
        // Method 8 is deflate. The declared size goes in as given, even where it disagrees with
        // the data.
        writer.add_raw("broken.txt", 8, c.data, c.declared, fixtures::zip_crc(text));
        zip_resources_provider provider;
        ASSERT_TRUE(provider.open_archive(make_memory_resource(writer.bytes())));
        resource_data *entry = provider.access("broken.txt");
        ASSERT_NE(entry, nullptr);
        capture_log log;
        std::string got(4096, '\0');
        for (size_t at = 0; at < c.good_until; at += 4096) {
            // The last read is clipped to stop exactly at the limit: for 200000 it starts at
            // 196608 and takes 3392 bytes.
            const size_t count = std::min<size_t>(4096, c.good_until - at);
            ASSERT_TRUE(entry->read_chunk(got.data(), count, at)) << at;
            ASSERT_EQ(got.substr(0, count), text.substr(at, count)) << at;
        }
        EXPECT_EQ(log.text(), "");
        // The read that reaches the break fails; so does every read until the stream restarts.
        const size_t from = c.good_until - 10;
        // Starts 10 bytes before the limit and runs to the declared end, so good bytes come first
        // and the break lies inside the read. For a byte too many declared, that is 11 bytes from
        // 399990.
        std::string rest(c.declared - from, '\0');
        EXPECT_FALSE(entry->read_chunk(rest.data(), rest.size(), from));
        EXPECT_EQ(log.text(), "unable to read zip entry broken.txt: corrupt deflate data\n");
        // Asking again for the same range must not succeed on a stream that has already failed.
        EXPECT_FALSE(entry->read_chunk(rest.data(), rest.size(), from));
        // Going back to offset 0 decodes anew, so the good part is readable again after the
        // failure.
        ASSERT_TRUE(entry->read_chunk(got.data(), 100, 0)); // from the start again
        EXPECT_EQ(got.substr(0, 100), text.substr(0, 100));
        std::string whole(c.declared, '\0');
        // A whole read has to pass the break, so it fails although chunks before it succeed.
        EXPECT_FALSE(entry->read_all(whole.data()));
        entry->release();
    }
}

// Entries whose stored bytes overlap would inflate the same bytes again and again: such an
// archive is refused whole. Entries that end exactly where the next begins are honest.
TEST(zip_provider, entries_whose_data_overlap_refuse_the_archive)
{
    fixtures::zip_writer writer;
    writer.add_deflated("a.txt", std::string(20000, 'a'));
    writer.add_deflated("b.txt", std::string(20000, 'b'));
    const std::string honest = writer.bytes();
    const entry_fields a = fields(honest, "a.txt");
    const entry_fields b = fields(honest, "b.txt");
    // Shows that the writer leaves no gap: 30 fixed bytes, the 5-byte name and the packed data of
    // the first entry reach exactly to the second header. The cases below rely on this border.
    ASSERT_EQ(a.header_offset + 30 + 5 + a.packed, b.header_offset); // name "a.txt", no extra

    const struct {
        const char *what;
        uint32_t b_offset;
        bool opens;
    } cases[] = {
        {"b names a's header", a.header_offset, false},
        {"b starts inside a's data", b.header_offset - 10, false},
        {"b starts where a ends", b.header_offset, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = honest;
        // Only the offset in b's directory header changes; the local headers and data stay as they
        // are. The last case writes back the value already there and so checks that touching
        // entries are accepted.
        put32(zip, directory_header(zip, "b.txt") + 42, c.b_offset);
        capture_log log;
        zip_resources_provider provider;
        EXPECT_EQ(provider.open_archive(make_memory_resource(zip)), c.opens);
        // The message has to appear exactly when the archive is refused, so a refusal for another
        // reason fails the test too.
        EXPECT_EQ(log.contains("unable to open zip archive: the data of its entries overlap"), !c.opens) << log.text();
    }
}
