#pragma once

#include "io/pointcloud/ChunkedLineReader.h"

#include <QString>
#include <QtGlobal>
#include <memory>

// The rest of a text file in pieces that end at line ends, for readers that parse each piece on
// all cores. Two buffers take turns: while the workers parse the current piece, the calling
// thread reads what follows it into the other buffer (readNext(), through the line reader, so
// that progress and Cancel are heard as before), and the read no longer waits for the parse or
// the parse for the read. Memory: two pieces.
class LinePieces {
public:
    enum class Result { Piece, End, TooLong, Failed };

    // Takes over what `lines` has not handed out yet and reads on through it. A piece holds at
    // most `pieceSize` bytes, so no line may be longer than that (TooLong).
    LinePieces(ChunkedLineReader& lines, qsizetype pieceSize);

    // Reads and cuts the first piece; call once.
    Result first();
    // The current piece: whole lines, the last one ending with its line feed unless the file
    // ends there.
    const char* data() const { return m_buffer[m_current].get(); }
    qsizetype size() const { return m_size; }
    // Whether the file ends in the current piece.
    bool last() const { return m_last; }
    // Reads what follows the current piece into the other buffer and cuts it, on the calling
    // thread; only reads, so it may run while other threads parse the current piece. Once is
    // enough.
    void readNext();
    // After readNext(): whether the next piece is there, and its bytes (to count its lines, say,
    // while the current piece is parsed).
    bool nextReady() const { return m_nextRead && !m_failed && m_nextResult == Result::Piece; }
    const char* nextData() const { return m_buffer[1 - m_current].get(); }
    qsizetype nextSize() const { return m_nextSize; }
    // Makes the next piece current (reading it first when readNext() was not called).
    Result advance();

    // Why Failed: the line reader's message ("Cancelled" when the listener stopped it), or that
    // a buffer could not be had.
    QString error() const;
    bool cancelled() const { return m_lines.cancelled(); }

    // Where the lines that start in slice k of a piece (slices of `sliceLength` bytes) begin,
    // and how many there are: what a parser of that slice reads.
    static void sliceLines(const char* data, qsizetype size, qsizetype sliceLength, std::size_t k, qsizetype& begin,
                           qint64& lines);

private:
    bool allocate(int buffer);
    bool fill(int buffer);
    Result cut(int buffer, qsizetype& size, bool& last) const;

    ChunkedLineReader& m_lines;
    qsizetype m_pieceSize;
    std::unique_ptr<char[]> m_buffer[2];
    qsizetype m_length[2] = {0, 0};  // bytes held by each buffer
    bool m_end[2] = {false, false};  // the file ends in this buffer
    int m_current = 0;
    qsizetype m_size = 0;
    bool m_last = false;
    bool m_nextRead = false;
    Result m_nextResult = Result::End;  // the next piece's cut, once read
    qsizetype m_nextSize = 0;
    bool m_nextLast = false;
    bool m_failed = false;
    bool m_noMemory = false;
};
