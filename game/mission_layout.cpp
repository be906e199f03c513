/*
 * Turns a mission archive's text into a running mission in two stages. The read functions fill a
 * plain mission_layout from XML without touching the world, and build_layout then moves that
 * layout into a mission and its world. Reading from a string and reading from an archive differ
 * only in how the bytes are parsed; both reset the layout first and share read_layout. Building
 * goes in a fixed order, location, player, paths, units, zones, because units look up their path
 * and other objects in the mission as it stands at that moment.
 */
#include "game/mission_layout.h"

#include "game/world.h"

#include "containers/custom_locations.h"
#include "containers/xml.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/resources/resources_provider.h"

#include <pugixml.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace game {

namespace {

bool flag(const pugi::xml_node &node, const char *name)
{
    // pugixml gives an empty string for a missing attribute, so the first character is then the
    // terminator and the result is false. Only that first character counts: "yes" and "10" are
    // true, "on" is false.
    const char c = node.attribute(name).value()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// A number from outside: infinities and NaN would poison every position they touch.
float number(const pugi::xml_node &node, const char *name)
{
    // A missing attribute reaches parse_xml_float as null, not as an empty text.
    const float value = parse_xml_float(node.attribute(name).as_string(nullptr));
    return std::isfinite(value) ? value : 0.0f;
}

zuk_math::vec3 position(const pugi::xml_node &node)
{
    return {number(node, "x"), number(node, "y"), number(node, "z")};
}

std::string text(const pugi::xml_node &node, const char *name) { return node.attribute(name).value(); }

// The match is exact and case-sensitive, so "Circle" or a missing attribute gives display_none.
int display_of(const std::string &word)
{
    if (word == "point")
        return mission::display_point;
    if (word == "circle")
        return mission::display_circle;
    if (word == "cylinder")
        return mission::display_cylinder;
    return mission::display_none;
}

} // namespace

// Shared by the layout reader and the script's set_align, which treat -1 differently: the reader
// falls back to neutral, while set_align leaves the unit as it is. A new alignment constant must
// not be negative, or both would take it for an unknown word.
int align_of_word(const std::string &word)
{
    if (word == "target")
        return align_target;
    if (word == "enemy")
        return align_enemy;
    if (word == "ally")
        return align_ally;
    if (word == "neutral")
        return align_neutral;
    return -1;
}

namespace {

bool parsed(const pugi::xml_parse_result &result)
{
    if (!result)
        zuk_log::get_log() << "mission: objects.xml does not parse: " << result.description() << " at offset "
                           << static_cast<long>(result.offset) << "\n";
    return static_cast<bool>(result);
}

// Appends to the lists of the layout, so callers hand in a freshly reset one. A missing child is a
// null node in pugixml and its attributes read as empty text, which is why no child needs a check
// of its own. All strings are copied, so the layout does not depend on the document afterwards.
void read_layout(const pugi::xml_document &document, mission_layout &layout)
{
    const pugi::xml_node root = document.document_element();
    layout.location = text(root, "location");

    if (const pugi::xml_node player = root.child("player")) {
        layout.has_player = true;
        layout.player.pos = position(player);
        layout.player.yaw = number(player, "yaw");
        layout.player.on_destroy = text(player, "on_destroy");
    }

    // Built whole, then handed to the shared lists the vehicles will name.
    std::map<std::string, std::vector<zuk_math::vec3>> points;
    for (const pugi::xml_node path : root.children("path")) {
        const std::string name = text(path, "name");
        if (name.empty())
            continue;
        // The entry is made even when the path has no points, so the name can still be found
        // later. For a repeated name this is the same entry, and its points continue the same
        // list.
        mission::path &entry = layout.paths[name];
        entry.loop = flag(path, "loop");
        std::vector<zuk_math::vec3> &p = points[name];
        for (const pugi::xml_node point : path.children("point")) {
            // Tested before adding, so point 4096 is kept and point 4097 sets the cut. The count
            // runs across repeated names: 4000 points in one element and 200 in the next keep 96
            // of the second.
            if (p.size() == max_path_points) {
                if (!entry.cut) // said once, also when the name comes again
                    zuk_log::get_log() << "mission: path \"" << name.substr(0, 64) << "\" has more than "
                                       << static_cast<unsigned long>(max_path_points)
                                       << " points; the rest are left out\n";
                entry.cut = true;
                break;
            }
            p.push_back(position(point));
        }
    }
    // Each name here already has its entry in layout.paths from the loop above, so only the points
    // are filled in and the loop and cut flags stay.
    for (auto &[name, list] : points)
        layout.paths[name].points = std::move(list);

    for (const pugi::xml_node node : root.children("object")) {
        mission_layout::object_entry o;
        o.id = text(node, "id");
        o.name = text(node, "name");
        o.active = flag(node, "active");
        o.pos = position(node);
        o.yaw = number(node, "yaw");
        const pugi::xml_node attribute = node.child("attribute");
        const int align = align_of_word(text(attribute, "align"));
        o.align = align < 0 ? align_neutral : align;  // any other word, or none
        o.on_init = text(attribute, "on_init");
        o.on_destroy = text(attribute, "on_destroy");
        o.path = text(attribute, "path");
        o.target = text(attribute, "target");
        o.follow = text(attribute, "follow");
        layout.objects.push_back(std::move(o));
    }

    for (const pugi::xml_node node : root.children("zone")) {
        mission::zone z;
        z.name = text(node, "name");
        z.active = flag(node, "active");
        z.pos = position(node);
        z.radius = number(node, "radius");
        // Kept beside the radius, 50 giving 2500; code that changes one must change the other.
        z.radius_sq = z.radius * z.radius;
        const pugi::xml_node attribute = node.child("attribute");
        z.on_enter = text(attribute, "on_enter");
        z.on_leave = text(attribute, "on_leave");
        z.display = display_of(text(attribute, "display"));
        layout.zones.push_back(std::move(z));
    }
}

} // namespace

bool parse_mission_layout(std::string_view bytes, mission_layout &layout)
{
    // Reset before parsing, so a failure leaves an empty layout and nothing of an earlier mission.
    layout = mission_layout();
    pugi::xml_document document;
    if (!parsed(parse_xml(document, bytes.data(), bytes.size())))
        return false;
    read_layout(document, layout);
    return true;
}

bool read_mission_layout(zuk_resources::resources_provider &archive, mission_layout &layout)
{
    layout = mission_layout();
    if (!archive.has("objects.xml")) {
        zuk_log::get_log() << "mission: the archive has no objects.xml\n";
        return false;
    }
    // Parsed where it was read: the text is held once, and the document only until the layout
    // is taken from it.
    zuk_memory::tmp_buffer_ref bytes =
        zuk_resources::read_resource_data(zuk_resources::access_in_load(archive, "objects.xml"));
    // Declared after the buffer and so destroyed before it: a document parsed in place keeps
    // pointers into that buffer.
    pugi::xml_document document;
    if (!parsed(parse_xml_in_place(document, bytes.get_data(), bytes.get_size())))
        return false;
    read_layout(document, layout);
    return true;
}

bool read_mission_script(zuk_resources::resources_provider &archive, std::string &script_text)
{
    script_text.clear();
    if (!archive.has("script.lua"))
        return false;
    zuk_resources::resource_data *data = zuk_resources::access_in_load(archive, "script.lua");
    if (!data) {
        zuk_log::get_log() << "mission: unable to open script.lua\n";
        return false;
    }
    // The size tells an empty script from a failed read, since both give an empty buffer. Size 0
    // succeeds with an empty text, while a larger size with no bytes is a failure.
    const size_t size = data->get_size();
    const zuk_memory::tmp_buffer_ref bytes = zuk_resources::read_resource_data(data);
    if (size != 0 && bytes.empty()) {
        zuk_log::get_log() << "mission: unable to read script.lua\n";
        return false;
    }
    if (size != 0)
        script_text.assign(static_cast<const char *>(bytes.get_data()), bytes.get_size());
    return true;
}

bool build_layout(mission &m, mission_layout &&layout, const char *aircraft, int colour)
{
    world &w = *m.world;
    // A location name picks files: only a well-formed relative name reaches the loaders. Without
    // one the world keeps its location.
    if (is_valid_location_name(layout.location))
        w.set_location(layout.location.c_str());
    else if (!layout.location.empty())
        zuk_log::get_log() << "mission: not a location name: \"" << layout.location.substr(0, max_location_name)
                           << "\"\n";

    if (layout.has_player) {
        m.player = w.add_plane(aircraft, get_player_name(), colour, true, nullptr);
        if (m.player && m.player->phys) {
            m.player->phys->pos = layout.player.pos;
            // A quaternion holds the half angle, so degrees are divided by 180/pi and then halved.
            // For a yaw of 90, h is about 0.785 and the rotation is (0, 0.707, 0, 0.707), a
            // quarter turn about the y axis.
            const float h = layout.player.yaw / 57.295776f * 0.5f;
            m.player->phys->rot = zuk_math::quat(0, std::sin(h), 0, std::cos(h));
        }
        if (m.player)
            m.player->reset();
        m.player_on_destroy = layout.player.on_destroy;
    }

    // Moved before the loop below, which looks up each unit's path in m.paths.
    m.paths = std::move(layout.paths);

    for (const mission_layout::object_entry &entry : layout.objects) {
        // A unit's model loads stop without stopping the mission's load: once any limit of
        // the load under way is reached, the rest is not built.
        if (zuk_memory::load_budget::exhausted())
            return false;
        // An id that yields no unit drops the entire entry, so its name and handlers do not reach
        // the mission either.
        const std::shared_ptr<unit> u = w.add_unit(entry.id.c_str());
        if (!u)
            continue;
        u->set_active(entry.active);
        u->set_pos(entry.pos);
        u->set_yaw(entry.yaw);
        u->set_align(entry.align);
        if (const auto path = m.paths.find(entry.path); !entry.path.empty() && path != m.paths.end())
            u->set_path(path->second.points, path->second.loop);
        // The object itself is added only at the end of this pass, so target and follow can find
        // objects earlier in the list but not this one or later ones. When nothing is found the
        // setter is not called.
        if (const std::shared_ptr<object> target = m.find_object(entry.target))
            u->set_target(target);
        if (const std::shared_ptr<object> follow = m.find_object(entry.follow))
            u->set_follow(follow);
        m.add_object({entry.name, u, entry.on_init, entry.on_destroy});
    }

    m.set_zones(std::move(layout.zones));
    // Asked again because the last unit may have reached the limit after the check at the top of
    // its pass.
    return !zuk_memory::load_budget::exhausted();
}

} // namespace game
