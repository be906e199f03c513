/*
 * Writes a small game tree into a temporary folder and checks both the files on disk and the
 * record that the writer returns. That record carries the folders, the key table and a map from
 * lookup name to the content a lookup should give. The tests vary two things: whether a separate
 * program folder is passed, and whether the archive and its index are loose files or sit inside
 * the QDF archive.
 */
#include "tests/fixtures/served_game.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace fixtures;

namespace {

TEST(writer_served_game, lays_out_archives_index_keys_and_loose_files)
{
    test_support::temp_dir dir;
    const served_game g = write_served_game(dir.path(), default_served_game());
    // The returned folder ends in a slash, so a relative name can be appended directly.
    EXPECT_EQ(g.folder, dir.path() + "/");
    for (const char *f : {"datafile.qdf", "datafile.qdf1", "datafile.qdf2", "target/DATA.PAC", "DATA.PAC.xml",
                          "Loose/Mixed_Case.TXT", "order/in_loose.txt", "dpl_keys.bin"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    EXPECT_EQ(test_support::read_file(g.key_file), g.key_table);
    EXPECT_EQ(g.key_table.size(), 2048u);

    const std::string pac = test_support::read_file(dir.file("target/DATA.PAC"));
    EXPECT_EQ(pac.substr(0, 4), std::string("DPL\x01", 4));
    EXPECT_NE(test_support::read_file(dir.file("DATA.PAC.xml")).find("name=\"member.bin\""), std::string::npos);
}

// The content of most order/ entries starts with the level that should serve them, so a wrong
// order shows up as a wrong first word.
TEST(writer_served_game, expected_answers_follow_the_lookup_order)
{
    test_support::temp_dir dir;
    const served_game g = write_served_game(dir.file("game"), default_served_game(), dir.file("program"));
    EXPECT_EQ(g.program_folder, dir.file("program/"));
    // With a program folder given, the key file goes there and not into the game folder.
    EXPECT_EQ(g.key_file, dir.file("program/dpl_keys.bin"));
    // 48 bytes precede the text in this entry, so the comparison starts after them.
    EXPECT_EQ(g.expected.at("order/in_dpl.txt").substr(48), "dpl order/in_dpl.txt");
    EXPECT_EQ(g.expected.at("order/in_target.txt"), "target order/in_target.txt");
    EXPECT_EQ(g.expected.at("order/in_common.txt"), "common order/in_common.txt");
    EXPECT_EQ(g.expected.at("order/in_plain.txt"), "plain order/in_plain.txt");
    EXPECT_EQ(g.expected.at("order/in_program.txt"), "program order/in_program.txt");
    EXPECT_EQ(g.expected.at("order/in_loose.txt"), "loose order/in_loose.txt");
    EXPECT_EQ(g.expected.at("dpl/member.bin"), "NTXR member chunk");
    EXPECT_EQ(g.expected.at("big/spans_parts.bin").size(), 900u);
    // The key is lower case although the file on disk is Loose/Mixed_Case.TXT.
    EXPECT_EQ(g.expected.at("loose/mixed_case.txt"), "loose mixed case");
    // The plain QDF name of a prefixed entry is itself a name too.
    EXPECT_EQ(g.expected.at("target/order/in_target.txt"), "target order/in_target.txt");
    EXPECT_EQ(test_support::read_file(dir.file("program/order/in_program.txt")), "program order/in_program.txt");

    // Without a program folder its level is skipped.
    test_support::temp_dir alone;
    // The same name also exists as a loose file, which takes over once the program level is gone.
    // A fresh directory keeps the earlier program folder out of the result.
    EXPECT_EQ(write_served_game(alone.path(), default_served_game()).expected.at("order/in_program.txt"),
              "loose order/in_program.txt");
}

TEST(writer_served_game, archive_and_index_can_live_in_the_qdf_archive)
{
    test_support::temp_dir dir;
    served_game_layout layout = default_served_game();
    layout.index_in_qdf = true;
    write_served_game(dir.path(), layout);
    EXPECT_FALSE(std::filesystem::exists(dir.file("target/DATA.PAC")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA.PAC.xml")));
    std::string whole;
    // Part 0 has no number and later parts are datafile.qdf1, datafile.qdf2 and so on, up to the
    // first gap. Joining them lets a name that straddles two parts still be found.
    for (int i = 0; std::filesystem::exists(dir.file(i ? "datafile.qdf" + std::to_string(i) : "datafile.qdf")); ++i)
        whole += test_support::read_file(dir.file(i ? "datafile.qdf" + std::to_string(i) : "datafile.qdf"));
    // Inside the archive the name is stored with a backslash, unlike the path on disk.
    EXPECT_NE(whole.find("target\\DATA.PAC"), std::string::npos);
    EXPECT_NE(whole.find("<dpl>"), std::string::npos);
}

} // namespace
