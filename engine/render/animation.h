#pragma once
// Key frames of bone positions and rotations by bone name, with optional shaping curves
// between key frames, sampled at a time for looping or one-shot playback. Times are
// unsigned milliseconds. A plain value.

#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zuk_render {

class animation {
public:
    // How a segment runs towards the key frame that ends it: linear, or through 17 samples
    // of a shaping curve over the segment.
    struct curve {
        float points[17] = {};
        bool linear = true;

        // The interpolation factor for t in 0..1.
        float factor(float t) const;
    };

    struct pos_frame {
        zuk_math::vec3 pos;
        curve curves[3]; // x, y, z
    };

    struct rot_frame {
        zuk_math::quat rot;
        curve shape;
    };

    // Index of the bone of that name, adding it when new; -1 for a null name.
    int add_bone(const char *name);
    // -1 for a null or unknown name.
    int get_bone_idx(const char *name) const;

    // Creates or replaces the frame at that time (linear); ignored for a bone out of range.
    // Raises the duration to the time.
    void add_bone_pos_frame(int bone, std::uint32_t time, const zuk_math::vec3 &pos);
    void add_bone_rot_frame(int bone, std::uint32_t time, const zuk_math::quat &rot);
    // The rotation frame with its own curve.
    void add_bone_frame(int bone, std::uint32_t time, const zuk_math::quat &rot, const curve &shape);

    // Where the bone is at a time: past the duration a looped animation wraps, any other
    // holds its end. (0, 0, 0) and the identity for a bone out of range or without frames.
    zuk_math::vec3 get_bone_pos(int bone, std::uint32_t time, bool looped) const;
    zuk_math::quat get_bone_rot(int bone, std::uint32_t time, bool looped) const;

    // Empties every map and list; the duration stays.
    void release();

    std::uint32_t get_duration() const { return duration; }
    int get_bones_count() const { return static_cast<int>(bone_names.size()); }

    std::map<std::string, int> names;
    std::vector<std::string> bone_names;
    std::vector<std::map<std::uint32_t, pos_frame>> pos_tracks;
    std::vector<std::map<std::uint32_t, rot_frame>> rot_tracks;
    // The largest key time added so far.
    std::uint32_t duration = 0;

private:
    std::uint32_t sample_time(std::uint32_t time, bool looped) const;
};

} // namespace zuk_render
