/*
 * Runs the program from the first frame to the last: asks for the data folder if it is missing,
 * then alternates between the menu and a game mode. The pointer `active` decides which: null means
 * the menu is updated and drawn, otherwise that mode is. Menu events reach on_menu_event(), where
 * "start" sets `active` through start_game(); turn() calls end_game() once game_over() holds,
 * which clears it. World, modes, viewer and menu work on raw pointers to the scene, sounds and
 * world owned here, so the order of building and destroying matters.
 */
#include "app/game_loop.h"

#include "app/data_folder_prompt.h"
#include "app/game_thread.h"
#include "app/loading_screen.h"
#include "app/menu_script.h"
#include "config/storage.h"
#include "containers/setup_resources.h"
#include "containers/shared_textures.h"
#include "engine/log/log.h"
#include "engine/resources/app_path.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/math/quat.h"
#include "engine/render/render_api.h"
#include "game/plane.h"
#include "net/server_stats.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "sound/openal_context.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace app {
namespace {

// start_game() draws an index with % 6, so a change in the number of tracks must be made there
// too.
const char *const battle_music[] = {"BGM_ms10_08", "BGM_ms06", "BGM_ms08x", "BGM_ms11a", "BGM_ms11b", "BGM_ms12_02"};

constexpr int offline_step_limit_ms = 1000;
constexpr int target_look_delay_ms = 500;
constexpr float mouse_turn = 0.03f;

int to_int(const std::string &text) { return static_cast<int>(gui::leading_int(text)); }

void clear_screen(const game_thread &block)
{
    zuk_render::viewport_state viewport;
    viewport.width = block.framebuffer_width;
    viewport.height = block.framebuffer_height;
    if (zuk_render::render_api_interface *api = zuk_render::get_render_api())
        api->clear(viewport, true, true, false);
}

// The settings count in tenths: 7 becomes a volume of 0.7. Called at start-up and again on each
// "update_volume" event.
void apply_volumes(sound::world &sounds)
{
    sound::set_master_volume(static_cast<float>(config::get_var_int("master_volume")) / 10.0f);
    sounds.set_music_volume(static_cast<float>(config::get_var_int("music_volume")) / 10.0f);
}

bool known_location(const std::string &id)
{
    const auto &locations = gui::menu::get_location_list();
    return std::any_of(locations.begin(), locations.end(), [&](const gui::location_info &l) { return l.id == id; });
}

} // namespace

// Each object is built after those whose pointers it takes: scene and sounds, then the world, then
// the modes over the world. The members are declared in a different order from the one used here,
// so this body is what sets it.
game_loop::game_loop(game_thread &block_, clock now_, sleeper sleep_)
    : block(block_), now(std::move(now_)), sleep(std::move(sleep_))
{
    // An empty function means the platform's own timer or sleep; a caller can pass both to control
    // time.
    if (!now)
        now = platform::milliseconds;
    if (!sleep)
        sleep = platform::sleep_ms;
    scene = std::make_unique<renderer::scene>();
    sounds = std::make_unique<sound::world>();
    world = std::make_unique<game::world>(scene.get(), sounds.get(), &scene->hud);
    mission = std::make_unique<game::mission>(world.get());
    // A mission script shares a part of the menu's functions; the menu exists by the time a
    // mission starts.
    mission->register_menu_functions = [this](::script &target) {
        gui::register_menu_functions(target, *menu, gui::menu_functions::mission);
    };
    free_flight = std::make_unique<game::free_flight>(world.get());
    deathmatch = std::make_unique<game::deathmatch>(world.get());
    team_deathmatch = std::make_unique<game::team_deathmatch>(world.get());
    viewer = std::make_unique<aircraft_viewer>(scene.get());
    client = std::make_unique<game::network_client>();
    server = std::make_unique<game::network_server>();
    menu = std::make_unique<gui::menu>(sounds.get());
}

game_loop::~game_loop()
{
    // The running mode ends first, while the world, the peers and the scene it may use are all
    // still there.
    if (active) {
        active->end();
        active = nullptr;
    }
    server->close();
    client->disconnect();
    // The world holds a plain pointer to one of the peers, so it is cleared before they are
    // destroyed.
    world->net = nullptr;
    // The handler captures `this` and reaches the viewer, the peers and the modes; it is taken off
    // before any of them goes.
    if (menu)
        menu->set_event_callback({});
    menu.reset();
    server.reset();
    client.reset();
    viewer.reset();
    team_deathmatch.reset();
    deathmatch.reset();
    free_flight.reset();
    mission.reset();
    world.reset();
    sounds.reset();
    scene.reset();
}

