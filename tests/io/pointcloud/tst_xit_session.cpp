#include "io/pointcloud/XitArchive.h"
#include "io/pointcloud/XitFigureScan.h"
#include "io/pointcloud/XitFitResults.h"
#include "io/pointcloud/XitPointScan.h"
#include "io/pointcloud/XitSessionReader.h"
#include "io/pointcloud/XitBuilder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <cmath>
#include <limits>

using xitbuild::FitBlockOptions;
using xitbuild::XitBuilder;
using xitbuild::frameRows;

Q_DECLARE_METATYPE(QVector3D)

namespace {

bool near(const QVector3D& a, const QVector3D& b, float eps = 1e-5f)
{
    return (a - b).length() <= eps;
}

QStringList cylinderTexts(const QString& rotation = QStringLiteral("Rotation: rx = 90, ry = 0, rz = 0"))
{
    QStringList t{"Cylinder Fit Results", "Translation: x = 1, y = 2, z = 3", "Radius = 5", "Length = 20"};
    if (!rotation.isEmpty())
        t << rotation;
    return t;
}

// A collection "Pts" holding `n` Target points (i + 1, 2, 3).
XitBuilder collectionWithTargets(int n)
{
    XitBuilder b;
    b.zeros(8).object("Collection", "Pts", 1);
    for (int i = 0; i < n; ++i)
        b.target(QStringLiteral("T%1").arg(i), i + 1.5, 2.5, 3.5);
    return b;
}

// Bare point names that only the plain point scan sees.
void addBareNames(XitBuilder& b, int n)
{
    for (int i = 0; i < n; ++i) {
        b.string(QStringLiteral("Q%1").arg(i)).zeros(52).f64s({10.0 + i, 20.0, 30.0});
        b.zeros(8);
    }
}

}  // namespace

class TestXitSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { resetXitClassIds(); }

    void readString_data();
    void readString();
    void classTag_data();
    void classTag();
    void numberReaders();
    void plausibility_data();
    void plausibility();
    void classify_data();
    void classify();
    void skipFitBlob();
    void precedingTexts();
    void searchWindows();
    void nestedCandidatesStayShallow();

    void fitResults_data();
    void fitResults();
    void fitResultsFraming_data();
    void fitResultsFraming();
    void inflateBufferFollowsInput();

    void pointScan_data();
    void pointScan();
    void pointScanMessages();

    void figureScan_data();
    void figureScan();
    void frameScan_data();
    void frameScan();

    void sessionPointScanComparison_data();
    void sessionPointScanComparison();
    void sessionFallbacks();
    void sessionNothingFoundFails();
    void sessionFiguresAndSweep();
    void sessionFigureFromFrame_data();
    void sessionFigureFromFrame();
    void sessionRelations();
    void sessionGroups();
    void sessionFrames();
};

void TestXitSession::readString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("end");
    QTest::newRow("length 0") << XitBuilder().string("", 0).zeros(4).data << false << -1;
    QTest::newRow("length 65") << XitBuilder().string(QString(65, 'a')).data << false << -1;
    QTest::newRow("length 64") << XitBuilder().string(QString(64, 'a')).data << true << 132;
    QTest::newRow("length 64, one byte short") << XitBuilder().string(QString(64, 'a')).data.chopped(1) << false << -1;
    QTest::newRow("no marker") << QByteArray("\xFF\xFE\xFE\x01\x41\x00", 6) << false << -1;
}

void TestXitSession::readString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, end);
    QString text;
    int e = -1;
    QCOMPARE(readXitString(bytes, 0, &text, &e), ok);
    QCOMPARE(e, end);
    QVERIFY(!readXitString(bytes, -1, &text, &e));
}

void TestXitSession::classTag_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("classIndex");
    QTest::addColumn<int>("nameGap");
    QTest::newRow("Ball gap 9") << XitBuilder().object("Ball", "B1", 9).data << true << "Ball" << -1 << 9;
    QTest::newRow("Ball gap 10") << XitBuilder().object("Ball", "B1", 10).data << false << "" << -1 << 0;
    QTest::newRow("LogEntry gap 14") << XitBuilder().object("LogEntry", "Created", 14).data << true << "LogEntry" << -1 << 14;
    QTest::newRow("unknown class 32") << XitBuilder().object("Foo", "F", 32).data << true << "Foo" << -1 << 32;
    QTest::newRow("unknown class 33") << XitBuilder().object("Foo", "F", 33).data << false << "" << -1 << 0;
    QTest::newRow("hyphen") << XitBuilder().object("Fo-o", "F", 2).data << false << "" << -1 << 0;
    QTest::newRow("dot") << XitBuilder().object("Fo.o", "F", 2).data << false << "" << -1 << 0;
    QTest::newRow("space") << XitBuilder().object("Fo o", "F", 2).data << true << "Fo o" << -1 << 2;
    QTest::newRow("ref 25, byte 6") << XitBuilder().refObject(25, 6, "Frm").data << true << "Frame" << 25 << 9;
    QTest::newRow("ref 25, byte 5") << XitBuilder().classRef(25).u8(5).zeros(8).string("Frm").data << false << "" << -1 << 0;
    QTest::newRow("ref 0") << XitBuilder().refObject(0, 0, "X").data << false << "" << -1 << 0;
    QTest::newRow("ref 129") << XitBuilder().refObject(129, 0, "X").data << false << "" << -1 << 0;
    QTest::newRow("ref 7 unnamed class") << XitBuilder().refObject(7, 1, "X").data << true << "" << 7 << 14;
    QTest::newRow("FF FF, bad record") << QByteArray("\xFF\xFF\x01\x00\x00\x00\x00\x00", 8) << false << "" << -1 << 0;
}

