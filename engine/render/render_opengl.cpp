/*
 * Turns a render_state into GL calls, using a cached copy of the GL state to leave out many that
 * would change nothing. A draw checks its handles and range first, then applies viewport,
 * matrices, fixed state and textures, then the shader, the buffers and their client arrays, and
 * last issues the GL draw. The object pools and the cache are shared with the buffer code through
 * accessor functions, so code that changes a cached GL binding has to correct the cache as well.
 * After GL calls made elsewhere, invalidate_cached_state() has to run before the next draw, or
 * needed calls are skipped.
 */
#include "engine/render/render_opengl.h"

#include "engine/render/opengl_state.h"

#include <cstdint>
#include <cstring>

namespace zuk_render {

using namespace opengl;

namespace opengl {

// A function-local static is built on first use, so the pool does not depend on the order in which
// source files are initialised. Each call returns the same pool, which is what lets a handle made
// in one source file resolve in another.
object_pool<shader_entry> &shaders()
{
    static object_pool<shader_entry> pool;
    return pool;
}

object_pool<vertex_buffer_entry> &vertex_buffers()
{
    static object_pool<vertex_buffer_entry> pool;
    return pool;
}

object_pool<index_buffer_entry> &index_buffers()
{
    static object_pool<index_buffer_entry> pool;
    return pool;
}

object_pool<texture_entry> &textures()
{
    static object_pool<texture_entry> pool;
    return pool;
}

object_pool<target_entry> &targets()
{
    static object_pool<target_entry> pool;
    return pool;
}

// The record of what GL was last told. If it drifts from the real state, the comparisons below
// skip calls that were needed.
state_cache &cache()
{
    static state_cache c;
    return c;
}

namespace {

// Which client arrays are really enabled is unknown at start and after someone
// else touched GL state: the next vertex setup then sets every one explicitly.
bool client_arrays_unknown = true;

// The table is indexed by the enum's number, so its order has to follow blend_mode: code 4 gives
// GL_SRC_ALPHA, while code 10 is out of range and gives GL_ONE.
GLenum gl_blend(blend_mode mode)
{
    static constexpr GLenum forms[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR,          GL_ONE_MINUS_SRC_COLOR,
                                       GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR,    GL_ONE_MINUS_DST_COLOR,
                                       GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
    const int code = static_cast<int>(mode);
    return code >= 0 && code < 10 ? forms[code] : GL_ONE;
}

GLenum gl_attribute_type(vertex_atrib_type type)
{
    switch (type) {
    case vertex_atrib_type::half_float: return GL_HALF_FLOAT;
    case vertex_atrib_type::unsigned_byte: return GL_UNSIGNED_BYTE;
    default: return GL_FLOAT;
    }
}

GLenum gl_primitive(element_type type)
{
    switch (type) {
    case element_type::triangles: return GL_TRIANGLES;
    case element_type::triangle_strip: return GL_TRIANGLE_STRIP;
    case element_type::points: return GL_POINTS;
    case element_type::lines: return GL_LINES;
    case element_type::line_strip: return GL_LINE_STRIP;
    }
    return 0xffff; // GL refuses the draw
}

void set_enabled(GLenum capability, bool on)
{
    if (on)
        gl.Enable(capability);
    else
        gl.Disable(capability);
}

// Asks the context once and keeps the answer for later calls. A query that leaves units at 0
// counts as one coordinate set.
GLint max_texture_coords()
{
    static GLint units = 0;
    if (units <= 0) {
        gl.GetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
        if (units <= 0)
            units = 1;
    }
    return units;
}

// Points the client arrays at the bound vertex buffer as its layout says.
void setup_vertex_arrays(const vertex_buffer_entry &buffer)
{
    state_cache &c = cache();
    const vertex_layout &next = buffer.layout;
    // Invalidation blanks the cached layout, which reads as every array being off although GL may
    // still have some on. With force set, the optional arrays are switched on or off whatever the
    // cache says.
    const bool force = client_arrays_unknown;
    const GLsizei stride = buffer.stride;
    auto offset = [](const vertex_attribute &a) {
        return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(a.offset));
    };

    // With a buffer bound, the pointer argument is a byte offset into it. The null here is offset
    // 0, so the position has to come first in each vertex.
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.VertexPointer(next.position.dimension, gl_attribute_type(next.position.type), stride, nullptr);

    // Coordinate sets beyond what the context has would land on another unit.
    const int sets = std::min<int>(max_texcoord_sets, max_texture_coords());
    for (int k = 0; k < sets; ++k) {
        const vertex_attribute &a = next.texcoord[k];
        const bool was_on = c.layout.texcoord[k].dimension > 0;
        if (a.dimension > 0) {
            // The enable and the pointer call both act on the selected client unit, so the
            // selection has to precede them; set 2 goes to GL_TEXTURE2.
            gl.ClientActiveTexture(GL_TEXTURE0 + k);
            if (!was_on || force)
                gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.TexCoordPointer(a.dimension, gl_attribute_type(a.type), stride, offset(a));
        } else if (was_on || force) {
            gl.ClientActiveTexture(GL_TEXTURE0 + k);
            gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }

    if (next.normal.dimension > 0) {
        if (c.layout.normal.dimension == 0 || force)
            gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.NormalPointer(gl_attribute_type(next.normal.type), stride, offset(next.normal));
    } else if (c.layout.normal.dimension > 0 || force) {
        // An array left on from the previous layout would go on being read through its old
        // pointer.
        gl.DisableClientState(GL_NORMAL_ARRAY);
    }

    if (next.color.dimension > 0) {
        if (c.layout.color.dimension == 0 || force)
            gl.EnableClientState(GL_COLOR_ARRAY);
        gl.ColorPointer(next.color.dimension, gl_attribute_type(next.color.type), stride, offset(next.color));
    } else if (c.layout.color.dimension > 0 || force) {
        gl.DisableClientState(GL_COLOR_ARRAY);
    }

    // Stored only now, because the tests above need the previous layout to know which arrays were
    // on.
    c.layout = next;
    client_arrays_unknown = false;
}

} // namespace

// Puts a texture on a layer, or empties the layer when the handle names no texture. Layers outside
// 0 to max_texture_layers - 1 are ignored.
void bind_texture(int layer, int texture)
{
    state_cache &c = cache();
    if (layer < 0 || layer >= max_texture_layers)
        return;
    if (layer != c.active_layer) {
        if (!gl.ActiveTexture && layer != 0)
            return; // no texture-layer switches without the entry point
        c.active_layer = layer;
        if (gl.ActiveTexture)
            gl.ActiveTexture(GL_TEXTURE0 + layer);
    }
    const int previous = c.layer_textures[layer];
    texture_entry *next = textures().get(texture);
    c.layer_textures[layer] = next ? texture : -1;
    if (next) {
        gl.BindTexture(next->target, next->name);
    } else if (texture_entry *old = textures().get(previous)) {
        // GL keeps a separate binding for each target of a unit, so emptying a layer needs the old
        // texture's target. If the old handle no longer resolves, no GL bind is made.
        gl.BindTexture(old->target, 0);
    }
}

// Selects a shader's program unless the cache says it is already in use. A handle without a
// program selects program 0 and is cached as -1, so asking for that handle again looks it up
// afresh.
void bind_shader(int shader)
{
    state_cache &c = cache();
    if (shader == c.shader || !load_shaders())
        return;
    shader_entry *entry = shaders().get(shader);
    if (!entry || !entry->program) {
        gl.UseProgram(0);
        c.shader = -1;
        return;
    }
    gl.UseProgram(entry->program);
    c.shader = shader;
}

// Sends the viewport fields that differ from the cached ones, or sends them regardless of the
// comparison when the cache is marked invalid. The cache is overwritten at the very end, since
// each test needs the previous values.
void apply_viewport(const viewport_state &v)
{
    state_cache &c = cache();
    const bool invalid = c.viewport_invalid;
    if ((v.target != c.viewport.target || invalid) && load_framebuffers()) {
        target_entry *target = targets().get(v.target);
        // A handle that resolves to no target means drawing to the window.
        const GLuint framebuffer = target ? target->framebuffer : window_framebuffer();
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        const bool depth_only = target && target->depth_only;
        if (depth_only != c.depth_only || invalid) {
            // The window's own framebuffer keeps its own draw buffer.
            if (framebuffer != 0) {
                // A depth-only target has no colour image, so its draw and read buffers are set to
                // none; some GL versions otherwise treat such a framebuffer as incomplete.
                gl.DrawBuffer(depth_only ? GL_NONE : GL_COLOR_ATTACHMENT0);
                gl.ReadBuffer(depth_only ? GL_NONE : GL_COLOR_ATTACHMENT0);
            }
            c.depth_only = depth_only;
        }
    }
    if (invalid || v.x != c.viewport.x || v.y != c.viewport.y || v.width != c.viewport.width ||
        v.height != c.viewport.height)
        gl.Viewport(v.x, v.y, v.width, v.height);
    // The colours are compared as bytes, so 0.0 and -0.0 count as different, which costs no more
    // than a redundant call.
    if (invalid || std::memcmp(v.clear_color, c.viewport.clear_color, sizeof v.clear_color) != 0)
        gl.ClearColor(v.clear_color[0], v.clear_color[1], v.clear_color[2], v.clear_color[3]);
    if (invalid || v.clear_depth != c.viewport.clear_depth)
        gl.ClearDepth(v.clear_depth);
    if (invalid || (v.scissor_enabled != 0) != (c.viewport.scissor_enabled != 0))
        set_enabled(GL_SCISSOR_TEST, v.scissor_enabled != 0);
    if (invalid || v.scissor_x != c.viewport.scissor_x || v.scissor_y != c.viewport.scissor_y ||
        v.scissor_width != c.viewport.scissor_width || v.scissor_height != c.viewport.scissor_height)
        gl.Scissor(v.scissor_x, v.scissor_y, v.scissor_width, v.scissor_height);
    c.viewport_invalid = false;
    c.viewport = v;
}

// Relies on GL numbering the six cube faces consecutively from positive X: code 3 gives
// GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. Any code outside 0 to 5 gives the texture's own target.
GLenum face_target(const texture_entry &texture, cubemap_side side)
{
    const int code = static_cast<int>(side);
    if (code >= 0 && code < 6)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(code);
    return texture.target;
}

} // namespace opengl

render_opengl &render_opengl::instance()
{
    static render_opengl backend;
    return backend;
}

// A cached 0 means the limit is not known yet, so a call made before GL can be loaded returns 0
// and a later one asks again.
unsigned render_opengl::get_max_texture_dimension()
{
    state_cache &c = cache();
    if (c.max_texture_size == 0 && load_base())
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &c.max_texture_size);
    return c.max_texture_size > 0 ? static_cast<unsigned>(c.max_texture_size) : 0;
}

// Here a negative cached value means not asked yet, because 0 could be a real answer. If the query
// leaves it negative, 1 is stored.
unsigned render_opengl::get_max_target_attachments()
{
    state_cache &c = cache();
    if (c.max_attachments < 0) {
        if (!load_base())
            return 0;
        gl.GetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &c.max_attachments);
        if (c.max_attachments < 0)
            c.max_attachments = 1;
    }
    return static_cast<unsigned>(c.max_attachments);
}

