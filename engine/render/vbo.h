#pragma once
// A vertex buffer with its optional index buffer and vertex layout. A plain value:
// copies name the same handles, and only release gives them back. Binding writes
// the handles into the current render state; draw hands that state to the back end.

#include "engine/render/render_api_interface.h"

namespace zuk_render {

class vbo {
public:
    // Makes this the bound vbo of the current render state.
    void bind() const;
    // Clears the vertex and index buffer of the current render state.
    static void unbind();
    // Draws the bound vbo: nothing beyond storing the range when first + count passes
    // the bound index count (the vertex count without an index buffer).
    static void draw(int first, int count, element_type type, int instances);
    // Binds, draws every vertex as one triangle strip, unbinds (full-screen quads).
    void bind_and_draw() const;

    // Updates in place when stride and count are unchanged, else creates anew.
    bool set_vertex_data(const void *data, int stride, int count);
    // index_size 2 or 4 bytes.
    bool set_index_data(const void *data, int index_size, int count);

    // Attribute setters: byte offset, component count (0 = absent), component type.
    void set_vertex_pos(int offset, int dimension, vertex_atrib_type type = vertex_atrib_type::float32);
    void set_normal(int offset, int dimension, vertex_atrib_type type = vertex_atrib_type::float32);
    void set_color(int offset, int dimension, vertex_atrib_type type = vertex_atrib_type::float32);
    // k from 0 to 12; others are ignored.
    void set_tc(int k, int offset, int dimension, vertex_atrib_type type = vertex_atrib_type::float32);
    void set_element_type(element_type type);

    // Removes both buffers and returns to the defaults.
    void release();

    int vertex_buffer = -1;
    int index_buffer = -1;
    int vertex_count = 0;
    int index_count = 0;
    vertex_layout layout;
    int vertex_stride = 0;
    int index_size = 2;
    element_type element = element_type::triangles;

private:
    void set_attribute(vertex_attribute &attribute, int offset, int dimension, vertex_atrib_type type);
    void remove_vertex_buffer();
    void remove_index_buffer();
};

} // namespace zuk_render