void TestXitSession::classTag()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, className);
    QFETCH(int, classIndex);
    QFETCH(int, nameGap);
    XitObjectHeader h;
    QCOMPARE(readXitClassTag(bytes, 0, h), ok);
    QCOMPARE(h.className, className);
    QCOMPARE(h.classIndex, classIndex);
    QCOMPARE(h.nameGap, nameGap);
    QCOMPARE(h.endOffset, ok ? int(bytes.size()) : -1);
    QCOMPARE(h.tagOffset, ok ? 0 : -1);
    // Cut anywhere, the record never reads past the data.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        XitObjectHeader t;
        QVERIFY(!readXitClassTag(bytes.left(cut), 0, t));
    }
}

void TestXitSession::numberReaders()
{
    QCOMPARE(readXitInt32(QByteArray("\x00\x00\x01\x00", 4), 0), 256);
    QCOMPARE(readXitInt32(QByteArray("\x00\x00\x01", 3), 0), 0);
    QCOMPARE(readXitInt32(QByteArray("\x00\x00\x01\x00", 4), -1), 0);
    QVector3D p;
    QVERIFY(readXitPoint(XitBuilder().f64s({1e8, -1e8, 0}).data, 0, &p));
    QCOMPARE(p, QVector3D(1e8f, -1e8f, 0.0f));
    QVERIFY(!readXitPoint(XitBuilder().f64s({100000001, 0, 0}).data, 0, &p));
    QVERIFY(!readXitPoint(XitBuilder().f64s({1, 2, std::numeric_limits<double>::infinity()}).data, 0, &p));
    QVERIFY(!readXitPoint(XitBuilder().f64s({1, 2, 3}).data.chopped(1), 0, &p));
    double d = 0;
    QVERIFY(!readXitDouble(XitBuilder().f64(std::nan("")).data, 0, &d));
    std::uint16_t v = 0;
    QVERIFY(readXitInt16(QByteArray("\x34\x12", 2), 0, &v) && v == 0x1234);
    QVERIFY(!readXitInt16(QByteArray("\x34", 1), 0, &v));
    QVERIFY(collectXitStrings(QByteArray(100, 'x')).isEmpty());
    QCOMPARE(collectXitStrings(XitBuilder().string("ab").zeros(3).string("c").data), QStringList({"ab", "c"}));
}

void TestXitSession::plausibility_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<bool>("size");
    QTest::newRow("0.001") << 0.001 << false;
    QTest::newRow("0.0011") << 0.0011 << true;
    QTest::newRow("99999") << 99999.0 << true;
    QTest::newRow("100000") << 100000.0 << false;
    QTest::newRow("-5") << -5.0 << true;
    QTest::newRow("nan") << std::nan("") << false;
}

void TestXitSession::plausibility()
{
    QFETCH(double, v);
    QFETCH(bool, size);
    QCOMPARE(isPlausibleSize(v, 1.0, 1.0), size);
    QCOMPARE(isPlausibleSize(1.0, 1.0, v), size);

    const std::array<double, 12> unit = frameRows(1e7, -3, 4);
    QVERIFY(isPlausibleXitFrame(unit.data()));
    QVERIFY(!isPlausibleXitFrame(frameRows(1.00001e7, 0, 0).data()));
    QVERIFY(!isPlausibleXitFrame(frameRows(0, 0, 0, 1.5).data()));
    QVERIFY(isPlausibleXitFrame(frameRows(0, 0, 0, 1.49).data()));
    QVERIFY(!isPlausibleXitFrame(frameRows(0, 0, 0, 0.5).data()));

    QVector3D x, y;
    basisFromNormal(QVector3D(0, 0, 2), &x, &y);
    QVERIFY(near(x, QVector3D(0, -1, 0)) && near(y, QVector3D(1, 0, 0)));
    QCOMPARE(normalizeXitVector(QVector3D(0, 1.2f, 0)), QVector3D(0, 1, 0));
    QCOMPARE(normalizeXitVector(QVector3D(0, 1.000005f, 0)), QVector3D(0, 1.000005f, 0));
    QCOMPARE(normalizeXitVector(QVector3D(0, 1e-6f, 0)), QVector3D(0, 0, 0));
}

void TestXitSession::classify_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    // Unnamed objects: class index 7, which has no name.
    QTest::newRow("gap 14") << XitBuilder().refObject(7, 1, "E").data << "LogEntry";
    QTest::newRow("gap 1, origin") << XitBuilder().refObject(7, 0, "P").zeros(52).f64s({0, 0, 0}).data << "LayerItem";
    QTest::newRow("gap 1, tiny z") << XitBuilder().refObject(7, 0, "P").zeros(52).f64s({0, 0, 1e-9}).data << "Target";
    QTest::newRow("gap 9, no entry") << XitBuilder().refObject(7, 6, "F").zeros(300).data << "Frame";
    QTest::newRow("gap 9, fit block") << XitBuilder().refObject(7, 6, "C").created().zeros(150).fitBlock(cylinderTexts()).data
                                      << "Container";
    QTest::newRow("gap 9, fit block too far") << XitBuilder().refObject(7, 6, "C").created().zeros(161).fitBlock(cylinderTexts()).data
                                              << "Frame";
    QTest::newRow("gap 9, sizes") << XitBuilder().refObject(7, 6, "F").createdWithMatrix(frameRows(0, 0, 0), 3, 4).data << "Figure";
    XitBuilder run;
    run.refObject(7, 6, "C").createdWithMatrix(frameRows(0, 0, 0), 0, 0).zeros(10).u16(2);
    run.target("A", 1, 2, 3).target("B", 4, 5, 6);
    QTest::newRow("gap 9, target run") << run.data << "Container";
    XitBuilder broken;
    broken.refObject(7, 6, "C").createdWithMatrix(frameRows(0, 0, 0), 0, 0).zeros(10).u16(3);
    broken.target("A", 1, 2, 3).target("B", 4, 5, 6);
    QTest::newRow("gap 9, run short of its count") << broken.data << "Frame";
    QTest::newRow("gap 2") << XitBuilder().object("Foo", "F", 2).data << "Frame";
}

