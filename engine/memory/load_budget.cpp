#include "engine/memory/load_budget.h"
#include "engine/memory/refuse_allocation.h"

#include "engine/log/log.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

namespace zuk_memory {

extern const bool allocator_metered;

// Three times the slowest honest loads the tests and the synthetic served folder make, in the
// sanitizer build on a loaded machine: a 3.5 KB post-process description compiled on Mesa took
// 0.61 s and a 5.6 KB location pack 0.47 s, whatever their bytes, and an 8192-squared
// run-length TGA (2.6 MB making 268 MB of pixels) 1.33 s, 0.5 us a packed byte.
const uint64_t load_budget::time_allowance_ns = 2'000'000'000;
const uint64_t load_budget::time_per_byte_ns = 1000;

namespace {

// A program links an archive member that defines operator new only while operator new is
// still undefined when the archive is searched; a sanitizer runtime linked first (AddressSanitizer
// under gcc and clang) defines it already. Naming the allocator's file from here links it into
// every program that opens a load, whichever runtime comes first, so that the loads see every
// allocation.
[[gnu::used]] const bool *const link_the_metered_allocator = &allocator_metered;

// The loads open on this thread, innermost first through `outer`. Plain values, so that the
// allocator reads them without running a thread-local initialiser.
thread_local load_budget *current = nullptr;
thread_local uint64_t thread_index = 0;
thread_local uint64_t opened = 0;
// Steps left until the clock is looked at again.
thread_local uint32_t clock_countdown = load_budget::clock_every;
// The thread's last reading of its processor clock and the wall clock then.
thread_local uint64_t cpu_read = 0;
thread_local uint64_t wall_at_cpu_read = 0;
// Counted allocations until the one a failure-injection test refuses; 0 when none is set.
thread_local uint64_t refusing = 0;

// A tag names the thread and the innermost load that counted a block: the serial of that
// load in the low bits. Serials grow on a thread, so a load still open counted a block of
// its thread exactly when its serial is not above the block's.
constexpr int serial_bits = 40;
constexpr uint64_t serial_mask = (uint64_t(1) << serial_bits) - 1;

std::atomic<uint64_t> threads_seen{0};

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    return a && b > std::numeric_limits<uint64_t>::max() / a ? std::numeric_limits<uint64_t>::max() : a * b;
}

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Processor time per packed byte: a format allowed more bytes than the default gets the time
// to make them.
uint64_t time_per_byte(uint64_t factor)
{
    return saturating_mul(load_budget::time_per_byte_ns, std::max(factor, load_budget::default_factor)) /
           load_budget::default_factor;
}

uint64_t wall_ns() { return static_cast<uint64_t>(std::max<int64_t>(platform::hires_counter(), 0)); }

uint64_t cpu_ns(uint64_t wall)
{
    cpu_read = static_cast<uint64_t>(std::max<int64_t>(platform::thread_cpu_ns(), 1));
    wall_at_cpu_read = wall;
    return cpu_read;
}

// The thread's processor clock when a load opens. Reading it costs a system call, too much
// for every small file; within 10 ms of the last reading, that reading plus the wall time
// since then stands for it: never less than the clock, so a load is at most 10 ms late to
// stop, never early.
uint64_t cpu_at_open(uint64_t wall)
{
    constexpr uint64_t reread_after_ns = 10000000;
    if (!cpu_read || wall - wall_at_cpu_read > reread_after_ns)
        return cpu_ns(wall);
    return cpu_read + (wall - wall_at_cpu_read);
}

// One file reached through several spellings counts once: letter case, "\\" against "/",
// repeated separators and "." segments do not make a new name.
std::string input_key(std::string_view name)
{
    std::string key;
    for (char c : name) {
        if (c == '\\')
            c = '/';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '/' && (key.empty() || key.back() == '/'))
            continue;
        key += c;
        if (c == '/' && key.size() >= 2 && key[key.size() - 2] == '.' &&
            (key.size() == 2 || key[key.size() - 3] == '/'))
            key.resize(key.size() - 2);
    }
    return key;
}

} // namespace