void game_loop::start()
{
    // The cursor's present place is the starting point, so the first turn sees no jump of the
    // mouse.
    last_cursor_x = block.cursor_x;
    last_cursor_y = block.cursor_y;
    last_width = block.framebuffer_width;
    last_height = block.framebuffer_height;
    scene->resize(static_cast<unsigned>(last_width), static_cast<unsigned>(last_height));

    clear_screen(block);
    scene->loading = true;
    scene->draw();
    block.end_frame();

    apply_volumes(*sounds);
    menu->init();
    sounds->play_music("BGM_menu");
    // Set only after init(), so on_menu_event() hears nothing from the menu's own set-up.
    menu->set_event_callback([this](const std::string &event) { on_menu_event(event); });
    camera_reset_pending = false;
    // Read last, so the time spent loading the menu does not count in the first step.
    last_time = now();
}

// The unsigned difference stays right when the millisecond timer wraps: from 4294967290 to 10
// gives 16. An offline stall of 3500 ms becomes a step of 1000, while a network game gets the full
// 3500.
int game_loop::time_step()
{
    const uint32_t t = now();
    const uint32_t elapsed = t - last_time;
    last_time = t;
    int dt = elapsed > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(elapsed);
    if (dt > offline_step_limit_ms && !is_client && !is_server)
        dt = offline_step_limit_ms;
    return dt;
}

void game_loop::turn()
{
    const int dt = time_step();

    const int width = block.framebuffer_width, height = block.framebuffer_height;
    if (width != last_width || height != last_height) {
        last_width = width;
        last_height = height;
        scene->resize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Only a windowed size is remembered; the size of a full screen would otherwise replace
        // the one the player chose for the window.
        if (!config::get_var_bool("fullscreen")) {
            config::set_var("screen_width", std::to_string(block.window_width.load()));
            config::set_var("screen_height", std::to_string(block.window_height.load()));
        }
    }

    // The menu and a paused game change a few times a second: drawn flat out they would take
    // a core for nothing.
    bool paced = !active;
    // A network game cannot be paused: the flag is cleared each turn before it is read. Offline, a
    // paused mode gets no update but its scene is still drawn, and the time passed is dropped
    // because time_step() has already moved on.
    if (active) {
        if (is_client || is_server)
            block.pause = false;
        scene->paused = block.pause;
        paced = scene->paused;
        if (!scene->paused) {
            active->update(dt, block.controls);
            look_at_target();
        }
        scene->draw();
    } else {
        clear_screen(block);
        // The hangar is drawn after the clear and before the menu, so it stands behind it.
        if (viewer_active) {
            scene->update(dt);
            scene->draw();
        }
        block.text_input_active = menu->is_typing();
        menu->type_text(block.typed_text);
        // Drawn before it is updated, so what this turn's keys change shows in the next frame.
        menu->draw(scene->ui);
        menu->update(dt, block.menu_controls);
    }

    block.end_frame();
    // A frame that is not paced ends the run, so the next paced one starts a fresh count instead
    // of measuring from an old start.
    if (paced)
        pace_frame();
    else
        pacing = false;

    const int cursor_x = block.cursor_x, cursor_y = block.cursor_y;
    // Moving the cursor 10 to the right with the left button held turns the yaw by 0.3. The right
    // button moves the camera along its z, in the viewer only.
    if (block.mouse_left) {
        const double pitch = static_cast<double>(cursor_y - last_cursor_y) * mouse_turn;
        const double yaw = static_cast<double>(cursor_x - last_cursor_x) * mouse_turn;
        scene->camera.add_delta_rot(static_cast<float>(pitch), static_cast<float>(yaw));
    }
    if (block.mouse_right && viewer_active)
        scene->camera.add_delta_pos({0, 0, static_cast<float>(cursor_y - last_cursor_y)});
    // Stored whether or not a button is held; otherwise pressing one would apply all the movement
    // since the last drag at once.
    last_cursor_x = cursor_x;
    last_cursor_y = cursor_y;

    if (active && game_over())
        end_game();

    // Puts the camera back to its rest direction, pitch 0 and yaw 3.14, when the player changes
    // camera, or when change-target is released after look_at_target() had turned it.
    if (block.controls.change_camera || (camera_reset_pending && !block.controls.change_target)) {
        scene->camera.pitch = 0;
        scene->camera.yaw = 3.14f;
        scene->camera.update();
        camera_reset_pending = false;
    }
}

