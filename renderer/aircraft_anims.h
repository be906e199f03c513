#pragma once
// Reaching the animations of an aircraft model by their four-character ids: the layer that
// plays one on a mesh, its relative time, speed, weight and time. Every operation passes
// over a mesh or an id that the model lacks.

#include "containers/fhm_mesh.h"

#include <cstdint>

namespace renderer::aircraft_anims {

// The id of an animation name: its four characters read as a big-endian number.
constexpr uint32_t id(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

// The id's entry on that mesh; null when the mesh or the animation is missing.
const fhm_mesh::anim_info *find(const fhm_mesh &model, int mesh, uint32_t anim);
bool has(const fhm_mesh &model, int mesh, uint32_t anim);
// The handle of the layer playing it; null when missing.
zuk_scene::animation *handle(fhm_mesh &model, int mesh, uint32_t anim);

void set_speed(fhm_mesh &model, int mesh, uint32_t anim, float speed);
void set_weight(fhm_mesh &model, int mesh, uint32_t anim, float weight);
// Moves the animation towards a relative time (0 start, 1 end): its speed becomes five
// times the distance left.
void drive(fhm_mesh &model, int mesh, uint32_t anim, float target);
// The layer time at that fraction of the duration, in whole milliseconds.
void set_fraction(fhm_mesh &model, int mesh, uint32_t anim, float fraction);

// A value -1..1 as a relative time 0..1.
inline float target_of(float value) { return value * 0.5f + 0.5f; }

// Whole milliseconds of a time computed from outside values (an altitude below the sea, a
// speed past the gauge): negative times and NaN give 0, huge ones the largest time.
uint32_t whole_ms(float time);

} // namespace renderer::aircraft_anims
