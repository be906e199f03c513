#pragma once
// Blocks for objects that every frame walks in the order they were made, such as a world's
// missiles. The pool hands blocks out at rising addresses, chunk after chunk, so that a walk
// over the list reads memory in order and the processor fetches ahead; from the general heap,
// objects that came after others went land in whatever holes those left, and the walk jumps.
// A freed block is not handed out again on its own: its chunk is, once every block in it is
// free, which objects that go roughly in the order they came soon bring about. A live block
// thus keeps at most one chunk (4 KiB) from the heap. Blocks may outlive the pool's owner: the
// last one given back frees what is left. Thread-safe.

#include <cstddef>
#include <new>

namespace zuk_memory {

class ordered_pool {
public:
    // What the blocks share with the owner. Opaque: handed to `allocate`/`deallocate`.
    struct state;

    // Heap bytes a chunk takes: with the heap's own bookkeeping it stays within 4 KiB.
    static constexpr std::size_t chunk_bytes = 4096 - 64;
    // The largest block a pool hands out, and the largest alignment; a caller asks the heap
    // for anything else.
    static constexpr std::size_t max_block = 1024;
    static constexpr std::size_t max_alignment = 16;
    static constexpr bool holds(std::size_t size, std::size_t alignment)
    {
        return size <= max_block && alignment <= max_alignment;
    }

    ordered_pool();
    // Lets go of the pool; blocks still out stay valid until they are given back.
    ~ordered_pool();
    ordered_pool(const ordered_pool &) = delete;
    ordered_pool &operator=(const ordered_pool &) = delete;

    state *get_state() const { return shared; }

    // A block of `size` bytes (up to max_block) aligned to `alignment` (a power of two up to
    // max_alignment). Throws std::bad_alloc as operator new does when the heap refuses, and
    // for a larger block or alignment.
    static void *allocate(state *pool, std::size_t size, std::size_t alignment);
    // Gives back a block of that pool, with the size it was asked for.
    static void deallocate(state *pool, void *block, std::size_t size) noexcept;

    // Bytes of heap the pool holds in chunks (for tests).
    std::size_t bytes_held() const;

private:
    state *shared;
};

// For std::allocate_shared and containers: blocks from a pool, or from the heap when a
// request is larger than a pool block. The pool may be gone by the time a block is given
// back.
template <typename T> class pool_allocator {
public:
    using value_type = T;

    explicit pool_allocator(const ordered_pool &pool) : pool(pool.get_state()) {}
    template <typename U> pool_allocator(const pool_allocator<U> &other) : pool(other.pool) {}

    T *allocate(std::size_t n)
    {
        if (pooled(n))
            return static_cast<T *>(ordered_pool::allocate(pool, n * sizeof(T), alignof(T)));
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T *block, std::size_t n) noexcept
    {
        if (pooled(n))
            ordered_pool::deallocate(pool, block, n * sizeof(T));
        else
            ::operator delete(block, std::align_val_t(alignof(T)));
    }

    template <typename U> bool operator==(const pool_allocator<U> &other) const { return pool == other.pool; }

private:
    template <typename U> friend class pool_allocator;

    static bool pooled(std::size_t n)
    {
        return n <= ordered_pool::max_block / sizeof(T) && ordered_pool::holds(n * sizeof(T), alignof(T));
    }

    ordered_pool::state *pool;
};

} // namespace zuk_memory
