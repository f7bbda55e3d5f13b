#include "viewer/ProcessMemory.h"

#include <QFile>
#include <charconv>

namespace {

bool fieldKilobytes(const QByteArray& text, const char* key, std::uint64_t* bytes)
{
    const QByteArray k(key);
    qsizetype at = 0;
    while ((at = text.indexOf(k, at)) >= 0) {
        if (at == 0 || text[at - 1] == '\n') break;
        at += k.size();
    }
    if (at < 0) return false;
    const char* p = text.constData() + at + k.size();
    const char* end = text.constData() + text.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    std::uint64_t kb = 0;
    const auto r = std::from_chars(p, end, kb);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p < 2 || p[0] != 'k' || p[1] != 'B') return false;
    if (kb > (UINT64_MAX >> 10)) return false;
    *bytes = kb << 10;
    return true;
}

}  // namespace

bool parseProcessStatus(const QByteArray& statusText, ProcessMemory* out)
{
    ProcessMemory m;
    if (!fieldKilobytes(statusText, "VmRSS:", &m.workingSet)) return false;
    if (!fieldKilobytes(statusText, "VmHWM:", &m.peakWorkingSet)) return false;
    if (out) *out = m;
    return true;
}

bool queryProcessMemory(ProcessMemory* out)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The file is a few kB; procfs reports no size, so read with a fixed cap.
    const QByteArray text = f.read(64 * 1024);
    return parseProcessStatus(text, out);
}
