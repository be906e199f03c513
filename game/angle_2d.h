#pragma once
// The unsigned angle between two directions on the ground plane.

#include "engine/math/vec2.h"

namespace game {

// Radians, 0..pi; a vector shorter than 1e-6 counts as (1, 0).
float angle_2d(zuk_math::vec2 a, zuk_math::vec2 b);

} // namespace game
