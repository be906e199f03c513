#pragma once
// KESTRUNE_ASAN is defined in builds with AddressSanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang with __has_feature), where pooled memory marks what it does
// not lend as unreadable.

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_ASAN 1
#endif
#endif
