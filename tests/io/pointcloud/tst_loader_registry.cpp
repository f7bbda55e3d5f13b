#include "io/pointcloud/LoaderRegistry.h"

#include "FixtureFiles.h"

#include <QSet>
#include <QtTest/QtTest>

namespace {

const QByteArray kPly("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                      "property float z\nend_header\n1 2 3\n4 5 6\n");
const QByteArray kXyz("1 2 3\n4 5 6\n");

}  // namespace

class TestLoaderRegistry : public QObject {
    Q_OBJECT
private slots:
    void rows();
    void dispatch_data();
    void dispatch();
    void unsupported_data();
    void unsupported();

private:
    QTemporaryDir m_dir;
};

void TestLoaderRegistry::rows()
{
    QStringList names;
    QSet<QString> seen;
    for (const LoaderEntry& row : registry()) {
        names << row.displayName;
        QVERIFY(row.loader);
        for (const QString& ext : row.extensions) {
            QCOMPARE(ext, ext.toLower());
            QVERIFY2(!seen.contains(ext), qPrintable(ext));
            seen.insert(ext);
        }
    }
    QCOMPARE(names, (QStringList{"PLY", "PCD", "Leica PTX", "OBJ vertices", "XYZ/CSV/TXT",
                                 "Spatial Analyzer session"}));
    QCOMPARE(registry().at(4).extensions, (QStringList{"xyz", "pts", "csv", "txt"}));
    QCOMPARE(registry().last().extensions, QStringList{"xit"});
    QCOMPARE(&registry(), &registry());

    // The table's own PLY row reads without any progress reporting.
    const QString path = fixtures::write(m_dir, QStringLiteral("row.ply"), kPly);
    const std::optional<PointCloud> cloud = registry().first().loader(path, nullptr, nullptr, ProgressCallback());
    QVERIFY(cloud.has_value());
    QCOMPARE(cloud->pointCount(), std::size_t(2));
}

void TestLoaderRegistry::dispatch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Every reader hears of its progress, whatever the case of the suffix.
    QTest::newRow("PLY in capitals") << "A.PLY" << kPly;
    QTest::newRow("XYZ in capitals") << "b.XYZ" << kXyz;
    QTest::newRow("pts") << "c.pts" << QByteArray("2\n1 2 3 0 9 9 9\n4 5 6 0 9 9 9\n");
    QTest::newRow("csv without a dialog") << "d.csv" << QByteArray("x,y,z\n1,2,3\n4,5,6\n");
}

void TestLoaderRegistry::dispatch()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = fixtures::write(m_dir, name, bytes);
    int calls = 0;
    QString error;
    const std::optional<PointCloud> cloud = loadPointCloud(path, &error, [&](qint64, qint64) {
        ++calls;
        return true;
    });
    QVERIFY2(cloud.has_value(), qPrintable(error));
    QCOMPARE(cloud->positions, (QVector<float>{1, 2, 3, 4, 5, 6}));
    QVERIFY(calls > 0);
}

void TestLoaderRegistry::unsupported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("las") << "scan.LAS" << "Unsupported format: .las";
    QTest::newRow("no dot") << "scan" << "Unsupported format: .";
}

void TestLoaderRegistry::unsupported()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString path = fixtures::write(m_dir, name, kXyz);
    QString error;
    QVERIFY(!loadPointCloud(path, &error).has_value());
    QCOMPARE(error, message);
    QVERIFY(!loadPointCloud(path, nullptr).has_value());
}

QTEST_MAIN(TestLoaderRegistry)
#include "tst_loader_registry.moc"
