#include "renderer/effect_records.h"

#include "platform/random.h"

#include <algorithm>
#include <cmath>

namespace renderer {
namespace {

constexpr float two_pi = 6.2831855f;
constexpr float pi = 3.1415927f;

// A value in [0, 1): the 15-bit generator scaled by 2^-15.
float unit_random() { return static_cast<float>(platform::rand15()) * (1.0f / 32768.0f); }

// An angle in [-pi, pi).
float random_angle() { return unit_random() * two_pi - pi; }

// Element i of a list, or zero when the list is shorter.
zuk_math::vec4 element_or_zero(const std::vector<zuk_math::vec4> &list, std::size_t i)
{
    return i < list.size() ? list[i] : zuk_math::vec4();
}

// The fire trail's ring slot of any count of steps from the head, never negative.
int ring_slot(int32_t head, int offset)
{
    const int slot = (head % fire_trail::slots + offset % fire_trail::slots) % fire_trail::slots;
    return slot < 0 ? slot + fire_trail::slots : slot;
}

} // namespace

void plane_trail::update(const zuk_math::vec3 &position)
{
    if (points.empty()) {
        points.assign(2, zuk_math::vec4(position, 0));
        directions.assign(2, zuk_math::vec4());
        return;
    }
    // The owner keeps both lists the same length; a trail that arrives otherwise is evened
    // out rather than read past its end.
    directions.resize(points.size());

    std::size_t n = points.size();
    const zuk_math::vec3 start = n >= 2 ? points[n - 2].xyz() : zuk_math::vec3();
    const zuk_math::vec3 difference = position - start;
    const float distance = difference.length();
    // A head still on the start of its segment keeps the plain difference (zero when it has
    // not moved at all) rather than a division by that distance.
    const zuk_math::vec3 direction = distance > 0.01f ? difference / distance : difference;

    if (distance > 5.0f && dot(element_or_zero(directions, n - 2).xyz(), direction) < 1.0f) {
        // The head turned: it stays where it was and a new head segment begins.
        points.push_back(points.back());
        directions.push_back(directions.back());
        ++n;
    }
    points[n - 1] = zuk_math::vec4(position, 0);
    length = element_or_zero(directions, n - 2).w + distance;
    directions[n - 1] = zuk_math::vec4(direction, length);
}

void fire_trail::update(const zuk_math::vec3 &position, int dt_ms)
{
    head = ring_slot(head, 0);
    count = std::clamp(count, 0, static_cast<int32_t>(slots));

    const zuk_math::vec3 newest = puffs[static_cast<std::size_t>(ring_slot(head, slots - 1))].xyz();
    if (count == 0 || (position - newest).length_sq() > size * size * 0.4f) {
        const std::size_t slot = static_cast<std::size_t>(head);
        const float smallest = 0.6f * size;
        const float puff_size = smallest + unit_random() * (size - smallest);
        puffs[slot] = zuk_math::vec4(position, puff_size);
        frames[slot] = platform::rand15() % 32;
        variants[slot] = platform::rand15() % 5;
        rotations[slot] = random_angle();
        head = ring_slot(head, 1);
        if (count < slots)
            ++count;
    }

    const float seconds = static_cast<float>(dt_ms) * 0.001f;
    for (zuk_math::vec4 &puff : puffs)
        puff.w += seconds * 15.0f;
    age += seconds;
}

explosion::explosion(const zuk_math::vec3 &position, float radius) : position(position), radius(radius)
{
    // One group of flame sheets: n angles first, then n flags.
    auto fill_group = [](int n, std::vector<float> &angles, std::vector<int32_t> &flags) {
        angles.resize(static_cast<std::size_t>(n));
        for (float &a : angles)
            a = random_angle();
        flags.resize(static_cast<std::size_t>(n));
        for (int32_t &f : flags)
            f = platform::rand15() % 2;
    };
    fill_group(7 + platform::rand15() % 4, group_one_angles, group_one_flags);
    fill_group(3 + platform::rand15() % 5, group_two_angles, group_two_flags);

    const auto debris = static_cast<std::size_t>(5 + platform::rand15() % 3);
    debris_directions.resize(debris);
    for (zuk_math::vec3 &d : debris_directions) {
        d.z = 2.0f * unit_random() - 1.0f;
        d.y = 2.0f * unit_random() - 1.0f;
        d.x = 2.0f * unit_random() - 1.0f;
        d.normalize();
    }
    debris_angles.resize(debris);
    for (float &a : debris_angles)
        a = random_angle();
    debris_variants.resize(debris);
    for (int32_t &v : debris_variants)
        v = platform::rand15() % 5;
}

void bullets::add(const zuk_math::vec3 &position, const zuk_math::vec3 &direction)
{
    if (segments.empty() || segments.back().positions.size() >= per_segment)
        segments.emplace_back();
    segment &last = segments.back();
    last.positions.emplace_back(position, 0);
    last.directions.emplace_back(direction, 0);
}

void air_effect::update(int dt_ms, const zuk_math::vec3 &new_position, const zuk_math::vec3 &new_velocity)
{
    // Whole fifties of speed less three, at most 16: the first puff comes at a speed of 200,
    // one more with every 50 above it.
    // (The bounds keep the conversion defined for any speed; past them the count is 16.)
    const float steps = new_velocity.length() / 50.0f;
    const int whole = steps >= 1000.0f ? 1000 : steps >= 0.0f ? static_cast<int>(steps) : 0;
    const int wanted = std::min(whole - 3, max_puffs);
    if (static_cast<int>(puffs.size()) < wanted)
        puffs.resize(static_cast<std::size_t>(wanted));
    position = new_position;
    velocity = new_velocity;

    const float seconds = static_cast<float>(dt_ms) * 0.001f;
    std::size_t live_end = 0;
    for (std::size_t i = 0; i < puffs.size(); ++i) {
        zuk_math::vec4 &puff = puffs[i];
        const bool respawns = static_cast<int>(i) < wanted;
        bool live;
        if (puff.w > 0) {
            puff.w -= seconds;
            if (puff.w < 0)
                puff.w = 0;
            live = puff.w > 0 || respawns;
        } else if (respawns) {
            puff.z = static_cast<float>(platform::rand15() % 6);
            puff.w = unit_random() * 0.9f + 0.1f;
            const float a = unit_random() * two_pi;
            puff.x = -std::sin(a);
            puff.y = std::cos(a);
            live = true;
        } else {
            live = false;
        }
        if (live)
            live_end = i + 1;
    }
    puffs.resize(live_end);
}

} // namespace renderer
