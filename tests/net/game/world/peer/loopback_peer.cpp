// One side of a free-flight game over a real TCP connection, for the two-process loopback
// test: "loopback_peer host|client <port> <seconds>".
//
// The host listens on the port (0: one the system picks) and prints "port <n>"; the client
// connects to 127.0.0.1:<port>. Each side flies its own plane, paced to the wall clock,
// until it sees the other's plane, then for <seconds> of game time checks every 4 s that
// the other's plane is there and has moved, then flies on for a short grace time so that the
// other side finishes its own time before this one leaves. Every fifth frame it prints
//   track <network clock ms> <own x y z> <0|1 seen> <seen x y z>
// for the test to hold what one side sees against where the other really flies at the same
// game time, and at the end "result <side> ok|failed"; the exit code is 0 only when
// everything held. The network clock is the game's own: the client's follows the host's,
// and both advance by game steps, so a side that a loaded machine holds back is judged by
// where it was in its game, not by when it got there.

#include "game/free_flight.h"
#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "platform/clock.h"
#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct arguments {
    bool host = false;
    uint16_t port = 0;
    int seconds = 0;
};
arguments args;

constexpr int frame_ms = 16;
constexpr int look_every = 250; // frames: 4 s
constexpr int wait_for_other_ms = 30000;
constexpr int grace_ms = 5000;

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<game::plane> remote_plane(const game::world &w)
{
    for (const auto &p : w.planes) {
        if (p->is_remote())
            return p;
    }
    return {};
}

class loopback_peer : public world_test::served_world {
protected:
    // One frame of game time, no earlier than its place on the wall clock.
    void frame(game::free_flight &flight, const game::plane_controls &controls)
    {
        const int64_t due = started_ms + static_cast<int64_t>(frames) * frame_ms;
        const int64_t now = steady_ms();
        if (due > now)
            platform::sleep_ms(static_cast<unsigned>(due - now));
        flight.update(frame_ms, controls);
        if (frames++ % 5 != 0 || !flight.plane)
            return;
        const zuk_math::vec3 own = flight.plane->get_pos();
        const auto other = remote_plane(*world);
        const zuk_math::vec3 seen = other ? other->get_pos() : zuk_math::vec3();
        std::printf("track %lu %.2f %.2f %.2f %d %.2f %.2f %.2f\n", static_cast<unsigned long>(world->net->clock), own.x,
                    own.y, own.z, other ? 1 : 0, seen.x, seen.y, seen.z);
    }

    void play(game::free_flight &flight, const game::plane_controls &controls)
    {
        started_ms = steady_ms();
        while (!remote_plane(*world)) {
            ASSERT_LT(frames * frame_ms, wait_for_other_ms) << "the other side's plane never came";
            frame(flight, controls);
        }
        zuk_math::vec3 last = remote_plane(*world)->get_pos();
        int moves = 0;
        const int looks = args.seconds * 1000 / frame_ms / look_every;
        for (int look = 0; look < looks; ++look) {
            for (int i = 0; i < look_every; ++i)
                frame(flight, controls);
            const auto other = remote_plane(*world);
            ASSERT_TRUE(other) << "the other side's plane is gone after " << look * 4 << " s";
            moves += (other->get_pos() - last).length() > 10 ? 1 : 0;
            last = other->get_pos();
        }
        EXPECT_GE(moves, looks - 1) << "the other side's plane stood still";
        for (int i = 0; i < grace_ms / frame_ms; ++i)
            frame(flight, controls);
    }

    int64_t started_ms = 0;
    int frames = 0;
};

TEST_F(loopback_peer, plays_one_side)
{
    game::plane_controls controls;
    controls.throttle = 1;
    game::free_flight flight(world.get());
    if (args.host) {
        game::network_server server;
        ASSERT_TRUE(server.open(args.port, "host", "ff", "msks", 0));
        world->net = &server;
        flight.start("kstr", 0, "msks");
        ASSERT_TRUE(flight.plane);
        // Only now: the server answers a connection from the first frame on.
        std::printf("port %u\n", static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        play(flight, controls);
        flight.end();
        world->net = nullptr;
        server.close();
    } else {
        game::network_client client;
        ASSERT_TRUE(client.connect("127.0.0.1", args.port)) << client.get_error();
        EXPECT_EQ(client.get_server_info().location, "msks");
        ASSERT_TRUE(client.start()) << client.get_error();
        world->net = &client;
        // A gentle turn, so that the two tracks part and a plane drawn in the wrong place shows.
        controls.yaw = 0.2f;
        flight.start("ksts", 1, "msks");
        ASSERT_TRUE(flight.plane);
        play(flight, controls);
        flight.end();
        world->net = nullptr;
        client.disconnect();
    }
}

bool parse(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "host") != 0 && std::strcmp(argv[1], "client") != 0))
        return false;
    char *end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (*end || port < 0 || port > 65535)
        return false;
    const long seconds = std::strtol(argv[3], &end, 10);
    if (*end || seconds < 4 || seconds > 600)
        return false;
    args.host = std::strcmp(argv[1], "host") == 0;
    args.port = static_cast<uint16_t>(port);
    args.seconds = static_cast<int>(seconds);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "usage: %s host|client <port> <seconds 4..600>\n", argv[0]);
        return 2;
    }
    // GoogleTest's own report shares stdout; the test passes on every line it does not read.
    int gtest_argc = 2;
    std::string filter = "--gtest_filter=loopback_peer.plays_one_side";
    char *gtest_argv[] = {argv[0], filter.data(), nullptr};
    testing::InitGoogleTest(&gtest_argc, gtest_argv);
    const bool ok = RUN_ALL_TESTS() == 0;
    std::printf("result %s %s\n", args.host ? "host" : "client", ok ? "ok" : "failed");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
