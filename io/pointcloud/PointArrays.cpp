#include "io/pointcloud/PointArrays.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pointarrays {

QString notEnoughMemory(qint64 points)
{
    return QStringLiteral("Not enough memory for %1 points").arg(points);
}

QString endsEarly(qint64 read, qint64 declared)
{
    return QStringLiteral("File ends early: %1 of %2 points").arg(read).arg(declared);
}

bool uninitialisedBytes(QByteArray& bytes, qsizetype n)
{
    if (n <= 0) {
        bytes = QByteArray();
        return true;
    }
    // The block has room for the terminating zero a QByteArray keeps behind its bytes.
    QArrayDataPointer<char> d;
    if (!detail::reallocate(d, n, n)) return false;
    d.data()[n] = '\0';
    bytes = QByteArray(std::move(d));
    return true;
}

bool readWhole(QIODevice& device, QByteArray& bytes, QString* error, const ProgressCallback& progress)
{
    // Read in pieces when someone listens, so that the reports come while the bytes do.
    const qint64 piece = progress ? qint64(1) << 20 : std::numeric_limits<qint64>::max();
    const auto outOfMemory = [error](qint64 size) {
        if (error)
            *error = QStringLiteral("Not enough memory to read the file (%1 MiB)").arg((size + (1 << 20) - 1) >> 20);
        return false;
    };
    qint64 room = std::max<qint64>(device.isSequential() ? 0 : device.size() - device.pos(), 0) + 1;
    QByteArray buffer;
    if (!uninitialisedBytes(buffer, qsizetype(room))) return outOfMemory(room);
    qint64 got = 0;
    for (;;) {
        if (got == room) {
            // Longer than announced: grow by half again.
            QByteArray bigger;
            const qint64 grown = room + std::max<qint64>(room / 2, 65536);
            if (!uninitialisedBytes(bigger, qsizetype(grown))) return outOfMemory(grown);
            std::memcpy(bigger.data(), buffer.constData(), std::size_t(got));
            buffer = std::move(bigger);
            room = grown;
        }
        const qint64 n = device.read(buffer.data() + got, std::min(room - got, piece));
        if (n < 0) {
            if (error) *error = device.errorString();
            return false;
        }
        if (n == 0) break;
        got += n;
        if (progress && !progress(got, std::max(room - 1, got))) {
            if (error) *error = QStringLiteral("Cancelled");
            return false;
        }
    }
    buffer.truncate(qsizetype(got));
    bytes = std::move(buffer);
    return true;
}

}  // namespace pointarrays
