/*
 * Steps one linear congruential state, shared by all threads, and returns its bits 16 to 30.
 */
#include "platform/random.h"

#include <atomic>
#include <cstdint>

namespace platform {

namespace {
std::atomic<uint32_t> state{1};
}

int rand15()
{
    uint32_t x = state.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = x * 214013u + 2531011u;
    } while (!state.compare_exchange_weak(x, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7fff);
}

void srand15(unsigned seed) { state.store(seed, std::memory_order_relaxed); }

} // namespace platform
