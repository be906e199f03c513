#include "engine/memory/ordered_pool.h"

#include "engine/memory/address_sanitizer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zuk_memory {

namespace {

// Every chunk begins with the count of its blocks still out; blocks follow.
struct chunk_header {
    std::size_t live = 0;
};
constexpr std::size_t first_block = (sizeof(chunk_header) + ordered_pool::max_alignment - 1) &
                                    ~(ordered_pool::max_alignment - 1);
static_assert(first_block + ordered_pool::max_block <= ordered_pool::chunk_bytes);

chunk_header *header_of(char *chunk) { return reinterpret_cast<chunk_header *>(chunk); }

char *align_up(char *p, std::size_t alignment)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return p + (((address + alignment - 1) & ~(alignment - 1)) - address);
}

} // namespace

struct ordered_pool::state {
    std::mutex mutex;
    // The owner, if still there, and every block out.
    std::size_t holders = 1;
    // Every chunk the pool holds, by address, so that a block finds its chunk.
    std::vector<char *> chunks;
    // The chunk being handed out and the next free byte in it (null before the first block).
    char *current = nullptr;
    char *next = nullptr;
    // One emptied chunk kept for the next, so that a pool whose blocks come and go one at a
    // time does not ask the heap each time.
    char *spare = nullptr;

    ~state()
    {
        for (char *chunk : chunks) {
            mark_readable(chunk, chunk_bytes);
            ::operator delete(chunk);
        }
    }

    // Makes `chunk` the one handed out, from its start.
    void start(char *chunk)
    {
        current = chunk;
        next = chunk + first_block;
        header_of(chunk)->live = 0;
    }

    void new_chunk()
    {
        if (spare) {
            start(spare);
            spare = nullptr;
            return;
        }
        chunks.reserve(chunks.size() + 1);
        char *chunk = static_cast<char *>(::operator new(chunk_bytes));
        chunks.insert(std::upper_bound(chunks.begin(), chunks.end(), chunk, std::less<>()), chunk);
        new (chunk) chunk_header();
        mark_unreadable(chunk + first_block, chunk_bytes - first_block);
        start(chunk);
    }

    // The chunk that holds `block`.
    char *chunk_of(const void *block) const
    {
        const char *p = static_cast<const char *>(block);
        auto it = std::upper_bound(chunks.begin(), chunks.end(), p, std::less<>());
        return *--it;
    }

    void drop(char *chunk)
    {
        chunks.erase(std::lower_bound(chunks.begin(), chunks.end(), chunk, std::less<>()));
        ::operator delete(chunk);
    }
};

ordered_pool::ordered_pool() : shared(new state()) {}

ordered_pool::~ordered_pool()
{
    std::unique_lock lock(shared->mutex);
    if (--shared->holders == 0) {
        lock.unlock();
        delete shared;
    }
}

void *ordered_pool::allocate(state *pool, std::size_t size, std::size_t alignment)
{
    // Larger blocks are the caller's to take from the heap; a chunk could not hold them.
    if (!holds(size, alignment))
        throw std::bad_alloc();
    size = std::max<std::size_t>(size, 1);
    std::lock_guard lock(pool->mutex);
    char *p = pool->current ? align_up(pool->next, alignment) : nullptr;
    if (!p || p + size > pool->current + chunk_bytes) {
        pool->new_chunk();
        p = align_up(pool->next, alignment);
    }
    pool->next = p + size;
    ++header_of(pool->current)->live;
    ++pool->holders;
    mark_readable(p, size);
    return p;
}

void ordered_pool::deallocate(state *pool, void *block, std::size_t size) noexcept
{
    std::unique_lock lock(pool->mutex);
    char *chunk = pool->chunk_of(block);
    mark_unreadable(block, std::max<std::size_t>(size, 1));
    if (--header_of(chunk)->live == 0) {
        if (chunk == pool->current) {
            // Nothing of it is out: hand it out again from its start.
            pool->start(chunk);
        } else if (!pool->spare) {
            pool->spare = chunk;
        } else {
            pool->drop(chunk);
        }
    }
    if (--pool->holders == 0) {
        lock.unlock();
        delete pool;
    }
}

std::size_t ordered_pool::bytes_held() const
{
    std::lock_guard lock(shared->mutex);
    return shared->chunks.size() * chunk_bytes;
}

} // namespace zuk_memory
