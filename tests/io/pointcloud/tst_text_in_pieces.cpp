// Delimited text and the vertex lines of ASCII PLY are parsed in pieces on all cores: the points,
// their colours and the message for a damaged file are what reading the lines one by one in file
// order gives, wherever the pieces and slices happen to be cut.
#include "io/pointcloud/DelimitedTextReader.h"
#include "io/pointcloud/PlyReader.h"
#include "io/pointcloud/TextNumbers.h"

#include "FixtureFiles.h"

#include <QtTest/QtTest>

#include <cstdlib>

namespace {

constexpr int kLines = 700000;  // about 20 MB: several pieces, each cut into slices

enum class Colour { None, UnitRange, TurnsFullRangeLate, OneMissingLate };

struct Expected {
    QVector<float> positions;
    QVector<std::uint8_t> colours;
};

// The file and, worked out line by line the way the reader defines it, what it must give. With
// `gaps`, lines that give no point (a comment, a blank line, a line short of a coordinate, a
// value no float holds) stand between the points, so that every slice's points move down.
QByteArray makeFile(Colour colour, Expected& expected, bool gaps = false)
{
    QByteArray out;
    out.reserve(kLines * 32);
    bool unit = true;
    bool colours = colour != Colour::None;
    for (int i = 0; i < kLines; ++i) {
        if (gaps && i % 37 == 5) out += "# note\n\n1 2\n1e300 0 0 0.5 0.5 0.5\n";
        // Decimals that a float cannot hold exactly, so that a double rounding would show.
        const QByteArray xs[3] = {QByteArray::number(i * 0.0173 - 5000.0, 'f', 4),
                                  QByteArray::number((i % 1013) * 1.1 + 0.05, 'f', 3),
                                  QByteArray::number(-i * 3.3e-3, 'g', 9)};
        out += xs[0] + ' ' + xs[1] + ' ' + xs[2];
        for (const QByteArray& x : xs) expected.positions << float(std::strtod(x.constData(), nullptr));
        if (colour == Colour::None) {
            out += '\n';
            continue;
        }
        if (colour == Colour::OneMissingLate && i == kLines * 9 / 10) {
            out += '\n';
            colours = false;
            continue;
        }
        double rgb[3] = {(i % 7) / 6.0, (i % 3) / 2.0, 1.0};
        if (colour == Colour::TurnsFullRangeLate && i == kLines * 2 / 3) rgb[2] = 200.0;
        out += ' ' + QByteArray::number(rgb[0], 'g', 6) + ' ' + QByteArray::number(rgb[1], 'g', 6) + ' '
               + QByteArray::number(rgb[2], 'g', 6) + '\n';
        if (!colours) continue;
        if (unit && (rgb[0] > 1.0 || rgb[1] > 1.0 || rgb[2] > 1.0)) {
            unit = false;
            for (std::uint8_t& c : expected.colours) c = c == 255 ? 1 : 0;
        }
        for (double v : rgb)
            expected.colours << textnumbers::clampToByte(std::strtod(QByteArray::number(v, 'g', 6), nullptr) * (unit ? 255.0 : 1.0));
    }
    if (!colours) expected.colours.clear();
    return out;
}

// The bounds, bit for bit, as one pass over the points in order gives them.
bool sameBoundsAsOnePass(const PointCloud& cloud)
{
    PointCloud one;
    one.positions = cloud.positions;
    one.updateBounds();
    const float got[6] = {cloud.boundsMin.x(), cloud.boundsMin.y(), cloud.boundsMin.z(),
                          cloud.boundsMax.x(), cloud.boundsMax.y(), cloud.boundsMax.z()};
    const float want[6] = {one.boundsMin.x(), one.boundsMin.y(), one.boundsMin.z(),
                           one.boundsMax.x(), one.boundsMax.y(), one.boundsMax.z()};
    return std::memcmp(got, want, sizeof got) == 0;
}

DelimitedImportOptions options(bool colours)
{
    DelimitedImportOptions o;
    o.delimiter = QLatin1Char(' ');
    o.x = 0;
    o.y = 1;
    o.z = 2;
    if (colours) {
        o.r = 3;
        o.g = 4;
        o.b = 5;
    }
    return o;
}

}  // namespace

