#include "containers/dpl_file.h"

#include "containers/dpl_keys.h"
#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/inflate.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cstring>

// Layout. Archive header, 20 bytes; words 1 to 4 in the archive's order (swapped when
// word 1 does not read as the order marker):
//   0  magic 0x014C5044, never swapped      checked
//   4  order marker
//   8  raw marker (0x77DEADD9: entries stored raw, else chunked)
//   12 entry count                          checked: 72 bytes per entry must fit the table
//   16 entry table size                     checked against the archive's size
// Entry: 48-byte header (word 1 its own order marker, word 3 the sub-record count, word 5
// the unpacked size), a 24-byte block (offset, high offset, stored size, key byte) and
// word 3 x 12 bytes of sub-records; every part must lie inside the table.
// Chunked data: chunks until fewer than 16 bytes remain; header {u8; u8 deflated = 1;
// u16; u32; u32 unpacked size; u32 packed size} in the archive's order, then the packed
// bytes, scrambled with the key row. The packed size is checked against the stored data
// that remains and the unpacked size against the output buffer before any chunk starts.

namespace {

constexpr size_t archive_header_size = 20;
constexpr size_t entry_header_size = 48;
constexpr size_t entry_block_size = 24;
constexpr size_t sub_record_size = 12;
constexpr size_t chunk_header_size = 16;

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct chunk_job {
    size_t source;      // within the stored data
    uint32_t packed;
    uint64_t target;    // within the output
    uint32_t unpacked;
    bool deflated;
};

} // namespace

void dpl_descramble(uint8_t *data, size_t size, const uint8_t *row)
{
    for (size_t j = 0; j < size; ++j)
        data[j] ^= row[j & 7];
}

bool dpl_inflate(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size)
{
    // A chunk is exactly one deflate stream: trailing packed bytes mean a damaged chunk.
    size_t consumed = 0;
    return zuk_resources::inflate_whole(packed, packed_size, out, unpacked_size, &consumed) &&
           consumed == packed_size;
}

bool dpl_decode_chunk(uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size,
                      const uint8_t *row, bool deflated)
{
    dpl_descramble(packed, packed_size, row);
    if (deflated)
        return dpl_inflate(packed, packed_size, out, unpacked_size);
    // A stored chunk fills its own slot and no more; a short one leaves zeros behind it.
    size_t copied = std::min(packed_size, unpacked_size);
    if (copied)
        std::memcpy(out, packed, copied);
    if (unpacked_size > copied)
        std::memset(out + copied, 0, unpacked_size - copied);
    return true;
}

dpl_file::~dpl_file()
{
    close();
}

void dpl_file::close()
{
    if (data)
        data->release();
    data = nullptr;
    entries.clear();
    chunked = true;
    big_endian = false;
}

bool dpl_file::open(const char *name_)
{
    close();
    name = name_ ? name_ : "";
    data = name_ ? zuk_resources::get_resources_provider().access(name_) : nullptr;
    if (!data) {
        zuk_log::get_log() << "unable to open dpl file\n";
        return false;
    }
    auto invalid = [&](const char *why) {
        zuk_log::get_log() << "invalid dpl file " << name << ": " << why << "\n";
        entries.clear();
        return false;
    };

    uint64_t archive_size = data->get_size();
    uint8_t header[archive_header_size];
    if (archive_size < archive_header_size || !data->read_chunk(header, archive_header_size, 0))
        return invalid("too short for its header");
    if (le32(header) != dpl_magic)
        return invalid("wrong magic");
    uint32_t order = le32(header + 4);
    big_endian = order != dpl_order_marker;
    auto word = [&](int i) { return big_endian ? swap32(le32(header + 4 * i)) : le32(header + 4 * i); };
    chunked = word(2) != dpl_raw_marker;
    uint32_t count = word(3);
    uint32_t table_size = word(4);
    if (table_size > archive_size - archive_header_size)
        return invalid("entry table runs past the end");
    if (static_cast<uint64_t>(count) * (entry_header_size + entry_block_size) > table_size)
        return invalid("more entries than the table can hold");

    zuk_memory::tmp_buffer_ref table(table_size);
    if (table_size && !data->read_chunk(table.get_data(), table_size, archive_header_size))
        return invalid("entry table cannot be read");

    entries.resize(count);
    zuk_memory::memory_reader r(table.get_data(), table.get_size());
    for (entry &e : entries) {
        if (r.get_remained() < entry_header_size + entry_block_size)
            return invalid("entry table ends inside an entry");
        r.read(e.header, entry_header_size);
        bool entry_big = le32(e.header + 4) != dpl_order_marker;
        auto header_word = [&](int i) {
            uint32_t v = le32(e.header + 4 * i);
            return entry_big ? swap32(v) : v;
        };
        uint8_t block[entry_block_size];
        r.read(block, entry_block_size);
        if (entry_big) {
            e.offset = swap32(le32(block + 4));
            e.offset_high = le32(block);
            e.stored_size = swap32(le32(block + 8));
            e.key = block[23];
        } else {
            e.offset = le32(block);
            e.offset_high = le32(block + 4);
            e.stored_size = le32(block + 8);
            e.key = block[20];
        }
        uint64_t sub_bytes = static_cast<uint64_t>(header_word(3)) * sub_record_size;
        if (sub_bytes > r.get_remained())
            return invalid("sub-records run past the entry table");
        r.skip(static_cast<size_t>(sub_bytes));
        e.output_size = chunked ? static_cast<uint64_t>(header_word(5)) + entry_header_size : e.stored_size;
    }
    return true;
}

