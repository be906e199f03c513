#include "engine/resources/zip_resources_provider.h"

#include "engine/log/log.h"
#include "engine/memory/load_budget.h"
#include "engine/memory/memory_reader.h"
#include "engine/memory/tmp_buffer.h"
#include "engine/resources/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

// Zip layout read here (little-endian). Trusted as read: nothing; every offset and size
// is checked against the archive's size in 64 bits before use.
//
// End of central directory (22 bytes + comment), found at the end or by a backward search:
//   0 signature 0x06054b50 | 4 disk numbers and counts (ignored) | 12 directory size
//   16 directory offset | 20 comment length (ignored)
// Central directory header (46 bytes + name + extra + comment), repeated:
//   0 signature 0x02014b50 | 4 versions | 8 flags (bit 0: encrypted) | 10 method
//   12 time, date | 16 crc | 20 packed size | 24 unpacked size | 28 name length n
//   30 extra length x | 32 comment length c | 34 disk, attributes | 42 local header offset
//   46 name
// Local header (30 bytes + name + extra): 0 signature 0x04034b50 | 26 name length
//   28 extra length; the data follows the extra field.

namespace zuk_resources {

namespace {

constexpr uint8_t end_signature[4] = {0x50, 0x4b, 0x05, 0x06};
constexpr uint8_t directory_signature[4] = {0x50, 0x4b, 0x01, 0x02};
constexpr uint8_t local_signature[4] = {0x50, 0x4b, 0x03, 0x04};
constexpr uint64_t end_record_size = 22;
constexpr uint64_t max_comment = 65535;
constexpr uint64_t directory_header_size = 46;
constexpr uint64_t local_header_size = 30;
// Deflate expands at most 1032 to 1; nothing we load comes near a gigabyte.
constexpr uint64_t max_ratio = 1032;
constexpr uint64_t max_unpacked = uint64_t(1) << 30;

} // namespace

// The chunk reads of a deflated entry. An entry of up to `whole_limit` bytes is inflated
// whole by the first read (libdeflate) and every read is then a copy. A larger one is one
// raw-deflate stream (zlib), fed from the archive a block at a time and inflated a window
// at a time: reads are served from the window, and zlib is called once per window, not
// once per read. A read behind the window starts the stream again from the entry's first
// byte; a read ahead of it inflates and drops the windows between. Memory stays at one
// input block, one window and zlib's state, whatever the entry's size.
class zip_stream {
public:
    zip_stream(resource_data *archive, uint64_t data_offset, uint32_t packed_size, uint32_t unpacked_size)
        : archive(archive), data_offset(data_offset), packed_size(packed_size), unpacked_size(unpacked_size)
    {
    }
    ~zip_stream()
    {
        if (initialised)
            inflateEnd(&stream);
    }
    zip_stream(const zip_stream &) = delete;
    zip_stream &operator=(const zip_stream &) = delete;

    // Copies `count` bytes (at least one) starting at `offset` of the entry into `destination`.
    bool read(void *destination, size_t count, size_t offset);
    // The entry's packed bytes when the input block holds them all (small entries), else null.
    const void *whole_input() const { return holds_all ? input.get_data() : nullptr; }
    // The entry's bytes when it was inflated whole, else null.
    const void *whole_output() const { return whole ? window.get_data() : nullptr; }

private:
    bool small() const { return unpacked_size <= whole_limit && packed_size <= whole_limit; }
    // Small entries: every packed byte, inflated in one call; false leaves the stream to do it.
    bool inflate_whole_entry();
    // Back to the entry's first byte.
    bool restart();
    // Tops up the input from the archive when it ran dry; false only when the archive
    // cannot be read (at the end of the packed bytes the input stays empty).
    bool refill();
    // The next bytes of the entry replace the window's; false when none could be made.
    bool fill_window();
    // After the last byte: the stream must end exactly there.
    bool finish();

    static constexpr size_t input_block = 64 * 1024;
    static constexpr size_t window_size = 128 * 1024;
    static constexpr size_t whole_limit = 1024 * 1024;