class TestTextInPieces : public QObject {
    Q_OBJECT
private slots:
    void sameAsLineByLine_data();
    void sameAsLineByLine();
    void firstBadLineInFileOrder_data();
    void firstBadLineInFileOrder();
    void plyVertices_data();
    void plyVertices();

private:
    QTemporaryDir m_dir;
};

void TestTextInPieces::sameAsLineByLine_data()
{
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("gaps");
    QTest::newRow("no colours") << int(Colour::None) << false;
    QTest::newRow("colours 0-1") << int(Colour::UnitRange) << false;
    QTest::newRow("a value above 1 late: the whole file reads 0-255") << int(Colour::TurnsFullRangeLate) << false;
    QTest::newRow("one point without colour late: none has colours") << int(Colour::OneMissingLate) << false;
    QTest::newRow("lines without a point between") << int(Colour::None) << true;
    QTest::newRow("lines without a point, a value above 1 late") << int(Colour::TurnsFullRangeLate) << true;
}

void TestTextInPieces::sameAsLineByLine()
{
    QFETCH(int, colour);
    QFETCH(bool, gaps);
    Expected expected;
    const QByteArray bytes = makeFile(Colour(colour), expected, gaps);
    const QString path = fixtures::write(m_dir, QStringLiteral("cloud.txt"), bytes);
    QString error;
    const std::optional<PointCloud> cloud = readDelimitedPoints(path, options(colour != int(Colour::None)), &error);
    QVERIFY2(cloud, qPrintable(error));
    QCOMPARE(cloud->positions.size(), expected.positions.size());
    // Bit for bit: memcmp, not a comparison with tolerance.
    QVERIFY(std::memcmp(cloud->positions.constData(), expected.positions.constData(),
                        std::size_t(expected.positions.size()) * sizeof(float)) == 0);
    QCOMPARE(cloud->colors, expected.colours);
    QVERIFY(sameBoundsAsOnePass(*cloud));
}

void TestTextInPieces::firstBadLineInFileOrder_data()
{
    QTest::addColumn<double>("tooManyAt");  // fraction of the lines; < 0: none
    QTest::addColumn<double>("tooLongAt");
    QTest::addColumn<QString>("message");
    QTest::newRow("too many columns first") << 0.6 << 0.9 << "Too many columns";
    QTest::newRow("too long first") << 0.9 << 0.6 << "Line too long";
    QTest::newRow("both in the first slice of a piece") << 0.30001 << 0.3 << "Line too long";
    QTest::newRow("only near the end") << -1.0 << 0.99999 << "Line too long";
}

void TestTextInPieces::firstBadLineInFileOrder()
{
    QFETCH(double, tooManyAt);
    QFETCH(double, tooLongAt);
    QFETCH(QString, message);
    Expected ignored;
    QByteArray bytes = makeFile(Colour::None, ignored);
    // Put the damage in at line starts, the later one first so that the earlier offset holds.
    QList<QPair<qsizetype, QByteArray>> damage;
    QByteArray many;
    for (int i = 0; i < 1100; ++i) many += "1 ";
    damage << qMakePair(qsizetype(tooManyAt * bytes.size()), many + "\n");
    damage << qMakePair(qsizetype(tooLongAt * bytes.size()), QByteArray(70000, '7') + "\n");
    std::sort(damage.begin(), damage.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, text] : damage) {
        if (at < 0) continue;
        const qsizetype lineStart = bytes.lastIndexOf('\n', at) + 1;
        bytes.insert(lineStart, text);
    }
    const QString path = fixtures::write(m_dir, QStringLiteral("damaged.txt"), bytes);
    QString error;
    QVERIFY(!readDelimitedPoints(path, options(false), &error));
    QCOMPARE(error, message);
}

