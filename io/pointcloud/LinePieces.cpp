#include "io/pointcloud/LinePieces.h"

#include <algorithm>
#include <cstring>
#include <new>

LinePieces::LinePieces(ChunkedLineReader& lines, qsizetype pieceSize) : m_lines(lines), m_pieceSize(pieceSize)
{
    // A file smaller than a piece gets a buffer of its own size; the second buffer is made only
    // when the first cannot hold the rest of the file.
    const qint64 left = lines.remaining();
    if (left >= 0) m_pieceSize = qsizetype(std::max<qint64>(4096, std::min<qint64>(pieceSize, left + 1)));
}

bool LinePieces::allocate(int buffer)
{
    if (!m_buffer[buffer]) m_buffer[buffer].reset(new (std::nothrow) char[std::size_t(m_pieceSize)]);
    m_noMemory = !m_buffer[buffer];
    return !m_noMemory;
}

QString LinePieces::error() const
{
    if (m_noMemory)
        return QStringLiteral("Not enough memory to read %1 MiB of the file at once").arg(
            (m_pieceSize + (1 << 20) - 1) >> 20);
    return m_lines.error();
}

bool LinePieces::fill(int buffer)
{
    char* b = m_buffer[buffer].get();
    qsizetype& length = m_length[buffer];
    while (length < m_pieceSize) {
        const qint64 got = m_lines.read(b + length, m_pieceSize - length);
        if (got < 0) return false;
        if (got == 0) {
            m_end[buffer] = true;
            break;
        }
        length += qsizetype(got);
    }
    return true;
}

LinePieces::Result LinePieces::cut(int buffer, qsizetype& size, bool& last) const
{
    const qsizetype length = m_length[buffer];
    last = m_end[buffer];
    if (last) {
        size = length;
        return length > 0 ? Result::Piece : Result::End;
    }
    const char* d = m_buffer[buffer].get();
    qsizetype nl = length - 1;
    while (nl >= 0 && d[nl] != '\n') --nl;
    if (nl < 0) return Result::TooLong;  // a piece is far longer than any line may be
    size = nl + 1;
    return Result::Piece;
}

void LinePieces::sliceLines(const char* data, qsizetype size, qsizetype sliceLength, std::size_t k, qsizetype& begin,
                            qint64& lines)
{
    const qsizetype from = qsizetype(k) * sliceLength;
    const qsizetype to = std::min(size, from + sliceLength);
    qsizetype s = 0;
    if (from > 0) {
        const void* nl = std::memchr(data + from - 1, '\n', std::size_t(size - from + 1));
        s = nl ? static_cast<const char*>(nl) - data + 1 : size;
    }
    begin = s;
    qint64 n = 0;
    while (s < to) {
        ++n;
        const void* nl = std::memchr(data + s, '\n', std::size_t(size - s));
        s = nl ? static_cast<const char*>(nl) - data + 1 : size;
    }
    lines = n;
}

LinePieces::Result LinePieces::first()
{
    m_current = 0;
    if (!allocate(0) || !fill(0)) return Result::Failed;
    return cut(0, m_size, m_last);
}

void LinePieces::readNext()
{
    if (m_nextRead || m_last || m_failed) return;
    m_nextRead = true;
    // The end of the current buffer after its last line feed begins the next piece.
    const int other = 1 - m_current;
    if (!allocate(other)) {
        m_failed = true;
        return;
    }
    const qsizetype tail = m_length[m_current] - m_size;
    std::memcpy(m_buffer[other].get(), data() + m_size, std::size_t(tail));
    m_length[other] = tail;
    m_end[other] = false;
    m_failed = !fill(other);
    if (!m_failed) m_nextResult = cut(other, m_nextSize, m_nextLast);
}

LinePieces::Result LinePieces::advance()
{
    if (m_last) return Result::End;
    readNext();
    m_nextRead = false;
    if (m_failed) return Result::Failed;
    m_current = 1 - m_current;
    m_size = m_nextSize;
    m_last = m_nextLast;
    return m_nextResult;
}
