#include "config/storage.h"

#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using test_support::read_file;
using test_support::temp_dir;
using entries = std::map<std::string, std::string>;

namespace {

// The file a store with these bytes leaves after an explicit save.
std::string saved_bytes(const std::string &bytes)
{
    temp_dir dir;
    std::string path = dir.write("cfg", bytes);
    config::storage store(path);
    EXPECT_TRUE(store.save());
    return read_file(path);
}

} // namespace

TEST(config_storage, loads_lines_as_key_and_value)
{
    struct { std::string bytes; entries expected; } cases[] = {
        {"", {}},
        {"a=1\nb=2", {{"a", "1"}, {"b", "2"}}}, // the last line counts without its "\n"
        {"a=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"k=x=y==\n", {{"k", "x=y=="}}},          // only the first "=" splits
        {"plain\n", {{"plain", ""}}},
        {"\n", {{"", ""}}},
        {"=v\n", {{"", "v"}}},
        {"a=1\r\nb=\"q\" \n", {{"a", "1"}, {"b", "\"q\" "}}}, // Windows line ends
        {"dvta_path=/games/d/\r\nk\r\n", {{"dvta_path", "/games/d/"}, {"k", ""}}},
        {"a=1\r", {{"a", "1"}}},
        {"a=1\r\r\n", {{"a", "1\r"}}}, // only the line end's own "\r" goes
        {"a=\rx\n", {{"a", "\rx"}}},
        {" sp = v \n", {{" sp ", " v "}}},
        {"a=1\na=2\n", {{"a", "2"}}},
        {std::string("n=\0x\n", 5), {{"n", std::string("\0x", 2)}}},
    };
    for (const auto &c : cases) {
        temp_dir dir;
        config::storage store(dir.write("cfg", c.bytes));
        EXPECT_EQ(store.get_all(), c.expected) << '"' << c.bytes << '"';
        EXPECT_FALSE(store.is_changed());
    }
}

TEST(config_storage, saves_entries_in_byte_order_and_round_trips)
{
    EXPECT_EQ(saved_bytes("c=1\r\nb=x=y\nB=1\n\n"), "=\nB=1\nb=x=y\nc=1\n");
    EXPECT_EQ(saved_bytes("zeta=\nAlpha=2"), "Alpha=2\nzeta=\n");
    const std::string canonical = "=\nA= a \nk=x=y\nn=\r1\n";
    EXPECT_EQ(saved_bytes(canonical), canonical);
}

// A value read with a "\r" of its own at its end keeps it through a save and a read: the
// line is written with one "\r" more, which the read takes for a Windows line end.
TEST(config_storage, a_value_ending_in_a_carriage_return_survives_a_save)
{
    struct {
        std::string bytes;
        std::string saved;
        entries expected;
    } cases[] = {
        {"a=1\r\r\n", "a=1\r\r\n", {{"a", "1\r"}}},
        {"a=\r\r\r", "a=\r\r\r\n", {{"a", "\r\r"}}},
        {"a=1\r\n", "a=1\n", {{"a", "1"}}},        // a Windows line end is not kept
        {"k\r\r\n", "k\r=\n", {{"k\r", ""}}},      // a key without "=" ends before the "="
        {"a=\r1\r\r\n", "a=\r1\r\r\n", {{"a", "\r1\r"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(saved_bytes(c.bytes), c.saved);
        temp_dir dir;
        const std::string path = dir.write("cfg", c.saved);
        config::storage again(path);
        EXPECT_EQ(again.get_all(), c.expected);
    }
}

TEST(config_storage, rewrites_the_file_at_destruction_only_when_changed)
{
    temp_dir dir;
    const std::string original = "b=2\na=1"; // not in the form a save writes
    std::string path = dir.write("cfg", original);
    {
        config::storage store(path);
        EXPECT_TRUE(store.set("a", "1"));          // same value
        EXPECT_FALSE(store.set("absent", "x"));    // absent keys stay absent
        EXPECT_TRUE(store.insert_default("width", "1000", false));
        EXPECT_FALSE(store.has("absent"));
        EXPECT_FALSE(store.is_changed());
    }
    EXPECT_EQ(read_file(path), original);

    {
        config::storage store(path);
        EXPECT_FALSE(store.insert_default("a", "9", true)); // existing keys keep their value
        EXPECT_EQ(store.get("a"), "1");
        EXPECT_FALSE(store.is_changed());
        EXPECT_TRUE(store.set("b", "3"));
        EXPECT_TRUE(store.is_changed());
    }
    EXPECT_EQ(read_file(path), "a=1\nb=3\n");

    {
        config::storage store(path);
        EXPECT_TRUE(store.insert_default("dvta_path", "", true));
    }
    EXPECT_EQ(read_file(path), "a=1\nb=3\ndvta_path=\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(config_storage, missing_file_is_an_empty_store_and_stays_unwritten)
{
    temp_dir dir;
    {
        config::storage store(dir.file("none.cfg"));
        EXPECT_TRUE(store.get_all().empty());
        EXPECT_EQ(store.get("x"), "");
        store.insert_default("x", "1", false);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.cfg")));
}

TEST(config_storage, refuses_keys_and_values_that_would_break_lines)
{
    temp_dir dir;
    std::string path = dir.write("cfg", "dvta_path=/games/drevanta/\nname=pilot\n");
    {
        test_support::capture_log log;
        config::storage store(path);
        const char *bad_keys[] = {"dvta_path=x", "a\nb", "a\rb", "\ndvta_path"};
        for (const char *key : bad_keys) {
            log.clear();
            EXPECT_FALSE(store.insert_default(key, "v", true)) << key;
            EXPECT_FALSE(store.set(key, "v")) << key;
            EXPECT_NE(log.text().find("refused"), std::string::npos) << key;
        }
        const char *bad_values[] = {"x\ndvta_path=/elsewhere", "x\r", "\n"};
        for (const char *value : bad_values) {
            log.clear();
            EXPECT_FALSE(store.set("name", value));
            EXPECT_FALSE(store.insert_default("fresh", value, true));
            EXPECT_NE(log.text().find("refused"), std::string::npos);
        }
        EXPECT_FALSE(store.is_changed());
        EXPECT_EQ(store.get_all(), (entries{{"dvta_path", "/games/drevanta/"}, {"name", "pilot"}}));

        EXPECT_TRUE(store.set("name", "a=b")); // "=" is fine in a value
    }
    EXPECT_EQ(read_file(path), "dvta_path=/games/drevanta/\nname=a=b\n");
}

TEST(config_storage, integer_and_boolean_readers)
{
    temp_dir dir;
    config::storage store(dir.write("cfg", "a= 42\nb=-7x\nc=+3\nd=abc\ne=99999999999\nf=-99999999999\ng=\t12\n"
                                           "h=-2147483648\nT=Yes\nU= Yes\nV=true\nW=1\nX=0\nY=false\nZ=\n"));
    struct { const char *key; int value; } ints[] = {
        {"a", 42}, {"b", -7}, {"c", 3}, {"d", 0}, {"e", INT_MAX}, {"f", INT_MIN}, {"g", 12}, {"h", INT_MIN}, {"absent", 0},
    };
    for (const auto &c : ints)
        EXPECT_EQ(store.get_int(c.key), c.value) << c.key;
    struct { const char *key; bool value; } bools[] = {
        {"T", true}, {"U", false}, {"V", true}, {"W", true}, {"X", false}, {"Y", false}, {"Z", false}, {"absent", false},
    };
    for (const auto &c : bools)
        EXPECT_EQ(store.get_bool(c.key), c.value) << c.key;
}

TEST(config_storage, missing_folders_are_created_on_save)
{
    temp_dir dir;
    const std::string path = dir.file("missing/folder/cfg");
    {
        config::storage store(path);
        store.insert_default("dvta_path", "/games/drevanta/", true);
    }
    EXPECT_EQ(read_file(path), "dvta_path=/games/drevanta/\n");
}

TEST(config_storage, failed_save_says_why)
{
    temp_dir dir;
    dir.write("file", "x");
    dir.make_dir("folder");
    struct { std::string path; const char *reason; } cases[] = {
        {dir.file("file/cfg"), "Not a directory"},         // the folder cannot be made
        {dir.file("file/deeper/cfg"), "Not a directory"},
        {dir.file("folder"), "Is a directory"},            // the written file cannot replace a folder
    };
    for (const auto &c : cases) {
        test_support::capture_log log;
        config::storage store(c.path);
        store.insert_default("a", "1", true);
        EXPECT_FALSE(store.save()) << c.path;
        EXPECT_TRUE(log.contains("configuration: unable to save " + c.path + ": ")) << log.text();
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        EXPECT_TRUE(store.is_changed());
    }
}

// The process-wide store lives in APPDATA and saves when the process ends, so each
// case runs in a child process; this process never touches it.
TEST(config_process_store, saves_at_exit_into_appdata)
{
    temp_dir dir;
    dir.write(".kestrune.cfg", "screen_width=1000\nfullscreen=false\n");
    EXPECT_EXIT(
        {
            setenv("APPDATA", dir.path().c_str(), 1);
            bool ok = config::get_path() == dir.path() + "/.kestrune.cfg" && config::get_var_int("screen_width") == 1000 &&
                      !config::get_var_bool("fullscreen") && config::insert_default("difficulty", "hard", false) &&
                      config::set_var("fullscreen", "true") && config::get_var_bool("fullscreen") &&
                      !config::set_var("player=", "x") && config::has_var("difficulty");
            std::fflush(stdout);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(dir.file(".kestrune.cfg")), "difficulty=hard\nfullscreen=true\nscreen_width=1000\n");
}

TEST(config_process_store, a_missing_configuration_folder_is_created_at_exit)
{
    temp_dir dir;
    const std::string appdata = dir.file("fresh/kestrune");
    EXPECT_EXIT(
        {
            setenv("APPDATA", appdata.c_str(), 1);
            config::insert_default("dvta_path", "", true);
            std::exit(config::set_var("dvta_path", "/games/drevanta/") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(appdata + "/.kestrune.cfg"), "dvta_path=/games/drevanta/\n");
}

TEST(config_process_store, unchanged_store_leaves_the_file_alone)
{
    temp_dir dir;
    const std::string original = "b=1\na=2";
    dir.write(".kestrune.cfg", original);
    EXPECT_EXIT(
        {
            setenv("APPDATA", dir.path().c_str(), 1);
            config::insert_default("screen_height", "562", false);
            bool ok = config::set_var("a", "2") && config::get_var("screen_height") == "562";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(dir.file(".kestrune.cfg")), original);
}

// What scripts add is held to 4096 keys, 4096 bytes a key or value and a file of 1 MB; a
// change that does not grow the file is taken whatever the file's size.
TEST(config_storage, scripts_keep_the_file_within_its_bounds)
{
    using config::storage;
    temp_dir dir;
    test_support::capture_log log;
    const std::string text(storage::max_script_text, 'v');
    {
        storage store(dir.write("cfg", "own=1\n"));
        EXPECT_TRUE(store.insert_from_script(std::string(storage::max_script_text, 'k'), "x"));
        EXPECT_FALSE(store.insert_from_script(std::string(storage::max_script_text + 1, 'k'), "x"));
        EXPECT_TRUE(store.insert_from_script("longest", text));
        EXPECT_FALSE(store.insert_from_script("longer", text + "v"));
        EXPECT_FALSE(store.insert_from_script("own", "2")) << "an existing key keeps its value";
        EXPECT_TRUE(store.set_from_script("own", text));
        EXPECT_FALSE(store.set_from_script("own", text + "v"));
        EXPECT_FALSE(store.set_from_script("absent", "1"));
        EXPECT_EQ(store.get("own"), text);
    }
    {
        // Keys up to the count: the 4096th is taken, the next is not.
        storage store(dir.write("cfg", ""));
        for (size_t i = 0; i + 1 < storage::max_script_keys; ++i)
            ASSERT_TRUE(store.insert_from_script("k" + std::to_string(i), ""));
        EXPECT_TRUE(store.insert_from_script("last", ""));
        EXPECT_FALSE(store.insert_from_script("one_more", ""));
        EXPECT_EQ(store.get_all().size(), storage::max_script_keys);
    }
    {
        // 20,000 new keys of 4 KB: the file stops short of 1 MB, and so does a later run.
        storage store(dir.write("cfg", "own=1\n"));
        const std::string value(4000, 'v');
        for (int i = 0; i < 20000; ++i)
            store.insert_from_script("key" + std::to_string(i), value);
        EXPECT_LE(store.file_size(), storage::max_script_file);
        EXPECT_GT(store.file_size(), storage::max_script_file - 4100);
        // The last line that fits fills it to the byte; one byte more is refused.
        const size_t room = storage::max_script_file - store.file_size();
        ASSERT_GE(room, 3u);
        EXPECT_FALSE(store.insert_from_script("z", std::string(room - 2, 'v')));
        EXPECT_TRUE(store.insert_from_script("z", std::string(room - 3, 'v')));
        EXPECT_EQ(store.file_size(), storage::max_script_file);
        EXPECT_FALSE(store.set_from_script("z", std::string(room - 2, 'v')));
        EXPECT_TRUE(store.set_from_script("z", "")) << "a smaller value is taken";
        EXPECT_TRUE(store.set_from_script("own", "2"));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(read_file(store.get_path()).size(), store.file_size());
    }
    {
        // A later run reads at most half of it back, and what scripts add stays within 1 MB.
        storage store(dir.path() + "/cfg");
        EXPECT_LE(store.file_size(), storage::max_file_bytes);
        for (int i = 0; i < 300; ++i)
            store.insert_from_script("more" + std::to_string(i), std::string(4000, 'v'));
        EXPECT_LE(store.file_size(), storage::max_script_file);
        EXPECT_GT(store.file_size(), storage::max_script_file - 4100);
    }
    // Refusals are logged now and then: the 1st, 10th, 100th, ...
    const std::string logged = log.text();
    size_t lines = 0;
    for (size_t at = logged.find("from a script"); at != std::string::npos; at = logged.find("from a script", at + 1))
        ++lines;
    EXPECT_GE(lines, 4u);
    EXPECT_LT(lines, 12u) << logged;
}

// The settings the program reads as numbers keep only values that are wholly a number in
// their range: anything else is dropped at read with one line naming the key, so the
// program's default takes its place (port 7x7 is no port 7, 1e3 no height of 1).
TEST(config_storage, number_settings_are_read_whole_or_not_at_all)
{
    const struct {
        const char *key;
        const char *value;
        bool kept;
    } cases[] = {
        {"port", "7777", true},       {"port", "1", true},         {"port", "65535", true},   {"port", "+80", true},
        {"port", "7x7", false},       {"port", "0", false},        {"port", "65536", false},  {"port", "", false},
        {"port", "80 ", false},       {"port", "-", false},        {"port", "0x50", false},   {"port", "８０", false},
        {"screen_width", "640", true}, {"screen_width", "639", false}, {"screen_height", "1e3", false},
        {"screen_height", "1", false}, {"master_volume", "10", true}, {"master_volume", "11", false},
        {"music_volume", "0", true},  {"music_volume", "-1", false}, {"music_volume", "5.5", false},
        {"name", "7x7", true}, // not a number setting
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        temp_dir dir;
        test_support::capture_log log;
        config::storage store(dir.write("cfg", std::string(c.key) + "=" + c.value + "\nother=1\n"));
        EXPECT_EQ(store.has(c.key), c.kept);
        EXPECT_EQ(store.get("other"), "1");
        if (c.kept) {
            EXPECT_EQ(store.get(c.key), c.value);
            EXPECT_EQ(log.text(), "");
        } else {
            const config::number_setting *range = config::find_number_setting(c.key);
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(log.text(), "configuration: " + dir.path() + "/cfg: dropped the line of key \"" + c.key +
                                      "\": not a number from " + std::to_string(range->lowest) + " to " +
                                      std::to_string(range->highest) + "\n");
        }
    }
    // A later good line still wins over an earlier one; a later bad line leaves the good one.
    temp_dir dir;
    config::storage store(dir.write("cfg", "port=81\nport=8x\nmaster_volume=x\nmaster_volume=3\n"));
    EXPECT_EQ(store.get("port"), "81");
    EXPECT_EQ(store.get("master_volume"), "3");
}

// Whatever the file holds, the menu's own keys find room: a line longer than a script may
// write is dropped at read, and the file keeps at most half the keys and bytes scripts may
// reach. The first few dropped lines are named, the rest counted in one line.
TEST(config_storage, a_file_never_keeps_the_menus_own_keys_out)
{
    using config::storage;
    const std::string at_limit(storage::max_script_text, 'v');
    struct {
        const char *what;
        std::string bytes;
        bool kept_last; // whether "dvta_path", written last, survives
    } cases[] = {
        {"a 1 MB line", "huge=" + std::string(1'000'000, 'x') + "\ndvta_path=/d\n", true},
        {"a 1 MB key", std::string(1'000'000, 'k') + "=1\ndvta_path=/d\n", true},
        {"values at the limit filling the file", [&] {
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "k" + std::to_string(i) + "=" + at_limit + "\n";
             return text + "dvta_path=/d\n";
         }(),
         true}, // a short line still fits the bytes kept
        {"more keys than scripts may add", [&] {
             std::string text;
             for (size_t i = 0; i < storage::max_script_keys; ++i)
                 text += "k" + std::to_string(i) + "=\n";
             return text + "dvta_path=/d\n";
         }(),
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        test_support::capture_log log;
        storage store(dir.write("cfg", c.bytes));
        EXPECT_EQ(store.has("dvta_path"), c.kept_last);
        EXPECT_LE(store.file_size(), storage::max_file_bytes);
        EXPECT_LE(store.get_all().size(), storage::max_file_keys);
        for (const char *key : {"name", "address", "port"})
            EXPECT_TRUE(store.insert_from_script(key, "7777")) << key;
        EXPECT_EQ(log.text().find("from a script"), std::string::npos) << log.text();
        size_t lines = 0;
        for (size_t at = log.text().find('\n'); at != std::string::npos; at = log.text().find('\n', at + 1))
            ++lines;
        EXPECT_LE(lines, 9u);
        EXPECT_LE(log.text().size(), 2000u);
    }
    // The edges: a value of exactly the limit is kept, one byte more is not; a file of exactly
    // the keys it may keep keeps them all, one more is dropped.
    temp_dir dir;
    {
        storage store(dir.write("cfg", "a=" + at_limit + "\nb=" + at_limit + "v\n"));
        EXPECT_TRUE(store.has("a"));
        EXPECT_FALSE(store.has("b"));
    }
    std::string keys;
    for (size_t i = 0; i < storage::max_file_keys; ++i)
        keys += "k" + std::to_string(i) + "\n";
    {
        storage store(dir.write("cfg", keys));
        EXPECT_EQ(store.get_all().size(), storage::max_file_keys);
    }
    {
        storage store(dir.write("cfg", keys + "one_more\n"));
        EXPECT_EQ(store.get_all().size(), storage::max_file_keys);
        EXPECT_FALSE(store.has("one_more"));
    }
}
