#pragma once
// The meter of a script's budget: what it is charged in instructions, the clock of its time,
// the close watch on dear instructions, and its verdict. It knows nothing of Lua: the sandbox
// tells it when instructions ran (the count hook), what work was done for the script (a
// library's or a native function's charges and measured time) and when a run starts and ends;
// it answers whether the budget is spent and how many instructions to run before the next look.
//
// Everything done while a run is open is the script's: the clock runs from the start of the
// outermost run to its end, across the native functions the script calls. A native call is
// also charged its measured time at the budget's rate (its instructions over its time), so
// that a budget with a time ceiling pays for the program's work in instructions too. A call is
// timed on the budget's clock, which costs next to nothing to read; one longer than
// `confirm_native_ns`, which may hold a wait for the processor, is charged at most the
// processor time the thread had since its run began or since that time was last read (reading
// it is a system call, dearer than most calls' work: once a run and after such a call only).
// Looks come after each interval of instructions, after each native call and each coroutine's
// return, and at the end of a run: between two looks at most one interval of instructions runs
// unseen, and the instructions since the last hook are charged as a whole interval where they
// cannot be counted (the end of a run, a coroutine's return).
//
// The close watch: an interval of instructions that took longer than `slow_instruction_ns`
// each makes the interval one instruction, until `cheap_looks_to_relax` looks in a row find
// them cheap; each time it has to switch on again, twice as many. It is judged before a
// verdict is given, and it outlives the budget, so that the next budget of the same state
// starts looking closely.
//
// So what a budget's runs take past its time is bounded by its dearest instructions: one
// instruction while the close watch is on; one interval (`check_interval` instructions) the
// first time, and each time it has to switch on again, which a state can make happen about
// log2(its running time / 0.1 ms) times. Game thread only.

#include <cstdint>
#include <functional>

class script_budget {
public:
    struct limits {
        long long instructions = 0;
        long long time_ns = 0; // of the runs; 0: no ceiling
    };
    enum class verdict {
        within,
        instructions, // charged past its instructions
        time,         // its runs took longer than its time
    };

    // Instructions between two looks while they are cheap.
    static constexpr int check_interval = 100;
    // An interval slower than this per instruction (a thousand times an ordinary one) turns
    // the close watch on; that many cheap looks in a row turn it off.
    static constexpr long long slow_instruction_ns = 10'000;
    static constexpr int cheap_looks_to_relax = 1000;
    static constexpr int max_cheap_looks_to_relax = 1 << 24;
    // A native call taking longer than this on the budget's clock is charged at most the
    // processor time the thread had (a wait this short costs at most this much).
    static constexpr long long confirm_native_ns = 20'000;

    // Where time is read, in nanoseconds: the wall clock when empty (or not given), with the
    // thread's processor time to confirm before the budget ends for time. Tests inject one.
    // Tests may inject the thread's processor time too (by default the injected clock stands
    // for both).
    explicit script_budget(const std::function<long long()> *injected_clock = nullptr,
                           const std::function<long long()> *injected_processor = nullptr)
        : clock(injected_clock), processor_clock(injected_processor)
    {
    }

    // Starts a new budget; `running`: a run is open now (its clock starts at once).
    void open(const limits &l, bool running);
    const limits &limit() const { return current; }

    // --- Runs ---------------------------------------------------------------------------
    void start_clock();
    void stop_clock();
    // Time the runs took so far.
    long long elapsed() const;

    // --- Charges: each gives the verdict; a charge once spent changes nothing -----------
    // Work counted before it is done (a library's loop): refused, leaving the budget just
    // past its end, when it does not fit; then the time is looked at.
    verdict charge(long long steps);
    // Work that is done already (memory allocated, instructions run): charged whole.
    void charge_done(long long steps);
    // `count` instructions ran since the last hook: charged, the close watch judged, then the
    // time looked at. Returns the verdict; `next_interval` gets the instructions to the next look.
    verdict after_instructions(int count, int &next_interval);
    // A native call that took `ns` on work_now() has returned: its time (past
    // confirm_native_ns, at most the processor time the thread had) is charged at the
    // budget's rate, then the time looked at.
    verdict after_native(long long ns);
    // Up to `interval` instructions ran uncounted since the last look (a coroutine returned,
    // a run ended): charged as `interval`, the close watch judged on the time they took.
    verdict after_uncounted(int interval);
    // The time, looked at.
    verdict look();

    // --- Close watch --------------------------------------------------------------------
    // The interval the next thread to run should look at.
    int interval() const { return close && current.time_ns > 0 ? 1 : check_interval; }
    bool close_watch() const { return close; }
    // A new state: nothing is known about its instructions yet.
    void restart_close_watch();

    // --- Verdict ------------------------------------------------------------------------
    verdict state() const { return outcome; }
    bool spent() const { return outcome != verdict::within; }
    long long used() const { return current.instructions - left; }
    long long remaining() const { return left; }
    // The instructions a native call that took `ns` is charged: its time at the budget's rate.
    long long native_charge(long long ns) const;
    // The clock, as the budget reads it.
    long long now() const;
    // The clock a native call's work is measured on: the budget's own (after_native bounds a
    // long call by the thread's processor time, so that a wait for the processor is not
    // charged as instructions).
    long long work_now() const;

private:
    bool past_time(long long used_ns);
    long long processor_now() const;
    long long native_work(long long ns);
    void judge(long long took_ns, int count, bool counted);
    verdict settle();

    const std::function<long long()> *clock;
    const std::function<long long()> *processor_clock;
    limits current;
    long long left = 0;
    // The clock: the time the runs took until it last stopped, when it last started.
    long long time_in_runs = 0, run_started = 0;
    bool clock_running = false;
    // Where the next look at the processor time is due; the processor time the runs took
    // until the clock last stopped, and that time when it last started and when it was last
    // read for a native call.
    long long time_to_look = 0, cpu_in_runs = 0, cpu_run_started = 0, processor_mark = 0;
    // The close watch: the time at the last look, native calls' time since then.
    long long time_at_look = 0, native_since_look = 0;
    bool close = false, was_close = false;
    int cheap_looks = 0;
    int relax_after = cheap_looks_to_relax;
    verdict outcome = verdict::within;
};

// A series of budgets (a mission's frames): whether `limit` of the last `window` ran out, so
// that overrunning most frames stops a script as surely as overrunning every frame.
class script_overruns {
public:
    static constexpr int window = 10;
    static constexpr int limit = 5;
    // Records one budget's verdict; true when `limit` of the last `window` were spent.
    bool record(bool spent);
    // Spent budgets among the last `window`.
    int count() const;
    void clear() { history = 0; }

private:
    uint32_t history = 0; // bit 0: the latest budget, set when spent
};
