#pragma once
// The physical side of one location: the terrain as a tiled height field, the collision meshes
// of the objects placed on the map with a quadtree over them, and the planes, missiles, bombs
// and gun bullets that fly in it. Game thread only.

#include "phys/collision_mesh.h"
#include "phys/object.h"
#include "phys/plane.h"
#include "phys/weapons.h"

#include "engine/math/quadtree.h"
#include "engine/math/vec3.h"
#include "engine/memory/ordered_pool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zuk_resources {
class resources_provider;
}

namespace phys {

class world {
public:
    // Replaces terrain, collision meshes and placed objects with those of a location: a custom
    // pack under "locations/", else the served game's "Map/<name>.fhm" and "Map/<name>_mpt.fhm".
    // The flying bodies stay.
    void set_location(const std::string &name);
    // Terrain height at (x, z); with `objects`, also the tops of placed objects there.
    // 0 without a height map, outside it, and for positions that are not finite.
    float get_height(float x, float z, bool objects) const;

    // A plane with the parameters of aircraft `name`, reset; stepped by the world when `add`.
    std::shared_ptr<plane> add_plane(const std::string &name, bool add);
    // A missile with the constants of weapon `name`; stepped by the world when `add`.
    std::shared_ptr<missile> add_missile(const std::string &name, bool add);
    // A bomb with the gravity of weapon `name`, always stepped by the world.
    std::shared_ptr<bomb> add_bomb(const std::string &name);
    // Adds a bullet at 1000 x direction m/s for 1.5 s; true when it will strike a placed
    // object. `point` is where its straight path ends (the strike, or the end of its flight).
    bool spawn_bullet(const zuk_math::vec3 &start, const zuk_math::vec3 &direction, zuk_math::vec3 &point);

    // Each drops the bodies the game no longer holds, steps the rest by `dt` milliseconds,
    // tests them against terrain and placed objects and reports hits (velocity set to 0).
    void update_planes(int dt, const hit_callback &on_hit);
    void update_missiles(int dt, const hit_callback &on_hit);
    void update_bombs(int dt, const hit_callback &on_hit);
    // The same over a list the caller keeps.
    void update_missiles(int dt, std::vector<std::shared_ptr<missile>> &list, const hit_callback &on_hit);
    void update_bombs(int dt, std::vector<std::shared_ptr<bomb>> &list, const hit_callback &on_hit);
    // Drops bullets whose time ran out, then moves the others.
    void update_bullets(int dt);

    // A placed copy of a collision mesh.
    struct placed_object {
        int mesh = 0;                  // index into `meshes`
        zuk_math::vec3 pos;
        float sine = 0;                // of the turn about the vertical axis
        float cosine = 1;
        zuk_math::vec3 box_origin;     // world-space axis-aligned box
        zuk_math::vec3 box_delta;
    };
    // A world point seen from a placed object.
    static zuk_math::vec3 to_object_frame(const placed_object &o, const zuk_math::vec3 &p);

    std::vector<std::shared_ptr<plane>> planes;
    std::vector<std::shared_ptr<missile>> missiles;
    std::vector<std::shared_ptr<bomb>> bombs;
    std::vector<bullet> bullets;
    // Per terrain tile of the 16 x 16 grid (row-major by z tile, then x tile): its block of heights.
    std::array<uint8_t, 256> tile_table{};
    // Blocks of (m + 1) x (m + 1) heights, m = quad_frags x subfrags, rows along z.
    std::vector<float> heights;
    int quad_size = 0;   // world units per quad
    int quad_frags = 0;  // quads per tile side
    int subfrags = 0;    // height cells per quad side
    std::vector<collision_mesh> meshes;
    std::vector<placed_object> objects;
    zuk_math::quadtree quadtree;

private:
    // The placed object of a quadtree id, null when the id or its mesh is out of range.
    const placed_object *placed(int id) const;
    void load_custom_location(const std::string &name);
    // The pack's files read inside its load; false when a file is missing or unusable.
    bool read_custom_location(zuk_resources::resources_provider &pack, const std::string &name);
    void load_map(const std::string &name);
    void load_placements(const std::string &name);
    // Whether a missile or bomb moving from `from` to `to` crosses a placed object; `fraction`
    // is lowered to the first crossing's share of the way.
    bool weapon_hits_object(const zuk_math::vec3 &from, const zuk_math::vec3 &to, float &fraction) const;
    // Whether that step ends the flight: it comes within a unit of the terrain, or into a placed
    // object; `fraction` is the share of the way where it first does.
    bool weapon_stops(const zuk_math::vec3 &from, const zuk_math::vec3 &to, float &fraction) const;
    // The ground is looked at along a weapon's step at least this often (m), at most this many times.
    static constexpr float ground_probe = 8;
    static constexpr int ground_probes = 16;
    // Whether a plane at the start of its step (`p.pos`) meets a placed object around `centre`.
    bool plane_hits_object(const plane &p, const zuk_math::vec3 &centre) const;

    mutable std::vector<int> found;  // quadtree results, reused
    // Missiles' blocks in the order they come, so that each step walks them in memory order.
    zuk_memory::ordered_pool missile_blocks;
};

} // namespace phys
