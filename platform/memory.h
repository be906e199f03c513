#pragma once
// Large blocks of memory about to be written whole.

#include <cstddef>

namespace platform {

// Backs the whole pages of [start, start + size) with huge pages where the system offers them
// on request, and makes them present in one call: a block of hundreds of megabytes written
// whole otherwise takes a page fault for every 4 KiB. A system without these requests leaves
// the block as it was; its contents are unchanged either way.
void prepare_large_block(void *start, std::size_t size);
// From this size on a block about to be written whole is worth preparing: below it, the faults
// saved do not pay for the calls.
inline constexpr std::size_t large_block_size = std::size_t(4) << 20;

} // namespace platform