// Besides Escape, a network game is over when its own peer is gone: the client's connection or the
// server's socket.
bool game_loop::game_over() const
{
    return block.escape || (is_client && !client->is_connected()) || (is_server && !server->is_open());
}

void game_loop::end_game()
{
    if (block.pause) {
        block.pause = false;
        scene->paused = false;
    }
    // The mode ends before the peers close and before the world loses its net pointer.
    active->end();
    active = nullptr;
    server->close();
    client->disconnect();
    world->net = nullptr;
    sounds->stop_sounds();
    // The Escape that ended the game is also the menu's Back; cleared here, it does not leave the
    // menu screen as well.
    block.menu_controls.prev = false;
    // The screen after a game starts clean: nothing of the game on the HUD, and the hangar's
    // view laid again (background, aircraft, camera) instead of the game's last frame.
    scene->hud.clear_game();
    if (viewer_active)
        on_menu_event("viewer_end");
    scene->camera.pitch = 0;
    scene->camera.yaw = 3.14f;
    scene->camera.update();
    // A client goes back to the join screen as if it had backed out of the finished game's
    // screens: Back from there leads to the multiplayer screen, not into them again. Anyone
    // else comes back to the screen the game was started from, filled again.
    if (is_client) {
        menu->return_to("mp_connect");
    } else if (!menu->history.empty()) {
        const unsigned line = menu->selected;
        menu->return_to(menu->history.back());
        if (line < menu->entries.size())
            menu->selected = line;
    }
    sounds->play_music("BGM_menu");
}

bool game_loop::ask_for_data_folder()
{
    // The prompt's shader lies beside the program; nothing else is installed yet.
    static zuk_resources::file_resources_provider program_files;
    // The provider is static because the resources system is handed its address, which has to stay
    // valid after this function returns.
    program_files.set_folder(zuk_system::get_app_path());
    zuk_resources::set_resources_provider(&program_files);
    last_width = block.framebuffer_width;
    last_height = block.framebuffer_height;
    scene->resize(static_cast<unsigned>(last_width), static_cast<unsigned>(last_height));
    data_folder_prompt prompt(config::get_var("dvta_path"), config::get_path());
    while (!block.exit) {
        if (block.framebuffer_width != last_width || block.framebuffer_height != last_height) {
            last_width = block.framebuffer_width;
            last_height = block.framebuffer_height;
            scene->resize(static_cast<unsigned>(last_width), static_cast<unsigned>(last_height));
        }
        block.text_input_active = true;
        const data_folder_prompt::outcome answer = prompt.update(block.typed_text, block.menu_controls);
        // Leaving only sets the exit flag, so this frame is still drawn and the loop ends at its
        // condition. A folder that fails goes back to the prompt, which names it in the same
        // frame.
        if (answer == data_folder_prompt::outcome::leave)
            block.exit = true;
        else if (answer == data_folder_prompt::outcome::try_folder && use_data_folder(prompt.folder()))
            break;
        else if (answer == data_folder_prompt::outcome::try_folder)
            prompt.refused();
        clear_screen(block);
        prompt.draw(scene->ui);
        block.end_frame();
    }
    block.text_input_active = false;
    // An Escape pressed during the prompt must not linger as the signal that ends a game.
    block.escape = false;
    if (block.exit)
        return false;
    // The scene looked for its fonts before the folder was there.
    scene->fonts.load("UI/text/menuCommon.acf");
    return true;
}

// A game still running when the exit flag is set is not ended here but in the destructor, after
// the peers have closed and the sound context is released.
void game_loop::run()
{
    if (!data_folder_ready() && !ask_for_data_folder()) {
        sound::release_context();
        return;
    }
    start();
    while (!block.exit)
        turn();
    server->close();
    client->disconnect();
    sound::release_context();
}

