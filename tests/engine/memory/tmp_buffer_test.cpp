#include "engine/memory/address_sanitizer.h"
#include "engine/memory/tmp_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using zuk_memory::tmp_buffer;
using zuk_memory::tmp_buffer_ref;
using zuk_memory::tmp_buffers;

namespace {

#define POOL_CHECK(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__);                                       \
            std::exit(1);                                                                                              \
        }                                                                                                              \
    } while (0)

bool aligned(const tmp_buffer *b) { return reinterpret_cast<uintptr_t>(b->data) % 16 == 0; }

// Runs against a pool that nothing else has touched: the death-test child re-runs only this test.
void pool_choices()
{
    POOL_CHECK(tmp_buffers::get_total_size() == 0);

    // Best fit among free records, reused without reallocating.
    tmp_buffer *a = tmp_buffers::get(100);
    tmp_buffer *b = tmp_buffers::get(50);
    POOL_CHECK(a != b && a->used && a->size == 100 && a->capacity == 100 && aligned(a) && aligned(b));
    void *b_data = b->data;
    a->free();
    b->free();
    POOL_CHECK(!a->used && a->size == 0 && a->data);
    POOL_CHECK(tmp_buffers::get_total_size() == 150); // freeing keeps the blocks
    tmp_buffer *c = tmp_buffers::get(40);
    POOL_CHECK(c == b && c->data == b_data && c->capacity == 50 && c->size == 40);

    // With every record lent, a request appends a record.
    tmp_buffer *d = tmp_buffers::get(100);
    POOL_CHECK(d == a);
    tmp_buffer *e = tmp_buffers::get(10);
    tmp_buffer *f = tmp_buffers::get(20);
    POOL_CHECK(e != a && e != b && f != e && f != a && f != b);
    POOL_CHECK(tmp_buffers::get_total_size() == 180);

    // No free record fits: the largest free one grows in place; no record is added.
    e->free();
    f->free();
    tmp_buffer *g = tmp_buffers::get(30);
    POOL_CHECK(g == f && g->capacity == 30 && g->size == 30 && aligned(g));
    POOL_CHECK(tmp_buffers::get_total_size() == 190);
    tmp_buffer *h = tmp_buffers::get(10);
    POOL_CHECK(h == e); // the only free record

    // Equal capacities: the first in list order wins.
    d->free();
    c->free();
    tmp_buffer *i = tmp_buffers::get(50);
    POOL_CHECK(i == b);
    b->free();
    h->free();
    g->free();
    POOL_CHECK(tmp_buffers::get(30) == g);

    // A zero-sized request is still a lent record.
    tmp_buffer *z = tmp_buffers::get(0);
    POOL_CHECK(z->used && z->size == 0);
    std::exit(0);
}

// What the pool keeps between borrowers: no block above 16 MiB, 64 MiB and 64 records in all.
void pool_caps()
{
    constexpr size_t mib = size_t(1) << 20;
    POOL_CHECK(tmp_buffers::get_total_size() == 0);

    // One block at the edge is kept; one byte more and it is freed as it comes back.
    tmp_buffers::get(16 * mib)->free();
    POOL_CHECK(tmp_buffers::get_total_size() == 16 * mib);
    tmp_buffer *large = tmp_buffers::get(16 * mib + 1); // the kept block grows
    POOL_CHECK(tmp_buffers::get_total_size() == 16 * mib + 1);
    large->free();
    POOL_CHECK(tmp_buffers::get_total_size() == 0);

    // Five blocks of 16 MiB come back: four fill the 64 MiB, the fifth is freed.
    std::vector<tmp_buffer *> lent;
    for (int i = 0; i < 5; ++i)
        lent.push_back(tmp_buffers::get(16 * mib));
    for (tmp_buffer *b : lent)
        b->free();
    POOL_CHECK(tmp_buffers::get_total_size() == 64 * mib);
    // Lent again, they serve the same sizes without a fresh allocation.
    lent.clear();
    for (int i = 0; i < 4; ++i)
        lent.push_back(tmp_buffers::get(16 * mib));
    POOL_CHECK(tmp_buffers::get_total_size() == 64 * mib);
    for (tmp_buffer *b : lent)
        b->free();

    // Idle records: at most 64 are kept, whatever their blocks.
    lent.clear();
    for (int i = 0; i < 70; ++i)
        lent.push_back(tmp_buffers::get(16 * mib + 1 + size_t(i))); // each freed as it comes back
    for (tmp_buffer *b : lent)
        b->free();
    POOL_CHECK(tmp_buffers::get_total_size() == 0);
    lent.clear();
    for (int i = 0; i < 70; ++i)
        lent.push_back(tmp_buffers::get(1000));
    for (tmp_buffer *b : lent)
        b->free();
    POOL_CHECK(tmp_buffers::get_total_size() == 64 * 1000);
    std::exit(0);
}

} // namespace

TEST(tmp_buffers, best_fit_grow_and_append)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pool_choices(), testing::ExitedWithCode(0), "");
}

