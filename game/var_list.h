#pragma once
// Named text values of a plane ("score", "team", "name", "respawn_time", ...) with a flag
// that tells whether anything was set since the flag was last cleared.

#include <string>
#include <utility>
#include <vector>

namespace game {

struct var_list {
    // Replaces the first pair with that key or appends one; marks the list changed either way.
    void set(const std::string &key, const std::string &value);
    void set_int(const std::string &key, int value);
    // The value read as a decimal integer; 0 when the key is missing or the text does not
    // begin with a number.
    int get_int(const std::string &key) const;

    std::vector<std::pair<std::string, std::string>> values;  // insertion order
    bool changed = false;
};

} // namespace game
