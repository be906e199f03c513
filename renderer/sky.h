#pragma once
// The location's sky dome and sun. The dome is a sphere of 29 rings whose vertex colours
// come from a gradient built out of the served game's sky parameter file (".sph"); its
// lowest colour is also the location's fog colour. The sun is a camera-facing textured quad
// drawn only while it lies in front of the camera. Both are rebuilt by every location load;
// the location releases them. Game thread only.

#include "engine/math/vec3.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace renderer {

// Sky parameter file, 352 bytes: 88 32-bit words in two blocks of 44. Each block: two
// floats (at least 1.0 in a file of this machine's byte order), two words, 30 colours
// (words 4 to 33), a word, eight words, a word. When either of the first two words read
// as little-endian floats is below 1.0 the file is big-endian and every word is swapped.
// A colour word's bytes in memory, after that swap, are red, green, blue and one unused.
// Only colours 0 to 11 of the first block are used; nothing is trusted beyond that.
struct sky_params {
    static constexpr size_t file_size = 352;
    static constexpr int word_count = 88;

    struct rgb {
        int r = 0, g = 0, b = 0;
        bool operator==(const rgb &) const = default;
    };

    // Copies at most the record's 352 bytes; missing bytes read as zero.
    void load(const void *data, size_t size);
    // Colour k (0 to 29) of the first block.
    rgb color(int k) const;

    std::array<std::uint32_t, word_count> words{};
};

// The dome's 59 colours: 29 rows of two columns (row k = t[2k], t[2k + 1]) and the fog
// colour t[58], each channel 0..255.
std::array<sky_params::rgb, 59> sky_color_table(const sky_params &params);

// Per channel trunc(clamp(a + (b - a) * t, 0, 255)), in float.
sky_params::rgb sky_lerp(const sky_params::rgb &a, float t, const sky_params::rgb &b);

class sky {
public:
    static constexpr float radius = 64000.0f;
    static constexpr int rings = 29;
    static constexpr int segments = 32;

    sky() = default;
    ~sky() { release(); }
    // Owns its buffer handles.
    sky(const sky &) = delete;
    sky &operator=(const sky &) = delete;

    // Builds the dome of the location (a custom pack's "sky.sph", else "Map/sph_" + name +
    // ".sph"; without one the dome is black) and its material. False only for a null name.
    bool load(const char *location_name);
    // Draws the dome around the current camera, centred at height 0, without depth writes.
    void draw();
    // Gives back the buffers and empties the material.
    void release();

    zuk_render::vbo dome;
    zuk_scene::material_internal material; // pass "default"
    // The gradient's lowest colour, scaled as the dome's vertex colours are.
    float fog_color[3] = {0, 0, 0};
};

class sun {
public:
    sun() = default;
    ~sun() { release(); }
    sun(const sun &) = delete;
    sun &operator=(const sun &) = delete;

    // Builds the quad and material; false when "Map/sun.nut" holds no texture.
    bool load();
    // Stores the direction toward the sun and its size, and hands both to the shader as
    // "light dir" (x, y, z, size). The location calls it after load.
    void set_light(const zuk_math::vec3 &direction, float size);
    // Draws the sun unless it lies behind the current camera.
    void draw();
    void release();

    zuk_scene::material_internal material; // pass "default"
    zuk_render::vbo quad;                  // 6 corners, two floats each
    zuk_math::vec3 direction;
    float size = 0;
};

} // namespace renderer
