#pragma once
// One small process-wide pool of worker threads, sized to the cores, for work that
// splits into independent pieces (decoding the chunks of an archive entry).

#include <atomic>
#include <cstddef>
#include <functional>

namespace platform {

// A set of tasks started together and waited for together. The waiting thread helps
// by running tasks of its own group that no worker has taken yet, so a group always
// finishes, even when the caller is itself a worker.
class task_group {
public:
    task_group() = default;
    ~task_group() { wait(); }
    task_group(const task_group &) = delete;
    task_group &operator=(const task_group &) = delete;

    // Queues a task on the pool; its result counts towards wait().
    void run(std::function<bool()> task);
    // Blocks until every task queued so far has finished; true when each returned true.
    bool wait();

    // Called by the pool when one of the group's tasks ended with `ok`.
    void finish(bool ok);

private:
    std::atomic<size_t> pending{0};
    std::atomic<bool> failed{false};
};

class worker_pool {
public:
    // Number of worker threads (the cores, at least one); starts them on first use.
    static size_t size();
};

} // namespace platform
