#pragma once
// A byte queue of fixed capacity: bytes are added at the back and taken from the front, the
// rest moving down. The storage is allocated once and never grows.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavo {

class byte_buffer {
public:
    byte_buffer() = default;
    // False (leaving no storage) when the memory cannot be had.
    bool allocate(size_t capacity);

    // False, writing nothing, when `n` exceeds the free space.
    bool append(const void *bytes, size_t n);
    void consume(size_t n);
    // Takes up to `n` bytes from the front into `dst` (or discards them when it is null).
    size_t read(void *dst, size_t n);

    // The free part, where a receive or a frame is written in place; `commit` counts it in.
    uint8_t *free_data() { return data.get() + used; }
    size_t free_space() const { return capacity - used; }
    void commit(size_t n) { used += n <= free_space() ? n : free_space(); }
    bool full() const { return used == capacity; }
    bool empty() const { return used == 0; }
    size_t size() const { return capacity; }

    std::unique_ptr<uint8_t[]> data;
    size_t used = 0;

private:
    size_t capacity = 0;
};

} // namespace tavo
