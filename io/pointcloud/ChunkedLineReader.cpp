#include "io/pointcloud/ChunkedLineReader.h"

#include <algorithm>
#include <cstring>
#include <new>

ChunkedLineReader::ChunkedLineReader(QIODevice& device, qsizetype maxLineLength, qsizetype bufferSize)
    : m_device(device), m_maxLine(maxLineLength), m_start(device.isSequential() ? 0 : device.pos())
{
    // Small files get a small buffer; a long line grows it later.
    const qint64 left = device.isSequential() ? qint64(bufferSize) : std::max<qint64>(0, device.size() - device.pos());
    m_capacity = qsizetype(std::max<qint64>(4096, std::min<qint64>(bufferSize, left + 2)));
    m_buffer.reset(new char[std::size_t(m_capacity)]);
}

qint64 ChunkedLineReader::remaining() const
{
    if (m_device.isSequential()) return -1;
    return std::max<qint64>(0, m_device.size() - m_start - m_consumed);
}

QString ChunkedLineReader::error() const
{
    if (m_state == Result::TooLong) return QStringLiteral("Line too long (more than %1 MiB)").arg(m_maxLine >> 20);
    if (m_state == Result::Failed) return m_deviceError.isEmpty() ? QStringLiteral("Read error") : m_deviceError;
    return QString();
}

bool ChunkedLineReader::grow(qsizetype capacity)
{
    // The block a caller asks for comes from the file; without the memory the read stops with a
    // message instead of an exception that would end the program.
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[std::size_t(capacity)]);
    if (!bigger) {
        m_state = Result::Failed;
        m_deviceError = QStringLiteral("Not enough memory to read %1 MiB of the file at once").arg((capacity + (1 << 20) - 1) >> 20);
        return false;
    }
    std::memcpy(bigger.get(), m_buffer.get() + m_pos, std::size_t(m_len - m_pos));
    m_len -= m_pos;
    m_pos = 0;
    m_buffer = std::move(bigger);
    m_capacity = capacity;
    return true;
}

bool ChunkedLineReader::refill()
{
    if (m_eof) return true;
    const qsizetype avail = m_len - m_pos;
    if (m_pos > 0) {
        if (avail > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_pos, std::size_t(avail));
        m_len = avail;
        m_pos = 0;
    }
    if (m_len == m_capacity && !grow(m_capacity * 2)) return false;
    const qint64 got = readDevice(m_buffer.get() + m_len, m_capacity - m_len);
    if (got < 0) return false;
    if (got == 0) m_eof = true;
    m_len += qsizetype(got);
    return true;
}

qint64 ChunkedLineReader::readDevice(char* to, qint64 room)
{
    // A listener hears of every megabyte or so, however large the buffer.
    const qint64 got = m_device.read(to, m_progress ? std::min<qint64>(room, qint64(1) << 20) : room);
    if (got < 0) {
        m_state = Result::Failed;
        m_deviceError = m_device.errorString();
        return -1;
    }
    if (m_progress && got > 0 && !m_device.isSequential() && !m_progress(m_device.pos(), m_device.size())) {
        m_cancelled = true;
        m_state = Result::Failed;
        m_deviceError = QStringLiteral("Cancelled");
        return -1;
    }
    return got;
}

qint64 ChunkedLineReader::read(char* to, qint64 n)
{
    if (failed()) return -1;
    if (n <= 0) return 0;
    const qsizetype held = m_len - m_pos;
    if (held > 0) {
        const qsizetype k = qsizetype(std::min<qint64>(held, n));
        std::memcpy(to, m_buffer.get() + m_pos, std::size_t(k));
        consume(k);
        return k;
    }
    if (m_eof) return 0;
    const qint64 got = readDevice(to, n);
    if (got == 0) m_eof = true;
    if (got > 0) m_consumed += got;
    return got;
}

void ChunkedLineReader::skipUtf8Bom()
{
    if (m_len - m_pos < 3 && !m_eof && !failed()) refill();
    if (m_len - m_pos >= 3 && std::memcmp(m_buffer.get() + m_pos, "\xEF\xBB\xBF", 3) == 0) consume(3);
}

ChunkedLineReader::Result ChunkedLineReader::nextSlow(const char** begin, const char** end)
{
    qsizetype searched = 0;  // bytes of the pending line already known to hold no line feed
    for (;;) {
        if (failed()) return m_state;
        const char* s = m_buffer.get() + m_pos;
        const qsizetype avail = m_len - m_pos;
        if (avail > searched) {
            const void* nl = std::memchr(s + searched, '\n', std::size_t(avail - searched));
            if (nl) {
                const qsizetype n = static_cast<const char*>(nl) - s;
                if (n > m_maxLine) return m_state = Result::TooLong;
                *begin = s;
                *end = s + n;
                consume(n + 1);
                return Result::Line;
            }
        }
        searched = avail;
        if (avail > m_maxLine) return m_state = Result::TooLong;
        if (m_eof) {
            if (avail == 0) return Result::End;
            *begin = s;
            *end = s + avail;
            consume(avail);
            return Result::Line;
        }
        if (!refill()) return m_state;
    }
}

ChunkedLineReader::Result ChunkedLineReader::next(std::string_view& line)
{
    const char* b = nullptr;
    const char* e = nullptr;
    const Result r = next(&b, &e);
    if (r == Result::Line) line = std::string_view(b, std::size_t(e - b));
    return r;
}

bool ChunkedLineReader::fill(qsizetype n)
{
    if (failed()) return false;
    while (available() < n && !m_eof) {
        if (m_capacity < n && !grow(n)) return false;
        if (!refill()) return false;
    }
    return true;
}
