#pragma once
// A location's drawing parameters: lighting, fog, clouds, post-processing and map shading,
// read from the served game's "Map/mapset_<location>.bin" and the ".txt" beside it by the
// location, which passes them on to its shaders and post-process values. A fresh record
// holds what a location without such files uses (custom packs): zeros, except fog density
// 0.0196, light straight down and map[3] = 1.
//
// The record is 172 floats, in this order and without gaps: 15 of head, saturation and
// post; 18 of clouds; 136 of fog, light and map values (with two spans nothing reads);
// 3 of map2.

#include "engine/math/vec3.h"

#include <array>
#include <string>

namespace zuk_memory {
class memory_reader;
}

namespace renderer {

// The values of a location's ".Cloud." keys.
struct cloud_params {
    float far_fade_near = 0;
    float far_fade_far = 0;
    float obj_upper = 0;
    float obj_lower = 0;
    std::array<float, 3> lower_color{}; // r, g, b
    std::array<float, 3> upper_color{};
    float ambient_power = 0;
    std::array<float, 3> diffuse_color{};
    float diffuse_power = 0;
    float diffuse_min = 0;
    float sky_sphere_intensity = 0;
    float hi_flat_alpha = 0;
};

// One light: colours, values and directions at fixed places; [3] is the lens-flare light
// value and [37] the sun size.
using light_block = std::array<float, 38>;

struct location_params {
    location_params();

    // Resets to the defaults, then reads the ".bin" `name` and the cloud values from the same
    // name ending "txt" through the current provider. A missing or short ".bin" is no error:
    // every value past its bytes reads as 0 (so a missing file leaves fog density 0 and the
    // light along +z). False only for an empty name.
    bool load(const std::string &name);

    // The file's encodings. A colour: blue, green, red floats of 0..255, kept as red, green,
    // blue of 0..1. A direction: angles a then b in degrees, kept as (0, 0, 1) turned by a
    // about x and then by -b about y.
    static std::array<float, 3> read_color(zuk_memory::memory_reader &in);
    static zuk_math::vec3 read_direction(zuk_memory::memory_reader &in);

    std::array<float, 4> head{};
    float saturation = 0;
    std::array<float, 10> post{};
    cloud_params cloud;
    std::array<float, 19> reserved_a{}; // part of the record's shape; nothing reads it
    std::array<float, 5> fog{};          // density, then four height values
    light_block light0{};
    light_block light1{};
    zuk_math::vec3 dir_a;
    std::array<float, 3> color_a{};
    float value_a = 0;
    zuk_math::vec3 light_dir;            // the sun lies at minus this direction
    float value_b = 0;
    std::array<float, 15> reserved_b{}; // part of the record's shape; nothing reads it
    std::array<float, 4> specular{};     // colour, then value
    std::array<float, 6> map{};
    std::array<float, 3> map2{};
};

} // namespace renderer
