/*
 * Checks a provider that serves files below one folder, from name resolution to the shared cache
 * of open handles. set_folder fixes the base path, has and access resolve names against it, and
 * access hands out a resource that the caller must release, directly or by passing it to
 * read_resource_data. Open handles sit in one cache keyed by full path, so a resource can lose its
 * handle and reopen the file by name. Most failures are verified through the exact log text as
 * well as the return value.
 */
#include "engine/resources/file_resources_provider.h"
#include "tests/engine/resources/provider_listing.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace zuk_resources;
using resources_test::as_text;
using resources_test::sorted_names;
using test_support::capture_log;
using test_support::temp_dir;

namespace {

// Runs a test body with the working directory set to a folder.
struct working_directory {
    // Initialized before the constructor body runs, so it holds the old directory even though the
    // body changes it. The working directory belongs to the whole process, so leaving it changed
    // would affect later tests.
    std::filesystem::path saved = std::filesystem::current_path();
    explicit working_directory(const std::string &path) { std::filesystem::current_path(path); }
    ~working_directory() { std::filesystem::current_path(saved); }
};

} // namespace

TEST(file_provider, names_resolve_inside_the_folder)
{
    temp_dir dir;
    dir.write("root/a.txt", "A");
    dir.write("root/sub/b.txt", "B");
    // A real file just above the served folder: a name that climbed out would find it, so a
    // refusal cannot be confused with a missing file.
    dir.write("outside.txt", "secret");
    // Kept in a named string because the table below stores only its c_str pointer.
    const std::string absolute = dir.path() + "/outside.txt";
    file_resources_provider provider;
    ASSERT_TRUE(provider.set_folder((dir.path() + "/root").c_str()));

    enum outcome { found, missing, refused, folder };
    // Names are resolved as text before the disk is asked: sub/../a.txt goes down one level and
    // back up to a.txt, while sub/../../outside.txt ends one level above the folder and is
    // refused. Backslashes count as separators and doubled ones collapse. An absolute path is
    // refused even when the file exists.
    const struct {
        const char *name;
        outcome expected;
        const char *bytes;
    } cases[] = {
        {"a.txt", found, "A"},
        {"sub/b.txt", found, "B"},
        {"sub\\b.txt", found, "B"},
        {"sub//b.txt", found, "B"},
        {"./a.txt", found, "A"},
        {"sub/./b.txt", found, "B"},
        {"sub/../a.txt", found, "A"},
        {"objects/../sub/b.txt", found, "B"}, // the folder on the way need not exist
        {"missing.txt", missing, nullptr},
        {"A.TXT", missing, nullptr}, // exact letter case unless the fallback is on
        {"sub", folder, nullptr},
        {"../outside.txt", refused, nullptr},
        {"sub/../../outside.txt", refused, nullptr},
        {"..\\outside.txt", refused, nullptr},
        {"/etc/hostname", refused, nullptr},
        {absolute.c_str(), refused, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        capture_log log;
        bool has = provider.has(c.name);
        std::string has_log = log.text();
        // Separates the lines of has from those of access, since the two differ for a missing
        // name.
        log.clear();
        resource_data *data = provider.access(c.name);
        std::string access_log = log.text();
        switch (c.expected) {
        case found:
            EXPECT_TRUE(has);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(as_text(read_resource_data(data)), c.bytes);
            EXPECT_EQ(access_log, "");
            break;
        case missing:
            EXPECT_FALSE(has);
            EXPECT_EQ(data, nullptr);
            // Asking whether a name exists is a normal question and stays silent; only access
            // reports the miss.
            EXPECT_EQ(has_log, "");
            EXPECT_EQ(access_log, std::string("unable to access file: ") + c.name + " at path " + provider.get_folder() + "\n");
            break;
        case folder:
            EXPECT_TRUE(has); // folder packs are found this way
            EXPECT_EQ(data, nullptr);
            EXPECT_NE(access_log.find("unable to access file: sub at path "), std::string::npos);
            break;
        case refused:
            EXPECT_FALSE(has);
            EXPECT_EQ(data, nullptr);
            // One line each time, and no attempt to open anything.
            EXPECT_EQ(has_log, std::string("unable to access file: name outside the folder ") + c.name + "\n");
            EXPECT_EQ(access_log, has_log);
            break;
        }
    }
    capture_log log;
    EXPECT_EQ(provider.access(nullptr), nullptr);
    EXPECT_EQ(log.text(), "unable to access file: invalid name\n");
    EXPECT_FALSE(provider.has(nullptr));
}

TEST(file_provider, case_insensitive_fallback_when_switched_on)
{
    temp_dir dir;
    dir.write("Data/Textures/Sky.TGA", "sky");
    file_resources_provider provider;
    ASSERT_TRUE(provider.set_folder(dir.path().c_str()));
    {
        capture_log log;
        EXPECT_FALSE(provider.has("data/textures/sky.tga"));
        EXPECT_EQ(provider.access("data/textures/sky.tga"), nullptr);
    }
    // Takes effect on the folder already set, without another set_folder. Folder parts are matched
    // as well as the file name.
    provider.set_case_insensitive(true);
    EXPECT_TRUE(provider.has("data/textures/sky.tga"));
    EXPECT_TRUE(provider.has("DATA/textures"));
    EXPECT_EQ(as_text(read_resource_data(provider.access("data\\TEXTURES\\sky.tga"))), "sky");
    EXPECT_EQ(as_text(read_resource_data(provider.access("Data/Textures/Sky.TGA"))), "sky");
    capture_log log;
    EXPECT_FALSE(provider.has("data/textures/cloud.tga"));
    EXPECT_FALSE(provider.has("data/../../x")); // still refused first
}

TEST(file_provider, set_folder_cleans_and_checks_the_path)
{
    temp_dir dir;
    dir.make_dir("game");
    dir.write("plain.txt", "x");
    // Declared after dir, so it is destroyed first and the process leaves the folder before dir is
    // destroyed.
    working_directory cwd(dir.path());
    file_resources_provider provider;

    const struct {
        const char *path;
        bool result;
        const char *folder;
        const char *log;
    } cases[] = {
        {".\\game\\", true, "game/", ""},
        {"game", true, "game/", ""},
        {"game//", true, "game/", ""},
        {"./", true, "./", ""},
        {".", true, "./", ""},
        {"", true, "", ""},
        {"nowhere\\", false, "nowhere/", "warning: unable to stat at path nowhere\\, probably does not exist\n"},
        {"plain.txt", false, "plain.txt/", "warning: specified path is not a directory plain.txt\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        capture_log log;
        EXPECT_EQ(provider.set_folder(c.path), c.result);
        EXPECT_EQ(provider.get_folder(), c.folder);
        EXPECT_EQ(log.text(), c.log);
    }
    // Null also clears the folder, which still held plain.txt/ from the last case.
    EXPECT_FALSE(provider.set_folder(nullptr));
    EXPECT_EQ(provider.get_folder(), "");
}

TEST(file_provider, lists_files_recursively_and_again_after_set_folder)
{
    temp_dir dir;
    dir.write("top.txt", "1");
    dir.write("sub/inner.txt", "2");
    dir.write("sub/deeper/leaf.txt", "3");
    dir.make_dir("empty");
    file_resources_provider provider;
    ASSERT_TRUE(provider.set_folder(dir.path().c_str()));
    // Sorted because directory order is unspecified. The folder named empty adds no name of its
    // own.
    EXPECT_EQ(sorted_names(provider), (std::vector<std::string>{"sub/deeper/leaf.txt", "sub/inner.txt", "top.txt"}));

    // Changes on disk show only after the folder is set again.
    dir.write("late.txt", "4");
    // The listing made above is kept, so late.txt does not show yet.
    EXPECT_EQ(sorted_names(provider).size(), 3u);
    provider.set_folder(dir.path().c_str());
    EXPECT_EQ(sorted_names(provider).size(), 4u);

    // With no folder, names are relative to the working directory, without "./".
    working_directory cwd(dir.path() + "/sub");
    file_resources_provider here;
    EXPECT_EQ(sorted_names(here), (std::vector<std::string>{"deeper/leaf.txt", "inner.txt"}));
    EXPECT_EQ(as_text(read_resource_data(here.access("deeper/leaf.txt"))), "3");

    file_resources_provider gone;
    capture_log log;
    // The path is kept although the check fails, so the failure shows up again when the listing
    // tries to enumerate it. The log then holds more than one message, hence contains.
    gone.set_folder((dir.path() + "/nowhere").c_str());
    EXPECT_TRUE(sorted_names(gone).empty());
    EXPECT_TRUE(log.contains("unable to enumerate folder " + dir.path() + "/nowhere/"));
}

TEST(file_provider, file_resource_reads_and_their_errors)
{
    temp_dir dir;
    dir.write("data.bin", "0123456789");
    dir.write("empty.bin", "");
    file_resources_provider provider;
    provider.set_folder(dir.path().c_str());

    resource_data *data = provider.access("data.bin");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->get_size(), 10u);
    char chunk[4] = {};
    // Arguments are buffer, count and offset; 6 + 4 = 10 ends exactly at the file size and is
    // allowed.
    EXPECT_TRUE(data->read_chunk(chunk, 4, 6));
    EXPECT_EQ(std::string(chunk, 4), "6789");
    // For a file of 10 bytes, 4 at offset 7 would end at 11, and even 1 byte at offset 10 is too
    // many. With SIZE_MAX the sum 2 + SIZE_MAX wraps around to 1, so a check that merely adds
    // count and offset would let it through. A count of zero is refused too.
    const struct {
        size_t count;
        size_t offset;
        const char *log;
    } bad_chunks[] = {
        {0, 0, "unable to read file data chunk: invalid size\n"},
        {4, 7, "unable to read file data chunk: invalid size\n"},
        {1, 10, "unable to read file data chunk: invalid size\n"},
        {2, SIZE_MAX, "unable to read file data chunk: invalid size\n"},
    };
    for (const auto &c : bad_chunks) {
        capture_log log;
        EXPECT_FALSE(data->read_chunk(chunk, c.count, c.offset));
        EXPECT_EQ(log.text(), c.log);
    }
    {
        capture_log log;
        // One byte at offset 0 is a valid range, so the null pointer alone causes the failure.
        EXPECT_FALSE(data->read_chunk(nullptr, 1, 0));
        EXPECT_FALSE(data->read_all(nullptr));
        EXPECT_EQ(log.text(), "unable to read file data chunk: invalid data pointer\n"
                              "unable to read file data: invalid data pointer\n");
    }
    data->release();

    // An empty file: a null destination fails quietly, and the whole read is empty.
    capture_log log;
    resource_data *empty = provider.access("empty.bin");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_size(), 0u);
    EXPECT_FALSE(empty->read_all(nullptr));
    empty->release();
    EXPECT_EQ(log.text(), "");
    // Empty content and a failed read both give an empty buffer; only the log tells them apart, as
    // the missing file below shows.
    EXPECT_TRUE(read_resource_data(provider.access("empty.bin")).empty());
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(read_resource_data(provider.access("missing.bin")).empty());
    EXPECT_NE(log.text(), "");
}