void TestXitSession::classify()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    XitObjectHeader h;
    QVERIFY(readXitClassTag(bytes, 0, h));
    h.className.clear();
    QCOMPARE(classifyXitObject(bytes, h), kind);
}

void TestXitSession::skipFitBlob()
{
    XitBuilder b;
    b.zeros(4).string("Geometry Fit Results");
    const int e = b.size();
    XitBuilder zero = b;
    zero.i32(1).i32(0).i32(1).i32(1);
    QCOMPARE(skipXitFitBlob(zero.data, 0, zero.size()), -1);
    XitBuilder big = b;
    big.i32(1).i32(1048576).i32(1).i32(1);
    QCOMPARE(skipXitFitBlob(big.data, 0, big.size()), e + 16 + 1048576);
    QCOMPARE(skipXitFitBlob(big.data, 0, 4), -1);          // marker at or after the limit
    QCOMPARE(skipXitFitBlob(big.data.chopped(1), 0, big.size()), -1);
}

void TestXitSession::precedingTexts()
{
    XitBuilder command;
    command.string("Command: fit cylinder").zeros(5).created();
    const int m1 = command.size();
    command.fitBlock(cylinderTexts());
    QVERIFY(hasPrecedingCommand(command.data, m1));

    XitBuilder named;
    named.object("Cylinder", "Cyl1", 9).created();
    const int m2 = named.size();
    named.fitBlock(cylinderTexts());
    QVERIFY(!hasPrecedingCommand(named.data, m2));
    QCOMPARE(precedingObjectName(named.data, m2), QString("Cyl1"));

    XitBuilder longName;
    longName.string(QString(48, 'n')).string(QString(49, 'x')).string("Command: x").created();
    const int m3 = longName.size();
    longName.fitBlock(cylinderTexts());
    QCOMPARE(precedingObjectName(longName.data, m3), QString(48, 'n'));
    QCOMPARE(precedingObjectName(longName.data, 0), QString());
}

// Searches that the format leaves open end at fixed windows; inside them the results are unchanged.
void TestXitSession::searchWindows()
{
    // A run element further than the element window behind the previous one breaks the run.
    for (int gap : {100, xitwindow::runElement + 10}) {
        XitBuilder b;
        b.zeros(4).u16(2).target("A", 1, 2, 3).zeros(gap).target("B", 4, 5, 6);
        int count = 0, first = -1;
        QCOMPARE(findXitTargetRun(b.data, 0, &count, &first), gap == 100);
    }
    // The object name before a fit block is looked for within its window only.
    for (int gap : {1000, xitwindow::precedingName + 10}) {
        XitBuilder b;
        b.string("Cyl7").zeros(gap);
        const int m = b.size();
        b.fitBlock(cylinderTexts());
        QCOMPARE(precedingObjectName(b.data, m), gap == 1000 ? QString("Cyl7") : QString());
    }
    // The figure's "Created" string must follow its name closely.
    for (int gap : {200, xitwindow::createdMarker + 10}) {
        XitBuilder b;
        b.object("Ball", "B1", 9).zeros(gap).createdWithMatrix(frameRows(1, 2, 3), 12.5, 0);
        QCOMPARE(scanXitFigures(b.data).size(), gap == 200 ? 1 : 0);
    }
    // A fitted figure's point container is looked for within its window.
    for (int gap : {1000, xitwindow::nextContainer + 10}) {
        XitBuilder b;
        b.zeros(gap).object("Container", "C", 9).zeros(4);
        QCOMPARE(findNextXitContainer(b.data, 0, b.size()), gap == 1000 ? gap : -1);
    }
}

// An unnamed object whose run search meets another unnamed object with its own "Created" entry
// and run, and so on: the chain must cost one level, not one stack frame per link.
void TestXitSession::nestedCandidatesStayShallow()
{
    XitBuilder b;
    const int links = 20000;
    for (int i = 0; i < links; ++i)
        b.u16(1).refObject(7, 6, "C").createdWithMatrix(frameRows(0, 0, 0), 0, 0);
    b.target("A", 1, 2, 3);
    XitObjectHeader h;
    QVERIFY(readXitClassTag(b.data, 2, h));
    h.className.clear();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(classifyXitObject(b.data, h), QString("Frame"));
    XitSession s;
    QString error;
    QVERIFY(!parseXitSession(b.data, s, &error) || s.cloud.pointCount() <= 1);
    QVERIFY(timer.elapsed() < 5000);
}

