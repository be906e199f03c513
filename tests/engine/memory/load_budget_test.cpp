// The load meter: every allocation of a load counted where it is made, its limit to the byte,
// the boundary that unwinds a load past it, loads inside loads, inputs joining once, the C
// allocators' null, borrowed buffers, and what stays outside (other threads, unmetered code).

#include "engine/memory/load_budget.h"
#include "engine/memory/refuse_allocation.h"
#include "engine/memory/tmp_buffer.h"
#include "platform/clock.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using zuk_memory::load_budget;

namespace {

constexpr uint64_t allowance = load_budget::allowance;

size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Holds `bytes` until the load's body ends.
std::unique_ptr<char[]> take(uint64_t bytes)
{
    return std::unique_ptr<char[]>(new char[static_cast<size_t>(bytes)]);
}

} // namespace

// Assertions inside an open load allocate too: the figures are taken inside, checked after.
TEST(load_budget, the_limit_holds_to_the_byte_and_the_boundary_unwinds_past_it)
{
    test_support::capture_log log;
    uint64_t limit = 0, live_full = 0, live_freed = 0, peak = 0;
    bool filled = false, one_more = false, after = false, spent = false, again = false;
    {
        load_budget load("maps/hostile.fhm", 1000);
        limit = load.get_limit();
        std::unique_ptr<char[]> kept;
        filled = load.run([&] { kept = take(limit); }); // live == limit still holds
        live_full = load.get_live();
        one_more = load.run([&] {
            auto one = take(1);
            after = true;
        });
        spent = load.is_spent();
        kept.reset();
        live_freed = load.get_live();
        peak = load.get_peak();
        again = load.run([&] { auto some = take(1000); }); // freeing gives the room back
    }
    EXPECT_EQ(limit, 16000 + allowance);
    EXPECT_TRUE(filled);
    EXPECT_EQ(live_full, limit);
    EXPECT_FALSE(one_more);
    EXPECT_FALSE(after);
    EXPECT_TRUE(spent);
    EXPECT_EQ(live_freed, 0u);
    EXPECT_EQ(peak, limit);
    EXPECT_TRUE(again);
    EXPECT_EQ(count_of(log.text(), "maps/hostile.fhm: the load reached its limit"), 1u); // said once per load
    EXPECT_TRUE(log.contains("the rest is left out"));
}

// A body that gets past a refusal (a sort that takes another way when its buffer is refused,
// a reader whose weighed build did not fit) has still left the file's content short after the
// limit's line: its load fails, while a load that ran untouched before succeeds.
TEST(load_budget, a_load_whose_body_got_past_a_refusal_fails)
{
    const struct {
        const char *what;
        std::function<bool()> body;
    } cases[] = {
        {"a sort without its buffer",
         [] {
             std::vector<int> v(1000);
             for (size_t i = 0; i < v.size(); ++i)
                 v[i] = static_cast<int>((i * 7919) % 1000);
             auto held = take(load_budget::room() - 100); // the sort's buffer of 2000 bytes cannot fit
             std::stable_sort(v.begin(), v.end());
             return std::is_sorted(v.begin(), v.end());
         }},
        {"a build weighed past the room", [] { return !load_budget::fits(load_budget::room() + 1); }},
    };
    for (const auto &c : cases) {
        test_support::capture_log log;
        bool first = false, ok = true, spent = false;
        {
            load_budget load("sorted.cpk", 0);
            first = load.run([] { return true; });
            ok = load.run(c.body);
            spent = load.is_spent();
        }
        EXPECT_TRUE(first) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(spent) << c.what;
        EXPECT_EQ(count_of(log.text(), "sorted.cpk: the load reached its limit"), 1u) << c.what;
    }
}

