/*
 * Checks, on archives and folders written to temporary directories, which copy of a name a
 * target_resource_provider serves and how setup_resources() decides on the data folder. The first
 * tests build a stack by hand from a campaign zip, a QDF archive and two folders. The later ones
 * run the whole set-up, which takes the folder from the configuration or from a dialog and
 * installs its stack as the current provider. The dialog handler, the DPL key table, the
 * configuration and the current provider are process-wide, so a test that replaces the handler,
 * table or provider puts it back, while configuration values carry over to later tests.
 */
#include "containers/dpl_keys.h"
#include "containers/setup_resources.h"

#include "config/storage.h"
#include "engine/resources/app_path.h"
#include "engine/resources/file_resources_provider.h"
#include "platform/dialogs.h"
#include "tests/containers/memory_resource.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/fixtures/served_game.h"
#include "tests/support/capture_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Answers the set-up's questions from a script, so no test ever waits for a person.
struct scripted_dialogs : platform::dialog_handler {
    // With false the notice counts as dismissed, and the set-up is then expected to stop without
    // opening the picker.
    bool answer_ok = true;
    std::string folder; // what the picker returns (empty: cancelled)
    int notices = 0;
    int pickers = 0;
    std::string last_text;

    bool message_box(const std::string &, const std::string &text) override
    {
        ++notices;
        last_text = text;
        return answer_ok;
    }
    std::string choose_folder(const std::string &) override
    {
        ++pickers;
        return folder;
    }
};

// Before main: the configuration lives in a temporary APPDATA, and a refusing script
// stands in for the dialogs. Both outlive the configuration store, which is created
// later and therefore saved and destroyed first at exit.
struct test_process {
    test_support::temp_dir appdata;
    scripted_dialogs refuse;
    test_process()
    {
        // The final 1 overwrites an APPDATA already in the environment, so the tests neither read
        // nor save the configuration of the person running them.
        setenv("APPDATA", appdata.path().c_str(), 1);
        refuse.answer_ok = false;
        platform::set_dialog_handler(&refuse);
    }
};
test_process process;

// Installs a script for one scope. The handler is held by address, so the script must be declared
// before this object: destruction runs in reverse, and the handler is swapped back while the
// script still exists. The destructor installs the refusing script and not whichever handler was
// there before, so nested scopes do not restore the outer one.
class scoped_dialogs {
public:
    explicit scoped_dialogs(scripted_dialogs &d) { platform::set_dialog_handler(&d); }
    ~scoped_dialogs() { platform::set_dialog_handler(&process.refuse); }
};

// Gives the key a value whether or not an earlier test has set it: the insert covers a process in
// which the key does not exist yet, the set replaces a value left behind. From then on has_var()
// is true for the rest of the process, which makes the missing-key test skip.
void set_dvta_path(const std::string &value)
{
    config::insert_default("dvta_path", value, false);
    config::set_var("dvta_path", value);
}

// Returns the content, or a marker that an expectation can compare like any content: "<null>" when
// nothing answers to the name, "<failed>" when the resource exists but cannot be read. The
// resource is released on both paths that obtained one.
std::string read_name(zuk_resources::resources_provider &p, const std::string &name)
{
    zuk_resources::resource_data *r = p.access(name.c_str());
    if (!r)
        return "<null>";
    std::string out(r->get_size(), '\0');
    // An empty resource counts as read without calling read_all, so an empty file gives an empty
    // string and not "<failed>".
    bool ok = out.empty() || r->read_all(out.data());
    r->release();
    return ok ? out : "<failed>";
}

// Runs the zip program from inside the folder, so members are stored under their relative names,
// which are the names later asked of the provider. Paths are only wrapped in single quotes, so
// none may contain one. A failed cd skips zip and gives false as well.
bool make_zip(const std::string &folder, const std::string &zip_name, const std::vector<std::string> &members)
{
    std::string command = "cd '" + folder + "' && zip -q -X '" + zip_name + "'";
    for (const auto &m : members)
        command += " '" + m + "'";
    return std::system(command.c_str()) == 0;
}

