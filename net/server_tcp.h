#pragma once
// The server endpoint: a listening socket and its client connections, polled once per frame
// by its owner, who then reads the accepted, lost and received lists.

#include "net/app_protocol.h"
#include "net/connection.h"
#include "net/message.h"
#include "net/noncopyable.h"
#include "net/tcp_socket.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

class server_interface {
public:
    virtual bool send_raw(int32_t client_id, const void *bytes, uint16_t length) = 0;
    virtual int recv_raw(int32_t client_id, void *dst, uint16_t length) = 0;

protected:
    ~server_interface() = default;
};

class server_tcp : noncopyable, nonmovable, public server_interface {
public:
    // Connections held at once unless the owner sets another limit: each one costs a
    // socket and two buffers, so a flood of connections must not take them all.
    static constexpr size_t default_max_connections = 256;
    // Messages one update takes from one connection: what a peer sends beyond that waits in
    // its buffer for the next update, so that no peer can make one update run long.
    static constexpr size_t default_messages_per_update = 256;

    // Listens on every IPv4 address at the port (non-blocking, address reuse).
    bool open(uint16_t port, buffer_sizes sizes = {});
    bool attach(tcp_socket &&listener, buffer_sizes sizes = {});
    // Accepts, reads, splits messages, writes, and sweeps out broken connections.
    void update();

    // A frame that does not fit what the connection's out buffer has free ends that
    // connection (logged); the next update reports it lost.
    bool send_message(int32_t client_id, const uint8_t *payload, size_t size);
    bool send_message(int32_t client_id, const std::string &text);
    // Queues without sending: many messages then go out in one send per connection at the
    // next flush. Room is made by sending when the out buffer is full.
    bool queue_message(int32_t client_id, const uint8_t *payload, size_t size);
    // The same for an owner that keeps what does not fit yet: `full` changes nothing (see
    // `connection::try_queue_frame`); `failed` for an unknown id too.
    connection::queued try_queue_message(int32_t client_id, const uint8_t *payload, size_t size);
    // Sends what every connection has queued; the ids whose connection failed are added to
    // `failed` (their connections are closed, and the next update reports them lost).
    void flush(std::vector<int32_t> &failed);
    // A message received by the last update; client id -1 and no bytes past the end.
    const message &get_message(size_t index) const;
    size_t message_count() const { return state ? state->received.size() : 0; }
    void disconnect(int32_t client_id);
    bool is_open() const { return state && !state->failed; }
    // Connections beyond the limit are closed as soon as they are accepted.
    void set_max_connections(size_t limit) { max_connections = limit; }
    void set_messages_per_update(size_t limit) { messages_per_update = limit; }
    // Why the connection of that id failed or was closed, for the log (see
    // `connection::end_reason`).
    const char *end_reason(int32_t client_id);

    bool send_raw(int32_t client_id, const void *bytes, uint16_t length) override;
    int recv_raw(int32_t client_id, void *dst, uint16_t length) override;

    struct state_data {
        bool failed = false;
        tcp_socket listener;
        int32_t in_size = default_buffer_size;
        int32_t out_size = default_buffer_size;
        std::vector<connection> clients;  // in order of acceptance
        int32_t last_client_id = 0;
        std::vector<int32_t> accepted;    // by the last update
        std::vector<int32_t> lost;        // in the last update, or disconnected since
        std::vector<message> received;    // in the last update
    };

    app_protocol *protocol = nullptr;  // not owned
    std::unique_ptr<state_data> state;

private:
    connection *find(int32_t client_id);
    int32_t next_client_id();
    void accept_pending();

    size_t max_connections = default_max_connections;
    size_t messages_per_update = default_messages_per_update;
};

} // namespace tavo
