/*
 * Flies the player's plane over a location, and holds two helpers the mode does not own: the test
 * that allies every pair and the respawn countdown, which deathmatch runs too. The plane is made
 * before the location is set, because setting the location also moves the plane to the start
 * position. Without a plane a frame does nothing, not even a world step.
 */
#include "game/free_flight.h"

#include "game/world.h"

namespace game {

namespace {

bool absent(const char *text) { return !text || !*text; }

} // namespace

bool always_allied(const std::shared_ptr<plane> &, const std::shared_ptr<plane> &) { return true; }

void run_respawn_countdown(world &w, int dt, const std::function<void(const std::shared_ptr<plane> &)> &respawn)
{
    // A respawn may touch the list (a server announces it): walk by index.
    for (size_t i = 0; i < w.planes.size(); ++i) {
        // A counted copy, so the plane outlives a respawn that changes the list.
        const auto p = w.planes[i];
        if (p->hp > 0)
            continue;
        int t = p->local_vars.get_int("respawn_time");
        // Zero means the wait has not begun: this frame only sets 2000, and at 16 ms a frame the
        // plane returns on the 125th frame after it.
        if (t < 1) {
            t = respawn_delay_ms;
        } else {
            // Saturating: a huge step must not wrap the count back up.
            t = dt >= t ? 0 : t - dt;
            if (t < 1)
                respawn(p);
        }
        p->local_vars.set_int("respawn_time", t);
    }
}

void free_flight::start(const char *aircraft, int colour, const char *location)
{
    set_plane(aircraft, colour);
    set_location(location);
    world->is_ally_fn = always_allied;
    // set_location returns early without a location or a plane, so the start position is computed
    // here too.
    init_start_pos();
}

void free_flight::set_plane(const char *aircraft, int colour)
{
    if (absent(aircraft))
        return;
    zuk_math::vec3 pos;
    zuk_math::quat rot;
    if (plane && plane->phys) {
        pos = plane->phys->pos;
        rot = plane->phys->rot;
    }
    plane = world->add_plane(aircraft, get_player_name(), colour, true, nullptr);
    if (plane && plane->phys) {
        plane->phys->pos = pos;
        plane->phys->rot = rot;
    }
}

void free_flight::set_location(const char *location)
{
    if (absent(location))
        return;
    world->set_location(location);
    if (!plane)
        return;
    init_start_pos();
    if (plane->phys) {
        plane->phys->pos = start_pos;
        plane->phys->rot = zuk_math::quat();
    }
}

void free_flight::init_start_pos()
{
    const float x = -300, z = 2000;
    float y = 100;
    // Nine steps of 222.2 span the 2000 units. Highest ground at 250 gives y = 350; ground at or
    // below 0 leaves 100.
    for (int i = 0; i < 10; ++i) {
        const float h = world->phys_world.get_height(x, z + static_cast<float>(i) * 222.22223f, true) + 100;
        if (h > y)
            y = h;
    }
    start_pos = {x, y, z};
}

void free_flight::update(int dt, const plane_controls &controls)
{
    if (!plane)
        return;
    plane->controls = controls;
    world->update(dt);
    if (world->net && !world->net->is_server())
        return;
    run_respawn_countdown(*world, dt, [this](const std::shared_ptr<game::plane> &p) {
        world->respawn(p, start_pos, zuk_math::quat());
    });
}

void free_flight::end()
{
    plane.reset();
    world->is_ally_fn = nullptr;
}

} // namespace game
