/*
 * Checks the platform helpers for random numbers, paths, opening files and preparing memory. The
 * path tests change environment variables through a guard that restores them, or build small trees
 * in a temporary folder, so nothing carries over from one case to the next. Most tests walk a
 * table of inputs with the expected result beside each.
 */
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/random.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Sets or removes an environment variable and puts it back afterwards.
class env_override {
public:
    env_override(const char *name_, const char *value) : name(name_)
    {
        // Copied at once, because the setenv or unsetenv below may invalidate the pointer from
        // getenv.
        if (const char *old = std::getenv(name))
            previous = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~env_override()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char *name;
    std::optional<std::string> previous;
};

} // namespace

TEST(platform_random, follows_the_windows_sequence)
{
    platform::srand15(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected)
        EXPECT_EQ(platform::rand15(), value);
    // Seeding again with 1 gives 41 once more, so the ten draws before it leave nothing behind.
    platform::srand15(1);
    EXPECT_EQ(platform::rand15(), 41);
    platform::srand15(0xffffffffu); // the state wraps; results stay in range
    for (int i = 0; i < 1000; ++i) {
        int v = platform::rand15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::rand15_max);
    }
}

TEST(platform_paths, config_folder_precedence)
{
    // The order is APPDATA, then XDG_CONFIG_HOME, then .config under HOME. An empty value counts
    // as unset: with APPDATA empty the answer is /x, and with XDG_CONFIG_HOME empty it is
    // /h/.config.
    struct { const char *appdata, *xdg, *home, *expected; } cases[] = {
        {"/a", "/x", "/h", "/a"},
        {nullptr, "/x", "/h", "/x"},
        {"", "/x", "/h", "/x"},
        {nullptr, nullptr, "/h", "/h/.config"},
        {nullptr, "", "/h", "/h/.config"},
    };
    for (const auto &c : cases) {
        env_override a("APPDATA", c.appdata), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(platform::config_folder(), c.expected);
    }
}

TEST(platform_paths, program_folder_holds_this_program)
{
    const std::string &folder = platform::program_folder();
    // Stops here on an empty string, since calling back() on one is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The name is appended without a separator, so this relies on the trailing slash checked
    // above. It also ties the test to a program called platform_tests.
    EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests"));
}

TEST(platform_paths, case_insensitive_lookup_by_component)
{
    test_support::temp_dir dir;
    dir.write("Target/DATA.PAC", "x");
    dir.write("common/Sub/File.TXT", "y");
    // Each component is matched on its own level: data.pac alone is not found because it lies
    // inside Target. A doubled slash is skipped, a folder can be found as well as a file, and a
    // file cannot have anything below it.
    struct { const char *asked; bool found; const char *spelt; } cases[] = {
        {"Target/DATA.PAC", true, "Target/DATA.PAC"},
        {"target/data.pac", true, "Target/DATA.PAC"},
        {"TARGET/Data.Pac", true, "Target/DATA.PAC"},
        {"COMMON/sub/file.txt", true, "common/Sub/File.TXT"},
        {"common//Sub/file.txt", true, "common/Sub/File.TXT"},
        {"target", true, "Target"},
        {"target/missing.pac", false, ""},
        {"data.pac", false, ""},
        {"target/data.pac/more", false, ""},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        // The old text shows that a successful lookup replaces the string rather than appending to
        // it. After a failed lookup its content is not checked.
        std::string spelt = "stale";
        EXPECT_EQ(platform::find_case_insensitive(dir.path(), c.asked, spelt), c.found) << c.asked;
        if (c.found) {
            EXPECT_EQ(spelt, c.spelt) << c.asked;
        }
    }
    std::string spelt;
    EXPECT_TRUE(platform::find_case_insensitive(dir.path() + "/", "target/data.pac", spelt));
    EXPECT_EQ(spelt, "Target/DATA.PAC");
}

TEST(platform_files, only_regular_files_open_and_nothing_blocks)
{
    test_support::temp_dir dir;
    const std::string file = dir.write("a.bin", "abc");
    dir.make_dir("folder");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // A link to the pipe must be refused like the pipe itself, so the kind of the link's target
    // matters.
    std::filesystem::create_symlink(dir.file("pipe"), dir.file("link"));

    std::FILE *f = platform::open_regular_file(file.c_str());
    ASSERT_NE(f, nullptr);
    // Four zeroed bytes for a file of three: the read comes up short and the last zero ends the
    // string for the comparison.
    char bytes[4] = {};
    EXPECT_EQ(std::fread(bytes, 1, 4, f), 3u); // reads block as usual once opened
    EXPECT_STREQ(bytes, "abc");
    std::fclose(f);

    // A FIFO without a writer would block a plain open for ever.
    for (const char *name : {"folder", "pipe", "link", "missing"})
        EXPECT_EQ(platform::open_regular_file(dir.file(name).c_str()), nullptr) << name;
    EXPECT_EQ(platform::open_regular_file(nullptr), nullptr);
}

// Readying a block keeps what it holds, wherever it starts and however short it is, from
// less than a page to several huge pages; a null block is left alone.
TEST(platform_memory, a_prepared_block_keeps_its_contents)
{
    const size_t huge = size_t(2) << 20;
    // Three huge pages and a little more contain at least two whole aligned ones, wherever the
    // allocation starts.
    std::vector<unsigned char> store(3 * huge + 8192);
    for (size_t i = 0; i < store.size(); ++i)
        store[i] = static_cast<unsigned char>(i * 7 + 1);
    // Sizes sit on and around page boundaries, and the last block ends exactly at the end of the
    // store.
    const struct {
        size_t offset, size;
    } blocks[] = {{0, 0}, {1, 1}, {3, 4095}, {0, 4096}, {4095, 4097}, {17, huge}, {0, huge + 1}, {5, store.size() - 5}};
    for (const auto &b : blocks) {
        SCOPED_TRACE(std::to_string(b.offset) + " + " + std::to_string(b.size));
        platform::prepare_large_block(store.data() + b.offset, b.size);
        size_t changed = 0;
        // Compares the whole store, not just the prepared block, so a change to neighbouring bytes
        // is caught too. The cast wraps at 256: byte 36 holds 253 and byte 37 holds 4.
        for (size_t i = 0; i < store.size(); ++i)
            changed += store[i] != static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(changed, 0u);
    }
    platform::prepare_large_block(nullptr, huge);
    platform::prepare_large_block(store.data(), SIZE_MAX); // past the end of the address space: nothing
}
