/*
 * Carries bytes between one socket and two fixed buffers. Incoming bytes are received into in and
 * cut into messages there; outgoing frames are packed straight into the free part of out, and
 * flush sends what the socket accepts, leaving the rest for a later call. After a connection ends,
 * end_reason turns the recorded socket error and the took_no_more flag into text for the log.
 */
#include "net/connection.h"

#include "engine/log/log.h"
#include "platform/sockets.h"

#include <algorithm>
#include <utility>

namespace tavo {

bool connection::make(int32_t new_id, tcp_socket &&new_socket, int32_t in_size, int32_t out_size)
{
    id = new_id;
    socket = std::move(new_socket);
    // A size of zero or less selects the default. If in cannot be allocated, out is not tried.
    return in.allocate(in_size > 0 ? size_t(in_size) : size_t(default_buffer_size)) &&
           out.allocate(out_size > 0 ? size_t(out_size) : size_t(default_buffer_size));
}

bool connection::receive()
{
    // The cap keeps the cast to int positive for very large buffers. The bytes count as received
    // only after the commit below.
    int n = socket.recv(in.free_data(), static_cast<int>(std::min<size_t>(in.free_space(), 1u << 30)));
    if (n < 0)
        return false;
    in.commit(static_cast<size_t>(n));
    return true;
}

size_t connection::unpack_messages(app_protocol *framing, std::vector<message> &received, size_t limit)
{
    // Without a framing the bytes stay in the buffer, where raw reads can take them.
    if (!framing || in.empty())
        return 0;
    // Frames are taken by offset and the buffer is moved down once: consuming each small
    // frame on its own would move the whole rest of the buffer every time.
    message m;
    // With 35 bytes holding three 10-byte frames, offset reaches 30 and the last 5 bytes move
    // once.
    size_t offset = 0;
    size_t consumed = 0;
    size_t count = 0;
    // The framing looks at no more than one longest frame; a bigger buffer may hold more.
    while (count < limit &&
           framing->unpack(in.data.get() + offset, std::min(in.used - offset, app_protocol_simple::max_unpack_source),
                           consumed, m.data)) {
        m.client_id = id;
        received.push_back(std::move(m));
        m = message{};
        offset += consumed;
        ++count;
    }
    in.consume(offset);
    return count;
}

bool connection::take_messages(app_protocol *framing, std::vector<message> &received, size_t limit)
{
    // Frames left over from the previous call go first, which keeps their order and makes room
    // before the socket is read.
    const size_t waiting = unpack_messages(framing, received, limit);
    if (waiting == limit)
        return true;  // the rest waits for the next call
    // Every complete frame is out: a buffer still full holds the start of one too long for it.
    if (in.full()) {
        // A client's one connection has id 0; a server's are its client ids.
        if (id == 0)
            zuk_log::log_printf("network: the server sent a message larger than the receive buffer (%lu bytes); "
                                "closing the connection\n",
                                static_cast<unsigned long>(in.size()));
        else
            zuk_log::log_printf("network: client %ld sent a message larger than the receive buffer (%lu bytes); "
                                "disconnecting\n",
                                static_cast<long>(id), static_cast<unsigned long>(in.size()));
        socket.close();
        return false;
    }
    if (!receive())
        return false;
    // The limit covers both passes: with a limit of 256 and 100 messages already taken, at most
    // 156 more follow.
    unpack_messages(framing, received, limit - waiting);
    return true;
}

void connection::close_full()
{
    socket.close();
    took_no_more = true;
}

const char *connection::end_reason() const
{
    // Tested first, so a connection dropped for a full send buffer is reported as that, whatever
    // error the socket holds.
    if (took_no_more)
        return "its connection took no more";
    if (socket.error == tcp_socket::closed)
        return "it closed the connection";
    // Has to precede the general error test, which would match a reset as well.
    if (socket.error == tcp_socket::system_failure && platform::socket_error_is_reset(socket.system_error))
        return "its connection was reset";
    if (socket.error != tcp_socket::no_error)
        return "its connection failed";
    return "its connection was closed";
}

bool connection::flush()
{
    if (!socket.is_open())
        return false;
    // While the connect is pending, queued bytes simply wait, and that counts as success.
    if (!socket.connected || out.empty())
        return true;
    int n = socket.send(out.data.get(), static_cast<int>(std::min<size_t>(out.used, 1u << 30)));
    if (n < 0)
        return false;
    // A partial send is normal: if 600 of 1000 bytes went out, the other 400 move to the front for
    // the next flush.
    out.consume(static_cast<size_t>(n));
    return true;
}

bool connection::send_raw(const void *bytes, int length)
{
    if (!socket.is_open())
        return false;
    // Before the connection is up, the bytes are queued whole or refused whole.
    if (!socket.connected)
        return length >= 0 && out.append(bytes, static_cast<size_t>(length));
    // Older bytes must leave first or the stream would be out of order. If some remain, nothing of
    // the new data is taken, so false can also mean busy and not just broken.
    if (!flush() || !out.empty())
        return false;
    if (length == 0)
        return true;
    if (!bytes || length < 0)
        return false;
    int n = socket.send(bytes, length);
    if (n < 0)
        return false;
    if (n == length)
        return true;
    // out is empty at this point, so the unsent tail has the whole capacity: with 60 of 100 bytes
    // sent, 40 are queued.
    return out.append(static_cast<const uint8_t *>(bytes) + n, static_cast<size_t>(length - n));
}

// full means the frame did not fit behind bytes still waiting; the connection stays open and the
// caller decides. failed means there is no usable connection or framing, or that the frame was
// refused even with out empty, which closes the connection here.
connection::queued connection::try_queue_frame(app_protocol *framing, const uint8_t *payload, size_t size)
{
    if (!framing || !socket.is_open())
        return queued::failed;
    size_t written = 0;
    bool packed = framing->pack(payload, size, out.free_data(), out.free_space(), written);
    // Room is made by sending what waits, once.
    if (!packed && !out.empty()) {
        if (!flush())
            return queued::failed;
        // Say the buffer holds 1000 bytes, 900 are waiting, and a 200-byte payload needs 202. If
        // the flush sends only 50, the result is full; if it sends all 900, the frame fits.
        packed = framing->pack(payload, size, out.free_data(), out.free_space(), written);
        if (!packed && !out.empty())
            return queued::full;
    }
    // Reached only with out empty, so sending more could not make room.
    if (!packed) {
        zuk_log::log_printf("network: a message of %lu bytes does not fit the send buffer of connection %ld "
                            "(%lu of %lu bytes waiting); disconnecting\n",
                            static_cast<unsigned long>(size), static_cast<long>(id),
                            static_cast<unsigned long>(out.used), static_cast<unsigned long>(out.size()));
        close_full();
        return queued::failed;
    }
    out.commit(written);
    return queued::yes;
}

bool connection::queue_frame(app_protocol *framing, const uint8_t *payload, size_t size)
{
    const queued result = try_queue_frame(framing, payload, size);
    // For this caller a full buffer is final: a peer that takes data too slowly is disconnected.
    if (result == queued::full) {
        zuk_log::log_printf("network: a message of %lu bytes does not fit the send buffer of connection %ld "
                            "(%lu of %lu bytes waiting); disconnecting\n",
                            static_cast<unsigned long>(size), static_cast<long>(id),
                            static_cast<unsigned long>(out.used), static_cast<unsigned long>(out.size()));
        close_full();
    }
    return result == queued::yes;
}

bool connection::send_frame(app_protocol *framing, const uint8_t *payload, size_t size)
{
    // True means queued and flushed without error, not delivered; part of the frame may still be
    // waiting in out.
    return queue_frame(framing, payload, size) && flush();
}

} // namespace tavo
