#pragma once
// What a missile leaves behind: a thin bright ribbon through the points it passed and a
// column of smoke puffs. The renderer's world grows a trail every frame while its missile
// flies and keeps it, marked as ended, while it fades; one drawer draws every trail from
// fixed geometry (480 ribbon vertices, 500 camera-facing quads) whose shape the shaders
// take from per-segment arrays. Random numbers come from platform::rand15. Game thread only.

#include "containers/fhm_mesh.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"

#include <cstddef>
#include <vector>

namespace renderer {

class missile_trail {
public:
    static constexpr std::size_t max_points = 240; // a ribbon segment
    static constexpr std::size_t max_puffs = 500;  // a smoke segment

    // A point of the ribbon. Kept with its direction, so that the head's update reads and
    // writes one place.
    struct point {
        zuk_math::vec4 position;  // trail time when written (s) in w
        zuk_math::vec4 direction; // unit direction from the point before, length so far x 0.01 in w
        bool operator==(const point &) const = default;
    };

    // The missile is at `position` after `dt` more milliseconds: moves the head, fixes a
    // point where the path turns more than a unit from the last one, drops a puff every
    // 5 units.
    void update(const zuk_math::vec3 &position, int dt);

    // The ribbon, segment after segment in one list: every segment but the last holds
    // max_points, and each one after the first begins with a copy of the point the one before
    // ended on. Empty until the first update.
    std::vector<point> points;
    // Smoke puffs (position, time), max_puffs to a segment; the first one's time is one of
    // three variants instead.
    std::vector<zuk_math::vec4> puffs;
    float time = 0;      // seconds since the trail began
    float end_time = 0;  // `time` when the missile went; set by the owner
    bool ended = false;  // set by the owner when the missile goes
};

// Draws trails in the particle pass. init() builds the two materials and buffers (again on
// every call); draw() before init() does nothing.
class missile_trails {
public:
    static constexpr int ribbon_vertices = 2 * static_cast<int>(missile_trail::max_points);
    static constexpr int smoke_quads = static_cast<int>(missile_trail::max_puffs);

    missile_trails() = default;
    // Gives the buffers back (the materials and proxies release themselves).
    ~missile_trails();
    // Owns its buffer handles.
    missile_trails(const missile_trails &) = delete;
    missile_trails &operator=(const missile_trails &) = delete;

    void init();
    // In world space under the current camera: each trail segment as one ribbon, then the
    // smoke segments, farther ones first as the camera sees the column. A trail ended
    // for t seconds is drawn at 1 - t / 5 of its strength.
    void draw(const missile_trail &trail);

    zuk_scene::material_internal trail_material;
    zuk_scene::material_internal smoke_material;
    zuk_render::vbo trail_buffer;
    zuk_render::vbo smoke_buffer;
    zuk_scene::proxy<zuk_scene::material_internal::param_array> trail_pos; // "tr pos" of the ribbon
    zuk_scene::proxy<zuk_scene::material_internal::param_array> trail_dir; // "tr dir"
    zuk_scene::proxy<zuk_scene::material_internal::param_array> smoke_pos; // "tr pos" of the smoke
    // "tr param" of both: trail time, strength, first puff, puff step.
    zuk_scene::proxy<zuk_math::vec4> param;
};

// The renderer's missile: its model where the game places it, and its trail. What every
// frame reads or writes (the trail, the flag, the model's pose) comes first, right behind the
// holder count, and the model's meshes last.
struct missile {
    missile_trail trail;
    bool trail_active = false; // copied every frame from the physics missile
    bool visible = true;
    fhm_mesh model;
};

// Shared between the renderer's world and the game's missile; the last holder destroys it.
using missile_proxy = zuk_scene::proxy<missile>;

} // namespace renderer
