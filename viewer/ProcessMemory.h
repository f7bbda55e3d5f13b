#pragma once

#include <QByteArray>
#include <cstdint>

// Working set (resident) and its peak of the current process, in bytes.
struct ProcessMemory {
    std::uint64_t workingSet = 0;
    std::uint64_t peakWorkingSet = 0;
};

// Reads the "VmRSS:" and "VmHWM:" lines (kB) of a Linux process status text; false when either
// is missing or malformed.
bool parseProcessStatus(const QByteArray& statusText, ProcessMemory* out);

// The counters of this process from /proc/self/status; false where they cannot be read.
bool queryProcessMemory(ProcessMemory* out);
