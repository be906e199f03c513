/*
 * Runs free-for-all and team matches on top of the world: places the player and bots at spawn
 * points, steers the bots, scores kills and brings dead planes back. Each frame writes the
 * controls first, then steps the world, then refreshes the scores if variables changed; respawning
 * and team balancing are skipped on a network client. Scores and teams live in each plane's
 * net_vars as "score" and "team", and the ranking and totals are rebuilt from them. The team mode
 * reuses the base frame through the virtual respawn and update_score, but installs its own kill
 * handler.
 */
#include "game/deathmatch.h"

#include "engine/log/log.h"
#include "game/data_tables.h"
#include "game/world.h"
#include "platform/random.h"
#include "renderer/gui/hud.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cctype>
#include <string_view>

namespace game {

namespace {

constexpr float wander_box = 4096;
constexpr float safety_height = 600;
constexpr float brake_speed_kmh = 700;
constexpr float tail_distance = 20;
constexpr float steer_dead_band = 0.01f;
constexpr float pitch_limit = 0.6f;
constexpr float ring_radius = 4048;
constexpr float spawn_height = 400;
constexpr int ring_points = 8;
constexpr int team_points = 5;

const zuk_math::vec3 forward_axis{0, 0, 1};
const zuk_math::vec3 up_axis{0, 1, 0};

// Advances `last` before reading, so a counter at 0 hands out point 1 first and, with eight
// points, point 0 after point 7. The modulo also brings an index left from a longer list back into
// range. No points give a default one.
spawn_point next_point(const std::vector<spawn_point> &points, int &last)
{
    if (points.empty())
        return {};
    last = static_cast<int>((static_cast<unsigned>(last) + 1u) % static_cast<unsigned>(points.size()));
    return points[static_cast<size_t>(last)];
}

void place(game::plane &p, const spawn_point &point)
{
    if (!p.phys)
        return;
    p.phys->pos = point.pos;
    p.phys->rot = point.rot;
}

} // namespace

// Sums in 64 bits and clamps, so a score at INT_MAX stays there on +1 instead of overflowing.
void add_score(game::plane &p, int delta)
{
    const long long score = static_cast<long long>(p.net_vars.get_int("score")) + delta;
    p.net_vars.set_int("score", static_cast<int>(std::clamp<long long>(score, INT_MIN, INT_MAX)));
}

// ---- bot ----

void deathmatch::bot::update(game::world &w, int dt)
{
    const auto p = plane.lock();
    if (!p || !p->phys)
        return;
    const float s = static_cast<float>(dt) * 0.001f;
    const zuk_math::vec3 predicted = p->phys->pos + p->phys->vel * s;
    plane_controls &c = p->controls;
    c.mgun = false;
    c.brake = 0;

    // The steps from here on overwrite each other's controls, so their order is their priority:
    // steering to the target, then the turn at the edge of the box, then the pull-up near the
    // ground.
    update_target();
    if (const auto t = target.lock()) {
        p->select_target(t);
        zuk_math::vec3 aim = t->get_pos() + t->get_vel() * s;
        // A tailing bot aims 20 units behind the target, back along its velocity, not at the
        // target itself.
        if (state == 2)
            aim = aim - t->get_vel().normalized() * tail_distance;
        fly_to(aim, dt);
    }

    const zuk_math::vec3 pos = p->phys->pos;
    if (state == 0 && (std::fabs(pos.x) > wander_box || std::fabs(pos.z) > wander_box)) {
        c.pitch = 0;
        c.yaw = 1;
        c.roll = 0;
        c.throttle = 1;
    }

    const float ground = w.get_height(predicted.x, predicted.z, false);
    const zuk_math::vec3 forward = p->phys->rot.rotate(forward_axis);
    if (predicted.y < ground + safety_height && forward.y < 0) {
        // Velocity is in m/s and the limit in km/h: 200 m/s is 720 and brakes, 190 is 684 and does
        // not.
        if (p->phys->vel.length() * 3.6f > brake_speed_kmh)
            c.brake = 1;
        // Pitch -1 raises the nose of an upright plane. Upside down it would steer into the
        // ground, so the sign flips when the plane's up axis points down.
        c.pitch = p->phys->rot.rotate(up_axis).y >= 0 ? -1.0f : 1.0f;
    }

    if (!p->targets.empty() && p->targets.front().locks > 0) {
        // Toggled, so the control alternates on and off each frame while the first target stays
        // locked. It needs last frame's value, which is why it is not cleared at the top with mgun
        // and brake.
        c.missile = !c.missile;
        c.mgun = true;
    } else {
        c.missile = false;
    }
}

void deathmatch::bot::update_target()
{
    target.reset();
    state = 0;
    const auto p = plane.lock();
    if (!p || !p->phys)
        return;
    const zuk_math::vec3 forward = p->phys->rot.rotate(forward_axis);
    // The first pass takes targets in front, the second those behind, and the second runs only
    // when the first found none.
    for (int pass = 0; pass < 2; ++pass) {
        float best = 1e9f;
        for (const target_entry &e : p->targets) {
            if (e.locks > 0) {
                target = e.target;
                return;
            }
            const auto o = e.target.lock();
            if (!o || !o->is_targetable(true, true))
                continue;
            const bool in_front = zuk_math::dot(o->get_pos() - p->phys->pos, forward) >= 0;
            if (in_front != (pass == 0))
                continue;
            // Every new best resets state to 1 before the tailing test, so state fits the target
            // kept last. Tailing needs a target in front whose velocity is within 90 degrees of
            // the bot's own. On equal distances the later entry wins.
            if (e.dist <= best) {
                best = e.dist;
                target = o;
                state = 1;
                if (pass == 0 && zuk_math::dot(o->get_vel(), p->phys->vel) >= 0)
                    state = 2;
            }
        }
        if (!target.expired())
            return;
    }
}

void deathmatch::bot::fly_to(const zuk_math::vec3 &point, int dt)
{
    const auto p = plane.lock();
    if (!p || !p->phys)
        return;
    const float s = static_cast<float>(dt) * 0.001f;
    const zuk_math::vec3 dir = (point - (p->phys->pos + p->phys->vel * s)).normalized();
    const zuk_math::vec3 f = p->phys->rot.rotate(forward_axis);
    plane_controls &c = p->controls;
    // The climb is held only while the nose is below a vertical component of 0.6, about 37
    // degrees, so a point high overhead does not pull the plane into a loop. Dives are limited the
    // same way.
    if (dir.y > steer_dead_band && f.y < pitch_limit)
        c.pitch = -1;
    else if (dir.y < -steer_dead_band && f.y > -pitch_limit)
        c.pitch = 1;
    else
        c.pitch = 0;
    // Horizontal cross product of wanted direction and heading: flying along +z with the point
    // toward +x gives side 1, hence yaw -1.
    const float side = dir.x * f.z - dir.z * f.x;
    if (side > steer_dead_band)
        c.yaw = -1;
    else if (side < -steer_dead_band)
        c.yaw = 1;
}

// ---- deathmatch ----

void deathmatch::add_planes(const char *aircraft, int colour, int bot_count)
{
    const std::vector<std::string> ids = get_aircraft_ids({"fighter", "multirole"});
    bots.clear();
    if (auto p = world->add_plane(aircraft, get_player_name(), colour, true, nullptr))
        planes.push_back(p);
    if (ids.empty() && bot_count > 0)
        zuk_log::log_printf("no aircraft has the role fighter or multirole: no bots\n");
    for (int i = 0; i < bot_count && !ids.empty(); ++i) {
        const std::string &id = ids[static_cast<size_t>(platform::rand15()) % ids.size()];
        auto p = world->add_plane(id.c_str(), "BOT", 0, false, nullptr);
        if (!p)
            continue;
        // The bot refers to its plane weakly; the entry in `planes` is the one that holds it.
        bots.push_back({p, {}, 0});
        planes.push_back(p);
    }
}

void deathmatch::start(const char *aircraft, int colour, const char *location, int bot_count)
{
    world->set_location(location);
    world->is_ally_fn = nullptr;
    // The handler captures this mode, so the mode must live as long as the world may call it;
    // end() removes it.
    world->on_kill_fn = [this](const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim) {
        on_kill(killer, victim);
    };
    spawn_points.resize(ring_points);
    const float pi = 3.14159265358979323846f;
    for (int i = 0; i < ring_points; ++i) {
        const float a = static_cast<float>(2.0 * static_cast<double>(pi) / ring_points * i);
        spawn_point &point = spawn_points[static_cast<size_t>(i)];
        // A turn by `a` about the vertical axis, written with half angles. The position lies the
        // opposite way, so each plane faces the centre: for i = 2, `a` is 90 degrees, the plane
        // starts at x = -4048, z = 0 and looks along +x.
        point.rot = {0, std::sin(a / 2), 0, std::cos(a / 2)};
        point.pos.x = -ring_radius * std::sin(a);
        point.pos.z = -ring_radius * std::cos(a);
        point.pos.y = world->phys_world.get_height(point.pos.x, point.pos.z, true) + spawn_height;
    }
    add_planes(aircraft, colour, bot_count);
    for (const auto &p : planes)
        place(*p, get_respawn_point());
}

spawn_point deathmatch::get_respawn_point() { return next_point(spawn_points, last_spawn); }

void deathmatch::respawn(std::shared_ptr<game::plane> p)
{
    const spawn_point point = get_respawn_point();
    world->respawn(p, point.pos, point.rot);
}

void deathmatch::update(int dt, const plane_controls &controls)
{
    if (const auto player = world->get_player(); player && player->hp > 0)
        player->controls = controls;
    for (bot &b : bots)
        b.update(*world, dt);
    world->update(dt);
    if (world->vars_changed)
        update_score();
    if (world->net && !world->net->is_server())
        return;
    run_respawn_countdown(*world, dt, [this](const std::shared_ptr<game::plane> &p) { respawn(p); });
}

void deathmatch::end()
{
    planes.clear();
    world->on_kill_fn = nullptr;
}

void deathmatch::on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim)
{
    const auto v = world->find_plane(victim);
    if (!v)
        return;
    if (const auto k = world->find_plane(killer))
        add_score(*k, 1);
    else
        add_score(*v, -1);
}