// Due times count from the start of the run, so rounding in the sleeps does not add up. At 60
// frames a second the period is 16.67 ms: the second frame is due at 33.33, and if 20 ms have
// passed it sleeps 14, rounded up. At 40 ms it does not sleep but keeps the count; past 50, more
// than a whole period late, the count starts again.
void game_loop::pace_frame()
{
    const int display_rate = block.display_rate;
    const double period = 1000.0 / (display_rate > 0 ? display_rate : default_frame_rate);
    const uint32_t t = now();
    if (!pacing) {
        pacing = true;
        pace_start = t;
        paced_frames = 0;
    }
    // The next frame is due `paced_frames` periods after the start of the run.
    ++paced_frames;
    const double due = paced_frames * period;
    const double elapsed = static_cast<double>(t - pace_start);
    if (elapsed < due) {
        sleep(static_cast<unsigned>(std::ceil(due - elapsed)));
    } else if (elapsed > due + period) {
        pace_start = t;
        paced_frames = 0;
    }
}

void game_loop::look_at_target()
{
    // The target looked at last, across games: a new one starts the blend again.
    static std::weak_ptr<game::object> last_target;
    static bool first_use = true;

    // Nothing turns without a player or a target, or until change-target has been held for 500 ms.
    const std::shared_ptr<game::plane> player = world->get_player();
    if (!player || player->change_target_time < target_look_delay_ms || player->targets.empty())
        return;
    const std::shared_ptr<game::object> target = player->targets.front().target.lock();
    if (!target)
        return;
    // The very first target is only recorded, so its blend runs on from the time already held.
    if (first_use) {
        last_target = target;
        first_use = false;
    }
    // Setting the time back to 500 makes the blend below start from 0 for the new target.
    if (last_target.expired() || last_target.lock() != target) {
        last_target = target;
        player->change_target_time = target_look_delay_ms;
    }

    // The rotation from the forward axis (0, 0, 1) to the target is in world terms; the inverse of
    // the player's rotation makes it relative to the aircraft, as the camera's angles are.
    const zuk_math::vec3 d = target->get_pos() - player->get_pos();
    zuk_math::quat r(zuk_math::vec3(0, 0, 1), d);
    r = player->get_rot().conjugate() * r;
    const zuk_math::vec3 euler = r.get_euler();
    // The share of the turn grows from 0 at 500 ms through 0.5 at 750 to 1 at 1000, and stays
    // there.
    const float f = std::min(static_cast<float>(player->change_target_time - target_look_delay_ms) /
                                 static_cast<float>(target_look_delay_ms),
                             1.0f);
    // Reset each frame, because add_delta_rot() adds to the present angles and the offsets would
    // otherwise pile up.
    scene->camera.pitch = 0;
    scene->camera.yaw = 3.14f;
    scene->camera.add_delta_rot(euler.x * f, -(euler.y * f));
    camera_reset_pending = true;
}

void game_loop::on_menu_event(const std::string &event)
{
    if (event == "start") {
        start_game();
    } else if (event == "connect") {
        connect();
    } else if (event == "viewer_start") {
        viewer_active = true;
        scene->camera.add_delta_rot(0.2f, 2.5f);
    } else if (event == "viewer_update_bg") {
        viewer->set_background(menu->get_var("bkg").c_str());
    } else if (event == "viewer_update_ac" || event == "viewer_update_color") {
        // The player's view of the hangar is kept across the change of aircraft or colour. The
        // angles are added back relative to the rest direction: a saved yaw of 5.64 is applied as
        // 2.5.
        const float pitch = scene->camera.pitch, yaw = scene->camera.yaw;
        if (event == "viewer_update_ac")
            viewer->set_aircraft(menu->get_var("aircraft").c_str());
        else
            viewer->set_color(to_int(menu->get_var("color")));
        scene->camera.add_delta_rot(pitch, yaw - 3.14f);
    } else if (event == "viewer_end") {
        viewer_active = false;
        viewer->release();
    } else if (event == "update_volume") {
        apply_volumes(*sounds);
    } else if (event == "fullscreen_toggle") {
        block.fullscreen_request = true;
    } else if (event == "exit") {
        // The peers close at once, but the loop ends only when the current turn is done.
        server->close();
        client->disconnect();
        block.exit = true;
    } else {
        zuk_log::log_printf("unknown event: %s\n", event.c_str());
    }
}

