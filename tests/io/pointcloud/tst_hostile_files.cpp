// Files made to hurt: a compressed body that would unpack into a memory bomb, counts that no
// memory can back read under a memory limit, and a long run of other elements before the
// vertices. Every read ends with a message or a cloud, never with the end of the program, an
// unbounded allocation or a wait that Cancel cannot stop.
#include "io/pointcloud/LoaderRegistry.h"
#include "io/pointcloud/PcdReader.h"
#include "io/pointcloud/PlyReader.h"
#include "output/ProjectFile.h"

#include "FixtureFiles.h"
#include "common/LimitedChild.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cstring>

namespace {

QByteArray u32(std::uint32_t v)
{
    fixtures::Bytes b;
    b.put(v);
    return b.data;
}

// LZF for n zero bytes: one literal zero, then back references of up to 264 bytes to the byte
// just written, three input bytes for each.
QByteArray lzfZeros(qsizetype n)
{
    QByteArray out;
    if (n <= 0) return out;
    out.append('\0').append('\0');
    qsizetype left = n - 1;
    while (left >= 3) {
        const qsizetype len = std::min<qsizetype>(left, 264);
        if (len - 2 < 7) {
            out.append(char((len - 2) << 5));
        } else {
            out.append(char(7 << 5));
            out.append(char(len - 9));
        }
        out.append('\0');  // distance 1
        left -= len;
    }
    if (left > 0) {
        out.append(char(left - 1));
        out.append(QByteArray(left, '\0'));
    }
    return out;
}

QByteArray lzfLiterals(const QByteArray& raw)
{
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); i += 32) {
        const qsizetype n = std::min<qsizetype>(32, raw.size() - i);
        out.append(char(n - 1));
        out.append(raw.mid(i, n));
    }
    return out;
}

QByteArray compressedPcd(const char* fields, qint64 points, const QByteArray& packed, qint64 unpacked)
{
    return QByteArray(fields) + "POINTS " + QByteArray::number(points) + "\nDATA binary_compressed\n"
           + u32(std::uint32_t(packed.size())) + u32(std::uint32_t(unpacked)) + packed;
}

QByteArray plyHeader(const char* format, const QByteArray& elements)
{
    return QByteArray("ply\nformat ") + format + " 1.0\n" + elements + "end_header\n";
}

// A file of `header` followed by `zeros` zero bytes that take no room on disk.
QString sparseFile(const QTemporaryDir& dir, const QString& name, const QByteArray& header, qint64 zeros)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(header) != header.size()
        || !f.resize(header.size() + zeros))
        return QString();
    return path;
}

}  // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT
private slots:
    void compressedPcdIsBoundedByItsFile_data();
    void compressedPcdIsBoundedByItsFile();
    void compressedPcdBombRefusedBeforeUnpacking_data();
    void compressedPcdBombRefusedBeforeUnpacking();
    void countsBeyondMemoryFailWithMessage_data();
    void countsBeyondMemoryFailWithMessage();
    void elementsBeforeVerticesReportAndCancel_data();
    void elementsBeforeVerticesReportAndCancel();

private:
    QTemporaryDir m_dir;
};

void TestHostileFiles::compressedPcdIsBoundedByItsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("points");  // -1: refused

    // About 100 KB of back references unpack to 8.8 MB; with one-byte fields that is 2.9 million
    // points, 35 MB of positions.
    const qint64 unpacked = qint64(100 * 1024) / 3 * 264;
    const qint64 bytePoints = unpacked / 3;
    QTest::newRow("one-byte fields of zeros")
        << compressedPcd("FIELDS x y z\nSIZE 1 1 1\nTYPE U U U\nCOUNT 1 1 1\n", bytePoints, lzfZeros(bytePoints * 3),
                         bytePoints * 3)
        << qint64(-1);
    const qint64 floatPoints = unpacked / 12;
    QTest::newRow("float fields, one point repeated")
        << compressedPcd("FIELDS x y z\n", floatPoints, lzfZeros(floatPoints * 12), floatPoints * 12) << qint64(-1);

    // Distinct x values hardly compress, constant y and z do: a real cloud's proportions load.
    const qint64 n = 20000;
    QByteArray xs;
    for (qint64 i = 0; i < n; ++i) {
        const float x = float(i) * 0.001f;
        xs.append(reinterpret_cast<const char*>(&x), 4);
    }
    QTest::newRow("distinct x, constant y and z")
        << compressedPcd("FIELDS x y z\n", n, lzfLiterals(xs) + lzfZeros(n * 8), n * 12) << n;
}

