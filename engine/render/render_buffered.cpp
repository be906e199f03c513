/*
 * Turns render calls into a stream of 32-bit words and plays it later on a real back end. Creates
 * answer at once with an id of their own; the back end's handle exists only after the replay,
 * which translates ids through a table. Frames move through three stages: commit passes a recorded
 * one from record to pending, push passes it from pending to replay, and execute runs it. The
 * atomic pending_full decides which side may touch pending. Handles and freed ids travel back the
 * opposite way, so an id is reused only after its removal has been replayed.
 */
#include "engine/render/render_buffered.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/render/render_buffered_uniforms.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zuk_render {

namespace {

// The operations, numbered as they appear in the command stream.
enum command : std::uint32_t {
    // The values index fixed_words and select the case in execute, so a new operation needs its
    // number, its entry in that table and its replay code together.
    cmd_clear = 0,
    cmd_apply_state = 1,
    cmd_draw = 2,
    cmd_set_uniform = 3,
    cmd_resolve_target = 4,
    cmd_create_shader = 5,
    cmd_remove_shader = 6,
    cmd_create_uniform_buffer = 7,
    cmd_remove_uniform_buffer = 8,
    cmd_create_vertex_buffer = 9,
    cmd_set_vertex_layout = 10,
    cmd_update_vertex_buffer = 11,
    cmd_remove_vertex_buffer = 12,
    cmd_create_index_buffer = 13,
    cmd_update_index_buffer = 14,
    cmd_remove_index_buffer = 15,
    cmd_create_texture = 16,
    cmd_create_cubemap = 17,
    cmd_update_texture = 18,
    cmd_set_texture_wrap = 19,
    cmd_set_texture_filter = 20,
    cmd_remove_texture = 21,
    cmd_create_target = 22,
    cmd_remove_target = 23,
    cmd_invalidate_cached_state = 24,
    // Bounds the codes that execute accepts and sizes fixed_words.
    command_count = 25,
};

// The division drops a remainder, so each of these structs must have a size that is a multiple of
// four; otherwise the copy into the stream would run past the words reserved for it.
constexpr std::size_t viewport_words = sizeof(viewport_state) / 4;
constexpr std::size_t state_words = sizeof(render_state) / 4;
constexpr std::size_t layout_words = sizeof(vertex_layout) / 4;
// Id, width, height, samples and count, then the texture and side slots, then the depth texture: 5
// + 2 x 16 + 1 = 38 words, whatever the real attachment count is.
constexpr std::size_t target_words = 5 + 2 * max_target_attachments + 1;

// Largest byte count that one command carries (it travels in one word).
constexpr std::uint64_t max_command_bytes = 0xfffffff0u;

// Fixed payload words after the command word, by operation.
constexpr std::size_t fixed_words[command_count] = {
    viewport_words + 1, state_words, state_words, 3, 1, 3, 1, 2, 1, 4, 1 + layout_words, 2, 1, 4, 2, 1,
    6, 6, 7, 3, 5, 1, target_words, 1, 0};

// Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2 words, 0 bytes give none.
constexpr std::size_t words_for(std::uint64_t bytes) { return static_cast<std::size_t>((bytes + 3) / 4); }

// Multiplies in 64 bits, so two large ints cannot overflow. Zero or negative factors count as no
// data. Recording and replay both size buffer data with it and therefore agree on how many words
// follow a create.
std::uint64_t product(int a, int b)
{
    // Tested before the casts, which would turn a negative factor into a huge unsigned one.
    if (a <= 0 || b <= 0)
        return 0;
    return static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
}

// With as_int this carries negative values through the stream unchanged: -1 is stored as
// 0xffffffff and comes back as -1.
std::uint32_t word(int value) { return static_cast<std::uint32_t>(value); }
int as_int(std::uint32_t value) { return static_cast<int>(value); }

// Byte offsets of the handles inside a render_state, to translate them in place.
constexpr std::size_t state_handle_offsets[] = {
    offsetof(render_state, viewport) + offsetof(viewport_state, target),
    offsetof(render_state, vertex_buffer),
    offsetof(render_state, index_buffer),
    offsetof(render_state, textures) + 0 * sizeof(int),
    offsetof(render_state, textures) + 1 * sizeof(int),
    offsetof(render_state, textures) + 2 * sizeof(int),
    offsetof(render_state, textures) + 3 * sizeof(int),
    offsetof(render_state, textures) + 4 * sizeof(int),
    offsetof(render_state, textures) + 5 * sizeof(int),
    offsetof(render_state, textures) + 6 * sizeof(int),
    offsetof(render_state, textures) + 7 * sizeof(int),
    offsetof(render_state, shader),
    offsetof(render_state, uniform_buffer),
};

// Copies a fixed-size block as 16-byte pieces. The state blocks are copied on every
// draw; a plain memcpy of this size compiles to a string move, several times slower.
template <std::size_t Bytes, std::size_t... I>
inline void copy_pieces(void *to, const void *from, std::index_sequence<I...>)
{
    // The pieces cover the whole multiples of 16 and one shorter copy takes the rest: for 100
    // bytes, six pieces cover 0 to 95 and the last copy moves 4 bytes from offset 96.
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    (std::memcpy(d + I * 16, s + I * 16, 16), ...);
    if constexpr (Bytes % 16 != 0)
        std::memcpy(d + Bytes / 16 * 16, s + Bytes / 16 * 16, Bytes % 16);
}

// Builds the list of piece numbers at compile time, so the copy has no run-time loop. Both blocks
// must hold Bytes bytes and must not overlap.
template <std::size_t Bytes> inline void copy_block(void *to, const void *from)
{
    copy_pieces<Bytes>(to, from, std::make_index_sequence<Bytes / 16>{});
}

} // namespace

