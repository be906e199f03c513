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
// Processor time the calling thread has used, in nanoseconds (time it waited does not count).
int64_t thread_cpu_ns();
// Milliseconds since local midnight, whole seconds only; 0 when the local time is unknown.
uint32_t time_of_day_ms();

} // namespace platform
