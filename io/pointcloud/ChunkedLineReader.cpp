#include "io/pointcloud/ChunkedLineReader.h"

#include <algorithm>
#include <cstring>

ChunkedLineReader::ChunkedLineReader(QIODevice& device, qsizetype maxLineLength, qsizetype bufferSize)
    : m_device(device),
      m_capacity(std::max(bufferSize, maxLineLength + 2)),
      m_maxLine(maxLineLength)
{
    m_buffer.reset(new char[std::size_t(m_capacity)]);
}

bool ChunkedLineReader::refill()
{
    const qsizetype avail = m_len - m_pos;
    if (avail > 0 && m_pos > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_pos, std::size_t(avail));
    m_len = avail;
    m_pos = 0;
    const qint64 got = m_device.read(m_buffer.get() + m_len, m_capacity - m_len);
    if (got < 0) {
        m_failed = true;
        return false;
    }
    if (got == 0) m_eof = true;
    m_len += qsizetype(got);
    return true;
}

void ChunkedLineReader::skipUtf8Bom()
{
    if (m_len - m_pos < 3 && !m_eof) refill();
    if (m_len - m_pos >= 3 && std::memcmp(m_buffer.get() + m_pos, "\xEF\xBB\xBF", 3) == 0) m_pos += 3;
}

ChunkedLineReader::Result ChunkedLineReader::next(const char** begin, const char** end)
{
    qsizetype searched = 0;  // bytes of the pending line already known to hold no line feed
    for (;;) {
        if (m_failed) return Result::Failed;
        const char* s = m_buffer.get() + m_pos;
        const qsizetype avail = m_len - m_pos;
        if (avail > searched) {
            const void* nl = std::memchr(s + searched, '\n', std::size_t(avail - searched));
            if (nl) {
                const qsizetype n = static_cast<const char*>(nl) - s;
                if (n > m_maxLine) return Result::TooLong;
                *begin = s;
                *end = s + n;
                m_pos += n + 1;
                return Result::Line;
            }
        }
        searched = avail;
        if (avail > m_maxLine) return Result::TooLong;
        if (m_eof) {
            if (avail == 0) return Result::End;
            *begin = s;
            *end = s + avail;
            m_pos = m_len;
            return Result::Line;
        }
        if (!refill()) return Result::Failed;
    }
}
