#include "geometry/FixedChunkSums.h"

#include "geometry/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> threadLimit{0};

}  // namespace

void setSumChunkThreadLimit(int threads) { threadLimit.store(std::max(0, threads)); }

void forEachSumChunk(std::size_t count, const std::function<void(std::size_t, std::size_t, std::size_t)>& task)
{
    const std::size_t chunks = sumChunkCount(count);
    if (chunks == 0) return;
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    if (const int limit = threadLimit.load(); limit > 0) threads = std::min(threads, std::size_t(limit));
    // A thread is worth starting for a few chunks at least.
    threads = std::min(threads, std::max<std::size_t>(1, chunks / 2));
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        for (std::size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            const std::size_t begin = c * kSumChunkPoints;
            task(c, begin, std::min(count, begin + kSumChunkPoints));
        }
    };
    WorkerGroup workers;
    workers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) workers.run(work);
    work();
    workers.join();
}
