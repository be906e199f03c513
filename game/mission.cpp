#include "game/mission.h"

#include "game/mission_layout.h"
#include "game/mission_script.h"
#include "game/world.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/resources/app_path.h"
#include "engine/resources/file_resources_provider.h"
#include "engine/resources/zip_resources_provider.h"
#include "renderer/gui/hud.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace game {

namespace {

mission *current_mission = nullptr;

constexpr int max_step_ms = 100;

// Squared distance in the x-z plane: a zone is a vertical cylinder.
float flat_distance_sq(const zuk_math::vec3 &a, const zuk_math::vec3 &b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

} // namespace

mission::~mission()
{
    if (current_mission == this)
        current_mission = nullptr;
}

mission *mission::current() { return current_mission; }

void mission::make_current() { current_mission = this; }

void mission::start(const char *aircraft, int colour, const char *archive_path)
{
    paths.clear();
    player_on_destroy.clear();

    zuk_resources::file_resources_provider program_folder;
    zuk_resources::resources_provider *folder = archives;
    if (!folder) {
        program_folder.set_folder(zuk_system::get_app_path());
        folder = &program_folder;
    }
    if (!archive_path || !*archive_path) {
        zuk_log::get_log() << "mission: no archive given\n";
        return;
    }
    zuk_resources::zip_resources_provider archive;
    if (!archive.open_archive(folder->access(archive_path))) {
        zuk_log::get_log() << "mission: " << archive_path << " is not a readable zip archive\n";
        return;
    }
    // The archive's files are outside bytes: reading them and building the layout is one load,
    // which each file joins with its packed size as it is opened. Running the script is not
    // part of it: the script state has its own allocator and cap.
    std::string text;
    bool has_layout = false, has_script = false;
    const size_t planes_before = world->planes.size(), units_before = world->units.size();
    const size_t objects_before = objects.size();
    const bool loaded = zuk_memory::run_load(archive_path, 0, [&] {
        mission_layout layout;
        has_layout = read_mission_layout(archive, layout);
        if (!has_layout)
            return true;
        if (!build_layout(*this, std::move(layout), aircraft, colour))
            return false;
        has_script = read_mission_script(archive, text);
        return true;
    });
    if (!loaded) {
        // Nothing the load half-built stays in the world or the mission.
        const auto keep_first = [](auto &list, size_t count) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), count)), list.end());
        };
        keep_first(world->planes, planes_before);
        keep_first(world->units, units_before);
        keep_first(objects, objects_before);
        player.reset();
        player_on_destroy.clear();
        paths.clear();
        zones.clear();
        text = std::string();
        has_layout = has_script = false;
    }
    if (!has_layout) {
        zuk_log::get_log() << "mission: no usable objects.xml in " << archive_path << "\n";
        return;
    }

    world->is_ally_fn = always_allied;
    world->on_kill_fn = [this](const std::shared_ptr<game::object> &killer, const std::shared_ptr<game::object> &victim) {
        on_kill(killer, victim);
    };

    // Without script.lua no earlier mission's state may receive this mission's calls.
    if (!has_script) {
        script.close();
    } else if (!script.load(text)) {
        std::printf("script error: %s\n", script.error.c_str());
        script.error.clear();
    }
    if (script.state) {
        register_mission_functions(script);
        if (register_menu_functions)
            register_menu_functions(script);
    }
    finished = false;
    hud_hidden = false;
    make_current();
    call("init");
    update_zone_marks();
    // Index loop: an on_init may activate objects, whose handlers then run from set_active.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].on_init.empty() || !objects[i].unit || !objects[i].unit->get_active())
            continue;
        const std::string handler = std::move(objects[i].on_init);
        objects[i].on_init.clear();
        call(handler, {objects[i].name});
    }
}

void mission::update(int dt, const plane_controls &controls)
{
    if (!player)
        return;
    make_current();
    dt = std::clamp(dt, 0, max_step_ms);
    player->controls = controls;
    pending_calls.clear();
    run_timers(dt);
    run_zones();
    // The list may not grow while it is walked: a callback's own timers fire next frame.
    const auto calls = std::move(pending_calls);
    pending_calls.clear();
    for (const auto &[function, argument] : calls)
        call(function, {argument});
    run_radio(dt);
    world->update(dt);
    if (!finished) {
        for (const auto &p : world->planes) {
            if (p->hp <= 0) {
                world->popup_mission_fail();
                finished = true;
                break;
            }
        }
    }
    show_timer_captions();
    if (hud_hidden && world->hud)
        world->hud->hidden = true;
}

void mission::run_timers(int dt)
{
    for (timer &t : timers) {
        if (!t.active)
            continue;
        // Saturating: a timer set far into the past minus a step never wraps.
        t.remaining = t.remaining < INT32_MIN + dt ? INT32_MIN : t.remaining - dt;
        if (t.remaining < 1) {
            t.remaining = 0;
            t.active = false;
            pending_calls.emplace_back(t.callback, t.name);
        }
    }
}