// Makes room for n more words after the count in use. The storage moves, so a pointer into the
// array from before the call is dead afterwards; the recording methods therefore fill a command's
// fixed words before they append its data.
void render_buffered::word_array::grow(std::size_t n)
{
    // The frame's command words belong to the program, not to the load that happens to
    // record when they grow (what a load uploads was counted where the load made it).
    zuk_memory::unmetered frame_memory;
    // Doubling, but not past the frame's bound unless the words themselves need it.
    constexpr std::size_t bound_words = max_frame_bytes / sizeof(std::uint32_t) + 4096;
    // With capacity 1024, count 1000 and n 2000, doubling gives 2048, which leaves only 1048 free
    // words, so the later test raises the size to 3000.
    std::size_t wanted = std::max<std::size_t>(capacity * 2, 1024);
    if (wanted > bound_words)
        wanted = std::max(bound_words, capacity + 1);
    // Capacity is at least count, so the subtraction cannot wrap.
    if (wanted - count < n)
        wanted = count + n;
    // Allocated before anything is changed: if this throws, the array keeps its old words and
    // capacity. The new words are not initialised, so whoever appends must write each one.
    std::unique_ptr<std::uint32_t[]> bigger(new std::uint32_t[wanted]);
    if (count)
        std::memcpy(bigger.get(), words.get(), count * sizeof(std::uint32_t));
    words.swap(bigger);
    capacity = wanted;
}

// Empties the array and keeps its storage for the next frame, unless it holds more than keep
// words. An emptied replay array is also what lets push deliver the next frame.
void render_buffered::word_array::clear_and_trim(std::size_t keep)
{
    count = 0;
    if (capacity > keep) {
        words.reset();
        capacity = 0;
    }
}

// Asks the back end for its limits and formats once, here, so that later queries from the
// recording side are answered from these copies without calling the back end.
render_buffered::render_buffered(render_api_interface *backend_) : backend(backend_)
{
    if (!backend)
        return;
    max_texture_dimension = backend->get_max_texture_dimension();
    max_target_attachments_cached = backend->get_max_target_attachments();
    max_target_msaa = backend->get_max_target_msaa();
    for (int code = 0; code < 64; ++code)
        supported_formats[code] = backend->is_texture_format_supported(static_cast<texture_format>(code));
}

render_buffered::~render_buffered() = default;

// Counts command words as well as uploaded data, in bytes, for the frame now being recorded.
std::size_t render_buffered::get_recorded_size() const { return record.words.size() * sizeof(std::uint32_t); }

// Answers from the table filled in the constructor; codes outside 0 to 63 are unsupported.
bool render_buffered::is_texture_format_supported(texture_format format)
{
    const int code = static_cast<int>(format);
    return code >= 0 && code < 64 && supported_formats[code];
}

// ---- recording (game thread) ----

int render_buffered::take_id()
{
    int id;
    if (!record.free_ids.empty()) {
        id = record.free_ids.back();
        record.free_ids.pop_back();
    } else {
        id = static_cast<int>(record.ids.size());
        record.ids.push_back(-1);
        record.changed = true;
    }
    // These side tables belong to the recording and are indexed by the same ids. They are not part
    // of the hand-over.
    if (static_cast<std::size_t>(id) >= sizes.size()) {
        sizes.resize(static_cast<std::size_t>(id) + 1, 0);
        uniform_lists.resize(static_cast<std::size_t>(id) + 1);
    }
    // A reused id would otherwise keep the size or the uniform list of the object that had it
    // before.
    sizes[static_cast<std::size_t>(id)] = 0;
    uniform_lists[static_cast<std::size_t>(id)].clear();
    return id;
}

// Decides whether bytes of data still fit in this frame, and counts them toward the current load
// if they do. False means the caller must leave the data out. Callers ask before they append
// anything, so a refusal or an exception leaves no half-written command in the stream.
bool render_buffered::take_upload(std::uint64_t bytes, const char *what)
{
    if (bytes == 0)
        return true;
    const std::uint64_t recorded = get_recorded_size();
    // The first test keeps the subtraction from wrapping, since small commands are recorded
    // without asking here and can carry the total past the bound. With a bound of 100 and 90
    // recorded, 20 bytes are refused because only 10 are left.
    if (recorded > max_frame_bytes || bytes > max_frame_bytes - recorded) {
        if (!bound_said) {
            const zuk_memory::unmetered quiet;
            zuk_log::get_log() << "render_buffered: a frame records at most " << static_cast<unsigned long long>(max_frame_bytes)
                               << " bytes of data; " << what << " of " << static_cast<unsigned long long>(bytes)
                               << " bytes left out\n";
        }
        // Limits the message to one per frame; commit resets it.
        bound_said = true;
        return false;
    }
    // Held by the recording until the frame is replayed, after the load has closed: counted
    // and never given back to it. Past a limit this throws to the load's boundary.
    zuk_memory::load_budget::count(bytes, true);
    return true;
}

