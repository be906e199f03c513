#pragma once
// The files of a mission archive: objects.xml read into a plain layout, then built into the
// world for a mission; script.lua read as text. Both come from outside: a file that is
// missing, unreadable or malformed gives a failure with a log line, and every value is taken
// as the text gives it (unknown names are ignored when the layout is built).
//
// objects.xml: the first element is the root, whatever its name; its "location" attribute.
// Children: "player" (the first one; x, y, z, yaw, on_destroy), "path" (name, loop, "point"
// children with x, y, z; a path without a name is skipped, a repeated name adds points and
// sets the loop flag anew), "object" (id, name, active, x, y, z, yaw and an "attribute" child:
// align, on_init, on_destroy, path, target, follow), "zone" (name, active, x, y, z, radius and
// an "attribute" child: on_enter, on_leave, display). Booleans are true when they begin with
// 1, t, T, y or Y; numbers are decimal text, 0 when missing or not a finite number. A path
// keeps its first `max_path_points` points.

#include "game/mission.h"

#include "engine/math/vec3.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zuk_resources {
class resources_provider;
}

namespace game {

struct mission_layout {
    struct player_start {
        zuk_math::vec3 pos;
        float yaw = 0;  // degrees
        std::string on_destroy;
    };
    struct object_entry {
        std::string id;  // entry of the objects table
        std::string name;
        bool active = false;
        zuk_math::vec3 pos;
        float yaw = 0;  // degrees
        int align = 3;  // neutral
        std::string on_init, on_destroy, path, target, follow;
    };

    std::string location;
    bool has_player = false;
    player_start player;
    std::map<std::string, mission::path> paths;
    std::vector<object_entry> objects;
    std::vector<mission::zone> zones;
};

constexpr size_t max_path_points = 4096;

// The unit alignment a mission names: "target", "enemy", "ally", "neutral"; -1 for any
// other word.
int align_of_word(const std::string &word);

// Parses objects.xml text; false (with a log line) when it does not parse or has no root.
bool parse_mission_layout(std::string_view text, mission_layout &layout);
// objects.xml of the archive; false when it is missing, unreadable or malformed.
bool read_mission_layout(zuk_resources::resources_provider &archive, mission_layout &layout);
// script.lua of the archive; false when the archive has none or it cannot be read.
bool read_mission_script(zuk_resources::resources_provider &archive, std::string &text);

// Places the layout in the mission's world: the location (when it is a well-formed name), the
// player's plane, the paths, the units and the zones. The paths and zones are moved into the
// mission, not copied; every vehicle on a path shares its points. False when the load under
// way reached a limit, leaving the layout partly built (its caller removes what was built).
bool build_layout(mission &m, mission_layout &&layout, const char *aircraft, int colour);

} // namespace game