unsigned render_opengl::get_max_target_msaa()
{
    state_cache &c = cache();
    if (c.max_samples < 0) {
        if (!load_base())
            return 0;
        GLint samples = 0;
        gl.GetIntegerv(GL_MAX_SAMPLES, &samples);
        c.max_samples = samples < 1 ? 1 : samples;
    }
    return static_cast<unsigned>(c.max_samples);
}

// Brings GL to the given state, with the viewport and target first and the textures last. Both
// matrices are loaded on every call; the settings after them are sent only when they differ from
// the cache or the cache is invalid.
void render_opengl::apply_state(const render_state &s)
{
    if (!load_base())
        return;
    state_cache &c = cache();
    apply_viewport(s.viewport);

    gl.MatrixMode(GL_PROJECTION);
    gl.LoadMatrixf(s.projection);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadMatrixf(s.modelview);

    const bool invalid = c.state_invalid;
    const bool blend = s.blend != 0;
    if (invalid || blend != c.blend) {
        set_enabled(GL_BLEND, blend);
        c.blend = blend;
    }
    if (invalid || s.blend_src != c.blend_src || s.blend_dst != c.blend_dst) {
        // The factors of the state apply to colour only. Alpha uses one and one, so source 0.25
        // over destination 0.5 gives 0.75.
        if (has_blend_func_separate())
            gl.BlendFuncSeparate(gl_blend(s.blend_src), gl_blend(s.blend_dst), GL_ONE, GL_ONE);
        c.blend_src = s.blend_src;
        c.blend_dst = s.blend_dst;
    }
    const bool cull = s.cull != 0;
    if (invalid || cull != c.cull) {
        set_enabled(GL_CULL_FACE, cull);
        c.cull = cull;
    }
    if (invalid || s.cull_mode != c.cull_mode) {
        gl.FrontFace(s.cull_mode == cull_order::cw ? GL_CW : GL_CCW);
        c.cull_mode = s.cull_mode;
    }
    const bool depth_test = s.depth_test != 0;
    if (invalid || depth_test != c.depth_test) {
        set_enabled(GL_DEPTH_TEST, depth_test);
        c.depth_test = depth_test;
    }
    if (invalid || s.depth_comp != c.depth_comp) {
        // The codes are not in GL's own order (GL has less-or-equal third).
        static const GLenum functions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_GREATER,
                                            GL_GEQUAL, GL_NOTEQUAL, GL_LEQUAL, GL_ALWAYS};
        // The table turns the engine's code into GL's function: code 6 is GL_LEQUAL. A code
        // outside 0 to 7 leaves the GL function unchanged.
        const int code = static_cast<int>(s.depth_comp);
        if (code >= 0 && code <= 7)
            gl.DepthFunc(functions[code]);
        c.depth_comp = s.depth_comp;
    }
    if (invalid || s.depth_write != c.depth_write) {
        gl.DepthMask(s.depth_write ? GL_TRUE : GL_FALSE);
        c.depth_write = s.depth_write;
    }
    if (invalid || s.color_write != c.color_write) {
        const GLboolean on = s.color_write ? GL_TRUE : GL_FALSE;
        gl.ColorMask(on, on, on, on);
        c.color_write = s.color_write;
    }
    for (int layer = 0; layer < max_texture_layers; ++layer) {
        if (c.layer_textures[layer] != s.textures[layer])
            bind_texture(layer, s.textures[layer]);
    }
    c.state_invalid = false;
}