// Every level of the stack holds its own copy of the names of its level and below.
// Level: 0 campaign, 1 DPL, 2 QDF target/, 3 QDF common/, 4 QDF plain, 5 program folder,
// 6 game folder.
TEST(setup_resources, names_resolve_through_the_documented_order)
{
    test_support::temp_dir program, game, staging;
    const std::string keys = fixtures::make_dpl_key_table(21);
    dpl_keys::set(reinterpret_cast<const uint8_t *>(keys.data()));

    const int levels = 7;
    fixtures::dpl_writer dpl(false, keys);
    fixtures::dpl_index_writer index;
    // The index records of the fifteen entries alone exceed 128 bytes, so the archive is split
    // into several part files and the stack reads across them.
    fixtures::qdf_writer qdf(128);
    std::vector<std::string> campaign_members;
    std::vector<std::vector<std::string>> expected(levels, std::vector<std::string>(levels));
    // Stores one copy of a name in the given level and returns the bytes a reader should get back.
    // The text names its level, so a failed comparison shows which level answered instead.
    auto put = [&](int level, const std::string &name) {
        const std::string bytes = "level " + std::to_string(level) + " copy of " + name;
        switch (level) {
        case 0:
            staging.write(name, bytes);
            campaign_members.push_back(name);
            return bytes;
        case 1: {
            fixtures::dpl_entry e;
            // The key comes from the count before the entry is added, so the three entries get 40,
            // 41 and 42, and one decoded with another's key would not match.
            e.key = static_cast<uint8_t>(40 + dpl.count());
            const int i = dpl.add(bytes, e);
            index.entry(name, i);
            // What the reader should see is the writer's decoded form of the entry, which need not
            // be the text passed in.
            return dpl.decoded(i);
        }
        // The prefix belongs to the archive only: the stack is asked for the plain name and has to
        // try target/ and common/ itself.
        case 2: qdf.add("target/" + name, bytes); return bytes;
        case 3: qdf.add("common/" + name, bytes); return bytes;
        case 4: qdf.add(name, bytes); return bytes;
        case 5: program.write(name, bytes); return bytes;
        default: game.write(name, bytes); return bytes;
        }
    };
    std::vector<std::string> from_level(levels), only_level(levels);
    // For first = 5, from5/x.bin is written to levels 5 and 6 and must read as the level 5 copy,
    // while only5/y.bin is in level 5 alone. The first kind proves the precedence, the second that
    // each level is reached at all.
    for (int first = 0; first < levels; ++first) {
        const std::string name = "from" + std::to_string(first) + "/x.bin";
        for (int level = first; level < levels; ++level) {
            std::string bytes = put(level, name);
            if (level == first)
                from_level[first] = bytes;
        }
        only_level[first] = put(first, "only" + std::to_string(first) + "/y.bin");
    }
    // The archive lies in target/ but its index in the game folder itself. Both are on disk before
    // the stack is built, because its DPL entries are counted straight after construction.
    game.write("target/DATA.PAC", dpl.bytes());
    game.write("DATA.PAC.xml", index.xml());
    ASSERT_TRUE(qdf.write(game.file("datafile.qdf")));
    ASSERT_TRUE(make_zip(staging.path(), "campaign.zip", campaign_members));

    zuk_resources::zip_resources_provider campaign("");
    auto *zip = new zuk_resources::file_resource;
    ASSERT_TRUE(zip->open(staging.file("campaign.zip").c_str()));
    ASSERT_TRUE(campaign.open_archive(zip));
    qdf_resources_provider archive;
    ASSERT_TRUE(archive.open(game.file("datafile.qdf").c_str()));
    target_resource_provider stack(campaign, archive, program.path() + "/", game.path() + "/");
    EXPECT_EQ(stack.get_dpl().get_resources_count(), 3) << "from0, from1 and only1";

    // has() answers false for a name held only by the campaign or the DPL archive, although
    // access() serves it, so a false here does not mean that a read would fail.
    const bool has_expected[levels] = {false, false, true, true, true, true, true};
    for (int level = 0; level < levels; ++level) {
        const std::string from = "from" + std::to_string(level) + "/x.bin";
        const std::string only = "only" + std::to_string(level) + "/y.bin";
        EXPECT_EQ(read_name(stack, from), from_level[level]) << from;
        EXPECT_EQ(read_name(stack, only), only_level[level]) << only;
        EXPECT_EQ(stack.has(only.c_str()), has_expected[level]) << only;
        EXPECT_TRUE(stack.has(from.c_str())) << from << " is also in a lower level";
    }
    EXPECT_EQ(stack.get_resources_count(), 0);
    EXPECT_EQ(stack.get_resource_name(0), nullptr);
    EXPECT_EQ(stack.access(nullptr), nullptr);
    EXPECT_FALSE(stack.has(nullptr));
    test_support::capture_log log;
    EXPECT_EQ(read_name(stack, "nowhere.bin"), "<null>");
    campaign.close_archive();
    dpl_keys::set(nullptr);
}

