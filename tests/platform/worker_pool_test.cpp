/*
 * Exercises groups of tasks run on a shared pool: completion, failure, spreading over threads,
 * nesting and destruction. Tasks report through atomics, a locked set or separate slots, and the
 * test reads the results once wait, or the group's destructor, has returned. A group's wait gives
 * true only if its tasks all returned true and none threw.
 */
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(worker_pool, runs_every_task_of_a_group_before_wait_returns)
{
    EXPECT_GE(platform::worker_pool::size(), 1u);
    std::vector<int> slots(1000, 0);
    platform::task_group group;
    for (size_t i = 0; i < slots.size(); ++i)
        group.run([&slots, i] {
            // The vector has its full size beforehand and each task writes a different element, so
            // no lock is needed. The index is captured by value because the loop goes on changing
            // it.
            slots[i] = static_cast<int>(i) + 1; // disjoint writes, like decoded chunks
            return true;
        });
    EXPECT_TRUE(group.wait());
    for (size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(slots[i], static_cast<int>(i) + 1);
}

TEST(worker_pool, one_failed_or_throwing_task_fails_the_group_and_the_rest_still_finish)
{
    std::atomic<int> finished{0};
    platform::task_group group;
    for (int i = 0; i < 64; ++i)
        group.run([&finished, i] {
            // Counted before the task can fail, so tasks 17 (returns false) and 40 (throws) are
            // included in the 64.
            finished.fetch_add(1);
            if (i == 40)
                throw 1;
            return i != 17;
        });
    EXPECT_FALSE(group.wait());
    EXPECT_EQ(finished.load(), 64);
    // The group can be used again; an empty wait succeeds.
    EXPECT_TRUE(group.wait());
    // The earlier failure must not stick: a new task in the same group succeeds.
    group.run([] { return true; });
    EXPECT_TRUE(group.wait());
}

TEST(worker_pool, uses_several_threads_and_no_more_than_the_pool)
{
    std::mutex mutex;
    std::set<std::thread::id> ids;
    platform::task_group group;
    for (int i = 0; i < 256; ++i)
        group.run([&] {
            // The pause keeps one quick thread from draining the queue alone. It comes before the
            // lock, so the pauses can overlap.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
            return true;
        });
    EXPECT_TRUE(group.wait());
    // Workers plus the waiting thread, which helps with its own group.
    EXPECT_LE(ids.size(), platform::worker_pool::size() + 1);
    // With a single hardware thread, one thread might run everything, so spreading is not demanded
    // there.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(ids.size(), 1u);
    }
}

TEST(worker_pool, groups_waited_for_inside_tasks_and_from_many_threads_finish)
{
    // More nested waits than workers: a waiter that only slept would deadlock here.
    std::atomic<int> leaves{0};
    auto outer_job = [&leaves] {
        platform::task_group outer;
        for (int i = 0; i < 32; ++i)
            outer.run([&leaves] {
                platform::task_group inner;
                for (int j = 0; j < 8; ++j)
                    inner.run([&leaves] {
                        leaves.fetch_add(1);
                        return true;
                    });
                // A failed leaf would pass up through the inner and outer results and keep ok
                // below 4.
                return inner.wait();
            });
        return outer.wait();
    };
    std::vector<std::thread> callers;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            if (outer_job())
                ok.fetch_add(1);
        });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(ok.load(), 4);
    // Four callers with 32 tasks of 8 leaves each make 1024.
    EXPECT_EQ(leaves.load(), 4 * 32 * 8);
}

TEST(worker_pool, destroying_a_group_waits_for_its_tasks)
{
    // Declared outside the block so that it outlives the group whose tasks refer to it. Nothing
    // calls wait, so the full count depends on the destructor.
    std::atomic<int> done{0};
    {
        platform::task_group group;
        for (int i = 0; i < 16; ++i)
            group.run([&done] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done.fetch_add(1);
                return true;
            });
    }
    EXPECT_EQ(done.load(), 16);
}

} // namespace
