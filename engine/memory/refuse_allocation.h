#pragma once
// For failure-injection tests: the `n`th allocation counted from now on to a load of the
// program open on this thread (a measuring load alone does not count) is refused as a passed limit refuses it: the innermost load stops, operator new
// throws `load_limit_reached` and the C allocators return null (0: none). One made while an
// exception unwinds, which no limit refuses, passes the refusal on to the next. Unused, it costs
// the allocator one thread-local compare.

#include <cstdint>

namespace zuk_memory {

void refuse_nth_allocation(uint64_t n);
// Counted allocations still to come before that refusal: 0 once it was made or when none is set.
uint64_t allocations_before_refusal();

} // namespace zuk_memory
