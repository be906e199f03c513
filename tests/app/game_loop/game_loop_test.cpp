// The game thread's body over the synthetic served folder, the capturing back end and OpenAL
// Soft's loopback device, with its clock in the test's hand and a stand-in main thread that
// takes every frame: game starts from the menu's variables, the viewer's camera, volumes,
// connecting, the time step, the end of a game and the end of the program.

#include "app/game_loop.h"
#include "app/game_thread.h"
#include "app/loading_screen.h"
#include "config/storage.h"
#include "game/plane.h"
#include "net/tcp_socket.h"
#include "containers/shared_textures.h"
#include "sound/music.h"
#include "sound/openal_context.h"
#include "tests/containers/served_textures_test.h"
#include "tests/fixtures/acb_writer.h"
#include "tests/fixtures/zip_writer.h"
#include "tests/renderer/synthetic_stack.h"
#include "tests/sound/bank_fixture.h"
#include "tests/support/capture_log.h"
#include "tests/support/free_port.h"
#include "tests/support/memory_provider.h"
#include "tests/support/temp_dir.h"

#include <AL/al.h>
#include <gtest/gtest.h>


#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points APPDATA at a temporary folder. The one global object below does this before main runs any
// test, and it keeps the folder until the program ends. The member is built before the
// constructor's body, so its path is ready for setenv.
struct test_process {
    test_support::temp_dir appdata;
    test_process() { setenv("APPDATA", appdata.path().c_str(), 1); }
};
test_process process;

// The menu music and the battle music told apart by their sample rates.
constexpr int menu_rate = 11025;
constexpr int battle_rate = 22050;

// Builds the music archive with one menu cue and six battle cues. A cue's name leads to an entry
// of cue_references, that to a synth, and the synth's second number to a waveform: 0 is the
// menu's, 1 the battle's.
std::string music_archive()
{
    fixtures::acb_bank bank;
    bank.waveforms = {sound_test::silent_hca(menu_rate), sound_test::silent_hca(battle_rate)};
    const char *const battle[] = {"BGM_ms10_08", "BGM_ms06", "BGM_ms08x", "BGM_ms11a", "BGM_ms11b", "BGM_ms12_02"};
    bank.cue_names.emplace_back("BGM_menu", 0);
    bank.cue_references.push_back(0);
    bank.synths.push_back({{1, 0}});
    for (const char *name : battle) {
        // Both indices are taken before the entry they point to is pushed, so the order of these
        // lines matters. The first battle name gets reference 1, which holds synth 1, which plays
        // waveform 1.
        bank.cue_names.emplace_back(name, static_cast<uint32_t>(bank.cue_references.size()));
        bank.cue_references.push_back(static_cast<uint32_t>(bank.synths.size()));
        bank.synths.push_back({{1, 1}});
    }
    return fixtures::music_archive_bytes(bank);
}

