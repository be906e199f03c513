#pragma once
// What the OpenGL back end keeps between calls: the object pools that hand out
// handles and the cache of GL state that lets unchanged values cost no GL call.
// Internal to the OpenGL back end; only the thread owning the context touches it.

#include "engine/render/gl_functions.h"
#include "engine/render/render_api_interface.h"

#include <string>
#include <vector>

namespace zuk_render::opengl {

// Handles are indices into a growable array; returned indices are reused, most recent first.
template <typename Entry> class object_pool {
public:
    int take()
    {
        if (!free_list.empty()) {
            const int index = free_list.back();
            free_list.pop_back();
            entries[index] = Entry{};
            entries[index].free = false;
            return index;
        }
        entries.emplace_back();
        entries.back().free = false;
        return static_cast<int>(entries.size()) - 1;
    }

    // Releases the entry's GL objects; a free or unknown handle is left alone.
    void give_back(int handle)
    {
        Entry *entry = get(handle);
        if (!entry)
            return;
        entry->free = true;
        entry->release();
        free_list.push_back(handle);
    }

    // The live entry, or null for a free or out-of-range handle.
    Entry *get(int handle)
    {
        if (handle < 0 || handle >= static_cast<int>(entries.size()) || entries[handle].free)
            return nullptr;
        return &entries[handle];
    }

private:
    std::vector<Entry> entries;
    std::vector<int> free_list;
};

struct uniform_record {
    std::string name;
    uniform_type type = uniform_type::invalid;
    int array_size = 0;
    GLint location = -1;
    int value_offset = 0; // first float of the uniform's slot in the values
    int slot_size = 0;    // floats of the slot; 0 for samplers
};

struct shader_entry {
    bool free = true;
    GLuint program = 0;
    GLuint stages[2] = {0, 0}; // vertex, pixel
    std::vector<uniform_record> uniforms;
    std::vector<float> values; // last uploaded values of every uniform
    void release();
};

struct vertex_buffer_entry {
    bool free = true;
    GLuint name = 0;
    vertex_layout layout;
    int stride = 0;
    int count = 0;
    usage_hint usage = usage_hint::static_draw;
    void release();
};

struct index_buffer_entry {
    bool free = true;
    GLuint name = 0;
    int index_size = 2;
    int count = 0;
    usage_hint usage = usage_hint::static_draw;
    void release();
};

struct texture_entry {
    bool free = true;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    GLenum internal_format = 0;
    GLenum format = 0;
    GLenum type = 0;
    texture_format code = texture_format::color_rgba;
    bool has_mipmaps = false;
    void release();
};

// A multisampled buffer drawn into in place of a texture, and the framebuffer that resolves it.
struct multisample_record {
    GLuint resolve_framebuffer = 0;
    GLuint renderbuffer = 0;
    int width = 0;
    int height = 0;
    int samples = 0;
    GLenum format = 0;
    void setup(int width, int height, GLenum format, int samples);
    void release();
};

struct color_attachment {
    int texture = -1;
    cubemap_side side = cubemap_side::whole;
    multisample_record multisample;
};

struct target_entry {
    bool free = true;
    std::vector<color_attachment> attachments;
    GLuint framebuffer = 0;
    multisample_record depth_multisample;
    bool depth_only = false;
    void release();
};

struct state_cache {
    int vertex_buffer = -1;
    int index_buffer = -1;
    int shader = -1;
    int active_layer = -1;
    int layer_textures[max_texture_layers] = {-1, -1, -1, -1, -1, -1, -1, -1};
    vertex_layout layout;

    viewport_state viewport;
    bool viewport_invalid = true;

    bool blend = false;
    blend_mode blend_src = blend_mode::one;
    blend_mode blend_dst = blend_mode::zero;
    bool cull = false;
    cull_order cull_mode = cull_order::ccw;
    bool depth_test = false;
    depth_func depth_comp = depth_func::less;
    bool depth_write = true;
    bool color_write = true;
    bool state_invalid = true;

    bool depth_only = false;

    GLint max_texture_size = 0;
    GLint max_attachments = -1;
    GLint max_samples = -1;
    GLint max_anisotropy = -1;
};

object_pool<shader_entry> &shaders();
object_pool<vertex_buffer_entry> &vertex_buffers();
object_pool<index_buffer_entry> &index_buffers();
object_pool<texture_entry> &textures();
object_pool<target_entry> &targets();
state_cache &cache();

// Binds texture handle (or unbinds for a negative one) in layer 0..7 through the cache.
void bind_texture(int layer, int texture);
// Makes the program of shader handle current through the cache (-1: none).
void bind_shader(int shader);
void apply_viewport(const viewport_state &viewport);
// The GL face target of a cube side, or the texture's own target for whole / other values.
GLenum face_target(const texture_entry &texture, cubemap_side side);

} // namespace zuk_render::opengl
