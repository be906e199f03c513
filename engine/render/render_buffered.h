#pragma once
// The recording back end. The game thread calls it like any back end: every call
// becomes command words in a buffer and creates hand out recorded ids at once.
// Once per frame the game thread commits; the main thread pushes the frame over
// and executes it onto the wrapped back end, turning recorded ids into real
// handles as the creates are replayed. Three buffers rotate (record, pending,
// replay), so recording and replay never share one.

#include "engine/render/render_api_interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zuk_render {

class render_buffered : public render_api_interface {
public:
    // Caches the back end's limits and format support; call it on the thread owning its context.
    explicit render_buffered(render_api_interface *backend);
    ~render_buffered() override;
    render_buffered(const render_buffered &) = delete;
    render_buffered &operator=(const render_buffered &) = delete;

    // Game thread: the frame just recorded becomes the pending frame and recording
    // starts afresh. False (the recording simply goes on) while the previous pending
    // frame has not been pushed yet.
    bool commit();
    // Main thread: takes the pending frame for replay; false when none was committed
    // or the frame taken before has not been executed yet.
    bool push();
    // Main thread, with the wrapped back end's context current: replays the taken
    // frame and empties it.
    void execute();

    // Bytes of command words in the current recording (game thread).
    std::size_t get_recorded_size() const;

    bool is_available() override { return true; }

    int create_shader(const char *vertex_code, const char *pixel_code) override;
    int get_uniforms_count(int shader) override;
    uniform get_uniform(int shader, int index) override;
    void remove_shader(int shader) override;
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
    unsigned get_max_texture_dimension() override { return max_texture_dimension; }
    bool keeps_uploads() override { return true; }
    bool is_texture_format_supported(texture_format format) override;

    int create_target(int width, int height, int samples, const int *textures, const cubemap_side *sides, int count,
                      int depth_texture) override;
    void resolve_target(int target) override;
    void remove_target(int target) override;
    unsigned get_max_target_attachments() override { return max_target_attachments_cached; }
    unsigned get_max_target_msaa() override { return max_target_msaa; }

    void clear(const viewport_state &viewport, bool color, bool depth, bool stencil) override;
    void draw(const render_state &state) override;
    void invalidate_cached_state() override;
    void apply_state(const render_state &state) override;

    // Command words: command_base + the operation's number, then its payload.
    static constexpr std::uint32_t command_base = 0x637200;

    // What the recording holds. Uploaded data (buffer contents, texture pixels, shader text)
    // recorded while a load is open counts toward that load, since the copy outlives it until
    // the frame is replayed: past its limit the load stops there, as a refused allocation stops
    // it. Whatever records it, a frame keeps at most `max_frame_bytes`: data that would pass
    // them is left out (a texture or cube map is created without its pixels, a buffer is not
    // created, an update is dropped), with one log line per frame. Each of the three buffers
    // keeps at most `max_kept_bytes` of storage from frame to frame.
    static constexpr std::size_t max_frame_bytes = std::size_t(512) << 20;
    static constexpr std::size_t max_kept_bytes = std::size_t(16) << 20;

private:
    // A growable array of command words whose storage is kept from frame to frame.
    class word_array {
    public:
        std::uint32_t *data() { return words.get(); }
        const std::uint32_t *data() const { return words.get(); }
        std::size_t size() const { return count; }
        // Room for n more words at the end (contents unspecified).
        std::uint32_t *append(std::size_t n)
        {
            if (capacity - count < n)
                grow(n);
            std::uint32_t *at = words.get() + count;
            count += n;
            return at;
        }
        void clear() { count = 0; }
        // Empties it and frees storage larger than `words`.
        void clear_and_trim(std::size_t words);
        void swap(word_array &other) noexcept
        {
            words.swap(other.words);
            std::swap(count, other.count);
            std::swap(capacity, other.capacity);
        }

    private:
        void grow(std::size_t n);
        std::unique_ptr<std::uint32_t[]> words;
        std::size_t count = 0;
        std::size_t capacity = 0;
    };

    struct command_buffer {
        word_array words;
        // Index: recorded id; value: real handle, -1 until its create has been replayed.
        std::vector<int> ids;
        // Recorded ids whose objects the replay has removed.
        std::vector<int> free_ids;
        bool changed = false;
    };

    int take_id();
    // Counts `bytes` of uploaded data toward the open loads and weighs them against the
    // frame's bound; false (logged once per frame) when they are left out.
    bool take_upload(std::uint64_t bytes, const char *what);
    void put_words(const void *source, std::size_t bytes);
    void put_state(std::uint32_t command, const render_state &state);
    int put_buffer_create(std::uint32_t command, const char *what, const void *data, int element_size, int count,
                          usage_hint usage);
    void put_buffer_update(std::uint32_t command, int buffer, const void *data);
    int map_id(int id) const;
    void replay_state(std::uint32_t command, const std::uint32_t *payload);
    void replay_create(std::uint32_t command, const std::uint32_t *payload, std::size_t &available, bool &ok);
    void free_replayed(int id);
    void put_remove(std::uint32_t command, int id);

    render_api_interface *backend;
    unsigned max_texture_dimension = 0;
    unsigned max_target_attachments_cached = 0;
    unsigned max_target_msaa = 0;
    bool supported_formats[64] = {};

    // Game thread: per recorded id, the uniform list of a shader and the byte size of
    // a buffer or the format code of a texture.
    std::vector<std::vector<uniform>> uniform_lists;
    std::vector<std::int64_t> sizes;

    command_buffer record;
    // Whether this frame's recording has said that it left data out.
    bool bound_said = false;
    command_buffer pending;
    command_buffer replay;
    // True from commit until the push that takes that frame. Release on the writer's
    // side, acquire on the reader's: commit's writes are seen by push and push's by
    // the next commit, whatever the caller's own flag does.
    std::atomic<bool> pending_full{false};
};

} // namespace zuk_render
