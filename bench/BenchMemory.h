#pragma once

// Process memory figures for the benchmarks (Linux /proc). The peak can be reset before a
// measured step (clear_refs), so a counter shows what that step alone needed.

#include <fstream>
#include <string>

namespace benchmem {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status in KiB, -1 when it cannot be read.
inline long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long v = 0;
            status >> v;
            return v;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

inline long residentKiB() { return statusKiB("VmRSS:"); }
inline long peakKiB() { return statusKiB("VmHWM:"); }

inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace benchmem
