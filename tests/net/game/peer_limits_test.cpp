// The per-peer limits on a clock the test drives: the exact counts at each edge of a second and
// of a lifetime.

#include "net/game/peer_limits.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

size_t count(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

std::string peer_name(int32_t id) { return "peer " + std::to_string(id); }

} // namespace

TEST(peer_limits, a_peer_has_three_lines_a_second_then_a_count)
{
    struct step {
        uint32_t at;   // ms
        int lines;     // written at `at` by peer 1
        size_t shown;  // lines shown in all by then
        size_t held;   // "… N more" the summaries said in all by then
    };
    // A window opens at a peer's first line and lasts 1000 ms.
    const std::vector<step> steps = {
        {5000, 10, 3, 0},
        {5100, 5, 3, 0},
        {5999, 1, 3, 0},
        {6000, 1, 4, 13},  // a new second: its summary first
        {6000, 4, 6, 13},
        {6999, 0, 6, 13},
        {7000, 0, 6, 15},  // tick ends the second with 2 held back
    };
    test_support::capture_log captured;
    game::peer_log log{peer_name};
    size_t said = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.at);
        for (int i = 0; i < s.lines; ++i)
            log.line(1, s.at, "line of peer 1\n");
        log.tick(s.at);
        const std::string text = captured.text();
        EXPECT_EQ(count(text, "line of peer 1"), s.shown);
        said = 0;
        for (size_t at = text.find("peer 1: … "); at != std::string::npos; at = text.find("peer 1: … ", at + 1))
            said += std::stoul(text.substr(at + std::string("peer 1: … ").size()));
        EXPECT_EQ(said, s.held);
    }
    // Each peer has its own share.
    for (int i = 0; i < 5; ++i)
        log.line(2, 7000, "line of peer 2\n");
    EXPECT_EQ(count(captured.text(), "line of peer 2"), 3u);
    log.forget(2);
    EXPECT_NE(captured.text().find("peer 2: … 2 more from this peer"), std::string::npos);
}

TEST(peer_limits, events_are_capped_per_second_and_alive)
{
    const game::event_window::limits caps = {16, 48, 5000};
    struct step {
        uint32_t at;
        size_t tries;
        size_t admitted;
        size_t living;
    };
    const std::vector<step> steps = {
        {1000, 20, 16, 16},  // 16 in a second
        {1999, 5, 0, 16},    // the same second
        {2000, 20, 16, 32},
        {3000, 20, 16, 48},
        {4000, 20, 0, 48},   // 48 alive
        {5999, 5, 0, 48},
        {6000, 20, 16, 48},  // the first 16 have ended
        {6999, 1, 0, 48},
        {12000, 100, 16, 16},
    };
    game::event_window window;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.at);
        size_t admitted = 0;
        for (size_t i = 0; i < s.tries; ++i)
            admitted += window.admit(s.at, caps);
        EXPECT_EQ(admitted, s.admitted);
        EXPECT_EQ(window.living(), s.living);
    }
}

TEST(peer_limits, a_byte_budget_refills_at_its_rate_up_to_its_burst)
{
    struct step {
        uint32_t at;
        size_t bytes;
        size_t per_second;
        size_t burst;
        bool taken;
    };
    const std::vector<step> steps = {
        {100, 1000, 1000, 0, true},      // a second's worth at the start
        {100, 1, 1000, 0, false},
        {599, 500, 1000, 0, false},      // 499 back
        {600, 500, 1000, 0, true},
        {5000, 1001, 1000, 0, false},    // never more than a second's worth
        {5000, 1000, 1000, 0, true},
        {6000, 8192, 1000, 8192, false}, // a larger burst fills at the same rate
        {13192, 8192, 1000, 8192, true},
        {13192, 0, 1000, 0, true},
    };
    game::byte_budget budget;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(budget.take(s.at, s.bytes, s.per_second, s.burst), s.taken);
    }
}
