#pragma once
// What one load of outside bytes may hold. While a load is open on a thread, every byte that
// thread allocates counts toward it: operator new, the C allocators that pugixml, zlib and
// libdeflate are given, and the pooled read buffers it borrows. Its live bytes may reach
// `factor` times the packed bytes it was handed (a file's size, a zip entry's stored size,
// never an inflated size) plus a fixed allowance of 16 MB. A load opened inside another counts
// toward both.
//
// Past a limit the allocation fails and the innermost load stops: operator new throws
// `load_limit_reached`, which that load's boundary (`load_budget::run`, or `run_load`)
// catches, so everything it built is unwound and nothing half-built stays reachable, and the
// loads around it go on without it; the C allocators return null and their caller's own error
// path runs. Either way one log line names the file whose limit was reached.
//
// A load has a time ceiling too: the processor time its thread spends while it is open may
// reach 2 s plus 1 us per packed byte it was handed (scaled by `factor` / 16 for a format
// allowed more than 16 times its bytes; files it joins add theirs). The clock is looked at
// every 64th allocation, `charge_work` or `check_time`, and the thread's own clock read only
// once the wall time since a load opened could hold that much; past the ceiling (at most
// 10 ms late) the innermost load stops as a refused allocation stops it.
//
//     bool ok = zuk_memory::run_load(name, size, [&] { ...build into locals, publish last... });

#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zuk_memory {

// Thrown by operator new when an allocation would take an open load past its limit.
class load_limit_reached : public std::bad_alloc {
public:
    explicit load_limit_reached(uint64_t serial_) : serial(serial_) {}
    const char *what() const noexcept override { return "the load reached its limit"; }
    uint64_t serial; // of the load that stops: the innermost open when the allocation was made
};

class load_budget {
public:
    static constexpr uint64_t default_factor = 16;
    static constexpr uint64_t allowance = uint64_t(16) << 20;
    // The time ceiling, in nanoseconds of the thread's processor time (load_budget.cpp says
    // what they were measured against).
    static const uint64_t time_allowance_ns;
    static const uint64_t time_per_byte_ns;
    // How many allocations, charges or checks pass between two looks at the clock.
    static constexpr uint32_t clock_every = 64;

    // Opens the load of `name`, handed `packed` bytes, on this thread.
    load_budget(std::string_view name, uint64_t packed, uint64_t factor = default_factor);
    ~load_budget();
    load_budget(const load_budget &) = delete;
    load_budget &operator=(const load_budget &) = delete;

    // A load without a limit: it only measures (the tests' allocation meter).
    struct measure_only {};
    explicit load_budget(measure_only);

    // Runs `body` inside this load: its result (true for a body without one), or false when
    // an allocation made while this was the innermost load would have passed a limit (`body`
    // is then unwound, and the failure was logged once), even if `body` got past the refusal
    // (a nothrow allocation, `fits`, `charge_work`).
    template <class F> bool run(F &&body);

    // Adds a file that the load under way reads to its input: every open load's limit grows
    // by `factor` times its packed size (by default each load's own factor), once per file
    // however often it is named or spelled.
    static void join(std::string_view name, uint64_t packed, uint64_t factor = own_factor);
    static constexpr uint64_t own_factor = 0;
    // Whether an allocation of a load open on this thread has been refused.
    static bool exhausted();
    // Work a load does on bytes it does not keep (a chunk that many records name read again
    // for each, a dump printed): counted like memory toward every open load, never given
    // back. False, with one log line naming the file, once it would pass a limit or a load
    // is past its time ceiling. charge_work(0) only looks at the clock.
    static bool charge_work(uint64_t bytes);
    // For loops that spend processor time and allocate little: one step of the clock's
    // sampling, as cheap as a counter on most calls. Past the time ceiling of a load open on
    // this thread the innermost load stops as operator new stops it: one log line, and
    // `load_limit_reached` thrown (while an exception unwinds the load is only marked spent).
    // Nothing without a load.
    static void check_time();
    // Bytes the loads open on this thread can still take (the least of them); no limit
    // without a load. For a reader that can choose a smaller form before it builds.
    static uint64_t room();
    // Whether `bytes` more fit every load open on this thread. When they do not, the
    // innermost load stops as a refused allocation of that size would stop it (spent, the
    // limit's line logged once) without anything being allocated: for a reader that has
    // weighed what it is about to build and found it past room().
    static bool fits(uint64_t bytes);

