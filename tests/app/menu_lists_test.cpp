// The location, mission and campaign lists: which archives count, the ids and names they get,
// and when a list is built.

#include "app/menu.h"
#include "app/menu_lists.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Archives in memory as the current provider, and a lister over their names.
class menu_lists_test : public ::testing::Test {
protected:
    // The provider is global to the program, so the one in use before is remembered and put back
    // after each test; otherwise later tests would read through a pointer to a destroyed member.
    void SetUp() override
    {
        previous = &zuk_resources::get_resources_provider();
        zuk_resources::set_resources_provider(&files);
    }
    void TearDown() override { zuk_resources::set_resources_provider(previous); }

    // The bytes of a zip whose info.xml is the given text. The info is deflated, so reading it
    // takes an inflate, and objects.xml is there besides.
    static std::string archive(const std::string &info)
    {
        fixtures::zip_writer zip;
        zip.add_deflated("info.xml", info);
        zip.add_stored("objects.xml", "<objects/>");
        return zip.bytes();
    }
    // Files the name under its first folder, slash included: "locations/sub/valley.zip" is listed
    // under "locations/", the key a lister is asked for. The full name stays in the list,
    // subfolder and all.
    void add(const std::string &name, const std::string &bytes)
    {
        files.add(name, bytes);
        listed[name.substr(0, name.find('/') + 1)].push_back(name);
    }
    // The function holds this fixture by pointer and must not outlive it. A folder nobody added to
    // gives an empty list, because the map's operator[] creates one.
    gui::archive_lists::lister lister()
    {
        return [this](const std::string &folder) { return listed[folder]; };
    }

    zuk_resources::resources_provider *previous = nullptr;
    test_support::memory_provider files;
    std::map<std::string, std::vector<std::string>> listed;
    test_support::capture_log log;
};

const std::vector<std::pair<std::string, std::string>> built_in = {
    {"ms01", "Miami"},    {"ms06", "Dubai"},     {"ms30", "Paris"},     {"ms50", "Tokyo"},  {"ms51", "Honolulu"},
    {"ms08x", "Beliy Base"}, {"ms09", "Black Sea"}, {"ms12t", "Florida"}, {"ms11b", "Moscow"}, {"ms14", "Washington"}};

// Reduces the records to id and name, so that whole lists can be compared, order included, in one
// check.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<gui::location_info> &list)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const gui::location_info &l : list)
        result.emplace_back(l.id, l.name);
    return result;
}

TEST(menu_lists, without_a_locations_folder_the_ten_served_locations_in_order)
{
    // Nothing beside the test program: the real lister finds no folder.
    EXPECT_EQ(pairs(gui::menu::get_location_list()), built_in);
    EXPECT_TRUE(gui::menu::get_mission_list().empty());
    EXPECT_TRUE(gui::menu::get_campaign_list().empty());
}

// Five of the six entries added here fail in different ways: not a zip, no info.xml, an unfinished
// tag, an empty name, a plain file. Only the archive in the subfolder may follow the built-in
// locations.
TEST_F(menu_lists_test, archives_count_only_with_a_named_info_root)
{
    add("locations/a_broken.zip", "not a zip at all");
    add("locations/b_no_info.zip", [] {
        fixtures::zip_writer zip;
        zip.add_stored("land.bin", "x");
        return zip.bytes();
    }());
    add("locations/c_bad_xml.zip", archive("<location name=\"x\""));
    add("locations/d_empty_name.zip", archive("<location name=\"\"/>"));
    add("locations/sub/valley.zip", archive("<location name=\"Valley\"/>"));
    // A pack kept as a plain folder: its files are listed, none opens as an archive.
    add("locations/valley/info.xml", "<location name=\"Folder valley\"/>");
    gui::archive_lists lists(lister());

    std::vector<std::pair<std::string, std::string>> expected = built_in;
    // A location's id is its path below "locations/", unlike a mission's or a campaign's, which
    // keeps the folder in front.
    expected.emplace_back("sub/valley.zip", "Valley");
    EXPECT_EQ(pairs(lists.get_locations()), expected);
}

TEST_F(menu_lists_test, missions_keep_their_path_and_description_campaigns_their_path)
{
    add("missions/one.zip", archive("<mission name=\"First light\"><description>Line one\nLine two</description>"
                                    "</mission>"));
    add("missions/two.zip", archive("<mission name=\"Quiet\"/>"));
    add("missions/unnamed.zip", archive("<mission><description>lost</description></mission>"));
    add("campaigns/long/war.zip", archive("<campaign name=\"Long war\"/>"));
    gui::archive_lists lists(lister());

    const std::vector<gui::mission_info> &missions = lists.get_missions();
    // The third archive has a description but no name, and so is left out. A missing description,
    // as in the second, is no reason to leave one out and reads as empty text.
    ASSERT_EQ(missions.size(), 2u);
    EXPECT_EQ(missions[0].id, "missions/one.zip");
    EXPECT_EQ(missions[0].name, "First light");
    EXPECT_EQ(missions[0].description, "Line one\nLine two");
    EXPECT_EQ(missions[1].id, "missions/two.zip");
    EXPECT_EQ(missions[1].description, "");

    const std::vector<gui::campaign_info> &campaigns = lists.get_campaigns();
    ASSERT_EQ(campaigns.size(), 1u);
    EXPECT_EQ(campaigns[0].id, "campaigns/long/war.zip");
    EXPECT_EQ(campaigns[0].name, "Long war");
}

// A list is read once, empty or not: an archive whose info names nothing would otherwise make
// every request scan the folder and inflate its info again.
TEST_F(menu_lists_test, each_list_is_read_once_and_kept_even_empty)
{
    add("missions/unnamed.zip", archive("<mission><description>no name</description></mission>"));
    add("campaigns/unnamed.zip", archive("<campaign/>"));
    std::map<std::string, int> scans;
    // Counts how often each folder is scanned. The lists must do this once per folder, however
    // many requests follow.
    gui::archive_lists lists([&](const std::string &folder) {
        ++scans[folder];
        return listed[folder];
    });
    for (int i = 0; i < 3000; ++i) {
        EXPECT_TRUE(lists.get_missions().empty());
        EXPECT_TRUE(lists.get_campaigns().empty());
        EXPECT_EQ(lists.get_locations().size(), 10u);
    }
    // Comparing the whole map also shows that no other folder was asked for and that the names
    // carry their closing slash.
    EXPECT_EQ(scans, (std::map<std::string, int>{{"campaigns/", 1}, {"locations/", 1}, {"missions/", 1}}));
    const std::string text = log.text();
    size_t lines = 0;
    for (size_t at = text.find("names nothing"); at != std::string::npos; at = text.find("names nothing", at + 1))
        ++lines;
    // One line for the unnamed mission and one for the unnamed campaign. Reading the archives on
    // each of the 3000 rounds would give 6000.
    EXPECT_EQ(lines, 2u) << text;

    // Kept for the run: archives that come later are not seen.
    add("missions/late.zip", archive("<mission name=\"Late\"/>"));
    add("campaigns/late.zip", archive("<campaign name=\"Late\"/>"));
    add("locations/late.zip", archive("<location name=\"Late\"/>"));
    EXPECT_TRUE(lists.get_missions().empty());
    EXPECT_TRUE(lists.get_campaigns().empty());
    EXPECT_EQ(lists.get_locations().size(), 10u);
}

} // namespace
