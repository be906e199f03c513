#pragma once
// The peak of heap memory a piece of code holds on this thread: a load without a limit,
// counted where the program counts every load (operator new, the C allocators handed to
// libraries, borrowed read buffers). Bytes held before the meter started do not count, nor
// sanitizer shadow memory.

#include "engine/memory/load_budget.h"

#include <cstdint>

namespace test_support {

class alloc_meter {
public:
    // Starts measuring from the bytes held now.
    alloc_meter() : load(zuk_memory::load_budget::measure_only{}) {}
    // Highest bytes held since the start, above what was held at the start.
    uint64_t peak() const { return load.get_peak(); }
    // Bytes allocated since the start and not yet freed.
    uint64_t live() const { return load.get_live(); }
    // Bytes allocated since the start, freed since or not: the work a reader does in copies.
    uint64_t allocated() const { return load.get_allocated(); }

private:
    zuk_memory::load_budget load;
};

} // namespace test_support
