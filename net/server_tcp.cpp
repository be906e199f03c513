/*
 * Runs a listening socket and owns the connections accepted from it. After open or attach, the
 * owner calls update regularly: it empties the lists of the previous round, accepts, reads and
 * writes, and last moves closed connections out into `lost`. The sending calls look a connection
 * up by id and refuse an unknown id or a missing `protocol`. A connection that fails in flush
 * stays in `clients` until the next update sweeps it out, while disconnect removes one at once.
 */
#include "net/server_tcp.h"

#include "engine/log/log.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <utility>

namespace tavo {

bool server_tcp::open(uint16_t port, buffer_sizes sizes)
{
    tcp_socket listener;
    if (!listener.init(0, true, true))
        return false;
    if (!listener.listen_any(port) && listener.error != tcp_socket::no_error)
        return false;
    return attach(std::move(listener), sizes);
}

bool server_tcp::attach(tcp_socket &&listener, buffer_sizes sizes)
{
    if (!listener.handle)
        return false;
    // A listener without a handle leaves the present state alone, but from here on the old
    // connections are gone, and a failed allocation leaves the server closed.
    state.reset();
    std::unique_ptr<state_data> made(new (std::nothrow) state_data);
    if (!made)
        return false;
    made->listener = std::move(listener);
    made->in_size = sizes.in_size > 0 ? sizes.in_size : default_buffer_size;
    made->out_size = sizes.out_size > 0 ? sizes.out_size : default_buffer_size;
    state = std::move(made);
    return true;
}

// The pointer leads into the `clients` vector, so it holds only until a connection is added or
// removed.
connection *server_tcp::find(int32_t client_id)
{
    if (!state)
        return nullptr;
    for (auto &c : state->clients) {
        if (c.id == client_id)
            return &c;
    }
    return nullptr;
}

int32_t server_tcp::next_client_id()
{
    // Ids wrap from the largest to the most negative value, never 0 or -1, and after a
    // wrap skip any still in use.
    int32_t id = state->last_client_id;
    do {
        // The largest value is tested first because adding 1 to it would overflow, which is
        // undefined for signed integers. From -2 the next id is 1, as -1 is passed over;
        // get_message uses -1 for "no message".
        id = id == INT32_MAX ? INT32_MIN : id + 1;
        if (id == 0 || id == -1)
            id = 1;
    } while (find(id));
    state->last_client_id = id;
    return id;
}

void server_tcp::accept_pending()
{
    // Counted and logged once after the loop, so a flood of connections costs one line per update
    // instead of one each.
    size_t refused = 0;
    for (;;) {
        tcp_socket socket;
        if (!state->listener.accept(socket))
            break;
        if (state->clients.size() >= max_connections) {
            ++refused;
            continue;  // closed as it goes out of scope
        }
        connection c;
        int32_t id = next_client_id();
        if (!c.make(id, std::move(socket), state->in_size, state->out_size)) {
            zuk_log::log_printf("network: no memory for a new connection\n");
            continue;
        }
        state->clients.push_back(std::move(c));
        // A connection that breaks later in this same update is in both `accepted` and `lost`, so
        // the owner should handle `accepted` first.
        state->accepted.push_back(id);
    }
    if (refused)
        zuk_log::log_printf("network: %lu connections refused, %lu already held\n", static_cast<unsigned long>(refused),
                            static_cast<unsigned long>(max_connections));
}

void server_tcp::update()
{
    if (!state)
        return;
    state->accepted.clear();
    state->lost.clear();
    state->received.clear();

    accept_pending();
    // An error on the listener fails the whole endpoint: is_open turns false, and the sweep below
    // drops every client.
    if (!state->listener.wait_connected(0) && state->listener.error != tcp_socket::no_error)
        state->failed = true;

    for (auto &c : state->clients) {
        if (!c.socket.is_open() || !c.socket.connected)
            continue;
        if (!c.take_messages(protocol, state->received, messages_per_update))
            continue;
        if (!c.out.empty() && !c.flush() && c.socket.is_open())
            c.socket.close();
    }

    const bool dropping_all = !is_open();
    auto &clients = state->clients;
    // Closes the gaps in place and keeps the order of acceptance. With clients 1, 2 and 3 and the
    // second closed, 3 moves into slot 1, `kept` ends at 2 and the tail is erased.
    size_t kept = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (dropping_all || !clients[i].socket.is_open()) {
            // The id is noted before a later client can be moved into this slot. `received` may
            // still hold messages from a client listed here.
            state->lost.push_back(clients[i].id);
            continue;
        }
        // Skips moving a connection onto itself while nothing has been dropped yet.
        if (kept != i)
            clients[kept] = std::move(clients[i]);
        ++kept;
    }
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(kept), clients.end());
}

bool server_tcp::send_message(int32_t client_id, const uint8_t *payload, size_t size)
{
    connection *c = find(client_id);
    if (!c || !protocol)
        return false;
    return c->send_frame(protocol, payload, size);
}

bool server_tcp::queue_message(int32_t client_id, const uint8_t *payload, size_t size)
{
    connection *c = find(client_id);
    if (!c || !protocol)
        return false;
    return c->queue_frame(protocol, payload, size);
}

connection::queued server_tcp::try_queue_message(int32_t client_id, const uint8_t *payload, size_t size)
{
    connection *c = find(client_id);
    if (!c || !protocol)
        return connection::queued::failed;
    return c->try_queue_frame(protocol, payload, size);
}

void server_tcp::flush(std::vector<int32_t> &failed)
{
    if (!state)
        return;
    for (auto &c : state->clients) {
        if (c.socket.is_open() && !c.flush()) {
            // A failed send closed the socket already, keeping why.
            if (c.socket.is_open())
                c.socket.close();
            failed.push_back(c.id);
        }
    }
}

bool server_tcp::send_message(int32_t client_id, const std::string &text)
{
    return send_message(client_id, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

const message &server_tcp::get_message(size_t index) const
{
    // Static, so that the returned reference outlives the call. A reference to a real message
    // holds only until the next update clears the list.
    static const message none{-1, {}};
    if (!state || index >= state->received.size())
        return none;
    return state->received[index];
}

void server_tcp::disconnect(int32_t client_id)
{
    if (!state)
        return;
    auto &clients = state->clients;
    auto it = std::find_if(clients.begin(), clients.end(), [&](const connection &c) { return c.id == client_id; });
    if (it == clients.end())
        return;
    // The next update clears `lost`, so the owner has to read this id before then.
    state->lost.push_back(client_id);
    clients.erase(it);
}

const char *server_tcp::end_reason(int32_t client_id)
{
    const connection *c = find(client_id);
    // The reason is kept in the connection, so it has to be asked for before the sweep or
    // disconnect removes it; afterwards only the general text is left.
    return c ? c->end_reason() : "its connection was closed";
}

bool server_tcp::send_raw(int32_t client_id, const void *bytes, uint16_t length)
{
    connection *c = find(client_id);
    return c && c->send_raw(bytes, length);
}

int server_tcp::recv_raw(int32_t client_id, void *dst, uint16_t length)
{
    connection *c = find(client_id);
    // An unknown id gives 0, just as a read that finds no bytes does.
    if (!c || length == 0)
        return 0;
    return static_cast<int>(c->in.read(dst, length));
}

} // namespace tavo
