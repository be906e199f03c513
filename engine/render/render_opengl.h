#pragma once
// The OpenGL back end, on a compatibility context current on the calling thread:
// fixed-function matrices, client arrays fed from buffer objects, shader,
// buffer and framebuffer entry points looked up at run time. All its state lives
// in the module; only the thread owning the context may call it. Without a
// context (or with a group the context lacks) the dependent calls do nothing.

#include "engine/render/render_api_interface.h"

namespace zuk_render {

class render_opengl : public render_api_interface {
public:
    static render_opengl &instance();

    bool is_available() override { return true; }

    int create_shader(const char *vertex_code, const char *pixel_code) override;
    int get_uniforms_count(int shader) override;
    uniform get_uniform(int shader, int index) override;
    void remove_shader(int shader) override;
    // A uniform buffer is its shader's own values: the handle is the shader's.
    int create_uniform_buffer(int shader) override;
    void set_uniform(int uniform_buffer, int index, const float *values, int count) override;
    void remove_uniform_buffer(int uniform_buffer) override;

    int create_vertex_buffer(const void *data, int stride, int count, usage_hint usage) override;
    void set_vertex_layout(int vertex_buffer, vertex_layout layout) override;
    void update_vertex_buffer(int vertex_buffer, const void *data) override;
    bool get_vertex_data(int vertex_buffer, void *out) override;
    void remove_vertex_buffer(int vertex_buffer) override;

    int create_index_buffer(const void *data, int index_size, int count, usage_hint usage) override;
    void update_index_buffer(int index_buffer, const void *data) override;
    bool get_index_data(int index_buffer, void *out) override;
    void remove_index_buffer(int index_buffer) override;

    int create_texture(const void *data, int width, int height, const texture_format &format, int mip_count) override;
    int create_cubemap(const void *const *faces, int size, const texture_format &format, int mip_count) override;
    void update_texture(int texture, const void *data, int x, int y, int width, int height, int mip) override;
    void set_texture_wrap(int texture, wrap_mode s, wrap_mode t) override;
    void set_texture_filter(int texture, int minification, int magnification, int mip, int anisotropy) override;
    bool get_texture_data(int texture, int x, int y, int width, int height, void *out) override;
    void remove_texture(int texture) override;
    unsigned get_max_texture_dimension() override;
    // Codes 0 to 9, and the DXT codes where the context has S3TC.
    bool is_texture_format_supported(texture_format format) override;

    int create_target(int width, int height, int samples, const int *textures, const cubemap_side *sides, int count,
                      int depth_texture) override;
    void resolve_target(int target) override;
    void remove_target(int target) override;
    unsigned get_max_target_attachments() override;
    unsigned get_max_target_msaa() override;

    void clear(const viewport_state &viewport, bool color, bool depth, bool stencil) override;
    void draw(const render_state &state) override;
    void invalidate_cached_state() override;
    void apply_state(const render_state &state) override;

private:
    int create_texture_faces(const void *const *faces, int face_count, int width, int height, texture_format format,
                             int mip_count);
};

} // namespace zuk_render
