#include "geometry/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

struct WorkerGroup::Worker {
    std::function<void()> work;
#if defined(__unix__) || defined(__APPLE__)
    pthread_t thread{};
#else
    std::thread thread;
#endif
};

WorkerGroup::WorkerGroup() = default;

WorkerGroup::~WorkerGroup()
{
    join();
}

void WorkerGroup::reserve(std::size_t threads)
{
    workers_.reserve(threads);
}

#if defined(__unix__) || defined(__APPLE__)
namespace {

void* runWorker(void* worker)
{
    static_cast<WorkerGroup::Worker*>(worker)->work();
    return nullptr;
}

}  // namespace

bool WorkerGroup::start(std::function<void()> work)
{
    auto worker = std::make_unique<Worker>();
    worker->work = std::move(work);
    if (pthread_create(&worker->thread, nullptr, runWorker, worker.get()) != 0) return false;
    workers_.push_back(std::move(worker));
    return true;
}

void WorkerGroup::run(std::function<void()> work)
{
    if (!start(work)) work();
}

void WorkerGroup::join()
{
    for (auto& w : workers_) pthread_join(w->thread, nullptr);
    workers_.clear();
}
#else
bool WorkerGroup::start(std::function<void()> work)
{
    auto worker = std::make_unique<Worker>();
    worker->work = std::move(work);
    try {
        worker->thread = std::thread(worker->work);
    } catch (const std::system_error&) {
        return false;
    }
    workers_.push_back(std::move(worker));
    return true;
}

void WorkerGroup::run(std::function<void()> work)
{
    if (!start(work)) work();
}

void WorkerGroup::join()
{
    for (auto& w : workers_) w->thread.join();
    workers_.clear();
}
#endif

std::size_t usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return std::size_t(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

int parallelThreadCount(std::size_t count, unsigned hardwareThreads)
{
    const std::size_t byWork = std::max<std::size_t>(1, count / 100000);
    const std::size_t byCores = std::max<std::size_t>(1, hardwareThreads);
    return int(std::min(byWork, byCores));
}

std::size_t parallelSliceLength(std::size_t count, int threads)
{
    const std::size_t t = std::size_t(std::max(1, threads));
    return (count + t - 1) / t;
}

namespace {

std::atomic<int> parallelForLimit{0};

}  // namespace

void setParallelForThreadLimit(int threads) { parallelForLimit.store(std::max(0, threads)); }

void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& task)
{
    if (count == 0) return;
    int t = parallelThreadCount(count, std::thread::hardware_concurrency());
    if (const int limit = parallelForLimit.load(); limit > 0) t = std::min(t, limit);
    if (t == 1) {
        task(0, count);
        return;
    }
    const std::size_t c = parallelSliceLength(count, t);
    WorkerGroup workers;
    workers.reserve(std::size_t(t));
    for (int i = 1; i < t; ++i) {
        const std::size_t begin = std::size_t(i) * c;
        const std::size_t end = std::min(begin + c, count);
        if (begin >= end) continue;
        workers.run([&task, begin, end]() { task(begin, end); });
    }
    task(0, std::min(c, count));
    workers.join();
}