// The test body plays the game thread: it calls start, turn and the menu events directly. The
// presenter thread plays the main thread by clearing block->frame_ready. Time is clock_ms, which
// moves only when a test adds to it or the loop sleeps, so results do not depend on the machine's
// speed.
class game_loop_test : public containers_test::served_textures_test {
protected:
    void SetUp() override
    {
        served_textures_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sound::use_loopback_device(44100));
        // Done here and again in TearDown, so that cues read from one test's archive do not serve
        // the next test.
        sound::reset_music_cues();
        std::string why;
        // The music archive is added to the served layout while the stack opens, so it is in place
        // before the loop starts the menu music.
        ASSERT_TRUE(stack.open(&why, [](fixtures::served_game_layout &layout) {
            layout.qdf.emplace_back("target/DATA10.PAC", music_archive());
        })) << why;
        config::insert_default("difficulty", "hard", false);
        // Volumes are kept in tenths: "10" is a gain of 1.0 and "5" a gain of 0.5.
        config::insert_default("master_volume", "10", false);
        config::insert_default("music_volume", "5", false);
        config::insert_default("fullscreen", "false", false);
        config::insert_default("screen_width", "1000", false);
        config::insert_default("screen_height", "562", false);
        // The function handed to the game thread does nothing, because the fixture builds the loop
        // on this block and the tests drive it themselves.
        block = std::make_unique<app::game_thread>(nullptr, 640, 360, [](app::game_thread &) {});
        // Loading frames fall due on the test's clock, not on how long a slow build takes.
        block->loading_clock = [this] { return clock_ms; };
        // Started before loop->start(), which already hands over a frame that somebody has to
        // take.
        presenter = std::thread([this] {
            while (presenting) {
                if (block->frame_ready) {
                    // Counted before the flag is cleared. frames() waits for the flag to drop and
                    // then reads the count, so the other order could give it a number one too low.
                    ++hand_offs;
                    block->frame_ready = false;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        // Sleeping moves the test's clock on by the time asked for.
        loop = std::make_unique<app::game_loop>(
            *block, [this] { return clock_ms; },
            [this](unsigned ms) {
                sleeps.push_back(ms);
                clock_ms += ms;
            });
        // Comes last, since starting uses the clock, the presenter and the served files set up
        // above.
        loop->start();
    }
    void TearDown() override
    {
        // The loop holds a reference to the block, so it goes first.
        loop.reset();
        // The presenter reads block->frame_ready, so it has to be stopped and joined before the
        // block is destroyed.
        presenting = false;
        // When SetUp gave up early the thread was never started, and joining such a thread throws.
        if (presenter.joinable())
            presenter.join();
        block.reset();
        renderer::release_default_textures();
        app::release_loading_layout();
        sound::reset_music_cues();
        served_textures_test::TearDown();
    }

    // Frames the stand-in main thread took, once it has taken the last one handed over.
    int frames()
    {
        while (block->frame_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return hand_offs;
    }
    // The values are bare pointers. A caller's std::to_string(port).c_str() stays valid until this
    // call returns and no longer.
    void set_vars(std::initializer_list<std::pair<const char *, const char *>> vars)
    {
        for (const auto &[name, value] : vars)
            loop->menu->vars[name] = value;
    }
    // Starts a game the way the menu does: variables first, then the "start" event, which reads
    // them. multiplayer is empty for a game alone, "server" to host or "client" to join. Variables
    // not listed here, such as the port, have to be set before the call.
    void start_game(const char *mode, const char *multiplayer = "")
    {
        set_vars({{"map", "msks"}, {"aircraft", "kstr"}, {"color", "1"}, {"mode", mode}, {"multiplayer", multiplayer}});
        loop->on_menu_event("start");
    }
    // Serves the loop's missions one archive, "missions/test.zip": the player over msks and
    // `script`.
    void serve_mission(const char *script)
    {
        fixtures::zip_writer zip;
        zip.add_stored("info.xml", "<mission name=\"Test\"/>");
        zip.add_stored("objects.xml", "<m location=\"msks\"><player x=\"0\" y=\"3000\" z=\"0\"/></m>");
        zip.add_stored("script.lua", script);
        missions.add("missions/test.zip", zip.bytes());
        // The mission gets only a pointer to the provider. The provider is a member of the fixture
        // and TearDown destroys the loop first, so the pointer stays good for the loop's whole
        // life.
        loop->mission->archives = &missions;
    }
    // Tells which music plays by its sample rate: menu_rate, battle_rate, or 0 when the music has
    // no source.
    int music_rate() const
    {
        const sound::world::playback &music = loop->sounds->music_playback();
        return music.source ? music.audio.get_freq() : 0;
    }
    renderer_test::synthetic_stack stack;
    std::unique_ptr<app::game_thread> block;
    std::thread presenter;
    std::atomic<bool> presenting{true};
    std::atomic<int> hand_offs{0};
    uint32_t clock_ms = 100000;
    std::vector<unsigned> sleeps;
    test_support::memory_provider missions; // what serve_mission() serves
    std::unique_ptr<app::game_loop> loop;
};

TEST_F(game_loop_test, starts_into_the_menu_with_its_music)
{
    // This frame comes from start() itself; the turn below adds the second.
    EXPECT_EQ(frames(), 1) << "the first frame shows LOADING";
    EXPECT_EQ(loop->menu->history, std::vector<std::string>{"main"});
    EXPECT_EQ(music_rate(), menu_rate);
    EXPECT_EQ(loop->active, nullptr);
    loop->turn();
    EXPECT_EQ(frames(), 2);
}

TEST_F(game_loop_test, start_picks_the_mode_and_the_bots_by_network_role)
{
    const struct {
        const char *mode;
        const char *multiplayer;
        size_t bots;
    } cases[] = {
        {"dm", "", 11},
        {"tdm", "", 7},
        {"dm", "server", 0},
        {"tdm", "server", 0},
    };
    // Both server cases use this one port, so the second can open it only if leaving the first
    // game really closed its server.
    const int port = test_support::free_tcp_port();
    ASSERT_NE(port, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.multiplayer);
        set_vars({{"port", std::to_string(port).c_str()}, {"max_players", "4"}, {"mp_public", "false"}});
        start_game(c.mode, c.multiplayer);
        // Wrapping one side in std::string compares the text; two bare const char pointers would
        // compare addresses.
        game::deathmatch *expected = c.mode == std::string("dm") ? loop->deathmatch.get() : loop->team_deathmatch.get();
        ASSERT_EQ(loop->active, expected);
        EXPECT_EQ(expected->bots.size(), c.bots);
        EXPECT_EQ(loop->is_server, c.multiplayer == std::string("server"));
        EXPECT_EQ(loop->server->is_open(), loop->is_server);
        EXPECT_EQ(loop->world->net, loop->is_server ? loop->server.get() : nullptr);
        EXPECT_EQ(music_rate(), battle_rate);
        // Ends the game at the next turn, so each case starts from the menu with no server and no
        // net left in the world.
        block->escape = true;
        loop->turn();
        EXPECT_EQ(loop->active, nullptr);
        EXPECT_FALSE(loop->server->is_open());
        EXPECT_EQ(loop->world->net, nullptr);
    }
}

TEST_F(game_loop_test, an_unknown_mode_plays_battle_music_shows_loading_once_and_stays_in_the_menu)
{
    // Taken as a difference, because start() has already handed over a frame of its own.
    const int before = frames();
    start_game("no_such_mode");
    EXPECT_EQ(frames(), before + 1);
    EXPECT_EQ(loop->active, nullptr);
    EXPECT_EQ(music_rate(), battle_rate);
    EXPECT_FALSE(renderer::loading_callback) << "the loading callback is removed";
}

// A public server is announced to the statistics host, here a listener on the loopback that
// counts the connections it takes; a server whose port is held is shown on the menu's error
// line instead, announced nowhere, and no game loads.
TEST_F(game_loop_test, a_server_that_cannot_open_is_shown_on_the_menu_and_not_announced)
{
    // Listening on port 0 lets the system choose a free port; local_port() then tells which one
    // goes into stats_host.
    tavo::tcp_socket stats;
    ASSERT_TRUE(stats.init(0, true, true) && stats.listen(tavo::address::from_string("127.0.0.1"), 0));
    config::insert_default("stats_host", "", false);
    ASSERT_TRUE(config::set_var("stats_host", "127.0.0.1:" + std::to_string(stats.local_port())));
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "port held" : "port free");
        const int port = test_support::free_tcp_port();
        ASSERT_NE(port, 0);
        game::network_server holder;
        // The holder opens the port first, so the loop's own server fails to open on it.
        if (held) {
            ASSERT_TRUE(holder.open(static_cast<uint16_t>(port), "holder", "ff", "msks", 2));
        }
        // Takes and closes each announcement at once, so that its sender does not wait for
        // an answer.
        std::atomic<bool> stop{false};
        std::atomic<int> announced{0};
        std::thread taker([&] {
            // stop is read before the accepting, not after, so one full pass always follows it. An
            // announcement queued just before stop was set is still counted.
            for (bool last = false; !last; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
                last = stop;
                tavo::tcp_socket peer;
                while (stats.accept(peer)) {
                    ++announced;
                    peer.close();
                }
            }
        });
        // Leaves an old error on the line, so the empty text expected in the "port free" pass
        // shows that a successful start clears it.
        loop->menu->set_error("an earlier failure");
        set_vars({{"port", std::to_string(port).c_str()}, {"max_players", "4"}, {"mp_public", "true"}});
        start_game("ff", "server");
        stop = true;
        // Joined before announced is compared, so the count is final by then.
        taker.join();

        const std::string expected_error =
            held ? "unable to open the server on port " + std::to_string(port) + " (is another game using it?)" : "";
        EXPECT_EQ(loop->menu->error_line, std::wstring(expected_error.begin(), expected_error.end()));
        EXPECT_EQ(announced, held ? 0 : 1);
        EXPECT_EQ(loop->active, held ? nullptr : loop->free_flight.get()) << "a game loads only with its server open";
        EXPECT_EQ(music_rate(), held ? menu_rate : battle_rate);
        loop->turn();
        // Closing the server under a hosted game is enough to end it at the next turn, with no
        // Escape. In the "port held" pass no game is active and these steps change nothing.
        loop->server->close();
        loop->turn();
        EXPECT_EQ(loop->active, nullptr);
    }
    // The configuration is shared by the whole process, so the address is removed again before the
    // listener behind it goes away.
    config::set_var("stats_host", "");
}

// A port the configuration holds outside 1..65535 is told on the menu's error line, for a
// server and a client alike, and nothing listens or connects (port 0 would let the system pick).
TEST_F(game_loop_test, a_port_outside_the_range_is_told_on_the_menu)
{
    // A plain conversion to 16 bits would let several of these through: "65536" becomes 0, "70000"
    // becomes 4464 and "-1" becomes 65535. "7x7" and "7777 " begin with a valid number, so the
    // whole text has to be checked and not just its leading digits.
    for (const char *port : {"0", "65536", "-1", "70000", "port", "7x7", "7777 ", ""}) {
        SCOPED_TRACE(port);
        set_vars({{"port", port}, {"max_players", "4"}, {"mp_public", "false"}});
        start_game("ff", "server");
        EXPECT_EQ(loop->active, nullptr);
        EXPECT_FALSE(loop->server->is_open());
        const std::string expected = std::string("the port must be a number from 1 to 65535, not \"") + port + "\"";
        EXPECT_EQ(loop->menu->error_line, std::wstring(expected.begin(), expected.end()));
        EXPECT_EQ(music_rate(), menu_rate);

        // The server's and the client's message are the same text, so the line is emptied first;
        // otherwise the server's message would satisfy the check meant for the client.
        loop->menu->set_error("");
        set_vars({{"address", "127.0.0.1"}});
        loop->on_menu_event("connect");
        EXPECT_FALSE(loop->client->is_connected());
        EXPECT_EQ(loop->menu->error_line, std::wstring(expected.begin(), expected.end()));
    }
    // The edges that are ports pass the check (65535 may be taken; any error then is another).
    for (const char *port : {"1", "65535"}) {
        set_vars({{"port", port}});
        loop->menu->set_error("");
        loop->on_menu_event("connect");
        EXPECT_EQ(loop->menu->error_line.find(L"the port must be"), std::wstring::npos) << port;
    }
}

// Enter on a colour of a client's finished game, with no server behind it, starts nothing.
TEST_F(game_loop_test, a_client_game_needs_a_connection)
{
    // The role is "client" although nothing was connected before. The refusal comes before the
    // music changes, which the last check shows.
    start_game("ff", "client");
    EXPECT_EQ(loop->active, nullptr);
    EXPECT_EQ(loop->menu->error_line, L"not connected to a server: join a game first");
    EXPECT_EQ(music_rate(), menu_rate);
}

TEST_F(game_loop_test, a_mission_starts_from_its_archive_and_reaches_the_menu)
{
    // init runs while the mission starts. It copies the menu's "mission" variable into "seen",
    // which proves reading and writing through the menu in one step.
    serve_mission("function init() set_var('seen', get_var('mission')) end");

    set_vars({{"mission", "missions/test.zip"}});
    start_game("ms");
    ASSERT_EQ(loop->active, loop->mission.get());
    EXPECT_EQ(loop->menu->get_var("seen"), "missions/test.zip") << "the script reaches the menu";
    EXPECT_TRUE(loop->mission->player);
    // The mission has to survive one ordinary turn before Escape ends it.
    loop->turn();
    block->escape = true;
    loop->turn();
    EXPECT_EQ(loop->active, nullptr);
}

// A mission started from the hangar and ended on its result: the hangar comes back as a new
// screen, not over the game's last frame: nothing of the game on the HUD, the hangar's own
// location with its background and aircraft again, the line the player was on kept.
TEST_F(game_loop_test, the_hangar_after_a_finished_mission_starts_clean)
{
    serve_mission("function init() end");

    set_vars({{"mission", "missions/test.zip"}, {"mode", "ms"}});
    // Going to the screen starts the viewer through the menu's own events, so the test sends no
    // viewer_start of its own.
    loop->menu->send_event("screen=ac_view");
    ASSERT_TRUE(loop->viewer_active);
    ASSERT_EQ(loop->menu->history.back(), "ac_view");
    loop->menu->selected = 3; // "Next"
    start_game("ms");
    ASSERT_EQ(loop->active, loop->mission.get());
    loop->turn();
    // During the mission the world is the mission's location, so "def" further down can only come
    // from the hangar being laid again.
    EXPECT_EQ(loop->scene->location_name, "msks");

    // The mission's end as the player sees it: its result, a radio line, a timer's text.
    loop->world->popup_mission_fail();
    loop->scene->hud.popup_hint = L"Press Escape to return to the menu";
    loop->scene->hud.set_radio(5000, gui::color_green, L"Kestrel 2", L"Kestrel 1 is down!");
    loop->scene->hud.texts.push_back({L"Time left: 9:00", "Zurich20", 900, 100, gui::color_green});
    block->escape = true;
    loop->turn();
    ASSERT_EQ(loop->active, nullptr);

    const gui::hud &hud = loop->scene->hud;
    EXPECT_EQ(hud.popup_time, 0);
    EXPECT_TRUE(hud.popup_hint.empty());
    EXPECT_EQ(hud.radio_time, 0);
    EXPECT_TRUE(hud.texts.empty());
    EXPECT_TRUE(hud.targets.empty());
    EXPECT_EQ(loop->menu->history.back(), "ac_view");
    EXPECT_EQ(loop->menu->selected, 3u);
    EXPECT_TRUE(loop->viewer_active);
    EXPECT_EQ(loop->scene->location_name, "def") << "the hangar is laid again";
    EXPECT_FALSE(loop->viewer->background.empty());
    EXPECT_FALSE(loop->viewer->aircraft.empty());
    // One more turn runs the loop with the rebuilt hangar in the world.
    loop->turn();
}

TEST_F(game_loop_test, a_hosted_game_announces_the_name_as_one_word)
{
    config::insert_default("name", "Pilot", false);
    // The space is the point of the name: the server is expected to give it out as "Red_Baron".
    config::set_var("name", "Red Baron");
    const int port = test_support::free_tcp_port();
    set_vars({{"port", std::to_string(port).c_str()}, {"max_players", "4"}});
    start_game("ff", "server");
    ASSERT_TRUE(loop->server->is_open());

    game::network_client joining;
    std::atomic<bool> connected{false};
    // connect blocks until the server has answered, so it runs on a thread of its own while this
    // one keeps updating the server. On a single thread neither side could go on.
    std::thread join([&] { connected = joining.connect("127.0.0.1", static_cast<uint16_t>(port)); });
    // The limit of ten seconds is real time, not the test's clock, which stands still here. After
    // it the loop stops serving, and join waits for connect to give up by itself.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !connected && std::chrono::steady_clock::now() < end;) {
        loop->server->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    join.join();
    ASSERT_TRUE(connected) << joining.get_error();
    EXPECT_EQ(joining.get_server_info().server_name, "Red_Baron");
    EXPECT_EQ(joining.get_server_info().location, "msks");
    joining.disconnect();
}

TEST_F(game_loop_test, viewer_recolour_and_aircraft_change_keep_the_viewing_angles)
{
    loop->on_menu_event("viewer_start");
    EXPECT_TRUE(loop->viewer_active);
    set_vars({{"aircraft", "kstr"}, {"bkg", "hg01"}});
    loop->on_menu_event("viewer_update_bg");
    loop->on_menu_event("viewer_update_ac");
    ASSERT_FALSE(loop->viewer->aircraft_id.empty());
    // Turns the camera away from where the viewer put it, so that a reset by either event below
    // would show.
    loop->scene->camera.add_delta_rot(0.3f, -0.7f);
    // Read back rather than written as 0.3 and -0.7, because the turn is added to the angles the
    // camera already had.
    const float pitch = loop->scene->camera.pitch, yaw = loop->scene->camera.yaw;

    // Only the address is used later, to tell that the recoloured aircraft is a new object.
    const renderer::aircraft *before = loop->viewer->aircraft.get();
    set_vars({{"color", "3"}});
    loop->on_menu_event("viewer_update_color");
    EXPECT_NE(loop->viewer->aircraft.get(), before) << "the aircraft is added again";
    EXPECT_NEAR(loop->scene->camera.pitch, pitch, 1e-5f);
    EXPECT_NEAR(loop->scene->camera.yaw, yaw, 1e-5f);

    set_vars({{"aircraft", "ksts"}});
    loop->on_menu_event("viewer_update_ac");
    EXPECT_EQ(loop->viewer->aircraft_id, "ksts");
    EXPECT_NEAR(loop->scene->camera.pitch, pitch, 1e-5f);
    EXPECT_NEAR(loop->scene->camera.yaw, yaw, 1e-5f);

    // Runs a frame with the changed aircraft in place before the viewer is closed.
    loop->turn();
    loop->on_menu_event("viewer_end");
    EXPECT_FALSE(loop->viewer_active);
    EXPECT_TRUE(loop->viewer->aircraft.empty());
}

TEST_F(game_loop_test, update_volume_reads_the_configuration_in_tenths)
{
    // The master volume becomes the listener's gain and the music volume that of the music's
    // source. OpenAL multiplies the two, so the music sounds at 0.7 * 0.3 = 0.21, while the source
    // itself must read 0.3.
    config::set_var("master_volume", "7");
    config::set_var("music_volume", "3");
    loop->on_menu_event("update_volume");
    float gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.7f);
    const uint32_t music = loop->sounds->music_playback().source;
    // Without a source the query below would leave gain at the 0.7 read before, and the failure
    // would point to the wrong thing.
    ASSERT_NE(music, 0u);
    alGetSourcef(music, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3f);
}

