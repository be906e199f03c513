#include "containers/qdf_file.h"

#include "engine/log/log.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Layout, little-endian. Part 0 starts with a 24-byte header:
//   0  "QDF\0"            checked
//   4  u32                not read
//   8  u64 part size      0 opens, but then nothing can be read
//   16 u32 entry count    checked against the index: each record takes at least 25 bytes
//   20 u32 index size     the index must lie in the parts present
//   24 index              read over the parts like entry data (tiny parts may split it)
// Index record: u32 (not read), u64 offset over the concatenated parts, u64 size,
// u32 (not read), zero-terminated name (must end inside the index; "\" read as "/").
// Archive offset x lies in part x / part size at x mod part size. Every entry stays listed,
// so later entries keep their indices. A read succeeds when the parts present hold all its
// bytes. An entry keeps its stored size wherever its bytes lie (in a missing part, past the
// end of a short part, past 2^64): the load that reads it is handed only the bytes present,
// and a whole read of it fails.

namespace {

constexpr size_t header_size = 24;
constexpr size_t record_fixed_size = 24;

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

void qdf_file::part_lengths::measure(const std::vector<std::FILE *> &files, uint64_t part_size_)
{
    part_size = part_size_;
    lengths.clear();
    below.assign(1, 0);
    for (std::FILE *part : files) {
        const uint64_t size = file_size(part);
        lengths.push_back(part_size ? std::min(size, part_size) : size);
        below.push_back(below.back() + lengths.back());
    }
    next_short.assign(lengths.size() + 1, lengths.size());
    for (size_t i = lengths.size(); i-- > 0;)
        next_short[i] = lengths[i] < part_size ? i : next_short[i + 1];
}

bool qdf_file::part_lengths::holds(uint64_t offset, uint64_t size) const
{
    const uint64_t end = offset + size;
    if (size == 0 || end < offset)
        return size == 0;
    if (part_size == 0)
        return end <= below.back(); // no part can be told from another
    const uint64_t first = offset / part_size;
    const uint64_t last = (end - 1) / part_size;
    return last < lengths.size() && (end - 1) % part_size < lengths[last] && next_short[first] >= last;
}

uint64_t qdf_file::part_lengths::held_below(uint64_t position) const
{
    if (part_size == 0)
        return std::min(position, below.back());
    const uint64_t part = position / part_size;
    if (part >= lengths.size())
        return below.back();
    return below[part] + std::min(position % part_size, lengths[part]);
}

uint64_t qdf_file::part_lengths::held(uint64_t offset, uint64_t size) const
{
    const uint64_t end = offset + size < offset ? UINT64_MAX : offset + size;
    return held_below(end) - held_below(offset);
}

void qdf_file::close()
{
    for (std::FILE *f : parts)
        std::fclose(f);
    parts.clear();
    entries.clear();
    extent = part_lengths();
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
        zuk_log::get_log() << "unable to open archive " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    unsigned char header[header_size];
    const bool whole = std::fread(header, 1, header_size, first) == header_size;
    zuk_memory::memory_reader h(header, whole ? header_size : 0);
    if (!h.test("QDF\0", 4)) {
        std::fclose(first);
        zuk_log::get_log() << "invalid archive signature\n";
        return false;
    }
    h.skip(4);
    const uint64_t size_of_part = h.read_uint64();
    const uint32_t count = h.read_uint32();
    const uint32_t index_size = h.read_uint32();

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
    extent.measure(parts, size_of_part);
    if (!extent.holds(header_size, index_size))
        return refuse("index runs past the end of the file");
    if (static_cast<uint64_t>(count) * (record_fixed_size + 1) > index_size)
        return refuse("more entries than the index can hold");

    part_size = size_of_part;
    zuk_memory::tmp_buffer_ref index(index_size);
    if (index_size) {
        // Without a part size the index can only be where part 0 holds it.
        const bool read = part_size ? read_span(header_size, index.get_data(), index_size)
                                    : read_at(parts[0], header_size, index.get_data(), index_size);
        if (!read)
            return refuse("index cannot be read");
    }

    std::vector<entry> read_entries;
    read_entries.reserve(count);
    unsigned long outside = 0;
    zuk_memory::memory_reader r(index.get_data(), index.get_size());
    for (uint32_t i = 0; i < count; ++i) {
        entry e;
        r.skip(4);
        e.offset = r.read_uint64();
        e.size = r.read_uint64();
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
        if (!extent.holds(e.offset, e.size)) {
            e.present = false;
            if (outside++ < 8)
                zuk_log::get_log() << "qdf archive " << path << ": entry " << e.name
                                   << " lies past the end of its parts\n";
        }
        read_entries.push_back(std::move(e));
    }
    if (outside > 8)
        zuk_log::get_log() << "qdf archive " << path << ": " << outside << " entries lie past the end of its parts\n";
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
    const uint64_t position = e.offset + offset;
    if (position < e.offset || position + size < position)
        return false; // the index claims a range past 2^64
    // An empty read needs the part its position lies in, as any other read needs its last.
    const uint64_t last_part = (position + (size ? size - 1 : 0)) / part_size;
    if (last_part >= parts.size()) {
        // Parts open in sequence, so the first one missing is the first past the list.
        const uint64_t missing = std::max<uint64_t>(position / part_size, parts.size());
        zuk_log::get_log() << "failed to read file " << e.name << ": qdf archive " << path
                           << static_cast<unsigned long long>(missing) << " not found\n";
        return false;
    }
    if (size == 0)
        return true;
    // The bytes asked for, wherever the rest of the entry lies.
    if (!extent.holds(position, size))
        return false;
    return read_span(position, destination, size);
}

uint64_t qdf_file::stored_size(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return 0;
    return entries[static_cast<size_t>(index)].size;
}

uint64_t qdf_file::present_size(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return 0;
    const entry &e = entries[static_cast<size_t>(index)];
    return extent.held(e.offset, e.size);
}