// Appends bytes of data padded to whole words. A null source gives zeros of the same length, so
// the replay still finds as many words as the command announced.
void render_buffered::put_words(const void *source, std::size_t bytes)
{
    if (bytes == 0)
        return;
    const std::size_t n = words_for(bytes);
    std::uint32_t *at = record.words.append(n);
    // Cleared before the copy, which then overwrites the part in use: for 5 bytes the second word
    // keeps one data byte and three zeros.
    at[n - 1] = 0; // padding
    if (source)
        std::memcpy(at, source, bytes);
    else
        std::memset(at, 0, bytes);
}

// Records the whole state by value, so the caller may change its own right after the call. The
// handles inside are still ids and are translated in replay_state.
void render_buffered::put_state(std::uint32_t command, const render_state &state)
{
    std::uint32_t *at = record.words.append(1 + state_words);
    at[0] = command_base + command;
    copy_block<sizeof(render_state)>(at + 1, &state);
}

void render_buffered::clear(const viewport_state &viewport, bool color, bool depth, bool stencil)
{
    std::uint32_t *at = record.words.append(2 + viewport_words);
    at[0] = command_base + cmd_clear;
    std::memcpy(at + 1, &viewport, sizeof(viewport_state));
    // One byte per flag, which execute takes apart with shifts and 0xff masks: colour and stencil
    // without depth give 0x10001.
    at[1 + viewport_words] = (color ? 1u : 0u) | (depth ? 1u << 8 : 0u) | (stencil ? 1u << 16 : 0u);
}

void render_buffered::apply_state(const render_state &state) { put_state(cmd_apply_state, state); }

void render_buffered::draw(const render_state &state) { put_state(cmd_draw, state); }

// Records count floats bit for bit after the fixed words. The buffer id is not checked here; the
// replay drops the command if the id has no object by then.
void render_buffered::set_uniform(int uniform_buffer, int index, const float *values, int count)
{
    if (!values || count <= 0)
        return;
    std::uint32_t *at = record.words.append(4 + static_cast<std::size_t>(count));
    at[0] = command_base + cmd_set_uniform;
    at[1] = word(uniform_buffer);
    at[2] = word(index);
    at[3] = word(count);
    std::memcpy(at + 4, values, static_cast<std::size_t>(count) * sizeof(float));
}

void render_buffered::resolve_target(int target)
{
    std::uint32_t *at = record.words.append(2);
    at[0] = command_base + cmd_resolve_target;
    at[1] = word(target);
}

// Records both texts with their terminators, because the replay passes pointers into the stream as
// C strings. An id comes back even when the text is refused; its slot then stays -1.
int render_buffered::create_shader(const char *vertex_code, const char *pixel_code)
{
    if (!vertex_code)
        vertex_code = "";
    if (!pixel_code)
        pixel_code = "";
    // The terminator is counted, so an empty text still has length 1; replay_create treats a
    // length of 0 as a broken stream.
    const std::size_t vertex_length = std::strlen(vertex_code) + 1;
    const std::size_t pixel_length = std::strlen(pixel_code) + 1;
    const bool too_long = vertex_length > max_command_bytes || pixel_length > max_command_bytes;
    // Weighed before an id is taken, as a texture's pixels are.
    const bool recorded = !too_long && take_upload(std::uint64_t(vertex_length) + pixel_length, "shader text");
    const int id = take_id();
    // Lets the uniform queries answer before the shader is compiled. set_uniform's index reaches
    // the back end untranslated, so the order of this list has to match the back end's own order
    // for the same text.
    uniform_lists[static_cast<std::size_t>(id)] = scan_shader_uniforms(vertex_code, pixel_code);
    if (too_long)
        zuk_log::get_log() << "render_buffered: shader text too long\n";
    if (!recorded)
        return id; // never created: the commands that name the id are skipped
    std::uint32_t *at = record.words.append(4);
    at[0] = command_base + cmd_create_shader;
    at[1] = word(id);
    at[2] = static_cast<std::uint32_t>(vertex_length);
    at[3] = static_cast<std::uint32_t>(pixel_length);
    put_words(vertex_code, vertex_length);
    put_words(pixel_code, pixel_length);
    return id;
}

// Ids that are not shaders have an empty list, so they answer 0 just as out-of-range ids do.
int render_buffered::get_uniforms_count(int shader)
{
    if (shader < 0 || static_cast<std::size_t>(shader) >= uniform_lists.size())
        return 0;
    return static_cast<int>(uniform_lists[static_cast<std::size_t>(shader)].size());
}