void TestHostileFiles::compressedPcdIsBoundedByItsFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, points);
    QVERIFY(bytes.size() < 200 * 1024);
    const QString path = fixtures::write(m_dir, QStringLiteral("bomb.pcd"), bytes);
    QString error;
    const std::optional<PointCloud> cloud = readPcd(path, &error);
    if (points < 0) {
        QVERIFY2(!cloud, cloud ? qPrintable(QString::number(cloud->pointCount())) : "");
        QVERIFY2(error.startsWith(QLatin1String("Compressed PCD data too large for its file")), qPrintable(error));
        return;
    }
    QVERIFY2(cloud, qPrintable(error));
    QCOMPARE(qint64(cloud->pointCount()), points);
    // Sized once, at the end: no slack left behind for a later copy to trim.
    QCOMPARE(cloud->positions.capacity(), cloud->positions.size());
}

void TestHostileFiles::compressedPcdBombRefusedBeforeUnpacking_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("pointBytes");

    QTest::newRow("one-byte fields") << QByteArray("FIELDS x y z\nSIZE 1 1 1\nTYPE U U U\nCOUNT 1 1 1\n") << 3;
    QTest::newRow("double fields") << QByteArray("FIELDS x y z\nSIZE 8 8 8\nTYPE F F F\nCOUNT 1 1 1\n") << 24;
}

// A megabyte of back references would unpack to 88 MB: the header alone must refuse it, in a
// process that could not even hold the unpacked block.
void TestHostileFiles::compressedPcdBombRefusedBeforeUnpacking()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("an address-space limit cannot hold under AddressSanitizer");
    QFETCH(QByteArray, fields);
    QFETCH(int, pointBytes);
    const qint64 unpacked = qint64(1 << 20) / 3 * 264;
    const qint64 points = unpacked / pointBytes;
    const QByteArray bytes = compressedPcd(fields.constData(), points, lzfZeros(points * pointBytes), points * pointBytes);
    QVERIFY(bytes.size() > 1000 * 1000 && bytes.size() < 1100 * 1000);
    const QString path = fixtures::write(m_dir, QStringLiteral("bomb-1mb.pcd"), bytes);

    const auto read = [&path]() -> QString {
        QElapsedTimer clock;
        clock.start();
        QString error;
        const std::optional<PointCloud> cloud = readPcd(path, &error);
        if (cloud) return QStringLiteral("loaded %1 points").arg(cloud->pointCount());
        return QStringLiteral("%1 ms: ").arg(clock.elapsed()) + error;
    };
    const limitedchild::Outcome out =
        limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (qint64(32) << 20), read);
    if (!out.ran) QSKIP("no child process can be started here");
    QVERIFY2(out.exited, "the read ended the process");
    const qsizetype colon = out.text.indexOf(QLatin1String(" ms: "));
    QVERIFY2(colon > 0, qPrintable(out.text));
    QVERIFY2(out.text.mid(colon + 5).startsWith(QLatin1String("Compressed PCD data too large for its file")),
             qPrintable(out.text));
    QVERIFY2(out.text.left(colon).toInt() < 50, qPrintable(out.text));
}

void TestHostileFiles::countsBeyondMemoryFailWithMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("message");

    // Every header below is backed by 1.2 GB of (sparse) data, so the file can hold what it
    // declares; only the memory limit of the reading process stands in the way.
    QTest::newRow("binary PCD") << "big.pcd" << QByteArray("FIELDS x y z\nPOINTS 100000000\nDATA binary\n")
                                << "Not enough memory for 100000000 points";
    // A text format's reservation is only a guess from the file size: what the memory refuses of
    // it is simply not reserved, and the read goes on to what the data itself says.
    QTest::newRow("PTX with a reservation beyond memory")
        << "big.ptx"
        << QByteArray("100000\n100000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n")
        << "Line too long";
    QTest::newRow("session file") << "big.xit" << QByteArray() << "Not enough memory to read the file";
    QTest::newRow("project file") << "big.sav" << QByteArray("{\"objects\":[{\"positions\":[")
                                  << "Not enough memory to read the file";
}

