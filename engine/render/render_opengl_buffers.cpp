// Vertex and index buffers of the OpenGL back end.

#include "engine/log/log.h"
#include "engine/render/opengl_state.h"
#include "engine/render/render_opengl.h"

#include <cstdint>

namespace zuk_render {

using namespace opengl;

namespace {

// Hints other than static and stream count as dynamic. The hint guides the driver's placement of
// the data and does not limit how the buffer may be used.
GLenum gl_usage(usage_hint usage)
{
    switch (usage) {
    case usage_hint::static_draw: return GL_STATIC_DRAW;
    case usage_hint::stream_draw: return GL_STREAM_DRAW;
    default: return GL_DYNAMIC_DRAW;
    }
}

// Bytes of a buffer, or -1 when the sizes make no buffer.
GLsizeiptr buffer_size(int element_size, int count)
{
    // A count of 0 is allowed and gives an empty buffer. The product is formed in 64 bits before
    // the limit test: 65536 times 32768 is 2147483648, one past the largest 32-bit int, and gives
    // -1.
    if (element_size <= 0 || count < 0)
        return -1;
    const std::int64_t bytes = std::int64_t{element_size} * count;
    return bytes <= INT32_MAX ? static_cast<GLsizeiptr>(bytes) : -1;
}

} // namespace

// Zeroing the name makes a second release harmless, since the delete is skipped for name 0.
void opengl::vertex_buffer_entry::release()
{
    if (name)
        gl.DeleteBuffers(1, &name);
    name = 0;
}

void opengl::index_buffer_entry::release()
{
    if (name)
        gl.DeleteBuffers(1, &name);
    name = 0;
}

// Returns a handle, or -1 when the buffer functions are not available or the sizes are refused.
// Both checks come before take(), so a failed call uses up no pool entry. Null data reserves the
// storage and leaves its contents undefined.
int render_opengl::create_vertex_buffer(const void *data, int stride, int count, usage_hint usage)
{
    if (!load_buffers())
        return -1;
    const GLsizeiptr size = buffer_size(stride, count);
    if (size < 0) {
        zuk_log::get_log() << "Invalid vertex buffer: stride " << stride << ", count " << count << "\n";
        return -1;
    }
    const int handle = vertex_buffers().take();
    vertex_buffer_entry *entry = vertex_buffers().get(handle);
    gl.GenBuffers(1, &entry->name);
    gl.BindBuffer(GL_ARRAY_BUFFER, entry->name);
    gl.BufferData(GL_ARRAY_BUFFER, size, data, gl_usage(usage));
    entry->stride = stride;
    entry->count = count;
    entry->usage = usage;
    // The next draw must point the arrays at this buffer.
    cache().vertex_buffer = -1;
    return handle;
}

// Only stores the layout, without a GL call; setup_vertex_arrays() reads it when a draw switches
// to this buffer. Unknown handles are ignored.
void render_opengl::set_vertex_layout(int vertex_buffer, vertex_layout layout)
{
    if (vertex_buffer_entry *entry = vertex_buffers().get(vertex_buffer))
        entry->layout = layout;
}

// Replaces the whole contents, so data has to hold stride times count bytes as given at creation.
// With null data the buffer keeps its size but its contents become undefined.
void render_opengl::update_vertex_buffer(int vertex_buffer, const void *data)
{
    vertex_buffer_entry *entry = vertex_buffers().get(vertex_buffer);
    if (!entry)
        return;
    const GLsizeiptr size = buffer_size(entry->stride, entry->count);
    gl.BindBuffer(GL_ARRAY_BUFFER, entry->name);
    cache().vertex_buffer = -1;
    // Fresh storage first, so the driver need not wait for draws still reading the old.
    gl.BufferData(GL_ARRAY_BUFFER, size, nullptr, gl_usage(entry->usage));
    if (data)
        gl.BufferSubData(GL_ARRAY_BUFFER, 0, size, data);
}

// Copies the whole buffer out, so out needs room for stride times count bytes: 3200 for 100
// vertices of 32 bytes.
bool render_opengl::get_vertex_data(int vertex_buffer, void *out)
{
    vertex_buffer_entry *entry = vertex_buffers().get(vertex_buffer);
    if (!entry || !out)
        return false;
    gl.BindBuffer(GL_ARRAY_BUFFER, entry->name);
    // The bind above went round the draw code, so the cached handle is dropped and the next draw
    // binds and sets up its own buffer.
    cache().vertex_buffer = -1;
    gl.GetBufferSubData(GL_ARRAY_BUFFER, 0, buffer_size(entry->stride, entry->count), out);
    return true;
}

void render_opengl::remove_vertex_buffer(int vertex_buffer)
{
    if (!vertex_buffers().get(vertex_buffer))
        return;
    // The binding and the cached handle are cleared before the handle goes back, so that the cache
    // does not go on naming a removed buffer.
    if (cache().vertex_buffer == vertex_buffer) {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        cache().vertex_buffer = -1;
    }
    vertex_buffers().give_back(vertex_buffer);
}

int render_opengl::create_index_buffer(const void *data, int index_size, int count, usage_hint usage)
{
    if (!load_buffers())
        return -1;
    const GLsizeiptr size = buffer_size(index_size, count);
    // The draw reads 16- or 32-bit indices; any other size would read past the data.
    if (size < 0 || (index_size != 2 && index_size != 4)) {
        zuk_log::get_log() << "Invalid index buffer: index size " << index_size << ", count " << count << "\n";
        return -1;
    }
    const int handle = index_buffers().take();
    index_buffer_entry *entry = index_buffers().get(handle);
    gl.GenBuffers(1, &entry->name);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, entry->name);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, size, data, gl_usage(usage));
    entry->index_size = index_size;
    entry->count = count;
    entry->usage = usage;
    // The new buffer is now the bound one, so the cache must not claim that an earlier buffer
    // still is.
    cache().index_buffer = -1;
    return handle;
}

void render_opengl::update_index_buffer(int index_buffer, const void *data)
{
    index_buffer_entry *entry = index_buffers().get(index_buffer);
    if (!entry)
        return;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, entry->name);
    cache().index_buffer = -1;
    // Sends storage and data in one call at the size fixed at creation; the count cannot change
    // here.
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, buffer_size(entry->index_size, entry->count), data,
                  gl_usage(entry->usage));
}

// False means that the handle is unknown or out is null, and nothing is written then. Otherwise
// out receives index_size times count bytes.
bool render_opengl::get_index_data(int index_buffer, void *out)
{
    index_buffer_entry *entry = index_buffers().get(index_buffer);
    if (!entry || !out)
        return false;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, entry->name);
    cache().index_buffer = -1;
    gl.GetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, buffer_size(entry->index_size, entry->count), out);
    return true;
}

void render_opengl::remove_index_buffer(int index_buffer)
{
    if (!index_buffers().get(index_buffer))
        return;
    if (cache().index_buffer == index_buffer) {
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        cache().index_buffer = -1;
    }
    index_buffers().give_back(index_buffer);
}

} // namespace zuk_render
