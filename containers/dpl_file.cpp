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
// bytes, scrambled with the key row.
// Trusted: nothing. An entry's stored data must lie in the archive; its output size may
// be at most 1 GiB and what its stored size can inflate to. Before any output is written
// (or, for a whole read, borrowed) every chunk is checked: its packed bytes must be in
// the stored data, and the chunks must produce exactly the entry's output: a stored chunk
// at least fills its slot, and together the slots fill the output. So no memory is ever
// given to bytes that no chunk produces.

namespace {

constexpr size_t archive_header_size = 20;
constexpr size_t entry_header_size = 48;
constexpr size_t entry_block_size = 24;
constexpr size_t sub_record_size = 12;
constexpr size_t chunk_header_size = 16;
// Deflate expands at most 1032 times.
constexpr uint64_t max_ratio = 1032;
// No entry decodes to more than this, whatever it stores (as for zip entries).
constexpr uint64_t max_output = uint64_t(1) << 30;

zuk_memory::byte_order order_of(uint32_t marker_as_little_endian)
{
    return marker_as_little_endian == dpl_order_marker ? zuk_memory::byte_order::little : zuk_memory::byte_order::big;
}

struct chunk_job {
    size_t source;      // within the stored data
    uint32_t packed;
    uint64_t target;    // within the output
    uint32_t unpacked;
    bool deflated;
};

} // namespace

// What decoding an entry takes, known before any output exists.
struct dpl_file::decode_plan {
    bool raw = false; // the stored bytes are the output
    zuk_memory::tmp_buffer_ref stored;
    std::vector<chunk_job> jobs;
    const uint8_t *row = nullptr; // of the key table
};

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
    zuk_memory::memory_reader h(header, archive_header_size);
    if (h.read_uint32() != dpl_magic)
        return invalid("wrong magic");
    h.set_order(order_of(h.read_uint32()));
    big_endian = h.get_order() == zuk_memory::byte_order::big;
    chunked = h.read_uint32() != dpl_raw_marker;
    const uint32_t count = h.read_uint32();
    const uint32_t table_size = h.read_uint32();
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
        zuk_memory::memory_reader words(e.header, entry_header_size);
        words.skip(4);
        words.set_order(order_of(words.read_uint32()));
        const zuk_memory::byte_order order = words.get_order();
        words.skip(4);
        const uint32_t sub_records = words.read_uint32();
        words.skip(4);
        const uint32_t unpacked = words.read_uint32();

        uint8_t block[entry_block_size];
        r.read(block, entry_block_size);
        zuk_memory::memory_reader b(block, entry_block_size);
        if (order == zuk_memory::byte_order::big) {
            e.offset_high = b.read_uint32(); // kept as stored
            b.set_order(order);
            e.offset = b.read_uint32();
            e.stored_size = b.read_uint32();
            b.seek(23);
        } else {
            e.offset = b.read_uint32();
            e.offset_high = b.read_uint32();
            e.stored_size = b.read_uint32();
            b.seek(20);
        }
        e.key = b.read_uint8();
        const uint64_t sub_bytes = static_cast<uint64_t>(sub_records) * sub_record_size;
        if (sub_bytes > r.get_remained())
            return invalid("sub-records run past the entry table");
        r.skip(static_cast<size_t>(sub_bytes));
        e.output_size = chunked ? static_cast<uint64_t>(unpacked) + entry_header_size : e.stored_size;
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
    const uint64_t limit = chunked ? entry_header_size + uint64_t(e.stored_size) * max_ratio : e.stored_size;
    if (e.output_size > limit) {
        zuk_log::get_log() << "dpl entry " << index << " of " << name << " claims more data than it stores\n";
        return 0;
    }
    if (e.output_size > max_output) {
        zuk_log::get_log() << "dpl entry " << index << " of " << name << " claims more than 1 GiB\n";
        return 0;
    }
    return e.output_size;
}

