#include "engine/memory/tmp_buffer.h"

#include "engine/memory/address_sanitizer.h"
#include "engine/memory/load_budget.h"
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

namespace zuk_memory {

namespace {

// Blocks are allocated in whole 16-byte units.
size_t allocated_size(size_t capacity) { return (capacity + 15) & ~static_cast<size_t>(15); }

// A lent block is usually larger than the size asked for (a reused best fit, or the
// rounding above). Under AddressSanitizer the bytes past the size are made unreadable,
// so a read past a borrowed buffer is reported as it would be for its own allocation.
void mark_lent(tmp_buffer &b)
{
    if (!b.data)
        return;
    char *block = static_cast<char *>(b.data);
    mark_readable(block, b.size);
    mark_unreadable(block + b.size, allocated_size(b.capacity) - b.size);
}

// A block back in the pool is whole again for its next borrower.
void mark_returned(tmp_buffer &b)
{
    if (b.data)
        mark_readable(b.data, allocated_size(b.capacity));
}

// What the pool keeps between borrowers: idle blocks of at most `max_kept_block` bytes each,
// `max_kept_bytes` in all, in at most `max_kept_records` idle records. A block given back past
// any of these is freed at once: one large read must not stay allocated for the whole run.
constexpr size_t max_kept_block = size_t(16) << 20;
constexpr size_t max_kept_bytes = size_t(64) << 20;
constexpr size_t max_kept_records = 64;

struct pool {
    std::mutex mutex;
    std::list<tmp_buffer> records; // nodes never move, so lent addresses stay valid

    ~pool()
    {
        for (tmp_buffer &b : records)
            std::free(b.data);
    }
};

pool &get_pool()
{
    static pool p;
    return p;
}

} // namespace

void tmp_buffer::free()
{
    load_budget::uncount(size, load_tag);
    pool &p = get_pool();
    void *dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        mark_returned(*this);
        load_tag = 0;
        size = 0;
        used = false;
        // Whether the pool still has room for this record and its block among the idle ones.
        size_t idle_bytes = 0;
        size_t idle_records = 0;
        for (const tmp_buffer &b : p.records) {
            if (b.used)
                continue;
            idle_bytes += b.capacity;
            ++idle_records;
        }
        if (capacity > max_kept_block || idle_bytes > max_kept_bytes || idle_records > max_kept_records) {
            dropped = data;
            // Nobody holds an idle record: it goes with its block. `this` is gone after this.
            for (auto it = p.records.begin(); it != p.records.end(); ++it) {
                if (&*it == this) {
                    p.records.erase(it);
                    break;
                }
            }
        }
    }
    std::free(dropped);
}

tmp_buffer *tmp_buffers::get(size_t size)
{
    // What a load borrows is what it holds; the pool's own blocks and records belong to the
    // pool, which keeps them for every later borrower.
    const uint64_t tag = load_budget::count(size, true);
    pool &p = get_pool();
    tmp_buffer *chosen = nullptr;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        tmp_buffer *best = nullptr;
        tmp_buffer *largest = nullptr;
        for (tmp_buffer &b : p.records) {
            if (b.used)
                continue;
            if (b.capacity >= size && (!best || b.capacity < best->capacity))
                best = &b;
            if (!largest || b.capacity > largest->capacity)
                largest = &b;
        }
        chosen = best ? best : largest;
        if (!chosen) {
            unmetered pool_memory;
            chosen = &p.records.emplace_back();
        }
        chosen->used = true;
    }
    // The record is ours now; the block is allocated outside the lock, but the record's
    // capacity changes under it, since get_total_size reads every record's.
    if (chosen->capacity < size) {
        const size_t rounded = allocated_size(size);
        void *grown = rounded >= size ? std::aligned_alloc(16, rounded) : nullptr;
        // A large block is about to be written whole (a file read into it, an image decoded).
        if (grown && rounded >= platform::large_block_size)
            platform::prepare_large_block(grown, rounded);
        void *replaced = nullptr;
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            if (!grown) {
                // Handed back with its old block, so the pool stays consistent.
                chosen->used = false;
            } else {
                replaced = chosen->data;
                chosen->data = grown;
                chosen->capacity = size;
            }
        }
        if (!grown) {
            load_budget::uncount(size, tag);
            throw std::bad_alloc();
        }
        std::free(replaced);
    }
    chosen->size = size;
    chosen->load_tag = tag;
    mark_lent(*chosen);
    return chosen;
}

size_t tmp_buffers::get_total_size()
{
    pool &p = get_pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    size_t total = 0;
    for (const tmp_buffer &b : p.records)
        total += b.capacity;
    return total;
}

tmp_buffer_ref &tmp_buffer_ref::operator=(tmp_buffer_ref &&other) noexcept
{
    if (this != &other) {
        free();
        buffer = other.buffer;
        other.buffer = nullptr;
    }
    return *this;
}

void tmp_buffer_ref::allocate(size_t size)
{
    free();
    if (size)
        buffer = tmp_buffers::get(size);
}

void tmp_buffer_ref::free()
{
    if (buffer) {
        buffer->free();
        buffer = nullptr;
    }
}

void *tmp_buffer_ref::get_data(size_t offset)
{
    if (!buffer || offset >= buffer->size)
        return nullptr;
    return static_cast<char *>(buffer->data) + offset;
}

const void *tmp_buffer_ref::get_data(size_t offset) const
{
    return const_cast<tmp_buffer_ref *>(this)->get_data(offset);
}

bool tmp_buffer_ref::copy_from(const void *source, size_t count)
{
    if (!buffer || count > buffer->size)
        return false;
    if (count)
        std::memcpy(buffer->data, source, count);
    return true;
}

bool tmp_buffer_ref::copy_to(void *destination, size_t count, size_t offset) const
{
    if (!buffer || offset > buffer->size || count > buffer->size - offset)
        return false;
    if (count)
        std::memcpy(destination, static_cast<const char *>(buffer->data) + offset, count);
    return true;
}

} // namespace zuk_memory