TEST(setup_resources, the_game_folder_forgives_letter_case_and_the_program_folder_does_not)
{
    test_support::temp_dir program, game;
    game.write("Sound/BGM_Menu.ACB", "game copy");
    program.write("Data/Menu.Lua", "program copy");
    fixtures::qdf_writer qdf(1 << 12);
    // An entry with an unrelated name gives the stack an archive that opens but serves none of the
    // names asked for, which leaves the answers to the two folders.
    qdf.add("placeholder", "x");
    ASSERT_TRUE(qdf.write(game.file("datafile.qdf")));
    qdf_resources_provider archive;
    ASSERT_TRUE(archive.open(game.file("datafile.qdf").c_str()));
    zuk_resources::zip_resources_provider campaign("");
    test_support::capture_log log;
    target_resource_provider stack(campaign, archive, program.path() + "/", game.path() + "/");

    EXPECT_EQ(read_name(stack, "sound/bgm_menu.acb"), "game copy");
    EXPECT_TRUE(stack.has("sound/bgm_menu.acb"));
    EXPECT_EQ(read_name(stack, "Data/Menu.Lua"), "program copy");
    // The same difference in case that the game folder accepted finds nothing here, since only the
    // program folder holds this file.
    EXPECT_EQ(read_name(stack, "data/menu.lua"), "<null>");
}

// What keys a cache: a name the folders serve, as they resolve it, unless that spelling
// reaches another file of the stack; a name the archive serves, as given.
TEST(setup_resources, names_the_folders_serve_resolve_as_the_folders_resolve_them)
{
    test_support::temp_dir program, game;
    program.write("tex/b.tga", "program b");
    game.write("tex/b.tga", "game b");
    game.write("tex/c.tga", "game c");
    game.write("tex/a.tga", "game a");
    // Both folders need a real x, so that a path through "x/.." can be followed in either of them.
    game.make_dir("x");
    program.make_dir("x");
    fixtures::qdf_writer qdf(1 << 12);
    // The archive's copy hides the game folder's tex/a.tga under its plain name. Shortening
    // x/../tex/a.tga to that name would therefore give two different files the same cache key.
    qdf.add("target/tex/a.tga", "archive a");
    ASSERT_TRUE(qdf.write(game.file("datafile.qdf")));
    qdf_resources_provider archive;
    ASSERT_TRUE(archive.open(game.file("datafile.qdf").c_str()));
    zuk_resources::zip_resources_provider campaign("");
    test_support::capture_log log;
    target_resource_provider stack(campaign, archive, program.path() + "/", game.path() + "/");

    const struct {
        const char *name, *resolved, *content;
    } cases[] = {
        {"tex/a.tga", "tex/a.tga", "archive a"},
        {"x/../tex/a.tga", "x/../tex/a.tga", "game a"}, // the plain spelling is the archive's file
        {"x/../tex/b.tga", "tex/b.tga", "program b"},
        {"./tex//b.tga", "tex/b.tga", "program b"},
        {"tex/./c.tga", "tex/c.tga", "game c"},
        {"x/../../tex/c.tga", "x/../../tex/c.tga", "<null>"}, // above the folders: reaches nothing
    };
    for (const auto &c : cases) {
        // The resolved name and the content are checked together: the key must be the expected
        // spelling, and the name as given must still reach the expected file.
        EXPECT_EQ(stack.resolved_name(c.name), c.resolved) << c.name;
        EXPECT_EQ(read_name(stack, c.name), c.content) << c.name;
    }
    EXPECT_EQ(stack.resolved_name(nullptr), "");
}

// Builds the fixture's synthetic served game and runs the set-up on it.
class setup_on_served_game : public testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before any test body runs, because a successful set-up replaces the current
        // provider.
        previous = &zuk_resources::get_resources_provider();
        game = fixtures::write_served_game(dir.path() + "/Drevanta", layout);
        ASSERT_TRUE(dpl_keys::load(game.key_file));
    }
    void TearDown() override
    {
        // Runs after a failed test too, and before the members are destroyed, so the installed
        // stack is no longer current when its temporary folder goes away.
        zuk_resources::set_resources_provider(previous);
        dpl_keys::set(nullptr);
    }
    void expect_every_name_resolves()
    {
        zuk_resources::resources_provider &current = zuk_resources::get_resources_provider();
        // Without a newly installed provider the reads below would say nothing about the set-up.
        ASSERT_NE(&current, previous);
        for (const auto &[name, bytes] : game.expected)
            EXPECT_EQ(read_name(current, name), bytes) << name;
    }

    test_support::temp_dir dir;
    fixtures::served_game_layout layout = fixtures::default_served_game();
    fixtures::served_game game;
    zuk_resources::resources_provider *previous = nullptr;
};

