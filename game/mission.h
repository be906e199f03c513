#pragma once
// The scripted single-player missions. A mission is a zip archive beside the program holding
// info.xml, the layout objects.xml (location, player start, paths, units, trigger zones) and
// the Lua script script.lua. The mode builds the layout in the world and runs the script's
// callbacks for timers, zones, unit deaths and the player's death; it plays a queue of radio
// messages, shows timer captions and the result popups the script asks for, and shows
// "MISSION FAILED" once when the player dies. It never ends by itself. The archive is outside
// input: the layout and the script text are checked like any file from outside.
// Game thread only.

#include "game/game_mode.h"
#include "game/script/script.h"
#include "game/shared_list.h"

#include "engine/math/vec3.h"
#include "engine/math/vec4.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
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
    };

    void show_radio(const radio_message &message);
    bool is_in_zone(const zone &z, const std::shared_ptr<game::object> &o) const;

    // The mission the script functions act on: the one whose start or update ran last.
    static mission *current();

    game::world *world;
    std::vector<timer> timers;
    std::map<std::string, speaker> speakers;
    std::vector<radio_message> radio_queue;  // the first one is on display
    std::map<std::string, path> paths;
    std::vector<object> objects;
    std::string player_on_destroy;
    std::vector<zone> zones;
    std::shared_ptr<game::plane> player;
    ::script script;
    bool finished = false;  // a result popup was shown; later results are ignored
    bool hud_hidden = false;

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
    // (function, argument) gathered during one update and made together.
    std::vector<std::pair<std::string, std::string>> pending_calls;
};

} // namespace game
