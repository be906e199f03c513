#pragma once
// The peak of heap memory a piece of code holds: bytes from operator new still live, plus what
// the pooled read buffers grew by. Linking this file replaces the global operator new and
// delete of the program with counting ones (on top of malloc), so only programs that use the
// meter pay for it. Sanitizer shadow memory and the bytes held before the meter started do
// not count.

#include <cstdint>

namespace test_support {

class alloc_meter {
public:
    // Starts measuring from the bytes held now.
    alloc_meter();
    // Highest bytes held since the start, above what was held at the start.
    uint64_t peak() const;

private:
    uint64_t start_live;
    uint64_t start_pool;
};

} // namespace test_support
