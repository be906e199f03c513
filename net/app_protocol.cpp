/*
 * Writes and reads length-prefixed frames without keeping any state between calls, which is what
 * lets one shared instance serve several connections.
 */
#include "net/app_protocol.h"

#include <cstring>

namespace tavo {

bool app_protocol_simple::pack(const uint8_t *payload, size_t size, uint8_t *dst, size_t capacity, size_t &written)
{
    // The size is tested first, so size + 2 cannot wrap. The longest frame, 65533 + 2, is exactly
    // max_unpack_source.
    if (size > max_payload || capacity < size + 2 || !dst || (size && !payload))
        return false;
    // A payload of 300 bytes gets the prefix 44, 1, since 1 * 256 + 44 = 300.
    dst[0] = static_cast<uint8_t>(size & 0xff);
    dst[1] = static_cast<uint8_t>(size >> 8);
    if (size)
        std::memcpy(dst + 2, payload, size);
    written = size + 2;
    return true;
}

bool app_protocol_simple::unpack(const uint8_t *src, size_t length, size_t &consumed, std::vector<uint8_t> &payload)
{
    if (!src || length < 2 || length > max_unpack_source)
        return false;
    const size_t size = size_t(src[0]) | size_t(src[1]) << 8;
    if (length < size + 2)
        return false;
    payload.assign(src + 2, src + 2 + size);
    consumed = size + 2;
    return true;
}

app_protocol_simple &get_simple_protocol()
{
    static app_protocol_simple instance;
    return instance;
}

} // namespace tavo
