#pragma once

#include <QIODevice>
#include <QtGlobal>
#include <memory>

// Hands out the lines of a device from one large buffer, without copying them. A line longer
// than the cap ends the read (a damaged or hostile file must not be pulled into memory whole).
class ChunkedLineReader {
public:
    enum class Result { Line, End, TooLong, Failed };

    ChunkedLineReader(QIODevice& device, qsizetype maxLineLength, qsizetype bufferSize = qsizetype(4) << 20);

    // The next line without its line feed (a carriage return before it is left in place).
    Result next(const char** begin, const char** end);
    // Drops a UTF-8 byte-order mark at the current position (call before the first line).
    void skipUtf8Bom();

private:
    bool refill();

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_pos = 0;
    qsizetype m_len = 0;
    qsizetype m_maxLine = 0;
    bool m_eof = false;
    bool m_failed = false;
};