void TestXitSession::fitResults_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVector3D>("center");
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<QVector3D>("yAxis");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("length");
    QTest::addColumn<float>("halfWidth");
    const QVector3D z(0, 0, 1), y(0, 1, 0);
    QTest::newRow("cylinder rx 90") << cylinderTexts() << true << "Cylinder" << QVector3D(1, 2, 3) << QVector3D(0, -1, 0)
                                    << QVector3D(0, 0, 1) << 5.0f << 20.0f << 0.0f;
    QTest::newRow("cylinder without rotation") << cylinderTexts(QString()) << false << "" << QVector3D() << z << y << 0.0f
                                               << 0.0f << 0.0f;
    QTest::newRow("cylinder rotation 0") << cylinderTexts("Rotation: rx = 0, ry = 0, rz = 0") << true << "Cylinder"
                                         << QVector3D(1, 2, 3) << z << y << 5.0f << 20.0f << 0.0f;
    QTest::newRow("sphere") << QStringList{"Sphere Fit Results", "Center: x = 4, y = 5, z = 6", "radius=2.5"} << true << "Ball"
                            << QVector3D(4, 5, 6) << z << y << 2.5f << 0.0f << 0.0f;
    QTest::newRow("ball from translation") << QStringList{"Ball Fit Results", "Translation: x=7,y=8,z=9", "RADIUS = 1"} << true
                                           << "Ball" << QVector3D(7, 8, 9) << z << y << 1.0f << 0.0f << 0.0f;
    QTest::newRow("circle without normal") << QStringList{"Circle Fit Results", "Center: x = 1, y = 1, z = 1", "Radius = 3"}
                                           << false << "" << QVector3D() << z << y << 0.0f << 0.0f << 0.0f;
    QTest::newRow("circle") << QStringList{"Circle Fit Results", "Center: x = 1, y = 1, z = 1", "Normal: x = 0, y = 0, z = 2",
                                           "Radius = 3"}
                            << true << "Circle" << QVector3D(1, 1, 1) << z << QVector3D(1, 0, 0) << 3.0f << 0.0f << 0.0f;
    QTest::newRow("plane from rotation") << QStringList{"Plane Fit Results", "Translation: x = 1, y = 0, z = 0",
                                                        "Rotation: rx = 90, ry = 0, rz = 0"}
                                         << true << "Plane" << QVector3D(1, 0, 0) << QVector3D(0, -1, 0) << QVector3D(0, 0, 1)
                                         << 0.0f << 0.0f << 5.0f;
    QTest::newRow("plane bare") << QStringList{"Plane Fit Results", "Center: x = 1, y = 2, z = 3"} << true << "Plane"
                                << QVector3D(1, 2, 3) << z << QVector3D(1, 0, 0) << 0.0f << 0.0f << 5.0f;
    QTest::newRow("title at position 0 skipped") << QStringList{" Fit Results", "Line Fit Results", "Translation: x=1,y=2,z=3",
                                                                "Rotation: rx=0,ry=0,rz=0", "Length = 1.2.3"}
                                                 << true << "Line" << QVector3D(1, 2, 3) << z << y << 0.0f << 0.0f << 0.0f;
    QTest::newRow("line length in letters") << QStringList{"Line Fit Results", "Translation: x=1,y=2,z=3",
                                                           "Rotation: rx=0,ry=0,rz=0", "Length = ten"}
                                            << true << "Line" << QVector3D(1, 2, 3) << z << y << 0.0f << 0.0f << 0.0f;
    QTest::newRow("unknown kind") << QStringList{"Cone Fit Results", "Radius = 1"} << false << "" << QVector3D() << z << y
                                  << 0.0f << 0.0f << 0.0f;
    QTest::newRow("no title") << QStringList{"Radius = 1"} << false << "" << QVector3D() << z << y << 0.0f << 0.0f << 0.0f;
}

void TestXitSession::fitResults()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, ok);
    QFETCH(QString, kind);
    QFETCH(QVector3D, center);
    QFETCH(QVector3D, normal);
    QFETCH(QVector3D, yAxis);
    QFETCH(float, radius);
    QFETCH(float, length);
    QFETCH(float, halfWidth);
    const QByteArray bytes = XitBuilder().zeros(3).fitBlock(texts).data;
    XitFigure f;
    f.name = "untouched";
    QCOMPARE(parseXitFitResults(bytes, 3, f), ok);
    if (!ok) {
        QCOMPARE(f.name, QString("untouched"));
        return;
    }
    QCOMPARE(f.kind, kind);
    QVERIFY(f.name.isEmpty());
    QVERIFY2(near(f.center, center), qPrintable(QString("%1 %2 %3").arg(f.center.x()).arg(f.center.y()).arg(f.center.z())));
    QVERIFY(near(f.normal, normal));
    QVERIFY(near(f.yAxis, yAxis));
    QCOMPARE(f.radius, radius);
    QCOMPARE(f.length, length);
    QCOMPARE(f.halfWidth, halfWidth);
    QCOMPARE(f.halfHeight, halfWidth);
}

