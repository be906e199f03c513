#include "platform/memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif

constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;

// The part of [begin, end) that starts and ends on a multiple of `unit`.
bool inner_range(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t unit, void *&start, std::size_t &size)
{
    const std::uintptr_t first = (begin + unit - 1) & ~(unit - 1);
    const std::uintptr_t last = end & ~(unit - 1);
    if (first < begin || last <= first)
        return false;
    start = reinterpret_cast<void *>(first);
    size = static_cast<std::size_t>(last - first);
    return true;
}

} // namespace

void prepare_large_block(void *block, std::size_t length)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    if (!block || length > UINTPTR_MAX - begin)
        return;
    const std::uintptr_t end = begin + length;
    void *start;
    std::size_t size;
    // Both are requests: a refusal (an older kernel, huge pages turned off) changes nothing.
    if (inner_range(begin, end, huge_page, start, size))
        (void)madvise(start, size, MADV_HUGEPAGE);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && inner_range(begin, end, static_cast<std::uintptr_t>(page), start, size))
        (void)madvise(start, size, MADV_POPULATE_WRITE);
}

} // namespace platform
