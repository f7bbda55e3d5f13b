#pragma once

#include "geometry/ParallelFor.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Helper threads kept for a series of parallel rounds (the pieces of one file), so that no round
// waits for threads to be started and joined. The calling thread takes part in every round: a
// team whose helpers the system refused still does all the work, on the calling thread alone.
class WorkerTeam {
public:
    // Up to `helpers` threads besides the calling one (as many as the system gives).
    explicit WorkerTeam(std::size_t helpers);
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;
    ~WorkerTeam();

    // Runs task(k) for every k in 0 .. count - 1 (count below 2^32). The helpers take the items
    // one at a time in order, while the calling thread first runs `meanwhile` (when given) and
    // then takes items as well; returns once every item is done. A thread the machine holds back
    // delays the round only by the item it holds, so small items even out a loaded machine.
    void run(std::size_t count, const std::function<void(std::size_t)>& task,
             const std::function<void()>& meanwhile = std::function<void()>());

private:
    void help();
    bool claim(std::uint32_t round, std::size_t count, std::size_t& item);
    void work(std::uint32_t round, std::size_t count, const std::function<void(std::size_t)>& task);

    std::mutex m_mutex;
    std::condition_variable m_wake;  // helpers: a new round, or the end
    std::condition_variable m_done;  // the calling thread: the round's last item is done
    std::uint64_t m_round = 0;       // guarded by m_mutex, as are the three below
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    bool m_stop = false;
    // The round in the high half, the next item in the low one: a helper that wakes late for a
    // round already over can take no item of the next.
    std::atomic<std::uint64_t> m_next{0};
    std::atomic<std::size_t> m_finished{0};
    WorkerGroup m_group;
};
