#pragma once
// The sun's lens flare: 16 screen-space quads placed, sized and coloured by the shader from
// per-quad values of the served game's PostProcess/LensParam.bin and from the direction
// toward the sun. The shader also reads the frame's colour and depth images to judge what
// covers the sun. The object is the material it draws with. Set up once per scene; the
// scene hands it the light and the strength on every location change and draws it for its
// "flare" tag. Game thread only.

#include "engine/math/vec3.h"
#include "engine/math/vec4.h"
#include "engine/memory/memory_reader.h"
#include "engine/render/vbo.h"
#include "engine/scene/material.h"
#include "engine/scene/proxy.h"
#include "engine/scene/texture.h"

#include <array>
#include <cstdint>

namespace renderer {

class lens_flare : public zuk_scene::material_internal {
public:
    static constexpr int element_count = 16;
    // 16 quads of 6 vertices and six zero vertices that draw nothing.
    static constexpr int vertex_count = 102;
    static constexpr int vertex_stride = 32;

    // One element of the parameter file. a and b are handed to the shader bit for bit.
    struct element {
        std::uint32_t a = 0, b = 0;
        zuk_math::vec3 color;
    };

    // PostProcess/LensParam.bin, little-endian, 232 bytes read in order: 16 elements of
    // value a, value b and a colour; then a value and colour one, a value and colour two,
    // five values and one more value. Only the elements are drawn; missing bytes read as 0.
    struct file_values {
        std::array<element, element_count> elements{};
        std::uint32_t value_one = 0;
        zuk_math::vec3 color_one;
        std::uint32_t value_two = 0;
        zuk_math::vec3 color_two;
        std::array<std::uint32_t, 5> values{};
        std::uint32_t last_value = 0;

        void read(zuk_memory::memory_reader &in);
    };

    lens_flare() = default;
    ~lens_flare() { flare.release(); }
    // Owns its buffer handle.
    lens_flare(const lens_flare &) = delete;
    lens_flare &operator=(const lens_flare &) = delete;

    // Reads the parameter file, takes PostProcess/lens.nut from the shared texture cache and
    // sets up the material, buffer and "light dir". False (and nothing set up, so the flare
    // never draws) when the file is missing or empty or the texture is absent.
    bool init(const zuk_scene::texture_proxy &main_color, const zuk_scene::texture_proxy &main_depth);
    // Binds the frame's images again after the render targets were rebuilt for a new size;
    // nothing when init did not succeed.
    void rebind(const zuk_scene::texture_proxy &main_color, const zuk_scene::texture_proxy &main_depth);
    // Sets "light dir" to (-l, 0) for the location's light vector l and stores the strength;
    // nothing before a successful init.
    void set_light(const zuk_math::vec3 &light_vector, float flare_strength);
    // Draws the quads unless the sun lies behind the current camera; the fourth component
    // of "light dir" becomes (d - 0.9) x strength with d the cosine between the camera's
    // forward direction and the direction toward the sun.
    void draw();

    // Blue, green and red bytes, each divided by 255, then one skipped byte.
    static zuk_math::vec3 read_color(zuk_memory::memory_reader &in);

    file_values file;
    zuk_render::vbo flare;
    zuk_scene::proxy<zuk_math::vec4> light_dir; // empty until init succeeds
    float strength = 0;
};

} // namespace renderer