TEST_F(setup_on_served_game, a_configured_folder_installs_the_stack_without_asking)
{
    set_dvta_path(game.folder);
    scripted_dialogs dialogs;
    scoped_dialogs use(dialogs);
    ASSERT_TRUE(setup_resources());
    EXPECT_EQ(dialogs.notices, 0);
    // With nothing expected, the loop over the names would pass without reading a single one.
    EXPECT_FALSE(game.expected.empty());
    expect_every_name_resolves();
}

TEST_F(setup_on_served_game, the_chosen_folder_is_stored_with_a_slash_and_used)
{
    set_dvta_path("");
    scripted_dialogs dialogs;
    // Drops the final slash, so the script answers with a bare folder path and the set-up has to
    // add the separator before storing it.
    dialogs.folder = game.folder.substr(0, game.folder.size() - 1);
    scoped_dialogs use(dialogs);
    ASSERT_TRUE(setup_resources());
    EXPECT_EQ(dialogs.notices, 1);
    EXPECT_NE(dialogs.last_text.find("Please specify the path to the Drevanta folder."), std::string::npos);
    EXPECT_EQ(config::get_var("dvta_path"), game.folder);
    EXPECT_TRUE(config::get_storage().is_changed());
    expect_every_name_resolves();
}

TEST_F(setup_on_served_game, a_folder_without_its_trailing_separator_is_used_with_it)
{
    const std::string typed = game.folder.substr(0, game.folder.size() - 1);
    set_dvta_path(typed);
    scripted_dialogs dialogs;
    scoped_dialogs use(dialogs);
    ASSERT_TRUE(setup_resources());
    EXPECT_EQ(dialogs.notices, 0);
    // A value typed into the configuration stays as typed and the separator is added only for use,
    // unlike a picked folder, which is stored with it.
    EXPECT_EQ(config::get_var("dvta_path"), typed);
    expect_every_name_resolves();
}

TEST(setup_resources_index_in_archive, the_dpl_archive_and_index_are_found_inside_the_qdf_archive)
{
    test_support::temp_dir dir;
    fixtures::served_game_layout layout = fixtures::default_served_game();
    layout.index_in_qdf = true;
    layout.dpl_big_endian = true;
    const fixtures::served_game game = fixtures::write_served_game(dir.path(), layout);
    ASSERT_TRUE(dpl_keys::load(game.key_file));
    // No fixture restores the provider here, so the test saves it and puts it back itself. No
    // script is installed either: the refusing one is in force, and a set-up that had to ask would
    // fail.
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    set_dvta_path(game.folder);
    ASSERT_TRUE(setup_resources());
    for (const auto &[name, bytes] : game.expected)
        EXPECT_EQ(read_name(zuk_resources::get_resources_provider(), name), bytes) << name;
    zuk_resources::set_resources_provider(previous);
    dpl_keys::set(nullptr);
}

TEST(setup_resources, a_failed_setup_names_the_configuration_file_and_key_and_changes_nothing)
{
    test_support::temp_dir empty;
    zuk_resources::resources_provider *previous = &zuk_resources::get_resources_provider();
    const struct {
        const char *what;
        bool ok;
        std::string folder;
        int pickers;
    } cases[] = {
        {"notice dismissed", false, "", 0},
        {"picker cancelled", true, "", 1},
        {"chosen folder holds no archive", true, empty.path(), 1},
    };
    for (const auto &c : cases) {
        // Set again in each round, since a round that picks a folder stores its choice. The folder
        // exists but holds no archive, which is what makes the set-up ask.
        set_dvta_path(empty.path() + "/");
        scripted_dialogs dialogs;
        dialogs.answer_ok = c.ok;
        dialogs.folder = c.folder;
        scoped_dialogs use(dialogs);
        test_support::capture_log log;
        EXPECT_FALSE(setup_resources()) << c.what;
        EXPECT_EQ(dialogs.notices, 1) << c.what;
        EXPECT_EQ(dialogs.pickers, c.pickers) << c.what;
        // A set-up that fails must leave the provider in place that was current before it.
        EXPECT_EQ(&zuk_resources::get_resources_provider(), previous) << c.what;
        EXPECT_TRUE(log.contains(config::get_path())) << c.what << ": " << log.text();
        EXPECT_TRUE(log.contains("\"dvta_path\"")) << c.what << ": " << log.text();
    }
    EXPECT_EQ(config::get_var("dvta_path"), empty.path() + "/") << "the chosen folder is kept";
}