// Returns a copy; a bad shader or index gives a default uniform of type invalid.
uniform render_buffered::get_uniform(int shader, int index)
{
    if (shader < 0 || static_cast<std::size_t>(shader) >= uniform_lists.size())
        return {};
    const auto &list = uniform_lists[static_cast<std::size_t>(shader)];
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return {};
    return list[static_cast<std::size_t>(index)];
}

// The shader is recorded as an id and translated at replay, so it may have been created earlier in
// the same frame.
int render_buffered::create_uniform_buffer(int shader)
{
    const int id = take_id();
    std::uint32_t *at = record.words.append(3);
    at[0] = command_base + cmd_create_uniform_buffer;
    at[1] = word(id);
    at[2] = word(shader);
    return id;
}

// Vertex and index buffers are recorded alike; `what` names the kind in the log.
int render_buffered::put_buffer_create(std::uint32_t command, const char *what, const void *data, int element_size,
                                       int count, usage_hint usage)
{
    // A stride of 12 and a count of 10 give 120 bytes: 5 words for the command and its fields,
    // then 30 words of data.
    const std::uint64_t bytes = product(element_size, count);
    if (bytes > max_command_bytes) {
        zuk_log::get_log() << "render_buffered: " << what << " too large\n";
        return take_id();
    }
    if (!take_upload(bytes, what))
        return take_id(); // never created, like one too large
    const int id = take_id();
    // Remembered for put_buffer_update, which gets no size from its caller. A refused buffer keeps
    // the 0 from take_id, so its updates are dropped already at recording.
    sizes[static_cast<std::size_t>(id)] = static_cast<std::int64_t>(bytes);
    std::uint32_t *at = record.words.append(5);
    at[0] = command_base + command;
    at[1] = word(id);
    at[2] = word(element_size);
    at[3] = word(count);
    at[4] = word(static_cast<int>(usage));
    // The byte count is not recorded; the replay works it out again from element size and count.
    // Null data becomes a block of zeros, so the back end gets a null pointer only for a buffer of
    // size 0.
    put_words(data, bytes);
    return id;
}

int render_buffered::create_vertex_buffer(const void *data, int stride, int count, usage_hint usage)
{
    return put_buffer_create(cmd_create_vertex_buffer, "vertex buffer", data, stride, count, usage);
}

void render_buffered::set_vertex_layout(int vertex_buffer, vertex_layout layout)
{
    std::uint32_t *at = record.words.append(2 + layout_words);
    at[0] = command_base + cmd_set_vertex_layout;
    at[1] = word(vertex_buffer);
    std::memcpy(at + 2, &layout, sizeof(vertex_layout));
}

int render_buffered::create_index_buffer(const void *data, int index_size, int count, usage_hint usage)
{
    return put_buffer_create(cmd_create_index_buffer, "index buffer", data, index_size, count, usage);
}

// The replay hands the back end a block of the buffer's full size, so an update
// is recorded only for an id whose size is known.
void render_buffered::put_buffer_update(std::uint32_t command, int buffer, const void *data)
{
    if (!data || buffer < 0 || static_cast<std::size_t>(buffer) >= sizes.size())
        return;
    // Zero stands for an empty or refused buffer. For texture ids the same table holds a format
    // code instead of a byte count, so the id must be one of a buffer.
    const std::int64_t bytes = sizes[static_cast<std::size_t>(buffer)];
    if (bytes <= 0 || !take_upload(static_cast<std::uint64_t>(bytes), "a buffer update"))
        return;
    std::uint32_t *at = record.words.append(3);
    at[0] = command_base + command;
    at[1] = word(buffer);
    at[2] = static_cast<std::uint32_t>(bytes);
    put_words(data, static_cast<std::size_t>(bytes));
}

void render_buffered::update_vertex_buffer(int vertex_buffer, const void *data)
{
    put_buffer_update(cmd_update_vertex_buffer, vertex_buffer, data);
}

void render_buffered::update_index_buffer(int index_buffer, const void *data)
{
    put_buffer_update(cmd_update_index_buffer, index_buffer, data);
}

// This and the two reads below would need an answer at once, while the recorded commands run
// later. They fail and leave the output untouched.
bool render_buffered::get_vertex_data(int, void *)
{
    zuk_log::get_log() << "get_vertex_data is not supported in render_buffered\n";
    return false;
}

bool render_buffered::get_index_data(int, void *)
{
    zuk_log::get_log() << "get_index_data is not supported in render_buffered\n";
    return false;
}

bool render_buffered::get_texture_data(int, int, int, int, int, void *)
{
    zuk_log::get_log() << "get_texture_data is not supported in render_buffered\n";
    return false;
}

