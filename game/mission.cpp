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
#include <limits>

namespace game {

namespace {

mission *current_mission = nullptr;

constexpr int max_step_ms = 100;
// Shown under the result popup of a finished mission.
constexpr const wchar_t *finish_hint = L"Press Escape to return to the menu";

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

void mission::add_object(object o)
{
    const size_t index = objects.size();
    object_index[o.name].push_back(index);
    if (o.unit)
        unit_index.emplace(o.unit.get(), index);
    objects.push_back(std::move(o));
}

void mission::set_zones(std::vector<zone> layout_zones)
{
    zones = std::move(layout_zones);
    zone_index.clear();
    for (size_t i = 0; i < zones.size(); ++i)
        zone_index[zones[i].name].push_back(i);
}

mission::timer *mission::find_timer(std::string_view name)
{
    const auto found = timer_index.find(name);
    return found == timer_index.end() ? nullptr : &timers[found->second];
}

mission::timer *mission::make_timer(std::string_view name)
{
    if (timer *t = find_timer(name))
        return t;
    if (timers.size() >= max_timers)
        return nullptr;
    timer_index.emplace(std::string(name), timers.size());
    timers.push_back({});
    timers.back().name = std::string(name);
    return &timers.back();
}

const std::vector<size_t> *mission::objects_named(std::string_view name) const
{
    const auto found = object_index.find(name);
    return found == object_index.end() ? nullptr : &found->second;
}

const std::vector<size_t> *mission::zones_named(std::string_view name) const
{
    const auto found = zone_index.find(name);
    return found == zone_index.end() ? nullptr : &found->second;
}

void mission::clear_indexes()
{
    timer_index.clear();
    object_index.clear();
    zone_index.clear();
    unit_index.clear();
}

size_t mission::id_of(const std::shared_ptr<game::object> &o) const
{
    if (o && o == player)
        return 0;
    const auto found = unit_index.find(o.get());
    return found == unit_index.end() ? std::numeric_limits<size_t>::max() : found->second + 1;
}

void mission::close_budget(const char *what, bool frame)
{
    if (script.budget_spent()) {
        const ::script::budget &b = frame ? frame_budget : start_budget;
        zuk_log::log_printf("mission script: its %s ran past its budget (%lld instructions, %lld ms); "
                            "%d calls skipped\n",
                            what, b.instructions, b.time_ns / 1000000, script.skipped_calls());
        if (frame && overruns.record(true) && script.state) {
            script.close();
            script_stopped = true;
            zuk_log::log_printf("mission script: stopped after %d frames of its last %d past its budget; the "
                                "mission goes on without it\n",
                                overruns.count(), script_overruns::window);
            if (gui::hud *hud = world->hud) {
                // Over every other popup, as a mission's result is.
                hud->popup_text = L"MISSION SCRIPT STOPPED";
                hud->popup_time = 5000;
                hud->popup_priority = 200;
                hud->popup_color = gui::color_red;
            }
        }
    } else if (frame) {
        overruns.record(false);
    }
    script.close_budget();
}

void mission::start(const char *aircraft, int colour, const char *archive_path)
{
    paths.clear();
    player_on_destroy.clear();
    clear_indexes();
    zone_marks_stale = false;
    overruns.clear();
    script_stopped = false;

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
    zuk_resources::resource_data *archive_data = folder->access(archive_path);
    archive_name = archive_path;
    archive_bytes = archive_data ? archive_data->get_packed_size() : 0;
    if (!archive.open_archive(archive_data)) {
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
        // The name indexes are made again from what is kept: none may name a dropped object.
        std::vector<object> kept = std::move(objects);
        objects.clear();
        object_index.clear();
        unit_index.clear();
        for (object &o : kept)
            add_object(std::move(o));
        player.reset();
        player_on_destroy.clear();
        paths.clear();
        set_zones({});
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

    // The popups a script shows have their sounds decoded now, by the program: a script's
    // call then only shows one.
    world->prepare_mission_popups();
    // The load, every registration, "init" and the handlers run on the start's one budget.
    script.open_budget(start_budget);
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
    if (zone_marks_stale)
        update_zone_marks();
    close_budget("start", false);
}

void mission::update(int dt, const plane_controls &controls)
{
    if (!player)
        return;
    make_current();
    dt = std::clamp(dt, 0, max_step_ms);
    player->controls = controls;
    pending_calls.clear();
    script.open_budget(frame_budget);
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
    if (zone_marks_stale)
        update_zone_marks();
    show_timer_captions();
    // A finished mission goes on until the player leaves it: say how.
    if (finished && world->hud)
        world->hud->popup_hint = finish_hint;
    if (hud_hidden && world->hud)
        world->hud->hidden = true;
    close_budget("frame", true);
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

// Linear in the zones times the objects: each zone keeps a flag per object beside its list, so
// a look whether an object is inside, and the name of one leaving, cost one step.
void mission::run_zones()
{
    zone_steps = 0;
    const size_t ids = objects.size() + 1;
    for (zone &z : zones) {
        if (!z.active)
            continue;
        z.inside_flags.resize(ids);
        z.inside_ids.resize(z.inside.size());
        const float enter = z.radius_sq - 0.5f, leave = z.radius_sq + 0.5f;
        const auto consider = [&](const std::shared_ptr<game::object> &o, size_t id, const std::string &name) {
            ++zone_steps;
            if (!o || z.inside_flags[id])
                return;
            if (flat_distance_sq(z.pos, o->get_pos()) < enter) {
                pending_calls.emplace_back(z.on_enter, name);
                z.inside.push_back(o);
                z.inside_ids.push_back(id);
                z.inside_flags[id] = true;
            }
        };
        if (!z.on_enter.empty()) {
            static const std::string player_name = "player";
            consider(player, 0, player_name);
            for (size_t i = 0; i < objects.size(); ++i)
                consider(objects[i].unit, i + 1, objects[i].name);
        }

        size_t kept = 0;
        for (size_t k = 0; k < z.inside.size(); ++k) {
            ++zone_steps;
            const size_t id = z.inside_ids[k];
            const std::shared_ptr<game::object> o = z.inside[k].lock();
            const bool stays = o && flat_distance_sq(z.pos, o->get_pos()) <= leave;
            if (stays) {
                if (kept != k) {
                    z.inside[kept] = std::move(z.inside[k]);
                    z.inside_ids[kept] = id;
                }
                ++kept;
                continue;
            }
            z.inside_flags[id] = false;
            if (o && !z.on_leave.empty())
                pending_calls.emplace_back(z.on_leave, id == 0 ? std::string("player") : objects[id - 1].name);
        }
        z.inside.resize(kept);
        z.inside_ids.resize(kept);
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
    // Lines below the screen would cost their drawing and show nothing.
    constexpr int last_line = (768 - 150) / 30;
    for (const timer &t : timers) {
        if (!t.active || t.caption.empty())
            continue;
        if (static_cast<int>(hud->texts.size()) > last_line)
            break;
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
    clear_indexes();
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
    const auto found = unit_index.find(victim.get());
    if (found == unit_index.end())
        return;
    // Copies: the handler may end the mission, which empties the list.
    const object &o = objects[found->second];
    if (!o.on_destroy.empty()) {
        const std::string handler = o.on_destroy, name = o.name;
        call(handler, {name});
    }
}

std::shared_ptr<game::object> mission::find_object(const std::string &name) const
{
    if (name == "player")
        return world->get_player();
    if (name.empty())
        return {};
    const std::vector<size_t> *named = objects_named(name);
    return named ? objects[named->front()].unit : nullptr;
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
        // Each of a frame's calls may fail: the lines share the budget's allowance of output,
        // but the one that ran out of budget (later calls are skipped) is always said.
        if (script.budget_spent() || ::script::allow_output(script.state))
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
    zone_marks_stale = false;
    gui::hud *hud = world->hud;
    if (!hud)
        return;
    hud->clear_zones();
    game::world *w = world;
    const auto ground = [w](float x, float z) { return w->get_height(x, z, false); };
    // The marks are built from the archive's bytes, as a load of them: a mesh mark also holds
    // its material and buffers on the back end, about 16 KB in all, counted as its work. Past
    // the limit no mark is shown.
    constexpr uint64_t mesh_mark_work = 16 << 10;
    const bool built = zuk_memory::run_load(archive_name, archive_bytes, [&] {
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
            case display_cylinder:
                if (!zuk_memory::load_budget::charge_work(mesh_mark_work))
                    return false;
                hud->add_zone(z.pos, z.radius, z.display == display_cylinder, ground);
                break;
            default:
                break;
            }
        }
        return true;
    });
    if (!built)
        hud->clear_zones();
}

bool mission::is_in_zone(const zone &z, const std::shared_ptr<game::object> &o) const
{
    const size_t id = id_of(o);
    return id < z.inside_flags.size() && z.inside_flags[id];
}

} // namespace game
