#include "geometry/WorkerTeam.h"

WorkerTeam::WorkerTeam(std::size_t helpers)
{
    m_group.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        if (!m_group.start([this]() { help(); })) break;  // the calling thread does their share
}

WorkerTeam::~WorkerTeam()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_group.join();
}

bool WorkerTeam::claim(std::uint32_t round, std::size_t count, std::size_t& item)
{
    std::uint64_t v = m_next.load();
    for (;;) {
        if (std::uint32_t(v >> 32) != round || (v & 0xffffffffu) >= count) return false;
        if (m_next.compare_exchange_weak(v, v + 1)) {
            item = std::size_t(v & 0xffffffffu);
            return true;
        }
    }
}

void WorkerTeam::work(std::uint32_t round, std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::size_t k = 0;
    while (claim(round, count, k)) {
        task(k);
        if (m_finished.fetch_add(1) + 1 == count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.notify_all();
        }
    }
}

void WorkerTeam::help()
{
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* task = nullptr;
        std::size_t count = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this, seen]() { return m_stop || m_round != seen; });
            if (m_stop) return;
            seen = m_round;
            task = m_task;
            count = m_count;
        }
        // The task outlives every item claimed: the round ends only once they are all done.
        work(std::uint32_t(seen), count, *task);
    }
}

void WorkerTeam::run(std::size_t count, const std::function<void(std::size_t)>& task,
                     const std::function<void()>& meanwhile)
{
    if (count == 0) {
        if (meanwhile) meanwhile();
        return;
    }
    std::uint32_t round = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        round = std::uint32_t(++m_round);
        m_task = &task;
        m_count = count;
        m_finished.store(0);
        m_next.store(std::uint64_t(round) << 32);
    }
    m_wake.notify_all();
    if (meanwhile) meanwhile();
    work(round, count, task);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this, count]() { return m_finished.load() == count; });
}
