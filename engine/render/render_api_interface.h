#pragma once
// The render API: every GPU operation of the program goes through one of these.
// Objects are int handles handed out by the back end; -1 names no object. The
// interface itself is a working, inert back end: creates give -1, queries 0 or
// false, drawing does nothing.

#include "engine/render/render_state.h"
#include "engine/render/texture_format.h"
#include "engine/render/vertex_layout.h"

#include <cstdint>
#include <string>

namespace zuk_render {

enum class uniform_type : std::int32_t {
    invalid = -1, // not found in the linked program
    float1 = 0,
    vec2 = 1,
    vec3 = 2,
    vec4 = 3,
    mat2 = 4,
    mat3 = 5,
    mat4 = 6,
    sampler2d = 7,
    sampler_cube = 8,
};

// Samplers take texture layers, not values.
constexpr bool is_sampler(uniform_type type)
{
    return type == uniform_type::sampler2d || type == uniform_type::sampler_cube;
}

struct uniform {
    std::string name;
    uniform_type type = uniform_type::invalid;
    int array_size = 0;
};

enum class usage_hint : std::int32_t {
    static_draw = 0,
    dynamic_draw = 1, // any value but 0 and 2
    stream_draw = 2,
};

constexpr int max_target_attachments = 16;

class render_api_interface {
public:
    virtual ~render_api_interface() = default;

    virtual bool is_available() { return true; }

    // Shaders from GLSL text; uniforms are addressed by their index in get_uniform's list.
    virtual int create_shader(const char * /*vertex_code*/, const char * /*pixel_code*/) { return -1; }
    virtual int get_uniforms_count(int /*shader*/) { return 0; }
    virtual uniform get_uniform(int /*shader*/, int /*index*/) { return {}; }
    virtual void remove_shader(int /*shader*/) {}

    // A uniform buffer holds one shader's uniform values; count is in floats.
    virtual int create_uniform_buffer(int /*shader*/) { return -1; }
    virtual void set_uniform(int /*uniform_buffer*/, int /*index*/, const float * /*values*/, int /*count*/) {}
    virtual void remove_uniform_buffer(int /*uniform_buffer*/) {}

    virtual int create_vertex_buffer(const void * /*data*/, int /*stride*/, int /*count*/, usage_hint) { return -1; }
    virtual void set_vertex_layout(int /*vertex_buffer*/, vertex_layout) {}
    // data and out hold the buffer's full size (stride x count).
    virtual void update_vertex_buffer(int /*vertex_buffer*/, const void * /*data*/) {}
    virtual bool get_vertex_data(int /*vertex_buffer*/, void * /*out*/) { return false; }
    virtual void remove_vertex_buffer(int /*vertex_buffer*/) {}

    // index_size is 2 or 4 bytes; data and out hold index_size x count bytes.
    virtual int create_index_buffer(const void * /*data*/, int /*index_size*/, int /*count*/, usage_hint) { return -1; }
    virtual void update_index_buffer(int /*index_buffer*/, const void * /*data*/) {}
    virtual bool get_index_data(int /*index_buffer*/, void * /*out*/) { return false; }
    virtual void remove_index_buffer(int /*index_buffer*/) {}

    // mip_count > 1: that many levels in data, largest first; 0 or 1: one level;
    // negative: the back end generates the chain. data may be null (storage only) with
    // mip_count 0, or negative: the chain is then made by an update_texture with mip -1.
    virtual int create_texture(const void * /*data*/, int /*width*/, int /*height*/, const texture_format &,
                               int /*mip_count*/) { return -1; }
    // faces: six pointers (+X, -X, +Y, -Y, +Z, -Z), each may be null.
    virtual int create_cubemap(const void *const * /*faces*/, int /*size*/, const texture_format &,
                               int /*mip_count*/) { return -1; }
    // mip -1: level 0 and regenerate the mipmaps.
    virtual void update_texture(int /*texture*/, const void * /*data*/, int /*x*/, int /*y*/, int /*width*/,
                                int /*height*/, int /*mip*/) {}
    virtual void set_texture_wrap(int /*texture*/, wrap_mode /*s*/, wrap_mode /*t*/) {}
    // Filters: filter_nearest or filter_linear; anisotropy is limited to the device's maximum.
    virtual void set_texture_filter(int /*texture*/, int /*minification*/, int /*magnification*/, int /*mip*/,
                                    int /*anisotropy*/) {}
    virtual bool get_texture_data(int /*texture*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                                  void * /*out*/) { return false; }
    virtual void remove_texture(int /*texture*/) {}
    virtual unsigned get_max_texture_dimension() { return 0; }
    // Whether the back end still holds the data it is handed once the call returns (a
    // recording replayed later): such data counts toward the load that hands it over.
    virtual bool keeps_uploads() { return false; }
    virtual bool is_texture_format_supported(texture_format) { return false; }

    // Up to max_target_attachments colour textures (sides[j] names a cube face or
    // cubemap_side::whole); depth_texture -1 for none. samples >= 2 draws into
    // multisampled buffers that resolve_target copies into the textures.
    virtual int create_target(int /*width*/, int /*height*/, int /*samples*/, const int * /*textures*/,
                              const cubemap_side * /*sides*/, int /*count*/, int /*depth_texture*/) { return -1; }
    virtual void resolve_target(int /*target*/) {}
    virtual void remove_target(int /*target*/) {}
    virtual unsigned get_max_target_attachments() { return 0; }
    virtual unsigned get_max_target_msaa() { return 0; }

    virtual void clear(const viewport_state &, bool /*color*/, bool /*depth*/, bool /*stencil*/) {}
    virtual void draw(const render_state &) {}
    // Makes the next calls re-issue all GL state (after someone else touched it).
    virtual void invalidate_cached_state() {}
    virtual void apply_state(const render_state &) {}
};

} // namespace zuk_render
