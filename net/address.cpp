/*
 * Builds addresses from a host name, a dotted text or the wildcard, all of them filled through
 * set, which ties the byte count to the family. A failure shows as an address without bytes, so
 * callers should test bytes: a failed resolve leaves family_none, but a failed parse leaves
 * family_ipv4.
 */
#include "net/address.h"

#include "platform/sockets.h"

namespace tavo {

address address::resolve(const std::string &host, int time_limit_ms)
{
    address a;
    uint8_t bytes[4];
    if (platform::resolve_ipv4(host, bytes, time_limit_ms))
        a.set(family_ipv4, bytes, 4);
    return a;
}

address address::from_string(const char *text)
{
    return parse_ipv4(text);
}

address address::parse_ipv4(const char *text)
{
    address a;
    a.family = family_ipv4;
    uint8_t bytes[4];
    if (text && platform::parse_ipv4(text, bytes))
        a.set(family_ipv4, bytes, 4);
    return a;
}

address address::any_ipv4()
{
    static const uint8_t zeros[4] = {};
    address a;
    a.set(family_ipv4, zeros, 4);
    return a;
}

address address::any_ipv6()
{
    static const uint8_t zeros[16] = {};
    address a;
    a.set(family_ipv6, zeros, 16);
    return a;
}

bool address::set(int new_family, const uint8_t *data, size_t length)
{
    // Clearing comes before the checks, so a refused call still drops the old address, and data
    // must not point into this object's own bytes.
    bytes.clear();
    family = new_family;
    size_t needed = new_family == family_ipv4 ? 4 : new_family == family_ipv6 ? 16 : 0;
    if (needed == 0 || !data || length < needed)
        return false;
    bytes.assign(data, data + needed);
    return true;
}

void address::reset()
{
    bytes.clear();
    family = family_none;
}

} // namespace tavo
