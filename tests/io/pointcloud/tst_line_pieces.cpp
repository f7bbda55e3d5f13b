// The rest of a text file in pieces for parsing on all cores: every piece is whole lines (the
// last one may lack its line feed at the file's end), the pieces together are the rest of the
// file as the line reader left it, and a piece without a line end, a stop asked by the listener
// or a device error end the pieces with their reason.
#include "io/pointcloud/LinePieces.h"

#include <QBuffer>
#include <QtTest/QtTest>

namespace {

QByteArray lines(int count, int longest, bool finalFeed)
{
    QByteArray out;
    for (int n = 0; n < count; ++n) out += QByteArray(n * 7919 % longest, char('a' + n % 26)) + '\n';
    if (!finalFeed) out.chop(1);
    return out;
}

}  // namespace

class TestLinePieces : public QObject {
    Q_OBJECT
private slots:
    void wholeLinesInOrder_data();
    void wholeLinesInOrder();
    void stops_data();
    void stops();
};

void TestLinePieces::wholeLinesInOrder_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<bool>("readAhead");  // readNext() before advance(), as the readers do
    QTest::newRow("short lines, many pieces") << lines(20000, 60, true) << 4096 << true;
    QTest::newRow("short lines, read only on advance") << lines(20000, 60, true) << 4096 << false;
    QTest::newRow("lines nearly a piece long") << lines(300, 4000, true) << 4096 << true;
    QTest::newRow("no line feed at the end") << lines(5000, 90, false) << 8192 << true;
    QTest::newRow("the rest fits one piece") << lines(10, 30, true) << (1 << 20) << true;
    QTest::newRow("nothing after the first line") << QByteArray() << 4096 << true;
}

void TestLinePieces::wholeLinesInOrder()
{
    QFETCH(QByteArray, body);
    QFETCH(int, pieceSize);
    QFETCH(bool, readAhead);
    QBuffer device;
    device.setData("first line\n" + body);
    QVERIFY(device.open(QIODevice::ReadOnly));
    ChunkedLineReader reader(device, 1 << 16, 64);  // a tiny buffer: its bytes begin the first piece
    std::string_view line;
    QVERIFY(reader.nextLine(line) && line == "first line");
    LinePieces pieces(reader, pieceSize);
    QByteArray joined;
    QByteArray announced;  // the next piece as readNext() showed it
    int count = 0;
    LinePieces::Result r = pieces.first();
    for (; r == LinePieces::Result::Piece; r = pieces.advance()) {
        const QByteArray piece(pieces.data(), pieces.size());
        if (count > 0 && readAhead) QCOMPARE(piece, announced);
        QVERIFY(piece.size() <= pieceSize);
        if (!pieces.last()) QVERIFY2(piece.endsWith('\n'), qPrintable(QString::number(count)));
        joined += piece;
        ++count;
        if (!readAhead) continue;
        pieces.readNext();
        if (pieces.last()) QVERIFY(!pieces.nextReady());
        if (pieces.nextReady()) announced = QByteArray(pieces.nextData(), pieces.nextSize());
    }
    QCOMPARE(r, LinePieces::Result::End);
    QCOMPARE(joined, body);
    QVERIFY(count >= body.size() / pieceSize);
}

void TestLinePieces::stops_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("stopAfter");  // bytes after which the listener says stop; -1: never
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("a piece without a line end") << lines(100, 50, true) + QByteArray(9000, 'x') + '\n' << qint64(-1)
                                                << int(LinePieces::Result::TooLong) << QString();
    QTest::newRow("stopped while the next piece is read") << lines(40000, 60, true) << qint64(5000)
                                                          << int(LinePieces::Result::Failed) << "Cancelled";
}

void TestLinePieces::stops()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, stopAfter);
    QFETCH(int, result);
    QFETCH(QString, error);
    QBuffer device;
    device.setData(body);
    QVERIFY(device.open(QIODevice::ReadOnly));
    ChunkedLineReader reader(device, 1 << 16, 4096);
    int afterStop = 0;
    bool stopped = false;
    reader.setProgress([&](qint64 done, qint64) {
        if (stopped) ++afterStop;
        stopped = stopped || (stopAfter >= 0 && done > stopAfter);
        return !stopped;
    });
    LinePieces pieces(reader, 4096);
    LinePieces::Result r = pieces.first();
    int count = 0;
    for (; r == LinePieces::Result::Piece; r = pieces.advance()) {
        ++count;
        pieces.readNext();
    }
    QCOMPARE(int(r), result);
    QVERIFY(count >= 1);
    if (!error.isEmpty()) {
        QVERIFY(pieces.cancelled());
        QCOMPARE(pieces.error(), error);
    }
    QCOMPARE(afterStop, 0);
}

QTEST_GUILESS_MAIN(TestLinePieces)
#include "tst_line_pieces.moc"
