/*
 * Exercises the lookup of custom location packs, which are zip files or folders below locations/,
 * and the listing of data files beside the program. The pack tests put their files in a
 * memory_provider, make it current with scoped_provider and then call the free functions, counting
 * provider calls to see what is answered from memory. Those functions remember packs between
 * calls, so the pack tests use different names. The listing test works on real files instead and
 * removes them itself.
 */
#include "containers/custom_locations.h"
#include "containers/data_folders.h"

#include "engine/resources/app_path.h"
#include "tests/containers/memory_resource.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using containers_test::memory_provider;
using containers_test::scoped_provider;

namespace {

// A real zip archive made by the zip program from the given files.
std::string make_zip(const std::vector<std::pair<std::string, std::string>> &files)
{
    test_support::temp_dir dir;
    std::string list;
    for (const auto &file : files) {
        dir.write("in/" + file.first, file.second);
        list += " '" + file.first + "'";
    }
    // The zip program runs inside in/, so the names are stored as info.xml and not as in/info.xml.
    // Single quotes keep spaces in a name together; a name that itself holds a single quote would
    // break the command.
    const std::string command = "cd '" + dir.path() + "/in' && zip -q -r ../pack.zip" + list;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return test_support::read_file(dir.file("pack.zip"));
}

std::string read_all(zuk_resources::resources_provider &provider, const char *name)
{
    zuk_resources::resource_data *resource = provider.access(name);
    if (!resource)
        return "<none>";
    std::string bytes(resource->get_size(), '\0');
    EXPECT_TRUE(resource->read_all(bytes.data()));
    resource->release();
    return bytes;
}

} // namespace

TEST(custom_locations, location_name_form)
{
    for (const char *good : {"island", "island.zip", "sub/pack.zip", "a/b/c", "name with spaces"})
        EXPECT_TRUE(is_valid_location_name(good)) << good;
    for (const char *bad : {"", "/abs", "a\\b", "a//b", "a/", "./a", "a/./b", "..", "a/..", "../x"})
        EXPECT_FALSE(is_valid_location_name(bad)) << bad;
    EXPECT_FALSE(is_valid_location_name(std::string(300, 'a')));
    // The explicit length keeps the zero byte in the string. Built from the literal alone it would
    // stop at "a", which is a valid name.
    EXPECT_FALSE(is_valid_location_name(std::string("a\0b", 3)));
}

TEST(custom_locations, is_custom_location_remembers_the_last_pack_found)
{
    memory_provider provider;
    provider.add("locations/remembered.zip", "zip bytes");
    provider.add("locations/folder_pack/info.xml", "<location/>");
    scoped_provider current(provider);

    EXPECT_TRUE(is_custom_location("remembered.zip"));
    EXPECT_TRUE(is_custom_location("remembered.zip"));
    // The second call is answered from the remembered name without asking the provider. A miss
    // costs one more lookup but does not replace what is remembered, so the count stays at 2
    // afterwards.
    EXPECT_EQ(provider.has_calls, 1);
    EXPECT_FALSE(is_custom_location("absent"));
    EXPECT_EQ(provider.has_calls, 2);
    EXPECT_TRUE(is_custom_location("remembered.zip")); // not forgotten by the miss
    EXPECT_EQ(provider.has_calls, 2);
    // The provider holds no file of this name, only one below it: that is enough for a folder to
    // count as a pack.
    EXPECT_TRUE(is_custom_location("folder_pack"));

    // Malformed names never reach the provider; the empty name is no pack.
    test_support::capture_log log;
    const int calls = provider.has_calls;
    for (const char *bad : {"", "../remembered.zip", "/locations/x", "a\\b", "a//b", "."})
        EXPECT_FALSE(is_custom_location(bad)) << bad;
    EXPECT_EQ(provider.has_calls, calls);
    EXPECT_TRUE(log.contains("invalid location name: ../remembered.zip\n"));
}