void mission::run_zones()
{
    for (zone &z : zones) {
        if (!z.active)
            continue;
        const float enter = z.radius_sq - 0.5f, leave = z.radius_sq + 0.5f;
        const auto consider = [&](const std::shared_ptr<game::object> &o, const std::string &name) {
            if (!o || z.on_enter.empty() || is_in_zone(z, o))
                return;
            if (flat_distance_sq(z.pos, o->get_pos()) < enter) {
                pending_calls.emplace_back(z.on_enter, name);
                z.inside.push_back(o);
            }
        };
        consider(player, "player");
        for (const object &o : objects)
            consider(o.unit, o.name);

        std::vector<std::weak_ptr<game::object>> staying;
        for (const std::weak_ptr<game::object> &entry : z.inside) {
            const std::shared_ptr<game::object> o = entry.lock();
            if (!o)
                continue;
            if (flat_distance_sq(z.pos, o->get_pos()) <= leave) {
                staying.push_back(entry);
                continue;
            }
            if (z.on_leave.empty())
                continue;
            std::string name = "player";
            if (o != player) {
                for (const object &candidate : objects) {
                    if (candidate.unit == o) {
                        name = candidate.name;
                        break;
                    }
                }
            }
            pending_calls.emplace_back(z.on_leave, name);
        }
        z.inside = std::move(staying);
    }
}

void mission::run_radio(int dt)
{
    if (radio_queue.empty())
        return;
    radio_message &shown = radio_queue.front();
    shown.duration -= dt;
    if (shown.duration >= 0)
        return;
    radio_queue.erase(radio_queue.begin());
    if (!radio_queue.empty())
        show_radio(radio_queue.front());
}

void mission::show_timer_captions()
{
    gui::hud *hud = world->hud;
    if (!hud)
        return;
    hud->texts.clear();
    for (const timer &t : timers) {
        if (!t.active || t.caption.empty())
            continue;
        const int seconds = t.remaining / 1000;
        wchar_t clock[32];
        std::swprintf(clock, sizeof clock / sizeof clock[0], L": %d:%02d", seconds / 60, seconds % 60);
        gui::hud::text line;
        line.text = t.caption + clock;
        line.font = "Zurich20";
        line.x = 1000;
        line.y = 150 + 30 * static_cast<int>(hud->texts.size());
        line.color = gui::color_green;
        hud->texts.push_back(std::move(line));
    }
}

void mission::end()
{
    objects.clear();
    player.reset();
    paths.clear();
    speakers.clear();
    radio_queue.clear();
    timers.clear();
    zones.clear();
}

void mission::on_kill(const std::shared_ptr<game::object> &, const std::shared_ptr<game::object> &victim)
{
    if (!victim)
        return;
    if (victim == player && !player_on_destroy.empty())
        call(player_on_destroy, {"player"});
    for (const object &o : objects) {
        if (o.unit != victim)
            continue;
        if (!o.on_destroy.empty())
            call(o.on_destroy, {o.name});
        break;
    }
}

std::shared_ptr<game::object> mission::find_object(const std::string &name) const
{
    if (name == "player")
        return world->get_player();
    if (name.empty())
        return {};
    for (const object &o : objects)
        if (o.name == name)
            return o.unit;
    return {};
}

void mission::call(const std::string &function, const std::vector<std::string> &args)
{
    if (function.empty())
        return;
    std::vector<::script::arg> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        values[i].type = 's';
        values[i].s = args[i];
    }
    if (!script.call(function.c_str(), values) && !script.error.empty()) {
        std::printf("script error in function %s: %s\n", function.c_str(), script.error.c_str());
        script.error.clear();
    }
}

void mission::show_radio(const radio_message &message)
{
    const auto found = speakers.find(message.speaker);
    if (found == speakers.end() || !world->hud)
        return;
    world->hud->set_radio(message.duration, found->second.colour, found->second.name, message.text);
}

void mission::update_zone_marks()
{
    gui::hud *hud = world->hud;
    if (!hud)
        return;
    hud->clear_zones();
    game::world *w = world;
    const auto ground = [w](float x, float z) { return w->get_height(x, z, false); };
    for (const zone &z : zones) {
        if (!z.active)
            continue;
        switch (z.display) {
        case display_point: {
            gui::hud::zone mark;
            mark.position = z.pos;
            mark.icon = true;
            hud->zones.push_back(std::move(mark));
            break;
        }
        case display_circle:
            hud->add_zone(z.pos, z.radius, false, ground);
            break;
        case display_cylinder:
            hud->add_zone(z.pos, z.radius, true, ground);
            break;
        default:
            break;
        }
    }
}

bool mission::is_in_zone(const zone &z, const std::shared_ptr<game::object> &o) const
{
    for (const std::weak_ptr<game::object> &entry : z.inside)
        if (!entry.owner_before(o) && !o.owner_before(entry))
            return true;
    return false;
}

} // namespace game
