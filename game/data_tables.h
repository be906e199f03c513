#pragma once
// The program-wide tables beside the program: difficulty.xml (difficulty levels),
// objects.xml (mission unit types and objects) and aircrafts.xml (aircraft descriptions and
// their roles). Each is read through the current resources provider on first use and kept
// for the run. Each read is a load of outside bytes: past its limit the table is left empty,
// with a log line naming the file. Game thread only.

#include "game/shared_list.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace game {

// One difficulty level. Before any level is chosen the factors are 1 and the strings empty.
struct difficulty {
    std::string id;    // the element's name in difficulty.xml
    std::string name;
    float ammo_factor = 1.0f;
    float dmg_take = 1.0f;
    float dmg_inflict = 1.0f;
};

// One objects.xml unit type; speeds in m/s, accelerations in m/s per second.
struct object_info {
    std::string ai;
    int hp = 0;
    float hit_radius = 0;
    float target_radius = 15;
    float formation_radius = 100;
    struct {
        float min = 0, cruise = 0, max = 0, accel = 0, decel = 0;
    } speed;
    struct {
        float speed = 0, roll = 0;
    } turn;
    struct {
        float min = 0, max = 0;
    } height;
    shared_list<std::pair<std::string, std::string>> weapons;  // (weapon id, model name)
};

// One objects.xml object: a copy of its type with the object's own hit points (the type's
// weapon list is shared, not copied).
struct object_entry {
    std::string id;
    std::wstring name;
    std::string type;
    std::string group;
    std::string model;
    float y = 0;
    float dy = 0;
    object_info info;
};

// One weapon an aircraft carries.
struct aircraft_weapon {
    std::string id;
    std::string model;
    int count = 0;
    bool external = false;
};

struct aircraft_desc {
    std::wstring name;
    std::wstring short_name;
    std::string role;
    aircraft_weapon missile;
    std::vector<aircraft_weapon> specials;
};

struct aircraft_table {
    // Null for a null id or one not in the table (exact match).
    const aircraft_desc *find(const char *id) const;
    // The role's id list, created empty when the role is new.
    std::vector<std::string> &get_role_ids(const std::string &role);
    // The role's id list, or an empty list; creates nothing.
    const std::vector<std::string> &get_ids(const std::string &role) const;

    std::map<std::string, aircraft_desc> descs;
    // (role, ids in file order), roles in order of first appearance.
    std::vector<std::pair<std::string, std::vector<std::string>>> roles;
    // Each role's place in `roles`.
    std::map<std::string, size_t, std::less<>> role_index;
};

// Levels in file order. Kept once the file has been read, even when it gave none; a file
// that cannot be opened is looked for again at the next call.
const std::vector<difficulty> &get_difficulties();
// Objects in file order (groups in order, objects in order); kept like the levels.
const std::vector<object_entry> &get_objects_info();
// The first object of that id in get_objects_info(), or null.
const object_entry *find_object_info(const std::string &id);
// Read once, on the first call, whatever the outcome.
const aircraft_table &get_aircraft_table();
// The ids of those roles, concatenated in the order of the roles given.
std::vector<std::string> get_aircraft_ids(const std::vector<std::string> &roles);
// The description, or an empty one when the id is not in the table.
const aircraft_desc &get_aircraft_desc(const char *id);

// One read of each file through the current provider, as the getters above do it; a file
// that cannot be read or parsed gives an empty table. The getters keep their result for the
// run, so the tests and the fuzzers read through these.
std::vector<difficulty> load_difficulties(const char *name);
std::vector<object_entry> load_objects_info(const char *name);
aircraft_table load_aircraft_table(const char *name);

} // namespace game
