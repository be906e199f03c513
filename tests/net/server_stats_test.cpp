#include "net/server_stats.h"
#include "platform/clock.h"
#include "tests/net/loopback.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// A one-shot HTTP server on a loopback port: takes one connection, reads the request up to
// its blank line, answers with `answer` and closes; a silent one answers nothing and
// holds the connection until it is told to stop.
class http_server {
public:
    http_server(std::string answer, bool silent = false) : answer(std::move(answer)), silent(silent)
    {
        // The listener does not block, so that the accept loop can also notice `stop`. The port is
        // known before the thread starts; 0 means listening failed, which the tests check through
        // `port`.
        port = net_test::listen_loopback(listener, true);
        thread = std::thread([this] { run(); });
    }
    ~http_server()
    {
        stop = true;
        // A std::thread that is still joinable when destroyed ends the program, so the join must
        // come first; `stop` keeps it short.
        thread.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    // The request as read; only after the server has finished.
    std::string finished_request()
    {
        // Call this only after the client's call has returned: a stop set earlier could end the
        // reading loop with half a request.
        stop = true;
        thread.join();
        // The destructor joins again, and joining a thread twice throws, so an empty thread takes
        // the place of the finished one.
        thread = std::thread([] {});
        return request;
    }

    uint16_t port = 0;

private:
    void run()
    {
        tavo::tcp_socket peer;
        // The wait also succeeds when `stop` is set, with no peer accepted, hence the second look
        // at it.
        if (!net_test::wait_for([&] { return stop || listener.accept(peer); }, 10000) || stop)
            return;
        char chunk[512];
        net_test::wait_for([&] {
            int n = peer.recv(chunk, sizeof chunk);
            if (n > 0)
                request.append(chunk, static_cast<size_t>(n));
            // The search covers everything read so far, so a blank line split between two reads is
            // still found. A negative count means the connection is gone and ends the wait too.
            return stop || n < 0 || request.find("\r\n\r\n") != std::string::npos;
        }, 10000);
        if (silent) {
            // `peer` is local to this method, so staying here is what keeps the connection up
            // without an answer.
            net_test::wait_for([&] { return stop.load(); }, 10000);
            return;
        }
        net_test::send_all(peer, std::vector<uint8_t>(answer.begin(), answer.end()));
    }

    tavo::tcp_socket listener;
    std::string answer;
    bool silent;
    std::string request;
    // Written by the test thread while the server thread polls it, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

TEST(server_stats, answers_are_read_by_status_and_blank_line)
{
    struct sample {
        const char *name;
        std::string answer;
        bool ok;
        std::string body;
    };
    // Success needs both a readable status of 200 and the blank line after the headers. The text
    // after the blank line is handed out only then: the 404 carries "missing", yet the caller gets
    // an empty body.
    const sample samples[] = {
        {"200 with a body", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok", true, "ok"},
        {"200 with an empty body", "HTTP/1.0 200 OK\r\n\r\n", true, ""},
        {"404", "HTTP/1.0 404 Not Found\r\n\r\nmissing", false, ""},
        {"no blank line", "HTTP/1.1 200 OK\r\nServer: x\r\n", false, ""},
        {"not HTTP", "HTTQ/1.1 200 OK\r\n\r\nok", false, ""},
        {"no status", "HTTP/1.1\r\n\r\nok", false, ""},
        {"nothing at all", "", false, ""},
    };
    for (const auto &s : samples) {
        http_server server(s.answer);
        ASSERT_NE(server.port, 0);
        // Starts non-empty so that a failed call is seen to clear what the caller had there.
        std::string body = "stale";
        EXPECT_EQ(http_get(server.host(), "/x", body), s.ok) << s.name;
        EXPECT_EQ(body, s.body) << s.name;
    }
}

TEST(server_stats, the_request_names_the_program_version_and_port)
{
    struct sample {
        uint16_t port;
        const char *path;
    };
    for (const sample s : {sample{40000, "/log?app=kestrune&version=2&port=40000"},
                           sample{80, "/log?app=kestrune&version=2&port=80"},
                           sample{65535, "/log?app=kestrune&version=2&port=65535"}}) {
        http_server server("HTTP/1.0 200 OK\r\n\r\n");
        ASSERT_NE(server.port, 0);
        EXPECT_TRUE(send_server_stats(s.port, server.host()));
        // The whole request is compared, so the order of the headers counts as well. The port in
        // the path is the one announced, while the one in Host is where the test server listens.
        EXPECT_EQ(server.finished_request(), std::string("GET ") + s.path + " HTTP/1.0\r\nHost: " + server.host() +
                                                 "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    }
}

TEST(server_stats, the_exchange_is_bounded_in_time_and_size)
{
    test_support::capture_log log;
    stats_limits limits;
    limits.time_ms = 300;
    {
        http_server silent("", true);
        std::string body;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(http_get(silent.host(), "/x", body, limits));
        EXPECT_TRUE(body.empty());
        EXPECT_TRUE(log.contains("did not finish its answer in time"));
        // Not a speed check: only that the call gave up long before the server would.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
    // A longer time limit, so that only the size decides the next two cases.
    limits.time_ms = 3000;
    limits.answer_bytes = 1000;
    for (size_t size : {1000u, 1001u}) {
        std::string answer = "HTTP/1.0 200 OK\r\n\r\n";
        // The limit covers status line and headers too: the head takes 19 bytes, so an answer of
        // 1000 leaves 981 of body and passes, while 1001 is refused with nothing handed out.
        answer.resize(size, 'x');
        http_server server(answer);
        std::string body;
        EXPECT_EQ(http_get(server.host(), "/x", body, limits), size == 1000) << size;
        EXPECT_EQ(body.size(), size == 1000 ? 1000 - 19 : 0u);
    }
    EXPECT_TRUE(log.contains("longer than 1000 bytes"));
}

TEST(server_stats, hosts_that_cannot_be_used)
{
    test_support::capture_log log;
    // A port nobody listens on.
    tavo::tcp_socket listener;
    uint16_t port = net_test::listen_loopback(listener, true);
    // Closed only after its port was noted, which leaves a number where a connection is refused.
    listener.reset();
    std::string body;
    EXPECT_FALSE(http_get("127.0.0.1:" + std::to_string(port), "/x", body));

    EXPECT_FALSE(send_server_stats(1234, ""));  // no announcement configured
    EXPECT_FALSE(http_get("127.0.0.1", "", body));  // no path
    // The port must be a whole number from 1 to 65535: 65536 is one too many and "8x" has a letter
    // left over. A line break in the host would start a new header line in the request.
    for (const char *host : {"a b", "host\r\nX: y", "host:", "host:0", "host:65536", "host:8x", ":80", "a/b"}) {
        // Emptied each time, so that the message for one host cannot pass for the next.
        log.clear();
        EXPECT_FALSE(http_get(host, "/x", body)) << host;
        EXPECT_TRUE(log.contains("is not a host name or host:port")) << host;
    }
}

TEST(http_answer, growing_past_the_limit_is_refused)
{
    http_answer answer(10);
    // These 10 bytes fill the limit exactly, which is allowed; one more is not, while adding
    // nothing still succeeds.
    EXPECT_TRUE(answer.add("HTTP/1.0 2", 10));
    EXPECT_FALSE(answer.add("0", 1));
    EXPECT_TRUE(answer.add("", 0));
}
