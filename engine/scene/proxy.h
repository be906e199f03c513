#pragma once
// A shared value: one T with its holder count in front of it, in one block aligned to at
// least 16 bytes, from the heap or from an ordered pool. Copies share the value; the last
// release destroys it and frees the block.
// Holders that sweep their lists by count read the line that the value starts on, not a
// separate allocation.
// Materials, post-processing and the renderer hold parameters and textures this way,
// so whoever keeps a copy changes what the others see. Game thread only.

#include "engine/memory/ordered_pool.h"

#include <cstddef>
#include <new>
#include <utility>

namespace zuk_scene {

template <typename T> class proxy {
public:
    proxy() = default;
    // A new shared copy of value.
    explicit proxy(const T &value) { hold(make(nullptr, value)); }
    proxy(const proxy &other) : object(other.object), count(other.count)
    {
        if (count)
            ++*count;
    }
    proxy &operator=(const proxy &other)
    {
        if (this == &other || object == other.object)
            return *this;
        free();
        object = other.object;
        count = other.count;
        if (count)
            ++*count;
        return *this;
    }
    ~proxy() { free(); }

    // Drops this holder's share; the last one destroys the value.
    void free()
    {
        if (!count)
            return;
        if (--*count <= 0) {
            object->~T();
            release_block(count);
        }
        object = nullptr;
        count = nullptr;
    }
    // Replaces the held value by a new default-constructed one (shared with no one), its
    // block from `pool` when one is given and the block fits in a pool block.
    void create(const zuk_memory::ordered_pool *pool = nullptr)
    {
        int *fresh = make(pool ? pool->get_state() : nullptr);
        free();
        hold(fresh);
    }

    // Exchanges what the two hold; no count changes.
    void swap(proxy &other) noexcept
    {
        std::swap(object, other.object);
        std::swap(count, other.count);
    }

    bool empty() const { return object == nullptr; }
    T *get() const { return object; }
    T *operator->() const { return object; }
    T &operator*() const { return *object; }
    // Holders of the value; 0 when empty.
    int get_count() const { return count ? *count : 0; }

    // The process-wide empty holder, emptied again on every call.
    static proxy &get_empty()
    {
        static proxy empty_proxy;
        empty_proxy.free();
        return empty_proxy;
    }

private:
    static constexpr std::size_t alignment = alignof(T) > 16 ? alignof(T) : 16;
    // The front of the block holds the count and, behind it, the pool the block came from
    // (null for the heap); the value starts at the next aligned offset.
    struct block_header {
        int count;
        zuk_memory::ordered_pool::state *pool;
    };
    static constexpr std::size_t header = alignment;
    static_assert(sizeof(block_header) <= header);
    static constexpr std::size_t block_size = header + sizeof(T);
    static constexpr bool fits_pool = zuk_memory::ordered_pool::holds(block_size, alignment);

    // A block with its count set to 1 and room for the value, from `pool` when there is one
    // and the block fits in it.
    static int *allocate(zuk_memory::ordered_pool::state *pool)
    {
        if (!fits_pool)
            pool = nullptr;
        void *memory = pool ? zuk_memory::ordered_pool::allocate(pool, block_size, alignment)
                            : ::operator new(block_size, std::align_val_t(alignment));
        return &(new (memory) block_header{1, pool})->count;
    }
    static void *value_in(int *block) { return reinterpret_cast<unsigned char *>(block) + header; }
    static void release_block(int *block)
    {
        auto *h = reinterpret_cast<block_header *>(block);
        if (zuk_memory::ordered_pool::state *pool = h->pool)
            zuk_memory::ordered_pool::deallocate(pool, block, block_size);
        else
            ::operator delete(static_cast<void *>(block), std::align_val_t(alignment));
    }
    // A block holding a T made from `args`; a constructor that throws gives the block back.
    template <typename... Args> static int *make(zuk_memory::ordered_pool::state *pool, const Args &...args)
    {
        int *fresh = allocate(pool);
        try {
            new (value_in(fresh)) T(args...);
        } catch (...) {
            release_block(fresh);
            throw;
        }
        return fresh;
    }
    void hold(int *block)
    {
        count = block;
        object = std::launder(static_cast<T *>(value_in(block)));
    }

    T *object = nullptr;
    int *count = nullptr;
};

} // namespace zuk_scene
