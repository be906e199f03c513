/*
 * Manages vertex and index buffers and draws them through the shared render state. bind copies the
 * handles, counts and element type there, and the static draw relies on those copies alone, so the
 * right object has to be bound first. Data and layout changes go straight to the render API, and
 * removing a buffer also takes it out of the shared state.
 */
#include "engine/render/vbo.h"

#include "engine/render/current_state.h"
#include "engine/render/render_api.h"
#include "engine/render/transform.h"

#include <cstdint>
#include <cstring>

namespace zuk_render {

void vbo::bind() const
{
    render_state &state = get_current_state();
    state.vertex_buffer = vertex_buffer;
    state.index_buffer = index_buffer;
    bound_vbo_values &bound = get_bound_vbo();
    bound.vertex_count = vertex_count;
    bound.index_count = index_count;
    bound.element = element;
}

void vbo::unbind()
{
    render_state &state = get_current_state();
    state.vertex_buffer = -1;
    state.index_buffer = -1;
}

void vbo::draw(int first, int count, element_type type, int instances)
{
    render_state &state = get_current_state();
    state.first = first;
    state.count = count;
    state.instances = instances;
    state.primitive = type;
    const bound_vbo_values &bound = get_bound_vbo();
    // With an index buffer bound the range counts indices, otherwise vertices.
    const int limit = state.index_buffer >= 0 ? bound.index_count : bound.vertex_count;
    // A negative start or length would reach before the buffer: drawn as out of range.
    if (first < 0 || count < 0 || static_cast<std::int64_t>(first) + count > limit)
        return;
    const transform &t = transform::get();
    // Copied at draw time, so matrices loaded after bind still take effect.
    std::memcpy(state.modelview, t.modelview.m, sizeof(state.modelview));
    std::memcpy(state.projection, t.projection.m, sizeof(state.projection));
    get_render_api()->draw(state);
}

void vbo::bind_and_draw() const
{
    bind();
    draw(0, vertex_count, element_type::triangle_strip, 1);
    unbind();
}

void vbo::remove_vertex_buffer()
{
    if (vertex_buffer >= 0) {
        get_render_api()->remove_vertex_buffer(vertex_buffer);
        render_state &state = get_current_state();
        // Another object's buffer may be bound by now, and that one must stay.
        if (state.vertex_buffer == vertex_buffer)
            state.vertex_buffer = -1;
    }
    vertex_buffer = -1;
    vertex_stride = 0;
    vertex_count = 0;
}

void vbo::remove_index_buffer()
{
    if (index_buffer >= 0) {
        get_render_api()->remove_index_buffer(index_buffer);
        render_state &state = get_current_state();
        if (state.index_buffer == index_buffer)
            state.index_buffer = -1;
    }
    index_buffer = -1;
    index_size = 2;
    index_count = 0;
}

bool vbo::set_vertex_data(const void *data, int stride, int count)
{
    render_api_interface *api = get_render_api();
    // The same stride and count keep the handle, so copies and a current binding remain valid.
    if (vertex_buffer >= 0 && stride == vertex_stride && count == vertex_count) {
        api->update_vertex_buffer(vertex_buffer, data);
        return true;
    }
    // A changed size needs a new buffer. The old one goes first, so a failure, or a count of 0,
    // leaves none.
    remove_vertex_buffer();
    if (count <= 0)
        return false;
    vertex_buffer = api->create_vertex_buffer(data, stride, count, usage_hint::static_draw);
    if (vertex_buffer < 0)
        return false;
    vertex_stride = stride;
    vertex_count = count;
    // Each new buffer receives the stored layout, so attributes may be set before the data as well
    // as after it.
    api->set_vertex_layout(vertex_buffer, layout);
    return true;
}

bool vbo::set_index_data(const void *data, int size, int count)
{
    // Unlike vertex data, indices always get a new buffer. If the old one was bound, this takes it
    // out of the state, and bind must be called again before an indexed draw.
    remove_index_buffer();
    index_buffer = get_render_api()->create_index_buffer(data, size, count, usage_hint::static_draw);
    if (index_buffer < 0)
        return false;
    index_size = size;
    index_count = count;
    return true;
}

void vbo::set_attribute(vertex_attribute &attribute, int offset, int dimension, vertex_atrib_type type)
{
    // Offset and dimension are stored in one byte each, so they have to lie within 0 to 255.
    attribute.offset = static_cast<std::uint8_t>(offset);
    attribute.dimension = static_cast<std::uint8_t>(dimension);
    attribute.type = type;
    if (vertex_buffer >= 0)
        get_render_api()->set_vertex_layout(vertex_buffer, layout);
}

void vbo::set_vertex_pos(int offset, int dimension, vertex_atrib_type type)
{
    set_attribute(layout.position, offset, dimension, type);
}

void vbo::set_normal(int offset, int dimension, vertex_atrib_type type)
{
    set_attribute(layout.normal, offset, dimension, type);
}

void vbo::set_color(int offset, int dimension, vertex_atrib_type type)
{
    set_attribute(layout.color, offset, dimension, type);
}

void vbo::set_tc(int k, int offset, int dimension, vertex_atrib_type type)
{
    if (k < 0 || k >= max_texcoord_sets)
        return;
    set_attribute(layout.texcoord[k], offset, dimension, type);
}

void vbo::set_element_type(element_type type)
{
    element = type;
    // While this vertex buffer is bound, the bound copy of the element type is changed too, which
    // saves another bind.
    if (vertex_buffer >= 0 && get_current_state().vertex_buffer == vertex_buffer)
        get_bound_vbo().element = type;
}

void vbo::release()
{
    remove_vertex_buffer();
    remove_index_buffer();
    // The attributes return to their defaults and must be set again before reuse; element keeps
    // its value.
    layout = vertex_layout{};
}

} // namespace zuk_render