// Reads the choices from the menu's variables. Each early return happens before the loading screen
// and leaves `active` null, so the player stays on the menu with the error shown.
void game_loop::start_game()
{
    const std::string location = menu->get_var("map");
    const std::string aircraft = menu->get_var("aircraft");
    const int color = to_int(menu->get_var("color"));
    const std::string mode = menu->get_var("mode");
    const std::string multiplayer = menu->get_var("multiplayer");

    // What keeps a network game from starting is told on the menu before anything loads.
    menu->set_error("");
    if (multiplayer == "client" && !client->is_connected()) {
        menu->set_error("not connected to a server: join a game first");
        return;
    }
    if (multiplayer == "server") {
        // menu_port() has already put the reason on the error line when it returns nothing.
        const std::optional<uint16_t> port = menu_port();
        if (!port)
            return;
        // The name travels as one word of a record; a hand-edited configuration may hold blanks.
        if (!server->open(*port, gui::safe_player_name(config::get_var("name")), mode, location,
                          to_int(menu->get_var("max_players")))) {
            menu->set_error("unable to open the server on port " + std::to_string(*port) +
                            " (is another game using it?)");
            return;
        }
        if (menu->get_var("mp_public") == "true")
            send_server_stats(*port);
    }

    // An Escape left from the menu would make game_over() true at the end of this very turn.
    block.escape = false;
    loading_screen loading(block, *scene);

    sounds->stop_music();
    sounds->play_music(battle_music[platform::rand15() % 6]);

    // The flags are set anew here and not when a game ends: end_game() still needs is_client to
    // choose the screen to return to.
    is_client = false;
    is_server = false;
    if (multiplayer == "server") {
        world->net = server.get();
        is_server = true;
    } else if (multiplayer == "client") {
        world->net = client.get();
        client->start();
        is_client = true;
    }

    const int networked = is_client || is_server;
    // The world's net pointer is set by now, so a mode already finds its peer when it starts. A
    // mission is given its own name and not the location.
    if (mode == "ms") {
        active = mission.get();
        mission->start(aircraft.c_str(), color, menu->get_var("mission").c_str());
    } else if (mode == "dm") {
        active = deathmatch.get();
        deathmatch->start(aircraft.c_str(), color, location.c_str(), networked ? 0 : 11);
    } else if (mode == "tdm") {
        active = team_deathmatch.get();
        team_deathmatch->start(aircraft.c_str(), color, location.c_str(), networked ? 0 : 7);
    } else if (mode == "ff") {
        active = free_flight.get();
        free_flight->start(aircraft.c_str(), color, location.c_str());
    }
    loading.finish();
}

// Both hosting and joining read the port here. "65536", "0" and "7x7" all give an empty result,
// and the range check is what makes the narrowing to 16 bits lossless.
std::optional<uint16_t> game_loop::menu_port()
{
    const std::string text = menu->get_var("port");
    // Wholly a number: "7x7" is no port 7.
    const std::optional<long long> value = config::whole_number(text, 1, 65535);
    if (!value) {
        menu->set_error("the port must be a number from 1 to 65535, not \"" + text + "\"");
        return std::nullopt;
    }
    return static_cast<uint16_t>(*value);
}

void game_loop::connect()
{
    menu->set_error("");
    // The old connection goes first, so a failed attempt leaves the client disconnected and
    // start_game() refuses to start with it.
    client->disconnect();
    const std::optional<uint16_t> port = menu_port();
    if (!port)
        return;
    if (!client->connect(menu->get_var("address").c_str(), *port)) {
        menu->set_error(client->get_error());
        return;
    }
    const game::server_info &info = client->get_server_info();
    // The server names its location; one this program does not list cannot be played.
    if (!known_location(info.location)) {
        zuk_log::log_printf("server location %s is not known here\n", info.location.c_str());
        client->disconnect();
        menu->set_error("unknown location: " + info.location);
        return;
    }
    // The server's location and mode replace the menu's own choices before the aircraft screen
    // opens; start_game() later reads them back as "map" and "mode".
    menu->send_event("map=" + info.location);
    menu->send_event("mode=" + info.game_mode);
    menu->send_event("screen=ac_select");
}

void run_game_loop(game_thread &block)
{
    {
        // The inner block destroys the loop, and the scene with it, before the shared textures and
        // the loading layout are released.
        game_loop loop(block);
        loop.run();
    }
    // Static textures would otherwise go at exit, after the render back end.
    renderer::release_default_textures();
    release_loading_layout();
}

} // namespace app
