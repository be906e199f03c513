// The budget's meter on its own, on an injected clock: its charges, its clock across native
// calls, the close watch and its verdict; and the window of overrunning budgets.

#include "game/script/budget.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using verdict = script_budget::verdict;

struct meter_fixture {
    long long now = 0;
    std::function<long long()> clock = [this] { return now; };
    script_budget meter{&clock};
};

// A frame's budget: 1,000,000 instructions in 10 ms, so 100 instructions a microsecond.
constexpr script_budget::limits frame{1'000'000, 10'000'000};

TEST(meter, charges_give_the_verdict)
{
    const struct {
        const char *name;
        std::function<verdict(script_budget &, long long &)> steps;
        verdict expected;
        long long used;
    } cases[] = {
        {"work that fits", [](script_budget &m, long long &) { return m.charge(999'999); }, verdict::within, 999'999},
        {"work that fits exactly", [](script_budget &m, long long &) { return m.charge(1'000'000); }, verdict::within,
         1'000'000},
        // Refused before it is done: the budget is left just past its end.
        {"work that does not fit", [](script_budget &m, long long &) { return m.charge(1'000'001); },
         verdict::instructions, 1'000'001},
        // An allocation, done before it is charged (a refused one is charged Lua's collection).
        {"done work past the end",
         [](script_budget &m, long long &) {
             m.charge_done(4'200'000);
             return m.state();
         },
         verdict::instructions, 4'200'000},
        {"instructions past the end",
         [](script_budget &m, long long &) {
             int next = 0;
             m.charge(999'950);
             return m.after_instructions(100, next);
         },
         verdict::instructions, 1'000'050},
        // A native call's time at the budget's rate: 1 ms is 100,000 instructions.
        {"a native call's time",
         [](script_budget &m, long long &now) {
             now += 1'000'000;
             return m.after_native(1'000'000);
         },
         verdict::within, 100'000},
        {"a native call past the time",
         [](script_budget &m, long long &now) {
             now += 11'000'000;
             return m.after_native(11'000'000);
         },
         verdict::instructions, 1'100'000},
        // The tail of a run, since the last hook: charged as a whole interval.
        {"a run's tail", [](script_budget &m, long long &) { return m.after_uncounted(100); }, verdict::within, 100},
        {"a run's tail past the time",
         [](script_budget &m, long long &now) {
             now += 10'000'001;
             return m.after_uncounted(100);
         },
         verdict::time, 100},
        {"a charge once spent",
         [](script_budget &m, long long &) {
             m.charge(2'000'000);
             return m.charge(1);
         },
         verdict::instructions, 1'000'001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        meter_fixture f;
        f.meter.open(frame, true);
        EXPECT_EQ(c.steps(f.meter, f.now), c.expected);
        EXPECT_EQ(f.meter.state(), c.expected);
        EXPECT_EQ(f.meter.used(), c.used);
    }
}

// The clock runs from the start of a run to its end, native calls included, and only then.
TEST(meter, the_clock_runs_in_runs_only)
{
    meter_fixture f;
    f.meter.open(frame, false);
    f.now = 50'000'000; // the program's own work between runs
    EXPECT_EQ(f.meter.elapsed(), 0);
    f.meter.start_clock();
    f.now += 4'000'000;
    EXPECT_EQ(f.meter.after_native(3'000'000), verdict::within);
    f.meter.stop_clock();
    f.now += 50'000'000;
    EXPECT_EQ(f.meter.elapsed(), 4'000'000);
    f.meter.start_clock();
    f.now += 6'000'001;
    EXPECT_EQ(f.meter.look(), verdict::time);
}

// A native call is timed on the budget's clock, cheap to read; the thread's processor time (a
// system call, dearer than most calls' work) is read only for a call long enough to hold a wait
// for the processor, which is then charged at most the processor time the thread had.
TEST(meter, a_long_native_call_is_charged_at_most_the_processor_time)
{
    long long now = 0, processor = 0;
    int processor_reads = 0;
    const std::function<long long()> clock = [&] { return now; };
    const std::function<long long()> processor_clock = [&] {
        ++processor_reads;
        return processor;
    };
    script_budget meter(&clock, &processor_clock);
    meter.open(frame, true);
    const int at_open = processor_reads;
    // 10 us, all of it work: charged as measured, the processor time not read.
    now += 10'000;
    processor += 10'000;
    EXPECT_EQ(meter.after_native(10'000), verdict::within);
    EXPECT_EQ(meter.used(), 1'000);
    EXPECT_EQ(processor_reads, at_open);
    // 2 ms, of which the thread had 300 us: at most the 310 us it had since the budget opened.
    now += 2'000'000;
    processor += 300'000;
    EXPECT_EQ(meter.after_native(2'000'000), verdict::within);
    EXPECT_EQ(meter.used(), 1'000 + 31'000);
    EXPECT_EQ(processor_reads, at_open + 1);
    // 1 ms of work: all of it, measured from that read on.
    now += 1'000'000;
    processor += 1'000'000;
    EXPECT_EQ(meter.after_native(1'000'000), verdict::within);
    EXPECT_EQ(meter.used(), 1'000 + 31'000 + 100'000);
    // At the edge: a call of exactly confirm_native_ns is charged as measured.
    now += script_budget::confirm_native_ns;
    EXPECT_EQ(meter.after_native(script_budget::confirm_native_ns), verdict::within);
    const long long charged = 1'000 + 31'000 + 100'000 + script_budget::confirm_native_ns / 10;
    EXPECT_EQ(meter.used(), charged);
    EXPECT_EQ(processor_reads, at_open + 2);
    // One nanosecond longer, and the thread had 5 us since the last read: the processor time
    // is read, and bounds it.
    now += script_budget::confirm_native_ns + 1;
    processor += 5'000;
    EXPECT_EQ(meter.after_native(script_budget::confirm_native_ns + 1), verdict::within);
    EXPECT_EQ(meter.used(), charged + 500);
    EXPECT_EQ(processor_reads, at_open + 3);
}

// Busy on this thread until it has used `ns` more of the processor.
void busy_for(long long ns)
{
    const long long until = platform::thread_cpu_ns() + ns;
    volatile unsigned spin = 0;
    while (platform::thread_cpu_ns() < until)
        spin = spin + 1;
}

// On the real clocks: a run that waited for the processor past the ceiling is not cut off
// for the program's own work between the runs (a slow frame's world update), only once the
// runs themselves used the processor that long.
TEST(meter, only_the_runs_processor_time_meets_the_ceiling)
{
    script_budget meter;
    meter.open(frame, false);
    busy_for(30'000'000); // the program's own work before the run
    meter.start_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(15)); // waiting for the processor
    EXPECT_EQ(meter.look(), verdict::within);
    meter.stop_clock();
    busy_for(30'000'000);
    meter.start_clock();
    busy_for(14'000'000);
    EXPECT_EQ(meter.look(), verdict::time);
    meter.stop_clock();
}

// Cheap looks, one instruction each, until the close watch is off; how many it took.
int relax(meter_fixture &f)
{
    int looks = 0, next = 1;
    while (f.meter.close_watch() && looks < 100'000) {
        f.now += 100;
        f.meter.after_instructions(1, next);
        ++looks;
    }
    return looks;
}

// An interval slower than slow_instruction_ns per instruction turns the close watch on, also
// the one that runs the budget out (it is judged first), and it outlives the budget.
TEST(meter, the_close_watch_switches_on_before_cutting_off)
{
    meter_fixture f;
    f.meter.open(frame, true);
    EXPECT_FALSE(f.meter.close_watch()) << "a new state";
    EXPECT_EQ(f.meter.interval(), script_budget::check_interval);
    int next = 0;
    f.now += 100 * 1000; // 1 us an instruction: cheap
    EXPECT_EQ(f.meter.after_instructions(100, next), verdict::within);
    EXPECT_EQ(next, script_budget::check_interval);
    f.now += 10'000'000; // the interval that crosses the ceiling, 100 us an instruction
    EXPECT_EQ(f.meter.after_instructions(100, next), verdict::time);
    EXPECT_EQ(next, 1);
    EXPECT_TRUE(f.meter.close_watch());

    f.meter.open(frame, true); // the next frame
    EXPECT_EQ(f.meter.interval(), 1);
    EXPECT_EQ(relax(f), script_budget::cheap_looks_to_relax);
    // A run's tail that took long, or the instructions before a native call, count too.
    f.now += 2'000'000;
    EXPECT_EQ(f.meter.after_uncounted(100), verdict::within);
    EXPECT_TRUE(f.meter.close_watch());
    EXPECT_EQ(relax(f), 2 * script_budget::cheap_looks_to_relax) << "switched on again: twice as many";
    f.now += 2'000'000 + 6'000'000;
    EXPECT_EQ(f.meter.after_native(6'000'000), verdict::time) << "more than 10 ms in all";
    EXPECT_TRUE(f.meter.close_watch());
    // The native call's own time is not the instructions': a cheap interval after it.
    f.meter.open({1'000'000'000, 1'000'000'000}, true);
    relax(f);
    f.now += 5'000'000;
    EXPECT_EQ(f.meter.after_native(5'000'000), verdict::within);
    f.now += 1000;
    EXPECT_EQ(f.meter.after_instructions(100, next), verdict::within);
    EXPECT_FALSE(f.meter.close_watch());
    f.now += 2'000'000;
    EXPECT_EQ(f.meter.after_instructions(100, next), verdict::within);
    EXPECT_EQ(relax(f), 8 * script_budget::cheap_looks_to_relax);
    f.meter.restart_close_watch();
    f.now += 2'000'000;
    EXPECT_EQ(f.meter.after_instructions(100, next), verdict::within);
    EXPECT_EQ(relax(f), script_budget::cheap_looks_to_relax) << "a new state starts afresh";
}

// Without a time ceiling nothing is converted and nothing ends for time.
TEST(meter, a_budget_without_a_ceiling_only_counts)
{
    meter_fixture f;
    f.meter.open({1000, 0}, true);
    f.now += 1'000'000'000;
    EXPECT_EQ(f.meter.after_native(1'000'000'000), verdict::within);
    EXPECT_EQ(f.meter.used(), 0);
    EXPECT_EQ(f.meter.interval(), script_budget::check_interval);
}

TEST(overruns, a_script_overrunning_most_frames_is_stopped)
{
    const struct {
        const char *pattern; // a frame each: 'x' spent, '.' within
        int stopped_at;      // the frame (from 1) whose record says stop; 0: never
    } cases[] = {
        {"xxxxx", 5},
        {"xxxx.xxxx.", 6},       // 4 of every 5
        {"x.x.x.x.x.", 9},       // every other
        {"x..x..x..x..x..x..", 0}, // never 5 of 10
        {"xxxx......x", 0},      // the first four are out of the window by then
        {"xxxx.....x", 10},      // the tenth frame still sees the first four
        {"..........", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        script_overruns window;
        int stopped = 0;
        const std::string pattern = c.pattern;
        for (size_t i = 0; i < pattern.size() && !stopped; ++i)
            if (window.record(pattern[i] == 'x'))
                stopped = static_cast<int>(i) + 1;
        EXPECT_EQ(stopped, c.stopped_at);
    }
    script_overruns window;
    for (int i = 0; i < 4; ++i)
        window.record(true);
    window.clear();
    EXPECT_FALSE(window.record(true));
    EXPECT_EQ(window.count(), 1);
}

} // namespace
