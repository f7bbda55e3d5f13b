#pragma once

#include "io/pointcloud/XitRecords.h"

#include <QByteArray>
#include <memory>
#include <vector>

// Raw-deflate decompression for the fit-results blocks of a session file. One object serves a
// whole read: its output buffer grows to the largest block met and is reused, and it is never
// larger than what the compressed input can produce, so a file of many small blocks costs no
// per-block allocation.
class XitInflater {
public:
    XitInflater();
    ~XitInflater();
    XitInflater(const XitInflater&) = delete;
    XitInflater& operator=(const XitInflater&) = delete;

    // Inflates `inputSize` bytes of raw deflate data into at most `capacity` bytes. True only when
    // the stream ends inside that room and yields at least one byte; `output` then views the
    // inflated bytes until the next call.
    bool inflate(const char* input, int inputSize, int capacity, QByteArray* output);

    // Upper bound of what `inputSize` bytes of deflate data can inflate to (at most 258 bytes per
    // two bits, plus slack for the final block).
    // Bytes currently held for output.
    std::size_t capacity() const { return buffer_.size(); }

    static qint64 maxInflatedSize(qint64 inputSize) { return inputSize * 1032 + 1024; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::vector<char> buffer_;
};

// Parses the fit-results block whose "Geometry Fit Results" string item begins at `offset`. On
// success `figure` is replaced by the built figure (with an empty name); on failure it is left
// as it was.
bool parseXitFitResults(const QByteArray& bytes, int offset, XitFigure& figure);
bool parseXitFitResults(const QByteArray& bytes, int offset, XitFigure& figure, XitInflater& inflater);
