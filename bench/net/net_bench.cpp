// A server on loopback with headless clients flying for 60 s of game time. The server runs on
// its own thread as the host's game thread does, a 16 ms frame at a time; the clients share a
// second thread. Each client owns one plane that moves every frame.
//
// Reported: the server's update and tick per frame (mean and 99th percentile, microseconds),
// also as processor time of its thread (which a busy machine's other work does not inflate),
// the bytes per second of game time that one client receives (a watching client that owns no
// plane, counting every frame on the wire), and the time from a client's send cycle to the
// relayed state arriving at another client (median and 99th percentile, ms).

#include "net/client_tcp.h"
#include "net/game/network_client.h"
#include "net/game/network_server.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr int frame_ms = 16;
constexpr int game_ms = 60000;

// Processor time of the calling thread, microseconds.
double thread_cpu_us()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// A client that speaks the handshake itself and counts the bytes of every frame it gets.
class watcher {
public:
    bool join(uint16_t port)
    {
        tcp.protocol = &tavo::get_simple_protocol();
        if (!tcp.connect(tavo::address::from_string("127.0.0.1"), port))
            return false;
        const auto deadline = bench_clock::now() + std::chrono::seconds(5);
        while (!started && tcp.is_connected() && bench_clock::now() < deadline) {
            tcp.update();
            for (size_t i = 0; i < tcp.message_count(); ++i) {
                const auto &m = tcp.get_message(i);
                const std::string text(m.begin(), m.end());
                if (text.rfind("Kestrune server", 0) == 0)
                    tcp.send_message(std::string("connect"));
                else if (text.rfind("connected ", 0) == 0)
                    tcp.send_message(std::string("sync_time"));
                else if (text == "ready")
                    tcp.send_message(std::string("sync"));
                else if (text.rfind("time ", 0) == 0) {
                    tcp.send_message(std::string("start"));
                    started = true;
                }
            }
            platform::sleep_ms(1);
        }
        return started;
    }
    void update()
    {
        tcp.update();
        for (size_t i = 0; i < tcp.message_count(); ++i)
            bytes += tcp.get_message(i).size() + 2;
    }

    uint64_t bytes = 0;

private:
    tavo::client_tcp tcp;
    bool started = false;
};

