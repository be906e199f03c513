// Two free-flight games, a host and a client, each with its own world, over a real server and
// client on 127.0.0.1 for a minute of game time.

#include "game/free_flight.h"
#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "platform/clock.h"
#include "tests/game/world/world_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace world_test {

namespace {

class loopback_game : public served_world {
protected:
    void SetUp() override
    {
        served_world::SetUp();
        if (HasFatalFailure())
            return;
        guest_render = std::make_unique<renderer::world>();
        guest_hud = std::make_unique<gui::hud>();
        guest_sound = std::make_unique<sound::world>();
        guest_world = std::make_unique<game::world>(guest_render.get(), guest_sound.get(), guest_hud.get());
    }
    void TearDown() override
    {
        guest_world.reset();
        guest_sound.reset();
        guest_hud.reset();
        guest_render.reset();
        served_world::TearDown();
    }

    // Runs a blocking client call while the server is updated on a second thread, as the
    // host's game thread would update it meanwhile.
    bool with_server_running(game::network_server &server, const std::function<bool()> &call)
    {
        std::atomic<bool> done{false};
        std::thread host([&] {
            while (!done) {
                server.update();
                platform::sleep_ms(1);
            }
        });
        const bool result = call();
        done = true;
        host.join();
        return result;
    }

    std::unique_ptr<renderer::world> guest_render;
    std::unique_ptr<gui::hud> guest_hud;
    std::unique_ptr<sound::world> guest_sound;
    std::unique_ptr<game::world> guest_world;
};

// The plane of the other peer as this world sees it.
std::shared_ptr<game::plane> remote_plane(const game::world &w)
{
    for (const auto &p : w.planes) {
        if (p->is_remote())
            return p;
    }
    return {};
}

} // namespace

TEST_F(loopback_game, free_flight_for_a_minute_with_planes_moving_on_both_sides)
{
    game::network_server server;
    ASSERT_TRUE(server.open(0, "host", "ff", "msks", 0));
    game::network_client client;
    ASSERT_TRUE(with_server_running(server, [&] { return client.connect("127.0.0.1", server.port()); }));
    EXPECT_EQ(client.get_server_info().location, "msks");

    world->net = &server;
    guest_world->net = &client;
    game::free_flight host(world.get()), guest(guest_world.get());
    host.start("kstr", 0, "msks");
    ASSERT_TRUE(with_server_running(server, [&] { return client.start(); }));
    guest.start("ksts", 1, "msks");
    ASSERT_TRUE(host.plane && guest.plane);

    game::plane_controls controls;
    controls.throttle = 1;
    zuk_math::vec3 seen_at_host, seen_at_guest;
    int host_moves = 0, guest_moves = 0;
    for (int frame = 0; frame < 60000 / 16; ++frame) {
        host.update(16, controls);
        guest.update(16, controls);
        if (frame % 250 != 249)
            continue;
        // Every 4 s: each side sees the other's plane, and it has moved since the last look.
        auto at_host = remote_plane(*world);
        auto at_guest = remote_plane(*guest_world);
        ASSERT_TRUE(at_host) << "frame " << frame;
        ASSERT_TRUE(at_guest) << "frame " << frame;
        host_moves += (at_host->get_pos() - seen_at_host).length() > 10 ? 1 : 0;
        guest_moves += (at_guest->get_pos() - seen_at_guest).length() > 10 ? 1 : 0;
        seen_at_host = at_host->get_pos();
        seen_at_guest = at_guest->get_pos();
        // What the client sees of the host is where the host flies (within a few frames).
        EXPECT_LT((at_guest->get_pos() - host.plane->get_pos()).length(), 200.0f);
        EXPECT_LT((at_host->get_pos() - guest.plane->get_pos()).length(), 200.0f);
    }
    EXPECT_GE(host_moves, 14);
    EXPECT_GE(guest_moves, 14);

    host.end();
    guest.end();
    world->net = nullptr;
    guest_world->net = nullptr;
    client.disconnect();
    server.close();
}

} // namespace world_test
