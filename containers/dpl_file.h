#pragma once
// The served game's DPL archive: numbered entries stored raw or as a series of chunks,
// each chunk scrambled with the entry's key row and usually raw-deflated. Chunks of one
// entry are decoded in parallel on the process-wide worker pool.

#include "engine/memory/tmp_buffer.h"
#include "engine/resources/resources_provider.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class dpl_file {
public:
    struct entry {
        uint8_t header[48] = {}; // as stored, not byte-swapped
        uint32_t offset = 0;      // of the stored data
        uint32_t offset_high = 0; // stored, never used
        uint32_t stored_size = 0;
        uint64_t output_size = 0; // the header's unpacked size + 48 (chunked) or the stored size (raw)
        uint8_t key = 0;
    };

    dpl_file() = default;
    ~dpl_file();
    dpl_file(const dpl_file &) = delete;
    dpl_file &operator=(const dpl_file &) = delete;

    // Opens `name` through the current resources provider and reads the directory.
    bool open(const char *name);
    void close();
    // Decodes entry `index` into `destination`, which holds `capacity` bytes (at least
    // the entry's output size). Exactly the output size is written, never more. With
    // `parallel` false the chunks are decoded one after another on the calling thread.
    bool read_file(int index, void *destination, size_t capacity, bool parallel = true);
    // Decodes entry `index` into a buffer borrowed for it, once its chunks are known to
    // produce exactly its output size; `out` is empty on failure.
    bool read_file(int index, zuk_memory::tmp_buffer_ref &out, bool parallel = true);
    // The bytes entry `index` decodes to; 0 (with a log line) for an index out of range or
    // a size the stored data cannot produce or that passes 1 GiB, so a corrupt header never
    // sizes a buffer.
    uint64_t get_output_size(int index) const;

    const std::vector<entry> &get_entries() const { return entries; }
    bool is_chunked() const { return chunked; }
    bool is_big_endian() const { return big_endian; }

private:
    struct decode_plan;
    // Checks the entry's size; for a chunked entry reads its stored data and checks every
    // chunk against it and the output. Logs why when it fails.
    bool prepare(int index, decode_plan &plan) const;
    // Decodes a prepared entry into `out` (its output size).
    bool run(int index, decode_plan &plan, uint8_t *out, bool parallel) const;

    std::string name;
    std::vector<entry> entries;
    zuk_resources::resource_data *data = nullptr;
    bool chunked = true;
    bool big_endian = false;
};

// Byte-order marker of the archive and of each entry (20101010).
constexpr uint32_t dpl_order_marker = 0x0132B792;
constexpr uint32_t dpl_magic = 0x014C5044; // "DPL" and 1
constexpr uint32_t dpl_raw_marker = 0x77DEADD9;

// XORs byte j of `data` with byte j mod 8 of `row` (8 bytes).
void dpl_descramble(uint8_t *data, size_t size, const uint8_t *row);
// Inflates one raw-deflate stream; true when exactly `packed` bytes gave exactly `unpacked`.
bool dpl_inflate(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size);
// One chunk: descrambles `packed` in place, then inflates it into `out` or copies what
// fits of it there.
bool dpl_decode_chunk(uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size,
                      const uint8_t *row, bool deflated);