TEST(tmp_buffers, large_blocks_and_blocks_past_the_cap_are_given_back)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pool_caps(), testing::ExitedWithCode(0), "");
}

TEST(tmp_buffer_ref, bounds_of_data_and_copies)
{
    tmp_buffer_ref ref(8);
    ASSERT_EQ(ref.get_size(), 8u);
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(ref.copy_from(bytes, 9));
    EXPECT_TRUE(ref.copy_from(bytes, 8));
    EXPECT_NE(ref.get_data(7), nullptr);
    EXPECT_EQ(*static_cast<unsigned char *>(ref.get_data(7)), 8);
    EXPECT_EQ(ref.get_data(8), nullptr);
    EXPECT_EQ(std::as_const(ref).get_data(8), nullptr);

    unsigned char out[4] = {};
    EXPECT_TRUE(ref.copy_to(out, 4, 4));
    EXPECT_EQ(std::memcmp(out, bytes + 4, 4), 0);
    EXPECT_FALSE(ref.copy_to(out, 4, 5));
    EXPECT_FALSE(ref.copy_to(out, 1, std::numeric_limits<size_t>::max()));
    EXPECT_FALSE(ref.copy_to(out, std::numeric_limits<size_t>::max(), 1));
    EXPECT_TRUE(ref.copy_to(out, 0, 8));

    tmp_buffer_ref empty;
    EXPECT_EQ(empty.get_data(), nullptr);
    EXPECT_EQ(empty.get_size(), 0u);
    EXPECT_FALSE(empty.copy_to(out, 0));
    EXPECT_FALSE(empty.copy_from(bytes, 0));
    empty.allocate(0);
    EXPECT_TRUE(empty.empty());
}

TEST(tmp_buffer_ref, gives_its_buffer_back_exactly_once)
{
    // Earlier tests of this process may have left a free block that serves the request.
    tmp_buffer_ref first(4096);
    const size_t total = tmp_buffers::get_total_size();
    void *block = first.get_data();
    tmp_buffer_ref second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.get_data(), block);

    tmp_buffer_ref third(16);
    third = std::move(second); // third's old buffer goes back
    EXPECT_EQ(third.get_data(), block);
    third.allocate(4000); // gives 4096 back first, then gets a best fit
    EXPECT_EQ(third.get_data(), block);
    third.free();
    EXPECT_TRUE(third.empty());
    EXPECT_GE(tmp_buffers::get_total_size(), total); // the pool keeps its blocks

    // Everything was returned: the same block serves the next request of its size.
    tmp_buffer_ref again(4096);
    EXPECT_EQ(again.get_data(), block);
}

namespace {

// Reads one byte of a borrowed buffer; volatile so that the read really happens.
unsigned char read_byte(const tmp_buffer *b, size_t offset)
{
    return static_cast<const volatile unsigned char *>(b->data)[offset];
}

} // namespace

TEST(tmp_buffers, a_read_past_the_lent_size_is_reported_by_the_address_sanitizer)
{
#ifndef KESTRUNE_ASAN
    GTEST_SKIP() << "needs a build with AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh block rounded up to 16 bytes, and a reused best fit larger than the request.
    EXPECT_DEATH(
        {
            tmp_buffer *b = tmp_buffers::get(10);
            read_byte(b, 9);
            read_byte(b, 10);
        },
        "AddressSanitizer");
    EXPECT_DEATH(
        {
            tmp_buffer *big = tmp_buffers::get(100);
            big->free();
            tmp_buffer *b = tmp_buffers::get(40);
            if (b != big)
                std::exit(2); // not the reuse this case is about
            read_byte(b, 39);
            read_byte(b, 40);
        },
        "AddressSanitizer");

    // Lent again at a larger size, the same block reads up to the new size.
    EXPECT_EXIT(
        {
            tmp_buffer *big = tmp_buffers::get(100);
            big->free();
            tmp_buffers::get(40)->free();
            tmp_buffer *again = tmp_buffers::get(100);
            if (again != big)
                std::exit(2);
            for (size_t i = 0; i < again->size; ++i)
                read_byte(again, i);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
#endif
}

TEST(tmp_buffers, the_total_can_be_asked_while_other_threads_grow_their_buffers)
{
    // A data race is only reported by a build with ThreadSanitizer; every build checks that the
    // total stays the sum of what the records hold.
    std::atomic<bool> done{false};
    std::atomic<size_t> seen{0};
    std::thread asker([&] {
        while (!done)
            seen = std::max(seen.load(), tmp_buffers::get_total_size());
    });
    std::vector<std::thread> borrowers;
    for (int t = 0; t < 3; ++t)
        borrowers.emplace_back([t] {
            for (size_t size = 1; size < 4000; size += 37) {
                tmp_buffer_ref a(size * static_cast<size_t>(t + 1));
                std::memset(a.get_data(), 1, a.get_size()); // time for the asker to look meanwhile
            }
        });
    for (std::thread &t : borrowers)
        t.join();
    done = true;
    asker.join();
    EXPECT_GT(seen.load(), 0u);
    EXPECT_GE(tmp_buffers::get_total_size(), 3997u * 3); // the largest single request
}