TEST(file_provider, file_shrunk_after_open_reads_as_a_failure)
{
    temp_dir dir;
    std::string path = dir.write("data.bin", std::string(1 << 20, 'x')); // past any stdio buffer
    file_resources_provider provider;
    provider.set_folder(dir.path().c_str());
    resource_data *data = provider.access("data.bin");
    ASSERT_NE(data, nullptr);
    // Cut after access, when the resource already took its size from the open file; the read then
    // finds 10 bytes where 1048576 are expected.
    std::filesystem::resize_file(path, 10);
    capture_log log;
    EXPECT_TRUE(read_resource_data(data).empty()); // never the stale pool bytes
    EXPECT_EQ(log.text(), "unable to read file data: unexpected size of readen data\n");
}

TEST(file_provider, sixty_fifth_open_file_evicts_the_oldest_handle)
{
    temp_dir dir;
    file_resources_provider provider;
    provider.set_folder(dir.path().c_str());
    std::vector<resource_data *> open;
    for (int i = 0; i < 65; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        dir.write(name, "content " + std::to_string(i));
        // The resources are all held open, so only the cache limit can close a handle.
        open.push_back(provider.access(name.c_str()));
        ASSERT_NE(open.back(), nullptr);
    }
    file_ref::lru &cache = file_ref::get_lru();
    // The cache holds 64 handles: opening f64 as the 65th pushes out f0, the least recently used.
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_FALSE(cache.contains((dir.path() + "/f0.txt").c_str()));
    EXPECT_TRUE(cache.contains((dir.path() + "/f1.txt").c_str()));
    EXPECT_TRUE(cache.contains((dir.path() + "/f64.txt").c_str()));

    // The evicted resource reopens its file by name; that evicts the next oldest.
    char bytes[9] = {};
    // The cache is full again at this point, so bringing f0 back costs f1 its handle and the size
    // stays at 64.
    EXPECT_TRUE(open[0]->read_chunk(bytes, 9, 0));
    EXPECT_EQ(std::string(bytes, 9), "content 0");
    EXPECT_TRUE(cache.contains((dir.path() + "/f0.txt").c_str()));
    EXPECT_FALSE(cache.contains((dir.path() + "/f1.txt").c_str()));
    EXPECT_EQ(cache.size(), 64u);

    // Each read also releases its resource and closes the handle. f1 has to be reopened on the
    // way, and after all 65 the cache must be empty.
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(as_text(read_resource_data(open[i])), "content " + std::to_string(i));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(file_provider, two_resources_of_one_file_share_its_handle)
{
    temp_dir dir;
    dir.write("shared.bin", "shared");
    file_resources_provider provider;
    provider.set_folder(dir.path().c_str());
    resource_data *first = provider.access("shared.bin");
    resource_data *second = provider.access("shared.bin");
    ASSERT_TRUE(first && second);
    first->release(); // closes the shared handle
    // The handle belongs to the path and not to one resource, so the second one has lost it as
    // well and must reopen the file for its read.
    EXPECT_FALSE(file_ref::get_lru().contains((dir.path() + "/shared.bin").c_str()));
    EXPECT_EQ(as_text(read_resource_data(second)), "shared");
}

TEST(file_provider, a_fifo_is_refused_without_waiting_for_a_writer)
{
    temp_dir dir;
    dir.write("real.txt", "real");
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link leads to the same FIFO, so the file type has to be checked on the target and not on
    // the link itself.
    std::filesystem::create_symlink(fifo, dir.file("link"));
    file_resources_provider provider;
    provider.set_folder(dir.path().c_str());

    for (const char *name : {"pipe", "link"}) {
        SCOPED_TRACE(name);
        capture_log log;
        // The name exists on disk, but has accepts just what could be served or listed as a
        // folder.
        EXPECT_FALSE(provider.has(name));
        // Opened on another thread: a reader that blocks is let go by a writer after the bound.
        auto opened = std::async(std::launch::async, [&] { return provider.access(name); });
        // Opening a FIFO for reading normally waits until someone opens it for writing. The time
        // limit turns such a wait into a reported failure.
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "opening a FIFO blocked";
            // With a reader waiting, this open succeeds and wakes it. With none, O_NONBLOCK makes
            // it fail at once instead of blocking this thread too.
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // Waits for the other thread, which uses name and provider by reference, so both must
        // still be alive here. The log is complete only after this.
        resource_data *data = opened.get();
        EXPECT_EQ(data, nullptr);
        if (data)
            data->release();
        EXPECT_TRUE(log.contains("unable to open " + dir.file(name) + ": not a regular file\n")) << log.text();
        EXPECT_TRUE(log.contains(std::string("unable to access file: ") + name + " at path ")) << log.text();
    }
    // The FIFO and the link to it are left out of the listing as well.
    EXPECT_EQ(sorted_names(provider), std::vector<std::string>{"real.txt"});
}
