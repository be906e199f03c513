#include "containers/fhm_file.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"

#include <algorithm>

// Little-endian form (all words little-endian):
//   0   "FHM", then a version byte 0 or 1; bytes 4..47 are not read
//   48  root folder
// Folder at a: u32 item count n, then n items {u32 type; u32 offset relative to a}.
//   Type 1: sub-folder at a + offset. Other types: chunk descriptor of four words at
//   a + offset: {-, -, data offset relative to 48, data size}.
// Big-endian form (all words big-endian), for a container starting at c:
//   c+0 "FHM ", c+16 entry count n, c+20 n offsets (relative to c), then n sizes.
//   A size of 0 is no chunk; data beginning with "FHM" is a nested container.
//
// Trusted: nothing. Little-endian items and descriptors that lie past the end read as
// zeros: such an item is a chunk of size 0 at offset 48. A big-endian offset and size
// table must lie inside the resource (else the file is invalid). A chunk whose data runs
// past the end keeps its stored tag (when its first bytes are there) and size, and every
// read of it fails. Nesting is limited to max_depth and the total number of items walked
// to one per eight bytes of the file, so a folder that refers back to itself cannot
// blow up.

struct fhm_file::walk_state {
    uint64_t size = 0;    // of the resource
    uint64_t budget = 0;  // items and entries that may still be walked
    unsigned broken = 0;  // chunks whose data lies outside the resource
    unsigned missing = 0; // little-endian items past the end
};

fhm_file::~fhm_file()
{
    close();
}

void fhm_file::close()
{
    if (data)
        data->release();
    data = nullptr;
    chunks.clear();
    root = folder();
    big_endian = false;
}

bool fhm_file::read_at(uint64_t offset, void *destination, size_t count) const
{
    if (!data || count == 0)
        return false;
    const uint64_t size = data->get_size();
    if (offset > size || count > size - offset)
        return false;
    return data->read_chunk(destination, count, static_cast<size_t>(offset));
}

bool fhm_file::open(zuk_resources::resource_data *resource)
{
    close();
    if (!resource) {
        zuk_log::get_log() << "unable to open fhm file\n";
        return false;
    }
    data = resource;

    walk_state state;
    state.size = data->get_size();
    state.budget = state.size / 8 + 1;

    uint8_t header[48];
    bool ok = false;
    if (read_at(0, header, 20)) {
        zuk_memory::memory_reader magic(header, 20, zuk_memory::byte_order::big);
        if (magic.test("FHM ", 4)) {
            big_endian = true;
            magic.seek(16);
            if (!walk_big_endian(state, 0, magic.read_uint32(), root, 0)) {
                close();
                return false;
            }
            ok = true;
        } else if (read_at(0, header, 48) && magic.test("FHM", 3) && magic.read_uint8() <= 1) {
            ok = walk_little_endian(state, 48, root, 0);
        }
    }
    if (!ok) {
        zuk_log::get_log() << "invalid fhm file\n";
        close();
        return false;
    }
    if (state.missing)
        zuk_log::get_log() << "fhm file: " << state.missing << " folder items lie past its end\n";
    if (state.broken)
        zuk_log::get_log() << "fhm file: " << state.broken << " chunks lie outside the file\n";
    return true;
}

void fhm_file::add_chunk(walk_state &state, uint64_t offset, uint64_t size, bool tag_needs_more_than_four,
                         folder &target)
{
    chunk c;
    c.offset = offset;
    c.size = static_cast<uint32_t>(size);
    if (offset > state.size || size > state.size - offset)
        ++state.broken;
    // The tag is the first four bytes as stored; a chunk cut short may still hold them.
    uint8_t tag[4];
    if ((tag_needs_more_than_four ? size > 4 : size >= 4) && read_at(offset, tag, 4))
        c.tag = zuk_memory::memory_reader(tag, 4).read_uint32();
    target.chunks.push_back(static_cast<int>(chunks.size()));
    chunks.push_back(c);
}

