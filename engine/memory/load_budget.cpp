#include "engine/memory/load_budget.h"
#include "engine/memory/refuse_allocation.h"

#include "engine/log/log.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

namespace zuk_memory {

extern const bool allocator_metered;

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
      default_limit(saturating_add(saturating_mul(packed_, default_factor), allowance))
{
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
      limit(std::numeric_limits<uint64_t>::max()), default_limit(std::numeric_limits<uint64_t>::max())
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
        b->limit = saturating_add(b->limit, saturating_mul(packed, factor == own_factor ? b->factor : factor));
        b->default_limit = saturating_add(b->default_limit, saturating_mul(packed, default_factor));
    }
}

uint64_t load_budget::room()
{
    uint64_t least = std::numeric_limits<uint64_t>::max();
    for (load_budget *b = current; b; b = b->outer)
        least = std::min(least, b->limit - b->live);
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

} // namespace

bool load_budget::charge_work(uint64_t bytes)
{
    for (load_budget *b = current; b; b = b->outer) {
        if (b->worked > b->limit || bytes > b->limit - b->worked) {
            if (!b->refused)
                say_limit(b->name, b->limit);
            b->refused = true;
            b->worked = b->limit + 1;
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
        if (size > b->limit - b->live)
            return b;
    return nullptr;
}

void load_budget::stop_innermost(load_budget *passed)
{
    if (!passed->refused)
        say_limit(passed->name, passed->limit);
    passed->refused = true;
    current->refused = true;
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
    if (refusing && --refusing == 0) {
        if (may_throw && std::uncaught_exceptions())
            refusing = 1;
        else if (!passed)
            passed = inner;
    }
    // A destructor that allocates while an exception unwinds must not throw again: it is
    // counted past the limit and freed moments later.
    if (passed && (!may_throw || !std::uncaught_exceptions())) {
        stop_innermost(passed);
        if (may_throw)
            throw load_limit_reached(inner->serial);
        return refused_tag;
    }
    for (load_budget *b = inner; b; b = b->outer) {
        b->live = saturating_add(b->live, size);
        if (b->live > b->peak)
            b->peak = b->live;
        if (!b->said_past_default && b->live > b->default_level()) {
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
