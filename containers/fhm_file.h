#pragma once
// FHM containers: a tree of folders whose leaves are typed chunks inside one resource.
// Two forms: little-endian ("FHM" + version 0/1, 48-byte header, folder tree) and
// big-endian ("FHM ", offset and size tables, whole containers nested inside entries).
// Both are read into one flat chunk list plus the folder tree of chunk indices; chunk
// bytes are read on demand from the held resource.

#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstdint>
#include <vector>

class fhm_file {
public:
    struct chunk {
        uint32_t tag = 0;    // first four data bytes as a little-endian word; 0 for short chunks
        uint64_t offset = 0; // of the data within the resource
        uint32_t size = 0;   // as stored, also for a chunk that runs past the end
    };
    struct folder {
        std::vector<int> chunks; // indices into `chunks`
        std::vector<folder> folders;
    };

    fhm_file() = default;
    fhm_file(const fhm_file &) = delete;
    fhm_file &operator=(const fhm_file &) = delete;
    // Releases a resource still held.
    ~fhm_file();

    // Closes, then takes ownership of `resource` (also on failure) and reads the directory.
    bool open(zuk_resources::resource_data *resource);
    // Releases the resource and clears chunks, folders and the byte-order flag.
    void close();
    // 0 for an index out of range.
    uint32_t get_chunk_size(int index) const;
    // Reads the whole chunk into `destination`; false for an index out of range, a chunk
    // that runs past the end of the resource, or once the load under way has spent its
    // budget (each read charges the chunk's size and read_cost).
    bool read_chunk_data(int index, void *destination) const;
    // Whether the chunk's bytes lie inside the resource, so that a buffer of its size is
    // worth borrowing; false for an index out of range.
    bool holds_chunk(int index) const;
    // Reads the whole chunk into a buffer of its size, borrowed only for a chunk the resource
    // holds (a stored size can claim far more than the file has); `bytes` is empty and the
    // result false when it cannot be read. An empty chunk reads as true with no bytes.
    bool read_chunk(int index, zuk_memory::tmp_buffer_ref &bytes) const;

    // The four-character tag as stored in `chunk::tag`, as in make_tag("NDXR").
    static constexpr uint32_t make_tag(const char (&text)[5])
    {
        return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
               uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
    }

    std::vector<chunk> chunks;
    folder root;
    zuk_resources::resource_data *data = nullptr;
    bool big_endian = false;

    // What a read charges beyond the chunk's bytes, so that reading empty chunks is not free.
    static constexpr uint64_t read_cost = 64;

    // Folders and nested containers deeper than this make the file invalid.
    static constexpr int max_depth = 32;

private:
    struct walk_state;
    bool walk_little_endian(walk_state &state, uint64_t at, folder &target, int depth);
    bool walk_big_endian(walk_state &state, uint64_t at, uint32_t count, folder &target, int depth);
    void add_chunk(walk_state &state, uint64_t offset, uint64_t size, bool tag_needs_more_than_four,
                   folder &target);
    bool read_at(uint64_t offset, void *destination, size_t count) const;
};