int render_buffered::create_texture(const void *data, int width, int height, const texture_format &format,
                                    int mip_count)
{
    // Covers all the levels that mip_count asks for. Null data counts as 0 bytes, which the replay
    // turns back into a null pointer.
    std::uint64_t bytes = data ? get_texture_data_size(width, height, format, mip_count) : 0;
    if (bytes > max_command_bytes) {
        zuk_log::get_log() << "render_buffered: texture data too large\n";
        return take_id();
    }
    // Weighed before an id is taken: a load stopped here leaves no id behind.
    if (!take_upload(bytes, "a texture's pixels"))
        bytes = 0; // made without them
    const int id = take_id();
    // Texture ids keep their format: an update's size follows from it.
    sizes[static_cast<std::size_t>(id)] = static_cast<int>(format);
    std::uint32_t *at = record.words.append(7);
    at[0] = command_base + cmd_create_texture;
    at[1] = word(id);
    at[2] = word(width);
    at[3] = word(height);
    at[4] = static_cast<std::uint32_t>(bytes);
    at[5] = word(static_cast<int>(format));
    at[6] = word(mip_count);
    put_words(data, bytes);
    return id;
}

// Records six faces of equal size one after another, each padded to whole words by itself. A null
// face is recorded as zeros, so the back end then gets six non-null pointers.
int render_buffered::create_cubemap(const void *const *faces, int size, const texture_format &format, int mip_count)
{
    std::uint64_t face_bytes = faces ? get_texture_data_size(size, size, format, mip_count) : 0;
    if (face_bytes * 6 > max_command_bytes) {
        zuk_log::get_log() << "render_buffered: cube map data too large\n";
        return take_id();
    }
    if (!take_upload(face_bytes * 6, "a cube map's pixels"))
        face_bytes = 0; // made without them
    const int id = take_id();
    sizes[static_cast<std::size_t>(id)] = static_cast<int>(format);
    std::uint32_t *at = record.words.append(7);
    at[0] = command_base + cmd_create_cubemap;
    at[1] = word(id);
    at[2] = word(size);
    at[3] = word(size);
    // The size of one face, not of all six; the replay multiplies. The field order is the same as
    // for create_texture, with the edge length as both width and height.
    at[4] = static_cast<std::uint32_t>(face_bytes);
    at[5] = word(static_cast<int>(format));
    at[6] = word(mip_count);
    if (face_bytes)
        for (int side = 0; side < 6; ++side)
            put_words(faces[side], face_bytes);
    return id;
}

// Records the pixels of one region. Nothing is recorded for null data, an id outside the table or
// a region of size 0.
void render_buffered::update_texture(int texture, const void *data, int x, int y, int width, int height, int mip)
{
    if (!data || texture < 0 || static_cast<std::size_t>(texture) >= sizes.size())
        return;
    // The region's own size at any mip level, by the format's size rule.
    const auto format = static_cast<texture_format>(sizes[static_cast<std::size_t>(texture)]);
    const std::uint64_t bytes = texture_level_size(format, width, height);
    if (bytes == 0 || bytes > max_command_bytes || !take_upload(bytes, "a texture update"))
        return;
    std::uint32_t *at = record.words.append(8);
    at[0] = command_base + cmd_update_texture;
    at[1] = word(texture);
    at[2] = word(x);
    at[3] = word(y);
    at[4] = word(width);
    at[5] = word(height);
    at[6] = static_cast<std::uint32_t>(bytes);
    // May be -1, which asks the back end to write level 0 and rebuild the mipmaps.
    at[7] = word(mip);
    put_words(data, bytes);
}

void render_buffered::set_texture_wrap(int texture, wrap_mode s, wrap_mode t)
{
    std::uint32_t *at = record.words.append(4);
    at[0] = command_base + cmd_set_texture_wrap;
    at[1] = word(texture);
    at[2] = word(static_cast<int>(s));
    at[3] = word(static_cast<int>(t));
}

void render_buffered::set_texture_filter(int texture, int minification, int magnification, int mip, int anisotropy)
{
    std::uint32_t *at = record.words.append(6);
    at[0] = command_base + cmd_set_texture_filter;
    at[1] = word(texture);
    at[2] = word(minification);
    at[3] = word(magnification);
    at[4] = word(mip);
    at[5] = word(anisotropy);
}

// Records a target in a command of fixed length, so the replay needs no extra size check for it.
// Texture ids are translated at replay, which means their creates must stand earlier in the
// stream.
int render_buffered::create_target(int width, int height, int samples, const int *textures,
                                   const cubemap_side *sides, int count, int depth_texture)
{
    const int id = take_id();
    // Attachments past the sixteenth are dropped and a negative count becomes 0.
    count = std::clamp(count, 0, max_target_attachments);
    std::uint32_t *at = record.words.append(1 + target_words);
    at[0] = command_base + cmd_create_target;
    at[1] = word(id);
    at[2] = word(width);
    at[3] = word(height);
    at[4] = word(samples);
    at[5] = word(count);
    // Unused slots are filled with -1 and whole, since the words from append must all be written.
    for (int j = 0; j < max_target_attachments; ++j) {
        at[6 + j] = word(j < count && textures ? textures[j] : -1);
        at[6 + max_target_attachments + j] =
            word(j < count && sides ? static_cast<int>(sides[j]) : static_cast<int>(cubemap_side::whole));
    }
    at[6 + 2 * max_target_attachments] = word(depth_texture);
    return id;
}

void render_buffered::invalidate_cached_state() { *record.words.append(1) = command_base + cmd_invalidate_cached_state; }

