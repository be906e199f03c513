/*
 * Stores key frames per bone and samples them at a time. add_bone gives a name an index into the
 * position and rotation tracks; the frame functions fill those tracks and raise one duration
 * shared by the bones. Sampling first maps the time into that duration, then finds the keys around
 * it, shapes the fraction between them with the later key's curve, and blends.
 */
#include "engine/render/animation.h"

#include <cmath>
#include <iterator>

namespace zuk_render {

float animation::curve::factor(float t) const
{
    if (linear)
        return t;
    // The 17 points bound 16 equal steps, blended linearly within a step: t = 0.3 gives k = 4.8,
    // so 0.2 * points[4] + 0.8 * points[5]. From t = 1 on the last point is returned, which keeps
    // at + 1 inside the array.
    const float k = 16 * t;
    const float i = std::trunc(k);
    if (i >= 16)
        return points[16];
    // Also a NaN factor: it must not become an index.
    if (!(i >= 0))
        return points[0];
    const int at = static_cast<int>(i);
    const float f = k - i;
    return (1 - f) * points[at] + f * points[at + 1];
}

int animation::add_bone(const char *name)
{
    if (!name)
        return -1;
    const auto found = names.find(name);
    if (found != names.end())
        return found->second;
    // The new index is the slot the position track is about to take; the name, list entry and both
    // tracks must agree on it.
    const int idx = static_cast<int>(pos_tracks.size());
    names.emplace(name, idx);
    bone_names.emplace_back(name);
    pos_tracks.emplace_back();
    if (rot_tracks.size() < pos_tracks.size())
        rot_tracks.resize(pos_tracks.size());
    return idx;
}

int animation::get_bone_idx(const char *name) const
{
    if (!name)
        return -1;
    const auto found = names.find(name);
    return found == names.end() ? -1 : found->second;
}

void animation::add_bone_pos_frame(int bone, std::uint32_t time, const zuk_math::vec3 &pos)
{
    if (bone < 0 || bone >= static_cast<int>(pos_tracks.size()))
        return;
    if (time > duration)
        duration = time;
    pos_frame &frame = pos_tracks[bone][time];
    // Replacing a frame also puts its three curves back to linear.
    frame = pos_frame();
    frame.pos = pos;
}

void animation::add_bone_rot_frame(int bone, std::uint32_t time, const zuk_math::quat &rot)
{
    add_bone_frame(bone, time, rot, curve());
}

void animation::add_bone_frame(int bone, std::uint32_t time, const zuk_math::quat &rot, const curve &shape)
{
    if (bone < 0 || bone >= static_cast<int>(rot_tracks.size()))
        return;
    if (time > duration)
        duration = time;
    rot_frame &frame = rot_tracks[bone][time];
    frame.rot = rot;
    frame.shape = shape;
}

std::uint32_t animation::sample_time(std::uint32_t time, bool looped) const
{
    if (time <= duration)
        return time;
    // With a duration of 1000, looped time 2300 samples 300 and 2000 samples 0, while 1000 itself
    // stays 1000. A zero duration must not reach the modulo.
    return looped && duration != 0 ? time % duration : duration;
}

namespace {

// The frame the time runs towards and the fraction of its segment already run; no
// segment (before the first frame, past the last, or an empty track) gives null `from`.
template <typename Frame> struct segment {
    const Frame *from = nullptr;
    const Frame *to = nullptr;
    float t = 0;
};

template <typename Frame> segment<Frame> find_segment(const std::map<std::uint32_t, Frame> &track, std::uint32_t time)
{
    segment<Frame> s;
    if (track.empty())
        return s;
    auto to = track.lower_bound(time);
    if (to == track.end()) {
        s.to = &std::prev(to)->second;
        return s;
    }
    s.to = &to->second;
    if (to == track.begin())
        return s;
    const auto from = std::prev(to);
    s.from = &from->second;
    // lower_bound gave the first key not before the time, so from < time <= to: the subtraction
    // cannot wrap and the divisor is not 0. Keys 100 and 200 give 0.5 at time 150 and 1 at 200.
    s.t = static_cast<float>(time - from->first) / static_cast<float>(to->first - from->first);
    return s;
}

} // namespace

zuk_math::vec3 animation::get_bone_pos(int bone, std::uint32_t time, bool looped) const
{
    if (bone < 0 || bone >= static_cast<int>(pos_tracks.size()))
        return {};
    const segment<pos_frame> s = find_segment(pos_tracks[bone], sample_time(time, looped));
    if (!s.to)
        return {};
    if (!s.from)
        return s.to->pos;
    const zuk_math::vec3 &a = s.from->pos;
    const zuk_math::vec3 &b = s.to->pos;
    return {a.x + (b.x - a.x) * s.to->curves[0].factor(s.t), a.y + (b.y - a.y) * s.to->curves[1].factor(s.t),
            a.z + (b.z - a.z) * s.to->curves[2].factor(s.t)};
}

zuk_math::quat animation::get_bone_rot(int bone, std::uint32_t time, bool looped) const
{
    if (bone < 0 || bone >= static_cast<int>(rot_tracks.size()))
        return {};
    const segment<rot_frame> s = find_segment(rot_tracks[bone], sample_time(time, looped));
    if (!s.to)
        return {};
    if (!s.from)
        return s.to->rot;
    return zuk_math::quat::slerp(s.from->rot, s.to->rot, s.to->shape.factor(s.t));
}

void animation::release()
{
    names.clear();
    bone_names.clear();
    pos_tracks.clear();
    rot_tracks.clear();
}

} // namespace zuk_render
