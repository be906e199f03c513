#pragma once
// A process-wide pool of reusable, 16-byte aligned blocks: loaders borrow one per read
// and give it back, so loads of similar size never touch the heap. What it keeps between
// borrowers is capped: at most 64 idle blocks, none above 16 MiB, 64 MiB in all; a block given
// back past that is freed.

#include <cstddef>
#include <cstdint>

namespace zuk_memory {

// One pool element. Callers read `data` and `size`; `size` never exceeds `capacity`.
struct tmp_buffer {
    bool used = false;
    void *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    uint64_t load_tag = 0; // the lent size counts toward the load that borrowed it

    // Gives the record back to the pool; the block stays allocated for reuse unless the pool
    // keeps no more (the record is then gone too).
    void free();
};

class tmp_buffers {
public:
    // Lends a record of exactly `size` bytes (contents undefined). Never null. The size counts
    // toward the loads open on this thread until the record is given back; past a load's
    // limit this throws as operator new would.
    static tmp_buffer *get(size_t size);
    // Sum of the capacities of all records.
    static size_t get_total_size();
};

// Owns at most one borrowed buffer and gives it back when destroyed. Move-only.
class tmp_buffer_ref {
public:
    tmp_buffer_ref() = default;
    explicit tmp_buffer_ref(size_t size) { allocate(size); }
    tmp_buffer_ref(tmp_buffer_ref &&other) noexcept : buffer(other.buffer) { other.buffer = nullptr; }
    tmp_buffer_ref &operator=(tmp_buffer_ref &&other) noexcept;
    tmp_buffer_ref(const tmp_buffer_ref &) = delete;
    tmp_buffer_ref &operator=(const tmp_buffer_ref &) = delete;
    ~tmp_buffer_ref() { free(); }

    // Gives back what is held, then borrows `size` bytes (none for 0).
    void allocate(size_t size);
    void free();

    // Pointer at `offset`, null when empty or `offset` is not below the size.
    void *get_data(size_t offset = 0);
    const void *get_data(size_t offset = 0) const;
    size_t get_size() const { return buffer ? buffer->size : 0; }
    bool empty() const { return get_size() == 0; }

    // Copies `count` bytes to the start; false (copying nothing) when they do not fit.
    bool copy_from(const void *source, size_t count);
    // Copies `count` bytes from `offset`; false when they do not fit.
    bool copy_to(void *destination, size_t count, size_t offset = 0) const;

private:
    tmp_buffer *buffer = nullptr;
};

} // namespace zuk_memory
