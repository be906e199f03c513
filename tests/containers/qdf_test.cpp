#include "containers/qdf_file.h"
#include "containers/qdf_resources_provider.h"

#include "engine/memory/load_budget.h"
#include "engine/scene/scene_shared.h"
#include "tests/fixtures/bytes.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

std::string pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xff);
    return s;
}

std::string read_entry(qdf_resources_provider &qdf, const char *name, size_t count, size_t offset)
{
    zuk_resources::resource_data *r = qdf.access(name);
    if (!r)
        return "<absent>";
    std::string out(count, '\0');
    bool ok = r->read_chunk(out.data(), count, offset);
    r->release();
    return ok ? out : "<failed>";
}

// Reads the entry whole as a scene loader does, inside a load handed the bytes present: false
// when the read fails or the load refuses the size the index claims.
bool load_whole(qdf_resources_provider &qdf, const std::string &name)
{
    zuk_resources::resource_data *probe = qdf.access(name.c_str());
    const uint64_t packed = probe ? probe->get_packed_size() : 0;
    if (probe)
        probe->release();
    zuk_resources::set_resources_provider(&qdf);
    const bool read = zuk_memory::run_load(name, packed, [&] {
        zuk_memory::tmp_buffer_ref data;
        return zuk_scene::read_scene_resource(name.c_str(), data);
    });
    zuk_resources::set_resources_provider(nullptr);
    return read;
}

// The entry's resource reports `size` and every read of it fails: the whole of it, a byte of
// it, nothing of it.
void expect_unreadable(qdf_resources_provider &qdf, const std::string &name, size_t size)
{
    zuk_resources::resource_data *r = qdf.access(name.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_size(), size);
    // A claim too large to hold is refused before anything is written.
    std::string out(std::clamp<size_t>(size, 1, 1 << 20), '\0');
    EXPECT_FALSE(r->read_all(out.data()));
    EXPECT_FALSE(r->read_chunk(out.data(), 1, 0));
    EXPECT_FALSE(r->read_chunk(out.data(), 0, 0));
    r->release();
    EXPECT_FALSE(load_whole(qdf, name));
}

TEST(qdf, entries_read_across_any_number_of_parts)
{
    test_support::temp_dir dir;
    const std::string crossing = pattern(20, 1), exact = pattern(20, 2), long_one = pattern(1000, 3);
    fixtures::qdf_writer w(100);
    w.add_at("crossing.bin", crossing, 190)   // bytes 90..99 of part 1 and 0..9 of part 2
        .add_at("exact_end.bin", exact, 280)  // ends exactly where part 2 ends
        .add_at("long.bin", long_one, 300);   // parts 3 to 12
    ASSERT_TRUE(w.write(dir.file("datafile.qdf")));

    qdf_resources_provider qdf;
    ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
    EXPECT_EQ(read_entry(qdf, "crossing.bin", 20, 0), crossing);
    EXPECT_EQ(read_entry(qdf, "exact_end.bin", 20, 0), exact);

    zuk_resources::resource_data *r = qdf.access("long.bin");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->get_size(), long_one.size());
    std::string whole(long_one.size(), '\0');
    EXPECT_TRUE(r->read_all(whole.data()));
    EXPECT_EQ(whole, long_one);
    r->release();

    // Chunks that start and end on either side of boundaries, or exactly on them.
    const struct {
        size_t offset, count;
    } chunks[] = {{0, 1}, {0, 100}, {95, 10}, {100, 100}, {99, 302}, {1, 998}, {999, 1}, {450, 0}};
    for (const auto &c : chunks)
        EXPECT_EQ(read_entry(qdf, "long.bin", c.count, c.offset), long_one.substr(c.offset, c.count))
            << c.offset << "+" << c.count;
}

TEST(qdf, ranges_past_an_entry_fail_cleanly)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(100);
    w.add_at("a.bin", pattern(20, 1), 80);
    ASSERT_TRUE(w.write(dir.file("datafile.qdf")));

    qdf_resources_provider qdf;
    ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
    test_support::capture_log log;
    EXPECT_EQ(read_entry(qdf, "a.bin", 10, 15), "<failed>");
    EXPECT_EQ(read_entry(qdf, "a.bin", 1, SIZE_MAX), "<failed>");
    EXPECT_EQ(log.text(), "") << "a range outside the entry fails without a message";
}

// Sets the offset and size of the index record whose name is `name`.
std::string with_range(std::string image, const std::string &name, uint64_t offset, uint64_t size)
{
    const size_t at = image.find(name + std::string(1, '\0'));
    fixtures::byte_sink words(false);
    words.u64(offset);
    words.u64(size);
    image.replace(at - 24 + 4, 16, words.bytes());
    return image;
}

