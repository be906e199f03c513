#pragma once
// Timers and sleeping.

#include <cstdint>

namespace platform {

// Milliseconds from an arbitrary start, wrapping like the system tick count.
uint32_t milliseconds();
// High-resolution counter and its ticks per second.
int64_t hires_counter();
int64_t hires_frequency();
void sleep_ms(unsigned ms);

} // namespace platform
