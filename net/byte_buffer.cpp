/*
 * Keeps the waiting bytes at the start of the storage, so readers begin at data and the free space
 * is one stretch behind them; consume pays for that with a move.
 */
#include "net/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavo {

bool byte_buffer::allocate(size_t new_capacity)
{
    data.reset(new (std::nothrow) uint8_t[new_capacity]);
    used = 0;
    // Without storage the capacity is 0, so append refuses even one byte.
    capacity = data ? new_capacity : 0;
    return data != nullptr;
}

bool byte_buffer::append(const void *bytes, size_t n)
{
    if (n > free_space() || (n && !bytes))
        return false;
    if (n)
        std::memcpy(data.get() + used, bytes, n);
    used += n;
    return true;
}

void byte_buffer::consume(size_t n)
{
    if (n < used) {
        // The ranges may overlap, hence memmove: consuming 4 of 10 bytes shifts 6 down.
        std::memmove(data.get(), data.get() + n, used - n);
        used -= n;
    } else {
        used = 0;
    }
}

size_t byte_buffer::read(void *dst, size_t n)
{
    if (used == 0)
        return 0;
    size_t count = std::min(n, used);
    if (dst)
        std::memcpy(dst, data.get(), count);
    consume(count);
    return count;
}

} // namespace tavo