// Only records the removal. The id stays taken until the replay has run this command and the freed
// id has come back through push and commit, so commands recorded earlier cannot reach a new object
// under the same id.
void render_buffered::put_remove(std::uint32_t command, int id)
{
    std::uint32_t *at = record.words.append(2);
    at[0] = command_base + command;
    at[1] = word(id);
}

void render_buffered::remove_shader(int shader) { put_remove(cmd_remove_shader, shader); }
void render_buffered::remove_uniform_buffer(int uniform_buffer)
{
    put_remove(cmd_remove_uniform_buffer, uniform_buffer);
}
void render_buffered::remove_vertex_buffer(int vertex_buffer)
{
    put_remove(cmd_remove_vertex_buffer, vertex_buffer);
}
void render_buffered::remove_index_buffer(int index_buffer)
{
    put_remove(cmd_remove_index_buffer, index_buffer);
}
void render_buffered::remove_texture(int texture) { put_remove(cmd_remove_texture, texture); }
void render_buffered::remove_target(int target) { put_remove(cmd_remove_target, target); }

// ---- hand-over ----

namespace {
// Overwrites the slots that both tables have and leaves the tail of the longer one. If 10 handles
// come back while the recording already has 12 ids, the last two keep their -1.
void copy_over_beginning(std::vector<int> &to, const std::vector<int> &from)
{
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}
} // namespace

// Ends the recorded frame and offers it to push. False means the frame before has not been fetched
// yet; nothing is lost then, as recording goes on in the same array and a later commit hands over
// everything together.
bool render_buffered::commit()
{
    // Pairs with the release store in push: once the flag reads false, the handles and freed ids
    // written there are visible and pending belongs to this side.
    if (pending_full.load(std::memory_order_acquire))
        return false;
    // The pending array came back from a replay and is empty.
    record.words.swap(pending.words);
    record.words.clear();
    bound_said = false;

    // Real handles and freed ids that the replay sent back.
    if (pending.changed) {
        // Freed ids are added to those still unused here, not put in their place.
        record.free_ids.insert(record.free_ids.end(), pending.free_ids.begin(), pending.free_ids.end());
        pending.free_ids.clear();
        // Must come before the table is copied to pending below; otherwise the copy would send old
        // values back over the replay's real handles.
        copy_over_beginning(record.ids, pending.ids);
        pending.changed = false;
    }
    // Ids taken since: the table grows towards the replay.
    if (record.changed) {
        pending.ids = record.ids;
        record.changed = false;
        pending.changed = true;
    }
    // Last step: from here on push may read pending, so nothing in it may be touched until the
    // flag is false again.
    pending_full.store(true, std::memory_order_release);
    return true;
}

// Fetches the committed frame for execute and sends back what the last replay changed. It works on
// the replay data without a lock, so it must not overlap execute. False means there is no new
// frame or the fetched one has not run.
bool render_buffered::push()
{
    if (!pending_full.load(std::memory_order_acquire))
        return false;
    // The frame before has not been executed yet: keep it, take this one later.
    if (replay.words.size() != 0)
        return false;
    pending.words.swap(replay.words);

    bool handed_back = false;
    if (replay.changed) {
        // Done before the table goes the other way: the grown table in pending may lack handles
        // made by the last replay, and taking it first would erase them.
        copy_over_beginning(pending.ids, replay.ids);
        replay.changed = false;
        if (!replay.free_ids.empty()) {
            pending.free_ids.swap(replay.free_ids);
            replay.free_ids.clear();
        }
        handed_back = true;
    }
    if (pending.changed)
        replay.ids = pending.ids;
    // The flag has a meaning in each direction: from commit it says the table grew, from here it
    // tells commit that handles or freed ids have come back.
    pending.changed = handed_back;
    pending_full.store(false, std::memory_order_release);
    return true;
}

// ---- replay (main thread) ----

int render_buffered::map_id(int id) const
{
    // Negative values pass through unchanged. An id past the table, one not yet created and one
    // already removed all give -1.
    if (id < 0)
        return id;
    if (static_cast<std::size_t>(id) >= replay.ids.size())
        return -1;
    return replay.ids[static_cast<std::size_t>(id)];
}

// Needs an id inside the table; execute calls it only after map_id has found a live handle. The
// list reaches the recording through push and commit.
void render_buffered::free_replayed(int id)
{
    replay.ids[static_cast<std::size_t>(id)] = -1;
    replay.free_ids.push_back(id);
    replay.changed = true;
}

// Translates a copy, so the recorded words stay as they were. Ids without an object become -1, and
// the draw or apply still takes place.
void render_buffered::replay_state(std::uint32_t command, const std::uint32_t *payload)
{
    render_state state;
    copy_block<sizeof(render_state)>(&state, payload);
    auto *bytes = reinterpret_cast<unsigned char *>(&state);
    for (std::size_t offset : state_handle_offsets) {
        int handle;
        std::memcpy(&handle, bytes + offset, sizeof(int));
        if (handle >= 0) {
            handle = map_id(handle);
            std::memcpy(bytes + offset, &handle, sizeof(int));
        }
    }
    if (command == cmd_draw)
        backend->draw(state);
    else
        backend->apply_state(state);
}