// An entry not wholly in the parts present stays listed. Reads of its bytes that are there
// succeed; a read reaching a part file that is missing fails and names that part. It keeps its
// stored size wherever the rest of it lies, so that a whole read fails (a damaged file never
// reads as an empty one); a load reading it is handed only the bytes present.
TEST(qdf, entries_past_the_parts_present_stay_listed_and_read_what_is_there)
{
    fixtures::qdf_writer w(100);
    // The index ends at byte 161.
    w.add_at("kept.bin", pattern(20, 1), 170)        // part 1
        .add_at("crossing.bin", pattern(20, 2), 290) // parts 2 and 3
        .add_at("after.bin", pattern(40, 3), 380)    // parts 3 and 4
        .add_at("last.bin", pattern(50, 4), 430);    // part 4, the last
    const std::string image = w.image();
    auto cut_into_parts = [](const std::string &bytes, size_t part) {
        std::vector<std::string> parts;
        for (size_t at = 0; at < bytes.size(); at += part)
            parts.push_back(bytes.substr(at, part));
        return parts;
    };
    const std::vector<std::string> parts = cut_into_parts(image, 100);
    ASSERT_EQ(parts.size(), 5u);
    const std::vector<std::string> order = {"kept.bin", "crossing.bin", "after.bin", "last.bin"};
    const std::map<std::string, size_t> offsets = {
        {"kept.bin", 170}, {"crossing.bin", 290}, {"after.bin", 380}, {"last.bin", 430}};

    struct range {
        size_t offset, count; // count 0: no such read
    };
    struct partial {
        const char *name;
        uint64_t size, packed;
        range readable, unreadable; // the bytes there, and a read one byte further
        const char *part_not_found;  // the part the unreadable read reaches that is not there
        const char *whole_not_found; // the part a whole read reaches that is not there
    };
    const struct {
        const char *what;
        std::vector<std::string> parts;
        std::vector<partial> partly;
    } cases[] = {
        {"a size of 2^40 in a small archive", cut_into_parts(with_range(image, "kept.bin", 170, uint64_t(1) << 40), 100),
         {{"kept.bin", uint64_t(1) << 40, 310, {0, 310}, {0, 311}, nullptr, nullptr}}},
        {"a range past 2^64", cut_into_parts(with_range(image, "after.bin", UINT64_MAX - 9, 40), 100),
         {{"after.bin", 40, 0, {0, 0}, {0, 1}, "184467440737095516", nullptr}}},
        {"a part that is missing",
         {parts[0], parts[1], parts[2], parts[3]},
         {{"after.bin", 40, 20, {0, 20}, {0, 21}, "4", "4"}, {"last.bin", 50, 0, {0, 0}, {0, 1}, "4", "4"}}},
        {"a short part in the middle",
         {parts[0], parts[1], parts[2].substr(0, 95), parts[3], parts[4]},
         {{"crossing.bin", 20, 15, {0, 5}, {0, 6}, nullptr, nullptr}}},
        {"a last part one byte short",
         {parts[0], parts[1], parts[2], parts[3], parts[4].substr(0, 79)},
         {{"last.bin", 50, 49, {0, 49}, {0, 50}, nullptr, nullptr}}},
        {"a last part that ends with the entry", {parts[0], parts[1], parts[2], parts[3], parts[4].substr(0, 80)}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::temp_dir dir;
        for (size_t i = 0; i < c.parts.size(); ++i)
            dir.write(i ? "datafile.qdf" + std::to_string(i) : "datafile.qdf", c.parts[i]);
        test_support::capture_log log;
        qdf_resources_provider qdf;
        ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
        const std::string opened = log.text(); // the reads below clear the log
        // Every entry keeps its slot.
        ASSERT_EQ(qdf.get_resources_count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(qdf.get_resource_name(i), order[static_cast<size_t>(i)]);

        for (const std::string &name : order) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(qdf.has(name.c_str()));
            const auto odd = std::find_if(c.partly.begin(), c.partly.end(), [&](const partial &p) { return p.name == name; });
            EXPECT_EQ(opened.find("entry " + name + " lies past the end of its parts") != std::string::npos,
                      odd != c.partly.end())
                << opened;
            if (odd == c.partly.end()) {
                // Read whole, as loaders read it.
                const zuk_memory::tmp_buffer_ref bytes = zuk_resources::read_resource_data(qdf.access(name.c_str()));
                ASSERT_FALSE(bytes.empty());
                EXPECT_EQ(std::string(static_cast<const char *>(bytes.get_data()), bytes.get_size()),
                          image.substr(offsets.at(name), bytes.get_size()));
                continue;
            }
            zuk_resources::resource_data *r = qdf.access(name.c_str());
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->get_size(), odd->size);
            EXPECT_EQ(r->get_packed_size(), odd->packed);
            r->release();
            if (odd->readable.count) {
                EXPECT_EQ(read_entry(qdf, name.c_str(), odd->readable.count, odd->readable.offset),
                          image.substr(offsets.at(name) + odd->readable.offset, odd->readable.count));
            }
            const std::string not_found = "failed to read file " + name + ": qdf archive " + dir.file("datafile.qdf");
            log.clear();
            EXPECT_EQ(read_entry(qdf, name.c_str(), odd->unreadable.count, odd->unreadable.offset), "<failed>");
            if (odd->part_not_found)
                EXPECT_EQ(log.text(), not_found + odd->part_not_found + " not found\n");
            else
                EXPECT_EQ(log.text(), "");
            // Read whole, it fails with the loader's line, or past the load's limit when the
            // size claimed passes what its bytes present allow.
            log.clear();
            EXPECT_FALSE(load_whole(qdf, name));
            const std::string unreadable = "unable to load scene resource: unable to read resource " + name + "\n";
            if (odd->size > zuk_memory::load_budget::allowance)
                EXPECT_EQ(log.text(), name + ": the load reached its limit of " +
                                          std::to_string(16 * odd->packed + zuk_memory::load_budget::allowance) +
                                          " bytes; the rest is left out\n");
            else if (odd->whole_not_found)
                EXPECT_EQ(log.text(), not_found + odd->whole_not_found + " not found\n" + unreadable);
            else
                EXPECT_EQ(log.text(), unreadable);
        }
    }
}