    resource_data *archive;
    uint64_t data_offset;
    uint32_t packed_size;
    uint32_t unpacked_size;
    z_stream stream{};
    bool initialised = false;
    bool tried_whole = false;
    bool whole = false;           // the window holds the whole entry
    bool usable = false;          // false until started, and after any failure
    bool holds_all = false;       // the input block holds every packed byte
    bool broken = false;          // the stream failed right after the window's last byte
    bool bad_end = false;         // every byte came, but the stream does not end after the last
    zuk_memory::tmp_buffer_ref input;
    zuk_memory::tmp_buffer_ref window;
    uint64_t packed_fed = 0;      // packed bytes taken from the archive since the start
    uint64_t window_start = 0;    // entry bytes the window holds: [start, end)
    uint64_t window_end = 0;
};

bool zip_stream::inflate_whole_entry()
{
    tried_whole = true;
    if (!small())
        return false;
    if (!refill() || !holds_all)
        return false;
    window.allocate(unpacked_size);
    // Anything short of a complete stream of exactly the declared size goes to the stream,
    // which serves the bytes before the fault.
    if (!inflate_whole(input.get_data(), packed_size, window.get_data(), unpacked_size))
        return false;
    whole = true;
    window_start = 0;
    window_end = unpacked_size;
    return true;
}

bool zip_stream::restart()
{
    usable = false;
    if (!initialised) {
        // zlib's state counts toward the load that reads, like its other memory.
        stream.zalloc = [](voidpf, uInt items, uInt size) -> voidpf {
            return zuk_memory::metered_malloc(size_t(items) * size);
        };
        stream.zfree = [](voidpf, voidpf pointer) { zuk_memory::metered_free(pointer); };
        stream.opaque = Z_NULL;
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return false;
        initialised = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return false;
    }
    if (holds_all) {
        // the packed bytes are still in the block: nothing to read again
        stream.next_in = static_cast<Bytef *>(input.get_data());
        stream.avail_in = packed_size;
    } else {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        packed_fed = 0;
    }
    const size_t capacity = std::min<size_t>(window_size, unpacked_size);
    if (window.get_size() != capacity)
        window.allocate(capacity);
    window_start = window_end = 0;
    broken = bad_end = false;
    usable = true;
    return true;
}

bool zip_stream::refill()
{
    if (stream.avail_in != 0 || packed_fed >= packed_size)
        return true;
    // Packed bytes of a small entry come in one read, to be inflated whole.
    const uint64_t block = small() ? packed_size : input_block;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(block, packed_size - packed_fed));
    if (input.get_size() < count)
        input.allocate(count);
    if (!archive->read_chunk(input.get_data(), count, data_offset + packed_fed))
        return false;
    if (packed_fed == 0 && count == packed_size)
        holds_all = true;
    packed_fed += count;
    stream.next_in = static_cast<Bytef *>(input.get_data());
    stream.avail_in = static_cast<uInt>(count);
    return true;
}

bool zip_stream::fill_window()
{
    window_start = window_end;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(window.get_size(), unpacked_size - window_start));
    auto *out = static_cast<uint8_t *>(window.get_data());
    size_t made = 0;
    while (made < want) {
        if (!refill())
            break;
        stream.next_out = out + made;
        stream.avail_out = static_cast<uInt>(want - made);
        const int result = inflate(&stream, Z_NO_FLUSH);
        made = want - stream.avail_out;
        // A fault, or the stream ending before the declared size. zlib may have read on
        // past the bytes made and met the fault there: those bytes are still good.
        if (made < want && result != Z_OK)
            break;
    }
    window_end = window_start + made;
    if (made < want)
        broken = true;
    else if (window_end == unpacked_size)
        bad_end = !finish();
    return made > 0;
}

bool zip_stream::finish()
{
    // The end-of-stream marker may still lie ahead of the last byte: one more call with
    // room for a byte must report the end and produce nothing.
    for (;;) {
        uint8_t extra;
        stream.next_out = &extra;
        stream.avail_out = 1;
        if (!refill())
            return false;
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0)
            return false; // more bytes than declared
        if (result == Z_STREAM_END)
            return true;
        if (result != Z_OK || (stream.avail_in == 0 && packed_fed >= packed_size))
            return false;
    }
}

