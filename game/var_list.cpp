#include "game/var_list.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>

namespace game {

void var_list::set(const std::string &key, const std::string &value)
{
    changed = true;
    for (auto &pair : values) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    values.emplace_back(key, value);
}

void var_list::set_int(const std::string &key, int value)
{
    set(key, std::to_string(value));
}

namespace {

// Reads the way a text stream reads an int: leading white space, an optional sign, digits;
// whatever follows the digits is left alone. A number beyond the int range saturates, as a
// stream stores it.
int read_int(const std::string &text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const char *first = text.data() + at;
    const char *last = text.data() + text.size();
    if (first == last || !std::isdigit(static_cast<unsigned char>(*first)))
        return 0;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(first, last, magnitude);
    (void)end;
    const uint64_t limit = negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
    if (error == std::errc::result_out_of_range || magnitude > limit)
        return negative ? INT_MIN : INT_MAX;
    return negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
}

} // namespace

int var_list::get_int(const std::string &key) const
{
    for (const auto &pair : values) {
        if (pair.first == key)
            return read_int(pair.second);
    }
    return 0;
}

} // namespace game
