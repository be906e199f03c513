/*
 * Supplies intervals from the steady clock, which setting the system time does not disturb, plus
 * the calling thread's CPU time and the local time of day.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <time.h>
#include <thread>

namespace platform {

uint32_t milliseconds()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast wraps after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still
    // gives the right interval across one wrap.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int64_t hires_counter()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

// Ticks per second of hires_counter; must change together with its nanosecond unit.
int64_t hires_frequency() { return 1000000000; }

void sleep_ms(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t thread_cpu_ns()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return hires_counter(); // no thread clock: the wall clock, which never runs slower
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t time_of_day_ms()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return 0;
    // Whole seconds only: 01:02:03 gives 3723000.
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000);
}

} // namespace platform
