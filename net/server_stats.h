#pragma once
// The announcement of a public server to the statistics endpoint: one HTTP/1.0 GET. The
// endpoint is the setting "stats_host" ("host" or "host:port", port 80 by default); empty
// means no announcement. The whole exchange is bounded in time and in the bytes it keeps,
// so a silent or endless endpoint cannot hold the game thread.

#include <cstddef>
#include <cstdint>
#include <string>

struct stats_limits {
    int time_ms = 3000;             // connecting, sending and reading together
    size_t answer_bytes = 65536;    // a longer answer is refused
};

// Announces a server on that port; the result is for the log only.
bool send_server_stats(uint16_t port);
bool send_server_stats(uint16_t port, const std::string &host, const stats_limits &limits = {});

// GETs `path` from the statistics host; true with the body when the status is 200.
bool http_get(const std::string &path, std::string &body);
bool http_get(const std::string &host, const std::string &path, std::string &body, const stats_limits &limits = {});

// Collects an HTTP answer as it arrives and reads it once the endpoint has closed.
class http_answer {
public:
    explicit http_answer(size_t limit) : limit(limit) {}
    // False once the answer has grown past the limit.
    bool add(const char *bytes, size_t n);
    // The body when the answer is "HTTP/..." with status 200 and a blank line after the
    // headers; false (and an empty body) otherwise.
    bool read_body(std::string &body) const;

private:
    size_t limit;
    std::string text;
};