load_budget::load_budget(std::string_view name_, uint64_t packed_, uint64_t factor_)
    : outer(current), name(name_), serial(++opened), factor(factor_),
      limit(saturating_add(saturating_mul(packed_, factor_), allowance)),
      default_limit(saturating_add(saturating_mul(packed_, default_factor), allowance)),
      time_ceiling(saturating_add(saturating_mul(packed_, time_per_byte(factor_)), time_allowance_ns)),
      time_gate(wall_ns())
{
    cpu_opened = cpu_at_open(time_gate);
    time_gate = saturating_add(time_gate, time_ceiling);
    if (!thread_index)
        thread_index = threads_seen.fetch_add(1) + 1;
    // The outer load was handed these bytes as well. A load opened before its size is known
    // (0) takes its file's bytes when it reads them.
    join(name, packed_, factor);
    if (packed_)
        inputs.emplace(input_key(name));
    current = this;
}

load_budget::load_budget(measure_only)
    : outer(current), name("measure"), serial(++opened), factor(0),
      limit(std::numeric_limits<uint64_t>::max()), default_limit(std::numeric_limits<uint64_t>::max()),
      time_ceiling(std::numeric_limits<uint64_t>::max()), time_gate(std::numeric_limits<uint64_t>::max())
{
    if (!thread_index)
        thread_index = threads_seen.fetch_add(1) + 1;
    current = this;
}

load_budget::~load_budget()
{
    current = outer;
}

void load_budget::join(std::string_view name, uint64_t packed, uint64_t factor)
{
    if (!packed || !current)
        return;
    const std::string key = input_key(name);
    for (load_budget *b = current; b; b = b->outer) {
        if (b->limit == std::numeric_limits<uint64_t>::max() || !b->inputs.emplace(key).second)
            continue;
        const uint64_t f = factor == own_factor ? b->factor : factor;
        b->limit = saturating_add(b->limit, saturating_mul(packed, f));
        b->default_limit = saturating_add(b->default_limit, saturating_mul(packed, default_factor));
        const uint64_t more_time = saturating_mul(packed, time_per_byte(f));
        b->time_ceiling = saturating_add(b->time_ceiling, more_time);
        b->time_gate = saturating_add(b->time_gate, more_time);
    }
}

uint64_t load_budget::room()
{
    uint64_t least = std::numeric_limits<uint64_t>::max();
    for (load_budget *b = current; b; b = b->outer)
        least = std::min(least, saturating_sub(b->limit, b->live));
    return least;
}

bool load_budget::exhausted()
{
    for (load_budget *b = current; b; b = b->outer)
        if (b->refused)
            return true;
    return false;
}

namespace {

void say_limit(const std::string &name, uint64_t limit)
{
    unmetered quiet;
    zuk_log::get_log() << name << ": the load reached its limit of " << static_cast<unsigned long long>(limit)
                       << " bytes; the rest is left out\n";
}

void say_out_of_time(const std::string &name, uint64_t ceiling)
{
    unmetered quiet;
    zuk_log::get_log() << name << ": the load took more than its " << static_cast<unsigned long long>(ceiling / 1000000)
                       << " ms of processor time; the rest is left out\n";
}

} // namespace

load_budget *load_budget::past_time_ceiling()
{
    if (--clock_countdown)
        return nullptr;
    clock_countdown = clock_every;
    // A thread's processor time since a load opened is never more than the wall time since
    // then: the thread's own clock, dearer to read, is read only past a load's gate.
    const uint64_t wall = wall_ns();
    uint64_t cpu = 0;
    for (load_budget *b = current; b; b = b->outer) {
        if (wall < b->time_gate)
            continue;
        if (!cpu)
            cpu = cpu_ns(wall);
        const uint64_t used = saturating_sub(cpu, b->cpu_opened);
        if (used > b->time_ceiling)
            return b;
        b->time_gate = saturating_add(wall, b->time_ceiling - used);
    }
    return nullptr;
}

