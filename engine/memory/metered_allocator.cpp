// The program's operator new and delete, and the C allocators handed to libraries: every
// block carries its size and the tag of the load that counted it in front, so a block freed
// while that load is still open gives its bytes back to it. Being an archive member that
// defines operator new, this file is linked into every program that links the library.

#include "engine/memory/load_budget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using zuk_memory::load_budget;

constexpr size_t plain_alignment = alignof(std::max_align_t);
static_assert(plain_alignment >= 2 * sizeof(uint64_t));

struct block_header {
    uint64_t size;
    uint64_t tag;
};

size_t header_size(size_t alignment) { return alignment < plain_alignment ? plain_alignment : alignment; }

block_header *header_of(void *pointer) { return static_cast<block_header *>(pointer) - 1; }

void *allocate(size_t size, size_t alignment, bool may_throw)
{
    const size_t header = header_size(alignment);
    if (size > SIZE_MAX / 2 - 2 * header)
        return nullptr;
    const uint64_t tag = load_budget::count(size, may_throw);
    if (tag == load_budget::refused_tag)
        return nullptr;
    // malloc gets the exact size, so that a sanitizer still sees a write one past the end.
    char *base = static_cast<char *>(alignment <= plain_alignment
                                         ? std::malloc(header + size)
                                         : std::aligned_alloc(alignment, (header + size + alignment - 1) / alignment * alignment));
    if (!base) {
        load_budget::uncount(size, tag);
        return nullptr;
    }
    void *pointer = base + header;
    *header_of(pointer) = {size, tag};
    return pointer;
}

void release(void *pointer, size_t alignment)
{
    if (!pointer)
        return;
    const block_header h = *header_of(pointer);
    load_budget::uncount(h.size, h.tag);
    std::free(static_cast<char *>(pointer) - header_size(alignment));
}

void *allocate_or_throw(size_t size, size_t alignment)
{
    void *p = allocate(size ? size : 1, alignment, true);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void *allocate_nothrow(size_t size, size_t alignment) noexcept
{
    return allocate(size ? size : 1, alignment, false);
}

} // namespace

namespace zuk_memory {

// Named by the loads (load_budget.cpp), so that every program that opens one links this file.
extern const bool allocator_metered;
const bool allocator_metered = true;

void *metered_malloc(size_t size)
{
    return allocate_nothrow(size, plain_alignment);
}

void metered_free(void *pointer)
{
    release(pointer, plain_alignment);
}

} // namespace zuk_memory

void *operator new(size_t size) { return allocate_or_throw(size, plain_alignment); }
void *operator new[](size_t size) { return allocate_or_throw(size, plain_alignment); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size, plain_alignment); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate_nothrow(size, plain_alignment); }
void *operator new(size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<size_t>(a)); }
void *operator new[](size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<size_t>(a)); }
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size, static_cast<size_t>(a));
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size, static_cast<size_t>(a));
}
void operator delete(void *p) noexcept { release(p, plain_alignment); }
void operator delete[](void *p) noexcept { release(p, plain_alignment); }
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
