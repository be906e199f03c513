#pragma once
// What one peer may cost the other side, kept per peer by the game's client and server: its
// share of the log, the explosions it may have alive, and the bytes the server relays for it.
// Each is counted against a millisecond clock the owner passes in, so that tests can drive
// time. Game thread only.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace game {

// What a game may hold of what peers announce, in all: the per-peer cap for every peer its
// player limit allows, and never more than a fixed ceiling, whatever a server claims. A server
// refuses what would pass it, and a client leaves a server that sends more.
struct state_totals {
    static constexpr size_t planes = 512;
    static constexpr size_t missiles = 4096;
    static constexpr size_t explosions_per_second = 256;
    static constexpr size_t explosions_alive = 768;

    // `peers` times `per_peer`, at most `ceiling`.
    static size_t of(size_t peers, size_t per_peer, size_t ceiling)
    {
        return peers != 0 && per_peer > ceiling / peers ? ceiling : peers * per_peer;
    }
};

// Log lines caused by peers: a few a second from each, then, once a second, one line that
// says how many more there were ("… N more from this peer").
class peer_log {
public:
    static constexpr int lines_per_second = 3;

    // `who` names a peer in the summary line ("client 5", "the server").
    explicit peer_log(std::string (*who)(int32_t peer)) : who(who) {}

    void line(int32_t peer, uint32_t now, const char *format, ...) __attribute__((format(printf, 4, 5)));
    // Writes the summaries of the seconds that have ended.
    void tick(uint32_t now);
    // Writes what is still counted for the peer and forgets it.
    void forget(int32_t peer);
    void clear();

private:
    struct window {
        uint32_t start = 0;
        int printed = 0;
        unsigned long held_back = 0;
    };
    void summarise(int32_t peer, window &w);

    std::string (*who)(int32_t peer);
    std::map<int32_t, window> peers;
};

// Events a peer sets off that live for a while on this side (explosions): at most
// `per_second` begun in any second and `alive` living at once, each living `life_ms`. Keeps
// the start times of the living ones only.
class event_window {
public:
    struct limits {
        size_t per_second = 0;
        size_t alive = 0;
        uint32_t life_ms = 0;
    };

    // Counts the event and true when it fits; false, counting nothing, when it does not.
    bool admit(uint32_t now, const limits &caps);
    size_t living() const { return starts.size(); }

private:
    std::deque<uint32_t> starts;  // oldest first
};

// The bytes a server relays for one sender: `per_second` on average, with a burst of one
// second's worth, or of `burst` when that is more (so that one message of the largest size
// fits a small rate).
class byte_budget {
public:
    // Takes `bytes` and true when they fit; false, taking nothing, when they do not.
    bool take(uint32_t now, size_t bytes, size_t per_second, size_t burst = 0);

private:
    bool started = false;
    uint32_t last = 0;
    double available = 0;
};

} // namespace game
