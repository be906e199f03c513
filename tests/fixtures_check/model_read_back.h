#pragma once
// Reading the model formats' bytes back by position, for the checks of their writers.

#include "tests/fixtures_check/read_back.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture_checks {

inline uint32_t u32_le_at(const std::string &b, size_t at) { return u32_at(b, at, false); }

// The chunks of the root folder of a little-endian FHM container, in item order: a folder at
// a holds a u32 count and 8-byte items {type, offset from a}; a chunk's 16-byte descriptor
// holds its data offset (from byte 48) at +8 and its size at +12.
inline std::vector<std::string> root_chunks(const std::string &fhm)
{
    std::vector<std::string> out;
    const uint32_t n = u32_le_at(fhm, 48);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t descriptor = 48 + u32_le_at(fhm, 48 + 8 + 8 * i);
        out.push_back(fhm.substr(48 + u32_le_at(fhm, descriptor + 8), u32_le_at(fhm, descriptor + 12)));
    }
    return out;
}

// A text list as the served game reads one: the text before each TAB is an entry, and
// everything from the TAB to the next LF is skipped.
inline std::vector<std::string> text_list_entries(const std::string &text)
{
    std::vector<std::string> out;
    std::string collected;
    bool skipping = false;
    for (char c : text) {
        if (skipping) {
            skipping = c != '\n';
        } else if (c == '\t') {
            out.push_back(collected);
            collected.clear();
            skipping = true;
        } else {
            collected += c;
        }
    }
    return out;
}

} // namespace fixture_checks