TEST(setup_resources, with_a_display_but_no_zenity_the_log_says_what_is_missing_and_which_key_to_set)
{
    // The real dialogs, in a display without zenity and without a terminal.
    test_support::temp_dir empty, no_programs;
    set_dvta_path(empty.path() + "/");
    platform::set_dialog_handler(nullptr);
    const char *old_display = std::getenv("DISPLAY");
    // Copied into strings because the pointers getenv returns may become invalid once setenv
    // changes the variable. Afterwards old_display only tells whether the variable was set at all.
    const std::string saved_display = old_display ? old_display : "";
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("DISPLAY", ":97", 1);
    // An empty folder as the whole PATH hides an installed zenity, so the result does not depend
    // on the machine.
    setenv("PATH", no_programs.path().c_str(), 1);
    // Standard input is kept under a second descriptor and replaced by /dev/null, which is not a
    // terminal, so the set-up cannot fall back to asking there and wait for an answer.
    const int saved_stdin = ::dup(STDIN_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    ::close(null_fd);

    test_support::capture_log log;
    testing::internal::CaptureStderr();
    // Only the result is kept here. The expectations come after the environment, standard input
    // and the dialog handler are restored, so a failure cannot leave them altered for later tests.
    const bool ok = setup_resources();
    const std::string err = testing::internal::GetCapturedStderr();

    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    setenv("PATH", saved_path.c_str(), 1);
    // A variable that was unset is removed again, because an empty DISPLAY is not the same as
    // none.
    if (old_display)
        setenv("DISPLAY", saved_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
    platform::set_dialog_handler(&process.refuse);

    EXPECT_FALSE(ok);
    // A display is configured, so the message must blame the absent program and not the display.
    EXPECT_EQ(err.find("no display"), std::string::npos) << err;
    EXPECT_NE(err.find("no zenity"), std::string::npos) << err;
    EXPECT_TRUE(log.contains("data folder set-up failed: no folder could be asked for: no zenity to show a dialog "
                             "on display :97 (install zenity), and no terminal; set \"dvta_path\" in " +
                             config::get_path()))
        << log.text();
}

TEST(setup_resources, a_missing_key_is_added_empty_and_marked_for_saving)
{
    // The key is inserted on the first call only; later calls find it present.
    if (config::has_var("dvta_path"))
        GTEST_SKIP() << "another test of this process has set the key already";
    scripted_dialogs dialogs;
    dialogs.answer_ok = false;
    scoped_dialogs use(dialogs);
    test_support::capture_log log;
    // The result is not checked: the refused notice ends the set-up, and what matters is the key
    // it leaves in the configuration.
    setup_resources();
    EXPECT_TRUE(config::has_var("dvta_path"));
    EXPECT_EQ(config::get_var("dvta_path"), "");
    EXPECT_TRUE(config::get_storage().is_changed());
    // Holds only if APPDATA was redirected before the configuration worked out its path, which is
    // why process is a global built before main.
    EXPECT_EQ(config::get_path(), process.appdata.path() + "/.kestrune.cfg");
}

} // namespace

namespace {

TEST(setup_resources, the_key_table_is_looked_for_where_the_configuration_says)
{
    const std::string program = zuk_system::get_app_path();
    const struct {
        const char *value;
        std::string path;
    } cases[] = {
        {"", program + "dpl_keys.bin"},
        {"keys/table.bin", program + "keys/table.bin"},
        {"/srv/keys.bin", "/srv/keys.bin"},
    };
    // An empty value means the default name beside the program, a relative one is taken from the
    // program folder and not from the working directory, and an absolute one is used unchanged.
    for (const auto &c : cases) {
        config::insert_default("dpl_keys", c.value, false);
        config::set_var("dpl_keys", c.value);
        EXPECT_EQ(dpl_keys::configured_path(), c.path) << c.value;
    }
}

} // namespace
