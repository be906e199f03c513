#pragma once
// A peer's bytes as an endpoint takes them in: received piece by piece into a connection's
// 8192-byte in buffer at split points the input chooses, unpacked into messages an update's
// share at a time, each message handed on as the game endpoints' dispatch gets it. A full
// buffer whose first frame cannot complete ends the stream, as it ends the connection.
//
// Input: bytes 0..3 seed the split points, the rest is the stream.

#include "net/app_protocol.h"
#include "net/connection.h"
#include "net/server_tcp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

template <typename Handle> void for_each_peer_message(const uint8_t *data, size_t size, Handle handle)
{
    if (size < 4)
        return;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    const uint8_t *stream = data + 4;
    const size_t length = size - 4;
    tavo::connection c;
    if (!c.make(1, tavo::tcp_socket{}, tavo::default_buffer_size, 16))
        return;
    std::vector<tavo::message> received;
    size_t taken = 0;
    // One update at a time, as connection::take_messages runs it: the frames waiting first,
    // then, while the update's share is not taken, one piece and its frames.
    for (;;) {
        received.clear();
        const size_t limit = tavo::server_tcp::default_messages_per_update;
        const size_t waiting = c.unpack_messages(&tavo::get_simple_protocol(), received, limit);
        if (waiting < limit) {
            if (c.in.full() || taken == length) {
                for (const auto &m : received)
                    handle(m.data);
                return;  // a frame too long for the buffer ends the connection, as the end does
            }
            seed = seed * 214013u + 2531011u;
            const size_t piece = std::min<size_t>({(seed >> 16) % 700 + 1, length - taken, c.in.free_space()});
            std::memcpy(c.in.free_data(), stream + taken, piece);
            c.in.commit(piece);
            taken += piece;
            c.unpack_messages(&tavo::get_simple_protocol(), received, limit - waiting);
        }
        for (const auto &m : received)
            handle(m.data);
    }
}

} // namespace fuzz
