/*
 * Sends one HTTP GET and hands back the body of an answer with status 200. http_get checks the
 * host setting, resolves the name, connects, sends the request and feeds what arrives to an
 * http_answer, which is parsed only after the connection has ended. One deadline, set before the
 * name lookup, governs the waits, each of which gets what is left of it. send_server_stats builds
 * the path and drops the body, passing on only success or failure.
 */
#include "net/server_stats.h"

#include "config/storage.h"
#include "engine/log/log.h"
#include "net/address.h"
#include "net/tcp_socket.h"

#include <charconv>
#include <chrono>
#include <string_view>

namespace {

constexpr size_t max_host_length = 253;

// "name" or "name:port"; the name may hold letters, digits, '.', '-' and '_' only, so that
// nothing can be slipped into the request's lines.
bool split_host(const std::string &setting, std::string &name, uint16_t &port)
{
    std::string_view text = setting;
    port = 80;
    // The last colon splits off the port: "stats:8080" gives "stats" and 8080. In "a:b:80" the
    // name left is "a:b", which the character check below refuses.
    auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view digits = text.substr(colon + 1);
        unsigned value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The number is read into an unsigned, so 70000 is seen whole and refused instead of being
        // cut to 16 bits. Comparing `end` refuses trailing characters, as in "80x".
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
        text = text.substr(0, colon);
    }
    if (text.empty() || text.size() > max_host_length)
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok)
            return false;
    }
    name = text;
    return true;
}

int ms_left(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A passed deadline gives 0, so the waits are never handed a negative time.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

bool http_answer::add(const char *bytes, size_t n)
{
    // Subtracting avoids an overflow in size plus n, and cannot go below zero because the text
    // never grows past the limit. With a limit of 10 and 8 bytes held, 2 more fit; 3 are refused
    // and none of them is kept.
    if (n > limit - text.size())
        return false;
    text.append(bytes, n);
    return true;
}

bool http_answer::read_body(std::string &body) const
{
    body.clear();
    std::string_view t = text;
    // The first word, after any white space, must begin with "HTTP/".
    size_t at = t.find_first_not_of(" \t\r\n\f\v");
    if (at == std::string_view::npos || t.substr(at, 5) != "HTTP/")
        return false;
    // For "HTTP/1.0 200 OK", `at` goes from 0 to the space at 8 and then to the 2 at 9, and
    // from_chars stops at the space after 200.
    at = t.find_first_of(" \t\r\n\f\v", at);
    if (at == std::string_view::npos)
        return false;
    at = t.find_first_not_of(" \t\r\n\f\v", at);
    if (at == std::string_view::npos)
        return false;
    unsigned status = 0;
    auto [end, error] = std::from_chars(t.data() + at, t.data() + t.size(), status);
    (void)end;
    if (error != std::errc() || status != 200)
        return false;
    // The first blank line ends the headers; later ones belong to the body. Adding 4 steps over
    // its two line ends.
    size_t blank = t.find("\r\n\r\n");
    if (blank == std::string_view::npos)
        return false;
    body.assign(t.substr(blank + 4));
    return true;
}

bool http_get(const std::string &host, const std::string &path, std::string &body, const stats_limits &limits)
{
    body.clear();
    // An empty host is an ordinary setting, so it returns without a log line.
    if (path.empty() || host.empty())
        return false;
    std::string name;
    uint16_t port = 80;
    if (!split_host(host, name, port)) {
        zuk_log::log_printf("statistics: the host setting \"%s\" is not a host name or host:port\n", host.c_str());
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.time_ms);

    tavo::address to = tavo::address::resolve(name, limits.time_ms);
    if (to.family != tavo::address::family_ipv4)
        return false;
    // Non-blocking, so that every wait below is bounded by what is left of the time.
    tavo::tcp_socket socket;
    if (!socket.init(0, true, false))
        return false;
    // A connect that returns false with no error recorded is still under way, and only then is it
    // waited for.
    if (!socket.connect(to, port) && (socket.error != tavo::tcp_socket::no_error || !socket.wait_connected(ms_left(deadline))))
        return false;

    // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the body,
    // so no length or chunk sizes have to be parsed.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    // A partial send counts as a failure, since nothing here sends the rest.
    if (socket.send(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
        socket.close();
        return false;
    }

    http_answer answer(limits.answer_bytes);
    char chunk[4096];
    for (;;) {
        if (!socket.wait_readable(ms_left(deadline))) {
            zuk_log::log_printf("statistics: %s did not finish its answer in time\n", host.c_str());
            return false;
        }
        // A result of 0 adds nothing and leads to another wait, still bounded by the deadline.
        int n = socket.recv(chunk, sizeof chunk);
        if (n < 0)
            break;  // closed by the endpoint (or broken): the answer is complete
        if (!answer.add(chunk, static_cast<size_t>(n))) {
            zuk_log::log_printf("statistics: the answer of %s is longer than %lu bytes\n", host.c_str(),
                                static_cast<unsigned long>(limits.answer_bytes));
            return false;
        }
    }
    socket.close();
    return answer.read_body(body);
}

bool http_get(const std::string &path, std::string &body)
{
    return http_get(config::get_var("stats_host"), path, body);
}

bool send_server_stats(uint16_t port, const std::string &host, const stats_limits &limits)
{
    std::string path = "/log?app=kestrune&version=2&port=" + std::to_string(static_cast<unsigned>(port));
    std::string body;
    return http_get(host, path, body, limits);
}

bool send_server_stats(uint16_t port)
{
    return send_server_stats(port, config::get_var("stats_host"));
}