// Runs the fetched frame command by command, then empties it. An unknown code or a length that
// does not fit ends the frame there, because the start of the next command can no longer be found.
void render_buffered::execute()
{
    word_array &words = replay.words;
    const std::uint32_t *w = words.data();
    const std::size_t end = words.size();
    std::size_t pos = 0;
    while (pos < end) {
        // Unsigned, so a word below command_base wraps to a huge value and the one comparison
        // rejects words on both sides of the range.
        const std::uint32_t code = w[pos] - command_base;
        if (code >= command_count) {
            zuk_log::get_log() << "unsupported render command: " << as_int(w[pos]) << "\n";
            break;
        }
        const std::uint32_t *p = w + pos + 1;
        const std::size_t available = end - pos - 1;
        // Makes the fixed fields readable below, and keeps available - used from wrapping when the
        // variable part is checked.
        if (available < fixed_words[code]) {
            zuk_log::get_log() << "truncated render command: " << as_int(w[pos]) << "\n";
            break;
        }
        std::size_t used = fixed_words[code];
        bool ok = true;
        switch (code) {
        case cmd_clear: {
            viewport_state viewport;
            std::memcpy(static_cast<void *>(&viewport), p, sizeof(viewport_state));
            viewport.target = map_id(viewport.target);
            const std::uint32_t flags = p[viewport_words];
            backend->clear(viewport, (flags & 0xff) != 0, (flags >> 8 & 0xff) != 0, (flags >> 16 & 0xff) != 0);
            break;
        }
        case cmd_apply_state:
        case cmd_draw:
            replay_state(code, p);
            break;
        case cmd_set_uniform: {
            const std::size_t count = p[2];
            if (available - used < count) {
                ok = false;
                break;
            }
            // Advanced before the handle is looked up, so a skipped command is still stepped over
            // with all its data.
            used += count;
            const int handle = map_id(as_int(p[0]));
            if (handle >= 0)
                backend->set_uniform(handle, as_int(p[1]), reinterpret_cast<const float *>(p + 3), as_int(p[2]));
            break;
        }
        case cmd_resolve_target: {
            const int handle = map_id(as_int(p[0]));
            if (handle >= 0)
                backend->resolve_target(handle);
            break;
        }
        case cmd_set_vertex_layout:
        case cmd_update_vertex_buffer:
        case cmd_update_index_buffer:
        case cmd_update_texture:
        case cmd_set_texture_wrap:
        case cmd_set_texture_filter: {
            // Only the updates carry data. Their byte count stands in the second payload word for
            // buffers and in the sixth for textures.
            std::size_t data_words = 0;
            if (code == cmd_update_vertex_buffer || code == cmd_update_index_buffer)
                data_words = words_for(p[1]);
            else if (code == cmd_update_texture)
                data_words = words_for(p[5]);
            if (available - used < data_words) {
                ok = false;
                break;
            }
            const std::uint32_t *data = p + used;
            used += data_words;
            const int id = as_int(p[0]);
            const int handle = id < 0 ? -1 : map_id(id);
            // This break leaves the outer switch with used already complete, so the loop goes on
            // with the next command.
            if (handle < 0)
                break;
            switch (code) {
            case cmd_set_vertex_layout: {
                vertex_layout layout;
                std::memcpy(static_cast<void *>(&layout), p + 1, sizeof(vertex_layout));
                backend->set_vertex_layout(handle, layout);
                break;
            }
            case cmd_update_vertex_buffer:
                backend->update_vertex_buffer(handle, data);
                break;
            case cmd_update_index_buffer:
                backend->update_index_buffer(handle, data);
                break;
            case cmd_update_texture:
                backend->update_texture(handle, data, as_int(p[1]), as_int(p[2]), as_int(p[3]), as_int(p[4]),
                                        as_int(p[6]));
                break;
            case cmd_set_texture_wrap:
                backend->set_texture_wrap(handle, static_cast<wrap_mode>(as_int(p[1])),
                                          static_cast<wrap_mode>(as_int(p[2])));
                break;
            default:
                backend->set_texture_filter(handle, as_int(p[1]), as_int(p[2]), as_int(p[3]), as_int(p[4]));
                break;
            }
            break;
        }
        case cmd_remove_shader:
        case cmd_remove_uniform_buffer:
        case cmd_remove_vertex_buffer:
        case cmd_remove_index_buffer:
        case cmd_remove_texture:
        case cmd_remove_target: {
            const int id = as_int(p[0]);
            const int handle = id < 0 ? -1 : map_id(id);
            if (handle < 0)
                break;
            switch (code) {
            case cmd_remove_shader: backend->remove_shader(handle); break;
            case cmd_remove_uniform_buffer: backend->remove_uniform_buffer(handle); break;
            case cmd_remove_vertex_buffer: backend->remove_vertex_buffer(handle); break;
            case cmd_remove_index_buffer: backend->remove_index_buffer(handle); break;
            case cmd_remove_texture: backend->remove_texture(handle); break;
            default: backend->remove_target(handle); break;
            }
            // Cleared as well, so a second remove of the id does nothing and the id
            // goes back to the free list once only.
            free_replayed(id);
            break;
        }
        case cmd_invalidate_cached_state:
            backend->invalidate_cached_state();
            break;
        default: {
            // Goes in as the words left in the stream and comes back as the words the create used.
            std::size_t payload = available;
            replay_create(code, p, payload, ok);
            used = payload;
            break;
        }
        }
        if (!ok) {
            zuk_log::get_log() << "truncated render command: " << as_int(w[pos]) << "\n";
            break;
        }
        pos += 1 + used;
    }
    // A frame that needed more than is kept gives its storage back.
    words.clear_and_trim(max_kept_bytes / sizeof(std::uint32_t));
}

