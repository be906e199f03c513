#pragma once
// KESTRUNE_ASAN is defined in builds with AddressSanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang with __has_feature), where pooled memory marks what it does
// not lend as unreadable, through the two functions below (which do nothing elsewhere).

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_ASAN 1
#endif
#endif

#ifdef KESTRUNE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zuk_memory {

// A read or write of these bytes is reported, as for memory freed.
inline void mark_unreadable(const void *start, std::size_t size)
{
#ifdef KESTRUNE_ASAN
    ASAN_POISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

// These bytes may be used again.
inline void mark_readable(const void *start, std::size_t size)
{
#ifdef KESTRUNE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

} // namespace zuk_memory
