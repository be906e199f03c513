#pragma once
// One TCP peer of an endpoint: its socket and its two fixed buffers.

#include "net/app_protocol.h"
#include "net/byte_buffer.h"
#include "net/message.h"
#include "net/tcp_socket.h"

#include <cstdint>
#include <vector>

namespace tavo {

class connection {
public:
    connection() = default;
    connection(connection &&) = default;
    connection &operator=(connection &&) = default;

    // Takes the socket over, with buffers of the given capacities (the default for 0 or
    // less); false when the memory cannot be had.
    bool make(int32_t id, tcp_socket &&socket, int32_t in_size, int32_t out_size);

    // One receive into the free part of the in buffer; false when the socket failed or the
    // peer closed (the socket is then closed).
    bool receive();
    // Moves the complete frames at the front of the in buffer into `received`, at most
    // `limit` of them; the rest wait in the buffer for a later call. The count moved.
    size_t unpack_messages(app_protocol *framing, std::vector<message> &received, size_t limit = SIZE_MAX);
    // The update of one connection as both endpoints run it: frames left from the last
    // call first, then one receive and its frames, at most `limit` messages in all, so that
    // one peer's flood waits in its buffer (and in the system's) instead of growing the
    // owner's work. False, with the socket closed, when the peer failed, closed, or sent a
    // frame larger than the in buffer (logged).
    bool take_messages(app_protocol *framing, std::vector<message> &received, size_t limit);
    // One send of what the out buffer holds; keeps what did not go out.
    bool flush();
    bool send_raw(const void *bytes, int length);
    // Frames the payload into the out buffer and flushes. A frame that does not fit the free
    // space, even after a flush, closes the connection, with a log line: the message cannot
    // be dropped silently.
    bool send_frame(app_protocol *framing, const uint8_t *payload, size_t size);
    // The same without the flush: the owner flushes once after many small messages.
    bool queue_frame(app_protocol *framing, const uint8_t *payload, size_t size);
    // Frames the payload into the out buffer, making room by one send of what waits. `full`
    // leaves the connection as it was, for an owner that keeps what waits for the peer and
    // tries again later; `failed` when the socket failed, or the frame is larger than the
    // whole out buffer (logged, and the connection closed as by queue_frame).
    enum class queued { yes, full, failed };
    queued try_queue_frame(app_protocol *framing, const uint8_t *payload, size_t size);

    // Closes the socket as refused by the owner (a frame that did not fit); the reason stays.
    void close_full();
    // Why the socket is no longer open, for the log: the peer closed it, it was reset, a
    // system failure, or it took no more (its out buffer was full).
    const char *end_reason() const;

    int32_t id = 0;
    tcp_socket socket;
    bool took_no_more = false;
    byte_buffer in;
    byte_buffer out;
};

} // namespace tavo
