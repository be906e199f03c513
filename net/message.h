#pragma once

#include <cstdint>
#include <vector>

namespace tavo {

// One received message: the payload exactly as it came, and the connection it came from
// (0 on a client, the client id on a server).
struct message {
    int32_t client_id = 0;
    std::vector<uint8_t> data;
};

// The capacities of a connection's buffers; 0 (or less) means the default.
struct buffer_sizes {
    int32_t in_size = 0;
    int32_t out_size = 0;
};

constexpr int32_t default_buffer_size = 8192;

} // namespace tavo