TEST(custom_locations, zip_pack_opens_once_per_name)
{
    memory_provider provider;
    provider.add("locations/first.zip", make_zip({{"info.xml", "<first/>"}, {"heights.bin", "HHHH"}}));
    provider.add("locations/sub/second.zip", make_zip({{"info.xml", "<second/>"}}));
    provider.add("locations/broken.zip", "PK this is no archive");
    scoped_provider current(provider);

    zuk_resources::resources_provider &first = get_custom_location_provider("first.zip");
    EXPECT_EQ(read_all(first, "info.xml"), "<first/>");
    EXPECT_EQ(read_all(first, "heights.bin"), "HHHH");
    // Taken after the reads, so that only a second opening of the pack could raise the count.
    const int accesses = provider.access_calls;
    EXPECT_EQ(&get_custom_location_provider("first.zip"), &first);
    EXPECT_EQ(provider.access_calls, accesses); // not opened again

    zuk_resources::resources_provider &second = get_custom_location_provider("sub/second.zip");
    EXPECT_EQ(read_all(second, "info.xml"), "<second/>");
    EXPECT_FALSE(second.has("heights.bin"));

    test_support::capture_log log;
    // The function returns a reference and so has no null to give. A broken, missing, malformed or
    // empty name yields a provider in which nothing is found.
    zuk_resources::resources_provider &broken = get_custom_location_provider("broken.zip");
    EXPECT_FALSE(broken.has("info.xml"));
    EXPECT_TRUE(log.contains("unable to open location pack locations/broken.zip"));
    EXPECT_FALSE(get_custom_location_provider("missing.zip").has("info.xml"));
    EXPECT_FALSE(get_custom_location_provider("../first.zip").has("info.xml"));
    EXPECT_FALSE(get_custom_location_provider("").has("info.xml"));
}

TEST(custom_locations, folder_pack_serves_the_files_below_it)
{
    memory_provider provider;
    provider.add("locations/valley/info.xml", "<valley/>");
    provider.add("locations/valley/objects/hut.obj", "v 0 0 0");
    // Shares the first letters of "valley", so a prefix match that left out the slash would
    // wrongly list this file in the pack.
    provider.add("locations/valleyside/info.xml", "<other/>");
    provider.add("menu.lua", "secret");
    scoped_provider current(provider);

    zuk_resources::resources_provider &pack = get_custom_location_provider("valley");
    EXPECT_EQ(read_all(pack, "info.xml"), "<valley/>");
    // A backslash in the requested name finds the file stored with a forward slash.
    EXPECT_EQ(read_all(pack, "objects\\hut.obj"), "v 0 0 0");
    EXPECT_TRUE(pack.has("objects/hut.obj"));

    // The provider stays locked while its names are walked by index. The names come out relative
    // to the pack, without locations/valley/.
    pack.lock();
    std::vector<std::string> names;
    for (int i = 0; i < pack.get_resources_count(); ++i)
        names.push_back(pack.get_resource_name(i));
    pack.unlock();
    EXPECT_EQ(names, (std::vector<std::string>{"info.xml", "objects/hut.obj"}));

    test_support::capture_log log;
    EXPECT_EQ(read_all(pack, "../../menu.lua"), "<none>"); // cannot climb out of the pack
    EXPECT_FALSE(pack.has("/menu.lua"));
    EXPECT_TRUE(log.contains("invalid name in location pack"));
}

TEST(data_folders, lists_files_below_the_program_folder_sorted)
{
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::string folder = "listing_test_" + std::to_string(getpid()) + "/";
    const std::filesystem::path root = std::string(zuk_system::get_app_path()) + folder;
    std::filesystem::create_directories(root / "sub");
    // Created out of order, so the sorted result cannot come from the order of creation. The
    // folder sub has to exist already, because a file stream does not create folders.
    for (const char *name : {"b.zip", "a.zip", "sub/c.zip"})
        std::ofstream(root / name) << "x";

    // The names keep the folder passed in as their prefix, and files in subfolders are listed too.
    EXPECT_EQ(list_data_folders(folder),
              (std::vector<std::string>{folder + "a.zip", folder + "b.zip", folder + "sub/c.zip"}));
    // Removed here and not at the end, because the last expectation needs a folder that does not
    // exist: it lists as empty.
    std::filesystem::remove_all(root);

    test_support::capture_log log;
    EXPECT_TRUE(list_data_folders(folder).empty());
}
