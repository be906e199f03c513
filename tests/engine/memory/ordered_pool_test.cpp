// The ordered pool: blocks at rising addresses, a chunk handed out again only once all of it
// is free, at most one chunk held per live block, blocks that outlive the pool, and the
// allocator for shared objects.

#include "engine/memory/address_sanitizer.h"
#include "engine/memory/ordered_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#ifdef KESTRUNE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using zuk_memory::ordered_pool;
using zuk_memory::pool_allocator;

std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

void *take(const ordered_pool &pool, std::size_t size, std::size_t alignment = 8)
{
    return ordered_pool::allocate(pool.get_state(), size, alignment);
}

void give(const ordered_pool &pool, void *block, std::size_t size) { ordered_pool::deallocate(pool.get_state(), block, size); }

// Blocks still out keep their pool: a case gives back everything it took.
struct taken {
    const ordered_pool &pool;
    std::vector<std::pair<void *, std::size_t>> blocks;

    void *operator()(std::size_t size, std::size_t alignment = 8)
    {
        return blocks.emplace_back(take(pool, size, alignment), size).first;
    }
    ~taken()
    {
        for (const auto &[block, size] : blocks)
            give(pool, block, size);
    }
};

TEST(ordered_pool, blocks_follow_one_another_at_their_alignment)
{
    ordered_pool pool;
    taken out{pool, {}};
    // (size, alignment): each block starts at the first aligned byte after the one before.
    const std::pair<std::size_t, std::size_t> asks[] = {{1, 1}, {24, 8}, {3, 1}, {100, 16}, {7, 4}, {16, 16}, {ordered_pool::max_block, 16}};
    std::uintptr_t end = 0;
    for (const auto &[size, alignment] : asks) {
        const std::uintptr_t p = address(out(size, alignment));
        EXPECT_EQ(p % alignment, 0u) << size;
        if (end != 0) {
            EXPECT_GE(p, end) << size;
            EXPECT_LT(p, end + alignment) << size;
        }
        end = p + size;
    }
    EXPECT_EQ(pool.bytes_held(), ordered_pool::chunk_bytes);

    // One byte or one alignment step beyond what a chunk is made for is refused.
    EXPECT_THROW(take(pool, ordered_pool::max_block + 1), std::bad_alloc);
    EXPECT_THROW(take(pool, 8, 2 * ordered_pool::max_alignment), std::bad_alloc);
}

TEST(ordered_pool, a_freed_block_waits_for_its_whole_chunk)
{
    ordered_pool pool;
    void *a = take(pool, 64);
    void *b = take(pool, 64);
    give(pool, a, 64);
    void *c = take(pool, 64);
    EXPECT_EQ(address(c), address(b) + 64) << "a hole is not filled";

    // The chunk being handed out, once empty, starts again from its first block.
    give(pool, b, 64);
    give(pool, c, 64);
    void *again = take(pool, 64);
    EXPECT_EQ(again, a);
    EXPECT_EQ(pool.bytes_held(), ordered_pool::chunk_bytes);
    give(pool, again, 64);
}

TEST(ordered_pool, an_emptied_chunk_is_kept_once_and_a_live_block_holds_at_most_its_own)
{
    ordered_pool pool;
    constexpr std::size_t size = 512;
    const std::size_t per_chunk = (ordered_pool::chunk_bytes - 16) / size;

    // Forty chunks' worth; one block of each chunk stays.
    std::vector<void *> blocks;
    for (std::size_t i = 0; i < 40 * per_chunk; ++i)
        blocks.push_back(take(pool, size));
    EXPECT_EQ(pool.bytes_held(), 40 * ordered_pool::chunk_bytes);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i % per_chunk != 0)
            give(pool, blocks[i], size);
    }
    EXPECT_EQ(pool.bytes_held(), 40 * ordered_pool::chunk_bytes);

    // Freeing the survivors empties the chunks: the last one handed out and one spare stay.
    for (std::size_t i = 0; i < blocks.size(); i += per_chunk)
        give(pool, blocks[i], size);
    EXPECT_EQ(pool.bytes_held(), 2 * ordered_pool::chunk_bytes);

    // The next two chunks' worth come from those two, not from the heap.
    taken out{pool, {}};
    for (std::size_t i = 0; i < 2 * per_chunk; ++i)
        out(size);
    EXPECT_EQ(pool.bytes_held(), 2 * ordered_pool::chunk_bytes);
    out(size);
    EXPECT_EQ(pool.bytes_held(), 3 * ordered_pool::chunk_bytes);
}

TEST(ordered_pool, blocks_outlive_the_pool)
{
    std::vector<std::pair<ordered_pool::state *, void *>> out;
    {
        ordered_pool pool;
        for (int i = 0; i < 100; ++i)
            out.emplace_back(pool.get_state(), take(pool, 200));
    }
    // Still the blocks' own: written, then given back (the last frees the pool).
    for (auto &[state, block] : out)
        static_cast<char *>(block)[199] = 1;
    for (auto &[state, block] : out)
        ordered_pool::deallocate(state, block, 200);
}

struct small {
    int value = 0;
};
struct large {
    char bytes[ordered_pool::max_block + 1] = {};
};

TEST(ordered_pool, shared_objects_come_from_the_pool_unless_they_are_too_large)
{
    ordered_pool pool;
    void *before = take(pool, 16);
    std::shared_ptr<small> s = std::allocate_shared<small>(pool_allocator<small>(pool));
    void *after = take(pool, 16);
    EXPECT_GT(address(s.get()), address(before));
    EXPECT_LT(address(s.get()), address(after));

    // A weak holder keeps the block (its count) after the object goes.
    std::weak_ptr<small> w = s;
    s.reset();
    EXPECT_TRUE(w.expired());
    w.reset();

    std::shared_ptr<large> l = std::allocate_shared<large>(pool_allocator<large>(pool));
    EXPECT_EQ(pool.bytes_held(), ordered_pool::chunk_bytes);
    const std::uintptr_t p = address(l.get());
    EXPECT_TRUE(p < address(before) || p > address(after) + 16) << "from the heap";
    give(pool, before, 16);
    give(pool, after, 16);
}

TEST(ordered_pool, blocks_come_and_go_from_several_threads)
{
    ordered_pool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            std::vector<void *> mine;
            for (int i = 0; i < 5000; ++i) {
                mine.push_back(take(pool, 48));
                if (mine.size() == 16) {
                    for (void *b : mine)
                        give(pool, b, 48);
                    mine.clear();
                }
            }
            for (void *b : mine)
                give(pool, b, 48);
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_LE(pool.bytes_held(), 2 * ordered_pool::chunk_bytes);
}

TEST(ordered_pool, a_freed_block_and_the_rest_of_its_chunk_are_unreadable)
{
#ifndef KESTRUNE_ASAN
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#else
    ordered_pool pool;
    char *a = static_cast<char *>(take(pool, 40));
    char *b = static_cast<char *>(take(pool, 40));
    EXPECT_FALSE(__asan_address_is_poisoned(a + 39));
    EXPECT_TRUE(__asan_address_is_poisoned(b + 40)) << "not handed out yet";
    give(pool, a, 40);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 39));
    EXPECT_FALSE(__asan_address_is_poisoned(b));
    give(pool, b, 40);
#endif
}

} // namespace