void deathmatch::update_score()
{
    if (!world->hud)
        return;
    struct entry {
        int score;
        std::shared_ptr<game::plane> plane;
    };
    std::vector<entry> ranking;
    for (const auto &p : world->planes)
        ranking.push_back({p->net_vars.get_int("score"), p});
    // Stable, so planes with equal scores keep the world's order and their rows do not swap
    // between updates.
    std::stable_sort(ranking.begin(), ranking.end(), [](const entry &a, const entry &b) { return a.score > b.score; });
    const auto player = world->get_player();
    size_t n = ranking.size();
    for (size_t i = 0; i < ranking.size(); ++i) {
        if (player && ranking[i].plane == player) {
            n = i;
            break;
        }
    }
    // `n` counts from 0: a player in fifth place has n = 4 and sees places 4 to 7, while the
    // leader has n = 0 and sees 1 to 4.
    const size_t first = n > 0 ? n - 1 : 0;
    auto &rows = world->hud->scoreboard;
    rows.clear();
    for (size_t i = first; i < ranking.size() && i < first + 4; ++i)
        rows.push_back({static_cast<int32_t>(i + 1), ranking[i].plane->get_player_name(), std::to_wstring(ranking[i].score)});
}

// ---- team deathmatch ----

namespace {

// The first word of the plane's "team" value, as a text stream reads a word; empty when none.
// Viewed in place: every target scan of a team match asks for it.
std::string_view team_word(const game::plane &p)
{
    // The view returned points into this plane's net_vars, so it must be used before "team" is set
    // again.
    for (const auto &[key, value] : p.net_vars.values) {
        if (key != "team")
            continue;
        const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        const auto first = std::find_if_not(value.begin(), value.end(), space);
        const auto last = std::find_if(first, value.end(), space);
        // Built from data() and an offset because a blank value leaves `first` at end(), which
        // must not be dereferenced.
        return {value.data() + (first - value.begin()), static_cast<size_t>(last - first)};
    }
    return {};
}

} // namespace

