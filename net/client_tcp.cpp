/*
 * Runs one connection for an owner that calls update regularly. open starts a non-blocking connect
 * and hands the socket to attach, which creates the state; from then on update does the receiving,
 * splitting and flushing. The state exists exactly as long as the connection does, so a failure in
 * update ends with it being reset.
 */
#include "net/client_tcp.h"

#include "engine/log/log.h"

#include <new>
#include <utility>

namespace tavo {

bool client_tcp::open(const address &to, uint16_t port, buffer_sizes sizes)
{
    tcp_socket socket;
    if (!socket.init(to.family == address::family_ipv6 ? 1 : 0, true, true))
        return false;
    // A false without an error means the connect is still under way; update finishes it later.
    if (!socket.connect(to, port) && socket.error != tcp_socket::no_error)
        return false;
    return attach(std::move(socket), sizes);
}

bool client_tcp::connect(const address &to, uint16_t port, buffer_sizes sizes)
{
    if (!open(to, port, sizes))
        return false;
    // Running out of time does not drop the state: is_connected stays true and later updates can
    // still complete the connect.
    return state->conn.socket.wait_connected(2000);
}

bool client_tcp::attach(tcp_socket &&socket, buffer_sizes sizes)
{
    if (!socket.is_open())
        return false;
    // The old connection is gone before the new one is built, so a failed allocation leaves the
    // client with none.
    state.reset();
    std::unique_ptr<state_data> made(new (std::nothrow) state_data);
    if (!made || !made->conn.make(0, std::move(socket), sizes.in_size, sizes.out_size))
        return false;
    state = std::move(made);
    return true;
}

void client_tcp::close()
{
    state.reset();
}

void client_tcp::update()
{
    if (!state)
        return;
    // References handed out by get_message end here.
    state->received.clear();
    connection &c = state->conn;
    // Finishes a connection still being made; a failed one closes its socket.
    if (!c.socket.wait_connected(0) && c.socket.error != tcp_socket::no_error)
        c.socket.close();
    if (c.socket.is_open() && c.socket.connected) {
        if (!c.take_messages(protocol, state->received, messages_per_update) || !c.flush()) {
            // take_messages has already closed the socket itself when a message was too large.
            if (c.socket.is_open())
                c.socket.close();
        }
    }
    if (!c.socket.is_open())
        state.reset();
}

bool client_tcp::send_message(const std::string &text)
{
    return send_message(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

bool client_tcp::send_message(const uint8_t *payload, size_t size)
{
    if (!state || !protocol)
        return false;
    return state->conn.send_frame(protocol, payload, size);
}

const std::vector<uint8_t> &client_tcp::get_message(size_t index) const
{
    static const std::vector<uint8_t> none;
    if (!state || index >= state->received.size())
        return none;
    return state->received[index].data;
}

bool client_tcp::send_raw(const void *bytes, uint16_t length)
{
    return state && state->conn.send_raw(bytes, length);
}

int client_tcp::recv_raw(void *dst, uint16_t length)
{
    if (!state || length == 0)
        return 0;
    // Reads only what update has put in the buffer. With no protocol set nothing else empties it,
    // and a buffer found full ends the connection, so raw readers must drain it in time.
    return static_cast<int>(state->conn.in.read(dst, length));
}

} // namespace tavo
