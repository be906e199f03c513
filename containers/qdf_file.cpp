#include "containers/qdf_file.h"

#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"

#include <algorithm>
#include <cstring>

// Layout, little-endian. Part 0 starts with a 24-byte header:
//   0  "QDF\0"            checked
//   4  u32                not read
//   8  u64 part size      must not be 0 (every archive offset is divided by it)
//   16 u32 entry count    checked against the index: each record takes at least 25 bytes
//   20 u32 index size     checked against the bytes of all parts after the header
//   24 index              read over the parts like entry data (tiny parts may split it)
// Index record: u32 (not read), u64 offset over the concatenated parts, u64 size,
// u32 (not read), zero-terminated name (must end inside the index; "\" read as "/").
// Archive offset x lies in part x / part size at x mod part size.

namespace {

constexpr size_t header_size = 24;
constexpr size_t record_fixed_size = 24;

uint64_t read_u64(zuk_memory::memory_reader &r)
{
    uint64_t low = r.read_uint32();
    uint64_t high = r.read_uint32();
    return low | high << 32;
}

uint64_t file_size(std::FILE *f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(f);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool read_at(std::FILE *f, uint64_t position, void *destination, size_t count)
{
    if (count == 0)
        return true;
    if (position > static_cast<uint64_t>(INT64_MAX) || std::fseek(f, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    return std::fread(destination, 1, count, f) == count;
}

} // namespace

void qdf_file::close()
{
    for (std::FILE *f : parts)
        std::fclose(f);
    parts.clear();
    entries.clear();
    part_size = 0;
}

bool qdf_file::open(const char *path_)
{
    close();
    if (!path_)
        return false;
    path = path_;

    std::FILE *first = std::fopen(path.c_str(), "rb");
    if (!first) {
        zuk_log::get_log() << "unable to open archive " << path << "\n";
        return false;
    }
    unsigned char header[header_size];
    if (std::fread(header, 1, header_size, first) != header_size || std::memcmp(header, "QDF\0", 4) != 0) {
        std::fclose(first);
        zuk_log::get_log() << "invalid archive signature\n";
        return false;
    }
    zuk_memory::memory_reader h(header, header_size);
    h.seek(8);
    uint64_t size_of_part = read_u64(h);
    uint32_t count = h.read_uint32();
    uint32_t index_size = h.read_uint32();

    parts.push_back(first);
    for (int n = 1;; ++n) {
        std::FILE *part = std::fopen((path + std::to_string(n)).c_str(), "rb");
        if (!part)
            break;
        parts.push_back(part);
    }
    auto refuse = [&](const char *why) {
        zuk_log::get_log() << "invalid archive " << path << ": " << why << "\n";
        close();
        return false;
    };
    if (size_of_part == 0)
        return refuse("part size is 0");
    part_size = size_of_part;
    uint64_t total = 0;
    for (std::FILE *part : parts)
        total += file_size(part);
    if (index_size > total - std::min<uint64_t>(total, header_size))
        return refuse("index runs past the end of the file");
    if (static_cast<uint64_t>(count) * (record_fixed_size + 1) > index_size)
        return refuse("more entries than the index can hold");

    zuk_memory::tmp_buffer_ref index(index_size);
    if (index_size && !read_span(header_size, index.get_data(), index_size))
        return refuse("index cannot be read");

    std::vector<entry> read_entries(count);
    zuk_memory::memory_reader r(index.get_data(), index.get_size());
    for (uint32_t i = 0; i < count; ++i) {
        entry &e = read_entries[i];
        r.skip(4);
        e.offset = read_u64(r);
        e.size = read_u64(r);
        r.skip(4);
        if (r.get_remained() == 0)
            return refuse("index ends inside a record");
        const char *name = r.get_data();
        const void *end = std::memchr(name, 0, r.get_remained());
        if (!end)
            return refuse("an entry name runs past the index");
        size_t length = static_cast<size_t>(static_cast<const char *>(end) - name);
        e.name.assign(name, length);
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        r.skip(length + 1);
    }
    entries = std::move(read_entries);
    return true;
}

bool qdf_file::read_span(uint64_t position, void *destination, uint64_t size)
{
    std::lock_guard<std::mutex> guard(read_mutex);
    auto *out = static_cast<unsigned char *>(destination);
    while (size > 0) {
        uint64_t part = position / part_size;
        uint64_t within = position % part_size;
        uint64_t count = std::min(size, part_size - within);
        if (part >= parts.size() || !read_at(parts[part], within, out, static_cast<size_t>(count)))
            return false;
        out += count;
        position += count;
        size -= count;
    }
    return true;
}

bool qdf_file::read_file(int index, void *destination, uint64_t size, uint64_t offset)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size() || part_size == 0 || !destination)
        return false;
    const entry &e = entries[static_cast<size_t>(index)];
    if (size > e.size || offset > e.size - size)
        return false;
    if (size == 0)
        return true;
    uint64_t position = e.offset + offset;
    if (position < e.offset || position + size < position)
        return false; // the index claims a range past 2^64
    uint64_t last_part = (position + size - 1) / part_size;
    if (last_part >= parts.size()) {
        // Parts open in sequence, so the first one missing is the first past the list.
        uint64_t missing = std::max<uint64_t>(position / part_size, parts.size());
        zuk_log::get_log() << "failed to read file " << e.name << ": qdf archive " << path
                           << static_cast<unsigned long long>(missing) << " not found\n";
        return false;
    }
    return read_span(position, destination, size);
}
