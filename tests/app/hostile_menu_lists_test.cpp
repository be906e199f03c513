// The menu's lists over archives the project did not write: each archive's info.xml is read
// within a load of its own, and only its start when it is long, so a deflated giant costs
// what the list needs and the other archives are still listed.

#include "app/menu_lists.h"

#include "engine/memory/load_budget.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"
#include "tests/support/memory_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zuk_memory::load_budget;

// How far a long info.xml is read.
constexpr size_t read_limit = size_t(256) << 10;

std::string deflated_archive(const std::string &info)
{
    fixtures::zip_writer zip;
    zip.add_deflated("info.xml", info, 9);
    return zip.bytes();
}

// A named root, `middle`, then a description and the end: `size` bytes in all.
std::string info_of_size(size_t size, char filler)
{
    const std::string head = "<mission name=\"Long\">", tail = "<description>end</description></mission>";
    std::string text = head;
    if (filler == '<') {
        while (text.size() + 4 + tail.size() <= size)
            text += "<a/>";
    }
    text.append(size - text.size() - tail.size(), ' ');
    return text + tail;
}

class hostile_menu_lists : public testing::Test {
protected:
    void SetUp() override { zuk_resources::set_resources_provider(&files); }
    void TearDown() override { zuk_resources::set_resources_provider(nullptr); }

    test_support::memory_provider files;
    test_support::capture_log log;
};

TEST_F(hostile_menu_lists, a_giant_info_xml_is_read_only_as_far_as_the_list_needs)
{
    struct giant {
        const char *what;
        std::string info;
    };
    const giant cases[] = {
        {"elements", info_of_size(size_t(8) << 20, '<')},
        {"blanks", info_of_size(size_t(16) << 20, ' ')},
    };
    for (const giant &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        const std::string giant = deflated_archive(c.info);
        files.add("missions/giant.zip", giant);
        files.add("missions/small.zip", deflated_archive("<mission name=\"Small\"><description>d</description></mission>"));
        const size_t packed = giant.size();

        test_support::alloc_meter meter;
        const std::vector<gui::mission_info> records =
            gui::read_archive_infos({"missions/giant.zip", "missions/small.zip"}, "missions/");
        EXPECT_LE(meter.peak(), load_budget::default_factor * packed + load_budget::allowance + packed)
            << "the provider's copy of the archive comes on top";

        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].name, "Long");
        EXPECT_EQ(records[0].description, "") << "past the part read";
        EXPECT_EQ(records[1].name, "Small");
        EXPECT_EQ(records[1].description, "d");
        EXPECT_TRUE(log.contains("info.xml in missions/giant.zip is longer than 262144 bytes: only its start is read"))
            << log.text();
    }
}

TEST_F(hostile_menu_lists, the_read_limit_is_the_first_byte_left_out)
{
    struct edge {
        size_t size;
        bool cut;
    };
    for (const edge e : {edge{read_limit, false}, edge{read_limit + 1, true}}) {
        SCOPED_TRACE(e.size);
        log.clear();
        files.add("missions/edge.zip", deflated_archive(info_of_size(e.size, ' ')));
        const std::vector<gui::mission_info> records = gui::read_archive_infos({"missions/edge.zip"}, "missions/");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "Long");
        // Cut one byte short, the root's end tag is missing but the description is whole.
        EXPECT_EQ(records[0].description, "end");
        EXPECT_EQ(log.contains("only its start is read"), e.cut) << log.text();
    }
}

// The lists are kept for the run: each holds at most max_list_bytes of records and
// max_list_records of them, and says once where it stopped. At the edges: records that fill
// the bytes exactly are all kept, one byte more is not; the count likewise.
TEST_F(hostile_menu_lists, a_list_keeps_at_most_its_stated_records_and_bytes)
{
    // Sixteen descriptions of about 256 KB, deflated to almost nothing, fill the bytes exactly.
    const auto name_of = [](int i) { return "missions/d" + std::to_string(100 + i) + ".zip"; };
    const size_t each = gui::max_list_bytes / 16;
    const size_t text = each - sizeof(gui::mission_info) - name_of(0).size() - 1;
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) {
        names.push_back(name_of(i));
        files.add(names.back(), deflated_archive("<m name=\"N\"><description>" + std::string(text, 'x') +
                                                 "</description></m>"));
    }
    std::vector<gui::mission_info> records = gui::read_archive_infos(names, "missions/");
    EXPECT_EQ(records.size(), 16u);
    EXPECT_FALSE(log.contains("keeps at most")) << log.text();

    // The first record one byte longer: the last of the sixteen is one byte past the bytes, and
    // it and the small one after it are left out (a full list reads no further).
    files.add(name_of(0), deflated_archive("<m name=\"NN\"><description>" + std::string(text, 'x') +
                                           "</description></m>"));
    names.push_back("missions/z.zip");
    files.add(names.back(), deflated_archive("<m name=\"N\"/>"));
    test_support::alloc_meter meter;
    records = gui::read_archive_infos(names, "missions/");
    ASSERT_EQ(records.size(), 15u);
    EXPECT_EQ(records.back().id, name_of(14));
    EXPECT_TRUE(log.contains("the list of missions/ keeps at most 4194304 bytes: " + name_of(15) +
                             " and those after it are left out"))
        << log.text();
    EXPECT_LE(meter.live(), gui::max_list_bytes + (size_t(1) << 20)) << "what the list holds";

    // The count: max_list_records archives are all listed, the next one is not.
    log.clear();
    names.clear();
    for (size_t i = 0; i <= gui::max_list_records; ++i) {
        names.push_back("missions/n" + std::to_string(10000 + i) + ".zip");
        files.add(names.back(), deflated_archive("<m name=\"N\"/>"));
    }
    records = gui::read_archive_infos(names, "missions/");
    ASSERT_EQ(records.size(), gui::max_list_records);
    EXPECT_EQ(records.back().id, names[gui::max_list_records - 1]);
    EXPECT_TRUE(log.contains("the list of missions/ keeps at most 1024 archives: " + names.back() +
                             " and those after it are left out"))
        << log.text();
}

} // namespace
