#pragma once
// A render back end for tests that draws nothing: it records every call (name and
// key arguments, with copies of the data passed) and hands out its own handles,
// from 1000 up, so they never look like a recorder's ids. Using a handle that is
// not alive, or of another kind, is noted in `errors`.

#include "engine/render/render_api_interface.h"

#include <map>
#include <string>
#include <vector>

namespace test_support {

struct render_call {
    std::string name;
    // Handles, sizes, counts and enumeration values, in the operation's argument order.
    std::vector<long long> args;
    // set_uniform's values.
    std::vector<float> floats;
    // Buffer and texture contents (cube faces one after the other), shader texts
    // as vertex text, a zero byte, pixel text.
    std::vector<unsigned char> data;
    // draw and apply_state; clear's block is in state.viewport.
    zuk_render::render_state state;
    zuk_render::vertex_layout layout;
};

class capturing_render_api : public zuk_render::render_api_interface {
public:
    enum class kind { shader, uniform_buffer, vertex_buffer, index_buffer, texture, target };

    // Limits and formats it reports; every format from 0 to 12 is supported at first.
    unsigned max_texture_dimension = 4096;
    unsigned max_target_attachments = 8;
    unsigned max_target_msaa = 4;
    bool supported_formats[64] = {};
    // The next this many creates fail (return -1, still recorded).
    int fail_creates = 0;

    std::vector<render_call> calls;
    std::vector<std::string> errors;

    capturing_render_api();

    // Names of the recorded calls in order, joined by ' '; optionally only those not in `skip`.
    std::string names(const std::vector<std::string> &skip = {}) const;
    int count(const std::string &name) const;
    // The last call of that name, or null.
    const render_call *last(const std::string &name) const;
    // The first call of that name whose first argument is `handle` (the creation of an
    // object, say), or null.
    const render_call *first_with(const std::string &name, int handle) const;
    // Forgets the recorded calls; the storage of their large data is kept for the next large
    // copies, whose pages are then present already.
    void clear_calls();
    bool is_alive(int handle) const { return objects.count(handle) != 0; }
    int alive_count() const { return static_cast<int>(objects.size()); }
    int alive_count(kind k) const;

    bool is_available() override { return true; }
    int create_shader(const char *vertex_code, const char *pixel_code) override;
    int get_uniforms_count(int shader) override;
    zuk_render::uniform get_uniform(int shader, int index) override;
    void remove_shader(int shader) override;
    int create_uniform_buffer(int shader) override;
    void set_uniform(int uniform_buffer, int index, const float *values, int count) override;
    void remove_uniform_buffer(int uniform_buffer) override;
    int create_vertex_buffer(const void *data, int stride, int count, zuk_render::usage_hint usage) override;
    void set_vertex_layout(int vertex_buffer, zuk_render::vertex_layout layout) override;
    void update_vertex_buffer(int vertex_buffer, const void *data) override;
    bool get_vertex_data(int vertex_buffer, void *out) override;
    void remove_vertex_buffer(int vertex_buffer) override;
    int create_index_buffer(const void *data, int index_size, int count, zuk_render::usage_hint usage) override;
    void update_index_buffer(int index_buffer, const void *data) override;
    bool get_index_data(int index_buffer, void *out) override;
    void remove_index_buffer(int index_buffer) override;
    int create_texture(const void *data, int width, int height, const zuk_render::texture_format &format,
                       int mip_count) override;
    int create_cubemap(const void *const *faces, int size, const zuk_render::texture_format &format,
                       int mip_count) override;
    void update_texture(int texture, const void *data, int x, int y, int width, int height, int mip) override;
    void set_texture_wrap(int texture, zuk_render::wrap_mode s, zuk_render::wrap_mode t) override;
    void set_texture_filter(int texture, int minification, int magnification, int mip, int anisotropy) override;
    bool get_texture_data(int texture, int x, int y, int width, int height, void *out) override;
    void remove_texture(int texture) override;
    unsigned get_max_texture_dimension() override { return max_texture_dimension; }
    bool is_texture_format_supported(zuk_render::texture_format format) override;
    int create_target(int width, int height, int samples, const int *textures, const zuk_render::cubemap_side *sides,
                      int count, int depth_texture) override;
    void resolve_target(int target) override;
    void remove_target(int target) override;
    unsigned get_max_target_attachments() override { return max_target_attachments; }
    unsigned get_max_target_msaa() override { return max_target_msaa; }
    void clear(const zuk_render::viewport_state &viewport, bool color, bool depth, bool stencil) override;
    void draw(const zuk_render::render_state &state) override;
    void invalidate_cached_state() override;
    void apply_state(const zuk_render::render_state &state) override;

private:
    struct object {
        kind type;
        long long bytes = 0;                     // buffers: full size; textures: format code
        std::vector<unsigned char> contents;     // buffers
        std::vector<zuk_render::uniform> uniforms; // shaders
    };

    render_call &add(const char *name, std::initializer_list<long long> args);
    // A copy of `bytes` bytes at `data` for a call's record (empty for null data).
    std::vector<unsigned char> copy_bytes(const void *data, unsigned long long bytes);
    int create(kind k);
    object *use(int handle, kind k, const char *operation);
    // Records the call `operation` and forgets the object.
    void remove(int handle, kind k, const char *operation);
    // Vertex and index buffers behave alike: `operation` names the call recorded.
    int create_buffer(kind k, const char *operation, const void *data, int element_size, int count,
                      zuk_render::usage_hint usage);
    void update_buffer(int handle, kind k, const char *operation, const void *data);
    bool get_buffer_data(int handle, kind k, const char *operation, void *out);
    void check_state(const zuk_render::render_state &state, const char *operation);

    int next_handle = 1000;
    std::map<int, object> objects;
    // Cleared calls' large data storage, for the next large copies.
    std::vector<std::vector<unsigned char>> spares;
};

} // namespace test_support
