// Shared values: copies share one value and its count, the last release destroys it, and a
// value whose construction fails leaves the holder as it was and its block given back; a
// block from a pool goes back to it.

#include "engine/scene/proxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Counts the live values; construction throws while `refuse` is set.
struct counted {
    static inline int live = 0;
    static inline bool refuse = false;

    counted() : counted(0) {}
    explicit counted(int v) : value(v)
    {
        if (refuse)
            throw std::runtime_error("refused");
        ++live;
    }
    counted(const counted &other) : counted(other.value) {}
    ~counted() { --live; }

    int value = 0;
};

// Wider than the block's usual alignment: the value still lands on its own.
struct alignas(64) wide {
    float lanes[16] = {};
};

TEST(proxy, copies_share_the_value_and_the_last_release_destroys_it)
{
    counted::live = 0;
    {
        zuk_scene::proxy<counted> a(counted(7));
        EXPECT_EQ(counted::live, 1);
        EXPECT_EQ(a.get_count(), 1);
        zuk_scene::proxy<counted> b = a;
        EXPECT_EQ(b.get(), a.get());
        EXPECT_EQ(a.get_count(), 2);
        b->value = 9;
        EXPECT_EQ(a->value, 9);
        a.free();
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(a.get_count(), 0);
        EXPECT_EQ(b.get_count(), 1);
        EXPECT_EQ(counted::live, 1);
    }
    EXPECT_EQ(counted::live, 0);
}

TEST(proxy, a_failed_construction_keeps_what_the_holder_had)
{
    counted::live = 0;
    zuk_scene::proxy<counted> held(counted(3));
    const counted *before = held.get();

    const counted source(5);
    counted::refuse = true;
    EXPECT_THROW(held.create(), std::runtime_error);
    EXPECT_THROW(zuk_scene::proxy<counted>{source}, std::runtime_error);
    counted::refuse = false;

    EXPECT_EQ(held.get(), before);
    EXPECT_EQ(held->value, 3);
    EXPECT_EQ(held.get_count(), 1);
    EXPECT_EQ(counted::live, 2);

    held.create();
    EXPECT_NE(held.get(), nullptr);
    EXPECT_EQ(held->value, 0);
    EXPECT_EQ(counted::live, 2);
}

TEST(proxy, values_keep_their_alignment)
{
    zuk_scene::proxy<wide> w;
    w.create();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.get()) % alignof(wide), 0u);
    zuk_scene::proxy<float> f(1.5f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.get()) % 16, 0u);
    EXPECT_EQ(*f, 1.5f);
}

TEST(proxy, a_pooled_value_gives_its_block_back_to_its_pool)
{
    counted::live = 0;
    zuk_memory::ordered_pool pool;
    const counted *first = nullptr;
    {
        zuk_scene::proxy<counted> a;
        a.create(&pool);
        first = a.get();
        zuk_scene::proxy<counted> b = a;
        a.free();
        EXPECT_EQ(counted::live, 1);
        zuk_scene::proxy<counted> c;
        c.create(&pool);
        EXPECT_GT(c.get(), b.get()) << "the next block of the pool";
        EXPECT_EQ(counted::live, 2);

        // A construction that fails gives its block back too.
        counted::refuse = true;
        EXPECT_THROW(c.create(&pool), std::runtime_error);
        counted::refuse = false;
        EXPECT_EQ(c.get_count(), 1);
    }
    EXPECT_EQ(counted::live, 0);
    // Every block is back: the pool hands its chunk out again from the start.
    zuk_scene::proxy<counted> again;
    again.create(&pool);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(pool.bytes_held(), zuk_memory::ordered_pool::chunk_bytes);

    // A value aligned wider than a pool block comes from the heap, as create() does.
    zuk_scene::proxy<wide> w;
    w.create(&pool);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.get()) % alignof(wide), 0u);
}

} // namespace
