#pragma once
// A network address: a family and its bytes in network order. Moved, never copied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

class address {
public:
    static constexpr int family_none = 0;
    static constexpr int family_ipv4 = 2;
    static constexpr int family_ipv6 = 23;

    // The first result of the system resolver when it is IPv4, else the empty address. A
    // time limit (ms, not negative) bounds the lookup.
    static address resolve(const std::string &host, int time_limit_ms = -1);
    // A dotted IPv4 text: family IPv4, with bytes only when the text is one. No lookup.
    static address from_string(const char *text);
    static address parse_ipv4(const char *text);
    static address any_ipv4();
    static address any_ipv6();

    address() = default;
    address(address &&) = default;
    address &operator=(address &&) = default;
    address(const address &) = delete;
    address &operator=(const address &) = delete;

    // IPv4 takes 4 of at least 4 bytes, IPv6 16 of at least 16; otherwise false and no bytes.
    bool set(int family, const uint8_t *bytes, size_t length);
    void reset();

    int family = family_none;
    std::vector<uint8_t> bytes;  // empty, 4 or 16
};

} // namespace tavo
