/*
 * Keeps two sets of books: `calls`, a list of what was asked, and `objects`, a map of what is
 * alive by handle. Creating operations take a handle from create() and then record it with add();
 * operations on an existing object go through use(), which notes a mistaken handle and lets the
 * run go on. Buffers keep their bytes in the object, so they can be read back after clear_calls(),
 * while texture pixels are in the call record alone. add() and copy_bytes() hold
 * zuk_memory::unmetered while they allocate.
 */
#include "tests/support/capturing_render_api.h"

#include "engine/memory/load_budget.h"
#include "engine/render/render_buffered_uniforms.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstring>

namespace test_support {

using namespace zuk_render;

namespace {

// Widens before multiplying, so 65536 by 65536 gives 4294967296 and not an int overflow; a zero or
// negative factor gives 0, for which copy_bytes() returns an empty copy.
unsigned long long product(int a, int b)
{
    return a > 0 && b > 0 ? static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b) : 0;
}

const char *kind_name(capturing_render_api::kind k)
{
    switch (k) {
    case capturing_render_api::kind::shader: return "shader";
    case capturing_render_api::kind::uniform_buffer: return "uniform buffer";
    case capturing_render_api::kind::vertex_buffer: return "vertex buffer";
    case capturing_render_api::kind::index_buffer: return "index buffer";
    case capturing_render_api::kind::texture: return "texture";
    default: return "target";
    }
}

} // namespace

capturing_render_api::capturing_render_api()
{
    for (int code = 0; code <= 12; ++code)
        supported_formats[code] = true;
}

std::string capturing_render_api::names(const std::vector<std::string> &skip) const
{
    std::string text;
    for (const render_call &call : calls) {
        if (std::find(skip.begin(), skip.end(), call.name) != skip.end())
            continue;
        if (!text.empty())
            text += ' ';
        text += call.name;
    }
    return text;
}

int capturing_render_api::count(const std::string &name) const
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const render_call &c) { return c.name == name; }));
}

