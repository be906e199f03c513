// The load meter: every allocation of a load counted where it is made, its limit to the byte,
// the boundary that unwinds a load past it, loads inside loads, inputs joining once, the C
// allocators' null, borrowed buffers, and what stays outside (other threads, unmetered code).

#include "engine/memory/load_budget.h"
#include "engine/memory/refuse_allocation.h"
#include "engine/memory/tmp_buffer.h"
#include "tests/support/alloc_meter.h"
#include "tests/support/capture_log.h"

#include <gtest/gtest.h>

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

// A destructor that allocates while the limit's exception unwinds must not throw again.
TEST(load_budget, allocations_while_unwinding_do_not_throw_again)
{
    struct allocates_when_destroyed {
        ~allocates_when_destroyed() { auto late = take(64); }
    };
    load_budget load("a", 0);
    EXPECT_FALSE(load.run([] {
        allocates_when_destroyed guard;
        auto a = take(allowance + 1);
    }));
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