bool zip_stream::read(void *destination, size_t count, size_t offset)
{
    if (!tried_whole && inflate_whole_entry())
        usable = true;
    if (!whole && (!usable || offset < window_start) && !restart())
        return false;
    auto *out = static_cast<uint8_t *>(destination);
    const uint64_t end = uint64_t(offset) + count;
    uint64_t at = offset;
    while (at < end) {
        if (at < window_end) {
            const size_t n = static_cast<size_t>(std::min(end, window_end) - at);
            std::memcpy(out, static_cast<const uint8_t *>(window.get_data()) + (at - window_start), n);
            out += n;
            at += n;
            continue;
        }
        // What the read needs lies past the window.
        if (broken || !fill_window()) {
            usable = false; // the next read starts again from the first byte
            return false;
        }
    }
    if (end == unpacked_size && bad_end) {
        usable = false;
        return false;
    }
    return true;
}

// One opened entry; reads through the provider's archive resource.
class zip_resource : public resource_data {
public:
    zip_resource(resource_data *archive, const zip_resources_provider::entry &e, uint64_t data_offset)
        : archive(archive), name(e.name), method(e.method), data_offset(data_offset), packed_size(e.packed_size),
          unpacked_size(e.unpacked_size)
    {
    }

    size_t get_size() override { return unpacked_size; }
    uint64_t get_packed_size() override { return method == 0 ? unpacked_size : packed_size; }
    bool read_all(void *destination) override;
    bool read_chunk(void *destination, size_t count, size_t offset) override;
    void release() override;

private:
    ~zip_resource() override = default;
    bool inflate_to(void *destination);
    bool unsupported();
    bool corrupt();

    resource_data *archive;
    std::string name;
    std::unique_ptr<zip_stream> stream; // made by the first chunk read of a deflated entry
    uint32_t method;
    uint64_t data_offset;
    uint32_t packed_size;
    uint32_t unpacked_size;
};

bool zip_resource::unsupported()
{
    zuk_log::get_log() << "unable to read zip entry " << name << ": unsupported compression method " << method << "\n";
    return false;
}

bool zip_resource::corrupt()
{
    zuk_log::get_log() << "unable to read zip entry " << name << ": corrupt deflate data\n";
    return false;
}

bool zip_resource::read_all(void *destination)
{
    if (!destination) {
        if (unpacked_size != 0)
            zuk_log::get_log() << "unable to read file data: invalid data pointer\n";
        return false;
    }
    if (method == 0)
        return unpacked_size == 0 || archive->read_chunk(destination, unpacked_size, data_offset);
    if (method != 8)
        return unsupported();
    return inflate_to(destination);
}

bool zip_resource::read_chunk(void *destination, size_t count, size_t offset)
{
    if (method != 0 && method != 8)
        return unsupported();
    if (offset > unpacked_size || count > unpacked_size - offset) {
        zuk_log::get_log() << "unable to read file data chunk: invalid size\n";
        return false;
    }
    if (method == 0)
        return archive->read_chunk(destination, count, data_offset + offset);
    if (!destination) {
        if (count != 0)
            zuk_log::get_log() << "unable to read file data chunk: invalid data pointer\n";
        return false;
    }
    if (count == 0)
        return true;
    if (!stream)
        stream = std::make_unique<zip_stream>(archive, data_offset, packed_size, unpacked_size);
    return stream->read(destination, count, offset) || corrupt();
}

// Whole entries decode in one call into the caller's buffer.
bool zip_resource::inflate_to(void *destination)
{
    if (!destination || !archive || method != 8 || packed_size == 0)
        return false;
    // A small entry read in chunks before already holds its bytes, or at least its packed bytes.
    if (const void *inflated = stream ? stream->whole_output() : nullptr) {
        std::memcpy(destination, inflated, unpacked_size);
        return true;
    }
    if (const void *held = stream ? stream->whole_input() : nullptr)
        return inflate_whole(held, packed_size, destination, unpacked_size) || corrupt();
    zuk_memory::tmp_buffer_ref packed(packed_size);
    if (!archive->read_chunk(packed.get_data(), packed_size, data_offset))
        return false;
    // Anything short of a complete stream of exactly the declared size is corrupt.
    return inflate_whole(packed.get_data(), packed_size, destination, unpacked_size) || corrupt();
}