void TestTextInPieces::plyVertices_data()
{
    QTest::addColumn<QString>("damage");  // what replaces one vertex line, or "" for none
    QTest::addColumn<double>("at");       // fraction of the vertex lines
    QTest::addColumn<int>("extraDeclared");
    QTest::addColumn<QString>("message");  // %1: the file line of the damage; "" for success
    QTest::newRow("faces follow in the same piece") << "" << 0.0 << 0 << "";
    QTest::newRow("a line of two values late") << "1 2" << 0.8 << 0 << "Line %1: 2 values where the vertex has 6";
    QTest::newRow("two bad lines: the first one counts") << "1 2 3 4 5 6 7" << 0.35 << 0
                                                         << "Line %1: 7 values where the vertex has 6";
    QTest::newRow("count past the vertex lines") << "" << 0.0 << 5 << "Line %1: 4 values where the vertex has 6";
}

// Colours, a non-finite vertex left out, and faces after the vertices; damage placed by line.
void TestTextInPieces::plyVertices()
{
    QFETCH(QString, damage);
    QFETCH(double, at);
    QFETCH(int, extraDeclared);
    QFETCH(QString, message);
    QByteArray body;
    QVector<float> positions;
    QVector<std::uint8_t> colours;
    const int damagedLine = damage.isEmpty() ? -1 : int(at * kLines);
    for (int i = 0; i < kLines; ++i) {
        if (i == damagedLine) {
            body += damage.toLatin1() + '\n';
            continue;
        }
        if (damagedLine >= 0 && i == int(0.9 * kLines)) {  // a second bad line after the first
            body += "9\n";
            continue;
        }
        const QByteArray xs[3] = {QByteArray::number(i * 0.0173 - 5000.0, 'f', 4),
                                  i == 1000 ? QByteArray("nan") : QByteArray::number((i % 1013) * 1.1 + 0.05, 'f', 3),
                                  QByteArray::number(-i * 3.3e-3, 'g', 9)};
        body += xs[0] + ' ' + xs[1] + ' ' + xs[2] + ' ' + QByteArray::number(i % 256) + ' ' + QByteArray::number(i % 7)
                + " 300\n";
        if (i == 1000) continue;
        for (const QByteArray& x : xs) positions << float(std::strtod(x.constData(), nullptr));
        colours << std::uint8_t(i % 256) << std::uint8_t(i % 7) << std::uint8_t(300 % 256);
    }
    const int faces = 20;
    for (int f = 0; f < faces; ++f) body += "3 0 1 2\n";
    const QByteArray header = "ply\nformat ascii 1.0\nelement vertex " + QByteArray::number(kLines + extraDeclared)
                              + "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                                "property uchar green\nproperty uchar blue\nelement face "
                              + QByteArray::number(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
    const QString path = fixtures::write(m_dir, QStringLiteral("cloud.ply"), header + body);
    QString error;
    const std::optional<PointCloud> cloud = readPly(path, &error);
    const int headerLines = 12;
    if (!message.isEmpty()) {
        QVERIFY(!cloud);
        const int line = damagedLine >= 0 ? damagedLine : kLines;  // the first face line
        QCOMPARE(error, message.arg(headerLines + line + 1));
        return;
    }
    QVERIFY2(cloud, qPrintable(error));
    QCOMPARE(cloud->positions.size(), positions.size());
    QVERIFY(std::memcmp(cloud->positions.constData(), positions.constData(),
                        std::size_t(positions.size()) * sizeof(float)) == 0);
    QCOMPARE(cloud->colors, colours);
    QVERIFY(sameBoundsAsOnePass(*cloud));
}

QTEST_GUILESS_MAIN(TestTextInPieces)
#include "tst_text_in_pieces.moc"
