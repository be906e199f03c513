#pragma once
// Whole messages over a TCP byte stream. A frame is a 2-byte little-endian payload length
// followed by the payload; nothing else is on the wire.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo {

class app_protocol {
public:
    // Frames `size` payload bytes into `dst` (room for `capacity`); false, writing nothing,
    // when the payload is too long or the frame does not fit.
    virtual bool pack(const uint8_t *payload, size_t size, uint8_t *dst, size_t capacity, size_t &written) = 0;
    // Reads the first frame of `src` when it is complete; false, touching nothing, otherwise.
    virtual bool unpack(const uint8_t *src, size_t length, size_t &consumed, std::vector<uint8_t> &payload) = 0;

protected:
    ~app_protocol() = default;
};

class app_protocol_simple : public app_protocol {
public:
    static constexpr size_t max_payload = 65533;    // the longest payload pack takes
    static constexpr size_t max_unpack_source = 65535;  // unpack looks at 2..65535 bytes

    bool pack(const uint8_t *payload, size_t size, uint8_t *dst, size_t capacity, size_t &written) override;
    bool unpack(const uint8_t *src, size_t length, size_t &consumed, std::vector<uint8_t> &payload) override;
};

// The one framing instance the endpoints share; made on first use, lives until exit.
app_protocol_simple &get_simple_protocol();

} // namespace tavo
