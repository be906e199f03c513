#pragma once
// The body of the game thread: it owns the scene, the sound world, the game world, the four
// modes, the aircraft viewer, the network peers and the menu; each turn it updates either the
// running mode or the menu, draws, hands the frame over, turns the camera with the mouse and
// ends games. The menu's events that start games, connect, drive the viewer and end the
// program arrive at on_menu_event(). Game thread only.

#include "app/aircraft_viewer.h"
#include "app/menu.h"
#include "game/deathmatch.h"
#include "game/free_flight.h"
#include "game/mission.h"
#include "game/world.h"
#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "renderer/scene.h"
#include "sound/world.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class game_thread;

class game_loop {
public:
    using clock = std::function<uint32_t()>;
    using sleeper = std::function<void(unsigned ms)>;

    // Frames of the menu and of a paused game per second when the display's rate is unknown.
    static constexpr int default_frame_rate = 60;

    // Builds every object over the block; `now` is the millisecond timer and `sleep` the
    // pause between paced frames (the system's by default).
    explicit game_loop(game_thread &block, clock now = {}, sleeper sleep = {});
    // Ends a running game, closes the peers and destroys everything in reverse order.
    ~game_loop();
    game_loop(const game_loop &) = delete;
    game_loop &operator=(const game_loop &) = delete;

    // The loop's start-up: first frame with "LOADING", volumes, the menu, its music and its
    // event handler.
    void start();
    // One turn: time step, resize, mode or menu, hand-off, mouse camera, game end, camera reset.
    void turn();
    // start(), then turns until the block's exit flag is set; then closes the peers and
    // releases the sound context for good. Without a served data folder it first asks for
    // one in the window (ask_for_data_folder).
    void run();
    // Shows the data folder prompt frame by frame until a typed folder serves (true) or the
    // player leaves or the window closes (false, the block's exit flag set).
    bool ask_for_data_folder();

    void on_menu_event(const std::string &event);

    // The step since the last turn in ms: at most 1000 offline, unclamped in a network game.
    int time_step();
    bool game_over() const;
    void end_game();
    // While change-target is held past 500 ms, turns the camera towards the first target.
    void look_at_target();
    // After a frame of the menu or of a paused game: sleeps until the next frame is due at
    // the display's rate (default_frame_rate when unknown). A frame that came late starts
    // the count again rather than letting the next ones hurry.
    void pace_frame();

    game_thread &block;
    clock now;
    sleeper sleep;
    std::unique_ptr<renderer::scene> scene;
    std::unique_ptr<sound::world> sounds;
    std::unique_ptr<game::world> world;
    std::unique_ptr<game::mission> mission;
    std::unique_ptr<game::free_flight> free_flight;
    std::unique_ptr<game::deathmatch> deathmatch;
    std::unique_ptr<game::team_deathmatch> team_deathmatch;
    std::unique_ptr<aircraft_viewer> viewer;
    std::unique_ptr<game::network_client> client;
    std::unique_ptr<game::network_server> server;
    std::unique_ptr<gui::menu> menu;
    game::game_mode *active = nullptr;

    bool is_client = false;
    bool is_server = false;
    bool viewer_active = false;
    bool camera_reset_pending = false;
    int last_width = 0, last_height = 0;
    int last_cursor_x = 0, last_cursor_y = 0;
    uint32_t last_time = 0;
    // Paced frames since `pace_start`, the time the current run of paced frames began.
    bool pacing = false;
    uint32_t pace_start = 0;
    uint32_t paced_frames = 0;

private:
    void start_game();
    void connect();
    // The menu's "port" as a port; empty, with the reason on the menu's error line, when it
    // is not one from 1 to 65535 (0 would let the system pick any).
    std::optional<uint16_t> menu_port();
};

// The game thread's body for the ordinary start.
void run_game_loop(game_thread &block);

} // namespace app
