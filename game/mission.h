#pragma once
// The scripted single-player missions. A mission is a zip archive beside the program holding
// info.xml, the layout objects.xml (location, player start, paths, units, trigger zones) and
// the Lua script script.lua. The mode builds the layout in the world and runs the script's
// callbacks for timers, zones, unit deaths and the player's death; it plays a queue of radio
// messages, shows timer captions and the result popups the script asks for, and shows
// "MISSION FAILED" once when the player dies. It never ends by itself. The archive is outside
// input: the layout and the script text are checked like any file from outside.
//
// The script is anyone's code, so what it costs is bounded. All the calls of one frame share
// one budget (`frame_budget`), and the start (load, registrations, "init", the objects'
// handlers) another; past it the frame's remaining calls are skipped with one log line, and a
// script that overruns `overruns_to_stop` of its last ten frames is stopped with a log line and a
// popup while the game goes on. What the script makes the mission keep has bounds: at most
// `max_timers` timers, `max_speakers` speakers and `max_radio_messages` queued radio messages;
// names and callback names of at most `max_text` bytes (longer ones are an argument error),
// captions, speaker names and radio texts cut there. Lookups by name use indexes.
// Game thread only.

#include "game/game_mode.h"
#include "game/script/script.h"
#include "game/shared_list.h"

#include "engine/math/vec3.h"
#include "engine/math/vec4.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zuk_resources {
class resources_provider;
}

namespace game {

class object;
class unit;

class mission : public game_mode {
public:
    explicit mission(game::world *w) : world(w) {}
    ~mission();
    mission(const mission &) = delete;
    mission &operator=(const mission &) = delete;

    void update(int dt, const plane_controls &controls) override;
    void end() override;
    // Loads the archive at `archive_path` (relative to the archive folder), builds its layout,
    // runs its script and calls "init". A missing or broken archive leaves an empty mission.
    virtual void start(const char *aircraft, int colour, const char *archive_path);

    // Installed as the world's kill handler.
    void on_kill(const std::shared_ptr<game::object> &killer, const std::shared_ptr<game::object> &victim);
    // "player": the world's local player plane; another non-empty name: the unit of the first
    // object of that name.
    std::shared_ptr<game::object> find_object(const std::string &name) const;
    // Calls a script function with text arguments; a failure is printed and forgotten.
    void call(const std::string &function, const std::vector<std::string> &args = {});
    void update_zone_marks();
    // A zone changed its state: its marks are rebuilt once, at the end of the frame.
    void mark_zones_changed() { zone_marks_stale = true; }

    enum zone_display : int { display_none = 0, display_point = 1, display_circle = 2, display_cylinder = 3 };

    struct timer {
        std::string name;
        std::wstring caption;  // shown in the HUD when not empty
        int remaining = 0;     // ms
        std::string callback;
        bool active = false;
    };
    struct speaker {
        std::wstring name;
        zuk_math::vec4 colour;
    };
    struct radio_message {
        std::string speaker;
        std::wstring text;
        int duration = 0;  // ms
    };
    struct path {
        shared_list<zuk_math::vec3> points;  // shared with every vehicle sent along it
        bool loop = false;
        bool cut = false;  // the layout gave more points than a path keeps
    };
    struct object {
        std::string name;  // several objects may share one
        std::shared_ptr<game::unit> unit;
        std::string on_init;
        std::string on_destroy;
    };
    struct zone {
        std::string name;
        std::string on_enter;
        std::string on_leave;
        zuk_math::vec3 pos;
        float radius = 0;
        float radius_sq = 0;
        bool active = false;
        int display = display_none;
        std::vector<std::weak_ptr<game::object>> inside;
        // Beside `inside`, so that no list is walked per object: the mission object each entry
        // is (0 the player, i + 1 objects[i]) and a flag per object id.
        std::vector<size_t> inside_ids;
        std::vector<bool> inside_flags;
    };

    void show_radio(const radio_message &message);
    bool is_in_zone(const zone &z, const std::shared_ptr<game::object> &o) const;

    // The mission the script functions act on: the one whose start or update ran last.
    static mission *current();

    // Appends an object of the layout, and sets the zones, keeping the name indexes.
    void add_object(object o);
    void set_zones(std::vector<zone> layout_zones);
    // The timer of that name; null when there is none.
    timer *find_timer(std::string_view name);
    // The timer of that name, made when missing; null when `max_timers` exist already.
    timer *make_timer(std::string_view name);
    // Indices into `objects` or `zones` of that name, in file order; null when none has it.
    const std::vector<size_t> *objects_named(std::string_view name) const;
    const std::vector<size_t> *zones_named(std::string_view name) const;

    static constexpr size_t max_timers = 256;
    static constexpr size_t max_speakers = 256;
    static constexpr size_t max_radio_messages = 64;
    static constexpr size_t max_text = 4096;
    // Frames among the last `script_overruns::window` whose budget ran out before the script
    // is stopped.
    static constexpr int overruns_to_stop = script_overruns::limit;
    // A frame's scripts at 60 frames a second stay within a few milliseconds; nothing an
    // honest mission does in a frame comes near. The start has more, as the loading screen is up.
    ::script::budget frame_budget{1'000'000, 10'000'000};
    ::script::budget start_budget{10'000'000, 250'000'000};

    game::world *world;
    std::vector<timer> timers;
    std::map<std::string, speaker, std::less<>> speakers;
    std::vector<radio_message> radio_queue;  // the first one is on display
    std::map<std::string, path> paths;
    std::vector<object> objects;
    std::string player_on_destroy;
    std::vector<zone> zones;
    std::shared_ptr<game::plane> player;
    ::script script;
    bool finished = false;  // a result popup was shown; later results are ignored
    bool hud_hidden = false;
    bool script_stopped = false;  // for overrunning its budget
    // Steps of the last zone update (a distance test, a look at an entry): its work, for tests.
    size_t zone_steps = 0;

    // Registers the menu's script functions shared with missions (the program supplies it;
    // without it the script has only the mission functions).
    std::function<void(::script &)> register_menu_functions;
    // Where archive paths are looked up; null: the program's folder.
    zuk_resources::resources_provider *archives = nullptr;

private:
    void make_current();
    void run_timers(int dt);
    void run_zones();
    void run_radio(int dt);
    void show_timer_captions();
    // Closes the open budget, with a log line when it ran out; a frame's overrun counts
    // towards stopping the script.
    void close_budget(const char *what, bool frame);
    void clear_indexes();
    // The id `inside_ids` use for `o`: 0 the player, i + 1 objects[i]; SIZE_MAX for another.
    size_t id_of(const std::shared_ptr<game::object> &o) const;
    // (function, argument) gathered during one update and made together.
    std::vector<std::pair<std::string, std::string>> pending_calls;
    std::map<std::string, size_t, std::less<>> timer_index;
    std::map<std::string, std::vector<size_t>, std::less<>> object_index, zone_index;
    std::unordered_map<const game::object *, size_t> unit_index;  // into `objects`
    bool zone_marks_stale = false;
    script_overruns overruns;
    // The archive the mission came from and its stored bytes: what builds from its layout after
    // the start's load (the zones' HUD marks) is a load of these bytes too.
    std::string archive_name;
    uint64_t archive_bytes = 0;
};

} // namespace game