    uint64_t get_limit() const { return limit; }
    uint64_t get_live() const { return live; }
    uint64_t get_peak() const { return peak; }
    // Bytes allocated while this load was open, freed since or not.
    uint64_t get_allocated() const { return allocated; }
    uint64_t get_time_ceiling_ns() const { return time_ceiling; }
    // Whether this load was stopped, or its limit reached, by a refused allocation.
    bool is_spent() const { return refused; }
    const std::string &get_name() const { return name; }

    // The allocators' side (metered_allocator.cpp). Counts `size` bytes to the loads open on this thread; the tag to give back with them,
    // 0 when nothing was counted. Past a limit: throws when `may_throw`, else returns
    // `refused_tag` having counted nothing.
    static uint64_t count(uint64_t size, bool may_throw);
    static void uncount(uint64_t size, uint64_t tag);
    static constexpr uint64_t refused_tag = ~uint64_t(0);

private:
    bool catches(const load_limit_reached &e) const { return e.serial >= serial; }
    // The limit at the default factor: past it only a format's own factor allows the bytes.
    uint64_t default_level() const { return factor > default_factor ? default_limit : limit; }
    // The first load open on this thread, innermost first, whose limit `size` more bytes
    // would pass; null when they fit every one.
    static load_budget *passed_by(uint64_t size);
    // Whichever limit was passed, the innermost load stops (its line logged once for the load
    // whose limit it was): unwinding it gives its bytes back to the loads around it.
    static void stop_innermost(load_budget *passed, bool out_of_time = false);
    // One step of the clock's sampling: the first load open on this thread, innermost first,
    // past its time ceiling when this step looks at the clock; null otherwise.
    static load_budget *past_time_ceiling();

    load_budget *outer;
    std::string name;
    uint64_t serial;
    uint64_t factor;
    uint64_t limit;
    uint64_t default_limit;
    uint64_t live = 0;
    uint64_t peak = 0;
    uint64_t allocated = 0;
    uint64_t worked = 0;
    uint64_t time_ceiling;
    uint64_t cpu_opened = 0;
    uint64_t time_gate; // the wall clock before which the ceiling cannot have been reached
    bool refused = false;
    bool stopped = false; // stopped as the innermost load, whether or not anything was thrown
    bool said_past_default = false;
    std::set<std::string, std::less<>> inputs; // names whose bytes the limit already counts
};

// Opens the load of `name` and runs `body` inside it: its result, false past the limit.
template <class F>
bool run_load(std::string_view name, uint64_t packed, F &&body, uint64_t factor = load_budget::default_factor)
{
    load_budget load(name, packed, factor);
    return load.run(std::forward<F>(body));
}

template <class F> bool load_budget::run(F &&body)
{
    const bool stopped_before = stopped;
    try {
        bool done = true;
        if constexpr (std::is_void_v<std::invoke_result_t<F>>)
            std::forward<F>(body)();
        else
            done = static_cast<bool>(std::forward<F>(body)());
        // A refusal the body got past (a sort that works without its refused buffer, a
        // reader told its build does not fit) still leaves the result short of what the
        // file holds, after the limit's line: the load fails. A load around it whose limit
        // the refusal reached goes on without this one, as when it throws.
        return done && (stopped_before || !stopped);
    } catch (const load_limit_reached &e) {
        if (!catches(e))
            throw; // an outer load's limit: its own boundary unwinds further
        return false;
    }
}

// While it lives, allocations on this thread count toward no load: memory that belongs to
// the program rather than to the load under way (a frame's command buffer growing, the log,
// a script state with its own cap).
class unmetered {
public:
    unmetered();
    ~unmetered();
    unmetered(const unmetered &) = delete;
    unmetered &operator=(const unmetered &) = delete;

private:
    load_budget *hidden;
};

// C allocators for libraries that report a null result as running out of memory (pugixml,
// zlib, libdeflate): counted like operator new, null past the limit.
void *metered_malloc(size_t size);
void metered_free(void *pointer);

} // namespace zuk_memory