// The viewport is applied first because it selects the framebuffer to clear, and its scissor
// rectangle, when enabled, limits the cleared area.
void render_opengl::clear(const viewport_state &viewport, bool color, bool depth, bool stencil)
{
    if (!load_base())
        return;
    state_cache &c = cache();
    apply_viewport(viewport);
    GLbitfield mask = 0;
    if (color) {
        // GL's write masks also hold back clears, so a mask that is off is opened first. Recording
        // this in the cache lets the next apply_state() close it again if its state asks for that.
        if (!c.color_write) {
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            c.color_write = true;
        }
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        if (!c.depth_write) {
            gl.DepthMask(GL_TRUE);
            c.depth_write = true;
        }
    }
    if (stencil)
        mask |= GL_STENCIL_BUFFER_BIT;
    gl.Clear(mask);
}

// Draws vertices, or indices when index_buffer is not negative. An index handle that does not
// resolve cancels the draw instead of falling back to plain vertices.
void render_opengl::draw(const render_state &s)
{
    if (s.vertex_buffer < 0 || s.shader < 0 || !load_base())
        return;
    vertex_buffer_entry *vertices = vertex_buffers().get(s.vertex_buffer);
    if (!vertices)
        return;
    index_buffer_entry *indices = s.index_buffer >= 0 ? index_buffers().get(s.index_buffer) : nullptr;
    if (s.index_buffer >= 0 && !indices)
        return;
    // Nothing past the end of the buffers is drawn.
    const std::int64_t limit = indices ? indices->count : vertices->count;
    // The sum is taken in 64 bits, so a large first plus count cannot wrap round and pass the
    // test. With 36 indices, first 30 and count 6 is the last range of six that fits.
    if (s.first < 0 || s.count < 0 || std::int64_t{s.first} + s.count > limit)
        return;

    apply_state(s);
    bind_shader(s.shader);

    state_cache &c = cache();
    if (c.vertex_buffer != s.vertex_buffer) {
        // The pointer calls in setup_vertex_arrays() capture whichever buffer is bound at that
        // moment, so the bind has to come first.
        gl.BindBuffer(GL_ARRAY_BUFFER, vertices->name);
        setup_vertex_arrays(*vertices);
        c.vertex_buffer = s.vertex_buffer;
    }

    const GLenum mode = gl_primitive(s.primitive);
    // One instance or fewer takes the plain call, as does any count when the context has no
    // instanced draw.
    const bool instanced = s.instances > 1 && has_instanced_draw();
    if (indices) {
        if (c.index_buffer != s.index_buffer) {
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
            c.index_buffer = s.index_buffer;
        }
        const GLenum type = indices->index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // The element buffer is bound, so GL takes this pointer as a byte offset: first 6 becomes
        // 12 with 16-bit indices and 24 with 32-bit ones.
        const void *offset =
            reinterpret_cast<const void *>(static_cast<std::uintptr_t>(s.first) * (indices->index_size == 4 ? 4 : 2));
        if (instanced)
            gl.DrawElementsInstanced(mode, s.count, type, offset, s.instances);
        else
            gl.DrawElements(mode, s.count, type, offset);
    } else {
        if (instanced)
            gl.DrawArraysInstanced(mode, s.first, s.count, s.instances);
        else
            gl.DrawArrays(mode, s.first, s.count);
    }
}

// Forgets the cached bindings and marks the rest as unknown, for use after other code has touched
// GL. Without loaded GL functions only the cache is reset.
void render_opengl::invalidate_cached_state()
{
    state_cache &c = cache();
    c.viewport_invalid = true;
    c.state_invalid = true;
    c.vertex_buffer = -1;
    c.index_buffer = -1;
    c.shader = -1;
    c.active_layer = -1;
    c.layout = vertex_layout{};
    client_arrays_unknown = true;
    if (!load_base()) {
        for (int &t : c.layer_textures)
            t = -1;
        return;
    }
    for (int layer = 0; layer < max_texture_layers; ++layer) {
        c.layer_textures[layer] = -1;
        if (gl.ActiveTexture) {
            gl.ActiveTexture(GL_TEXTURE0 + layer);
            c.active_layer = layer;
        } else if (layer > 0) {
            break;
        }
        // Other code may have left a texture on either target, and the cached handle cannot tell
        // which, so both are emptied.
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
}

} // namespace zuk_render
