/*
 * Tests readPly() from both sides: input it must refuse with an exact message, and input it must
 * turn into exact positions, colours and bounds. Most cases assemble the PLY bytes in memory,
 * write them into a temporary directory and read them back through the path. Small tables of rows
 * cover the header rules and value conversions. A large random cloud is compared with a reference
 * built record by record, and further tests pin the progress callback, cancelling and an absurd
 * vertex count. The last test reads shared sample files and compares point count, bounds and
 * presence of colours.
 */
#include "io/pointcloud/PlyReader.h"

#include "FixtureFiles.h"
#include "common/SharedData.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest/QtTest>
#include <cmath>
#include <limits>

namespace {

using Positions = QVector<float>;
using Colours = QVector<std::uint8_t>;

// The body has to end in a newline, because end_header is appended straight after it. It is taken
// as a C string and so ends at the first zero byte; binary vertex data must be added to the
// result, not passed in here.
QByteArray header(const char* format, const char* body)
{
    return QByteArray("ply\nformat ") + format + " 1.0\n" + body + "end_header\n";
}

// Vertex i is the line "i 0 0", so all points are finite and distinct. For counts up to 10 each
// vertex line is six bytes long including the newline, which the short-file row relies on when it
// chops six bytes.
QByteArray asciiXyz(int count)
{
    // The temporary behind constData() lives until the end of this full expression, and header()
    // has copied the text by then. Keeping the pointer in a variable for later use would leave it
    // dangling.
    QByteArray b = header("ascii", QByteArray("element vertex " + QByteArray::number(count)
                                               + "\nproperty float x\nproperty float y\nproperty float z\n")
                                       .constData());
    for (int i = 0; i < count; ++i) b += QByteArray::number(i) + " 0 0\n";
    return b;
}

// Records are three floats, 12 bytes, with no padding: vertex i is (i, 1, 2). The truncation and
// progress rows count in these 12-byte records, so another property here changes their expected
// numbers.
QByteArray binaryXyz(int count)
{
    fixtures::Bytes body;
    for (int i = 0; i < count; ++i) body.f32(float(i)).f32(1.0f).f32(2.0f);
    // The records are joined on as a QByteArray with its own length. Passed through header() they
    // would be cut at once, since x of the first vertex is 0.0f and consists of zero bytes.
    return header("binary_little_endian", QByteArray("element vertex " + QByteArray::number(count)
                                                      + "\nproperty float x\nproperty float y\nproperty float z\n")
                                              .constData())
        + body.data;
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot named like a test plus _data first to
// fill its table. A new test therefore needs a slot here, and its table must keep the matching
// name.
class TestPlyReader : public QObject {
    Q_OBJECT
private slots:
    void failures_data();
    void failures();
    void reads_data();
    void reads();
    void binaryLayoutsOverManyBlocks_data();
    void binaryLayoutsOverManyBlocks();
    void hugeDeclaredCountFailsAtOnce();
    void progressCalls_data();
    void progressCalls();
    void cancel_data();
    void cancel();
    void samples_data();
    void samples();

private:
    // One directory serves the whole run and is removed with the test object. The tests that write
    // files use a fixed name each, and a table-driven test uses the same name again for its next
    // row.
    QTemporaryDir m_dir;
};

// Each row pairs file contents with the complete error text. The comparison is exact, so rewording
// a message in the reader means changing it here too. Rows are built to hold a single fault where
// possible, so that the message cannot come from another check.
void TestPlyReader::failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const char* xyz = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";

    QTest::newRow("upper-case magic") << QByteArray("PLY\nformat ascii 1.0\n") << "Not a PLY file";
    QTest::newRow("empty file") << QByteArray() << "Not a PLY file";
    QTest::newRow("short first line") << QByteArray("pl\n") << "Not a PLY file";
    // The header breaks off without coordinates or end_header, yet the byte order is what must be
    // reported. The format line has to be judged before those gaps are.
    QTest::newRow("big-endian before any element")
        << QByteArray("ply\nformat binary_big_endian 1.0\nelement vertex 1\n") << "Big-endian PLY not supported";
    QTest::newRow("unknown type") << header("ascii", "element vertex 1\nproperty real x\n")
                                  << "Unknown property type: real";
    QTest::newRow("no vertex element") << header("ascii", "element face 1\nproperty float x\n") << "No vertex element";
    // A declared count of zero gives the same message as having no vertex element, so callers
    // never receive an empty cloud as a success.
    QTest::newRow("vertex count 0") << header("binary_little_endian",
                                              "element vertex 0\nproperty float x\nproperty float y\nproperty float z\n")
                                    << "No vertex element";
    // The data line holds two values for two properties and would be well formed by itself; only
    // the absent z property can cause the refusal.
    QTest::newRow("missing z") << header("ascii", "element vertex 1\nproperty float x\nproperty float y\n") + "1 2\n"
                               << "Missing x/y/z properties";
    QTest::newRow("unknown format") << header("weird", xyz) + "1 2 3\n" << "Unknown PLY format";
    // Only the binary form refuses a list inside the vertex element. The same property in an ASCII
    // file is accepted, as the "ascii list in vertex" row of reads_data() shows.
    QTest::newRow("binary list in vertex")
        << header("binary_little_endian", "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                                          "property list uchar int idx\n")
        << "List property in vertex unsupported";
    QTest::newRow("binary without end_header")
        << QByteArray("ply\nformat binary_little_endian 1.0\n") + xyz << "File ends early: 0 of 1 points";
    // Three records take 36 bytes and 35 are left. That makes 35 / 12 = 2 whole records, and the
    // partial third one is not counted.
    QTest::newRow("binary short by one byte")
        << binaryXyz(3).chopped(1) << "File ends early: 2 of 3 points";
    QTest::newRow("negative vertex count") << header("ascii", "element vertex -5\nproperty float x\n"
                                                              "property float y\nproperty float z\n")
                                           << "Invalid vertex count";
    QTest::newRow("vertex count not a number") << header("binary_little_endian", "element vertex many\nproperty float x\n"
                                                                                  "property float y\nproperty float z\n")
                                               << "Invalid vertex count";
    // A header alone is not an empty success: the vertex data is missing.
    QTest::newRow("ascii without end_header") << QByteArray("ply\nformat ascii 1.0\n") + xyz
                                              << "File ends early: 0 of 1 points";
    // ASCII vertex data that stops before the declared count fails like binary data does; a line
    // whose tokens do not match the vertex properties is named by its number in the file.
    QTest::newRow("short ascii file") << asciiXyz(3).chopped(6) << "File ends early: 2 of 3 points";
    QTest::newRow("ascii count larger than the vertex lines, faces follow")
        << header("ascii", "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                           "element face 1\nproperty list uchar int vertex_indices\n")
               + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"
        << "Line 13: 4 values where the vertex has 3";
    QTest::newRow("ascii vertex line with a token too many")
        << header("ascii", "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n")
               + "1 2 3\n4 5 6 7\n"
        << "Line 9: 4 values where the vertex has 3";
    QTest::newRow("ascii vertex line of two values after a face")
        << header("ascii", "element face 1\nproperty list uchar int vertex_indices\n"
                           "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n")
               + "3 0 1 2\n1 2 3\n4 5\n"
        << "Line 12: 2 values where the vertex has 3";
    // The second vertex has enough numbers for x, y and z, but the unused intensity takes a token
    // too. Without the check the values would shift by one property.
    QTest::newRow("ascii vertex line short of a property")
        << header("ascii", "element vertex 2\nproperty float x\nproperty float intensity\nproperty float y\n"
                           "property float z\n")
               + "1 0.5 2 3\n1 2 3\n"
        << "Line 10: 3 values where the vertex has 4";
    // The expected number includes the list: 3 coordinates, 1 count and 99999 entries make 100003,
    // while the line has 6 tokens. A count taken from the file must not lead the reader past the
    // end of the line.
    QTest::newRow("ascii list in vertex, count past the line end")
        << header("ascii", "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                           "property list uchar int idx\n") + "1 2 3 99999 7 8\n4 5 6 0\n"
        << "Line 9: 6 values where the vertex has 100003";
    // The limit on header lines holds for comments too, although their text carries no data.
    QTest::newRow("header line over the cap")
        << QByteArray("ply\nformat ascii 1.0\ncomment ") + QByteArray(70000, 'a') + "\n" << "PLY header too long";
    // The 2 MiB of digits contain no newline, so the reader has to give up by length and cannot
    // wait for the line to end.
    QTest::newRow("ascii data line over the cap") << header("ascii", xyz) + QByteArray(2 * 1024 * 1024, '1')
                                                  << "Line too long";
    {
        // The twelve zero bytes after the count would be a valid vertex at the origin. If -1 were
        // treated as an empty list the read would succeed, so the row fails unless the count
        // itself is refused.
        fixtures::Bytes body;
        body.u8(255);  // a signed char count of -1
        QTest::newRow("negative list count before vertices")
            << header("binary_little_endian", "element face 1\nproperty list char int idx\n"
                                              "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n")
                   + body.data + QByteArray(12, '\0')
            << "Invalid PLY list count";
    }
    {
        // 0x7fffffff entries of four bytes are about 8.6 GB to skip, with 12 bytes left in the
        // file. The skip must end in "0 of 1 points" and not wrap round to a position inside the
        // file.
        fixtures::Bytes body;
        body.put<std::uint32_t>(0x7fffffffu);
        QTest::newRow("list count beyond the file")
            << header("binary_little_endian", "element face 1\nproperty list uint int idx\n"
                                              "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n")
                   + body.data + QByteArray(12, '\0')
            << "File ends early: 0 of 1 points";
    }
    {
        // The first vertex has NaN as x, the second infinity as y. One bad coordinate is enough to
        // drop a vertex, and a cloud with no vertex left counts as a failure.
        fixtures::Bytes body;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        body.f32(nan).f32(0).f32(0).f32(0).f32(std::numeric_limits<float>::infinity()).f32(0);
        QTest::newRow("only non-finite vertices")
            << header("binary_little_endian",
                      "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n")
                   + body.data
            << "No finite vertex coordinates";
    }
}

void TestPlyReader::failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = fixtures::write(m_dir, QStringLiteral("f.ply"), bytes);
    QString error;
    QVERIFY(!readPly(path, &error).has_value());
    QCOMPARE(error, message);
    QVERIFY(!readPly(path, nullptr).has_value());  // no message asked for: still no cloud
}

// Positions and colours are flat lists with three entries per kept vertex. An empty colour list
// means that the cloud must have none, not that colours go unchecked.
void TestPlyReader::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Positions>("positions");
    QTest::addColumn<Colours>("colours");

    QTest::newRow("ply CR LF, property before element ignored")
        << QByteArray("ply\r\nformat ascii 1.0\r\nproperty float q\r\nelement vertex 1\r\nproperty float x\r\n"
                      "property float y\r\nproperty float z\r\nend_header\r\n1 2 3\r\n")
        << Positions{1, 2, 3} << Colours{};
    // Fractions are cut off, then the low eight bits are kept: 300 - 256 = 44, -1 becomes 255,
    // 255.9 becomes 255 and 256 becomes 0. Values that no integer can hold, here 1e300 and nan,
    // give 0. Colours are not clamped.
    QTest::newRow("ascii colour truncation and low byte")
        << header("ascii", "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                           "property float red\nproperty float green\nproperty float blue\n")
               + "0 0 0 1.0 300 -1\n1 1 1 255.9 256 1e300\n2 2 2 nan 7.7 +8\n"
        << Positions{0, 0, 0, 1, 1, 1, 2, 2, 2} << Colours{1, 44, 255, 255, 0, 0, 0, 7, 8};
    QTest::newRow("r g b names") << header("ascii", "element vertex 1\nproperty float x\nproperty float y\n"
                                                    "property float z\nproperty uchar r\nproperty uchar g\n"
                                                    "property uchar b\n") + "1 2 3 4 5 6\n"
                                 << Positions{1, 2, 3} << Colours{4, 5, 6};
    // Long and short colour names may be mixed, so each channel is looked up by itself.
    QTest::newRow("red green b") << header("ascii", "element vertex 1\nproperty float x\nproperty float y\n"
                                                    "property float z\nproperty uchar red\nproperty uchar green\n"
                                                    "property uchar b\n") + "1 2 3 4 5 6\n"
                                 << Positions{1, 2, 3} << Colours{4, 5, 6};
    // Two channels are not enough. The cloud is still read, but without colours rather than with a
    // made-up blue.
    QTest::newRow("red green only: no colours")
        << header("ascii", "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                           "property uchar red\nproperty uchar green\n") + "1 2 3 4 5\n"
        << Positions{1, 2, 3} << Colours{};
    // The list length differs from line to line: "2 7 8" holds two entries and "0" none. The
    // number of tokens a line needs therefore has to be worked out for each line.
    QTest::newRow("ascii list in vertex")
        << header("ascii", "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                           "property list uchar int idx\n") + "1 2 3 2 7 8\n4 5 6 0\n"
        << Positions{1, 2, 3, 4, 5, 6} << Colours{};
    // A bad value is treated differently from a wrong number of tokens: these lines have three
    // tokens each, so the vertex is skipped and the read goes on. 1e39 is a valid double but
    // exceeds the float range of about 3.4e38.
    QTest::newRow("ascii non-finite and unparsable vertices skipped")
        << header("ascii", "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n")
               + "nan 0 0\n1 1 1\n1e39 0 0\nabc 0 0\n"
        << Positions{1, 1, 1} << Colours{};
    // "junk" stands in the intensity column, which nothing uses, so the vertex must be kept. The
    // first data line ends in a space, which must not count as an eighth token.
    QTest::newRow("ascii unused property, unparsable unused value")
        << header("ascii", "element vertex 2\nproperty float x\nproperty float intensity\nproperty float y\n"
                           "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n")
               + "1 0.5 2 3 4 5 6 \n7 junk -8.25 9 10 11 12\n"
        << Positions{1, 2, 3, 7, -8.25f, 9} << Colours{4, 5, 6, 10, 11, 12};
    // Two faces mean two lines to pass over, whatever their length; here they have four and five
    // tokens.
    QTest::newRow("ascii elements before the vertices")
        << header("ascii", "element face 2\nproperty list uchar int idx\nelement vertex 1\n"
                           "property float x\nproperty float y\nproperty float z\n")
               + "3 0 1 2\n4 0 1 2 3\n7 8 9\n"
        << Positions{7, 8, 9} << Colours{};
    {
        fixtures::Bytes b;
        b.f32(1).f32(2).f32(3).u8(200).u8(10).u8(0);
        QTest::newRow("plain binary is little-endian, uchar colour")
            << header("binary", "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                                "property uchar red\nproperty uchar green\nproperty uchar blue\n")
                   + b.data
            << Positions{1, 2, 3} << Colours{200, 10, 0};
    }
    {
        // Mixed types take the general decoder: sign extension, widths, float colours.
        fixtures::Bytes b;
        // The record is 2 + 4 + 8 + 1 + 4 + 2 = 21 bytes and leaves most fields unaligned. Colours
        // follow the ASCII rule: -1 gives 255, 300.5 gives 300 and so 44, and 513 - 512 gives 1.
        b.put<std::int16_t>(-2).put<std::uint32_t>(70000).f64(0.5).put<std::int8_t>(-1).f32(300.5f).put<std::uint16_t>(513);
        QTest::newRow("binary mixed types")
            << header("binary_little_endian", "element vertex 1\nproperty short x\nproperty uint y\n"
                                              "property double z\nproperty char red\nproperty float green\n"
                                              "property ushort blue\n")
                   + b.data
            << Positions{-2, 70000, 0.5f} << Colours{255, 44, 1};
    }
    {
        fixtures::Bytes b;
        // The vertices start 22 bytes into the data: 13 for the first face, 1 for the empty one
        // and 8 for the edge. Lists have to be walked one by one, since their size is known only
        // from each count.
        b.u8(3).put<std::uint32_t>(0).put<std::uint32_t>(1).put<std::uint32_t>(2);  // face 1
        b.u8(0);                                                                     // face 2, empty
        b.put<std::int32_t>(5).put<std::int32_t>(6);                                 // edges
        b.f64(1.5).f64(-2.5).f64(3.5);
        b.f64(std::numeric_limits<double>::quiet_NaN()).f64(0).f64(0);  // skipped
        b.f64(1e300).f64(0).f64(0);                                      // beyond float: skipped
        QTest::newRow("binary vertices after faces and edges")
            << header("binary_little_endian", "element face 2\nproperty list uchar uint vertex_indices\n"
                                              "element edge 1\nproperty int a\nproperty int b\n"
                                              "element vertex 3\nproperty double x\nproperty double y\n"
                                              "property double z\n")
                   + b.data
            << Positions{1.5f, -2.5f, 3.5f} << Colours{};
    }
}

// Positions are compared as whole lists, so a skipped vertex must leave no gap and the file order
// must be kept. On failure the reader's own message is printed.
void TestPlyReader::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Positions, positions);
    QFETCH(Colours, colours);
    const QString path = fixtures::write(m_dir, QStringLiteral("r.ply"), bytes);
    QString error;
    const std::optional<PointCloud> cloud = readPly(path, &error);
    QVERIFY2(cloud.has_value(), qPrintable(error));
    QCOMPARE(cloud->positions, positions);
    QCOMPARE(cloud->colors, colours);
}

void TestPlyReader::binaryLayoutsOverManyBlocks_data()
{
    QTest::addColumn<QByteArray>("properties");  // one letter each: x y z, r g b, p a float pad
    QTest::addColumn<int>("zeros");               // 1: coordinates are mostly signed zeros
    QTest::newRow("x y z r g b") << QByteArray("xyzrgb") << 0;
    QTest::newRow("x y z r g b, zeros of both signs") << QByteArray("xyzrgb") << 1;
    QTest::newRow("x y z") << QByteArray("xyz") << 0;
    QTest::newRow("r g b before x y z") << QByteArray("rgbxyz") << 0;
    QTest::newRow("pad between coordinates") << QByteArray("xpyzrgb") << 1;
    QTest::newRow("pad between colours") << QByteArray("xyzrpgb") << 0;
}

// Several blocks of records, non-finite points spread over one of them: the points kept, their
// colours and the bounds (bit for bit, signed zeros too) equal a plain walk over the records.
void TestPlyReader::binaryLayoutsOverManyBlocks()
{
    QFETCH(QByteArray, properties);
    QFETCH(int, zeros);
    const int count = 150001;
    QByteArray head = "element vertex " + QByteArray::number(count) + "\n";
    // The letters set the order of the header properties, and the record loop below goes through
    // the same string. Both must treat a letter alike, or header and data no longer match.
    for (char c : properties) {
        const bool colour = c == 'r' || c == 'g' || c == 'b';
        const QByteArray name = c == 'r' ? "red" : c == 'g' ? "green" : c == 'b' ? "blue" : QByteArray(1, c);
        head += QByteArray("property ") + (colour ? "uchar " : "float ") + name + "\n";
    }
    // The fixed seed gives the same cloud on every run, so a failure can be repeated. Adding or
    // moving a draw changes all values after it.
    QRandomGenerator rng(99u);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    // One letter is enough to ask for, because the layouts in the table have either all of r, g
    // and b or none of them.
    const bool hasColours = properties.contains('r');
    fixtures::Bytes body;
    PointCloud expected;
    for (int i = 0; i < count; ++i) {
        float xyz[3];
        for (float& v : xyz) {
            // With zeros set, a coordinate is +0 or -0 with equal chance, and about one in eight
            // is then replaced by a value from 0 up to 5. Otherwise values lie from -1000 up to
            // 1000.
            v = zeros ? (rng.bounded(2) ? 0.0f : -0.0f) : float(rng.bounded(2000.0) - 1000.0);
            if (zeros && rng.bounded(8) == 0) v = float(rng.bounded(5.0));
        }
        // Only in the second block, so that the first and the last hold none.
        if (i > 80000 && i < 120000 && rng.bounded(500) == 0) xyz[rng.bounded(3)] = specials[rng.bounded(3)];
        // Colours are drawn even for layouts without them, so that layouts with the same zeros
        // setting get the same points.
        const std::uint8_t rgb[3] = {std::uint8_t(rng.bounded(256)), std::uint8_t(rng.bounded(256)),
                                     std::uint8_t(rng.bounded(256))};
        for (char c : properties) {
            // Indices 0 to 2 pick a coordinate, 3 to 5 a colour after subtracting 3, and -1 marks
            // the pad. For example 'b' gives 5 and so rgb[2].
            const int k = c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : c == 'r' ? 3 : c == 'g' ? 4 : c == 'b' ? 5 : -1;
            // The pad is NaN on purpose: a reader that tested or copied the wrong column would
            // drop vertices or carry NaN into the positions.
            if (k < 0) body.f32(std::numeric_limits<float>::quiet_NaN());
            else if (k < 3) body.f32(xyz[k]);
            else body.u8(rgb[k - 3]);
        }
        // The record has already been written to the file at this point; only the expected cloud
        // leaves it out. Its colour must go with it, or all later colours would belong to the
        // wrong points.
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) continue;
        expected.positions << xyz[0] << xyz[1] << xyz[2];
        if (hasColours) expected.colors << rgb[0] << rgb[1] << rgb[2];
    }
    expected.updateBounds();
    const QString path = fixtures::write(m_dir, QStringLiteral("blocks.ply"), header("binary_little_endian", head.constData()) + body.data);
    QString error;
    const std::optional<PointCloud> cloud = readPly(path, &error);
    QVERIFY2(cloud.has_value(), qPrintable(error));
    // The sizes are compared first because a failed check leaves the function; memcmp would
    // otherwise read past the end of a shorter list.
    QCOMPARE(cloud->positions.size(), expected.positions.size());
    // Comparing bytes tells +0 from -0, which == on floats treats as equal.
    QVERIFY(std::memcmp(cloud->positions.constData(), expected.positions.constData(),
                        std::size_t(expected.positions.size()) * sizeof(float)) == 0);
    QCOMPARE(cloud->colors, expected.colors);
    const float got[6] = {cloud->boundsMin.x(), cloud->boundsMin.y(), cloud->boundsMin.z(),
                          cloud->boundsMax.x(), cloud->boundsMax.y(), cloud->boundsMax.z()};
    const float want[6] = {expected.boundsMin.x(), expected.boundsMin.y(), expected.boundsMin.z(),
                           expected.boundsMax.x(), expected.boundsMax.y(), expected.boundsMax.z()};
    QVERIFY(std::memcmp(got, want, sizeof got) == 0);
}

void TestPlyReader::hugeDeclaredCountFailsAtOnce()
{
    // At 12 bytes each, the declared points would need 12 TB, while 1000 bytes follow the header.
    // The count must not be used for an allocation or a loop before it has been held against the
    // file size.
    for (const char* format : {"binary_little_endian", "ascii"}) {
        const QByteArray bytes = header(format, "element vertex 1000000000000\nproperty float x\n"
                                                "property float y\nproperty float z\n")
            + QByteArray(1000, '\0');
        const QString path = fixtures::write(m_dir, QStringLiteral("huge.ply"), bytes);
        QElapsedTimer timer;
        timer.start();
        QString error;
        const std::optional<PointCloud> cloud = readPly(path, &error);
        QVERIFY(timer.elapsed() < 2000);
        // Binary: the records cannot fit, so the read fails before anything is allocated. ASCII:
        // the bytes left bound what is reserved; a body without a single vertex line is truncated.
        if (qstrcmp(format, "ascii") == 0) {
            // The zero bytes contain no newline and no proper vertex. Either a cloud or a refusal
            // is accepted, but a refusal must come with a message.
            QVERIFY2(cloud.has_value() || !error.isEmpty(), format);
        } else {
            QVERIFY(!cloud.has_value());
            // 1000 / 12 leaves 83 whole records, and the remaining four bytes are not counted.
            QCOMPARE(error, QStringLiteral("File ends early: 83 of 1000000000000 points"));
        }
    }
}

void TestPlyReader::progressCalls_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<qint64>>("dones");
    QList<qint64> ascii;
    // Gives 0, 3, 6 and so on up to 99, which is 34 calls. The ASCII reader reports the row it has
    // reached, so for this file no call has done equal to the total of 100.
    for (qint64 i = 0; i < 100; i += 3) ascii << i;
    QTest::newRow("ascii: every third row of 100") << asciiXyz(100) << ascii;
    // Here done is reported after a block: 87381 records are 1048572 bytes, the most that fit into
    // 1 MiB, and the other 12619 records follow. A change of block size changes this list.
    QTest::newRow("binary: blocks of 87381 records of 12 bytes") << binaryXyz(100000) << QList<qint64>{87381, 100000};
}

void TestPlyReader::progressCalls()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<qint64>, dones);
    const QString path = fixtures::write(m_dir, QStringLiteral("p.ply"), bytes);
    QList<qint64> seen;
    // Starts at a value that no point count can have, so the last comparison also fails if the
    // callback was never called.
    qint64 totalSeen = -1;
    const std::optional<PointCloud> cloud = readPly(path, nullptr, [&](qint64 done, qint64 total) {
        seen << done;
        totalSeen = total;
        return true;
    });
    QVERIFY(cloud.has_value());
    QCOMPARE(seen, dones);
    // The total is the declared vertex count. It equals the points kept only because the generated
    // files hold no vertex that would be skipped.
    QCOMPARE(qint64(cloud->pointCount()), totalSeen);
}

