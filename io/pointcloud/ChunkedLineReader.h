#pragma once

#include "io/pointcloud/ReadProgress.h"

#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

// Hands out the lines of a device from one large buffer, without copying them, and raw bytes for
// the binary sections that follow a text header. A line longer than the cap ends the read (a
// damaged or hostile file must not be pulled into memory whole); the buffer grows only as far as
// the longest line or the largest raw block asked for.
class ChunkedLineReader {
public:
    enum class Result { Line, End, TooLong, Failed };

    static constexpr qsizetype kDefaultBuffer = qsizetype(4) << 20;

    ChunkedLineReader(QIODevice& device, qsizetype maxLineLength, qsizetype bufferSize = kDefaultBuffer);

    // The next line without its line feed (a carriage return before it is left in place). The
    // last line of a device without a final line feed is handed out too. A line over the cap or a
    // read failure stops the reader for good.
    Result next(const char** begin, const char** end)
    {
        // A whole line already in the buffer is the common case: kept inline, the rest out of line.
        if (m_state == Result::Line) {
            const char* s = m_buffer.get() + m_pos;
            const qsizetype avail = std::min(m_len - m_pos, m_maxLine + 1);
            if (const void* nl = std::memchr(s, '\n', std::size_t(avail))) {
                const qsizetype n = static_cast<const char*>(nl) - s;
                *begin = s;
                *end = s + n;
                consume(n + 1);
                return Result::Line;
            }
        }
        return nextSlow(begin, end);
    }
    Result next(std::string_view& line);
    bool nextLine(std::string_view& line) { return next(line) == Result::Line; }
    // Drops a UTF-8 byte-order mark at the current position (call before the first line).
    void skipUtf8Bom();

    // Makes at least n bytes available in one piece, or all that remain when fewer do. False only
    // when reading failed (or had already stopped).
    bool fill(qsizetype n);
    const char* data() const { return m_buffer.get() + m_pos; }
    qsizetype available() const { return m_len - m_pos; }
    void consume(qsizetype n)
    {
        m_pos += n;
        m_consumed += n;
    }

    // Copies up to n of the bytes that follow what was handed out: those still buffered first,
    // then straight from the device (reporting progress as the lines do). 0 at the end, -1 once
    // reading failed or was cancelled (error() says why). For a caller with buffers of its own.
    qint64 read(char* to, qint64 n);

    // Bytes of the device not yet handed out; -1 when the device does not know its size.
    qint64 remaining() const;

    bool failed() const { return m_state != Result::Line; }
    // Reports the device position after every read from it; a false answer stops the reader
    // for good, its error() then being "Cancelled".
    void setProgress(const ProgressCallback& progress) { m_progress = progress; }
    bool cancelled() const { return m_cancelled; }
    // Why reading stopped: the line cap, or the device's own message.
    QString error() const;

private:
    Result nextSlow(const char** begin, const char** end);
    bool refill();
    qint64 readDevice(char* to, qint64 room);
    bool grow(qsizetype capacity);

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_pos = 0;
    qsizetype m_len = 0;
    qsizetype m_maxLine = 0;
    qint64 m_start = 0;
    qint64 m_consumed = 0;
    bool m_eof = false;
    Result m_state = Result::Line;  // Line while reading goes on; TooLong or Failed once it stopped
    QString m_deviceError;
    ProgressCallback m_progress;
    bool m_cancelled = false;
};
