// A free-flight game between two processes over TCP on 127.0.0.1: the host and the client
// are each a peer program of their own, flying for a minute of game time. Each peer checks
// that the other's plane is there and moves; here their tracks are held against each other,
// so that what one side draws is where the other really flies. The tracks are stamped with
// the game's network clock, which the client takes from the host: a side that a loaded
// machine holds back falls behind on the wall clock but not in its game, so it is judged by
// where the other flew at the same game time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Every wait below ends by this: a peer that hangs is killed and the test fails.
constexpr int overall_limit_ms = 200000;

struct track_point {
    long long ms = 0; // network clock: the host's, which the client follows
    float own[3] = {};
    bool seen = false;
    float other[3] = {};
};

// A peer program running with its stdout read through a pipe, line by line.
class peer_process {
public:
    peer_process(const std::string &side, unsigned port, int seconds)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program = LOOPBACK_PEER, port_text = std::to_string(port), seconds_text = std::to_string(seconds);
        std::string side_text = side;
        char *argv[] = {program.data(), side_text.data(), port_text.data(), seconds_text.data(), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
        name = side;
    }
    ~peer_process()
    {
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
    bool started() const { return pid > 0 && out >= 0; }
    bool running() const { return pid > 0 && !exited; }

    // Reads what is there now, waiting at most `ms`; complete lines go to `lines`.
    void read_some(int ms)
    {
        if (out < 0)
            return;
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return;
        char buf[4096];
        const ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) {
            close(out);
            out = -1;
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            take(pending.substr(0, end));
    }
    // Notes the exit when the process has ended.
    void reap()
    {
        int status = 0;
        if (running() && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }

    pid_t pid = -1;
    int out = -1;
    std::string name;
    bool exited = false;
    int exit_code = -1;
    std::optional<unsigned> port;
    std::string result;
    std::vector<track_point> track;

private:
    void take(const std::string &line)
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "port") {
            unsigned p = 0;
            if (in >> p)
                port = p;
        } else if (word == "result") {
            result = line;
        } else if (word == "track") {
            track_point t;
            int seen = 0;
            in >> t.ms >> t.own[0] >> t.own[1] >> t.own[2] >> seen >> t.other[0] >> t.other[1] >> t.other[2];
            t.seen = seen != 0;
            if (in)
                track.push_back(t);
        } else {
            std::fprintf(stderr, "[%s] %s\n", name.c_str(), line.c_str());
        }
    }
    std::string pending;
};

float distance(const float a[3], const float b[3])
{
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Where the owner flew at `ms`: between its two track points around that time, when they
// are at most 200 ms apart.
std::optional<track_point> owner_at(const std::vector<track_point> &owner, long long ms)
{
    const auto after = std::lower_bound(owner.begin(), owner.end(), ms,
                                        [](const track_point &t, long long at) { return t.ms < at; });
    if (after == owner.end() || after == owner.begin() || after->ms - (after - 1)->ms > 200)
        return std::nullopt;
    const track_point &a = *(after - 1), &b = *after;
    const float f = b.ms == a.ms ? 0.0f : static_cast<float>(ms - a.ms) / static_cast<float>(b.ms - a.ms);
    track_point t;
    t.ms = ms;
    for (int i = 0; i < 3; ++i)
        t.own[i] = a.own[i] + (b.own[i] - a.own[i]) * f;
    return t;
}

// How far from the owner's own position the viewer drew it, at every time both tracks cover,
// from a second after the plane came: it is announced before its first state arrives.
struct comparison {
    int compared = 0;
    float worst = 0;
};
comparison compare(const std::vector<track_point> &viewer, const std::vector<track_point> &owner)
{
    comparison c;
    long long first_seen = -1;
    for (const track_point &v : viewer) {
        if (!v.seen)
            continue;
        if (first_seen < 0)
            first_seen = v.ms;
        if (v.ms - first_seen < 1000)
            continue;
        if (const auto o = owner_at(owner, v.ms)) {
            ++c.compared;
            c.worst = std::max(c.worst, distance(v.other, o->own));
        }
    }
    return c;
}

TEST(two_process_loopback, free_flight_for_a_minute_with_planes_moving_on_both_sides)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(overall_limit_ms);
    const auto time_left = [&] { return std::chrono::steady_clock::now() < deadline; };

    peer_process host("host", 0, 60);
    ASSERT_TRUE(host.started()) << "cannot start " << LOOPBACK_PEER;
    while (!host.port && host.out >= 0 && time_left())
        host.read_some(100);
    ASSERT_TRUE(host.port) << "the host never said its port";

    peer_process client("client", *host.port, 60);
    ASSERT_TRUE(client.started());
    while ((host.running() || client.running() || host.out >= 0 || client.out >= 0) && time_left()) {
        host.read_some(10);
        client.read_some(10);
        host.reap();
        client.reap();
    }
    ASSERT_TRUE(time_left()) << "a peer hung and was killed";

    EXPECT_EQ(host.exit_code, 0) << host.result;
    EXPECT_EQ(client.exit_code, 0) << client.result;
    EXPECT_EQ(host.result, "result host ok");
    EXPECT_EQ(client.result, "result client ok");

    // Each side drew the other within a couple of seconds of flight of where it really was,
    // over most of the minute; the tracks themselves part by far more than that.
    const comparison at_client = compare(client.track, host.track);
    const comparison at_host = compare(host.track, client.track);
    std::printf("worst position error on the game clock: at the client %.1f m (%d points), at the host %.1f m "
                "(%d points)\n",
                static_cast<double>(at_client.worst), at_client.compared, static_cast<double>(at_host.worst),
                at_host.compared);
    EXPECT_GE(at_client.compared, 500);
    EXPECT_GE(at_host.compared, 500);
    EXPECT_LT(at_client.worst, 300.0f);
    EXPECT_LT(at_host.worst, 300.0f);
    ASSERT_FALSE(host.track.empty() || client.track.empty());
    EXPECT_GT(distance(host.track.back().own, client.track.back().own), 1000.0f);
}

} // namespace
