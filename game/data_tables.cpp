#include "game/data_tables.h"

#include "containers/text_convert.h"
#include "containers/xml.h"
#include "engine/memory/load_budget.h"
#include "engine/resources/resources_provider.h"

#include <pugixml.hpp>

#include <cmath>

// Attribute rules shared by the three files: a missing attribute gives its default; strings
// are taken byte for byte; integers as pugixml reads them (decimal, or hexadecimal after "0x",
// saturated at the int range); floats as decimal text in the "C" locale; booleans true when the
// first character is one of "1TYty". A float that is not finite counts as missing: an infinite
// speed or radius would poison every position computed from it.

namespace game {

namespace {

constexpr float kmh_to_ms = 0.2777778f;

float float_attribute(const pugi::xml_node &node, const char *name, float fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return fallback;
    const float value = parse_xml_float(a.value());
    return std::isfinite(value) ? value : fallback;
}

int int_attribute(const pugi::xml_node &node, const char *name, int fallback)
{
    return node.attribute(name).as_int(fallback);
}

std::string string_attribute(const pugi::xml_node &node, const char *name)
{
    return node.attribute(name).value();
}

// Reads the table `name` within a load of its own, handed the file's packed size: `read`
// builds it from the parsed document, at least `per_record` bytes for each element inside the
// root, weighed with the document before it is parsed. Past the load's limit the table comes
// back empty; nothing of it outlives the load. `opened`, when given, says whether the file
// could be opened at all.
template <class T, class F> T load_table(const char *name, F &&read, uint64_t per_record = 0, bool *opened = nullptr)
{
    T table;
    // Opened inside its load, whose bytes it joins: a limit reached while the load opens
    // leaves nothing open, and counts as opened (what it gives is kept, not read again).
    if (opened)
        *opened = true;
    zuk_memory::run_load(name ? name : "", 0, [&] {
        pugi::xml_document document;
        zuk_resources::resource_data *resource =
            name ? zuk_resources::access_in_load(zuk_resources::get_resources_provider(), name) : nullptr;
        if (opened)
            *opened = resource != nullptr;
        if (load_xml(resource, document, per_record)) // releases the resource
            table = read(document);
    });
    return table;
}

// A type declared again adds its weapons to `weapons`, the list it has so far.
void read_type(const pugi::xml_node &node, object_info &info, std::vector<std::pair<std::string, std::string>> &weapons)
{
    info.hp = int_attribute(node, "hp", 0);
    info.hit_radius = float_attribute(node, "hit_radius", 0);
    info.target_radius = float_attribute(node, "target_radius", 15);
    info.formation_radius = float_attribute(node, "formation_radius", 100);
    info.ai = string_attribute(node, "ai");

    const pugi::xml_node speed = node.child("speed");
    info.speed.min = float_attribute(speed, "min", 0) * kmh_to_ms;
    info.speed.cruise = float_attribute(speed, "cruise", 0) * kmh_to_ms;
    info.speed.max = float_attribute(speed, "max", 0) * kmh_to_ms;
    info.speed.accel = float_attribute(speed, "accel", 0) * kmh_to_ms;
    info.speed.decel = float_attribute(speed, "decel", 0) * kmh_to_ms;

    const pugi::xml_node turn = node.child("turn");
    info.turn.speed = float_attribute(turn, "speed", 0);
    info.turn.roll = float_attribute(turn, "roll", 0);

    const pugi::xml_node height = node.child("height");
    info.height.min = float_attribute(height, "min", 0);
    info.height.max = float_attribute(height, "max", 0);

    for (const pugi::xml_node &weapon : node.children("weapon"))
        weapons.emplace_back(string_attribute(weapon, "id"), string_attribute(weapon, "model"));
}

aircraft_weapon read_weapon(const pugi::xml_node &node)
{
    aircraft_weapon weapon;
    weapon.id = string_attribute(node, "id");
    weapon.model = string_attribute(node, "model");
    weapon.count = int_attribute(node, "count", 0);
    weapon.external = node.attribute("external").as_bool(false);
    return weapon;
}

std::vector<difficulty> read_difficulties(const pugi::xml_document &document)
{
    std::vector<difficulty> levels;
    for (const pugi::xml_node &node : document.child("difficulty").children()) {
        if (node.type() != pugi::node_element)
            continue;
        difficulty level;
        level.id = node.name();
        level.name = string_attribute(node, "name");
        level.ammo_factor = float_attribute(node, "ammo_ammount", 1);
        level.dmg_take = float_attribute(node, "dmg_take", 0);
        level.dmg_inflict = float_attribute(node, "dmg_inflict", 0);
        levels.push_back(std::move(level));
    }
    return levels;
}

std::vector<object_entry> read_objects_info(const pugi::xml_document &document)
{
    std::vector<object_entry> objects;
    const pugi::xml_node root = document.document_element();

    std::map<std::string, object_info> types;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> weapons;
    for (const pugi::xml_node &node : root.children("type")) {
        const std::string id = string_attribute(node, "id");
        read_type(node, types[id], weapons[id]);
    }
    // Each type's list is held once; every object of the type shares it.
    for (auto &[id, list] : weapons)
        types[id].weapons = std::move(list);

    for (const pugi::xml_node &group : root.children("group")) {
        const std::string group_name = string_attribute(group, "name");
        for (const pugi::xml_node &node : group.children("object")) {
            object_entry entry;
            entry.id = string_attribute(node, "id");
            entry.name = utf8_to_wstring(string_attribute(node, "name"));
            entry.type = string_attribute(node, "type");
            entry.info = types[entry.type];
            entry.info.hp = int_attribute(node, "hp", entry.info.hp);
            entry.group = group_name;
            entry.model = string_attribute(node, "model");
            entry.y = float_attribute(node, "y", 0);
            entry.dy = float_attribute(node, "dy", 0);
            objects.push_back(std::move(entry));
        }
    }
    return objects;
}

aircraft_table read_aircraft_table(const pugi::xml_document &document)
{
    aircraft_table table;
    for (const pugi::xml_node &node : document.child("aircrafts").children("aircraft")) {
        const std::string id = string_attribute(node, "id");
        aircraft_desc &desc = table.descs[id];
        desc.role = string_attribute(node, "role");
        if (!desc.role.empty())
            table.get_role_ids(desc.role).push_back(id);
        // pugixml hands every document over as UTF-8, whatever its encoding.
        desc.name = utf8_to_wstring(string_attribute(node, "name"));
        desc.short_name = utf8_to_wstring(string_attribute(node, "short_name"));
        if (desc.short_name.empty())
            desc.short_name = desc.name.substr(0, desc.name.find(L' '));
        for (const pugi::xml_node &child : node.children()) {
            if (std::string_view(child.name()) == "msl")
                desc.missile = read_weapon(child);
            else if (std::string_view(child.name()) == "spc")
                desc.specials.push_back(read_weapon(child));
        }
    }
    return table;
}

} // namespace

namespace {

// Every element inside the root is a level.
std::vector<difficulty> load_difficulties(const char *name, bool *opened)
{
    return load_table<std::vector<difficulty>>(name, read_difficulties, sizeof(difficulty), opened);
}

std::vector<object_entry> load_objects_info(const char *name, bool *opened)
{
    return load_table<std::vector<object_entry>>(name, read_objects_info, 0, opened);
}

} // namespace

std::vector<difficulty> load_difficulties(const char *name) { return load_difficulties(name, nullptr); }

std::vector<object_entry> load_objects_info(const char *name) { return load_objects_info(name, nullptr); }

aircraft_table load_aircraft_table(const char *name)
{
    return load_table<aircraft_table>(name, read_aircraft_table);
}

const aircraft_desc *aircraft_table::find(const char *id) const
{
    if (!id)
        return nullptr;
    const auto found = descs.find(id);
    return found == descs.end() ? nullptr : &found->second;
}

std::vector<std::string> &aircraft_table::get_role_ids(const std::string &role)
{
    const auto [place, added] = role_index.emplace(role, roles.size());
    if (added) {
        try {
            roles.emplace_back(role, std::vector<std::string>());
        } catch (...) {
            role_index.erase(place); // the index names no role the list lacks
            throw;
        }
    }
    return roles[place->second].second;
}

const std::vector<std::string> &aircraft_table::get_ids(const std::string &role) const
{
    static const std::vector<std::string> none;
    const auto found = role_index.find(role);
    return found == role_index.end() ? none : roles[found->second].second;
}

// Whatever a read of the file gives is kept, an empty table too: a file that names no level
// or object is not read and parsed again for each caller that asks. Only a file that could not
// be opened is looked for again.
const std::vector<difficulty> &get_difficulties()
{
    static std::vector<difficulty> levels;
    static bool read = false;
    if (!read) {
        // Kept for the run: the program's, not the load's that asked first (its own load
        // still limits the read).
        const zuk_memory::unmetered program_memory;
        levels = load_difficulties("difficulty.xml", &read);
    }
    return levels;
}

const std::vector<object_entry> &get_objects_info()
{
    static std::vector<object_entry> objects;
    static bool read = false;
    if (!read) {
        const zuk_memory::unmetered program_memory; // kept for the run, like the levels
        objects = load_objects_info("objects.xml", &read);
    }
    return objects;
}

const object_entry *find_object_info(const std::string &id)
{
    // First object of each id; the list is never changed once it holds objects.
    static std::map<std::string, const object_entry *, std::less<>> index;
    const std::vector<object_entry> &objects = get_objects_info();
    if (index.empty() && !objects.empty()) {
        // Kept for the run like the list: the program's, not the load's that asked first.
        const zuk_memory::unmetered program_memory;
        for (const object_entry &entry : objects)
            index.emplace(entry.id, &entry);
    }
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

const aircraft_table &get_aircraft_table()
{
    static const aircraft_table table = [] {
        const zuk_memory::unmetered program_memory; // kept for the run, like the levels
        return load_aircraft_table("aircrafts.xml");
    }();
    return table;
}

std::vector<std::string> get_aircraft_ids(const std::vector<std::string> &roles)
{
    std::vector<std::string> ids;
    const aircraft_table &table = get_aircraft_table();
    for (const std::string &role : roles) {
        const std::vector<std::string> &of_role = table.get_ids(role);
        ids.insert(ids.end(), of_role.begin(), of_role.end());
    }
    return ids;
}

const aircraft_desc &get_aircraft_desc(const char *id)
{
    static const aircraft_desc none;
    const aircraft_desc *desc = get_aircraft_table().find(id);
    return desc ? *desc : none;
}

} // namespace game
