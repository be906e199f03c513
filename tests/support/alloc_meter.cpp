/*
 * Replaces the global new and delete operators so that the bytes requested through them are
 * counted for the whole process. Each block keeps its size in front of the returned pointer, which
 * lets a delete subtract the right amount without being told it. A meter notes the totals at its
 * start and later reports how far the peak rose above them. The peak is shared and restarts with
 * each meter, so measurements must not overlap.
 */
#include "tests/support/alloc_meter.h"

#include "engine/memory/tmp_buffer.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because any thread may allocate, and constant-initialized, so allocations made by other
// static constructors already find valid counters.
std::atomic<uint64_t> live{0};
std::atomic<uint64_t> highest{0};

// Every block carries its size in front, in a header as large as its alignment.
constexpr size_t plain_alignment = alignof(std::max_align_t);

// With a plain alignment of 16, a request for 100 bytes takes malloc(116), stores 100 at base + 8
// and returns base + 16. At alignment 64 the header is 64 and the total of 164 is rounded up to
// 192, a multiple of the alignment for aligned_alloc.
void *allocate(size_t size, size_t alignment)
{
    const size_t header = alignment < plain_alignment ? plain_alignment : alignment;
    // Twice the header covers the header itself and the rounding up, so the sums below cannot wrap
    // round to a small block.
    if (size > SIZE_MAX - 2 * header)
        return nullptr;
    // malloc gets the exact size, so that a sanitizer still sees a write one past the end.
    char *base = static_cast<char *>(alignment <= plain_alignment
                                         ? std::malloc(header + size)
                                         : std::aligned_alloc(alignment, (header + size + alignment - 1) / alignment * alignment));
    if (!base)
        return nullptr;
    *reinterpret_cast<size_t *>(base + header - sizeof(size_t)) = size;
    // fetch_add returns the old total, so size is added again to get the new one.
    const uint64_t now = live.fetch_add(size) + size;
    uint64_t seen = highest.load();
    // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > seen && !highest.compare_exchange_weak(seen, now)) {
    }
    return base + header;
}

// The alignment must be the one used to allocate, since it alone tells how far back the block
// begins. Null is ignored, as delete requires.
void release(void *pointer, size_t alignment)
{
    if (!pointer)
        return;
    const size_t header = alignment < plain_alignment ? plain_alignment : alignment;
    char *base = static_cast<char *>(pointer) - header;
    live.fetch_sub(*reinterpret_cast<size_t *>(base + header - sizeof(size_t)));
    std::free(base);
}

void *allocate_or_throw(size_t size, size_t alignment)
{
    // new must return a valid pointer even for zero bytes, so an empty request becomes, and counts
    // as, one byte.
    void *p = allocate(size ? size : 1, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

// The forms are replaced together, because a pointer without the header must never reach
// release().
void *operator new(size_t size) { return allocate_or_throw(size, plain_alignment); }
void *operator new[](size_t size) { return allocate_or_throw(size, plain_alignment); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size ? size : 1, plain_alignment); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size ? size : 1, plain_alignment); }
void *operator new(size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<size_t>(a)); }
void *operator new[](size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<size_t>(a)); }
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate(size ? size : 1, static_cast<size_t>(a));
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate(size ? size : 1, static_cast<size_t>(a));
}
void operator delete(void *p) noexcept { release(p, plain_alignment); }
void operator delete[](void *p) noexcept { release(p, plain_alignment); }
// The size passed in is ignored; the one stored in the header is subtracted.
void operator delete(void *p, size_t) noexcept { release(p, plain_alignment); }
void operator delete[](void *p, size_t) noexcept { release(p, plain_alignment); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p, plain_alignment); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p, plain_alignment); }
void operator delete(void *p, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void *p, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete(void *p, size_t, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void *p, size_t, std::align_val_t a) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete(void *p, std::align_val_t a, const std::nothrow_t &) noexcept { release(p, static_cast<size_t>(a)); }
void operator delete[](void *p, std::align_val_t a, const std::nothrow_t &) noexcept
{
    release(p, static_cast<size_t>(a));
}

namespace test_support {

alloc_meter::alloc_meter() : start_live(live.load()), start_pool(zuk_memory::tmp_buffers::get_total_size())
{
    // Lowers the peak to the present level, so that earlier, higher use does not show in this
    // measurement.
    highest.store(start_live);
}

uint64_t alloc_meter::peak() const
{
    const uint64_t pool = zuk_memory::tmp_buffers::get_total_size();
    const uint64_t top = highest.load();
    // The pool counts at its size now, not at its peak. Each difference stops at 0, since an
    // unsigned one would wrap if the pool had shrunk. With 1000 bytes live at the start, a peak of
    // 1500 and a pool grown from 200 to 260, the result is 560.
    return (top > start_live ? top - start_live : 0) + (pool > start_pool ? pool - start_pool : 0);
}

} // namespace test_support
