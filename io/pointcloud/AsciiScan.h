#pragma once

// Byte-level scanning shared by the point-cloud readers: a chunked file reader that hands out
// lines (with a length cap) and raw bytes, and C-locale number parsing on bytes. Nothing here
// allocates per line or per number, so readers can use it in their per-point loops.

#include <QByteArray>
#include <QList>
#include <QVector>
#include <QString>

#include <cstdint>
#include <string_view>

class QIODevice;

namespace asciiscan {

// Space, tab, line feed, carriage return, vertical tab, form feed.
inline bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline const char* skipSpace(const char* p, const char* end)
{
    while (p < end && isSpace(*p)) ++p;
    return p;
}

// from_chars rejects a leading '+', which text writers emit; accept it when a digit or the
// decimal point follows, so "+-1" and a bare "+" still fail.
inline const char* afterPlus(const char* p, const char* end)
{
    if (p < end && *p == '+' && p + 1 < end && (std::uint8_t(p[1] - '0') <= 9 || p[1] == '.'))
        return p + 1;
    return p;
}

// Plain decimals of at most 19 digits without exponent, the bulk of any point file: the digits
// form an exact integer and, below 2^53 and with at most 22 decimals, one division by an exact
// power of ten is correctly rounded, so the result equals from_chars'. Anything else goes there.
inline bool fastDecimal(const char*& p, const char* end, double& value)
{
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* s = p;
    const bool negative = s < end && *s == '-';
    if (negative) ++s;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    while (s < end && std::uint8_t(*s - '0') <= 9) {
        mantissa = mantissa * 10 + std::uint64_t(*s++ - '0');
        ++digits;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && std::uint8_t(*s - '0') <= 9) {
            mantissa = mantissa * 10 + std::uint64_t(*s++ - '0');
            ++decimals;
        }
        digits += decimals;
    }
    if (digits == 0 || digits > 19 || decimals > 22 || mantissa > (std::uint64_t(1) << 53)) return false;
    if (s < end && (*s == 'e' || *s == 'E')) return false;
    const double v = double(mantissa) / kPow10[decimals];
    value = negative ? -v : v;
    p = s;
    return true;
}

// Exponents, long mantissas, "nan"/"inf": std::from_chars.
bool parseDoubleSlow(const char*& p, const char* end, double& value);

// Parses a decimal number (decimal point only, optional leading sign including '+', exponent,
// "nan"/"inf") starting exactly at `p`. On success `p` moves past it. Values outside the double
// range fail.
inline bool parseDouble(const char*& p, const char* end, double& value)
{
    const char* start = afterPlus(p, end);
    if (!fastDecimal(start, end, value) && !parseDoubleSlow(start, end, value)) return false;
    p = start;
    return true;
}

// Parses a decimal integer (optional sign including '+') starting exactly at `p`; values outside
// the 64-bit range fail.
bool parseInt64(const char*& p, const char* end, std::int64_t& value);

// Skips white space, then parses a number; the stream-extraction behaviour of text readers.
inline bool nextDouble(const char*& p, const char* end, double& value)
{
    p = skipSpace(p, end);
    return parseDouble(p, end, value);
}

// Whole-token forms: the token must begin with a number; trailing characters are ignored.
bool tokenToDouble(std::string_view token, double& value);
bool tokenToInt64(std::string_view token, std::int64_t& value);

// The maximal runs of non-white-space characters of `line`, in order.
QList<QByteArray> splitTokens(const QByteArray& line);

// Gives back the unused capacity of a finished array when it is a sizeable part of it; a small
// slack is kept, as trimming copies the array.
template <typename T>
void releaseSlack(QVector<T>& array)
{
    if (array.capacity() - array.size() > array.size() / 4) array.squeeze();
}

// Reads a device in large chunks. Lines are handed out as views into the buffer, valid until the
// next call; a line longer than the cap stops reading with an error instead of growing without end.
class ChunkReader {
public:
    static constexpr qsizetype kDefaultChunk = qsizetype(4) << 20;
    static constexpr qsizetype kDefaultMaxLine = qsizetype(16) << 20;

    explicit ChunkReader(QIODevice& device, qsizetype chunkSize = kDefaultChunk,
                         qsizetype maxLine = kDefaultMaxLine);

    // The next line without its line feed (a carriage return before it is kept). The last line
    // of a file without a final line feed is returned too. False at the end or on failure.
    bool nextLine(std::string_view& line);

    // Makes at least `n` bytes available in one piece, or all that remain when fewer do.
    // False only on a read failure.
    bool fill(qsizetype n);
    const char* data() const { return buffer_.constData() + begin_; }
    qsizetype available() const { return end_ - begin_; }
    void consume(qsizetype n) { begin_ += n; consumed_ += n; }

    // Bytes handed out so far (lines with their line feeds, consumed raw bytes).
    qint64 consumed() const { return consumed_; }
    // Bytes of the device not yet handed out; -1 when the device does not know its size.
    qint64 remaining() const;
    bool atEnd();

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    bool readMore();

    QIODevice& device_;
    QByteArray buffer_;
    qsizetype begin_ = 0;
    qsizetype end_ = 0;
    qsizetype maxLine_;
    qint64 consumed_ = 0;
    bool deviceDone_ = false;
    QString error_;
};

}  // namespace asciiscan
