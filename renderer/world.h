#pragma once
// The renderer's side of the game world: what there is to draw (objects, aircraft, missiles,
// explosions, bullets), the loaded location with its clouds, and the player's aircraft. The
// game creates its render objects through it and shares them by counted handles; the world
// drops an object in the first update that finds itself its only holder, so a game object
// lets go of its render object by releasing its handle. The renderer's scene derives from it
// and overrides the four virtual operations. Game thread only.

#include "containers/fhm_mesh.h"
#include "containers/model_cache.h"
#include "engine/memory/ordered_pool.h"
#include "engine/scene/proxy.h"
#include "renderer/aircraft.h"
#include "renderer/clouds.h"
#include "renderer/effect_records.h"
#include "renderer/location.h"
#include "renderer/missile_trail.h"

#include <cstddef>
#include <string>
#include <vector>

namespace renderer {

// A unit, bomb, menu or viewer model; its model's position and rotation are its pose.
struct object {
    bool visible = true;
    fhm_mesh model;
};

using object_proxy = zuk_scene::proxy<object>;
using aircraft_proxy = zuk_scene::proxy<aircraft>;

class world {
public:
    world() = default;
    // Releases the player first, then the rest in reverse order of declaration.
    virtual ~world();
    // Holds a location and clouds that own render objects.
    world(const world &) = delete;
    world &operator=(const world &) = delete;

    // Releases the location, clouds, shared textures, explosions and missiles, then loads the
    // named location; clouds only for a served location other than "def". A custom pack is
    // remembered as "def". Objects and aircraft stay; the models read so far are forgotten,
    // since a location may bring files of its own.
    virtual void set_location(const char *name);
    // A new aircraft of that model and colour; the player's replaces the previous player.
    virtual aircraft_proxy add_aircraft(const char *name, int color, bool player);
    // Once per world update: location, orphaned player, objects, aircraft, missiles,
    // explosions, dropping what only the world still holds.
    virtual void update(int dt);
    // A missile the world is dropping hands its trail over; the base keeps nothing.
    virtual void on_missile_removed(const missile_trail &trail);

    // A copy of the model of that id, read once through `models`; a failed load leaves an
    // empty model, which is never drawn.
    object_proxy add_object(const char *model_id);
    // Copies of a loaded model's meshes and pose.
    object_proxy add_bomb(const fhm_mesh &model);
    missile_proxy add_missile(const fhm_mesh &model);
    // A new explosion, unless it is this machine's `own` and its side's share
    // (explosions_of_one_side) is full; then false, with a log line now and then. A peer's
    // explosions were held to the same share by the network on their way in.
    bool add_explosion(const zuk_math::vec3 &position, float radius, bool own);

    std::vector<object_proxy> objects;
    std::vector<aircraft_proxy> aircrafts;
    std::vector<missile_proxy> missiles;
    // Their blocks in the order they come, so that each frame walks them in memory order.
    zuk_memory::ordered_pool missile_blocks;
    std::vector<explosion> explosions;
    bullets bullet_list; // refilled by the game every frame
    std::string location_name;
    renderer::location location;
    renderer::clouds clouds;
    aircraft_proxy player;
    model_cache models;

    // Explosions older than this (seconds) are dropped.
    static constexpr float explosion_life = static_cast<float>(explosions_of_one_side.life_ms) / 1000.0f;

private:
    // This machine's explosions in the list, and those of them begun in the last second:
    // counted again by every update, counted up by each one added.
    size_t own_alive = 0;
    size_t own_this_second = 0;
    // Explosions dropped since the last line that said so, and the seconds since that line.
    unsigned long dropped = 0;
    float since_dropped_line = 0;
    bool dropped_line_written = false;
};

} // namespace renderer