void TestPlyReader::cancel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << asciiXyz(100);
    // The count must exceed the 87381 records of one block. With a single block there would be
    // just one call, and cancel() needs a second.
    QTest::newRow("binary") << binaryXyz(100000);
}

// The callback agrees once and refuses on its second call. In the binary row that is the call for
// the last block, so refusing there still discards the cloud. The call count shows that the reader
// does not ask again after a refusal.
void TestPlyReader::cancel()
{
    QFETCH(QByteArray, bytes);
    const QString path = fixtures::write(m_dir, QStringLiteral("c.ply"), bytes);
    QString error;
    int calls = 0;
    QVERIFY(!readPly(path, &error, [&](qint64, qint64) { return ++calls < 2; }).has_value());
    QCOMPARE(error, QStringLiteral("Cancelled"));
    QCOMPARE(calls, 2);
}

void TestPlyReader::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");  // -1: refused
    QTest::addColumn<QVector3D>("lo");
    QTest::addColumn<QVector3D>("hi");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<QString>("message");
    // Facts from the samples' README.
    QTest::newRow("face before vertex, doubles")
        << "platonic_shelf.ply" << 50 << QVector3D(-6.524307f, -1.158087f, -1.158087f)
        << QVector3D(6.963232f, 1.158087f, 1.158086f) << false << QString();
    QTest::newRow("big-endian refused") << "platonic_shelf_big_endian.ply" << -1 << QVector3D() << QVector3D() << false
                                        << "Big-endian PLY not supported";
    // A single point, so both corners of the bounds are the same. Its coordinates span nine orders
    // of magnitude, which is why samples() scales its tolerance per axis.
    QTest::newRow("ascii large magnitudes")
        << "issue_2421.ply" << 1 << QVector3D(1.23457f, 12345.6789f, 1234567890.12345f)
        << QVector3D(1.23457f, 12345.6789f, 1234567890.12345f) << false << QString();
    QTest::newRow("zero vertices refused") << "ply_empty_bin.ply" << -1 << QVector3D() << QVector3D() << false
                                           << "No vertex element";
    QTest::newRow("float with normals") << "icosahedron.ply" << 12 << QVector3D(-0.894425f, -0.85064f, -1.0f)
                                        << QVector3D(0.894425f, 0.85064f, 1.0f) << false << QString();
    QTest::newRow("float with rgba") << "reference.ply" << 845 << QVector3D(-74.126701f, -82.787003f, -100.442001f)
                                     << QVector3D(74.126701f, 105.775002f, 2.86529f) << true << QString();
}