TEST(load_budget, a_body_result_passes_through_and_products_that_would_overflow_saturate)
{
    EXPECT_FALSE(zuk_memory::run_load("a", 10, [] { return false; }));
    EXPECT_TRUE(zuk_memory::run_load("a", 10, [] { return true; }));
    load_budget huge("huge", std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(huge.get_limit(), std::numeric_limits<uint64_t>::max());
}

// Only bytes the load allocated give room back: a block from before it is freed for nothing.
TEST(load_budget, blocks_from_before_the_load_do_not_count_when_freed)
{
    auto before = take(5000);
    load_budget load("a.fhm", 0);
    auto inside = take(100);
    before.reset();
    EXPECT_EQ(load.get_live(), 100u);
    inside.reset();
    EXPECT_EQ(load.get_live(), 0u);
}

// An inner load past its own limit fails alone; the outer's limit reached from inside the
// inner stops the inner too, and the outer goes on without it; the outer's limit reached by
// the outer's own allocation stops the outer.
TEST(load_budget, loads_inside_loads_count_toward_both)
{
    test_support::capture_log log;
    bool inner_failed = false, outer_went_on = false, first = false, second = false, inner_ok = true,
         outer_after = false, third = true;
    {
        load_budget outer("list.lst", 1000);
        first = outer.run([&] {
            inner_failed = !zuk_memory::run_load("inner.fhm", 0, [] { auto a = take(allowance + 1); });
            outer_went_on = true;
        });
        const uint64_t limit = outer.get_limit();
        std::unique_ptr<char[]> held;
        second = outer.run([&] {
            held = take(limit - 100);
            // "big.fhm" brings its own room and 16000 bytes more to the outer load: 20000 bytes
            // fit the inner load, not the outer.
            inner_ok = zuk_memory::run_load("big.fhm", 1000, [] { auto a = take(20000); });
            outer_after = true;
        });
        third = outer.run([&] { auto past = take(20000); });
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(inner_failed);
    EXPECT_TRUE(outer_went_on);
    EXPECT_TRUE(log.contains("inner.fhm: the load reached"));
    EXPECT_TRUE(second);
    EXPECT_FALSE(inner_ok);
    EXPECT_TRUE(outer_after);
    EXPECT_TRUE(log.contains("list.lst: the load reached"));
    EXPECT_FALSE(log.contains("big.fhm: the load reached"));
    EXPECT_FALSE(third);
}

// A file read inside another load adds its packed bytes to the outer limit once, however
// often and under whatever spelling it is named.
TEST(load_budget, files_join_the_outer_load_once_under_any_spelling)
{
    load_budget outer("list.lst", 100);
    const uint64_t before = outer.get_limit();
    for (const char *name : {"Model/A.fhm", "model\\a.fhm", "model//./a.fhm", "./MODEL/a.FHM"}) {
        load_budget inner(name, 1000);
        EXPECT_EQ(inner.get_limit(), 16000 + allowance) << name;
    }
    EXPECT_EQ(outer.get_limit(), before + 16000);
    load_budget::join("model/b.fhm", 100, 4);
    load_budget::join("MODEL/B.fhm", 100, 4);
    EXPECT_EQ(outer.get_limit(), before + 16000 + 400);
}

TEST(load_budget, the_c_allocators_give_null_past_the_limit)
{
    test_support::capture_log log;
    load_budget load("doc.xml", 0);
    void *fits = zuk_memory::metered_malloc(1000);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(load.get_live(), 1000u);
    EXPECT_EQ(zuk_memory::metered_malloc(allowance), nullptr);
    EXPECT_TRUE(load_budget::exhausted());
    EXPECT_TRUE(log.contains("doc.xml: the load reached"));
    zuk_memory::metered_free(fits);
    EXPECT_EQ(load.get_live(), 0u);
}

// A reader that weighs what it would build asks before building: the room to the byte, in
// the innermost load and the loads around it; past it the load is spent as a refused
// allocation would leave it, nothing allocated.
TEST(load_budget, a_weighed_build_fits_to_the_byte_and_past_it_stops_the_load)
{
    test_support::capture_log log;
    bool exact = false, past = true, inner_spent = false, outer_spent_then = true, past_outer = true,
         wide_spent = false, outer_spent = false;
    uint64_t live_after = 1;
    {
        load_budget outer("outer.xml", 1000);
        {
            load_budget inner("inner.xml", 0);
            const uint64_t room = load_budget::room();
            exact = load_budget::fits(room);
            past = load_budget::fits(room + 1);
            inner_spent = inner.is_spent() && load_budget::exhausted();
            live_after = inner.get_live();
        }
        outer_spent_then = outer.is_spent();
        auto held = take(50000);
        {
            // The outer load has the less room left: past it, the outer is spent and the
            // inner stops.
            load_budget wide("wide.xml", 100000);
            past_outer = load_budget::fits(outer.get_limit() - outer.get_live() + 1);
            wide_spent = wide.is_spent();
        }
        outer_spent = outer.is_spent();
    }
    EXPECT_TRUE(exact);
    EXPECT_FALSE(past);
    EXPECT_TRUE(inner_spent);
    EXPECT_EQ(live_after, 0u) << "nothing was allocated";
    EXPECT_FALSE(outer_spent_then) << "the inner load's own limit was the one reached";
    EXPECT_FALSE(past_outer);
    EXPECT_TRUE(wide_spent);
    EXPECT_TRUE(outer_spent);
    EXPECT_EQ(count_of(log.text(), "inner.xml: the load reached its limit of"), 1u);
    EXPECT_EQ(count_of(log.text(), "outer.xml: the load reached its limit of"), 1u);
    EXPECT_FALSE(log.contains("wide.xml: the load reached"));
    EXPECT_TRUE(load_budget::fits(std::numeric_limits<uint64_t>::max())) << "no load is open";
}

TEST(load_budget, borrowed_read_buffers_count_while_they_are_held)
{
    load_budget load("pack.tdp", 0);
    {
        zuk_memory::tmp_buffer_ref held(4096);
        EXPECT_EQ(load.get_live(), 4096u);
    }
    EXPECT_EQ(load.get_live(), 0u);
    EXPECT_FALSE(load.run([] { zuk_memory::tmp_buffer_ref too_much(allowance + 1); }));
    EXPECT_EQ(load.get_live(), 0u);
}

// Memory of the program rather than of the load (a frame's buffers, another thread's work)
// is not counted.
TEST(load_budget, unmetered_code_and_other_threads_stay_outside)
{
    load_budget load("a", 0);
    std::unique_ptr<char[]> program_memory;
    {
        zuk_memory::unmetered outside;
        program_memory = take(allowance * 2);
    }
    std::unique_ptr<char[]> other;
    std::thread([&] { other = take(allowance * 2); }).join();
    EXPECT_LT(load.get_live(), 1024u); // the thread's own record, freed on the other thread
    EXPECT_FALSE(load_budget::exhausted());
}

// A format allowed more than sixteen times its bytes says so, once, when it takes them.
TEST(load_budget, a_load_past_sixteen_times_under_its_own_factor_says_so_once)
{
    test_support::capture_log log;
    load_budget load("image.tga", 1000, 128);
    EXPECT_EQ(load.get_limit(), 128000 + allowance);
    auto a = take(16000 + allowance - 4096);
    EXPECT_FALSE(log.contains("more than 16 times"));
    auto b = take(8192);
    auto c = take(8192);
    EXPECT_EQ(count_of(log.text(), "image.tga: holds more than 16 times"), 1u);
}

// A destructor that allocates while the limit's exception unwinds must not throw again, even
// when its block does not fit: the block is counted past the limit, the load has no room left
// (never a figure wrapped around), and nothing more gets in while it unwinds.
TEST(load_budget, allocations_while_unwinding_do_not_throw_again_and_leave_no_room)
{
    struct seen_while_unwinding {
        uint64_t room = 1;
        bool big_allocated = true;
    };
    struct allocates_when_destroyed {
        uint64_t size;
        seen_while_unwinding &seen;
        ~allocates_when_destroyed()
        {
            auto late = take(size);
            seen.room = load_budget::room();
            char *big = new (std::nothrow) char[size_t(512) << 20];
            seen.big_allocated = big != nullptr;
            delete[] big;
        }
    };
    struct case_ {
        uint64_t late;
        uint64_t room_while_unwinding;
    };
    // 500 bytes of room are left when the body's last allocation is refused.
    for (const case_ c : {case_{64, 436}, case_{500, 0}, case_{501, 0}, case_{allowance + 33, 0}}) {
        test_support::capture_log log;
        seen_while_unwinding seen;
        uint64_t peak = 0;
        bool ok = true, spent = false;
        {
            load_budget load("a.fhm", 0);
            std::unique_ptr<char[]> held;
            ok = load.run([&] {
                held = take(allowance - 500);
                allocates_when_destroyed guard{c.late, seen};
                auto past = take(501);
            });
            spent = load.is_spent();
            peak = load.get_peak();
        }
        EXPECT_FALSE(ok) << c.late;
        EXPECT_TRUE(spent) << c.late;
        EXPECT_EQ(seen.room, c.room_while_unwinding) << c.late;
        EXPECT_FALSE(seen.big_allocated) << c.late;
        EXPECT_EQ(peak, allowance - 500 + c.late) << c.late;
        EXPECT_EQ(count_of(log.text(), "a.fhm: the load reached its limit"), 1u) << c.late;
        EXPECT_FALSE(log.contains("more than 16 times")) << c.late;
    }
}

// Room is the limit less the live bytes, to the byte, the least of the loads open; at the
// limit's edge nothing more fits and nothing wraps.
TEST(load_budget, room_is_what_the_live_bytes_leave)
{
    uint64_t room_outer = 0, room_inner = 0, room_full = 1, room_freed = 0, limit = 0;
    bool zero_fits = false, one_fits = true;
    {
        load_budget outer("outer.fhm", 1000);
        limit = outer.get_limit();
        auto a = take(3000);
        room_outer = load_budget::room();
        {
            load_budget inner("inner.fhm", 0); // the smaller limit: its room is the least
            auto b = take(2000);
            room_inner = load_budget::room();
        }
        auto rest = take(limit - 3000);
        room_full = load_budget::room();
        zero_fits = load_budget::fits(0);
        one_fits = load_budget::fits(1);
        rest.reset();
        room_freed = load_budget::room();
    }
    EXPECT_EQ(room_outer, limit - 3000);
    EXPECT_EQ(room_inner, allowance - 2000);
    EXPECT_EQ(room_full, 0u);
    EXPECT_TRUE(zero_fits);
    EXPECT_FALSE(one_fits);
    EXPECT_EQ(room_freed, limit - 3000);
}

// A block counted by a load on one thread and freed on another gives nothing to the loads
// open there, whatever their serials.
TEST(load_budget, a_block_freed_on_another_thread_leaves_that_threads_loads_alone)
{
    std::unique_ptr<char[]> block;
    uint64_t own_live = 0;
    {
        load_budget load("here.fhm", 0);
        block = take(5000);
        own_live = load.get_live();
    }
    ASSERT_EQ(own_live, 5000u);
    uint64_t before = 0, after = 0;
    std::thread([&] {
        // The thread's first load has serial 1, below the one that counted the block.
        load_budget there("there.fhm", 0);
        auto own = take(100);
        before = there.get_live();
        block.reset();
        after = there.get_live();
    }).join();
    EXPECT_EQ(before, 100u);
    EXPECT_EQ(after, 100u);
}

// The time ceiling: a fixed allowance plus a figure per packed byte, more for a format allowed
// more bytes, and more for each file a load joins (once).
TEST(load_budget, the_time_ceiling_grows_with_the_bytes_handed)
{
    constexpr uint64_t second = 1000000000;
    load_budget plain("a.fhm", 1000);
    EXPECT_EQ(plain.get_time_ceiling_ns(), 2 * second + 1000 * 1000);
    {
        load_budget wide("b.tga", 1000, 128);
        EXPECT_EQ(wide.get_time_ceiling_ns(), 2 * second + 1000 * 8000);
    }
    EXPECT_EQ(plain.get_time_ceiling_ns(), 2 * second + 1000 * 1000 + 1000 * 8000);
    load_budget::join("c.fhm", 500);
    load_budget::join("C.fhm", 500);
    EXPECT_EQ(plain.get_time_ceiling_ns(), 2 * second + 1500 * 1000 + 1000 * 8000);
    EXPECT_EQ(load_budget(load_budget::measure_only{}).get_time_ceiling_ns(), std::numeric_limits<uint64_t>::max());
}

namespace {

uint64_t wall_seconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

volatile uint64_t spin_sink = 0;

void spin_a_little()
{
    for (int i = 0; i < 1000; ++i)
        spin_sink = spin_sink + 1;
}

} // namespace

// Processor time past the ceiling stops the innermost load as a refused allocation does,
// whether it is seen by a loop that only checks the clock or one that only allocates; the
// outer load's ceiling reached inside an inner load stops the inner one, then the outer.
TEST(load_budget, processor_time_past_the_ceiling_stops_the_innermost_load)
{
    test_support::capture_log log;
    const uint64_t give_up = wall_seconds() + 120; // a broken ceiling fails, never hangs
    bool ok = true, inner_ok = true, after_inner = false, spent = false, charged_after = true;
    uint64_t allocations_after = 0;
    {
        load_budget outer("slow.nsh", 0);
        ok = outer.run([&] {
            // Half the outer's allowance is gone when the inner load opens: the outer's
            // ceiling is reached first.
            const int64_t start = platform::thread_cpu_ns();
            while (platform::thread_cpu_ns() - start < 1000000000 && wall_seconds() < give_up)
                spin_a_little();
            inner_ok = zuk_memory::run_load("inner.fhm", 0, [&] {
                while (wall_seconds() < give_up) {
                    spin_a_little();
                    load_budget::check_time();
                }
            });
            after_inner = true;
            while (wall_seconds() < give_up) {
                auto some = take(16);
                ++allocations_after;
            }
        });
        spent = outer.is_spent();
        for (uint32_t i = 0; i < load_budget::clock_every && charged_after; ++i)
            charged_after = load_budget::charge_work(0);
    }
    EXPECT_FALSE(inner_ok);
    EXPECT_TRUE(after_inner);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(spent);
    EXPECT_LE(allocations_after, load_budget::clock_every) << "the outer load stops at its next look at the clock";
    EXPECT_FALSE(charged_after);
    EXPECT_EQ(count_of(log.text(), "slow.nsh: the load took more than its 2000 ms of processor time; the rest is left out"), 1u);
    EXPECT_FALSE(log.contains("inner.fhm: the load"));
    load_budget::check_time(); // no load open: nothing to stop
}

// Only the thread's own processor time counts: a load that waits is not stopped.
TEST(load_budget, time_spent_waiting_does_not_count)
{
    test_support::capture_log log;
    load_budget load("waits.fhm", 0);
    std::this_thread::sleep_for(std::chrono::nanoseconds(load.get_time_ceiling_ns() + 200000000));
    for (uint32_t i = 0; i < 2 * load_budget::clock_every; ++i)
        load_budget::check_time();
    EXPECT_FALSE(load.is_spent());
    EXPECT_FALSE(log.contains("waits.fhm"));
}

TEST(load_budget, the_meter_of_the_tests_is_a_load_without_a_limit)
{
    test_support::alloc_meter meter;
    {
        auto a = take(uint64_t(64) << 20);
    }
    auto b = take(10);
    EXPECT_EQ(meter.peak(), uint64_t(64) << 20);
    EXPECT_EQ(meter.live(), 10u);
}

// The failure-injection tests' refusal: the chosen allocation of the loads open on this thread
// stops the innermost load as its limit would, the C allocators give null, and one made while
// an exception unwinds leaves the refusal to the next.
TEST(load_budget, a_refused_nth_allocation_stops_the_innermost_load)
{
    test_support::capture_log log;
    bool outer_went_on = false, inner_ran = false, third_made = false, inner_ok = true, c_null = false;
    bool inner_spent = false, outer_spent = true, late_made = false, after_ok = true;
    uint64_t pending_after = 1;
    {
        load_budget outer("outer.pack", 0);
        outer_went_on = outer.run([&] {
            load_budget inner("inner.tex", 0);
            zuk_memory::refuse_nth_allocation(3);
            inner_ok = inner.run([&] {
                auto first = take(1), second = take(1);
                inner_ran = true;
                auto third = take(1);
                third_made = true;
            });
            pending_after = zuk_memory::allocations_before_refusal();
            inner_spent = inner.is_spent();
            auto after = take(1); // the outer load goes on
        });
        outer_spent = outer.is_spent();
        zuk_memory::refuse_nth_allocation(1);
        void *p = zuk_memory::metered_malloc(8);
        c_null = p == nullptr;
        zuk_memory::metered_free(p);
    }

    struct allocates_when_destroyed {
        bool &made;
        ~allocates_when_destroyed()
        {
            zuk_memory::refuse_nth_allocation(1);
            auto late = take(1);
            made = true;
        }
    };
    try {
        load_budget unwinding("unwinding", 0);
        unwinding.run([&] {
            allocates_when_destroyed guard{late_made};
            throw std::runtime_error("not a limit");
        });
    } catch (const std::runtime_error &) {
    }
    {
        load_budget next("next", 0);
        after_ok = next.run([] { auto a = take(1); });
    }
    zuk_memory::refuse_nth_allocation(0);
    EXPECT_TRUE(inner_ran);
    EXPECT_FALSE(third_made);
    EXPECT_FALSE(inner_ok);
    EXPECT_TRUE(inner_spent);
    EXPECT_EQ(pending_after, 0u);
    EXPECT_TRUE(outer_went_on);
    EXPECT_FALSE(outer_spent);
    EXPECT_TRUE(c_null);
    EXPECT_TRUE(late_made);
    EXPECT_FALSE(after_ok); // the refusal passed on from the unwinding destructor
    EXPECT_TRUE(log.contains("inner.tex: the load reached its limit"));
}
