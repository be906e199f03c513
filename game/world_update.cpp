// The per-frame step of the world: what the network brought, the removal sweeps, physics,
// units, weapons and planes, the render and sound feeds, and what the network sends. The
// order is the contract: later steps read what earlier ones wrote in the same frame.

#include "game/world.h"
#include "game/net_protocol.h"

#include "renderer/gui/hud.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace game {

namespace {

void copy3(float (&to)[3], const zuk_math::vec3 &v)
{
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

void copy4(float (&to)[4], const zuk_math::quat &q)
{
    to[0] = q.x;
    to[1] = q.y;
    to[2] = q.z;
    to[3] = q.w;
}

zuk_math::vec3 vec_of(const float (&v)[3]) { return {v[0], v[1], v[2]}; }
zuk_math::quat quat_of(const float (&q)[4]) { return {q[0], q[1], q[2], q[3]}; }

template <typename T, typename Pred> void remove_where(std::vector<T> &list, Pred pred)
{
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

} // namespace

void world::handle_message(const std::string &text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    const bool server = !net || net->is_server();
    if (word == "explosion") {
        float x = 0, y = 0, z = 0, radius = 0;
        in >> x >> y >> z >> radius;
        spawn_explosion({x, y, z}, radius, false);
        return;
    }
    if (word == "plane_take_damage") {
        if (!server || !net)
            return;
        unsigned id = 0;
        std::string field;
        in >> id >> field;
        // A damage that is not a whole number of at least 1 takes nothing.
        int32_t damage = 0;
        if (in.fail() || !read_damage_text(field, damage))
            return;
        if (auto p = plane_of(net->find_plane(id)))
            p->take_damage(damage, *this, false);
        return;
    }
    if (word == "respawn") {
        if (server || !net)
            return;
        unsigned id = 0;
        float x = 0, y = 0, z = 0, qx = 0, qy = 0, qz = 0, qw = 1;
        in >> id >> x >> y >> z >> qx >> qy >> qz >> qw;
        if (auto p = plane_of(net->find_plane(id)))
            respawn(p, {x, y, z}, {qx, qy, qz, qw});
        return;
    }
    if (word == "plane_set_hp") {
        if (server || !net)
            return;
        unsigned id = 0;
        int hp_value = 0;
        in >> id >> hp_value;
        if (auto p = plane_of(net->find_plane(id)))
            p->hp = std::clamp(hp_value, 0, std::max(p->max_hp, 0));
    }
}

void world::network_intake(int dt)
{
    net->update();

    net_plane_info plane_info;
    while (net->pop_new_plane(plane_info)) {
        auto record = net->add_plane(plane_info);
        add_plane(plane_info.name.c_str(), plane_info.player_name.c_str(), plane_info.colour, false, record);
    }

    net_missile_info missile_info;
    while (net->pop_new_missile(missile_info)) {
        auto p = plane_of(net->find_plane(missile_info.plane_net_id));
        if (!p)
            continue;
        p->special_selected = missile_info.special;
        add_plane_missile(p, net->add_missile(missile_info));
    }

    net_game_data data;
    while (net->pop_game_data(data)) {
        const auto record = net->find_plane(data.net_id);
        if (!record)
            continue;
        vars_changed = true;
        if (auto p = plane_of(record)) {
            p->net_vars.values = data.values;
            p->net_vars.changed = data.changed;
        }
    }

    while (!net->messages_received.empty()) {
        const std::string text = std::move(net->messages_received.front());
        net->messages_received.pop_front();
        handle_message(text);
    }

    for (const auto &p : planes) {
        if (!p->is_remote() || !p->phys)
            continue;
        const net_plane &r = *p->net;
        p->phys->pos = vec_of(r.pos);
        p->phys->rot = quat_of(r.rot);
        p->phys->vel = vec_of(r.vel);
        p->controls.pitch = r.controls[0];
        p->controls.yaw = r.controls[1];
        p->controls.roll = r.controls[2];
        p->controls.throttle = r.throttle;
        p->controls.brake = r.brake;
        p->controls.mgun = r.gun;
        p->phys->update(dt);
        if (r.special_firing) {
            p->special_selected = true;
            p->controls.missile = true;
            p->specials = 9000;
        } else {
            p->controls.missile = false;
        }
    }

    for (const auto &m : missiles) {
        if (!m->is_remote() || !m->phys)
            continue;
        const net_missile &r = *m->net;
        m->phys->pos = vec_of(r.pos);
        m->phys->rot = quat_of(r.rot);
        m->phys->vel = vec_of(r.vel);
        m->phys->target_dir = vec_of(r.dir);
        m->phys->started = r.engine;
        m->phys->update(dt);
        m->phys->started = r.engine;
        m->target.reset();
        if (r.target_net_id != no_net_id) {
            if (auto t = plane_of(net->find_plane(r.target_net_id)))
                m->target = t;
        }
    }
}

void world::removal_sweeps()
{
    const size_t planes_before = planes.size();
    remove_where(planes, [](const std::shared_ptr<plane> &p) {
        if (p.use_count() > 1)
            return false;
        // The network's plane table still holds the record of a remote plane that lives on.
        return !(p->is_remote() && p->net.use_count() > 1);
    });
    if (planes.size() != planes_before) {
        plane_places.fresh = false;
        for (const auto &p : planes)
            remove_where(p->targets, [](const target_entry &t) { return t.target.expired(); });
    }
    remove_where(missiles, [](const std::shared_ptr<missile> &m) {
        if (m->is_remote())
            return m->net.use_count() <= 1;
        return m->time_left <= 0;
    });
    remove_where(bombs, [](const std::shared_ptr<bomb> &b) { return b->exploded; });
    remove_where(units, [](const std::shared_ptr<unit> &u) { return u.use_count() <= 1; });
}

void world::network_output()
{
    for (const auto &p : planes) {
        if (!p->net)
            continue;
        net_plane &r = *p->net;
        if (p->net_vars.changed)
            net->queue_game_data(p->net_vars, p->net);
        if (p->phys) {
            copy3(r.pos, p->phys->pos);
            copy4(r.rot, p->phys->rot);
            copy3(r.vel, p->phys->vel);
        }
        if (!r.local)
            continue;
        r.controls[0] = p->controls.pitch;
        r.controls[1] = p->controls.yaw;
        r.controls[2] = p->controls.roll;
        r.throttle = p->controls.throttle;
        r.brake = p->controls.brake;
        r.gun = p->controls.mgun;
        r.special_firing = p->special_selected && p->controls.missile && p->special.id == "MGP" && p->specials > 0;
    }
    for (const auto &m : missiles) {
        if (!m->net || !m->phys)
            continue;
        net_missile &r = *m->net;
        copy3(r.pos, m->phys->pos);
        copy4(r.rot, m->phys->rot);
        copy3(r.vel, m->phys->vel);
        if (!r.local)
            continue;
        copy3(r.dir, m->phys->target_dir);
        r.target_net_id = no_net_id;
        if (auto t = find_plane(m->target); t && t->net)
            r.target_net_id = net->get_plane_net_id(t->net);
        r.engine = m->phys->started;
    }
}

void world::update(int dt)
{
    vars_changed = false;
    if (net)
        network_intake(dt);

    removal_sweeps();

    for (const auto &p : planes) {
        if (!p->phys)
            continue;
        p->phys->pitch = p->controls.pitch;
        p->phys->yaw = p->controls.yaw;
        p->phys->roll = p->controls.roll;
        p->phys->throttle = p->controls.throttle;
        p->phys->brake = p->controls.brake;
    }
    phys_world.update_planes(dt, [this](const std::shared_ptr<phys::object> &body,
                                        const std::shared_ptr<phys::object> &other) { on_plane_collision(body, other); });

    // A unit's update may add missiles or units: by index over the units listed now, through the
    // object, not a copy of its handle (the list may move the handles, but nothing leaves it
    // before the next sweep). Each move is noted, so the units' searches can trust the grid while
    // the moves are small.
    const size_t listed_units = units.size();
    target_index.build(planes, units);
    for (size_t i = 0; i < listed_units; ++i) {
        unit &u = *units[i];
        if (!u.get_active())
            continue;
        const zuk_math::vec3 before = u.get_pos();
        u.update(dt, *this);
        target_index.note_move((u.get_pos() - before).length());
    }

    // Nothing moves the planes and units from here to the end of the planes' updates but a
    // respawn, which clears the grid.
    target_index.build(planes, units);
    // A long frame: the missiles fly all pieces but the last here, the last below.
    const int pieces = missile_pieces(dt);
    int missile_dt = dt;
    for (int i = 0; i + 1 < pieces; ++i) {
        const int piece = missile_piece(dt, pieces, i);
        missile_dt -= piece;
        fly_missiles(*this, piece, missile_dt);
    }
    for (const auto &p : planes)
        p->incoming.clear();
    // By index and through the object, not a copy of its handle: an update may add to the
    // list (and move the handles), but nothing leaves it before the next sweep.
    for (size_t i = 0; i < missiles.size(); ++i)
        missiles[i]->update_guidance(missile_dt, *this);

    phys_world.update_missiles(missile_dt, [this](const std::shared_ptr<phys::object> &body,
                                          const std::shared_ptr<phys::object> &) { on_missile_collision(body); });
    phys_world.update_bombs(dt, [this](const std::shared_ptr<phys::object> &body,
                                       const std::shared_ptr<phys::object> &) { on_bomb_collision(body); });
    phys_world.update_bullets(dt);

    if (auto p = get_player()) {
        if (p->controls.change_radar && !p->prev_controls.change_radar && hud)
            hud->show_map = !hud->show_map;
        if (p->controls.change_camera && !p->prev_controls.change_camera && !p->render.empty())
            p->render->cockpit_view = (p->render->cockpit_view + 1) % 3;
        if (hud)
            p->update_hud(*this, *hud);
    }

    // A plane's update may launch missiles or drop bombs that join the lists.
    for (size_t i = 0; i < planes.size(); ++i) {
        plane &p = *planes[i];
        p.update(dt, *this);
    }
    target_index.clear();
    for (size_t i = 0; i < missiles.size(); ++i)
        missiles[i]->update(missile_dt, *this);

    for (const auto &b : bombs) {
        if (b->phys && !b->render.empty()) {
            b->render->model.position = b->phys->pos;
            b->render->model.rotation = b->phys->rot;
        }
    }

    if (render_world) {
        render_world->bullet_list.segments.clear();
        for (const auto &b : phys_world.bullets)
            render_world->bullet_list.add(b.pos, b.vel.normalized());
        render_world->update(dt);
    }
    if (sound_world)
        sound_world->update(dt);

    if (net) {
        network_output();
        net->tick(dt);
    }

    for (const auto &p : planes) {
        if (p->net_vars.changed) {
            vars_changed = true;
            p->net_vars.changed = false;
        }
    }
}

} // namespace game