uint64_t dpl_file::get_output_size(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        zuk_log::get_log() << "dpl entry " << index << " does not exist\n";
        return 0;
    }
    const entry &e = entries[static_cast<size_t>(index)];
    // The stored size bounds the output only when that data is really in the archive.
    if (!data || static_cast<uint64_t>(e.offset) + e.stored_size > data->get_size()) {
        zuk_log::get_log() << "dpl entry " << index << " of " << name << " stores data past the end of the archive\n";
        return 0;
    }
    // Deflate expands at most 1032 times and stored chunks not at all.
    uint64_t limit = chunked ? entry_header_size + uint64_t(e.stored_size) * 1032 : e.stored_size;
    if (e.output_size > limit) {
        zuk_log::get_log() << "dpl entry " << index << " of " << name << " claims more data than it stores\n";
        return 0;
    }
    return e.output_size;
}

bool dpl_file::read_file(int index, void *destination, size_t capacity, bool parallel)
{
    if (!destination || !data || index < 0 || static_cast<size_t>(index) >= entries.size())
        return false;
    const entry &e = entries[static_cast<size_t>(index)];
    auto fail = [&](const char *why) {
        zuk_log::get_log() << "unable to decode entry " << index << " of dpl file " << name << ": " << why << "\n";
        return false;
    };
    if (static_cast<uint64_t>(e.offset) + e.stored_size > data->get_size())
        return fail("stored data runs past the end of the archive");

    if (!chunked) {
        if (e.stored_size > capacity)
            return fail("output buffer too small");
        return e.stored_size == 0 || data->read_chunk(destination, e.stored_size, e.offset);
    }

    if (capacity < entry_header_size)
        return fail("output buffer too small");
    const uint8_t *keys = dpl_keys::get();
    if (!keys)
        return fail("no descramble table");
    auto *out = static_cast<uint8_t *>(destination);
    std::memcpy(out, e.header, entry_header_size);

    zuk_memory::tmp_buffer_ref stored(e.stored_size);
    if (e.stored_size && !data->read_chunk(stored.get_data(), e.stored_size, e.offset))
        return fail("stored data cannot be read");

    // Every chunk is checked before the first one starts.
    std::vector<chunk_job> jobs;
    zuk_memory::memory_reader r(stored.get_data(), stored.get_size());
    uint64_t target = entry_header_size;
    while (r.get_remained() >= chunk_header_size) {
        uint8_t h[chunk_header_size];
        r.read(h, chunk_header_size);
        uint32_t unpacked = le32(h + 8);
        uint32_t packed = le32(h + 12);
        if (big_endian) {
            unpacked = swap32(unpacked);
            packed = swap32(packed);
        }
        if (packed > r.get_remained())
            return fail("chunk larger than the stored data that remains");
        if (unpacked > capacity - target)
            return fail("chunks larger than the output");
        jobs.push_back({r.get_offset(), packed, target, unpacked, h[1] == 1});
        r.skip(packed);
        target += unpacked;
    }
    if (target < capacity)
        std::memset(out + target, 0, capacity - static_cast<size_t>(target));

    const uint8_t *row = keys + size_t(e.key) * dpl_keys::row_size;
    auto *source = static_cast<uint8_t *>(stored.get_data());
    auto decode = [=](const chunk_job &job) {
        return dpl_decode_chunk(source + job.source, job.packed, out + job.target, job.unpacked, row, job.deflated);
    };
    if (!parallel) {
        for (const chunk_job &job : jobs) {
            if (!decode(job))
                return fail("a chunk does not decode");
        }
        return true;
    }
    platform::task_group tasks;
    for (const chunk_job &job : jobs)
        tasks.run([=] { return decode(job); });
    if (!tasks.wait())
        return fail("a chunk does not decode");
    return true;
}
