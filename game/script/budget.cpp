#include "game/script/budget.h"

#include "platform/clock.h"

#include <algorithm>
#include <bit>

void script_budget::open(const limits &l, bool running)
{
    current = l;
    left = l.instructions;
    time_in_runs = 0;
    run_started = now();
    clock_running = running;
    time_to_look = l.time_ns;
    cpu_in_runs = 0;
    if (l.time_ns > 0 && running)
        cpu_run_started = processor_mark = processor_now();
    time_at_look = 0;
    native_since_look = 0;
    outcome = verdict::within;
}

long long script_budget::now() const { return clock && *clock ? (*clock)() : platform::hires_counter(); }

long long script_budget::work_now() const { return now(); }

long long script_budget::processor_now() const
{
    if (processor_clock && *processor_clock)
        return (*processor_clock)();
    return clock && *clock ? (*clock)() : platform::thread_cpu_ns();
}

void script_budget::start_clock()
{
    if (!clock_running) {
        clock_running = true;
        run_started = now();
        // The runs' processor time, and a long native call of this run, count from here on.
        if (current.time_ns > 0)
            cpu_run_started = processor_mark = processor_now();
    }
}

void script_budget::stop_clock()
{
    if (clock_running) {
        clock_running = false;
        time_in_runs += now() - run_started;
        if (current.time_ns > 0)
            cpu_in_runs += processor_now() - cpu_run_started;
    }
}

long long script_budget::elapsed() const { return time_in_runs + (clock_running ? now() - run_started : 0); }

// The wall clock also counts time the thread waited for the processor, so before the budget
// ends for time the thread's processor time in the runs, dearer to read, must agree. The
// program's own work between the runs (a frame's world update, a slow one on a loaded
// machine) is not the script's.
bool script_budget::past_time(long long used_ns)
{
    if (current.time_ns <= 0 || used_ns <= time_to_look)
        return false;
    if (clock && *clock && !(processor_clock && *processor_clock))
        return true;
    const long long processor = cpu_in_runs + (clock_running ? processor_now() - cpu_run_started : 0);
    if (processor > current.time_ns)
        return true;
    // The thread waited: the runs cannot have taken the rest of the time before this.
    time_to_look = used_ns + (current.time_ns - processor);
    return false;
}

script_budget::verdict script_budget::settle()
{
    if (outcome != verdict::within)
        return outcome;
    if (left < 0)
        outcome = verdict::instructions;
    else if (past_time(elapsed()))
        outcome = verdict::time;
    return outcome;
}

script_budget::verdict script_budget::look() { return settle(); }

script_budget::verdict script_budget::charge(long long steps)
{
    if (outcome != verdict::within || steps <= 0)
        return settle();
    if (steps > left) {
        // The work is not done: the budget is left just past its end.
        left = std::min(left, -1LL);
        return settle();
    }
    left -= steps;
    return settle();
}

void script_budget::charge_done(long long steps)
{
    // Once spent, the budget is not charged on: an allocation Lua retries after its refusal
    // was paid for with the first.
    if (outcome != verdict::within && left < 0)
        return;
    left -= steps;
    if (left < 0 && outcome == verdict::within)
        outcome = verdict::instructions;
}

// `took`: the time of up to `count` instructions (exactly `count` when `counted`).
void script_budget::judge(long long took_ns, int count, bool counted)
{
    if (current.time_ns <= 0)
        return;
    if (took_ns > count * slow_instruction_ns) {
        if (!close && was_close)
            relax_after = std::min(2 * relax_after, max_cheap_looks_to_relax);
        was_close = true;
        close = true;
        cheap_looks = 0;
    } else if (counted && close && ++cheap_looks >= relax_after) {
        close = false;
    }
}

script_budget::verdict script_budget::after_instructions(int count, int &next_interval)
{
    left -= count;
    const long long used_ns = elapsed();
    judge(used_ns - time_at_look - native_since_look, count, true);
    time_at_look = used_ns;
    native_since_look = 0;
    next_interval = interval();
    return settle();
}

long long script_budget::native_charge(long long ns) const
{
    if (current.time_ns <= 0 || ns <= 0)
        return 0;
    return static_cast<long long>(static_cast<long double>(ns) * current.instructions / current.time_ns);
}

// The processor time a native call that took `ns` on the budget's clock is charged.
long long script_budget::native_work(long long ns)
{
    if (current.time_ns <= 0 || ns <= confirm_native_ns)
        return ns;
    // The mark was read before the call began: what the thread had since covers the call.
    const long long processor = processor_now();
    const long long had = processor - processor_mark;
    processor_mark = processor;
    return std::clamp(had, 0LL, ns);
}

script_budget::verdict script_budget::after_native(long long ns)
{
    charge_done(native_charge(native_work(ns)));
    // The instructions before the call, up to an interval of them, ran since the last look.
    const long long used_ns = elapsed();
    judge(used_ns - ns - time_at_look - native_since_look, check_interval, false);
    native_since_look += ns;
    return settle();
}

script_budget::verdict script_budget::after_uncounted(int count)
{
    charge_done(count);
    const long long used_ns = elapsed();
    judge(used_ns - time_at_look - native_since_look, count, false);
    time_at_look = used_ns;
    native_since_look = 0;
    return settle();
}

void script_budget::restart_close_watch()
{
    close = false;
    was_close = false;
    cheap_looks = 0;
    relax_after = cheap_looks_to_relax;
}

bool script_overruns::record(bool spent)
{
    history = ((history << 1) | (spent ? 1u : 0u)) & ((1u << window) - 1);
    return count() >= limit;
}

int script_overruns::count() const { return std::popcount(history); }
