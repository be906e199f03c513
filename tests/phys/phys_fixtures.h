#pragma once
// Byte builders for the physics tests: aircraft parameter blocks (the shared writer's), and
// the shapes the collision meshes are made of; and one in-memory data set that every test
// installs as the current provider (the weapon parameters are read once per process).

#include "tests/fixtures/colh_writer.h"
#include "tests/fixtures/plane_params_writer.h"

#include <map>
#include <string>
#include <vector>

namespace test_support {
class memory_provider;
}

namespace phys_fixtures {

using fixtures::param_block;
using fixtures::typical_plane_values;

// Two axis-aligned triangles forming a square in the plane z = `z` of the mesh frame, facing -z.
fixtures::colh_list wall(float z, float half_width, float bottom, float top);
// A square in the plane y = `y`, facing +y.
fixtures::colh_list roof(float y, float half_width);

// The provider with "Arms/ArmsParam.txt" (weapons "m_test", "m_slow", "m_turn", "b_test") and
// the aircraft "typical"; made current by install(). Tests add their own files to it.
test_support::memory_provider &data();
void install();

} // namespace phys_fixtures
