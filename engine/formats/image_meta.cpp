#include "engine/formats/image_meta.h"

#include "engine/memory/memory_reader.h"

#include <cstdint>
#include <cstring>

// Block (little-endian):   0 8 "zuk_meta";  8 4 pair count N;  12 .. N x (key, value),
//   each string a u16 byte length L and L bytes.
// Trailer of an appended block, the last 12 bytes of the file: 8 "zuk_meta", then
//   u32 T, the size of block plus trailer; the block starts T bytes before the end.
// A string longer than the bytes left reads as empty; the pair count is not trusted:
// reading stops once the block is used up.

namespace zuk_formats {
namespace {

constexpr char meta_tag[8] = {'z', 'u', 'k', '_', 'm', 'e', 't', 'a'};

std::string read_string(zuk_memory::memory_reader &reader)
{
    const std::uint16_t length = reader.read_uint16();
    if (length == 0 || length > reader.get_remained())
        return {};
    std::string text(length, '\0');
    reader.read(text.data(), length);
    return text;
}

bool read_block(const char *block, std::size_t size, std::vector<std::pair<std::string, std::string>> &pairs)
{
    zuk_memory::memory_reader reader(block, size);
    if (!reader.test(meta_tag, sizeof(meta_tag)))
        return false;
    const std::uint32_t count = reader.read_uint32();
    pairs.clear();
    for (std::uint32_t i = 0; i < count && reader.get_remained() > 0; ++i) {
        std::string key = read_string(reader);
        std::string value = read_string(reader);
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

} // namespace

bool meta_chunk::read(const void *block, std::size_t size)
{
    const char *bytes = static_cast<const char *>(block);
    if (!bytes)
        return false;
    if (size >= sizeof(meta_tag) && std::memcmp(bytes, meta_tag, sizeof(meta_tag)) == 0)
        return read_block(bytes, size, pairs);
    if (size < 12)
        return false;
    zuk_memory::memory_reader trailer(bytes + size - 12, 12);
    if (!trailer.test(meta_tag, sizeof(meta_tag)))
        return false;
    const std::uint64_t total = trailer.read_uint32();
    if (total < 12 || total > size)
        return false;
    return read_block(bytes + size - total, static_cast<std::size_t>(total - 12), pairs);
}

} // namespace zuk_formats
