#include "engine/memory/load_budget.h"

#include "engine/log/log.h"

#include <limits>

namespace zuk_memory {
namespace {

thread_local load_budget *current = nullptr;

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

load_budget::load_budget(std::string_view name_, uint64_t input_size, uint64_t factor, uint64_t fixed)
    : outer(current), name(name_), limit(granted(saturating_add(saturating_mul(input_size, factor), fixed)))
{
    inputs.emplace(input_key(name));
    // The outer load was given these bytes as well.
    join(name, input_size, factor);
    current = this;
}

void load_budget::join(std::string_view name, uint64_t input_size, uint64_t factor)
{
    const std::string key = input_key(name);
    const uint64_t share = granted(saturating_mul(input_size, factor));
    for (load_budget *b = current; b; b = b->outer)
        if (b->inputs.emplace(key).second)
            b->limit = saturating_add(b->limit, share);
}

load_budget::~load_budget()
{
    current = outer;
}

bool load_budget::charge(uint64_t count, uint64_t each)
{
    if (exhausted())
        return false;
    const uint64_t bytes = saturating_mul(count, each);
    // Every open load pays; the first whose limit it passes names its file, once.
    for (load_budget *b = current; b; b = b->outer) {
        if (bytes > b->limit - b->spent) {
            b->refused = true;
            zuk_log::get_log() << b->name << ": the load reached its budget of "
                               << static_cast<unsigned long long>(b->limit) << " bytes; the rest is left out\n";
            return false;
        }
    }
    for (load_budget *b = current; b; b = b->outer)
        b->spent += bytes;
    return true;
}

bool load_budget::exhausted()
{
    for (load_budget *b = current; b; b = b->outer)
        if (b->refused)
            return true;
    return false;
}

} // namespace zuk_memory
