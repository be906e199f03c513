/*
 * Decides whether one more log line, event or block of bytes from a peer is let through. Each
 * request first brings its own record up to `now` and is then tested, so no timer is needed. The
 * log also relies on tick, which reports and drops the windows of peers that have gone quiet.
 * Elapsed time is an unsigned difference, which stays right when the 32-bit clock wraps.
 */
#include "net/game/peer_limits.h"

#include "engine/log/log.h"

#include <algorithm>
#include <cstdio>

namespace game {

void peer_log::line(int32_t peer, uint32_t now, const char *format, ...)
{
    auto [at, fresh] = peers.try_emplace(peer);
    window &w = at->second;
    if (fresh) {
        w.start = now;
    } else if (now - w.start >= 1000) {
        // The count goes with the old window, so it has to be written before the window is
        // replaced.
        summarise(peer, w);
        w = window{now, 0, 0};
    }
    // Five lines within one window print three and leave held_back at 2.
    if (w.printed >= lines_per_second) {
        ++w.held_back;
        return;
    }
    ++w.printed;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument, so a percent sign in it is not read as a format
    // again.
    zuk_log::log_printf("%s", text);
}

void peer_log::summarise(int32_t peer, window &w)
{
    if (w.held_back)
        zuk_log::log_printf("network: %s: … %lu more from this peer\n", who(peer).c_str(), w.held_back);
    w.held_back = 0;
}

void peer_log::tick(uint32_t now)
{
    for (auto at = peers.begin(); at != peers.end();) {
        if (now - at->second.start < 1000) {
            ++at;
            continue;
        }
        summarise(at->first, at->second);
        at = peers.erase(at);
    }
}

void peer_log::forget(int32_t peer)
{
    if (auto at = peers.find(peer); at != peers.end()) {
        summarise(peer, at->second);
        peers.erase(at);
    }
}

void peer_log::clear()
{
    for (auto &[peer, w] : peers)
        summarise(peer, w);
    peers.clear();
}

bool event_window::admit(uint32_t now, const limits &caps)
{
    while (!starts.empty() && now - starts.front() >= caps.life_ms)
        starts.pop_front();
    if (starts.size() >= caps.alive)
        return false;
    // The starts are in time order: count back from the newest while within the second.
    size_t last_second = 0;
    for (auto at = starts.rbegin(); at != starts.rend() && now - *at < 1000; ++at)
        ++last_second;
    if (last_second >= caps.per_second)
        return false;
    starts.push_back(now);
    return true;
}

bool byte_budget::take(uint32_t now, size_t bytes, size_t per_second, size_t burst)
{
    const double most = static_cast<double>(std::max(per_second, burst));
    if (!started) {
        started = true;
        available = most;
    } else {
        // With 1000 per second and a burst of 4000, taking 3000 at the start leaves 1000, and 500
        // ms later 1500 are available.
        available = std::min(most,
                             available + static_cast<double>(now - last) * static_cast<double>(per_second) / 1000.0);
    }
    // Moves on a refusal too, because the time up to `now` has already been credited.
    last = now;
    if (static_cast<double>(bytes) > available)
        return false;
    available -= static_cast<double>(bytes);
    return true;
}

} // namespace game