void TestXitSession::fitResultsFraming_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const QStringList ball{"Ball Fit Results", "Center: x=1,y=2,z=3", "Radius = 1"};
    // Padding that inflates to 3000 or 5000 bytes behind the title.
    const auto padded = [&](int bytes) {
        QStringList t = ball;
        int total = int(xitbuild::stringItems(ball).size());
        while (total + 132 <= bytes) {
            t << QString(64, '-');
            total += 132;
        }
        t << QString((bytes - total - 4) / 2, '-');
        return t;
    };
    FitBlockOptions w2small;
    w2small.w2 = 100;
    QTest::newRow("w2 100, 3000 bytes") << XitBuilder().fitBlock(padded(3000), w2small).data << true;
    QTest::newRow("w2 100, 5000 bytes") << XitBuilder().fitBlock(padded(5000), w2small).data << false;
    FitBlockOptions w0;
    w0.w0 = 0;
    QTest::newRow("w0 0") << XitBuilder().fitBlock(ball, w0).data << false;
    FitBlockOptions pk34;
    pk34.signature = QByteArray("PK\x03\x04", 4);
    QTest::newRow("PK 03 04") << XitBuilder().fitBlock(ball, pk34).data << false;
    QTest::newRow("record one byte short") << XitBuilder().fitBlock(ball).data.chopped(1) << false;
    FitBlockOptions past;
    past.w3Delta = 1;
    QTest::newRow("w3 past the end") << XitBuilder().fitBlock(ball, past).data << false;
    XitBuilder w3is46;
    w3is46.string("Geometry Fit Results").i32(1).i32(46).i32(10).i32(46).raw("PK\x01\x02").zeros(60);
    QTest::newRow("w3 46") << w3is46.data << false;
    QTest::newRow("good") << XitBuilder().fitBlock(ball).data << true;
}

void TestXitSession::fitResultsFraming()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    XitFigure f;
    QCOMPARE(parseXitFitResults(bytes, 0, f), ok);
    for (int cut = 0; cut < bytes.size(); cut += 7)
        QVERIFY(!parseXitFitResults(bytes.left(cut), 0, f));
}

// A block that claims a megabyte of output but carries a few bytes of input gets a buffer sized
// by what those bytes can produce, and the buffer is reused from block to block.
void TestXitSession::inflateBufferFollowsInput()
{
    FitBlockOptions claim;
    claim.w2 = 1048576;
    const QByteArray block = XitBuilder().fitBlock(cylinderTexts(), claim).data;
    XitBuilder many;
    for (int i = 0; i < 2000; ++i)
        many.raw(block);
    XitInflater inflater;
    int parsed = 0;
    for (int i = 0; i < 2000; ++i) {
        XitFigure f;
        parsed += parseXitFitResults(many.data, i * int(block.size()), f, inflater);
    }
    QCOMPARE(parsed, 2000);
    QVERIFY(inflater.capacity() <= std::size_t(XitInflater::maxInflatedSize(block.size())));
    QVERIFY(inflater.capacity() < 512 * 1024);
}

void TestXitSession::pointScan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<float>>("positions");
    const auto named = [](const QString& name, int distance, double x, double y, double z) {
        return XitBuilder().zeros(4).string(name).zeros(distance).f64s({x, y, z}).zeros(40).data;
    };
    QTest::newRow("P1 at 52") << named("P1", 52, 1.5, 2.5, 3.5) << QVector<float>{1.5f, 2.5f, 3.5f};
    QByteArray mostly41 = named("A1", 41, 1, 2, 3) + named("A2", 41, 4, 5, 6) + named("B1", 52, 7, 8, 9);
    QTest::newRow("vote for 41") << mostly41 << QVector<float>{1, 2, 3, 4, 5, 6};
    QTest::newRow("tie takes 52") << named("A1", 41, 1, 2, 3) + named("B1", 52, 7, 8, 9) << QVector<float>{7, 8, 9};
    QTest::newRow("WORLD") << named("WORLD", 52, 1, 2, 3) << QVector<float>{};
    QTest::newRow("world") << named("world", 52, 1, 2, 3) << QVector<float>{1, 2, 3};
    QTest::newRow("space") << named("P 1", 52, 1, 2, 3) << QVector<float>{};
    QTest::newRow("hyphen") << named("P-1", 52, 1, 2, 3) << QVector<float>{};
    QTest::newRow("11 chars") << named("P1234567890", 52, 1, 2, 3) << QVector<float>{};
    QTest::newRow("dot and underscore") << named("p_1.2", 52, 1, 2, 3) << QVector<float>{1, 2, 3};
    QTest::newRow("numeric at origin") << named("12", 52, 0, 0, 0) << QVector<float>{0, 0, 0};
    QTest::newRow("P12 at origin") << named("P12", 52, 0, 0, 0) << QVector<float>{};
    QTest::newRow("zero coordinate") << named("P1", 52, 10, 0, 5) << QVector<float>{};
    QTest::newRow("small coordinate") << named("P1", 52, 10, 0.002, 5) << QVector<float>{10, 0.002f, 5};
    QTest::newRow("100000") << named("P1", 52, 100000, 1, 1) << QVector<float>{};
    QTest::newRow("same name twice") << named("P1", 52, 1, 2, 3) + named("P1", 52, 1, 2, 3)
                                     << QVector<float>{1, 2, 3, 1, 2, 3};
    QTest::newRow("coordinates cut off") << named("P1", 52, 1, 2, 3).left(4 + 8 + 52 + 23) << QVector<float>{};
}

void TestXitSession::pointScan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<float>, positions);
    QString error;
    const std::optional<PointCloud> cloud = scanXitPoints(bytes, &error);
    QCOMPARE(cloud.has_value(), !positions.isEmpty());
    if (cloud) {
        QCOMPARE(cloud->positions, positions);
        QCOMPARE(cloud->boundsMin.x(), positions[0]);
    } else {
        QCOMPARE(error, QString("No points found in .xit"));
    }
}