bool dpl_file::prepare(int index, decode_plan &plan) const
{
    const entry &e = entries[static_cast<size_t>(index)];
    auto fail = [&](const std::string &why) {
        zuk_log::get_log() << "unable to decode entry " << index << " of dpl file " << name << ": " << why << "\n";
        return false;
    };
    if (get_output_size(index) != e.output_size)
        return fail("its size cannot be decoded"); // the size check has said why
    if (!chunked) {
        plan.raw = true;
        return true;
    }
    const uint8_t *keys = dpl_keys::get();
    if (!keys)
        return fail("no descramble table");
    plan.row = keys + size_t(e.key) * dpl_keys::row_size;

    plan.stored.allocate(e.stored_size);
    if (e.stored_size && !data->read_chunk(plan.stored.get_data(), e.stored_size, e.offset))
        return fail("stored data cannot be read");

    zuk_memory::memory_reader r(plan.stored.get_data(), plan.stored.get_size(),
                                big_endian ? zuk_memory::byte_order::big : zuk_memory::byte_order::little);
    const uint64_t output = e.output_size;
    uint64_t target = entry_header_size;
    while (r.get_remained() >= chunk_header_size) {
        r.skip(1);
        const bool deflated = r.read_uint8() == 1;
        r.skip(6);
        const uint32_t unpacked = r.read_uint32();
        const uint32_t packed = r.read_uint32();
        if (packed > r.get_remained())
            return fail("chunk larger than the stored data that remains");
        if (unpacked > output - target)
            return fail("chunks larger than the output");
        if (!deflated && packed < unpacked)
            return fail("a stored chunk is shorter than its slot");
        plan.jobs.push_back({r.get_offset(), packed, target, unpacked, deflated});
        r.skip(packed);
        target += unpacked;
    }
    if (target != output)
        return fail("chunks produce " + std::to_string(target - entry_header_size) + " bytes of the " +
                    std::to_string(output - entry_header_size) + " the entry claims");
    return true;
}

bool dpl_file::run(int index, decode_plan &plan, uint8_t *out, bool parallel) const
{
    const entry &e = entries[static_cast<size_t>(index)];
    if (plan.raw)
        return e.stored_size == 0 || data->read_chunk(out, e.stored_size, e.offset);
    std::memcpy(out, e.header, entry_header_size);
    const uint8_t *row = plan.row;
    auto *source = static_cast<uint8_t *>(plan.stored.get_data());
    auto decode = [=](const chunk_job &job) {
        return dpl_decode_chunk(source + job.source, job.packed, out + job.target, job.unpacked, row, job.deflated);
    };
    bool ok = true;
    if (!parallel) {
        for (const chunk_job &job : plan.jobs)
            ok = ok && decode(job);
    } else {
        platform::task_group tasks;
        for (const chunk_job &job : plan.jobs)
            tasks.run([=] { return decode(job); });
        ok = tasks.wait();
    }
    if (!ok)
        zuk_log::get_log() << "unable to decode entry " << index << " of dpl file " << name << ": a chunk does not decode\n";
    return ok;
}

bool dpl_file::read_file(int index, void *destination, size_t capacity, bool parallel)
{
    if (!destination || !data || index < 0 || static_cast<size_t>(index) >= entries.size())
        return false;
    if (entries[static_cast<size_t>(index)].output_size > capacity) {
        zuk_log::get_log() << "unable to decode entry " << index << " of dpl file " << name
                           << ": output buffer too small\n";
        return false;
    }
    decode_plan plan;
    return prepare(index, plan) && run(index, plan, static_cast<uint8_t *>(destination), parallel);
}

bool dpl_file::read_file(int index, zuk_memory::tmp_buffer_ref &out, bool parallel)
{
    out.free();
    if (!data)
        return false;
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        zuk_log::get_log() << "dpl entry " << index << " does not exist\n";
        return false;
    }
    decode_plan plan;
    if (!prepare(index, plan))
        return false;
    // Only now, with the entry's bytes known to be there, is the output borrowed.
    out.allocate(static_cast<size_t>(entries[static_cast<size_t>(index)].output_size));
    if (out.empty())
        return true; // an empty raw entry
    if (!run(index, plan, static_cast<uint8_t *>(out.get_data()), parallel)) {
        out.free();
        return false;
    }
    return true;
}
