#pragma once
// Failure injection over a load: runs it again and again, refusing its 1st counted allocation,
// then its 2nd, and so on until it completes untouched, as a load limit reached at that
// allocation would refuse it. For each refusal the load must report failure without ending
// the program, give back every byte it took, and leave nothing it half built reachable.
//
// Every allocation up to `every_up_to` is refused in turn; past it the allocations are sampled
// at an even stride so that about `samples` more are tried, the last one always among them:
// a load of many thousand allocations then still runs in seconds under the sanitizers.

#include "engine/memory/load_budget.h"
#include "engine/memory/refuse_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace test_support {

struct fail_injection_limits {
    uint64_t every_up_to = 3000;
    uint64_t samples = 400;
    // A refusal may leave the load reporting success: a part with a load of its own that it
    // goes on without (a model's texture), or a library that takes another way when an
    // allocation fails (a sort without its buffer). load() then returns true only for a whole result.
    bool may_succeed_refused = false;
    // What the load builds is held until the next load replaces it (a mission's planes stay in
    // the world): a run may then hold at most what an untouched run holds.
    bool held_until_next = false;
};

struct fail_injection_result {
    uint64_t allocations = 0; // counted in one untouched load
    uint64_t tried = 0;       // loads run with a refusal made
};

namespace detail {

struct refused_run {
    bool ok = false;          // the load reported success
    bool unpublished = true;  // after a failure: nothing of it reachable
    uint64_t left = 0;        // bytes still held once reset
    uint64_t counted = 0;     // allocations counted, with none refused; else 0 when the refusal was made
    bool refused = false;
};

// Runs `load` inside a meter refusing its `n`th counted allocation (0: none), then asks what
// it left and resets.
template <class Load, class Unpublished, class Reset>
refused_run run_refusing(Load &load, Unpublished &nothing_published, Reset &reset, uint64_t n)
{
    using zuk_memory::load_budget;
    constexpr uint64_t unset = std::numeric_limits<uint64_t>::max();
    refused_run r;
    load_budget meter(load_budget::measure_only{});
    zuk_memory::refuse_nth_allocation(n ? n : unset);
    // The meter's boundary catches a refusal met outside any load of the code under test.
    r.ok = meter.run([&] { return load(); });
    const uint64_t pending = zuk_memory::allocations_before_refusal();
    zuk_memory::refuse_nth_allocation(0);
    r.refused = n && !pending;
    r.counted = n ? 0 : unset - pending;
    if (!r.ok)
        r.unpublished = nothing_published();
    reset();
    r.left = meter.get_live();
    return r;
}

} // namespace detail

// `load()` runs the load from scratch and returns whether it reported success; whatever it
// built into locals is gone when it returns. `nothing_published()` tells, after a failed run,
// that nothing of it is reachable where the program would find it (a cache, a list, an object
// the test holds); `reset()` releases what a successful run published, so that every run starts
// alike and holds no byte once reset.
template <class Load, class Unpublished, class Reset>
fail_injection_result fail_each_allocation(Load &&load, Unpublished &&nothing_published, Reset &&reset,
                                           fail_injection_limits limits = {})
{
    fail_injection_result result;
    // The first run fills what a program fills once (function-local statics, registries).
    detail::refused_run r = detail::run_refusing(load, nothing_published, reset, 0);
    EXPECT_TRUE(r.ok) << "the untouched load fails";
    r = detail::run_refusing(load, nothing_published, reset, 0);
    EXPECT_TRUE(r.ok) << "the untouched load fails the second time";
    const uint64_t may_hold = limits.held_until_next ? r.left : 0;
    EXPECT_EQ(r.left, may_hold) << "bytes still held after an untouched load, reset";
    result.allocations = r.counted;
    if (!r.ok || !r.counted)
        return result;

    const uint64_t total = r.counted;
    const uint64_t stride =
        total <= limits.every_up_to ? 1 : (total - limits.every_up_to + limits.samples - 1) / limits.samples;
    const ::testing::TestResult &test_result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = test_result.total_part_count();
    for (uint64_t n = 1;;) {
        r = detail::run_refusing(load, nothing_published, reset, n);
        if (!r.refused) {
            // Fewer allocations than that: the load completed untouched.
            EXPECT_TRUE(r.ok) << "the load fails with no refusal made (refusing allocation " << n << ")";
            break;
        }
        ++result.tried;
        if (r.ok && !limits.may_succeed_refused)
            ADD_FAILURE() << "the load reports success with its allocation " << n << " of " << total << " refused";
        // A run that went on without a part holds what it built until the next replaces it.
        EXPECT_TRUE((r.ok && limits.held_until_next) || r.left <= may_hold)
            << r.left << " bytes still held after allocation " << n << " of " << total << " was refused";
        EXPECT_TRUE(r.unpublished) << "a half-built result is reachable after allocation " << n << " of " << total
                                   << " was refused";
        if (test_result.total_part_count() != parts_before)
            break; // the first fault shows it; the next allocations would mostly repeat it
        if (n >= total + 1000) {
            ADD_FAILURE() << "the load never completes: " << n << " allocations refused in turn";
            break;
        }
        // Past the untouched count (a load that allocates more once refused): one by one.
        n = n >= total ? n + 1 : std::min(total, n < limits.every_up_to ? n + 1 : n + stride);
    }
    return result;
}

template <class Load> fail_injection_result fail_each_allocation(Load &&load, fail_injection_limits limits = {})
{
    return fail_each_allocation(std::forward<Load>(load), [] { return true; }, [] {}, limits);
}

} // namespace test_support
