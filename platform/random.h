#pragma once
// The game's one pseudo-random sequence: the Windows C library's 15-bit generator,
// so that seeded runs repeat exactly what the original arithmetic produced.

namespace platform {

constexpr int rand15_max = 0x7fff;

// Next value in 0..32767.
int rand15();
void srand15(unsigned seed);

} // namespace platform
