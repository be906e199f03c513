#include "containers/qdf_file.h"
#include "containers/qdf_resources_provider.h"

#include "tests/fixtures/qdf_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

TEST(qdf, ranges_past_an_entry_or_into_a_missing_part_fail_cleanly)
{
    test_support::temp_dir dir;
    fixtures::qdf_writer w(100);
    w.add_at("a.bin", pattern(20, 1), 80).add_at("far.bin", pattern(50, 2), 230);
    ASSERT_TRUE(w.write(dir.file("datafile.qdf")));
    ASSERT_EQ(std::remove(dir.file("datafile.qdf2").c_str()), 0);

    qdf_resources_provider qdf;
    ASSERT_TRUE(qdf.open(dir.file("datafile.qdf").c_str())) << "a missing part does not stop the opening";
    test_support::capture_log log;
    EXPECT_EQ(read_entry(qdf, "a.bin", 10, 15), "<failed>");
    EXPECT_EQ(read_entry(qdf, "a.bin", 1, SIZE_MAX), "<failed>");
    EXPECT_EQ(log.text(), "") << "a range outside the entry fails without a message";

    EXPECT_EQ(read_entry(qdf, "far.bin", 50, 0), "<failed>");
    EXPECT_TRUE(log.contains("failed to read file far.bin: qdf archive " + dir.file("datafile.qdf") + "2 not found\n"))
        << log.text();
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
        {"missing file", "", "unable to open archive "},
        {"signature QDF2", with(0, "QDF2"), "invalid archive signature\n"},
        {"short header", good.substr(0, 23), "invalid archive signature\n"},
        {"part size 0", with(8, std::string(8, '\0')), "part size is 0"},
        {"index past the end", with(20, std::string("\xff\xff\x00\x00", 4)), "index runs past the end"},
        {"too many entries", with(16, std::string("\x00\x00\x01\x00", 4)), "more entries than the index can hold"},
        {"name without end", good.substr(0, 24 + 24 + 3), "index runs past the end"},
    };
    for (const auto &c : cases) {
        std::string path = dir.file(std::string(c.what) + ".qdf");
        if (!c.bytes.empty())
            dir.write(std::string(c.what) + ".qdf", c.bytes);
        test_support::capture_log log;
        qdf_file f;
        EXPECT_FALSE(f.open(path.c_str())) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.text();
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
            // A corrupted size is not allocated here; its reads must still fail cleanly.
            size_t size = r->get_size();
            std::string out(std::min<size_t>(size, 4096), '\0');
            if (size <= out.size())
                r->read_all(out.data());
            else
                r->read_chunk(out.data(), out.size(), size - out.size());
            r->release();
        }
    }
}

} // namespace
