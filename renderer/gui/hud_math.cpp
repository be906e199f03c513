/*
 * Turns angles, world points and target states into positions and styles for the HUD, in virtual
 * units of 1366 by 768 with y downward. No state is kept between calls: results go back by value
 * or through the caller's reference, and the functions that fill a vector append to it without
 * clearing it. ladder_rungs picks the rungs that ladder_segments then turns into line pairs, and
 * heading_tape names its right-angle marks through compass_letter. Real numbers pass through the
 * trunc helpers before any integer arithmetic.
 */
#include "renderer/gui/hud_math.h"

#include "engine/math/scalar.h"
#include "engine/math/vec4.h"

#include <climits>
#include <cmath>

namespace gui::hud_math {

// Ordered by growing yaw, which runs against the compass: yaw 90 is heading 270, so W follows N.
const wchar_t *const compass_letters[4] = {L"N", L"W", L"S", L"E"};

int trunc_int(double v) { return static_cast<int>(zuk_math::truncate_within(v, INT_MIN, INT_MAX)); }

long long trunc_ll(double v)
{
    // Leaves room for callers to add a few steps and multiply by 5 without overflowing long long.
    constexpr double limit = 9007199254740992.0; // 2^53
    return zuk_math::truncate_within(v, -limit, limit);
}

int to_screen(double v) { return static_cast<int>(zuk_math::truncate_within(v, -1e8, 1e8)); }

float letterbox_ratio(int real_width, int real_height)
{
    if (real_width <= 0 || real_height <= 0)
        return 1.0f;
    return (static_cast<float>(real_width) / static_cast<float>(real_height)) / 1.7786459f;
}

bool project(const zuk_math::mat4 &view_projection, const zuk_math::vec3 &point, int real_width, int real_height,
             zuk_math::vec2 &screen)
{
    zuk_math::vec4 c = view_projection.transform(zuk_math::vec4(point, 1.0f));
    if (c.z < 0)
        return false;
    // At 2560 x 1080 the ratio is about 1.333, so a point halfway to the right edge lands at x =
    // 1138 instead of 1024.5.
    const float r = letterbox_ratio(real_width, real_height);
    if (r > 1)
        c.x *= r;
    else
        c.y /= r;
    const double x = (static_cast<double>(c.x) / c.w * 0.5 + 0.5) * 1366.0;
    const double y = (0.5 - static_cast<double>(c.y) / c.w * 0.5) * 768.0;
    // A w of zero ends up here as infinity or NaN; screen is left untouched on failure.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    screen = {static_cast<float>(x), static_cast<float>(y)};
    return true;
}

void ladder_rungs(float pitch_degrees, std::vector<ladder_rung> &rungs)
{
    // A NaN offset would pass the 140 test below and be stored.
    if (!std::isfinite(pitch_degrees))
        return;
    const long long base = trunc_ll(pitch_degrees / 5);
    const float f = (pitch_degrees - static_cast<float>(base * 5)) / 5;
    // f lies between -1 and 1 and takes the sign of the pitch, so three steps each way cover the
    // 2.5 that fit in 140 units. Pitch 12 gives base 2 and f 0.4: rungs 0 to 4 at y -134.4 to
    // 89.6.
    for (int k = -3; k <= 3; ++k) {
        const float y = (static_cast<float>(k) - f) * 56;
        if (std::fabs(y) > 140)
            continue;
        rungs.push_back({base + k, y});
    }
}

void ladder_segments(const ladder_rung &rung, int side, std::vector<zuk_math::vec2> &pairs)
{
    const float s = static_cast<float>(side);
    const float x1 = 105 * s;
    const float y = rung.y;
    if (rung.j <= 0) {
        pairs.push_back({x1 - 32 * s, y});
        pairs.push_back({x1, y});
        if (rung.j < 0) {
            pairs.push_back({x1, y});
            pairs.push_back({x1, y + 8});
        }
        return;
    }
    // On side 1 the dashes run 105 to 97, 94 to 87 and 83 to 77.
    for (int n = 0; n < 3; ++n) {
        pairs.push_back({x1 - static_cast<float>(11 * n) * s, y});
        pairs.push_back({x1 - static_cast<float>(8 + 10 * n) * s, y});
    }
    pairs.push_back({x1, y});
    pairs.push_back({x1, y - 8});
}

int compass_letter(long long heading)
{
    const long long quarter = heading / 90;
    // The remainder of a negative number is negative, hence the added 4: -90 gives -1, then 3,
    // which is E.
    return static_cast<int>((quarter % 4 + 4) % 4);
}

void heading_tape(float yaw_degrees, std::vector<tape_mark> &marks)
{
    if (!std::isfinite(yaw_degrees))
        return;
    const long long hb = trunc_ll(yaw_degrees / 5);
    const float hf = (yaw_degrees - static_cast<float>(hb * 5)) / 5;
    for (int k = -5; k <= 5; ++k) {
        const long long v = (hb + k) * 5;
        // x falls as the yaw step grows. At yaw 90 the marks for 80, 85, 100 and 105 land at 86,
        // 53, -46 and -79; the W itself, at 20, is hidden by the heading box.
        const float x = 20 - (static_cast<float>(k) - hf) * 33;
        if (std::fabs(x) < 25 || std::fabs(x) > 110)
            continue;
        marks.push_back({x, v % 90 != 0 ? -1 : compass_letter(v)});
    }
}

long long heading_value(float yaw_degrees) { return trunc_ll(360.0f - yaw_degrees) % 360; }

int radar_range(int nearest)
{
    if (nearest < 1000)
        return 1000;
    if (nearest < 5000)
        return 5000;
    return 15000;
}

bool radar_point(const zuk_math::vec3 &own_position, float yaw, const zuk_math::vec3 &point, float range,
                 zuk_math::vec2 &offset)
{
    const float dx = own_position.x - point.x;
    const float dz = own_position.z - point.z;
    const float co = std::cos(yaw);
    const float si = std::sin(yaw);
    float rx = dx * co - dz * si;
    float ry = dx * si + dz * co;
    const float length = std::sqrt(rx * rx + ry * ry);
    if (!(length <= range)) // also drops NaN
        return false;
    // A kept length never exceeds range, so this test also prevents division by a zero range.
    if (length > 0.01f) {
        rx *= 75 / range;
        ry *= 75 / range;
    }
    offset = {rx, ry};
    return true;
}

int slot_offset(int i, int n)
{
    // An even count has no middle slot, so it shifts by half a step: four slots sit at -24, -8, 8,
    // 24, three at -16, 0, 16.
    const double half = n % 2 != 0 ? 0.0 : 0.5;
    return trunc_int((static_cast<double>(i - n / 2) + half) * 16);
}

void saam_circle(float angle, std::vector<zuk_math::vec2> &points)
{
    const float r = std::sin(angle) * 800;
    const int n = trunc_int(r * 0.75f);
    if (n <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        const float a = 2 * zuk_math::pi * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({std::cos(a) * r, std::sin(a) * r});
    }
    // Counted from the end because the vector may already hold earlier points.
    const zuk_math::vec2 first = points[points.size() - static_cast<std::size_t>(n)];
    points.push_back(first);
}

target_look look_of_target(int kind, int lock, int distance, bool has_missile_slots)
{
    target_look look;
    if (kind == 6)
        return look;
    look.drawn = true;
    const bool near = distance <= 10000;
    look.mark = near ? 102 : 121;
    if (kind == 1 || kind == 4) {
        look.color = hud_color::red;
        look.locked_box = has_missile_slots ? 101 : 100;
    }
    // Kind 4 passes this test and the one above: red, with the mark of kind 3.
    if (kind == 3 || kind == 4)
        look.mark = near ? 104 : 123;
    // Replaces the mark chosen by distance, so these kinds show 106 near and far.
    if (kind == 2 || kind == 5) {
        look.color = hud_color::blue;
        look.mark = 106;
    }
    if (lock != 0)
        look.lock_mark = lock == 1 ? 117 : 116;
    look.texts = near;
    look.distance_text = near && kind != 2;
    return look;
}

radar_look look_on_radar(int kind)
{
    radar_look look;
    // Layer and colour are chosen separately: kind 5 gets layer 187 and blue.
    if (kind == 3 || kind == 4 || kind == 5)
        look.layer = 187;
    else if (kind == 6)
        look.layer = 209;
    if (kind == 2 || kind == 5)
        look.color = hud_color::blue;
    else if (kind == 6)
        look.color = hud_color::white;
    return look;
}

arrow arrow_geometry(const zuk_math::vec3 &aim_point, const zuk_math::vec3 &direction)
{
    arrow a;
    a.b = aim_point + direction * 500;
    a.f = a.b + direction * 300;
    const zuk_math::vec3 k = a.b - direction * 40;
    // The helper axis must not be parallel to direction, or the cross product would vanish and u
    // could not be normalized.
    const zuk_math::vec3 up = std::fabs(direction.z) >= 0.5f ? zuk_math::vec3(1, 0, 0) : zuk_math::vec3(0, 0, 1);
    const zuk_math::vec3 u = zuk_math::cross(direction, up).normalized();
    // Already of unit length, as u and direction are perpendicular unit vectors.
    const zuk_math::vec3 v = zuk_math::cross(u, direction);
    const float s = std::sin(1.0471976f);
    const float c = std::cos(1.0471976f);
    a.fins[0] = k + u * 20;
    a.fins[1] = k + (v * s - u * c) * 20;
    a.fins[2] = k + (-v * s - u * c) * 20;
    return a;
}

} // namespace gui::hud_math