bool fhm_file::walk_little_endian(walk_state &state, uint64_t at, folder &target, int depth)
{
    if (depth > max_depth) {
        zuk_log::get_log() << "fhm file: folders nested too deeply\n";
        return false;
    }
    uint8_t count_bytes[4] = {};
    read_at(at, count_bytes, 4); // a folder outside the file is empty
    const uint32_t count = zuk_memory::memory_reader(count_bytes, 4).read_uint32();
    if (count == 0)
        return true;
    if (count > state.budget) {
        zuk_log::get_log() << "fhm file: folders hold more items than the file can (or refer to each other in a loop)\n";
        return false;
    }
    state.budget -= count;

    // The items that are there; the rest read as zeros.
    const uint64_t table_at = at + 4;
    const uint64_t present = table_at < state.size ? std::min<uint64_t>(count, (state.size - table_at) / 8) : 0;
    std::vector<uint8_t> table(static_cast<size_t>(present * 8));
    if (present && !read_at(table_at, table.data(), table.size()))
        return false;
    zuk_memory::memory_reader items(table.data(), table.size());
    for (uint32_t i = 0; i < count; ++i) {
        if (i >= present) {
            ++state.missing;
            add_chunk(state, 48, 0, false, target);
            continue;
        }
        const uint32_t type = items.read_uint32();
        const uint32_t offset = items.read_uint32();
        if (type == 1) {
            target.folders.emplace_back();
            // The sub-folder is filled in place; `target.folders` is not touched meanwhile.
            if (!walk_little_endian(state, at + offset, target.folders.back(), depth + 1))
                return false;
            continue;
        }
        // Descriptor words past the end read as zeros.
        uint8_t descriptor[16] = {};
        const uint64_t descriptor_at = at + offset;
        if (descriptor_at < state.size)
            read_at(descriptor_at, descriptor, static_cast<size_t>(std::min<uint64_t>(16, state.size - descriptor_at)));
        zuk_memory::memory_reader words(descriptor, 16);
        words.skip(8);
        const uint32_t data_offset = words.read_uint32();
        const uint32_t data_size = words.read_uint32();
        add_chunk(state, uint64_t(data_offset) + 48, data_size, false, target);
    }
    return true;
}

bool fhm_file::walk_big_endian(walk_state &state, uint64_t at, uint32_t count, folder &target, int depth)
{
    if (depth > max_depth) {
        zuk_log::get_log() << "fhm file: containers nested too deeply\n";
        return false;
    }
    if (count == 0)
        return true;
    if (count > state.budget && uint64_t(count) * 8 <= state.size) {
        zuk_log::get_log() << "fhm file: containers refer to each other in a loop\n";
        return false;
    }
    const uint64_t table_size = uint64_t(count) * 8;
    std::vector<uint8_t> table;
    if (count <= state.budget && at + 20 <= state.size && table_size <= state.size - (at + 20)) {
        table.resize(static_cast<size_t>(table_size));
        if (!read_at(at + 20, table.data(), table.size()))
            table.clear();
    }
    if (table.empty()) {
        zuk_log::get_log() << "invalid gx2 fhm file\n";
        return false;
    }
    state.budget -= count;

    zuk_memory::memory_reader offsets(table.data(), table.size(), zuk_memory::byte_order::big);
    zuk_memory::memory_reader sizes(table.data(), table.size(), zuk_memory::byte_order::big);
    sizes.skip(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = uint64_t(offsets.read_uint32()) + at;
        const uint32_t size = sizes.read_uint32();
        if (size == 0)
            continue;
        uint8_t head[20];
        if (size > 4 && read_at(offset, head, 4) && zuk_memory::memory_reader(head, 4).test("FHM", 3)) {
            if (!read_at(offset, head, 20))
                continue;
            zuk_memory::memory_reader nested(head, 20, zuk_memory::byte_order::big);
            nested.seek(16);
            target.folders.emplace_back();
            if (!walk_big_endian(state, offset, nested.read_uint32(), target.folders.back(), depth + 1))
                return false;
            continue;
        }
        add_chunk(state, offset, size, true, target);
    }
    return true;
}

uint32_t fhm_file::get_chunk_size(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= chunks.size())
        return 0;
    return chunks[static_cast<size_t>(index)].size;
}

bool fhm_file::holds_chunk(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= chunks.size() || !data)
        return false;
    const chunk &c = chunks[static_cast<size_t>(index)];
    const uint64_t size = data->get_size();
    return c.offset <= size && c.size <= size - c.offset;
}

bool fhm_file::read_chunk(int index, zuk_memory::tmp_buffer_ref &bytes) const
{
    bytes.free();
    if (!holds_chunk(index))
        return read_chunk_data(index, nullptr); // logs why, and fails
    bytes.allocate(get_chunk_size(index));
    if (read_chunk_data(index, bytes.get_data()))
        return true;
    bytes.free();
    return false;
}

bool fhm_file::read_chunk_data(int index, void *destination) const
{
    if (index < 0 || static_cast<size_t>(index) >= chunks.size() || !data)
        return false;
    if (!holds_chunk(index)) {
        zuk_log::get_log() << "fhm chunk " << index << " lies past the end of the file\n";
        return false;
    }
    const chunk &c = chunks[static_cast<size_t>(index)];
    // Many items may name one chunk: each read is work of the load, an empty one too.
    if (!zuk_memory::load_budget::charge_work(uint64_t(c.size) + read_cost))
        return false;
    if (c.size == 0)
        return true; // nothing to copy
    if (!destination)
        return false;
    return data->read_chunk(destination, c.size, static_cast<size_t>(c.offset));
}
