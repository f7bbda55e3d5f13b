#include "io/pointcloud/AsciiScan.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace asciiscan {

bool parseDoubleSlow(const char*& p, const char* end, double& value)
{
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    value = v;
    p = r.ptr;
    return true;
}

bool parseInt64(const char*& p, const char* end, std::int64_t& value)
{
    const char* start = afterPlus(p, end);
    if (start != p && start < end && *start == '.') return false;
    std::int64_t v = 0;
    const auto r = std::from_chars(start, end, v, 10);
    if (r.ec != std::errc()) return false;
    value = v;
    p = r.ptr;
    return true;
}

bool tokenToDouble(std::string_view token, double& value)
{
    const char* p = token.data();
    return parseDouble(p, token.data() + token.size(), value);
}

bool tokenToInt64(std::string_view token, std::int64_t& value)
{
    const char* p = token.data();
    return parseInt64(p, token.data() + token.size(), value);
}

QList<QByteArray> splitTokens(const QByteArray& line)
{
    QList<QByteArray> tokens;
    const char* p = line.constData();
    const char* end = p + line.size();
    for (;;) {
        p = skipSpace(p, end);
        if (p == end) break;
        const char* start = p;
        while (p < end && !isSpace(*p)) ++p;
        tokens.append(QByteArray(start, qsizetype(p - start)));
    }
    return tokens;
}

ChunkReader::ChunkReader(QIODevice& device, qsizetype chunkSize, qsizetype maxLine)
    : device_(device), maxLine_(maxLine)
{
    // Small files get a buffer of their own size rather than a whole chunk.
    if (!device.isSequential()) {
        const qint64 whole = device.size() - device.pos() + 1;
        if (whole < chunkSize) chunkSize = qsizetype(std::max<qint64>(whole, 4096));
    }
    buffer_.resize(std::max<qsizetype>(chunkSize, 16));
}

qint64 ChunkReader::remaining() const
{
    if (device_.isSequential()) return -1;
    const qint64 left = device_.size() - consumed_;
    return left > 0 ? left : 0;
}

bool ChunkReader::readMore()
{
    if (deviceDone_) return true;
    if (end_ == buffer_.size()) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.constData() + begin_, size_t(end_ - begin_));
            end_ -= begin_;
            begin_ = 0;
        } else {
            buffer_.resize(buffer_.size() * 2);
        }
    }
    const qint64 got = device_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
        error_ = device_.errorString().isEmpty() ? QStringLiteral("Read error") : device_.errorString();
        return false;
    }
    if (got == 0) deviceDone_ = true;
    end_ += qsizetype(got);
    return true;
}

bool ChunkReader::nextLine(std::string_view& line)
{
    if (failed()) return false;
    qsizetype searchFrom = begin_;
    for (;;) {
        const char* base = buffer_.constData();
        const void* hit = std::memchr(base + searchFrom, '\n', size_t(end_ - searchFrom));
        const qsizetype pos = hit ? qsizetype(static_cast<const char*>(hit) - base) : end_;
        if (pos - begin_ > maxLine_) {
            error_ = QStringLiteral("Line too long (more than %1 MiB)").arg(maxLine_ >> 20);
            return false;
        }
        if (hit) {
            line = std::string_view(base + begin_, size_t(pos - begin_));
            consume(pos + 1 - begin_);
            return true;
        }
        if (deviceDone_) {
            if (begin_ == end_) return false;
            line = std::string_view(base + begin_, size_t(end_ - begin_));
            consume(end_ - begin_);
            return true;
        }
        const qsizetype scanned = end_ - begin_;
        if (!readMore()) return false;
        searchFrom = begin_ + scanned;
    }
}

bool ChunkReader::fill(qsizetype n)
{
    if (failed()) return false;
    while (available() < n && !deviceDone_) {
        if (buffer_.size() - begin_ < n) {
            std::memmove(buffer_.data(), buffer_.constData() + begin_, size_t(end_ - begin_));
            end_ -= begin_;
            begin_ = 0;
            if (buffer_.size() < n) buffer_.resize(n);
        }
        if (!readMore()) return false;
    }
    return true;
}

bool ChunkReader::atEnd()
{
    while (available() == 0 && !deviceDone_) {
        if (!readMore()) return true;
    }
    return available() == 0;
}

}  // namespace asciiscan
