#pragma once

#include <QtGlobal>
#include <algorithm>
#include <functional>

// Progress of a long read: (done, total); returning false asks the reader to stop. Empty: no
// reporting.
using ProgressCallback = std::function<bool(qint64 done, qint64 total)>;

// A loop's reports to a callback, at most one per `step` units of progress; once the callback
// asked to stop, every later report says so too.
class ProgressReporter {
public:
    ProgressReporter(const ProgressCallback& callback, qint64 total, qint64 step)
        : m_callback(callback), m_total(total), m_step(step > 0 ? step : 1)
    {
    }

    // False once the read should stop.
    bool at(qint64 done)
    {
        if (m_cancelled) return false;
        if (!m_callback || done < m_next) return true;
        m_next = done + m_step;
        m_cancelled = !m_callback(done, m_total);
        return !m_cancelled;
    }
    bool cancelled() const { return m_cancelled; }

private:
    const ProgressCallback& m_callback;
    qint64 m_total;
    qint64 m_step;
    qint64 m_next = 0;
    bool m_cancelled = false;
};

// A callback that hands its reports on as the part [from, to) of `total`, for a read made of
// several stages that should fill one progress bar.
inline ProgressCallback progressStage(const ProgressCallback& outer, qint64 total, qint64 from, qint64 to)
{
    if (!outer) return ProgressCallback();
    return [outer, total, from, to](qint64 done, qint64 stageTotal) {
        const double f = stageTotal > 0 ? double(std::min(done, stageTotal)) / double(stageTotal) : 0.0;
        return outer(from + qint64(f * double(to - from)), total);
    };
}
