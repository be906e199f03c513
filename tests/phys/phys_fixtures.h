#pragma once
// Byte builders for the physics tests: "COLH" collision chunks, map placement chunks and
// aircraft parameter blocks, written from their layouts; and one in-memory data set that every
// test installs as the current provider (the weapon parameters are read once per process).

#include "engine/math/vec3.h"

#include <map>
#include <string>
#include <vector>

namespace test_support {
class memory_provider;
}

namespace phys_fixtures {

struct triangle {
    zuk_math::vec3 a, b, c; // front side: the one (b - a) x (c - a) points to
};

// One group with one triangle list per entry of `lists`, four triangles per packet, unused
// lanes zero.
std::string colh_chunk(const std::vector<std::vector<triangle>> &lists, const zuk_math::vec3 &box_origin,
                       const zuk_math::vec3 &box_delta);

struct placement {
    zuk_math::vec3 pos;
    float angle = 0;
};
// `count` defaults to the number of records.
std::string placement_chunk(const std::vector<placement> &records, long count = -1);

// 4 bytes, then 183 floats: the given values, 0 elsewhere.
std::string param_block(const std::map<int, float> &values);

// A flying-friendly block: knots 0..900, rates and responses that reach their targets,
// cruise 500, limits 150..1200 km/h, stall 200, boost after 2 s doubling the thrust.
std::map<int, float> typical_plane_values();

// Two axis-aligned triangles forming a square in the plane z = `z` of the mesh frame, facing -z.
std::vector<triangle> wall(float z, float half_width, float bottom, float top);
// A square in the plane y = `y`, facing +y.
std::vector<triangle> roof(float y, float half_width);

// The provider with "Arms/ArmsParam.txt" (weapons "m_test", "m_slow", "m_turn", "b_test") and
// the aircraft "typical"; made current by install(). Tests add their own files to it.
test_support::memory_provider &data();
void install();

} // namespace phys_fixtures
