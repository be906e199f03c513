/*
 * Sets up the world of a match, fills it with planes and units, and finds them again. set_location
 * picks the difficulty and empties what belonged to the last location; it comes before add_plane,
 * which offline scales ammunition by that difficulty. add_plane and add_unit complete an entry
 * before appending it to its list. Lookups by index check the range, while those by object or
 * network record go through plane_place, which tries the target grid, then a hash index, then a
 * plain walk. That index is mutable, so even const lookups may write to it.
 */
#include "game/world.h"

#include "config/storage.h"
#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "platform/clock.h"
#include "renderer/aircraft.h"
#include "renderer/gui/hud.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

namespace game {

namespace {

// A count times a factor from our tables, truncated; never negative, never past INT_MAX.
int32_t scale_count(int32_t count, float factor)
{
    // Computed in double because a float product would already round counts above 2^24.
    const double scaled = static_cast<double>(count) * static_cast<double>(factor);
    if (!std::isfinite(scaled) || scaled <= 0)
        return 0;
    // The limit is tested before the cast, since casting a double outside the int32 range is
    // undefined. A count of 3 with factor 0.5 gives 1.
    return scaled >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaled);
}

// First character as given, the rest in lower case, one wide character per byte.
std::wstring pilot_name(const char *text)
{
    std::wstring out;
    for (size_t i = 0; text[i]; ++i) {
        // std::tolower needs a value in the unsigned char range; a plain negative char would be
        // undefined. "PLAYER" comes out as "Player".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(static_cast<wchar_t>(i == 0 ? c : static_cast<unsigned char>(std::tolower(c))));
    }
    return out;
}

} // namespace