// An empty read needs the part its position lies in: an empty entry placed in a missing part
// fails and names it, from the first position of that part on; one in a part present (short
// or not) reads.
TEST(qdf, an_empty_read_in_a_missing_part_fails_and_names_it)
{
    fixtures::qdf_writer w(100);
    w.add("a.bin", pattern(10, 1)).add("empty.bin", "");
    const std::string image = w.image();
    ASSERT_LE(image.size(), 100u); // one part, shorter than the part size
    const struct {
        uint64_t offset;
        const char *part_not_found; // null: the read succeeds
    } cases[] = {{80, nullptr}, {99, nullptr}, {100, "1"}, {250, "2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        test_support::temp_dir dir;
        dir.write("datafile.qdf", with_range(image, "empty.bin", c.offset, 0));
        qdf_resources_provider qdf;
        ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
        test_support::capture_log log;
        zuk_resources::resource_data *r = qdf.access("empty.bin");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->get_size(), 0u);
        char out = 0;
        EXPECT_EQ(r->read_chunk(&out, 0, 0), c.part_not_found == nullptr);
        EXPECT_EQ(r->read_all(&out), c.part_not_found == nullptr);
        r->release();
        const std::string line = c.part_not_found ? "failed to read file empty.bin: qdf archive " +
                                                        dir.file("datafile.qdf") + c.part_not_found + " not found\n"
                                                  : "";
        EXPECT_EQ(log.text(), line + line);
    }
}

TEST(qdf, a_part_size_of_0_opens_and_every_read_fails)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(0);
    w.add("a.bin", pattern(30, 1)).add("b.bin", pattern(10, 2)).add("claims.bin", pattern(10, 3));
    dir.write("datafile.qdf", with_range(w.image(), "claims.bin", 0, uint64_t(1) << 40));

    test_support::capture_log log;
    qdf_resources_provider qdf;
    ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
    EXPECT_TRUE(qdf.has("a.bin"));
    EXPECT_TRUE(qdf.has("b.bin"));
    ASSERT_TRUE(qdf.has("claims.bin"));
    expect_unreadable(qdf, "a.bin", 30);
    expect_unreadable(qdf, "b.bin", 10);
    expect_unreadable(qdf, "claims.bin", uint64_t(1) << 40); // the load refuses the claim
}