std::string team_deathmatch::team_of(const game::plane &p) { return std::string(team_word(p)); }

int team_deathmatch::is_red(const std::string &team) { return team == "red" ? 1 : 0; }

const char *team_deathmatch::team_name(int index) { return index == 1 ? "red" : "blue"; }

bool team_deathmatch::is_ally(const std::shared_ptr<game::plane> &a, const std::shared_ptr<game::plane> &b)
{
    // Two planes without a team word compare equal and count as allies; a null plane has none.
    return a && b && team_word(*a) == team_word(*b);
}

spawn_point team_deathmatch::get_respawn_point(const std::string &team)
{
    const int idx = is_red(team);
    return next_point(team_spawns[idx], team_last_spawn[idx]);
}

void team_deathmatch::start(const char *aircraft, int colour, const char *location, int bot_count)
{
    world->set_location(location);
    world->is_ally_fn = is_ally;
    world->on_kill_fn = [this](const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim) {
        on_kill(killer, victim);
    };
    const float pi = 3.14159265358979323846f;
    for (int t = 0; t < 2; ++t) {
        auto &row = team_spawns[t];
        row.resize(team_points);
        const float z = t == 0 ? ring_radius : -ring_radius;
        // Blue gets a half turn and looks toward -z, red looks toward +z, so the two rows face
        // each other.
        const zuk_math::quat rot = t == 0 ? zuk_math::quat(0, std::sin(pi / 2), 0, std::cos(pi / 2)) : zuk_math::quat();
        for (int i = 0; i < team_points; ++i) {
            // 8096 / 5 is an integer division giving 1619, so the row runs from x = -1012 to 607
            // in steps of 404.75.
            const float x = static_cast<float>((8096 / team_points) * i - 4048) * 0.25f;
            row[static_cast<size_t>(i)] = {{x, world->phys_world.get_height(x, z, true) + spawn_height, z}, rot};
        }
    }
    add_planes(aircraft, colour, bot_count);
    for (size_t i = 0; i < planes.size(); ++i) {
        auto &p = *planes[i];
        // Must precede the spawn point, which is chosen by this word. Even places become blue and
        // odd ones red, so the sizes differ by one at most.
        p.net_vars.set("team", team_name(static_cast<int>(i % 2)));
        place(p, get_respawn_point(team_of(p)));
    }
    if (world->hud)
        world->hud->set_team_scores(0, 0);
}