void TestHostileFiles::countsBeyondMemoryFailWithMessage()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("an address-space limit cannot hold under AddressSanitizer");
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    QFETCH(QString, message);
    const QString path = sparseFile(m_dir, name, header, qint64(1200) << 20);
    if (path.isEmpty()) QSKIP("no room for a sparse file here");

    const auto read = [&path]() -> QString {
        QString error;
        if (path.endsWith(QLatin1String(".sav"))) {
            Scene scene;
            return readProjectFile(path, scene, nullptr, &error) ? QStringLiteral("loaded") : error;
        }
        const std::optional<PointCloud> cloud = loadPointCloud(path, &error);
        return cloud ? QStringLiteral("loaded %1 points").arg(cloud->pointCount()) : error;
    };
    const limitedchild::Outcome out =
        limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (qint64(384) << 20), read);
    QFile::remove(path);
    if (!out.ran) QSKIP("no child process can be started here");
    QVERIFY2(out.exited, "the read ended the process");
    QVERIFY2(out.text.startsWith(message), qPrintable(out.text));
}

void TestHostileFiles::elementsBeforeVerticesReportAndCancel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("zeros");

    const QByteArray xyz = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
    // 64 million empty faces of one byte each: nothing on disk, one list count per face to step.
    const qint64 faces = qint64(64) << 20;
    QTest::newRow("binary faces")
        << "faces.ply"
        << plyHeader("binary_little_endian",
                     "element face " + QByteArray::number(faces) + "\nproperty list uchar int vertex_indices\n" + xyz)
        << QByteArray() << faces + 12;
    const qint64 lines = qint64(8) << 20;
    QByteArray body;
    body.reserve(lines * 2 + 8);
    for (qint64 i = 0; i < lines; ++i) body.append("0\n", 2);
    body.append("1 2 3\n");
    QTest::newRow("ascii faces")
        << "faces-ascii.ply"
        << plyHeader("ascii", "element face " + QByteArray::number(lines) + "\nproperty list uchar int vertex_indices\n" + xyz)
        << body << qint64(0);
}

void TestHostileFiles::elementsBeforeVerticesReportAndCancel()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(qint64, zeros);
    const QString path = sparseFile(m_dir, name, header + body, zeros);
    if (path.isEmpty()) QSKIP("no room for a sparse file here");
    const qint64 size = QFileInfo(path).size();

    // The skip reports by the bytes of the file, several times over its length.
    QList<qint64> skipReports;
    QString error;
    const std::optional<PointCloud> cloud = readPly(path, &error, [&](qint64 done, qint64 total) {
        if (total == size) skipReports.append(done);
        return true;
    });
    QVERIFY2(cloud, qPrintable(error));
    QCOMPARE(cloud->pointCount(), std::size_t(1));
    QVERIFY2(skipReports.size() >= 3, qPrintable(QString::number(skipReports.size())));
    for (qsizetype i = 1; i < skipReports.size(); ++i) QVERIFY(skipReports[i] > skipReports[i - 1]);

    // Cancel at the first report stops the skip there.
    qint64 stoppedAt = -1;
    const std::optional<PointCloud> cancelled = readPly(path, &error, [&](qint64 done, qint64) {
        stoppedAt = done;
        return false;
    });
    QVERIFY(!cancelled);
    QCOMPARE(error, QStringLiteral("Cancelled"));
    QVERIFY2(stoppedAt > 0 && stoppedAt < size / 2, qPrintable(QString::number(stoppedAt)));
    QFile::remove(path);
}

QTEST_MAIN(TestHostileFiles)
#include "tst_hostile_files.moc"