TEST(qdf, names_use_slashes_and_a_later_duplicate_wins)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(1 << 16);
    w.add("a/b/c.fhm", "first").add("dup.txt", "older").add("dup.txt", "newer");
    ASSERT_TRUE(w.write(dir.file("datafile.qdf")));

    qdf_resources_provider qdf;
    ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str()));
    EXPECT_TRUE(qdf.has("a/b/c.fhm"));
    EXPECT_EQ(read_entry(qdf, "a/b/c.fhm", 5, 0), "first");
    EXPECT_EQ(read_entry(qdf, "dup.txt", 5, 0), "newer");
    EXPECT_FALSE(qdf.has("A/B/C.FHM"));
    EXPECT_FALSE(qdf.has(nullptr));
    EXPECT_EQ(qdf.access(nullptr), nullptr);
    EXPECT_EQ(qdf.get_resources_count(), 3);
    EXPECT_STREQ(qdf.get_resource_name(0), "a/b/c.fhm");
    EXPECT_EQ(qdf.get_resource_name(3), nullptr);
    EXPECT_EQ(qdf.get_resource_name(-1), nullptr);
}

TEST(qdf, bad_headers_are_refused_with_a_message)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(1 << 16);
    w.add("x.bin", pattern(40, 5));
    const std::string good = w.image();

    auto with = [&](size_t at, const std::string &bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const struct {
        const char *what;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"missing file", "", ".qdf: No such file or directory\n"}, // the system's reason follows the path
        {"plain/as folder", "", ".qdf: Not a directory\n"},
        {"signature QDF2", with(0, "QDF2"), "invalid archive signature\n"},
        {"short header", good.substr(0, 23), "invalid archive signature\n"},
        {"index past the end", with(20, std::string("\xff\xff\x00\x00", 4)), "index runs past the end"},
        {"too many entries", with(16, std::string("\x00\x00\x01\x00", 4)), "more entries than the index can hold"},
        {"name without end", good.substr(0, 24 + 24 + 3), "index runs past the end"},
    };
    dir.write("plain", "a file where a folder should be");
    for (const auto &c : cases) {
        std::string path = dir.file(std::string(c.what) + ".qdf");
        if (!c.bytes.empty())
            dir.write(std::string(c.what) + ".qdf", c.bytes);
        test_support::capture_log log;
        qdf_file f;
        EXPECT_FALSE(f.open(path.c_str())) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
        if (c.bytes.empty()) {
            EXPECT_TRUE(log.contains("unable to open archive " + path + ": ")) << log.text();
        }
        EXPECT_FALSE(f.is_open());
    }

    // An unterminated last name inside a consistent header.
    std::string cut = good;
    size_t name_end = cut.find("x.bin") + 5;
    cut[name_end] = 'y';
    dir.write("unterminated.qdf", cut.substr(0, name_end + 1));
    std::string patched = test_support::read_file(dir.file("unterminated.qdf"));
    patched[20] = static_cast<char>(name_end + 1 - 24);
    patched[21] = 0;
    dir.write("unterminated.qdf", patched);
    test_support::capture_log log;
    qdf_file f;
    EXPECT_FALSE(f.open(dir.file("unterminated.qdf").c_str()));
    EXPECT_TRUE(log.contains("an entry name runs past the index")) << log.text();
}

TEST(qdf, truncated_and_corrupted_archives_never_read_out_of_bounds)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(64);
    w.add("one.bin", pattern(70, 1)).add("dir\\two.bin", pattern(30, 2)).add("three.bin", pattern(5, 3));
    const std::string image = w.image();
    const std::string path = dir.file("t.qdf");
    test_support::capture_log quiet;

    for (size_t n = 0; n <= image.size(); ++n) {
        dir.write("t.qdf", image.substr(0, n));
        qdf_resources_provider qdf;
        if (!qdf.open(path.c_str()))
            continue;
        for (int i = 0; i < qdf.get_resources_count(); ++i) {
            zuk_resources::resource_data *r = qdf.access(qdf.get_resource_name(i));
            ASSERT_NE(r, nullptr);
            std::string out(r->get_size(), '\0');
            r->read_all(out.data());
            r->release();
        }
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = image;
        for (int k = 0; k < 4; ++k)
            bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
        dir.write("t.qdf", bytes);
        qdf_resources_provider qdf;
        if (!qdf.open(path.c_str()))
            continue;
        for (int i = 0; i < qdf.get_resources_count(); ++i) {
            zuk_resources::resource_data *r = qdf.access(qdf.get_resource_name(i));
            ASSERT_NE(r, nullptr);
            // Read whole as loaders read it, inside a load: a size that runs on past the last
            // part is the index's claim, which only the load's limit bounds.
            zuk_memory::run_load("t.qdf", r->get_packed_size(), [&] { zuk_resources::read_resource_data(r); });
        }
    }
}

} // namespace
