/*
 * Runs four reading threads and one writing thread against a chain of a zip archive and the folder
 * that holds it. Readers compare what they get with content that follows from the file number,
 * while the writer resets the folder and checks the merged name count. All report through one
 * atomic counter, checked once the threads are joined.
 */
#include "engine/resources/composite_resources_provider.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zuk_resources;

// Readers on several threads while a writer keeps resetting the folder and more files
// are open than the cache holds: handles are evicted and reopened under other readers.
TEST(resource_concurrency, readers_writers_and_evictions)
{
    test_support::temp_dir dir;
    const int files = 100;
    for (int i = 0; i < files; ++i)
        dir.write("f" + std::to_string(i), std::string(1000 + i, char('a' + i % 26)));
    dir.write("pack.zip", test_support::read_file(std::string(KESTRUNE_TEST_DATA) + "/info.zip"));
    const std::string inner = test_support::read_file(std::string(KESTRUNE_TEST_DATA) + "/zip_src/folder/inner.txt");

    file_resources_provider folder;
    folder.set_folder(dir.path().c_str());
    zip_resources_provider zip;
    // Has to be settled before any thread starts: returning past a joinable std::thread would
    // terminate the process.
    ASSERT_TRUE(zip.open_archive(folder.access("pack.zip")));
    composite_resources_provider chain;
    chain.add_provider(&zip);
    chain.add_provider(&folder);

    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // Spreads the readers over the files: round 1 of thread 2 reads (7 + 26) % 100 =
                // 33, which holds 1033 bytes of 'h'.
                int i = (round * 7 + t * 13) % files;
                std::string name = "f" + std::to_string(i);
                zuk_memory::tmp_buffer_ref data = read_resource_data(chain.access(name.c_str()));
                // The size comes first because byte 999 exists in every file but not in an empty
                // or short buffer.
                if (data.get_size() != size_t(1000 + i) ||
                    static_cast<const char *>(data.get_data())[999] != char('a' + i % 26))
                    ++failures;
                zuk_memory::tmp_buffer_ref entry = read_resource_data(chain.access("folder/inner.txt"));
                if (entry.get_size() != inner.size())
                    ++failures;
            }
        });
    }
    std::thread writer([&] {
        while (!stop) {
            folder.set_folder(dir.path().c_str());
            chain.lock();
            // The 100 numbered files, pack.zip, and four names from the archive.
            if (chain.get_resources_count() != files + 1 + 4)
                ++failures;
            chain.unlock();
        }
    });
    for (std::thread &t : readers)
        t.join();
    // The writer loops until this is set, so joining it earlier would wait forever.
    stop = true;
    writer.join();
    EXPECT_EQ(failures.load(), 0);
}
