// Every reader reports its progress by the bytes of the file and stops when the callback says
// so: a read cancelled half way hands over nothing and says "Cancelled".
#include "io/cad/CadLoader.h"
#include "io/cad/CadMesh.h"
#include "io/cad/IgesFixture.h"
#include "io/pointcloud/FixtureFiles.h"
#include "io/pointcloud/LoaderRegistry.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// The binary rows store 12 bytes a point, so 300000 points make 3,600,000 bytes and clear the
// 3,145,728 that `reportsAndCancel` asks for. Below about 262,000 points they would fail that
// check.
constexpr int kPoints = 300000;

// One line per point, with the pieces around it chosen by format. Point 1000 with separator " "
// reads "125.000 11.50 -10.0000", since 1000 % 977 is 23 and `%` binds before the factor 0.5.
QByteArray textLines(const char* prefix, const char* separator, const char* suffix)
{
    QByteArray out;
    out.reserve(kPoints * 40);
    for (int i = 0; i < kPoints; ++i) {
        out += prefix;
        out += QByteArray::number(i * 0.125, 'f', 3) + separator + QByteArray::number(i % 977 * 0.5, 'f', 2)
               + separator + QByteArray::number(-i * 0.01, 'f', 4);
        out += suffix;
        out += '\n';
    }
    return out;
}

QByteArray binaryFloats()
{
    // The buffer may start uninitialized because the loop writes all three floats of all the
    // points.
    QByteArray out(kPoints * 12, Qt::Uninitialized);
    float* f = reinterpret_cast<float*>(out.data());
    for (int i = 0; i < kPoints; ++i) {
        f[3 * i] = float(i) * 0.125f;
        f[3 * i + 1] = float(i % 977);
        f[3 * i + 2] = -float(i) * 0.01f;
    }
    return out;
}

QByteArray plyHeader(const char* format)
{
    return QByteArray("ply\nformat ") + format + " 1.0\nelement vertex " + QByteArray::number(kPoints)
           + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
}

// WIDTH times HEIGHT has to equal POINTS, so a HEIGHT of 1 puts the whole cloud in a single row.
QByteArray pcdHeader(const char* data)
{
    return "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " + QByteArray::number(kPoints)
           + "\nHEIGHT 1\nPOINTS " + QByteArray::number(kPoints) + "\nDATA " + data + "\n";
}

// Points one by one, then one representation that holds them all, so that both the parse and
// the shape walk take their time.
QByteArray stepFile()
{
    QByteArray out = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    QByteArray items;
    for (int i = 1; i <= kPoints / 2; ++i) {
        out += "#" + QByteArray::number(i) + "=CARTESIAN_POINT('',(" + QByteArray::number(i) + ".,"
               + QByteArray::number(i % 97) + ".,0.5));\n";
        // The first reference goes without a comma, which gives "#1,#2,#3" with no empty item at
        // either end.
        items += (i > 1 ? ",#" : "#") + QByteArray::number(i);
    }
    // The representation takes the next free id, 150001, just after the last point.
    out += "#" + QByteArray::number(kPoints / 2 + 1) + "=SHAPE_REPRESENTATION('',(" + items + "),$);\n";
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

QByteArray igesFile()
{
    QVector<igesfixture::Entity> entities;
    for (int i = 0; i < kPoints / 10; ++i) {
        igesfixture::Entity e;
        e.type = 116;
        // The parameter text repeats the entity type as its first value: entity 20 gives
        // "116,20.,7.,0.;".
        e.parameters = "116," + QByteArray::number(i) + ".," + QByteArray::number(i % 13) + ".,0.;";
        entities << e;
    }
    return igesfixture::file(entities);
}

// What the callback saw during one read. A total of -1 means no report has come yet, so the first
// one is not taken for a change of total.
struct Reports {
    QList<qint64> done;
    qint64 total = -1;
    bool totalChanged = false;
    int afterStop = 0;
    bool stopped = false;
};

// Sends the path to the CAD or the point cloud loader and reduces both to success or failure. What
// was loaded is dropped, as the test looks at the reports and the message.
bool readAny(const QString& path, const ProgressCallback& progress, QString* error)
{
    if (isCadFile(path)) {
        CadMesh mesh;
        return loadCad(path, mesh, error, progress);
    }
    return loadPointCloud(path, error, progress).has_value();
}

}  // namespace

class TestReadProgress : public QObject {
    Q_OBJECT
private slots:
    void reportsAndCancel_data();
    void reportsAndCancel();

private:
    QTemporaryDir m_dir;
};

