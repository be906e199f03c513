#pragma once
// The client endpoint: one connection to a server, polled once per frame by its owner.

#include "net/address.h"
#include "net/app_protocol.h"
#include "net/connection.h"
#include "net/message.h"
#include "net/noncopyable.h"

#include <memory>
#include <string>
#include <vector>

namespace tavo {

class client_interface {
public:
    virtual bool send_raw(const void *bytes, uint16_t length) = 0;
    virtual int recv_raw(void *dst, uint16_t length) = 0;

protected:
    ~client_interface() = default;
};

class client_tcp : noncopyable, nonmovable, public client_interface {
public:
    // Starts connecting (non-blocking); true when connected at once or under way.
    bool open(const address &to, uint16_t port, buffer_sizes sizes = {});
    // Opens and waits up to 2000 ms for the connection.
    bool connect(const address &to, uint16_t port, buffer_sizes sizes = {});
    // Takes over an open socket as the connection.
    bool attach(tcp_socket &&socket, buffer_sizes sizes = {});
    void close();
    // Finishes a pending connect, reads, splits messages, writes; drops a broken connection.
    void update();

    // Frames the bytes (no terminating zero) and sends them. A frame that does not fit
    // what the out buffer has free ends the connection (logged).
    bool send_message(const std::string &text);
    bool send_message(const uint8_t *payload, size_t size);
    // The payload of a message received by the last update; empty past the end.
    const std::vector<uint8_t> &get_message(size_t index) const;
    size_t message_count() const { return state ? state->received.size() : 0; }
    bool is_connected() const { return state != nullptr; }

    bool send_raw(const void *bytes, uint16_t length) override;
    int recv_raw(void *dst, uint16_t length) override;

    struct state_data {
        connection conn;
        std::vector<message> received;
    };

    app_protocol *protocol = nullptr;  // not owned
    std::unique_ptr<state_data> state;
    // Messages one update takes; the rest wait for the next (see server_tcp).
    size_t messages_per_update = 256;
};

} // namespace tavo
