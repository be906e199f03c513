#include "platform/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct queued_task {
    task_group *group;
    std::function<bool()> work;
};

bool run_task(const std::function<bool()> &work)
{
    try {
        return work();
    } catch (...) {
        // A task never lets an exception escape into the pool; it simply failed.
        return false;
    }
}

class pool {
public:
    static pool &get()
    {
        static pool instance;
        return instance;
    }

    size_t size() const { return threads.size(); }

    void push(task_group *group, std::function<bool()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back({group, std::move(work)});
        }
        wake.notify_one();
    }

    // Takes a queued task of `group`, if any is still waiting for a worker.
    bool take(task_group *group, queued_task &out)
    {
        auto it = std::find_if(queue.begin(), queue.end(), [group](const queued_task &t) { return t.group == group; });
        if (it == queue.end())
            return false;
        out = std::move(*it);
        queue.erase(it);
        return true;
    }

    std::mutex mutex;
    std::condition_variable wake; // a task was queued or the pool stops
    std::condition_variable done; // some task finished

private:
    pool()
    {
        size_t n = std::max(1u, std::thread::hardware_concurrency());
        threads.reserve(n);
        for (size_t i = 0; i < n; ++i)
            threads.emplace_back([this] { work_loop(); });
    }

    ~pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto &t : threads)
            t.join();
    }

    void work_loop()
    {
        for (;;) {
            queued_task task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty())
                    return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            task.group->finish(run_task(task.work));
        }
    }

    std::deque<queued_task> queue;
    std::vector<std::thread> threads;
    bool stopping = false;
};

} // namespace

void task_group::run(std::function<bool()> task)
{
    pending.fetch_add(1);
    pool::get().push(this, std::move(task));
}

void task_group::finish(bool ok)
{
    pool &p = pool::get();
    {
        // Counted down under the pool's mutex: a waiter sees zero only after this
        // block, so the group may be destroyed right after it without a late touch.
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!ok)
            failed.store(true);
        pending.fetch_sub(1);
    }
    p.done.notify_all();
}

bool task_group::wait()
{
    if (pending.load() == 0)
        return !failed.exchange(false);
    pool &p = pool::get();
    std::unique_lock<std::mutex> lock(p.mutex);
    while (pending.load() != 0) {
        queued_task task;
        if (p.take(this, task)) {
            lock.unlock();
            finish(run_task(task.work));
            lock.lock();
            continue;
        }
        p.done.wait(lock);
    }
    lock.unlock();
    return !failed.exchange(false);
}

size_t worker_pool::size()
{
    return pool::get().size();
}

} // namespace platform