void load_budget::check_time()
{
    load_budget *inner = current;
    if (!inner)
        return;
    load_budget *passed = past_time_ceiling();
    if (!passed)
        return;
    stop_innermost(passed, true);
    if (!std::uncaught_exceptions())
        throw load_limit_reached(inner->serial);
}

bool load_budget::charge_work(uint64_t bytes)
{
    if (load_budget *passed = current ? past_time_ceiling() : nullptr) {
        stop_innermost(passed, true);
        return false;
    }
    for (load_budget *b = current; b; b = b->outer) {
        if (b->worked > b->limit || bytes > b->limit - b->worked) {
            if (!b->refused)
                say_limit(b->name, b->limit);
            b->refused = true;
            b->worked = b->limit + 1;
            current->stopped = true;
            return false;
        }
    }
    for (load_budget *b = current; b; b = b->outer)
        b->worked += bytes;
    return true;
}

load_budget *load_budget::passed_by(uint64_t size)
{
    for (load_budget *b = current; b; b = b->outer)
        if (size > saturating_sub(b->limit, b->live))
            return b;
    return nullptr;
}

void load_budget::stop_innermost(load_budget *passed, bool out_of_time)
{
    if (!passed->refused && out_of_time)
        say_out_of_time(passed->name, passed->time_ceiling);
    else if (!passed->refused)
        say_limit(passed->name, passed->limit);
    passed->refused = true;
    current->refused = true;
    current->stopped = true;
}

bool load_budget::fits(uint64_t bytes)
{
    load_budget *passed = passed_by(bytes);
    if (passed)
        stop_innermost(passed);
    return !passed;
}

uint64_t load_budget::count(uint64_t size, bool may_throw)
{
    load_budget *inner = current;
    if (!inner)
        return 0;
    load_budget *passed = passed_by(size);
    // Only allocations a load of the program counts: a measuring load has no limit that could
    // refuse one, so refusing there would test what never happens.
    if (refusing && inner->limit != std::numeric_limits<uint64_t>::max() && --refusing == 0) {
        if (may_throw && std::uncaught_exceptions())
            refusing = 1; // a destructor's allocation while unwinding: refuse the next one
        else if (!passed)
            passed = inner;
    }
    const bool out_of_time = !passed && (passed = past_time_ceiling()) != nullptr;
    if (passed) {
        stop_innermost(passed, out_of_time);
        if (!may_throw)
            return refused_tag;
        if (!std::uncaught_exceptions())
            throw load_limit_reached(inner->serial);
        // A destructor that allocates while an exception unwinds must not throw again: the
        // block is counted, past the limit, and freed moments later; until then the load is
        // spent and has no room.
    }
    for (load_budget *b = inner; b; b = b->outer) {
        b->allocated = saturating_add(b->allocated, size);
        b->live = saturating_add(b->live, size);
        if (b->live > b->peak)
            b->peak = b->live;
        // Only a format's own factor takes a load past the default level within its limit.
        if (!b->said_past_default && b->live > b->default_level() && b->live <= b->limit) {
            b->said_past_default = true;
            unmetered quiet;
            zuk_log::get_log() << b->name << ": holds more than " << static_cast<unsigned long long>(default_factor)
                               << " times the bytes it was handed, as its format allows (up to "
                               << static_cast<unsigned long long>(b->factor) << " times)\n";
        }
    }
    return (thread_index << serial_bits) | inner->serial;
}

void load_budget::uncount(uint64_t size, uint64_t tag)
{
    if (!tag || tag == refused_tag || !current || (tag >> serial_bits) != thread_index)
        return;
    const uint64_t counted_in = tag & serial_mask;
    load_budget *b = current;
    while (b && b->serial > counted_in)
        b = b->outer;
    for (; b; b = b->outer)
        b->live -= size < b->live ? size : b->live;
}

void refuse_nth_allocation(uint64_t n)
{
    refusing = n;
}

uint64_t allocations_before_refusal()
{
    return refusing;
}

unmetered::unmetered() : hidden(current)
{
    current = nullptr;
}

unmetered::~unmetered()
{
    current = hidden;
}

} // namespace zuk_memory