void team_deathmatch::respawn(std::shared_ptr<game::plane> p)
{
    const spawn_point point = get_respawn_point(team_of(*p));
    world->respawn(p, point.pos, point.rot);
}

void team_deathmatch::update(int dt, const plane_controls &controls)
{
    deathmatch::update(dt, controls);
    if (world->net && !world->net->is_server())
        return;
    const int count = static_cast<int>(world->planes.size());
    // plane_count starts at 0, so the first update with planes in the world balances the teams.
    if (count != plane_count) {
        plane_count = count;
        balance_teams();
    } else if (world->vars_changed) {
        balance_teams();
    }
}

void team_deathmatch::end()
{
    planes.clear();
    world->is_ally_fn = nullptr;
    world->on_kill_fn = nullptr;
}

void team_deathmatch::balance_teams()
{
    int c[2] = {};
    for (const auto &p : world->planes)
        ++c[is_red(team_of(*p))];
    // Each move changes the difference by two: 5 against 2 becomes 4 against 3, and the loop ends.
    while (std::abs(c[1] - c[0]) > 1) {
        const int from = c[1] > c[0] ? 1 : 0;
        const int to = 1 - from;
        for (size_t i = world->planes.size(); i-- > 0;) {
            const auto p = world->planes[i];
            if (is_red(team_of(*p)) != from)
                continue;
            --c[from];
            ++c[to];
            // Set before respawn, which reads it to pick the new team's row.
            p->net_vars.set("team", team_name(to));
            respawn(p);
            break;
        }
    }
}

void team_deathmatch::on_kill(const std::shared_ptr<object> &killer, const std::shared_ptr<object> &victim)
{
    const auto v = world->find_plane(victim);
    if (!v)
        return;
    if (const auto k = world->find_plane(killer)) {
        // Shooting down an ally changes neither plane's score.
        if (!is_ally(k, v))
            add_score(*k, 1);
    } else {
        add_score(*v, -1);
    }
}

void team_deathmatch::update_score()
{
    deathmatch::update_score();
    team_scores[0] = team_scores[1] = 0;
    for (const auto &p : world->planes) {
        int &total = team_scores[is_red(team_of(*p))];
        const long long sum = static_cast<long long>(total) + p->net_vars.get_int("score");
        total = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
    }
    const auto player = world->get_player();
    // The HUD gets the player's own team first: a red player passes red, then blue. Without a
    // player, blue comes first.
    const int own = player ? is_red(team_of(*player)) : 0;
    if (world->hud)
        world->hud->set_team_scores(team_scores[own], team_scores[1 - own]);
}

} // namespace game
