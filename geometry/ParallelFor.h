#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// Threads started and joined within one call. A thread the system refuses to start (no memory
// left for its stack, a process limit) is no error: its work runs on the calling thread instead,
// where std::thread would throw and end the program.
class WorkerGroup {
public:
    WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup();

    void reserve(std::size_t threads);
    // `work` on a thread of its own, or here and now when none can be started.
    void run(std::function<void()> work);
    // `work` on a thread of its own; false, with `work` not run, when none can be started.
    bool start(std::function<void()> work);
    // Waits for every thread started so far.
    void join();

    struct Worker;

private:
    std::vector<std::unique_ptr<Worker>> workers_;
};

// Cores this process may run on (its affinity where the system tells it), at least one.
std::size_t usableCores();

// Number of threads for a range of `count` items: one per 100,000 items, at least one, at most
// the hardware thread count (itself taken as at least one).
int parallelThreadCount(std::size_t count, unsigned hardwareThreads);

// Slice length for `count` items over `threads` threads (the last slice may be shorter).
std::size_t parallelSliceLength(std::size_t count, int threads);

// At most this many threads for parallelFor; 0 lifts the limit. For tests that compare thread
// counts.
void setParallelForThreadLimit(int threads);

// Runs task(begin, end) over 0 .. count - 1 split across threads. The calling thread does the
// first slice and joins every worker before returning; each slice touches only its own items.
void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& task);

