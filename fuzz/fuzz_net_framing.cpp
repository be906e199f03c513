// Bytes from a peer as a connection takes them in: received piece by piece into the free
// part of its in buffer, split at points the input chooses, unpacked an update's share of
// messages at a time as the endpoints do. The messages must together be exactly the frames at
// the front of the stream, no update may take more than its share, and a full buffer ends
// the connection only when its first frame is too long for it.
//
// Input: byte 0 picks the in buffer's capacity (low half) and the share (high half), bytes
// 1..4 seed the split points, the rest is the stream.

#include "fuzz/fuzz_support.h"
#include "net/connection.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 5)
        return 0;
    static const int32_t capacities[] = {1, 2, 3, 16, 300, 8192, 70000};
    const int32_t capacity = capacities[(data[0] & 0x0f) % (sizeof capacities / sizeof capacities[0])];
    // The messages one update may take.
    static const size_t limits[] = {1, 2, 7, 256};
    const size_t limit = limits[(data[0] >> 4) % (sizeof limits / sizeof limits[0])];
    uint32_t seed;
    std::memcpy(&seed, data + 1, 4);
    const uint8_t *stream = data + 5;
    const size_t length = size - 5;

    tavo::connection c;
    if (!c.make(1, tavo::tcp_socket{}, capacity, 16))
        fuzz::fail("no buffers");
    std::vector<tavo::message> received;
    size_t taken = 0;     // stream bytes put into the buffer
    size_t unpacked = 0;  // stream bytes the messages account for
    auto check = [&] {
        for (const auto &m : received) {
            if (m.client_id != 1 || m.data.size() + 2 > size_t(capacity))
                fuzz::fail("message larger than the buffer or from another connection");
            const size_t announced = size_t(stream[unpacked]) | size_t(stream[unpacked + 1]) << 8;
            if (announced != m.data.size() || (announced && std::memcmp(m.data.data(), stream + unpacked + 2, announced) != 0))
                fuzz::fail("message differs from its frame");
            unpacked += m.data.size() + 2;
        }
        if (received.size() > limit)
            fuzz::fail("more messages in one update than its share");
        if (unpacked + c.in.used != taken)
            fuzz::fail("bytes lost or duplicated");
    };
    // Updates as connection::take_messages runs them, less the socket: what waits first, then
    // one piece while the update's share is not taken.
    for (;;) {
        received.clear();
        const size_t waiting = c.unpack_messages(&tavo::get_simple_protocol(), received, limit);
        if (waiting < limit) {
            if (c.in.full() || taken == length) {
                check();
                if (c.in.full() && c.in.used >= 2) {
                    const size_t announced = size_t(c.in.data[0]) | size_t(c.in.data[1]) << 8;
                    const size_t window = std::min<size_t>(size_t(capacity), tavo::app_protocol_simple::max_unpack_source);
                    if (announced + 2 <= window)
                        fuzz::fail("a frame that fits the buffer was taken for one too long");
                }
                break;
            }
            seed = seed * 214013u + 2531011u;
            size_t piece = std::min<size_t>({(seed >> 16) % 700 + 1, length - taken, c.in.free_space()});
            std::memcpy(c.in.free_data(), stream + taken, piece);
            c.in.commit(piece);
            taken += piece;
            c.unpack_messages(&tavo::get_simple_protocol(), received, limit - waiting);
        }
        check();
    }
    return 0;
}
