#pragma once
// The HUD's arithmetic, apart from any drawing: where a world point lands on the virtual
// screen, which pitch-ladder rungs and heading-tape marks show, where radar blips sit,
// how the missile slots and the SAAM circle are laid out, and how a target mark looks.
// Angles that come in as NaN, infinite or huge give no marks (or stay in range); they
// never index out of range or overflow an integer.

#include "engine/math/mat4.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <vector>

namespace gui::hud_math {

// Screen position of a world point: view_projection maps it to clip space (view first,
// then projection), the letterboxing of the 2-D layer is undone for a real framebuffer of
// real_width x real_height, and the result is in virtual units (y downward). False when
// the point lies behind the viewer, or lands nowhere finite.
bool project(const zuk_math::mat4 &view_projection, const zuk_math::vec3 &point, int real_width,
             int real_height, zuk_math::vec2 &screen);

// (width / height) / (1366 / 768): above 1 on screens wider than the virtual one; 1 for a
// zero size.
float letterbox_ratio(int real_width, int real_height);

// A rung of the pitch ladder: j counts 5-degree steps (its label reads 5 |j|), y is its
// offset from the gun cross before the roll.
struct ladder_rung {
    long long j = 0;
    float y = 0;
};

// Rungs for a pitch in degrees, top to bottom; those more than 140 units from the centre
// are left out.
void ladder_rungs(float pitch_degrees, std::vector<ladder_rung> &rungs);
// The segments of one rung on the right (side 1) or left (side -1), appended as pairs:
// a solid bar at and below the horizon (with a tick down below it), three dashes and a
// tick up above it.
void ladder_segments(const ladder_rung &rung, int side, std::vector<zuk_math::vec2> &pairs);

// A mark of the heading tape, x relative to the tape's centre: a tick, or the compass
// letter compass_letters[letter].
struct tape_mark {
    float x = 0;
    int letter = -1; // -1: a tick
};

extern const wchar_t *const compass_letters[4]; // "N", "W", "S", "E"

// Tape marks for a yaw in degrees, left to right; marks within 25 units of the centre (the
// heading box) or beyond 110 are left out.
void heading_tape(float yaw_degrees, std::vector<tape_mark> &marks);
// Index into compass_letters of a heading that is a multiple of 90 degrees, whatever its sign
// or size.
int compass_letter(long long heading);
// The heading shown in the box: trunc(360 - yaw) % 360.
long long heading_value(float yaw_degrees);

// Radar range for the distance of the nearest target: 1000, 5000 or 15000.
int radar_range(int nearest);
// Offset of a world point from the radar's centre, turned with the plane's yaw and scaled
// so that `range` reaches 75 units; false when the point lies farther than the range.
bool radar_point(const zuk_math::vec3 &own_position, float yaw, const zuk_math::vec3 &point, float range,
                 zuk_math::vec2 &offset);

// x offset of missile slot i of n from the screen's centre.
int slot_offset(int i, int n);

// The SAAM circle for a cone half-angle in radians: n = trunc(600 sin(angle)) points on a
// circle of radius 800 sin(angle), then the first again; nothing when n is not positive.
void saam_circle(float angle, std::vector<zuk_math::vec2> &points);

enum class hud_color { green, red, blue, white };

// How a target mark (the plane's target state 0 to 5, or 6 for a missile) is drawn at
// `distance` (truncated) world units.
struct target_look {
    bool drawn = false;     // missiles (kind 6) draw no mark
    int mark = 0;           // layers mark and mark + 1
    hud_color color = hud_color::green;
    int locked_box = 0;     // 0, or the red box layer (101 with missile slots, else 100)
    int lock_mark = 0;      // 0, 117 for the current target (lock 1), 116 for another rank
    bool texts = false;     // name, label and TGT: within 10000 units
    bool distance_text = false;
};
target_look look_of_target(int kind, int lock, int distance, bool has_missile_slots);

// How a target shows on the radar.
struct radar_look {
    int layer = 181;
    hud_color color = hud_color::red;
};
radar_look look_on_radar(int kind);

// The target-direction arrow in world space, from the aim point along the unit direction:
// tail end `b` 500 ahead, tip `f` 300 beyond it, and three fins 20 long around the axis,
// 40 back from the tail end, 120 degrees apart.
struct arrow {
    zuk_math::vec3 b, f;
    zuk_math::vec3 fins[3];
};
arrow arrow_geometry(const zuk_math::vec3 &aim_point, const zuk_math::vec3 &direction);

// A real number as a screen coordinate: truncated toward zero; NaN gives 0 and far values
// stop at +-1e8, so that later integer arithmetic cannot overflow.
int to_screen(double v);
// Truncated toward zero into int; NaN gives 0, values beyond the range stop at its ends.
int trunc_int(double v);
// Truncated toward zero, within +-2^53; NaN gives 0.
long long trunc_ll(double v);

} // namespace gui::hud_math