// The rows share one temporary folder, so each has a file name of its own, and the extension tells
// the loaders the format. All the fixtures are built and held in memory before the first row runs.
void TestReadProgress::reportsAndCancel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("cancelAt");  // fraction of the total at which the callback says stop

    QTest::newRow("ascii PLY") << "a.ply" << plyHeader("ascii") + textLines("", " ", "") << 0.5;
    QTest::newRow("binary PLY") << "b.ply" << plyHeader("binary_little_endian") + binaryFloats() << 0.5;
    QTest::newRow("ascii PCD") << "c.pcd" << pcdHeader("ascii") + textLines("", " ", "") << 0.5;
    QTest::newRow("binary PCD") << "d.pcd" << pcdHeader("binary") + binaryFloats() << 0.5;
    // A PTX scan opens with its columns and rows, here 1 by 300000, then four lines for the
    // scanner position and axes and four for an identity matrix. Each point ends with an intensity
    // of 0.5.
    QTest::newRow("PTX") << "e.ptx"
                         << "1\n" + QByteArray::number(kPoints)
                                + "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                                + textLines("", " ", " 0.5")
                         << 0.5;
    QTest::newRow("OBJ") << "f.obj" << textLines("v ", " ", "") << 0.5;
    QTest::newRow("XYZ") << "g.xyz" << textLines("", " ", "") << 0.5;
    QTest::newRow("CSV") << "h.csv" << "x,y,z\n" + textLines("", ",", "") << 0.5;
    // Bytes that hold no session: the read itself is what is measured and stopped.
    QTest::newRow("session file") << "i.xit" << QByteArray(6 << 20, '\x11') << 0.5;
    QTest::newRow("STEP, stopped while parsing") << "j.step" << stepFile() << 0.3;
    QTest::newRow("STEP, stopped among the shapes") << "k.stp" << stepFile() << 0.8;
    QTest::newRow("IGES, stopped among the entities") << "l.igs" << igesFile() << 0.5;
}

void TestReadProgress::reportsAndCancel()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(double, cancelAt);
    // A fixture that shrank fails here with its size, before it can fail less clearly on the
    // number of reports.
    QVERIFY2(bytes.size() > (3 << 20), qPrintable(QString::number(bytes.size())));
    const QString path = fixtures::write(m_dir, name, bytes);

    // Read to the end: several reports, in order, none past the total.
    Reports whole;
    QString error;
    const bool read = readAny(path, [&whole](qint64 done, qint64 total) {
        // The stored total is replaced on each call, so a change between any two neighbouring
        // reports is caught, even if the old value comes back later.
        if (whole.total >= 0 && total != whole.total) whole.totalChanged = true;
        whole.total = total;
        whole.done << done;
        return true;
    }, &error);
    // The session row holds no session to load, so its result is left open and just its reports
    // are judged.
    if (!name.endsWith(QLatin1String(".xit"))) QVERIFY2(read, qPrintable(error));
    QVERIFY2(whole.done.size() >= 3, qPrintable(QString::number(whole.done.size())));
    QVERIFY(!whole.totalChanged);
    QVERIFY(whole.total > 0);
    // Equal neighbours pass, as a reader may report the same position twice. With the order
    // proved, checking the last report against the total bounds them all.
    for (int i = 1; i < whole.done.size(); ++i) QVERIFY(whole.done[i] >= whole.done[i - 1]);
    QVERIFY(whole.done.last() <= whole.total);

    // Stopped part way: nothing, "Cancelled", and no report after the answer.
    Reports part;
    error.clear();
    const bool partial = readAny(path, [&part, cancelAt](qint64 done, qint64 total) {
        if (part.stopped) {
            ++part.afterStop;
            return false;
        }
        part.done << done;
        // With a total of 3,600,000 and 0.5, the first report at or past 1,800,000 answers false.
        // Any call after that lands in `afterStop`.
        part.stopped = double(done) >= cancelAt * double(total);
        return !part.stopped;
    }, &error);
    QVERIFY(!partial);
    // Shows that the callback really said stop. A read that failed earlier for some other reason
    // would also have returned false.
    QVERIFY(part.stopped);
    QCOMPARE(error, QStringLiteral("Cancelled"));
    QCOMPARE(part.afterStop, 0);
}

QTEST_GUILESS_MAIN(TestReadProgress)
#include "tst_read_progress.moc"