bool is_valid_name(const char *name)
{
    if (!name || !*name)
        return false;
    // A name of exactly 64 bytes passes and one of 65 does not. Two dots are refused anywhere, so
    // "a..b" fails too.
    const size_t length = std::strlen(name);
    return length <= max_name_length && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

const char *get_player_name()
{
    // The pointer returned refers to this static string, so the next call may invalidate it; copy
    // the text to keep it.
    static std::string name;
    name = config::get_var("name");
    return name.c_str();
}

world::world(renderer::world *render_world, sound::world *sound_world, gui::hud *hud)
    : render_world(render_world), hud(hud), sound_world(sound_world)
{
}

void world::set_location(const char *name)
{
    if (!name) {
        zuk_log::log_printf("world: no location name\n");
        return;
    }
    set_difficulty();
    // Only weapons in flight and the cached vehicle weapons are dropped here; planes and units
    // stay in their lists.
    missiles.clear();
    bombs.clear();
    vehicle_weapons.clear();
    if (render_world)
        render_world->set_location(name);
    phys_world.set_location(name);
    if (hud)
        hud->set_location(name);
    // Each bank once per run.
    if (sound_game.cues.empty())
        sound_game.load("sound/game.acb");
    // An empty cue list stands for "not loaded", so a bank that gave no cues is tried again at the
    // next location.
    if (sound_game_common.cues.empty())
        sound_game_common.load("sound/game_common.acb");
    if (sound_common.cues.empty())
        sound_common.load("sound/common.acb");
}

void world::set_difficulty()
{
    const std::vector<game::difficulty> &levels = get_difficulties();
    if (levels.empty())
        return;
    const std::string wanted = config::get_var("difficulty");
    // The first level with the wanted id wins. It is copied, so a changed setting has no effect
    // until this runs again.
    for (const game::difficulty &level : levels) {
        if (level.id == wanted) {
            difficulty = level;
            return;
        }
    }
    difficulty = levels.back();
}

std::shared_ptr<plane> world::add_plane(const char *aircraft, const char *player_name, int colour, bool is_player,
                                        const std::shared_ptr<net_plane> &net_record)
{
    if (!aircraft)
        return {};
    // The id names files of the served game; it may come from a peer or a script.
    if (!is_valid_name(aircraft)) {
        // The precision keeps an over-long id from flooding the log.
        zuk_log::log_printf("world: aircraft id \"%.64s\" refused\n", aircraft);
        return {};
    }
    auto p = std::make_shared<plane>();
    // False only for a record that belongs to another peer; a plane without a record is simulated
    // here.
    const bool simulated = !net_record || net_record->local;
    p->phys = phys_world.add_plane(aircraft, simulated);
    // Without a renderer p->render stays empty, which is why each later use in this method tests
    // it first.
    if (render_world)
        p->render = render_world->add_aircraft(aircraft, colour, is_player);

    if (!p->render.empty()) {
        // The gun leaves from "clv1"; a model without it keeps the gun at the centre.
        const int gun_bone = p->render->model.get_bone_idx("clv1");
        p->phys->collision_point = gun_bone >= 0 ? p->render->model.get_bone_pos(gun_bone) : zuk_math::vec3();
    }

    const std::string bank = renderer::aircraft::get_sound_pack(aircraft);
    if (!bank.empty())
        p->sounds.load(bank.c_str());

    p->max_hp = plane_hp_from_param(p->phys->params.hit_points, aircraft);
    p->hit_radius = aircraft[0] == 'b' ? 6.0f : 3.5f;
    if (!p->render.empty())
        p->render->clock = platform::time_of_day_ms();

    if (const aircraft_desc *desc = get_aircraft_table().find(aircraft)) {
        p->name = desc->short_name;
        // Only the first special in the description is fitted; the others are ignored here.
        if (!desc->specials.empty()) {
            const aircraft_weapon &special = desc->specials.front();
            // A refused model name costs the plane only the mesh: the weapon's values and load are
            // still set below.
            if (!p->render.empty() && is_valid_name(special.model.c_str()))
                p->render->load_special(special.model.c_str());
            p->special = weapon_information(special.id, special.model);
            p->special_load = special.count;
            p->special_in_bay = !p->render.empty() && p->render->has_weapon_bay() && !special.external;
        }
        if (!p->render.empty() && is_valid_name(desc->missile.model.c_str()))
            p->render->load_missile(desc->missile.model.c_str());
        p->missile = weapon_information(desc->missile.id, desc->missile.model);
        p->missile_load = desc->missile.count;
    }
    // Only offline games scale the loads: 4 missiles with factor 1.5 become 6. In a networked game
    // the table's counts stand.
    if (!net) {
        p->missile_load = scale_count(p->missile_load, difficulty.ammo_factor);
        p->special_load = scale_count(p->special_load, difficulty.ammo_factor);
    }
    if (is_player) {
        if (hud) {
            hud->load(aircraft, render_world ? render_world->location_name.c_str() : "");
            hud->set_weapon(p->missile.id.c_str(), 0);
        }
        // Held weakly: the list owns the plane, and a later player plane simply takes this place.
        player = p;
    }
    // A record passed in is shared as it is; otherwise the network interface makes one, with a
    // null name sent as empty text.
    if (net)
        p->net = net_record ? net_record : net->create_plane(aircraft, player_name ? player_name : "", colour);
    if (player_name && *player_name)
        p->player_name = pilot_name(player_name);

    p->reset();
    planes.push_back(p);
    // Needed although the index also compares sizes: one plane removed and another added between
    // two lookups leaves the size the same.
    plane_places.fresh = false;
    return p;
}

std::shared_ptr<unit> world::add_unit(const char *object_id)
{
    if (!object_id)
        return {};
    const object_entry *entry = find_object_info(object_id);
    if (!entry)
        return {};
    std::shared_ptr<unit> u;
    // Speed is tested first, so a moving entry is a vehicle even with no hit points. A still one
    // with 0 hit points is scenery, and one with 50 a plain object.
    if (entry->info.speed.max > 0.01f)
        u = std::make_shared<unit_vehicle>(entry->info, type_weapons(*entry));
    else if (entry->info.hp < 1)
        u = std::make_shared<unit>();  // scenery that cannot be aimed at
    else
        u = std::make_shared<unit_object>();
    if (render_world)
        u->set_model(entry->model.c_str(), entry->dy, *render_world);
    u->set_name(entry->name);
    u->hp = entry->info.hp;
    u->max_hp = entry->info.hp;
    units.push_back(u);
    return u;
}

std::vector<unit_weapon> world::type_weapons(const object_entry &entry)
{
    // Returned by value, so each vehicle gets its own list and changing it leaves the cached one
    // alone.
    if (const auto found = vehicle_weapons.find(entry.id); found != vehicle_weapons.end())
        return found->second;
    std::vector<unit_weapon> made = make_weapons(entry.info, render_world ? &render_world->models : nullptr);
    // A model cut short by a load's limit is not kept for the units of later loads.
    if (!zuk_memory::load_budget::exhausted())
        vehicle_weapons.emplace(entry.id, made);
    return made;
}

// Empty before a player plane is added and after its last owner lets go, so callers test the
// result.
std::shared_ptr<plane> world::get_player() const { return player.lock(); }

std::shared_ptr<plane> world::get_plane(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < planes.size() ? planes[static_cast<size_t>(index)] : nullptr;
}

std::shared_ptr<missile> world::get_missile(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < missiles.size() ? missiles[static_cast<size_t>(index)] : nullptr;
}

std::shared_ptr<unit> world::get_unit(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < units.size() ? units[static_cast<size_t>(index)] : nullptr;
}

std::shared_ptr<object> world::get_object(int index) const
{
    if (index < 0)
        return {};
    // With 3 planes and 5 units, index 4 is units[1] and index 8 is empty. Loops such as the one
    // in fire_gun stop at the first empty result, so a null entry would end them early.
    const size_t at = static_cast<size_t>(index);
    if (at < planes.size())
        return planes[at];
    if (at - planes.size() < units.size())
        return units[at - planes.size()];
    return {};
}

// Gives the position in `planes`, or planes.size() when there is none. When both arguments are
// set, the object decides and the record is ignored. The object must still be alive, as the cast
// below reads its type.
size_t world::plane_place(const object *o, const net_plane *record) const
{
    const size_t none = planes.size();
    if (!o && !record)
        return none;
    // Every missile asks each frame: while the grid stands, its lookup.
    if (o && target_index.covers(planes.size(), units.size())) {
        // Ranks count planes first, then units, so a unit's rank is at least planes.size() and
        // gives none.
        const int64_t rank = target_index.rank_of(o);
        return rank >= 0 && static_cast<size_t>(rank) < planes.size() ? static_cast<size_t>(rank) : none;
    }
    // Only a plane can be in the list.
    if (o && !dynamic_cast<const plane *>(o))
        return none;
    // Checks a position against the list itself, since a remembered one may lie past the end or
    // now hold another plane.
    auto holds = [&](size_t i) {
        return i < planes.size() && planes[i] &&
               (o ? static_cast<const object *>(planes[i].get()) == o : planes[i]->net.get() == record);
    };
    plane_lookup &at = plane_places;
    auto held = [&]() {
        size_t i = none;
        if (o) {
            const auto it = at.by_object.find(o);
            i = it != at.by_object.end() ? it->second : none;
        } else {
            const auto it = at.by_record.find(record);
            i = it != at.by_record.end() ? it->second : none;
        }
        return holds(i) ? i : none;
    };
    // A hit is returned only after holds() confirms it; a miss falls through to the walk without a
    // rebuild.
    if (at.fresh && at.size == planes.size()) {
        if (const size_t i = held(); i != none)
            return i;
    } else {
        at.by_object.clear();
        at.by_record.clear();
        for (size_t i = 0; i < planes.size(); ++i) {
            if (!planes[i])
                continue;
            // try_emplace keeps the first position of a duplicate, which is also the one the walk
            // from the front would find.
            at.by_object.try_emplace(planes[i].get(), i);
            if (planes[i]->net)
                at.by_record.try_emplace(planes[i]->net.get(), i);
        }
        at.size = planes.size();
        at.fresh = true;
        if (const size_t i = held(); i != none)
            return i;
    }
    // Not where the index says: a plane or record changed outside the world's own calls, or
    // one that the world does not hold (a record whose plane has left). The walk decides, and
    // the index is built again at the next lookup when it was wrong.
    for (size_t i = 0; i < planes.size(); ++i) {
        // Only a plane found here proves the index wrong. A plain miss leaves it fresh, so
        // repeated questions about an absent object do not rebuild it each time.
        if (holds(i)) {
            at.fresh = false;
            return i;
        }
    }
    return none;
}

std::shared_ptr<plane> world::find_plane(const std::weak_ptr<object> &o) const
{
    // The lock keeps the object alive during the lookup; an expired handle becomes null and gives
    // an empty result.
    const auto wanted = o.lock();
    const size_t i = plane_place(wanted.get(), nullptr);
    return i < planes.size() ? planes[i] : nullptr;
}

plane *world::plane_at(const object *o) const
{
    // The pointer shares no ownership: it is good only while something, normally the list, still
    // holds the plane.
    const size_t i = plane_place(o, nullptr);
    return i < planes.size() ? planes[i].get() : nullptr;
}

std::shared_ptr<plane> world::plane_of(const std::shared_ptr<net_plane> &record) const
{
    // With no object given, the grid is passed over and the record index answers; a null record
    // gives an empty result.
    const size_t i = plane_place(nullptr, record.get());
    return i < planes.size() ? planes[i] : nullptr;
}

float world::get_height(float x, float z, bool objects) const { return phys_world.get_height(x, z, objects); }

} // namespace game
