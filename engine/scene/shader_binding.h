#pragma once
// What binding a scene shader per draw needs beside the shader handle itself
// (shader_internal::set and the material-uniform setters, defined in the .cpp): the
// current skeleton, the writer that puts bone data into float textures by drawing,
// the full-screen quad, the tag sets of post-process scene passes and the shared empty
// string.

#include "engine/math/vec4.h"
#include "engine/render/fbo.h"
#include "engine/render/render_state.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/vbo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zuk_render {
class skeleton;
}

namespace zuk_scene {

// The skeleton of the skinned mesh being drawn; null between such draws.
const zuk_render::skeleton *get_current_skeleton();
void set_current_skeleton(const zuk_render::skeleton *skeleton);

// Writes bone data into float textures: each draw of a 17-texel viewport moves up to 17
// values from a uniform array into texels.
class shader_data_texture {
public:
    // The process-wide writer.
    static shader_data_texture &get();

    // Compiles both programs and fills the quad, once (nothing while the quad has vertices).
    void init();
    // Writes count values of dimension (3 or 4) floats into texels (0, 0) to (count - 1, 0).
    void write(const zuk_render::texture &texture, const float *values, int count, int dimension);
    // Releases both programs, the quad and the target.
    void release();
    bool is_ready() const { return quad.vertex_count > 0; }

    static constexpr int values_per_pass = 17;

    zuk_render::shader program3;
    zuk_render::shader program4;
    zuk_render::fbo target;
    zuk_render::vbo quad;
    int data_idx = -1;
};

// Copies the settings a material pass fixes (blending, culling, depth test and the
// depth and colour writes) from a pass or another render state.
template <typename From> void copy_pass_state(const From &from, zuk_render::render_state &to)
{
    to.blend = from.blend;
    to.blend_src = from.blend_src;
    to.blend_dst = from.blend_dst;
    to.cull = from.cull;
    to.cull_mode = from.cull_mode;
    to.depth_test = from.depth_test;
    to.depth_comp = from.depth_comp;
    to.depth_write = from.depth_write;
    to.color_write = from.color_write;
}

// Four vertices (x, y, s, t) covering clip space as a triangle strip.
void init_screen_quad(zuk_render::vbo &quad);

// A set of tag names: the names one after another, each ended by a zero byte.
class tags {
public:
    void add(const char *name);
    // True when a name equals the given one byte for byte; false for null or an empty set.
    bool has(const char *name) const;
    int count() const { return static_cast<int>(offsets.size()); }

private:
    std::vector<char> names;
    std::vector<std::uint16_t> offsets;
};

// A process-wide string emptied on every call.
std::string &get_empty_string();

} // namespace zuk_scene