void server_with_clients(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    // Planes and missiles each client holds besides its one moving plane: the second case
    // holds the server's totals.
    const int extra_planes = static_cast<int>(state.range(1));
    const int missiles = static_cast<int>(state.range(2));
    for (auto _ : state) {
        game::network_server server;
        if (!server.open(0, "bench", "ff", "island", 0)) {
            state.SkipWithError("cannot listen");
            return;
        }
        std::atomic<bool> stop{false};
        std::atomic<bool> flying{false};
        std::vector<double> server_us, server_cpu_us;
        std::thread host([&] {
            auto next = bench_clock::now();
            std::vector<std::shared_ptr<game::net_plane>> remote;  // what the host's world holds
            std::vector<std::shared_ptr<game::net_missile>> remote_missiles;
            while (!stop) {
                const auto t0 = bench_clock::now();
                const double cpu0 = thread_cpu_us();
                server.update();
                game::net_plane_info info;
                while (server.pop_new_plane(info))
                    remote.push_back(server.add_plane(info));
                game::net_missile_info missile;
                while (server.pop_new_missile(missile))
                    remote_missiles.push_back(server.add_missile(missile));
                server.tick(frame_ms);
                const auto t1 = bench_clock::now();
                const double cpu1 = thread_cpu_us();
                if (flying) {
                    server_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    server_cpu_us.push_back(cpu1 - cpu0);
                }
                next += std::chrono::milliseconds(frame_ms);
                std::this_thread::sleep_until(next);
            }
        });

        std::vector<std::unique_ptr<game::network_client>> clients;
        std::vector<std::shared_ptr<game::net_plane>> own, held;
        std::vector<std::shared_ptr<game::net_missile>> held_missiles;
        bool ok = true;
        for (int i = 0; i < count - 1 && ok; ++i) {
            clients.push_back(std::make_unique<game::network_client>());
            ok = clients.back()->connect("127.0.0.1", server.port()) && clients.back()->start();
            if (ok) {
                own.push_back(clients.back()->create_plane("f14d", "bot" + std::to_string(i), 0));
                for (int k = 0; k < extra_planes; ++k)
                    held.push_back(clients.back()->create_plane("f14d", "bot" + std::to_string(i), 0));
                for (int k = 0; k < missiles; ++k)
                    held_missiles.push_back(clients.back()->create_missile(own.back(), false));
            }
        }
        watcher watch;
        ok = ok && watch.join(server.port());
        if (!ok) {
            stop = true;
            host.join();
            state.SkipWithError("a client could not join");
            return;
        }

        // Client 0 stamps its plane with the send time; client 1 notes when the stamp arrives.
        std::vector<std::shared_ptr<game::net_plane>> taken;
        std::vector<std::shared_ptr<game::net_missile>> taken_missiles;
        const auto start = bench_clock::now();
        auto ms_since_start = [&] { return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count(); };
        std::vector<double> round_trips;
        float last_stamp = -1;
        flying = true;
        auto next = bench_clock::now();
        for (int t = 0; t < game_ms; t += frame_ms) {
            for (size_t i = 0; i < clients.size(); ++i) {
                auto &c = *clients[i];
                c.update();
                game::net_plane_info info;
                while (c.pop_new_plane(info))
                    taken.push_back(c.add_plane(info));
                game::net_missile_info missile;
                while (c.pop_new_missile(missile))
                    taken_missiles.push_back(c.add_missile(missile));
                own[i]->pos[0] = i == 0 ? static_cast<float>(ms_since_start()) : own[i]->pos[0] + 1;
                own[i]->pos[1] = 1000;
                c.tick(frame_ms);
            }
            watch.update();
            // Polled through the frame so that the arrival is seen within a millisecond.
            next += std::chrono::milliseconds(frame_ms);
            while (bench_clock::now() < next) {
                auto &receiver = *clients[1];
                receiver.update();
                game::net_plane_info info;
                while (receiver.pop_new_plane(info))
                    taken.push_back(receiver.add_plane(info));
                if (auto r = receiver.find_plane(clients[0]->planes.entries[0].net_id); r && r->pos[0] != last_stamp) {
                    if (last_stamp >= 0)
                        round_trips.push_back(ms_since_start() - r->pos[0]);
                    last_stamp = r->pos[0];
                }
                watch.update();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        flying = false;
        stop = true;
        host.join();

        double mean = 0;
        for (double v : server_us)
            mean += v;
        mean /= static_cast<double>(std::max<size_t>(server_us.size(), 1));
        state.counters["server_us_mean"] = mean;
        state.counters["server_us_p99"] = percentile(server_us, 0.99);
        state.counters["server_us_per_client"] = mean / count;
        double cpu_mean = 0;
        for (double v : server_cpu_us)
            cpu_mean += v;
        cpu_mean /= static_cast<double>(std::max<size_t>(server_cpu_us.size(), 1));
        state.counters["server_cpu_us_mean"] = cpu_mean;
        state.counters["server_cpu_us_p99"] = percentile(server_cpu_us, 0.99);
        state.counters["bytes_per_s_client"] = static_cast<double>(watch.bytes) / (game_ms / 1000.0);
        state.counters["rtt_ms_median"] = percentile(round_trips, 0.5);
        state.counters["rtt_ms_p99"] = percentile(round_trips, 0.99);
        state.counters["rtt_samples"] = static_cast<double>(round_trips.size());
        for (auto &c : clients)
            c->disconnect();
        server.close();
    }
}

} // namespace

// Clients in all, the watcher among them; planes besides the moving one and missiles each
// client holds (the last case: 31 clients at the server's totals of 512 planes and 4096
// missiles, with the host's watcher).
BENCHMARK(server_with_clients)
    ->Args({8, 0, 0})
    ->Args({32, 0, 0})
    ->Args({32, 15, 132})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