void TestPlyReader::samples()
{
    VASTREL_REQUIRE_SHARED("samples/ply");
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(QVector3D, lo);
    QFETCH(QVector3D, hi);
    QFETCH(bool, coloured);
    QFETCH(QString, message);
    QString error;
    const std::optional<PointCloud> cloud = readPly(testdata::sharedPath(QStringLiteral("samples/ply/") + file), &error);
    // Refused samples stop here, because the bounds and colour columns of those rows are only
    // placeholders.
    if (count < 0) {
        QVERIFY(!cloud.has_value());
        QCOMPARE(error, message);
        return;
    }
    QVERIFY2(cloud.has_value(), qPrintable(error));
    QCOMPARE(int(cloud->pointCount()), count);
    QCOMPARE(cloud->hasFullColors() && !cloud->colors.isEmpty(), coloured);
    for (int a = 0; a < 3; ++a) {
        // The tolerance is relative above 1 and absolute below it: 0.894425 is allowed 0.00001,
        // while 1234567890 is allowed about 12346. A fixed small tolerance would be finer than the
        // spacing of floats at that size, which is 128.
        const float tol = 1e-5f * std::max(1.0f, std::fabs(lo[a]));
        QVERIFY2(std::fabs(cloud->boundsMin[a] - lo[a]) <= tol, qPrintable(QString::number(cloud->boundsMin[a])));
        QVERIFY2(std::fabs(cloud->boundsMax[a] - hi[a]) <= 1e-5f * std::max(1.0f, std::fabs(hi[a])),
                 qPrintable(QString::number(cloud->boundsMax[a])));
    }
}

// Supplies main() for this test program. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp and its meta-object code has to see that definition.
QTEST_MAIN(TestPlyReader)
#include "tst_ply_reader.moc"