// Searches from the newest call back. The pointer goes into `calls`, so the next recorded call or
// clear_calls() can leave it dangling: read it before using the api again.
const render_call *capturing_render_api::last(const std::string &name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

// Suits calls that record a handle first. draw and apply_state record no arguments and so never
// match, and clear starts with its colour flag, not a handle.
const render_call *capturing_render_api::first_with(const std::string &name, int handle) const
{
    for (const render_call &call : calls)
        if (call.name == name && !call.args.empty() && call.args[0] == handle)
            return &call;
    return nullptr;
}

int capturing_render_api::alive_count(kind k) const
{
    return static_cast<int>(
        std::count_if(objects.begin(), objects.end(), [&](const auto &entry) { return entry.second.type == k; }));
}

// The reference returned holds until the next add(), when `calls` may move its elements; callers
// fill in data, state or layout through it before recording anything else.
render_call &capturing_render_api::add(const char *name, std::initializer_list<long long> args)
{
    // The record grows with every call of the run: the test's memory, not the load's that
    // made the call (a real back end keeps nothing per call).
    const zuk_memory::unmetered test_memory;
    render_call &call = calls.emplace_back();
    call.name = name;
    call.args = args;
    return call;
}

// With fail_creates at 2, the next two calls give -1 and the third a handle. A failure uses up no
// number, and numbers are not reused after a removal, so a stale handle can't come to mean a newer
// object.
int capturing_render_api::create(kind k)
{
    if (fail_creates > 0) {
        --fail_creates;
        return -1;
    }
    const int handle = next_handle++;
    objects[handle].type = k;
    return handle;
}

// Adds, for example, "draw: 1003 is no live texture" to `errors` when the handle is unknown or of
// another kind. The pointer goes into the map, where it stays valid until that object is erased,
// whatever else is created.
capturing_render_api::object *capturing_render_api::use(int handle, kind k, const char *operation)
{
    auto it = objects.find(handle);
    if (it == objects.end() || it->second.type != k) {
        errors.push_back(std::string(operation) + ": " + std::to_string(handle) + " is no live " + kind_name(k));
        return nullptr;
    }
    return &it->second;
}

// The call is recorded even for a dead handle. An object of another kind is not erased: removing
// texture 1000 as a shader leaves the texture alive and adds an error.
void capturing_render_api::remove(int handle, kind k, const char *operation)
{
    add(operation, {handle});
    if (use(handle, k, operation))
        objects.erase(handle);
}

void capturing_render_api::check_state(const render_state &state, const char *operation)
{
    // A negative handle means nothing is bound there and is no error. The checks don't stop at the
    // first fault: a state with three dead handles adds three errors.
    auto check = [&](int handle, kind k) {
        if (handle >= 0)
            use(handle, k, operation);
    };
    check(state.viewport.target, kind::target);
    check(state.vertex_buffer, kind::vertex_buffer);
    check(state.index_buffer, kind::index_buffer);
    for (int layer : state.textures)
        check(layer, kind::texture);
    check(state.shader, kind::shader);
    check(state.uniform_buffer, kind::uniform_buffer);
}

int capturing_render_api::create_shader(const char *vertex_code, const char *pixel_code)
{
    const int handle = create(kind::shader);
    render_call &call = add("create_shader", {handle});
    const zuk_memory::unmetered test_memory; // the record's copy, as add() says
    const std::string vertex = vertex_code ? vertex_code : "";
    const std::string pixel = pixel_code ? pixel_code : "";
    // Vertex text "ab" and pixel text "c" give four bytes: a, b, 0, c.
    call.data.assign(vertex.begin(), vertex.end());
    call.data.push_back(0);
    call.data.insert(call.data.end(), pixel.begin(), pixel.end());
    // The uniforms are found once, by scanning both texts; get_uniforms_count() and get_uniform()
    // only read this list. A failed creation has no object to hold one.
    if (handle >= 0)
        objects[handle].uniforms = scan_shader_uniforms(vertex.c_str(), pixel.c_str());
    return handle;
}

int capturing_render_api::get_uniforms_count(int shader)
{
    object *o = use(shader, kind::shader, "get_uniforms_count");
    return o ? static_cast<int>(o->uniforms.size()) : 0;
}

uniform capturing_render_api::get_uniform(int shader, int index)
{
    object *o = use(shader, kind::shader, "get_uniform");
    if (!o || index < 0 || index >= static_cast<int>(o->uniforms.size()))
        return {};
    return o->uniforms[static_cast<std::size_t>(index)];
}

void capturing_render_api::remove_shader(int shader)
{
    remove(shader, kind::shader, "remove_shader");
}

int capturing_render_api::create_uniform_buffer(int shader)
{
    use(shader, kind::shader, "create_uniform_buffer");
    const int handle = create(kind::uniform_buffer);
    add("create_uniform_buffer", {handle, shader});
    return handle;
}

void capturing_render_api::set_uniform(int uniform_buffer, int index, const float *values, int count)
{
    render_call &call = add("set_uniform", {uniform_buffer, index, count});
    if (values && count > 0) {
        const zuk_memory::unmetered test_memory; // the record's copy, as add() says
        call.floats.assign(values, values + count);
    }
    use(uniform_buffer, kind::uniform_buffer, "set_uniform");
}

void capturing_render_api::remove_uniform_buffer(int uniform_buffer)
{
    remove(uniform_buffer, kind::uniform_buffer, "remove_uniform_buffer");
}

int capturing_render_api::create_buffer(kind k, const char *operation, const void *data, int element_size, int count,
                                        usage_hint usage)
{
    const int handle = create(k);
    render_call &call = add(operation, {handle, element_size, count, static_cast<long long>(usage)});
    const unsigned long long bytes = product(element_size, count);
    call.data = copy_bytes(data, bytes);
    // A buffer made without data has an empty record but contents of full size, filled with zeros
    // by resize(): stride 12 and count 4 give 48 zero bytes to read back.
    if (handle >= 0) {
        zuk_memory::unmetered record;
        objects[handle].bytes = static_cast<long long>(bytes);
        objects[handle].contents = call.data;
        objects[handle].contents.resize(bytes);
    }
    return handle;
}

// Replaces the whole buffer: `data` must hold as many bytes as the buffer was created with, since
// the size comes from the object and not from the caller. Null data leaves the contents as they
// were.
void capturing_render_api::update_buffer(int handle, kind k, const char *operation, const void *data)
{
    render_call &call = add(operation, {handle});
    if (object *o = use(handle, k, operation)) {
        call.data = copy_bytes(data, static_cast<unsigned long long>(o->bytes));
        zuk_memory::unmetered record;
        if (!call.data.empty())
            o->contents = call.data;
    }
}

// `out` must have room for the buffer's full size. A buffer of size 0 writes nothing and still
// returns true; false means a dead handle, which adds an error, or a null `out`, which by itself
// does not.
bool capturing_render_api::get_buffer_data(int handle, kind k, const char *operation, void *out)
{
    add(operation, {handle});
    object *o = use(handle, k, operation);
    if (!o || !out)
        return false;
    if (!o->contents.empty())
        std::memcpy(out, o->contents.data(), o->contents.size());
    return true;
}

int capturing_render_api::create_vertex_buffer(const void *data, int stride, int count, usage_hint usage)
{
    return create_buffer(kind::vertex_buffer, "create_vertex_buffer", data, stride, count, usage);
}

void capturing_render_api::set_vertex_layout(int vertex_buffer, vertex_layout layout)
{
    add("set_vertex_layout", {vertex_buffer}).layout = layout;
    use(vertex_buffer, kind::vertex_buffer, "set_vertex_layout");
}

void capturing_render_api::update_vertex_buffer(int vertex_buffer, const void *data)
{
    update_buffer(vertex_buffer, kind::vertex_buffer, "update_vertex_buffer", data);
}

bool capturing_render_api::get_vertex_data(int vertex_buffer, void *out)
{
    return get_buffer_data(vertex_buffer, kind::vertex_buffer, "get_vertex_data", out);
}

void capturing_render_api::remove_vertex_buffer(int vertex_buffer)
{
    remove(vertex_buffer, kind::vertex_buffer, "remove_vertex_buffer");
}

int capturing_render_api::create_index_buffer(const void *data, int index_size, int count, usage_hint usage)
{
    return create_buffer(kind::index_buffer, "create_index_buffer", data, index_size, count, usage);
}

void capturing_render_api::update_index_buffer(int index_buffer, const void *data)
{
    update_buffer(index_buffer, kind::index_buffer, "update_index_buffer", data);
}

bool capturing_render_api::get_index_data(int index_buffer, void *out)
{
    return get_buffer_data(index_buffer, kind::index_buffer, "get_index_data", out);
}

void capturing_render_api::remove_index_buffer(int index_buffer)
{
    remove(index_buffer, kind::index_buffer, "remove_index_buffer");
}

// The record of the calls is the test's memory, not the load's that makes them: a real back
// end's copies belong to the driver or to the frame's command buffer, which no load counts.
std::vector<unsigned char> capturing_render_api::copy_bytes(const void *data, unsigned long long bytes)
{
    if (!data || bytes == 0)
        return {};
    zuk_memory::unmetered record;
    const bool large = bytes >= platform::large_block_size;
    std::vector<unsigned char> copy;
    // The first spare that is big enough is taken, not the closest fit. Small copies don't use
    // one, so the spares stay for large data.
    const auto roomy = std::find_if(spares.begin(), spares.end(),
                                    [&](const std::vector<unsigned char> &s) { return s.capacity() >= bytes; });
    if (large && roomy != spares.end()) {
        copy.swap(*roomy);
        spares.erase(roomy);
    } else {
        // Reserving only allocates, so the pages can be prepared before resize() writes to them.
        copy.reserve(static_cast<size_t>(bytes));
        // Large images and bands of them: their pages made present at once, not one fault each.
        if (large)
            platform::prepare_large_block(copy.data(), copy.capacity());
    }
    copy.resize(static_cast<size_t>(bytes)); // zeros only past the size reused storage had
    std::memcpy(copy.data(), data, static_cast<size_t>(bytes));
    return copy;
}

void capturing_render_api::clear_calls()
{
    zuk_memory::unmetered record;
    // Storage below the large size is freed with the calls. Live objects and `errors` are left
    // alone, so handles made before go on working.
    for (render_call &call : calls)
        if (call.data.capacity() >= platform::large_block_size)
            spares.push_back(std::move(call.data));
    calls.clear();
}

int capturing_render_api::create_texture(const void *data, int width, int height, const texture_format &format,
                                         int mip_count)
{
    const int handle = create(kind::texture);
    render_call &call =
        add("create_texture", {handle, width, height, static_cast<long long>(format), mip_count, data ? 1 : 0});
    call.data = copy_bytes(data, get_texture_data_size(width, height, format, mip_count));
    // update_texture() gets no format from its caller, so the code is kept here for it to size the
    // rectangle's data.
    if (handle >= 0)
        objects[handle].bytes = static_cast<long long>(format);
    return handle;
}

int capturing_render_api::create_cubemap(const void *const *faces, int size, const texture_format &format,
                                         int mip_count)
{
    const int handle = create(kind::texture);
    render_call &call =
        add("create_cubemap", {handle, size, static_cast<long long>(format), mip_count, faces ? 1 : 0});
    if (faces) {
        zuk_memory::unmetered record;
        const unsigned long long face_bytes = get_texture_data_size(size, size, format, mip_count);
        for (int side = 0; side < 6; ++side) {
            // A null face gives an empty copy, which resize() fills with zeros, so that each side
            // starts at its number times face_bytes: with 64-byte faces, side 2 is at 128.
            std::vector<unsigned char> face = copy_bytes(faces[side], face_bytes);
            face.resize(face_bytes);
            call.data.insert(call.data.end(), face.begin(), face.end());
        }
    }
    if (handle >= 0)
        objects[handle].bytes = static_cast<long long>(format);
    return handle;
}

void capturing_render_api::update_texture(int texture, const void *data, int x, int y, int width, int height, int mip)
{
    render_call &call = add("update_texture", {texture, x, y, width, height, mip});
    if (object *o = use(texture, kind::texture, "update_texture"))
        call.data = copy_bytes(data, texture_level_size(static_cast<texture_format>(o->bytes), width, height));
}

void capturing_render_api::set_texture_wrap(int texture, wrap_mode s, wrap_mode t)
{
    add("set_texture_wrap", {texture, static_cast<long long>(s), static_cast<long long>(t)});
    use(texture, kind::texture, "set_texture_wrap");
}

void capturing_render_api::set_texture_filter(int texture, int minification, int magnification, int mip,
                                              int anisotropy)
{
    add("set_texture_filter", {texture, minification, magnification, mip, anisotropy});
    use(texture, kind::texture, "set_texture_filter");
}

// Answers false and leaves the output untouched, as no pixels are kept with the object; a test
// finds them in the data of the create or update call.
bool capturing_render_api::get_texture_data(int texture, int x, int y, int width, int height, void *)
{
    add("get_texture_data", {texture, x, y, width, height});
    use(texture, kind::texture, "get_texture_data");
    return false;
}

void capturing_render_api::remove_texture(int texture)
{
    remove(texture, kind::texture, "remove_texture");
}

bool capturing_render_api::is_texture_format_supported(texture_format format)
{
    const int code = static_cast<int>(format);
    return code >= 0 && code < 64 && supported_formats[code];
}

int capturing_render_api::create_target(int width, int height, int samples, const int *textures,
                                        const cubemap_side *sides, int count, int depth_texture)
{
    // Attachments are checked before the target is created. A negative entry is passed over; a
    // dead one adds an error, and the creation goes on all the same.
    for (int j = 0; j < count && textures; ++j)
        if (textures[j] >= 0)
            use(textures[j], kind::texture, "create_target");
    if (depth_texture >= 0)
        use(depth_texture, kind::texture, "create_target");
    const int handle = create(kind::target);
    // args: handle, width, height, samples, count, depth, then per attachment texture and side.
    render_call &call = add("create_target", {handle, width, height, samples, count, depth_texture});
    // Two attachments make ten arguments: six fixed, then texture and side twice. A null array is
    // recorded as -1 entries, so the places don't shift.
    for (int j = 0; j < count; ++j) {
        call.args.push_back(textures ? textures[j] : -1);
        call.args.push_back(sides ? static_cast<long long>(sides[j]) : -1);
    }
    return handle;
}

void capturing_render_api::resolve_target(int target)
{
    add("resolve_target", {target});
    use(target, kind::target, "resolve_target");
}

void capturing_render_api::remove_target(int target)
{
    remove(target, kind::target, "remove_target");
}

void capturing_render_api::clear(const viewport_state &viewport, bool color, bool depth, bool stencil)
{
    // The flags are recorded as 0 or 1. Only the viewport is set in the record's state, and the
    // target's handle is found there, not among the arguments.
    add("clear", {color, depth, stencil}).state.viewport = viewport;
    if (viewport.target >= 0)
        use(viewport.target, kind::target, "clear");
}

void capturing_render_api::draw(const render_state &state)
{
    add("draw", {}).state = state;
    check_state(state, "draw");
}

// No state is cached here, so there is nothing to reset and the call is only recorded.
void capturing_render_api::invalidate_cached_state() { add("invalidate_cached_state", {}); }

void capturing_render_api::apply_state(const render_state &state)
{
    add("apply_state", {}).state = state;
    check_state(state, "apply_state");
}

} // namespace test_support