TEST_F(game_loop_test, connecting_where_nobody_listens_shows_the_error_and_stays)
{
    // Two tries 1 ms apart, so the failure comes quickly.
    loop->client->connect_attempts = 2;
    loop->client->attempt_sleep_ms = 1;
    const int port = test_support::free_tcp_port();
    ASSERT_NE(port, 0);
    loop->menu->send_event("screen=mp_connect");
    // Taken after the connect screen is entered, so the comparison at the end shows that the
    // failed attempt left the player there.
    const std::vector<std::string> history = loop->menu->history;
    set_vars({{"address", "127.0.0.1"}, {"port", std::to_string(port).c_str()}});
    loop->on_menu_event("connect");
    EXPECT_FALSE(loop->client->is_connected());
    const std::string error = loop->client->get_error();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(loop->menu->error_line, std::wstring(error.begin(), error.end()));
    EXPECT_EQ(loop->menu->history, history);
}

TEST_F(game_loop_test, connecting_to_a_server_of_an_unknown_location_stays)
{
    const int port = test_support::free_tcp_port();
    game::network_server server;
    ASSERT_TRUE(server.open(static_cast<uint16_t>(port), "far", "dm", "msks", 4));
    std::atomic<bool> serving{true};
    // The connect event blocks the test's thread until it is over, so the server has to be updated
    // from another one.
    std::thread serve([&] {
        while (serving) {
            server.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    loop->menu->send_event("screen=mp_connect");
    const std::vector<std::string> history = loop->menu->history;
    set_vars({{"address", "127.0.0.1"}, {"port", std::to_string(port).c_str()}});
    loop->on_menu_event("connect");
    // The thread uses both serving and server, so it is stopped and joined before either goes out
    // of scope; a std::thread destroyed while still joinable would end the program.
    serving = false;
    serve.join();
    // The connection did come about, as the location in the message was told by the server; the
    // client dropped it afterwards.
    EXPECT_FALSE(loop->client->is_connected());
    EXPECT_EQ(loop->menu->error_line, L"unknown location: msks");
    EXPECT_EQ(loop->menu->history, history);
}

// The rows share one loop and build on each other. 1000 and 1001 sit on either side of the limit.
// The 16 after three long stalls gives exactly 16, so the time cut off earlier is dropped and not
// paid out later. As client or server the 5000 pass whole.
TEST_F(game_loop_test, a_stall_is_clamped_to_one_second_only_offline)
{
    const struct {
        bool client, server;
        uint32_t stall;
        int step;
    } cases[] = {
        {false, false, 5000, 1000}, {false, false, 1000, 1000}, {false, false, 1001, 1000},
        {false, false, 16, 16},     {true, false, 5000, 5000},  {false, true, 5000, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stall);
        loop->is_client = c.client;
        loop->is_server = c.server;
        clock_ms += c.stall;
        EXPECT_EQ(loop->time_step(), c.step);
    }
}

// Frames that take no time of their own, over one second of the test's clock: the menu and a
// paused game come at the display's rate (60 when it is unknown), a running game as fast as
// it can. A frame that came late is not made up for by hurried ones.
TEST_F(game_loop_test, the_menu_and_a_paused_game_are_paced_at_the_displays_rate)
{
    // Counts turns until the test's clock has moved on by a second. Only the loop's sleeps move
    // it, so the cap of 10000 ends the count if turns do not sleep at all.
    const auto frames_in_a_second = [&] {
        const uint32_t end = clock_ms + 1000;
        int count = 0;
        for (; clock_ms < end && count < 10000; ++count)
            loop->turn();
        return count;
    };
    struct pace_case {
        const char *what;
        int display_rate;
        bool in_game, paused;
        int frames;
    };
    // The 75 Hz row is the one that catches rounding. A frame lasts 13.33 ms while sleeps are
    // whole milliseconds: always 13 would give 77 frames and always 14 would give 72, both outside
    // 74 to 76. The remainder therefore has to be carried from frame to frame.
    const pace_case cases[] = {
        {"menu, rate unknown", 0, false, false, 60},
        {"menu at 75 Hz", 75, false, false, 75},
        {"menu at 144 Hz", 144, false, false, 144},
        {"paused game", 0, true, true, 60},
    };
    for (const pace_case &c : cases) {
        SCOPED_TRACE(c.what);
        block->display_rate = c.display_rate;
        // The game is started only for the last row, so the rows before it measure the menu.
        if (c.in_game && !loop->active)
            start_game("ff");
        block->pause = c.paused;
        loop->turn(); // the first paced frame starts the count
        const int frames = frames_in_a_second();
        EXPECT_GE(frames, c.frames - 1);
        EXPECT_LE(frames, c.frames + 1);
    }

    // A running game is not paced at all.
    block->pause = false;
    // Drops the sleeps of the paced frames above; the five turns must add none.
    sleeps.clear();
    for (int i = 0; i < 5; ++i)
        loop->turn();
    EXPECT_TRUE(sleeps.empty());

    // Paused again: a 50 ms stall gets no sleep after it and no hurried frames either.
    block->display_rate = 0;
    block->pause = true;
    // Two turns bring the pacing back into step before the stall, so that the 50 ms are measured
    // against a frame that is due.
    loop->turn();
    loop->turn();
    clock_ms += 50;
    sleeps.clear();
    // This frame is already late and gets no sleep; the next one waits a full 16 or 17 ms from
    // here. Keeping the old due times instead would let about three frames (50 / 16.67) through
    // without a sleep.
    loop->turn();
    loop->turn();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_GE(sleeps[0], 16u);
    EXPECT_LE(sleeps[0], 17u);
}

TEST_F(game_loop_test, leaving_a_game_goes_back_to_the_menu)
{
    start_game("ff");
    ASSERT_EQ(loop->active, loop->free_flight.get());
    ASSERT_TRUE(loop->free_flight->plane);
    clock_ms += 16;
    loop->turn();
    ASSERT_EQ(loop->active, loop->free_flight.get());
    block->pause = true;
    block->escape = true;
    // One press of Escape reaches both the game and the menu, so the menu's share is staged here
    // together with block->escape.
    block->staged_menu_controls.prev = true;
    clock_ms += 16;
    loop->turn();
    EXPECT_EQ(loop->active, nullptr);
    EXPECT_FALSE(block->pause);
    EXPECT_FALSE(loop->scene->paused);
    EXPECT_FALSE(block->menu_controls.prev) << "the Escape that ended the game does not also step back";
    EXPECT_EQ(music_rate(), menu_rate);
    // An attached sound may stay in the list after the game, but it must be culled or have no
    // source, so that nothing of it is heard in the menu.
    for (const auto &s : loop->sounds->sounds_attached())
        EXPECT_TRUE(s.voice.culled || s.voice.source == 0);
    EXPECT_TRUE(block->escape) << "kept until the next start";
    EXPECT_EQ(loop->menu->history.back(), "main");

    // A client whose connection is gone goes back to the connect screen.
    start_game("ff");
    // The start itself clears the Escape left from the game before; otherwise the new game would
    // end at its first turn.
    EXPECT_FALSE(block->escape);
    // The client was never connected, so with this flag set the next turn sees a lost connection.
    loop->is_client = true;
    loop->turn();
    EXPECT_EQ(loop->active, nullptr);
    EXPECT_EQ(loop->menu->history.back(), "mp_connect");
}

TEST_F(game_loop_test, a_network_game_cannot_be_paused)
{
    start_game("ff");
    // First alone, where the pause does reach the scene, so that the later checks show it being
    // taken back.
    block->pause = true;
    loop->turn();
    EXPECT_TRUE(loop->scene->paused);
    loop->is_server = true; // as if hosting: the open check is answered by a real server below
    const int port = test_support::free_tcp_port();
    // Opened before the next turn, because a hosted game whose server is not open ends there and
    // the pause could not be tested.
    ASSERT_TRUE(loop->server->open(static_cast<uint16_t>(port), "host", "ff", "msks", 2));
    loop->turn();
    EXPECT_FALSE(block->pause);
    EXPECT_FALSE(loop->scene->paused);
    EXPECT_EQ(loop->active, loop->free_flight.get());
}

// Stands where the test puts it.
class marker : public game::object {
public:
    zuk_math::vec3 get_pos() const override { return pos; }
    zuk_math::vec3 pos;
};

TEST_F(game_loop_test, holding_change_target_turns_the_camera_towards_the_target)
{
    start_game("ff");
    const std::shared_ptr<game::plane> player = loop->world->get_player();
    ASSERT_TRUE(player);
    auto target = std::make_shared<marker>();
    target->pos = player->get_pos() + zuk_math::vec3(600, 300, 800);
    // Has to match the loop's own resting yaw to the bit, since the last check compares it
    // exactly.
    const float rest_yaw = 3.14f;

    // The turn for a hold time, with the player's targets holding only the marker.
    auto turned = [&](int32_t hold) {
        // Replaces the whole list, so the marker is the only thing to look at.
        player->targets.assign(1, game::target_entry{target, 0, 1000, 0.5f});
        player->change_target_time = hold;
        loop->look_at_target();
        player->change_target_time = hold; // the first look at a new target starts the blend again
        loop->look_at_target();
        return std::make_pair(loop->scene->camera.pitch, loop->scene->camera.yaw - rest_yaw);
    };
    // The turn grows from 500 ms of holding to its full size at 1000 ms: 750 gives (750 - 500) /
    // 500 = 0.5 of it, and 2000 no more than 1000 does.
    const auto full = turned(1000);
    // Makes sure there is a turn at all; with zero angles the comparisons with half of it would
    // pass without proving anything.
    ASSERT_GT(std::abs(full.first) + std::abs(full.second), 0.1f);
    const auto half = turned(750);
    EXPECT_NEAR(half.first, full.first * 0.5f, 1e-4f);
    EXPECT_NEAR(half.second, full.second * 0.5f, 1e-4f);
    EXPECT_EQ(turned(2000), full) << "the blend stops at the full turn";
    // This equals full only because the camera still stands where turned(2000) left it, so the
    // order of these calls matters.
    const auto none = turned(499);
    EXPECT_EQ(none, full) << "below 500 ms the camera is left alone";
    EXPECT_TRUE(loop->camera_reset_pending);

    // Releasing the button puts the camera back.
    block->staged_controls.change_target = false;
    loop->turn();
    EXPECT_FALSE(loop->camera_reset_pending);
    EXPECT_EQ(loop->scene->camera.pitch, 0.0f);
    EXPECT_EQ(loop->scene->camera.yaw, rest_yaw);
}

TEST_F(game_loop_test, resizing_stores_the_window_size_only_in_windowed_mode)
{
    // The second row relies on the first: it expects 800 by 450 to be still stored after a full
    // screen size of 1024 by 576.
    const struct {
        const char *fullscreen;
        int width, height;
        const char *stored_width, *stored_height;
    } cases[] = {
        {"false", 800, 450, "800", "450"},
        {"true", 1024, 576, "800", "450"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fullscreen);
        config::set_var("fullscreen", c.fullscreen);
        block->window_width = c.width;
        block->window_height = c.height;
        block->framebuffer_width = c.width;
        block->framebuffer_height = c.height;
        loop->turn();
        EXPECT_EQ(config::get_var("screen_width"), c.stored_width);
        EXPECT_EQ(config::get_var("screen_height"), c.stored_height);
    }
}

TEST_F(game_loop_test, exit_closes_the_peers_and_ends_the_loops)
{
    const int port = test_support::free_tcp_port();
    set_vars({{"port", std::to_string(port).c_str()}, {"max_players", "4"}});
    start_game("ff", "server");
    ASSERT_TRUE(loop->server->is_open());
    // The event closes the server at once; no turn is needed in between.
    loop->on_menu_event("exit");
    EXPECT_TRUE(block->exit);
    EXPECT_FALSE(loop->server->is_open());
    // frames() waits until the last frame handed over is taken, so a late one cannot be mistaken
    // for a frame after exit.
    const int before = frames();
    loop->turn();
    EXPECT_EQ(frames(), before) << "no frame is handed over after exit";
}

TEST_F(game_loop_test, unknown_events_are_logged)
{
    // Set up before the events, so that what they log is captured.
    test_support::capture_log log;
    loop->on_menu_event("no_such_event");
    loop->on_menu_event("fullscreen_toggle");
    EXPECT_NE(log.text().find("unknown event: no_such_event\n"), std::string::npos);
    // The toggle is a known event: it only leaves a request on the block, which shows that the
    // loop does not treat every event as unknown.
    EXPECT_TRUE(block->fullscreen_request);
}

} // namespace
