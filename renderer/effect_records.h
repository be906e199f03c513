#pragma once
// Plain records the renderer draws its trails, fires, explosions, bullets and speed puffs
// from. Their owners keep them up to date frame by frame with the operations here; the
// effects drawer reads them. Random numbers come from platform::rand15 (0..32767).

#include "engine/math/quat.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "engine/math/vec4.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace renderer {

// One wing-tip trail: grows a point whenever its head segment is longer than 5 units and
// turns; at most 240 points (the owner then hands it to the scene's kept trails).
struct plane_trail {
    std::vector<zuk_math::vec4> points;      // position, 0
    std::vector<zuk_math::vec4> directions;  // unit direction of the segment ending here, length so far
    float length = 0;                        // at the head
    uint32_t age = 0;                        // ms, counted while kept by the scene
    int32_t bone = 0;                        // wing-tip bone while owned by an aircraft; 0 in a kept copy

    void update(const zuk_math::vec3 &position);
};

// Ring of fire and smoke puffs behind a shot-down aircraft.
struct fire_trail {
    static constexpr int slots = 20;

    fire_trail() = default;
    explicit fire_trail(float size) : size(size) {}

    std::array<zuk_math::vec4, slots> puffs{}; // position, size
    std::array<int32_t, slots> frames{};       // 0..31
    std::array<float, slots> rotations{};      // radians
    std::array<int32_t, slots> variants{};     // 0..4
    int32_t head = 0;                          // slot the next puff takes
    int32_t count = 0;                         // filled slots, at most 20
    float size = 0;                            // base puff size
    float age = 0;                             // seconds

    void update(const zuk_math::vec3 &position, int dt_ms);
};

// What one side of a game, this machine or one peer of a network game, may set off: at most
// `per_second` explosions begun in any second and `alive` living at once, each living
// `life_ms` (as long as it is drawn). The network holds every peer to it, the renderer's
// world this machine.
struct explosion_limits {
    size_t per_second;
    size_t alive;
    uint32_t life_ms;
};
inline constexpr explosion_limits explosions_of_one_side{16, 48, 5000};

struct explosion {
    explosion(const zuk_math::vec3 &position, float radius);

    zuk_math::vec3 position;
    float radius = 0;
    float age = 0; // seconds
    bool own = false; // set off on this machine, not sent by a peer
    std::vector<float> group_one_angles;
    std::vector<int32_t> group_one_flags;
    std::vector<float> group_two_angles;
    std::vector<int32_t> group_two_flags;
    std::vector<zuk_math::vec3> debris_directions;
    std::vector<float> debris_angles;
    std::vector<int32_t> debris_variants;
};

struct bullets {
    static constexpr size_t per_segment = 240;
    struct segment {
        std::vector<zuk_math::vec4> positions;  // position, 0
        std::vector<zuk_math::vec4> directions; // direction, 0
    };
    std::vector<segment> segments;

    void add(const zuk_math::vec3 &position, const zuk_math::vec3 &direction);
};

// Speed puffs around the player's aircraft.
struct air_effect {
    static constexpr int max_puffs = 16;
    std::vector<zuk_math::vec4> puffs; // unit vector (-sin a, cos a), frame 0..5, life in seconds
    zuk_math::vec3 position;
    zuk_math::vec3 velocity;

    void update(int dt_ms, const zuk_math::vec3 &position, const zuk_math::vec3 &velocity);
};

// One engine nozzle of a render aircraft, as its afterburner stream and heat are drawn.
struct engine_record {
    zuk_math::vec3 position;
    zuk_math::quat rotation;                 // identity at creation
    float intensity = 0;                     // afterburner level
    float p1 = 0, p2 = 0, p3 = 0;            // radius, distance between two nozzles (0 for one), y scale
    zuk_math::vec3 left{0, 0, -1};           // nozzle directions
    zuk_math::vec3 right{0, 0, -1};
    int32_t time = 0;                        // ms
    int32_t bone = -1;                       // nozzle bone in the aircraft's body mesh
};

// A small particle of an aircraft (gun and gun-pod sparks).
struct aircraft_particle {
    zuk_math::vec3 position;
    zuk_math::vec3 direction;
    int32_t age = 0; // ms
};

} // namespace renderer