void TestXitSession::pointScanMessages()
{
    QString error;
    QVERIFY(!readXitPoints("/nonexistent/dir/none.xit", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!readXitPoints("/nonexistent/dir/none.xit", nullptr));
    // A 17-unit string is never looked at, so its tail cannot pose as a name.
    QVERIFY(!scanXitPoints(XitBuilder().string(QString(17, 'a')).zeros(52).f64s({1, 2, 3}).data, nullptr));
    QTemporaryDir dir;
    const QString path = dir.filePath("p.xit");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(XitBuilder().string("P1").zeros(52).f64s({1, 2, 3}).data);
    f.close();
    QVERIFY(readXitPoints(path, nullptr));
}

void TestXitSession::figureScan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("length");
    QTest::addColumn<float>("sweep");
    QTest::addColumn<float>("halfWidth");
    QTest::addColumn<float>("halfHeight");
    const auto fig = [](const char* cls, const QString& name, const std::array<double, 12>& m, double q, double r) {
        XitBuilder b;
        b.zeros(2).object(cls, name, 9).zeros(5).createdWithMatrix(m, q, r);
        return b;
    };
    const auto unit = frameRows(1, 2, 3);
    QTest::newRow("ball") << fig("Ball", "B1", unit, 12.5, 0).data << 1 << 12.5f << 0.0f << 360.0f << 0.0f << 0.0f;
    QTest::newRow("ball Q 0") << fig("Ball", "B1", unit, 0, 0).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("ball Q 1e6") << fig("Ball", "B1", unit, 1e6, 0).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("cylinder") << fig("Cylinder", "C1", unit, 100, 20).data << 1 << 10.0f << 100.0f << 360.0f << 0.0f << 0.0f;
    QTest::newRow("cylinder R 2e6") << fig("Cylinder", "C1", unit, 100, 2e6).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("circle R 180") << fig("Circle", "K", unit, 4, 180).data << 1 << 4.0f << 0.0f << 180.0f << 0.0f << 0.0f;
    QTest::newRow("circle R 360.2") << fig("Circle", "K", unit, 4, 360.2).data << 1 << 4.0f << 0.0f << 360.0f << 0.0f << 0.0f;
    QTest::newRow("line") << fig("Line", "L", unit, 7, 0).data << 1 << 0.0f << 7.0f << 360.0f << 0.0f << 0.0f;
    QTest::newRow("plane bare") << fig("Plane", "Pl", unit, 0, 0).data << 1 << 0.0f << 0.0f << 360.0f << 5.0f << 5.0f;
    QTest::newRow("plane sized") << fig("Plane", "Pl", unit, 0, 0).newClass("Vector2D").f64s({-3, 4}).data << 1 << 0.0f << 0.0f
                                 << 360.0f << 3.0f << 4.0f;
    QTest::newRow("plane too small") << fig("Plane", "Pl", unit, 0, 0).newClass("Vector2D").f64s({0.0005, 4}).data << 1 << 0.0f
                                     << 0.0f << 360.0f << 5.0f << 5.0f;
    QTest::newRow("plane record too far") << fig("Plane", "Pl", unit, 0, 0).zeros(400).newClass("Vector2D").f64s({3, 4}).data
                                          << 1 << 0.0f << 0.0f << 360.0f << 5.0f << 5.0f;
    QTest::newRow("Default name") << fig("Ball", "xDefault1", unit, 12.5, 0).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("scaled axes") << fig("Ball", "B1", frameRows(1, 2, 3, 2), 12.5, 0).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f
                                 << 0.0f;
    QTest::newRow("at 1e6") << fig("Ball", "B1", frameRows(1e6, 0, 0), 12.5, 0).data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("matrix cut off") << fig("Ball", "B1", unit, 12.5, 0).data.left(150) << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    XitBuilder longName;
    longName.zeros(2).newClass("Ball").zeros(9).string("B", 255);
    QTest::newRow("name past the end") << longName.data << 0 << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
}

void TestXitSession::figureScan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(float, radius);
    QFETCH(float, length);
    QFETCH(float, sweep);
    QFETCH(float, halfWidth);
    QFETCH(float, halfHeight);
    const QVector<XitFigure> figures = scanXitFigures(bytes);
    QCOMPARE(figures.size(), count);
    if (count == 0)
        return;
    const XitFigure& f = figures[0];
    QCOMPARE(f.center, QVector3D(1, 2, 3));
    QCOMPARE(f.radius, radius);
    QCOMPARE(f.length, length);
    QCOMPARE(f.sweepDegrees, sweep);
    QCOMPARE(f.halfWidth, halfWidth);
    QCOMPARE(f.halfHeight, halfHeight);
}

void TestXitSession::frameScan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    const auto frame = [](const QString& name, const std::array<double, 12>& m) {
        return XitBuilder().zeros(2).object("Frame", name, 9).createdWithMatrix(m, 0, 0).data;
    };
    QTest::newRow("at 9999999") << frame("F1", frameRows(9999999, 0, 0)) << 1;
    QTest::newRow("at 1e7") << frame("F1", frameRows(1e7, 0, 0)) << 0;
    QTest::newRow("scaled axes") << frame("F1", frameRows(0, 0, 0, 2)) << 0;
    QTest::newRow("65-character name") << frame(QString(65, 'f'), frameRows(0, 0, 0)) << 0;
    std::array<double, 12> stretched = frameRows(0, 0, 0);
    stretched[5] = 1.2;   // y axis (0, 1.2, 0)
    QTest::newRow("stretched axis") << frame("F1", stretched) << 1;
}

void TestXitSession::frameScan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const QVector<XitFrame> frames = scanXitFrames(bytes);
    QCOMPARE(frames.size(), count);
    if (count)
        QCOMPARE(frames[0].yAxis, QVector3D(0, 1, 0));

    QTemporaryDir dir;
    QVector<XitFrame> kept(3);
    QVERIFY(!readXitFrames(dir.filePath("missing.xit"), kept));
    QCOMPARE(kept.size(), 3);
}

