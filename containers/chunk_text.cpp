/*
 * Copies a text out through its own copy of the reader, so the caller's position does not move;
 * the NUL search is bounded by the bytes that remain.
 */
#include "containers/chunk_text.h"

#include <cstring>

std::string read_chunk_text(const zuk_memory::memory_reader &reader, uint64_t offset)
{
    zuk_memory::memory_reader at = reader;
    if (offset >= reader.get_size() || !at.seek(static_cast<size_t>(offset)))
        return {};
    const char *text = at.get_data();
    const size_t room = at.get_remained();
    const void *end = std::memchr(text, 0, room);
    const size_t length = end ? static_cast<size_t>(static_cast<const char *>(end) - text) : room;
    return std::string(text, length);
}
