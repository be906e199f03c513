#pragma once
// The descramble table the DPL fuzz target installs, from a seeded generator (the real
// table is never copied); the seed corpus is scrambled with the same table.

#include <cstdint>
#include <string>

namespace fuzz {

inline std::string make_dpl_keys(uint64_t seed = 0x4b657374)
{
    std::string table(2048, '\0');
    uint64_t x = seed;
    for (char &c : table) {
        // splitmix64
        x += 0x9e3779b97f4a7c15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        c = static_cast<char>((z ^ (z >> 31)) & 0xff);
    }
    return table;
}

} // namespace fuzz