void TestXitSession::sessionPointScanComparison_data()
{
    QTest::addColumn<int>("walkPoints");
    QTest::addColumn<int>("barePoints");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("4 against 9") << 4 << 5 << 9 << false;
    QTest::newRow("5 against 10") << 5 << 5 << 5 << true;
    QTest::newRow("10, no comparison") << 10 << 11 << 10 << true;
}

void TestXitSession::sessionPointScanComparison()
{
    QFETCH(int, walkPoints);
    QFETCH(int, barePoints);
    QFETCH(int, expected);
    QFETCH(bool, grouped);
    XitBuilder b = collectionWithTargets(walkPoints);
    addBareNames(b, barePoints);
    b.zeros(2).object("PointToPointRel", "R1", 3).zeros(16).i32be(5).i32be(5);
    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QCOMPARE(int(s.cloud.pointCount()), expected);
    QCOMPARE(s.pointGroups.size(), expected);
    QCOMPARE(s.pointGroups[0], grouped ? 0 : -1);
    QCOMPARE(s.groupNames.isEmpty(), !grouped);
    QCOMPARE(s.relations.size(), 1);
    QCOMPARE(s.cloud.boundsMin.x(), 1.5f);
}

void TestXitSession::sessionFallbacks()
{
    // Named points and a frame, but no collection: the plain scans decide.
    XitBuilder scanned;
    addBareNames(scanned, 3);
    scanned.zeros(2).object("Frame", "F1", 9).createdWithMatrix(frameRows(1, 2, 3), 0, 0);
    XitSession s;
    QVERIFY(parseXitSession(scanned.data, s));
    QCOMPARE(int(s.cloud.pointCount()), 3);
    QCOMPARE(s.pointGroups, QVector<int>({-1, -1, -1}));
    QVERIFY(s.groupNames.isEmpty());
    QCOMPARE(s.frames.size(), 1);

    // Neither a collection nor a point name.
    QString error;
    XitSession untouched;
    QVERIFY(!parseXitSession(QByteArray(500, '\x07'), untouched, &error));
    QVERIFY(untouched.isEmpty());
    QCOMPARE(error, QString("No points found in .xit"));

    QVERIFY(!readXitSession("/nonexistent/none.xit", s, &error));
    QCOMPARE(int(s.cloud.pointCount()), 3);   // unopened file: the session is left as it was
    QVERIFY(!error.isEmpty());

    QTemporaryDir dir;
    QFile f(dir.filePath("s.xit"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(collectionWithTargets(12).data);
    f.close();
    QVERIFY(readXitSession(f.fileName(), s));
    QCOMPARE(int(s.cloud.pointCount()), 12);
}

// A collection file that yields nothing is a failed read with a message, not an empty success.
void TestXitSession::sessionNothingFoundFails()
{
    XitBuilder b;
    b.zeros(8).object("Collection", "Empty", 1).zeros(100).object("Container", "C", 9).zeros(40);
    XitSession s;
    QString error;
    QVERIFY(!parseXitSession(b.data, s, &error));
    QVERIFY(s.isEmpty());
    QVERIFY(s.groupNames.isEmpty());
    QCOMPARE(error, QString("No points, figures, frames or relationships found in .xit"));
    // A relationship alone is something.
    b.zeros(2).object("GroupAssociation", "G", 2).string("Target group");
    QVERIFY(parseXitSession(b.data, s, &error));
    QCOMPARE(s.relations.size(), 1);
    QCOMPARE(s.relations[0].target, QString("Target group"));
}

void TestXitSession::sessionFiguresAndSweep()
{
    XitBuilder b = collectionWithTargets(12);
    // A fitted cylinder under its own object, and its block met again by the sweep.
    b.zeros(2).object("Cylinder", "Cyl1", 9).created().zeros(20).fitBlock(cylinderTexts());
    // Its point container follows; a second fitted figure of the same name reuses the group.
    b.zeros(2).object("Container", "CylPts", 9).zeros(4).u16(2).target("C1", 1, 1, 1).target("C2", 2, 2, 2);
    // A block behind a command text is left out of the sweep.
    b.zeros(4).string("Command: fit").zeros(3).created().fitBlock({"Ball Fit Results", "Center: x=1,y=1,z=1", "Radius=2"});
    // A block met only by the sweep, named by the nearest text before it.
    b.zeros(4).string("Sph9").zeros(30).created().fitBlock({"Ball Fit Results", "Center: x=9,y=9,z=9", "Radius=3"});
    // The same cylinder again, centre 0.0009 away: a duplicate; 0.002 away: a new figure.
    b.zeros(4).string("CylDup").zeros(4).fitBlock(
        {"Cylinder Fit Results", "Translation: x = 1.0009, y = 2, z = 3", "Radius = 5.0005", "Rotation: rx=0,ry=0,rz=0"});
    b.zeros(4).string("CylFar").zeros(4).fitBlock(
        {"Cylinder Fit Results", "Translation: x = 1.002, y = 2, z = 3", "Radius = 5", "Rotation: rx=0,ry=0,rz=0"});

    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QStringList names;
    for (const XitFigure& f : s.figures)
        names << f.kind + ":" + f.name;
    QCOMPARE(names, QStringList({"Cylinder:Cyl1", "Ball:Sph9", "Cylinder:CylFar"}));
    QCOMPARE(s.groupNames, QVector<QString>({"Pts", "Cyl1", "CylPts"}));
    QCOMPARE(s.groupParents, QVector<int>({-1, 0, 1}));
    QCOMPARE(int(s.cloud.pointCount()), 14);
    QCOMPARE(s.pointGroups.mid(12), QVector<int>({2, 2}));
}

void TestXitSession::sessionFigureFromFrame_data()
{
    QTest::addColumn<QByteArray>("cls");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("r");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("length");
    QTest::addColumn<float>("sweep");
    QTest::newRow("circle R 90") << QByteArray("Circle") << 4.0 << 90.0 << true << 4.0f << 0.0f << 90.0f;
    QTest::newRow("circle R 400") << QByteArray("Circle") << 4.0 << 400.0 << true << 4.0f << 0.0f << 360.0f;
    QTest::newRow("cylinder") << QByteArray("Cylinder") << 50.0 << 20.0 << true << 10.0f << 50.0f << 360.0f;
    QTest::newRow("cylinder R 0") << QByteArray("Cylinder") << 50.0 << 0.0 << false << 0.0f << 0.0f << 0.0f;
    QTest::newRow("line") << QByteArray("Line") << 8.0 << 0.0 << true << 0.0f << 8.0f << 360.0f;
    QTest::newRow("ball Q nan") << QByteArray("Ball") << std::nan("") << 0.0 << false << 0.0f << 0.0f << 0.0f;
    QTest::newRow("plane") << QByteArray("Plane") << 0.0 << 0.0 << true << 0.0f << 0.0f << 360.0f;
}

void TestXitSession::sessionFigureFromFrame()
{
    QFETCH(QByteArray, cls);
    QFETCH(double, q);
    QFETCH(double, r);
    QFETCH(bool, kept);
    QFETCH(float, radius);
    QFETCH(float, length);
    QFETCH(float, sweep);
    XitBuilder b = collectionWithTargets(10);
    b.zeros(2).object(cls, "Fig", 9).createdWithMatrix(frameRows(4, 5, 6), q, r);
    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QCOMPARE(s.figures.size(), kept ? 1 : 0);
    if (!kept)
        return;
    const XitFigure& f = s.figures[0];
    QCOMPARE(f.kind, QString::fromLatin1(cls));
    QCOMPARE(f.name, QString("Fig"));
    QCOMPARE(f.center, QVector3D(4, 5, 6));
    QCOMPARE(f.normal, QVector3D(0, 0, 1));
    QCOMPARE(f.radius, radius);
    QCOMPARE(f.length, length);
    QCOMPARE(f.sweepDegrees, sweep);
    QCOMPARE(f.halfWidth, 0.0f);
}

void TestXitSession::sessionRelations()
{
    XitBuilder b = collectionWithTargets(10);
    const auto rel = [&](std::int32_t x, std::int32_t y) {
        b.zeros(2).object("PointToObjectRel", "R", 5).zeros(16).i32be(x).i32be(y);
    };
    rel(5, 5);
    rel(0, 7);
    rel(1000000, 999999);
    b.zeros(2).object("PointToObjectRel", "Cut", 5).zeros(16).i32be(3);   // second id past the end
    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QCOMPARE(s.relations.size(), 4);
    QCOMPARE(s.relations[0].refs, QVector<int>({5}));
    QCOMPARE(s.relations[1].refs, QVector<int>({7}));
    QCOMPARE(s.relations[2].refs, QVector<int>({999999}));
    QCOMPARE(s.relations[3].refs, QVector<int>({3}));
    QCOMPARE(s.relations[0].className, QString("PointToObjectRel"));
}

void TestXitSession::sessionGroups()
{
    // Two collections in a row; a container with a "Created" entry reads its run at +113.
    XitBuilder b;
    b.zeros(8).object("Collection", "First", 1).target("A", 1, 2, 3);
    b.object("Collection", "Second", 1).target("B", 4, 5, 6);
    b.zeros(2).object("Container", "Box", 9).createdWithMatrix(frameRows(0, 0, 0), 0, 0).zeros(10).u16(3);
    for (int i = 0; i < 3; ++i)
        b.target(QStringLiteral("C%1").arg(i), 7 + i, 8, 9);
    for (int i = 0; i < 6; ++i)
        b.target(QStringLiteral("D%1").arg(i), 1, 1, 1 + i);
    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QCOMPARE(s.groupNames, QVector<QString>({"First", "Second", "Box"}));
    QCOMPARE(s.groupParents, QVector<int>({-1, -1, 1}));
    QCOMPARE(s.pointGroups, QVector<int>({0, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1}));
    for (int i : s.pointGroups)
        QVERIFY(i >= -1 && i < s.groupNames.size());
}

void TestXitSession::sessionFrames()
{
    XitBuilder b = collectionWithTargets(10);
    b.refObject(25, 6, "Frm1").createdWithMatrix(frameRows(1, 2, 3), 0, 0);
    b.refObject(25, 6, "Big").createdWithMatrix(frameRows(0, 0, 0, 2), 0, 0);
    b.zeros(2).object("Frame", "Frm2", 9).zeros(150).createdWithMatrix(frameRows(4, 5, 6), 0, 0);
    XitSession s;
    QVERIFY(parseXitSession(b.data, s));
    QCOMPARE(s.frames.size(), 2);
    QCOMPARE(s.frames[0].name, QString("Frm1"));
    QCOMPARE(s.frames[0].origin, QVector3D(1, 2, 3));
    QCOMPARE(s.frames[1].origin, QVector3D(4, 5, 6));
    QCOMPARE(s.frames[1].zAxis, QVector3D(0, 0, 1));
}

QTEST_MAIN(TestXitSession)
#include "tst_xit_session.moc"
