/*
 * Takes each sample file intact, derives damaged copies of it in memory, by truncation and by
 * overwritten bytes, and loads them one after another. The data function gives one row per sample,
 * the test function makes the copies, and `check` writes each one to the temporary folder and
 * judges the outcome. The damage follows from the sample and a fixed seed, so a failing copy can
 * be made again from the label in the message.
 */
#include "io/pointcloud/LoaderRegistry.h"

#include "FixtureFiles.h"
#include "common/SharedData.h"

#include <QDir>
#include <QtTest/QtTest>
#include <cmath>
#include <random>

// Damaged copies of every PLY and delimited sample: each read ends with a cloud of finite points
// or with a message, never with a crash, a hang or a silent empty result.
class TestReaderRobustness : public QObject {
    Q_OBJECT
private slots:
    void damagedSamples_data();
    void damagedSamples();

private:
    void check(const QString& name, const QByteArray& bytes, const QString& what);
    QTemporaryDir m_dir;
};

void TestReaderRobustness::check(const QString& name, const QByteArray& bytes, const QString& what)
{
    const QString path = fixtures::write(m_dir, name, bytes);
    QString error;
    // The callback never asks to stop, so a missing cloud cannot come from a cancelled read.
    const std::optional<PointCloud> cloud = loadPointCloud(path, &error, [](qint64, qint64) { return true; });
    if (!cloud) {
        QVERIFY2(!error.isEmpty(), qPrintable(what));
        return;
    }
    QVERIFY2(cloud->pointCount() > 0, qPrintable(what));
    QVERIFY2(cloud->colors.isEmpty() || cloud->hasFullColors(), qPrintable(what));
    for (float v : cloud->positions) QVERIFY2(std::isfinite(v), qPrintable(what));
}

void TestReaderRobustness::damagedSamples_data()
{
    QTest::addColumn<QString>("path");
    for (const char* folder : {"samples/ply", "samples/xyz"}) {
        const QDir dir(testdata::sharedPath(QLatin1String(folder)));
        const QStringList formats{"*.ply", "*.xyz", "*.pts", "*.csv", "*.txt"};
        for (const QString& f : dir.entryList(formats, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
}

void TestReaderRobustness::damagedSamples()
{
    // Stands before the fetch: without sample folders the data function adds no rows, and QFETCH
    // needs one.
    VASTREL_REQUIRE_SHARED("samples/ply");
    QFETCH(QString, path);
    const QByteArray original = fixtures::readAll(path);
    QVERIFY(!original.isEmpty());
    // The copy keeps the sample's extension, which names its format.
    const QString name = QStringLiteral("damaged.") + QFileInfo(path).suffix();

    // Cut at 64 places spread over the file and at every byte of the first 300 (headers).
    for (qsizetype cut = 0; cut < original.size(); cut += std::max<qsizetype>(1, original.size() / 64))
        check(name, original.left(cut), QStringLiteral("cut at %1").arg(cut));
    for (qsizetype cut = 0; cut < std::min<qsizetype>(300, original.size()); ++cut)
        check(name, original.left(cut), QStringLiteral("cut at %1").arg(cut));

    std::mt19937 rng(20240611u);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        const int flips = 1 + int(rng() % 8);
        // Places may repeat and a new byte may equal the old one, so up to eight writes can change
        // fewer bytes.
        for (int k = 0; k < flips; ++k) {
            const qsizetype at = qsizetype(rng() % quint32(bytes.size()));
            bytes[at] = char(rng() & 0xFF);
        }
        check(name, bytes, QStringLiteral("flip round %1").arg(round));
    }
}

QTEST_MAIN(TestReaderRobustness)
#include "tst_reader_robustness.moc"
