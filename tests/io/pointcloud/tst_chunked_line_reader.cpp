#include "io/pointcloud/ChunkedLineReader.h"

#include <QBuffer>
#include <QtTest/QtTest>

class TestChunkedLineReader : public QObject {
    Q_OBJECT
private slots:
    void linesThenRawBytes();
    void lineCap();
};

// Lines and raw bytes across many refills of a tiny buffer.
void TestChunkedLineReader::linesThenRawBytes()
{
    QByteArray text;
    for (int n = 0; n < 200; ++n) text += QByteArray(n % 37, char('a' + n % 26)) + (n % 3 ? "\n" : "\r\n");
    text += "tail";
    const QByteArray raw = QByteArray("\x01\x02\x03", 3).repeated(50);
    QBuffer device;
    device.setData(text + "\n" + raw);
    QVERIFY(device.open(QIODevice::ReadOnly));
    ChunkedLineReader reader(device, 64, 16);
    QList<QByteArray> lines;
    std::string_view line;
    while (lines.size() < 201 && reader.nextLine(line)) lines.append(QByteArray(line.data(), qsizetype(line.size())));
    QCOMPARE(lines, text.split('\n'));
    QCOMPARE(reader.remaining(), qint64(raw.size()));
    QByteArray got;
    while (reader.fill(7) && reader.available() >= 7) {
        got += QByteArray(reader.data(), 7);
        reader.consume(7);
    }
    got += QByteArray(reader.data(), reader.available());
    QCOMPARE(got, raw);
    QVERIFY(!reader.failed());
}

// A line over the cap stops the reader for good, whether or not its line feed was seen; the last
// line may lack one.
void TestChunkedLineReader::lineCap()
{
    const QByteArray text = "short\n" + QByteArray(3 << 20, 'x') + "\nafter\n";
    for (const QByteArray& data : {text, text.left(text.size() - 7)}) {
        QBuffer device;
        device.setData(data);
        QVERIFY(device.open(QIODevice::ReadOnly));
        ChunkedLineReader reader(device, qsizetype(2) << 20, 4096);
        std::string_view line;
        QCOMPARE(reader.next(line), ChunkedLineReader::Result::Line);
        QCOMPARE(line, std::string_view("short"));
        QCOMPARE(reader.next(line), ChunkedLineReader::Result::TooLong);
        QCOMPARE(reader.next(line), ChunkedLineReader::Result::TooLong);
        QVERIFY(reader.failed());
        QCOMPARE(reader.error(), QStringLiteral("Line too long (more than 2 MiB)"));
    }
    QBuffer device;
    device.setData("a\nlast");
    QVERIFY(device.open(QIODevice::ReadOnly));
    ChunkedLineReader reader(device, 16);
    std::string_view line;
    QVERIFY(reader.nextLine(line) && line == "a");
    QVERIFY(reader.nextLine(line) && line == "last");
    QCOMPARE(reader.next(line), ChunkedLineReader::Result::End);
    QVERIFY(!reader.failed());
}

QTEST_MAIN(TestChunkedLineReader)
#include "tst_chunked_line_reader.moc"