void zip_resource::release()
{
    delete this;
}

zip_resources_provider::zip_resources_provider(const char *archive_name)
{
    if (archive_name && *archive_name)
        open(archive_name);
}

zip_resources_provider::~zip_resources_provider()
{
    close_archive();
}

bool zip_resources_provider::open(const char *archive_name)
{
    close_archive();
    if (!archive_name || !*archive_name)
        return false;
    return open_archive(get_resources_provider().access(archive_name));
}

void zip_resources_provider::close_archive()
{
    writer_section section(*this);
    if (archive)
        archive->release();
    archive = nullptr;
    entries.clear();
    index.clear();
}

namespace {

// Whether two entries share stored bytes: each holds at least its local header and its
// packed bytes from its header offset on. Entries that share data would inflate the same
// bytes again and again, so such an archive is refused whole, as unzip refuses it. An entry
// that reaches past the archive overlaps nothing here; reading it fails on its own.
bool entries_overlap(const std::vector<zip_resources_provider::entry> &entries, uint64_t archive_size)
{
    std::vector<std::pair<uint64_t, uint64_t>> extents; // first byte, end
    extents.reserve(entries.size());
    for (const zip_resources_provider::entry &e : entries) {
        const uint64_t end = uint64_t(e.header_offset) + local_header_size + e.packed_size;
        if (end <= archive_size)
            extents.emplace_back(e.header_offset, end);
    }
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i)
        if (extents[i - 1].second > extents[i].first)
            return true;
    return false;
}

} // namespace

bool zip_resources_provider::open_archive(resource_data *resource)
{
    close_archive();
    if (!resource)
        return false;
    auto fail = [resource](const char *why) {
        zuk_log::get_log() << "unable to open zip archive: " << why << "\n";
        resource->release();
        return false;
    };
    // A limit reached while the directory is read unwinds through here: the archive is given
    // back and nothing of its list stays.
    struct give_back_on_unwind {
        zip_resources_provider &provider;
        resource_data *resource;
        const int unwinding = std::uncaught_exceptions();
        ~give_back_on_unwind()
        {
            if (std::uncaught_exceptions() <= unwinding)
                return;
            writer_section section(provider);
            provider.entries.clear();
            provider.index.clear();
            resource->release();
        }
    } guard{*this, resource};

    const uint64_t size = resource->get_size();
    if (size < end_record_size)
        return fail("too small");

    // The end record sits at the very end unless a comment follows it.
    uint64_t record = 0;
    bool found = false;
    uint8_t tag[4];
    if (resource->read_chunk(tag, 4, size - end_record_size) && std::memcmp(tag, end_signature, 4) == 0) {
        record = size - end_record_size;
        found = true;
    } else if (size > end_record_size) {
        // A comment holds at most 65535 bytes, so the record starts within that many
        // bytes (plus its own size) of the end.
        uint64_t tail_start = size > end_record_size + max_comment ? size - end_record_size - max_comment : 0;
        size_t tail_size = static_cast<size_t>(size - tail_start);
        zuk_memory::tmp_buffer_ref tail(tail_size);
        if (!resource->read_chunk(tail.get_data(), tail_size, tail_start))
            return fail("unable to read its end");
        zuk_memory::memory_reader reader(tail.get_data(), tail_size);
        for (uint64_t p = size - end_record_size - 1;; --p) {
            reader.seek(static_cast<size_t>(p - tail_start));
            if (reader.test(end_signature, 4)) {
                record = p;
                found = true;
                break;
            }
            if (p == tail_start)
                break;
        }
    }
    if (!found)
        return fail("no end of central directory");

    uint8_t end[end_record_size];
    if (!resource->read_chunk(end, sizeof(end), record))
        return fail("unable to read the end of central directory");
    zuk_memory::memory_reader end_reader(end, sizeof(end));
    end_reader.seek(12);
    const uint64_t directory_size = end_reader.read_uint32();
    const uint64_t directory_offset = end_reader.read_uint32();
    if (directory_offset + directory_size > size)
        return fail("central directory outside the archive");
    zuk_memory::tmp_buffer_ref directory(static_cast<size_t>(directory_size));
    if (directory_size != 0 &&
        !resource->read_chunk(directory.get_data(), static_cast<size_t>(directory_size), directory_offset))
        return fail("unable to read the central directory");

    writer_section section(*this);
    zuk_memory::memory_reader reader(directory.get_data(), directory.get_size());
    while (reader.get_remained() >= directory_header_size && reader.test(directory_signature, 4)) {
        entry e;
        reader.skip(4); // versions
        e.flags = reader.read_uint16();
        e.method = reader.read_uint16();
        reader.skip(4); // time, date
        e.crc = reader.read_uint32();
        e.packed_size = reader.read_uint32();
        e.unpacked_size = reader.read_uint32();
        const size_t name_length = reader.read_uint16();
        const size_t extra_length = reader.read_uint16();
        const size_t comment_length = reader.read_uint16();
        reader.skip(8); // disk, attributes
        e.header_offset = reader.read_uint32();
        if (reader.get_remained() < name_length) {
            zuk_log::get_log() << "zip archive: central directory cut inside a name\n";
            break;
        }
        std::string raw = name_length ? std::string(reader.get_data(), name_length) : std::string();
        reader.skip(name_length);
        reader.skip(extra_length);
        reader.skip(comment_length);
        e.name = fix_name(raw);
        // Folder entries are dropped; empty files are listed.
        if (e.unpacked_size != 0 || (!e.name.empty() && e.name.back() != '/')) {
            index.emplace(e.name, static_cast<int>(entries.size()));
            entries.push_back(std::move(e));
        }
    }
    if (reader.get_remained() != 0)
        zuk_log::get_log() << "zip archive: central directory ends early, " << entries.size() << " entries kept\n";
    if (entries_overlap(entries, size)) {
        entries.clear();
        index.clear();
        return fail("the data of its entries overlap");
    }
    archive = resource;
    return true;
}