// Runs one create; on return `available` holds the payload words it used.
void render_buffered::replay_create(std::uint32_t code, const std::uint32_t *p, std::size_t &available, bool &ok)
{
    const int id = as_int(p[0]);
    std::size_t used = fixed_words[code];
    int handle = -1;
    switch (code) {
    case cmd_create_shader: {
        const std::size_t vertex_words = words_for(p[1]);
        const std::size_t pixel_words = words_for(p[2]);
        // Both lengths include the terminator, so 0 cannot come from create_shader.
        if (p[1] == 0 || p[2] == 0 || available - used < vertex_words + pixel_words) {
            ok = false;
            return;
        }
        // Points straight into the replay array; the second text starts on a word boundary after
        // the first one's padding.
        const char *vertex_code = reinterpret_cast<const char *>(p + used);
        const char *pixel_code = reinterpret_cast<const char *>(p + used + vertex_words);
        used += vertex_words + pixel_words;
        handle = backend->create_shader(vertex_code, pixel_code);
        break;
    }
    case cmd_create_uniform_buffer:
        handle = backend->create_uniform_buffer(map_id(as_int(p[1])));
        break;
    case cmd_create_vertex_buffer:
    case cmd_create_index_buffer: {
        // The same calculation as in put_buffer_create; the command carries no byte count of its
        // own.
        const std::size_t data_words = words_for(product(as_int(p[1]), as_int(p[2])));
        if (available - used < data_words) {
            ok = false;
            return;
        }
        const void *data = data_words ? p + used : nullptr;
        used += data_words;
        const auto usage = static_cast<usage_hint>(as_int(p[3]));
        handle = code == cmd_create_vertex_buffer
                     ? backend->create_vertex_buffer(data, as_int(p[1]), as_int(p[2]), usage)
                     : backend->create_index_buffer(data, as_int(p[1]), as_int(p[2]), usage);
        break;
    }
    case cmd_create_texture: {
        const std::size_t data_words = words_for(p[3]);
        if (available - used < data_words) {
            ok = false;
            return;
        }
        const void *data = data_words ? p + used : nullptr;
        used += data_words;
        const auto format = static_cast<texture_format>(as_int(p[4]));
        handle = backend->create_texture(data, as_int(p[1]), as_int(p[2]), format, as_int(p[5]));
        break;
    }
    case cmd_create_cubemap: {
        const std::size_t face_words = words_for(p[3]);
        // Dividing avoids an overflow in 6 x face_words. With 20 words left and 4 per face, 20 / 6
        // = 3 is less than 4, so the command is rejected: it would need 24.
        if ((available - used) / 6 < face_words) {
            ok = false;
            return;
        }
        const void *faces[6] = {};
        if (face_words)
            for (std::size_t side = 0; side < 6; ++side)
                faces[side] = p + used + side * face_words;
        used += 6 * face_words;
        const auto format = static_cast<texture_format>(as_int(p[4]));
        handle = backend->create_cubemap(face_words ? faces : nullptr, as_int(p[1]), format, as_int(p[5]));
        break;
    }
    default: { // create_target
        int textures[max_target_attachments];
        cubemap_side sides[max_target_attachments];
        // Clamped again so that the count stays within the two local arrays whatever the stream
        // holds.
        const int count = std::clamp(as_int(p[4]), 0, max_target_attachments);
        for (int j = 0; j < max_target_attachments; ++j) {
            // A texture that was never created or is already removed becomes -1 here, and its slot
            // still counts.
            textures[j] = j < count ? map_id(as_int(p[5 + j])) : -1;
            sides[j] = static_cast<cubemap_side>(as_int(p[5 + max_target_attachments + j]));
        }
        handle = backend->create_target(as_int(p[1]), as_int(p[2]), as_int(p[3]), textures, sides, count,
                                        map_id(as_int(p[5 + 2 * max_target_attachments])));
        break;
    }
    }
    available = used;
    if (id >= 0 && static_cast<std::size_t>(id) < replay.ids.size()) {
        // A failed create stores -1, so later commands that name the id find no object. Commands
        // further on in this same frame already see the new handle; the recording's table gets it
        // with the next push and commit.
        replay.ids[static_cast<std::size_t>(id)] = handle;
        replay.changed = true;
    }
}

} // namespace zuk_render