int zip_resources_provider::find(const std::string &name) const
{
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

int zip_resources_provider::get_resource_idx(const char *name) const
{
    if (!name || !*name)
        return -1;
    return find(fix_name(name));
}

resource_data *zip_resources_provider::access(const char *name)
{
    std::string wanted = fix_name(name);
    if (wanted.empty())
        return nullptr;
    reader_section section(*this);
    int i = find(wanted);
    if (i < 0 || !archive)
        return nullptr;
    const entry &e = entries[static_cast<size_t>(i)];
    auto refuse = [&e](const char *why) -> resource_data * {
        zuk_log::get_log() << "unable to access zip entry " << e.name << ": " << why << "\n";
        return nullptr;
    };
    if (e.flags & 1)
        return refuse("encrypted");
    if (e.method == 0 && e.packed_size != e.unpacked_size)
        return refuse("stored entry with differing sizes");
    if (e.unpacked_size > max_unpacked || (e.method == 8 && e.unpacked_size > max_ratio * e.packed_size))
        return refuse("declared size too large");

    const uint64_t size = archive->get_size();
    uint8_t local[local_header_size];
    if (e.header_offset + local_header_size > size || !archive->read_chunk(local, sizeof(local), e.header_offset) ||
        std::memcmp(local, local_signature, 4) != 0)
        return refuse("no local header");
    zuk_memory::memory_reader reader(local, sizeof(local));
    reader.seek(26);
    const uint64_t name_length = reader.read_uint16();
    const uint64_t extra_length = reader.read_uint16();
    const uint64_t data_offset = e.header_offset + local_header_size + name_length + extra_length;
    if (data_offset + e.packed_size > size)
        return refuse("data outside the archive");
    return new zip_resource(archive, e, data_offset);
}

bool zip_resources_provider::has(const char *name)
{
    std::string wanted = fix_name(name);
    if (wanted.empty())
        return false;
    reader_section section(*this);
    return find(wanted) >= 0;
}

int zip_resources_provider::get_resources_count()
{
    return static_cast<int>(entries.size());
}

const char *zip_resources_provider::get_resource_name(int index)
{
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return nullptr;
    return entries[static_cast<size_t>(index)].name.c_str();
}

} // namespace zuk_resources
