// PCD, OBJ-vertex and PTX readers: byte-exact fixtures for the format rules and the damaged
// headers, the real sample files with their published facts, and damaged copies of those samples.
#include "io/pointcloud/ObjVertexReader.h"
#include "io/pointcloud/PcdReader.h"
#include "io/pointcloud/PtxReader.h"

#include "common/LzfEncoder.h"
#include "common/SharedData.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <limits>

#include <cmath>
#include <cstring>

namespace {

using Reader = std::optional<PointCloud> (*)(const QString&, QString*, CoordinateShift*, const ProgressCallback&);

// Picks the reader by format word, which is also the sample folder's name. Only "pcd" and "obj"
// are tested for, so a misspelled word silently runs the PTX reader.
Reader readerFor(const QString& format)
{
    if (format == QLatin1String("pcd")) return &readPcd;
    if (format == QLatin1String("obj")) return &readObjVertices;
    return &readPtx;
}

// Copies the values as they lie in memory, so the bytes are in the host's order. The type is
// spelled out at the call because {1, 2, 3} has to become three 4-byte floats, not three ints.
template <typename T>
QByteArray bytesOf(std::initializer_list<T> values)
{
    QByteArray out;
    for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

QByteArray u32(std::uint32_t v) { return bytesOf<std::uint32_t>({v}); }

// LZF literal runs only (at most 32 bytes each): a valid block for any input.
QByteArray lzfLiterals(const QByteArray& raw)
{
    QByteArray out;
    // In LZF a control byte below 32 announces a run of that value plus one literal bytes, hence n
    // - 1. For 40 bytes the loop writes 0x1f with 32 bytes, then 0x07 with the last 8. Empty input
    // gives an empty block.
    for (qsizetype i = 0; i < raw.size(); i += 32) {
        const qsizetype n = std::min<qsizetype>(32, raw.size() - i);
        out.append(char(n - 1));
        out.append(raw.mid(i, n));
    }
    return out;
}

// Puts the two 32-bit sizes in front of the block, packed size first. The unpacked size comes from
// the caller and is not checked, which lets a row claim a size its data does not have.
QByteArray compressedBody(const QByteArray& packed, std::uint32_t unpackedSize)
{
    return u32(std::uint32_t(packed.size())) + u32(unpackedSize) + packed;
}

// The same records as a binary and as a binary_compressed PCD: `records` holds them one after
// another, each field's elements in the order of the header.
struct PcdPair {
    QByteArray binary, compressed;
};
// A width is the byte count of a whole field, SIZE times COUNT, so a field of three floats has
// width 12. `records` must hold at least points x stride bytes: the copy below works on the raw
// pointer and does not check the end.
PcdPair pcdPair(const QByteArray& fields, const std::vector<int>& widths, qint64 points, const QByteArray& records)
{
    const QByteArray head = fields + "POINTS " + QByteArray::number(points) + "\nDATA ";
    int stride = 0;
    for (int w : widths) stride += w;
    QByteArray columns;
    int offset = 0;
    // Turns records into columns: all values of the first field, then all of the second. Two
    // points 1 2 3 and 4 5 6 become 1 4 2 5 3 6. `offset` is where the current field starts within
    // a record.
    for (int w : widths) {
        for (qint64 i = 0; i < points; ++i) columns.append(records.constData() + i * stride + offset, w);
        offset += w;
    }
    // Uses the encoder and not lzfLiterals(), so that the large clouds really shrink; the "mostly
    // holes" row depends on that.
    const auto packed =
        lzfencoder::compress(reinterpret_cast<const unsigned char*>(columns.constData()), std::size_t(columns.size()));
    // Both files share the same header up to the word after DATA, so any difference between the
    // two readings comes from how the body is decoded.
    return {head + "binary\n" + records,
            head + "binary_compressed\n" + u32(std::uint32_t(packed.size())) + u32(std::uint32_t(columns.size()))
                + QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()))};
}

// The colour is declared as F, yet the rows fill it with u32(): the four bytes are packed colour
// bits and not a number. One record is 16 bytes.
const QByteArray kPcdXyzRgbF = "FIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 1\n";

// `size` holds the columns line and the rows line, both with their line ends, since nothing is put
// between the parts. The four fixed lines are the scanner position and its axes; `matrix` may be
// too short on purpose.
QByteArray ptxHeader(const char* size, const char* matrix)
{
    return QByteArray(size) + "0 0 0\n1 0 0\n0 1 0\n0 0 1\n" + matrix;
}
const char* const kIdentity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

// Looks at each coordinate, but at just one component of each bounds corner. A cloud without
// points could pass, so the caller checks the point count first.
bool finiteCloud(const PointCloud& c)
{
    for (float v : c.positions)
        if (!std::isfinite(v)) return false;
    return std::isfinite(c.boundsMin.x()) && std::isfinite(c.boundsMax.z());
}

}  // namespace

class TestPcdObjPtx : public QObject {
    Q_OBJECT

private:
    // One folder serves all tests of the object and is removed together with it.
    QTemporaryDir dir_;
    // The name depends on the suffix alone, so a second call with the same suffix replaces the
    // first file. Read a fixture before writing the next one, or choose another name as
    // compressedReadsAsBinary() does. The file is closed on return, so the reader sees all its
    // bytes. If it cannot be opened, the path is empty.
    QString write(const QByteArray& bytes, const QString& suffix)
    {
        const QString path = dir_.filePath(QStringLiteral("fixture.") + suffix);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
        f.write(bytes);
        return path;
    }

private slots:
    // Qt Test finds the rows of a test by name: fixtures_data() fills the table and fixtures()
    // then runs once per row. Renaming one without the other cuts that link.
    void fixtures_data();
    void fixtures();
    void samples_data();
    void samples();
    void colourSamplesWithRgbaField_data();
    void colourSamplesWithRgbaField();
    void damagedSamplesEndWithCloudOrMessage();
    void compressedReadsAsBinary_data();
    void compressedReadsAsBinary();
    void helpers();
};

// A row names the reader, gives the whole file as bytes and states either the cloud or the error.
// The values must be streamed in the order of the columns, with exactly these types.
void TestPcdObjPtx::fixtures_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    // Kept points only, flat as x y z x y z. `colors` likewise has three bytes per kept point, and
    // is empty for a cloud that must come back without colours.
    QTest::addColumn<QList<float>>("positions");
    QTest::addColumn<QByteArray>("colors");
    // Start of the expected message. An empty string means that the file must be read
    // successfully.
    QTest::addColumn<QString>("error");

    const QList<float> p123456{1, 2, 3, 4, 5, 6};
    const QByteArray none;

    // PCD ascii.
    QTest::newRow("pcd ascii one line") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 2\nDATA ascii\n1 2 3 4 5 6")
                                        << p123456 << none << QString();
    QTest::newRow("pcd ascii one per line") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 2\nDATA ascii\n1\n2\n3\n4\n5\n6\n")
                                            << p123456 << none << QString();
    // The second FIELDS line has no names and must not clear the list; otherwise x, y and z would
    // be gone by the time the data is read. The stray CRs and spaces at the line ends must not
    // become part of a name or a number.
    QTest::newRow("pcd header CR and spaces, bare FIELDS keeps list")
        << "pcd" << QByteArray("# c\r\nFIELDS x y z \r \r\nFIELDS\r\nPOINTS 2\r\r\nDATA ascii  \r\n1 2 3\r\n4 5 6\r\n")
        << p123456 << none << QString();
    QTest::newRow("pcd ascii capital names, comma separated") << "pcd"
        << QByteArray("FIELDS X Y Z\nPOINTS 2\nDATA ascii\n1,2,3\n+4,5,6\n") << p123456 << none << QString();
    // 16711680 is 0xff0000, so red is 255 and the other two are 0.
    QTest::newRow("pcd ascii rgb U") << "pcd"
        << QByteArray("FIELDS x y z rgb\nTYPE F F F U\nPOINTS 1\nDATA ascii\n1 2 3 16711680\n")
        << QList<float>{1, 2, 3} << QByteArray("\xff\x00\x00", 3) << QString();
    QTest::newRow("pcd ascii red green blue") << "pcd"
        << QByteArray("FIELDS x y z red green blue\nPOINTS 1\nDATA ascii\n1 2 3 10 20 30\n")
        << QList<float>{1, 2, 3} << QByteArray("\x0a\x14\x1e", 3) << QString();
    // 4279246896 is 0xff102030: the top byte is alpha and is dropped. The number is also too large
    // for a signed 32-bit integer.
    QTest::newRow("pcd ascii rgba U, alpha not kept") << "pcd"
        << QByteArray("FIELDS x y z rgba\nTYPE F F F U\nPOINTS 1\nDATA ascii\n1 2 3 4279246896\n")
        << QList<float>{1, 2, 3} << QByteArray("\x10\x20\x30", 3) << QString();
    // 65280 is 0x00ff00, pure green.
    QTest::newRow("pcd ascii capital RGB") << "pcd"
        << QByteArray("FIELDS X Y Z RGB\nTYPE F F F U\nPOINTS 1\nDATA ascii\n1 2 3 65280\n")
        << QList<float>{1, 2, 3} << QByteArray("\x00\xff\x00", 3) << QString();
    QTest::newRow("pcd ascii int xyz read as numbers") << "pcd"
        << QByteArray("FIELDS x y z\nTYPE I I I\nPOINTS 1\nDATA ascii\n7 8 9\n") << QList<float>{7, 8, 9} << none
        << QString();
    // One bad component costs the whole cloud its colours, the good first point included, but no
    // point is lost.
    QTest::newRow("pcd ascii negative component drops colours") << "pcd"
        << QByteArray("FIELDS x y z r g b\nPOINTS 2\nDATA ascii\n1 2 3 10 20 30\n4 5 6 -1 20 30\n") << p123456
        << none << QString();
    // 1e300 is a number but does not fit a float, so the third point is dropped just like the NaN
    // one.
    QTest::newRow("pcd ascii NaN points skipped") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 3\nDATA ascii\nnan nan nan\n1 2 3\n4 5 1e300\n") << QList<float>{1, 2, 3}
        << none << QString();
    // Data that stops before POINTS (or a scan's columns x rows) fails in every form: part of a
    // cloud is not handed over as the whole.
    QTest::newRow("pcd ascii cut short") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 5\nDATA ascii\n1 2 3\n4 5 6\n7 8") << QList<float>{} << none
        << "File ends early: 2 of 5 points";
    QTest::newRow("pcd ascii bad token") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 1\nDATA ascii\n1 abc 3\n")
                                         << QList<float>{} << none << "Bad PCD data";
    // Unlike the -1 above, which only drops the colours, a component this large rejects the file.
    QTest::newRow("pcd ascii colour beyond int range") << "pcd"
        << QByteArray("FIELDS x y z r g b\nPOINTS 1\nDATA ascii\n1 2 3 1e30 0 0\n") << QList<float>{} << none
        << "Bad PCD data";

    // PCD binary.
    const QByteArray f6 = bytesOf<float>({1, 2, 3, 4, 5, 6});
    // Without SIZE and TYPE lines each field counts as a 4-byte float, so the 24 bytes are two
    // records of 12.
    QTest::newRow("pcd binary defaults to three floats") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 2\nDATA binary\n") + f6
                                                         << p123456 << none << QString();
    // 0x00ff8000 splits into ff, 80 and 00 for red, green and blue. Converting the field's float
    // value to an integer would lose these bits.
    QTest::newRow("pcd binary packed rgb F") << "pcd"
        << kPcdXyzRgbF + "POINTS 1\nDATA binary\n" + bytesOf<float>({1, 2, 3}) + u32(0x00ff8000u)
        << QList<float>{1, 2, 3} << QByteArray("\xff\x80\x00", 3) << QString();
    // The smallest and largest x, y and z are spread over the three points: x runs from -1 in the
    // third to 5 in the first, and z has its largest value in the second. Bounds that missed a
    // point would show up.
    QTest::newRow("pcd binary packed rgb, three points") << "pcd"
        << kPcdXyzRgbF + "POINTS 3\nDATA binary\n" + bytesOf<float>({5, -2, 3}) + u32(0x00010203u)
               + bytesOf<float>({-0.0f, 0, 9}) + u32(0x00040506u) + bytesOf<float>({-1, 7, -4}) + u32(0x00070809u)
        << QList<float>{5, -2, 3, -0.0f, 0, 9, -1, 7, -4} << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9)
        << QString();
    // A skipped point takes its colour with it. If 04 05 06 stayed in the list, the last point
    // would get the wrong colour.
    QTest::newRow("pcd binary packed rgb, NaN point skipped") << "pcd"
        << kPcdXyzRgbF + "POINTS 3\nDATA binary\n" + bytesOf<float>({5, -2, 3}) + u32(0x00010203u)
               + bytesOf<float>({std::numeric_limits<float>::quiet_NaN(), 0, 0}) + u32(0x00040506u)
               + bytesOf<float>({-1, 7, -4}) + u32(0x00070809u)
        << QList<float>{5, -2, 3, -1, 7, -4} << QByteArray("\x01\x02\x03\x07\x08\x09", 6) << QString();
    // Taken as a float, 0x7fff8000 is a NaN, so the colour must be handled as bits and must not
    // make the point count as a hole.
    QTest::newRow("pcd binary packed RGBA F") << "pcd"
        << QByteArray("FIELDS x y z RGBA\nSIZE 4 4 4 4\nTYPE F F F F\nPOINTS 1\nDATA binary\n") + bytesOf<float>({1, 2, 3})
               + u32(0x7fff8000u)
        << QList<float>{1, 2, 3} << QByteArray("\xff\x80\x00", 3) << QString();
    QTest::newRow("pcd binary packed rgba U") << "pcd"
        << QByteArray("FIELDS x y z rgba\nSIZE 4 4 4 4\nTYPE F F F U\nPOINTS 1\nDATA binary\n") + bytesOf<float>({1, 2, 3})
               + u32(0xff0a141eu)
        << QList<float>{1, 2, 3} << QByteArray("\x0a\x14\x1e", 3) << QString();
    // 18 bytes are one record of 12 and half of another. Only whole records count, hence 1 of 2.
    QTest::newRow("pcd binary one and a half records") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 2\nDATA binary\n") + f6.left(18) << QList<float>{} << none
        << "File ends early: 1 of 2 points";
    // The count of available points comes from the 24 bytes that are there, 24 / 12 = 2, and not
    // from the header. The message must carry the large number without cutting it to 32 bits.
    QTest::newRow("pcd binary POINTS 10^12 in a tiny file") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 1000000000000\nDATA binary\n") + f6 << QList<float>{} << none
        << "File ends early: 2 of 1000000000000 points";
    // The body announces 20 packed bytes but holds one. A block that is not complete yields no
    // points at all, so the message says 0.
    QTest::newRow("pcd compressed body cut") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 2\nDATA binary_compressed\n") + u32(20) + u32(24) + "\x01"
        << QList<float>{} << none << "File ends early: 0 of 2 points";
    // Integer coordinates in a binary body come back as 0 while the point itself is kept. In the
    // ascii row above the same 7 8 9 are read as numbers.
    QTest::newRow("pcd binary int xyz at origin") << "pcd"
        << QByteArray("FIELDS x y z\nTYPE I I I\nPOINTS 1\nDATA binary\n") + bytesOf<std::int32_t>({7, 8, 9})
        << QList<float>{0, 0, 0} << none << QString();
    QTest::newRow("pcd binary doubles, NaN point skipped") << "pcd"
        << QByteArray("FIELDS x y z\nSIZE 8 8 8\nPOINTS 2\nDATA binary\n")
               + bytesOf<double>({std::nan(""), 0, 0, 1, 2, 3})
        << QList<float>{1, 2, 3} << none << QString();
    // The colour bytes sit between x and y, so a record is 15 bytes and y starts at offset 7,
    // which is not aligned for a float.
    QTest::newRow("pcd binary r g b bytes") << "pcd"
        << QByteArray("FIELDS x r g b y z\nSIZE 4 1 1 1 4 4\nTYPE F U U U F F\nPOINTS 1\nDATA binary\n")
               + bytesOf<float>({1}) + QByteArray("\x0a\x14\x1e", 3) + bytesOf<float>({2, 3})
        << QList<float>{1, 2, 3} << QByteArray("\x0a\x14\x1e", 3) << QString();
    QTest::newRow("pcd binary colour names as PLY spells them") << "pcd"
        << QByteArray("FIELDS x y z Red GREEN blue\nSIZE 4 4 4 1 1 1\nTYPE F F F U U U\nPOINTS 1\nDATA binary\n")
               + bytesOf<float>({1, 2, 3}) + QByteArray("\x0a\x14\x1e", 3)
        << QList<float>{1, 2, 3} << QByteArray("\x0a\x14\x1e", 3) << QString();

    // PCD binary_compressed: field-major columns, LZF.
    const QByteArray columns = bytesOf<float>({1, 4, 2, 5, 3, 6}) + u32(0x00010203u) + u32(0x00040506u);
    // The columns are x 1 4, y 2 5, z 3 6 and then the two colours: 32 bytes, which fit in one
    // literal run.
    QTest::newRow("pcd compressed literals") << "pcd"
        << kPcdXyzRgbF + "POINTS 2\nDATA binary_compressed\n" + compressedBody(lzfLiterals(columns), 32)
        << p123456 << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << QString();
    // x column as one zero byte and a back reference of 7 overlapping bytes.
    const QByteArray run = QByteArray("\x00\x00\xa0\x00", 4) + lzfLiterals(bytesOf<float>({0, 0, 0, 0}));
    // The pair 00 00 is a run of one zero byte. In a0 00 the top three bits, 5, mean a length of 5
    // + 2 = 7 and the rest a distance of 0 + 1 = 1. The copy thus reads bytes it has just written
    // and must go byte by byte. With the 16 literal bytes for y and z this makes 24.
    QTest::newRow("pcd compressed back reference") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 2\nDATA binary_compressed\n") + compressedBody(run, 24)
        << QList<float>{0, 0, 0, 0, 0, 0} << none << QString();
    // Here a0 05 points 6 bytes back when only one byte has been written, so the copy would start
    // before the output buffer.
    QTest::newRow("pcd compressed reference before start") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 2\nDATA binary_compressed\n")
               + compressedBody(QByteArray("\x00\x00\xa0\x05", 4) + lzfLiterals(QByteArray(16, 0)), 24)
        << QList<float>{} << none << "Bad PCD compressed data";
    // The block unpacks to the 32 bytes it claims, but three points of 16 bytes need 48.
    QTest::newRow("pcd compressed size not matching POINTS") << "pcd"
        << kPcdXyzRgbF + "POINTS 3\nDATA binary_compressed\n" + compressedBody(lzfLiterals(columns), 32)
        << QList<float>{} << none << "Bad PCD compressed data";
    // 357913941 points x 12 bytes are exactly 4294967292, so header and claimed size agree. Only
    // the packed block of 25 bytes shows that the claim cannot be true.
    QTest::newRow("pcd compressed 4 GB claim in a tiny file") << "pcd"
        << QByteArray("FIELDS x y z\nPOINTS 357913941\nDATA binary_compressed\n")
               + compressedBody(lzfLiterals(f6), 4294967292u)
        << QList<float>{} << none << "Bad PCD compressed data";

    // PCD header faults.
    QTest::newRow("pcd no header") << "pcd" << QByteArray("1 2 3\n4 5 6\n") << QList<float>{} << none
                                   << "Bad PCD header";
    // A cloud of no points is a fault of the header, even when data follows.
    QTest::newRow("pcd POINTS 0") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 0\nDATA ascii\n1 2 3\n")
                                  << QList<float>{} << none << "Bad PCD header";
    QTest::newRow("pcd negative SIZE") << "pcd" << QByteArray("FIELDS x y z\nSIZE 4 -4 4\nPOINTS 1\nDATA binary\n") + f6
                                       << QList<float>{} << none << "Bad PCD header";
    QTest::newRow("pcd negative COUNT") << "pcd" << QByteArray("FIELDS x y z\nCOUNT 1 1 -1\nPOINTS 1\nDATA ascii\n1 2 3\n")
                                        << QList<float>{} << none << "Bad PCD header";
    // A field named x with no elements leaves nothing to read for x. The point count is the
    // largest signed 64-bit number, so multiplying it by the values per point would overflow.
    QTest::newRow("pcd x without elements") << "pcd"
        << QByteArray("FIELDS x y z\nCOUNT 0 1 1\nPOINTS 9223372036854775807\nDATA ascii\n1 2 3\n")
        << QList<float>{} << none << "Bad PCD header";
    // 4294967300 is 2^32 + 4: cut to 32 bits it would look like a valid 4.
    QTest::newRow("pcd SIZE beyond int") << "pcd" << QByteArray("FIELDS x y z\nSIZE 4 4 4294967300\nPOINTS 1\nDATA binary\n")
                                         << QList<float>{} << none << "Bad PCD header";
    // x, y and z are present and the names are harmless; it is the number of fields, 5003, that
    // gets the header rejected.
    QByteArray manyFields = "FIELDS x y z";
    for (int i = 0; i < 5000; ++i) manyFields += " f";
    QTest::newRow("pcd 5000 fields") << "pcd" << manyFields + "\nPOINTS 1\nDATA ascii\n1 2 3\n" << QList<float>{}
                                     << none << "Bad PCD header";
    QTest::newRow("pcd no z") << "pcd" << QByteArray("FIELDS x y\nPOINTS 1\nDATA ascii\n1 2\n") << QList<float>{}
                              << none << "PCD has no x/y/z fields";
    // A SIZE of 0 has its own message, unlike the negative one above: the record length adds up to
    // 0, and no number of records can be worked out from it.
    QTest::newRow("pcd zero stride") << "pcd" << QByteArray("FIELDS x y z\nSIZE 0 0 0\nPOINTS 1\nDATA binary\n") + f6
                                     << QList<float>{} << none << "Bad PCD stride";
    QTest::newRow("pcd unknown data type") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 1\nDATA lzma\n")
                                           << QList<float>{} << none << "Unsupported PCD DATA type: lzma";
    // The file is well formed, but skipping the NaN point leaves nothing. An empty cloud counts as
    // a failure.
    QTest::newRow("pcd all points NaN") << "pcd" << QByteArray("FIELDS x y z\nPOINTS 1\nDATA ascii\nnan 0 0\n")
                                        << QList<float>{} << none << "No points parsed";

    // OBJ.
    QTest::newRow("obj 0-1 colours") << "obj" << QByteArray("v 1 2 3 0.5 0.5 1\n") << QList<float>{1, 2, 3}
                                     << QByteArray("\x7f\x7f\xff", 3) << QString();
    // 128 is above 1, so the values are taken as 0-255. In the row before, none is above 1 and
    // they are scaled: 0.5 x 255 = 127.5, cut to 0x7f.
    QTest::newRow("obj 0-255 colours") << "obj" << QByteArray("v 1 2 3 128 64 0\n") << QList<float>{1, 2, 3}
                                       << QByteArray("\x80\x40\x00", 3) << QString();
    // The 255 in the second line settles the scale for the first line too: its 1 stays 1 and is
    // not raised to 255, and its 0.5 is cut to 0.
    QTest::newRow("obj scale decided for the whole file") << "obj"
        << QByteArray("v 1 2 3 1 0.5 0\r\nv 4 5 6 255 128 0\r\n") << p123456
        << QByteArray("\x01\x00\x00\xff\x80\x00", 6) << QString();
    // Values outside the range are limited rather than rejected: 300 and 1e300 give 255, -5 gives
    // 0. 1e300 has to be limited before it is converted to an integer.
    QTest::newRow("obj colours clamped") << "obj" << QByteArray("v 1 2 3 300 -5 1e300\n") << QList<float>{1, 2, 3}
                                         << QByteArray("\xff\x00\xff", 3) << QString();
    // Colours are kept for all vertices or for none, so the one without a colour removes the
    // other's.
    QTest::newRow("obj one vertex without colour") << "obj" << QByteArray("v 1 2 3 10 20 30\nv 4 5 6\n")
                                                   << p123456 << none << QString();
    QTest::newRow("obj NaN colour counts as none") << "obj" << QByteArray("v 1 2 3 10 20 30\nv 4 5 6 nan nan nan\n")
                                                   << p123456 << none << QString();
    // 1e39 is beyond the largest float, about 3.4e38, so that vertex is dropped like the NaN one.
    // A single extra number, the 0.1, is not a colour, and the vn and f lines add no points.
    QTest::newRow("obj non-finite vertices skipped") << "obj"
        << QByteArray("v nan 0 0\nv 1 2 3\nv 1e39 0 0\nvn 0 0 1\nv 4 5 6 0.1\nf 1 2\n") << p123456 << none
        << QString();
    // A vertex line starts with "v" and a space in the first column and has three numbers. A
    // leading space, a tab, another keyword or a missing z each rule a line out.
    QTest::newRow("obj no vertex lines") << "obj" << QByteArray(" v 1 2 3\nv\t1 2 3\nvn 1 2 3\nv 1 2\n")
                                         << QList<float>{} << none << "No vertices found in .obj";

    // PTX.
    QTest::newRow("ptx identity with colours") << "ptx"
        << ptxHeader("2\n1\n", kIdentity) + "1 2 3 0.5 10 20 30\n4 5 6 0.5 40 50 60\n" << p123456
        << QByteArray("\x0a\x14\x1e\x28\x32\x3c", 6) << QString();
    // The fourth row is added to each point: 1 2 3 becomes 11 22 33.
    QTest::newRow("ptx translation in fourth row") << "ptx"
        << ptxHeader("1\n2\n", "1 0 0 0\n0 1 0 0\n0 0 1 0\n10 20 30 1\n") + "1 2 3 0.5\n4 5 6 0.5\n"
        << QList<float>{11, 22, 33, 14, 25, 36} << none << QString();
    // The same shift written in the other place must give the same points, so the reader has to
    // accept both layouts.
    QTest::newRow("ptx translation in fourth column") << "ptx"
        << ptxHeader("2\n1\n", "1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n") + "1 2 3 0.5\n4 5 6 0.5\n"
        << QList<float>{11, 22, 33, 14, 25, 36} << none << QString();
    // The point is multiplied from the left, so 1 0 0 picks out the first row and gives 0 1 0.
    // With the matrix transposed the result would be 0 -1 0.
    QTest::newRow("ptx rotation stored as columns") << "ptx"
        << ptxHeader("1\n1\n", "0 1 0 0\n-1 0 0 0\n0 0 1 0\n0 0 0 1\n") + "1 0 0 0.5\n" << QList<float>{0, 1, 0}
        << none << QString();
    // The 0 0 0 line is left out of the cloud but still counts towards the three declared points;
    // otherwise the scan would be reported as cut short.
    QTest::newRow("ptx no-return points skipped, four columns") << "ptx"
        << ptxHeader("3\n1\n", kIdentity) + "0 0 0 0.5\n1 2 3 0.5\n4 5 6 0.5\n" << p123456 << none << QString();
    // The first scan adds 0 0 3 to 1 2 0, the second 3 3 3 to 1 2 3. Using one matrix for both
    // would move one of the points.
    QTest::newRow("ptx every scan with its own matrix") << "ptx"
        << ptxHeader("1\n1\n", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 3 1\n") + "1 2 0 0.5 1 1 1\n"
               + ptxHeader("1\n1\n", "1 0 0 0\n0 1 0 0\n0 0 1 0\n3 3 3 1\n") + "1 2 3 0.5 2 2 2"
        << p123456 << QByteArray("\x01\x01\x01\x02\x02\x02", 6) << QString();
    QTest::newRow("ptx fewer points than columns x rows") << "ptx"
        << ptxHeader("100\n100\n", kIdentity) + "1 2 3 0.5\n4 5 6 0.5\n" << QList<float>{} << none
        << "File ends early: 2 of 10000 points";
    // The message counts over all scans: 1 + 2 points declared, 1 + 1 found. The complete first
    // scan is not handed over alone.
    QTest::newRow("ptx second scan cut short") << "ptx"
        << ptxHeader("1\n1\n", kIdentity) + "1 2 3 0.5\n" + ptxHeader("2\n1\n", kIdentity) + "4 5 6 0.5\n"
        << QList<float>{} << none << "File ends early: 2 of 3 points";
    // The good line after the broken one is not counted, so the result is 1 of 3 and not 2 of 3.
    QTest::newRow("ptx line that is no point ends the scan") << "ptx"
        << ptxHeader("3\n1\n", kIdentity) + "1 2 3 0.5\n4 5\n7 8 9 0.5\n" << QList<float>{} << none
        << "File ends early: 1 of 3 points";
    // The first point's 300 and -4 do not make the file fail. The second point has no colour, so
    // the cloud ends up without any.
    QTest::newRow("ptx colours clamped, missing colour drops all") << "ptx"
        << ptxHeader("2\n1\n", kIdentity) + "1 2 3 0.5 300 -4 7\n4 5 6 0.5\n" << p123456 << none << QString();
    // 2^32 x 2^32 is 2^64, which wraps to 0 in 64 bits, so the product must be checked before it
    // is used.
    QTest::newRow("ptx columns x rows overflow") << "ptx"
        << ptxHeader("4294967296\n4294967296\n", kIdentity) + "1 2 3 0.5\n" << QList<float>{} << none
        << "Bad PTX header";
    QTest::newRow("ptx negative rows") << "ptx" << ptxHeader("2\n-1\n", kIdentity) << QList<float>{} << none
                                       << "Bad PTX header";
    // The last axis has two numbers instead of three. The matrix has its own message, tested in
    // the "ptx short transform" row.
    QTest::newRow("ptx short axes") << "ptx" << QByteArray("2\n2\n0 0 0\n1 0 0\n0 1\n") << QList<float>{} << none
                                    << "Bad PTX axes";
    QTest::newRow("ptx short transform") << "ptx" << ptxHeader("2\n2\n", "1 0 0 0\n0 1 0 0\n") << QList<float>{}
                                         << none << "Bad PTX transform";
    // The one declared point is there, so the scan is complete, yet no point is kept.
    QTest::newRow("ptx only no-return points") << "ptx" << ptxHeader("1\n1\n", kIdentity) + "0 0 0 0.5\n"
                                               << QList<float>{} << none << "No points parsed";
}

// Writes the row's bytes to a file, since the readers take a path, and compares the result with
// the row.
void TestPcdObjPtx::fixtures()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<float>, positions);
    QFETCH(QByteArray, colors);
    QFETCH(QString, error);

    QString message;
    // Default arguments do not apply to a call through a function pointer, so the shift and the
    // progress callback are passed explicitly: no shift and an empty callback.
    const auto cloud = readerFor(format)(write(bytes, format), &message, nullptr, ProgressCallback());
    if (!error.isEmpty()) {
        QVERIFY(!cloud);
        QVERIFY2(message.startsWith(error), qPrintable(message));
        // Must return here: error rows have no positions, and positions[0] below needs at least
        // one.
        return;
    }
    QVERIFY2(cloud, qPrintable(message));
    QCOMPARE(QList<float>(cloud->positions.begin(), cloud->positions.end()), positions);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(cloud->colors.constData()), cloud->colors.size()), colors);
    // Bounds are those of the kept points.
    float lo = positions[0], hi = positions[0];
    // Steps from x to x, so the expected values come from the row itself. The y and z bounds are
    // covered by the recomputation below.
    for (qsizetype i = 0; i < positions.size(); i += 3) {
        lo = std::min(lo, positions[i]);
        hi = std::max(hi, positions[i]);
    }
    QCOMPARE(cloud->boundsMin.x(), lo);
    QCOMPARE(cloud->boundsMax.x(), hi);
    // The reader's bounds must equal those computed afresh from the kept positions. A skipped
    // point that had widened them would show here.
    PointCloud recomputed = *cloud;
    recomputed.updateBounds();
    QCOMPARE(cloud->boundsMin, recomputed.boundsMin);
    QCOMPARE(cloud->boundsMax, recomputed.boundsMax);
}

void TestPcdObjPtx::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector3D>("lo");
    QTest::addColumn<QVector3D>("hi");
    // A negative value turns the bounds check off; the rows that use it check the first point
    // instead.
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QByteArray>("firstColor");  // empty: the cloud has no colours
    // May be empty, in which case no coordinates are compared. Doubles hold the published values,
    // which a float would round.
    QTest::addColumn<QList<double>>("firstPoint");
    QTest::addColumn<QString>("error");

    const QByteArray none;
    const QList<double> any;
    QTest::newRow("nhood_test") << "pcd/nhood_test.pcd" << 36 << QVector3D(-1.0942f, -0.7936f, 1.5035f)
                                << QVector3D(-1.0041f, -0.704f, 1.5649f) << 1e-4 << none << any << QString();
    // Floats above 2^22 = 4194304 are 0.5 apart, so a y near 4877429 cannot be expected any closer
    // than this tolerance.
    QTest::newRow("autzen-utm") << "pcd/autzen-utm.pcd" << 1065 << QVector3D(493994.87f, 4877429.62f, 123.93f)
                                << QVector3D(494993.68f, 4878817.02f, 178.73f) << 0.5 << none << any << QString();
    QTest::newRow("colored_cloud") << "pcd/colored_cloud.pcd" << 1000 << QVector3D(-0.8871f, -0.6507f, 0.882f)
                                   << QVector3D(0.4888f, -0.3755f, 1.532f) << 1e-4
                                   << QByteArray("\x6c\x6d\x69", 3) << any << QString();
    QTest::newRow("pcl_logo compressed") << "pcd/pcl_logo.pcd" << 12909 << QVector3D(-0.963f, -0.3286f, 0.0f)
                                         << QVector3D(1.0f, 0.3656f, 0.0f) << 1e-4 << QByteArray("\x80\x80\x80", 3)
                                         << any << QString();
    QTest::newRow("utm17_comma") << "pcd/utm17_comma.pcd" << 10 << QVector3D(289814.15f, 4320978.61f, 170.58f)
                                 << QVector3D(289818.5f, 4320980.59f, 170.76f) << 0.5 << none << any << QString();
    QTest::newRow("missingheader") << "pcd/missingheader.pcd" << 0 << QVector3D() << QVector3D() << 0.0 << none << any
                                   << "Bad PCD header";
    QTest::newRow("complex-transform") << "ptx/complex-transform.ptx" << 4 << QVector3D() << QVector3D() << -1.0
                                       << QByteArray("\x21\x26\x18", 3)
                                       << QList<double>{-3.034407, -3.173781, -1.82375} << QString();
    QTest::newRow("multiple-and-transform") << "ptx/multiple-and-transform.ptx" << 8 << QVector3D() << QVector3D()
                                            << -1.0 << none << QList<double>{637012.24, 849028.31, 431.66}
                                            << QString();
    QTest::newRow("box") << "obj/box.obj" << 8 << QVector3D(-0.5f, -0.5f, -0.5f) << QVector3D(0.5f, 0.5f, 0.5f)
                         << 1e-6 << none << any << QString();
    QTest::newRow("hyper_box") << "obj/hyper_box.obj" << 16 << QVector3D(-0.5f, -0.5f, -0.5f)
                               << QVector3D(0.5f, 0.5f, 0.5f) << 1e-6 << none << any << QString();
    QTest::newRow("obj_points") << "obj/obj_points.obj" << 8 << QVector3D(-1, -1, -1) << QVector3D(1, 1, 1) << 1e-6
                                << none << any << QString();
    QTest::newRow("nancolor") << "obj/nancolor.obj" << 8 << QVector3D(-0.5f, -0.5f, -0.5f)
                              << QVector3D(0.5f, 0.5f, 0.5f) << 1e-6 << none << any << QString();
    QTest::newRow("no_vertex") << "obj/no_vertex.obj" << 0 << QVector3D() << QVector3D() << 0.0 << none << any
                               << "No vertices found in .obj";
    // Between 2^19 and 2^20 floats are 0.0625 apart, and a y of 848899 lies there; 0.07 allows for
    // one such step.
    QTest::newRow("1.2-with-color") << "obj/1.2-with-color.obj" << 911 << QVector3D(635619.875f, 848899.6875f, 406.589996f)
                                    << QVector3D(638982.5625f, 853535.4375f, 583.72998f) << 0.07
                                    << QByteArray("\xff\x00\x00", 3)
                                    << QList<double>{636896.3125, 849087.6875, 446.390015} << QString();
}

void TestPcdObjPtx::samples()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(QVector3D, lo);
    QFETCH(QVector3D, hi);
    QFETCH(double, tolerance);
    QFETCH(QByteArray, firstColor);
    QFETCH(QList<double>, firstPoint);
    QFETCH(QString, error);
    VASTREL_REQUIRE_SHARED("samples/" + file);

    QString message;
    // The folder name is also the format word: "pcd/nhood_test.pcd" gives "pcd".
    const auto cloud = readerFor(file.section('/', 0, 0))(testdata::sharedPath("samples/" + file), &message, nullptr, ProgressCallback());
    if (!error.isEmpty()) {
        QVERIFY(!cloud);
        // The whole message must match here, whereas fixtures() compares only its start.
        QCOMPARE(message, error);
        return;
    }
    QVERIFY2(cloud, qPrintable(message));
    QCOMPARE(int(cloud->pointCount()), count);
    if (tolerance >= 0) {
        for (int a = 0; a < 3; ++a) {
            QVERIFY2(std::fabs(cloud->boundsMin[a] - lo[a]) <= tolerance, qPrintable(QString::number(cloud->boundsMin[a])));
            QVERIFY2(std::fabs(cloud->boundsMax[a] - hi[a]) <= tolerance, qPrintable(QString::number(cloud->boundsMax[a])));
        }
    }
    // A row without a first colour demands a cloud without colours; it does not just skip the
    // check.
    if (firstColor.isEmpty()) {
        QVERIFY(cloud->colors.isEmpty());
    } else {
        QVERIFY(cloud->hasFullColors());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(cloud->colors.constData()), 3), firstColor);
    }
    // The tolerance grows with the value but has a floor of 1e-5: about 6.4 for 637012.24 and
    // 0.00003 for -3.03.
    for (int a = 0; a < firstPoint.size(); ++a)
        QVERIFY2(std::fabs(cloud->positions[a] - firstPoint[a]) <= 1e-5 * std::max(1.0, std::fabs(firstPoint[a])),
                 qPrintable(QString::number(cloud->positions[a], 'f', 6)));
    // Both scans have four points, so the second starts at float 4 x 3 = 12.
    if (file.endsWith(QLatin1String("multiple-and-transform.ptx"))) {
        // After each scan's own transform the first scan lands exactly on the second.
        for (int i = 0; i < 12; ++i) QCOMPARE(cloud->positions[i], cloud->positions[12 + i]);
    }
}

void TestPcdObjPtx::colourSamplesWithRgbaField_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("name");  // the packed colour field renamed to this
    QTest::newRow("colored_cloud rgba") << "pcd/colored_cloud.pcd" << QByteArray("rgba");
    QTest::newRow("colored_cloud RGBA") << "pcd/colored_cloud.pcd" << QByteArray("RGBA");
    QTest::newRow("pcl_logo compressed rgba") << "pcd/pcl_logo.pcd" << QByteArray("rgba");
}

// The sample files with a packed colour, their field renamed: the same colours come back.
void TestPcdObjPtx::colourSamplesWithRgbaField()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, name);
    VASTREL_REQUIRE_SHARED("samples/" + file);
    QFile in(testdata::sharedPath("samples/" + file));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // A search that finds nothing returns -1, and the + 1 turns it into 0, which the check below
    // rejects. The line break in the pattern keeps a mention of FIELDS within a comment line from
    // matching.
    const qsizetype fields = bytes.indexOf("\nFIELDS ") + 1;
    const qsizetype rgb = bytes.indexOf(" rgb", fields);
    // The colour name must lie on the FIELDS line itself. Without the last condition the search
    // could hit bytes further on, and the replacement would damage the data.
    QVERIFY(fields > 0 && rgb > fields && rgb < bytes.indexOf('\n', fields));
    // Leaves the space before the name in place. The new name is one letter longer, so all that
    // follows moves by one byte.
    bytes.replace(rgb + 1, 3, name);

    QString message;
    const auto original = readPcd(testdata::sharedPath("samples/" + file), &message);
    QVERIFY2(original && original->hasFullColors(), qPrintable(message));
    const auto renamed = readPcd(write(bytes, "pcd"), &message);
    QVERIFY2(renamed, qPrintable(message));
    QCOMPARE(renamed->positions, original->positions);
    QCOMPARE(renamed->colors, original->colors);
}

// Does not say what a damaged file should give, only that the reader ends in one of two ways: a
// usable cloud or a message.
void TestPcdObjPtx::damagedSamplesEndWithCloudOrMessage()
{
    VASTREL_REQUIRE_SHARED("samples/pcd");
    // The fixed seed repeats the same damage on each run, as long as the sample files stay the
    // same, so a failure can be reproduced.
    QRandomGenerator rng(20240611u);
    int calls = 0;
    for (const char* format : {"pcd", "obj", "ptx"}) {
        const QDir folder(testdata::sharedPath(QStringLiteral("samples/") + QLatin1String(format)));
        const Reader read = readerFor(QLatin1String(format));
        // Takes all files of the folder, including ones without a row in samples_data().
        for (const QFileInfo& info : folder.entryInfoList(QDir::Files)) {
            QFile f(info.absoluteFilePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray original = f.readAll();
            QList<QByteArray> variants;
            const int cuts = 48;
            // Step 0 is an empty file and the last one keeps 47/48 of the bytes, so the undamaged
            // file is not among them.
            for (int i = 0; i < cuts; ++i) variants.append(original.left(original.size() * i / cuts));
            for (int i = 0; i < 64; ++i) {
                QByteArray m = original;
                const int flips = 1 + int(rng.bounded(8));
                // An empty file has no position to pick. The new byte can equal the old one, so a
                // variant may turn out undamaged and be read normally.
                for (int k = 0; k < flips && !m.isEmpty(); ++k)
                    m[qsizetype(rng.bounded(quint32(m.size())))] = char(rng.bounded(256));
                variants.append(m);
            }
            for (const QByteArray& v : variants) {
                QString message;
                const auto cloud = read(write(v, QLatin1String(format)), &message, nullptr, ProgressCallback());
                ++calls;
                if (cloud) {
                    // A returned cloud has at least one point, colours for all points or for none,
                    // and no NaN or infinity, however badly its file was damaged.
                    QVERIFY(cloud->pointCount() > 0);
                    QVERIFY(cloud->colors.isEmpty() || cloud->hasFullColors());
                    QVERIFY2(finiteCloud(*cloud), qPrintable(info.fileName()));
                } else {
                    QVERIFY2(!message.isEmpty(), qPrintable(info.fileName()));
                }
            }
        }
    }
    // Each file gives 48 + 64 = 112 variants, so at least nine files are needed. Empty or missing
    // folders would otherwise let the test pass without reading anything.
    QVERIFY(calls > 1000);
}

void TestPcdObjPtx::compressedReadsAsBinary_data()
{
    // Clouds of many decoding windows, as binary and compressed files: the two must give the same
    // points, colours and bounds, bit for bit, read as they stand and through the import's shift.
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QByteArray>("compressed");
    QRandomGenerator rng(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The lambdas below see this by reference, and the loop over the rows sets it before it builds
    // each cloud.
    bool holes = true;
    auto coordinate = [&](qint64 i, double far) {
        if (holes && i % 9 == 4) return nan;  // as organised scans have them
        // Point 0 and even multiples of 23 get -0.0, odd ones 0.0. The two compare as equal, so
        // only a bitwise comparison shows which of them ended up in the bounds.
        if (holes && i % 23 == 0) return (i % 2) ? 0.0f : -0.0f;
        return float(far + rng.bounded(200.0) - 100.0);
    };
    // Appends one point, one layout letter at a time. In a hole all 'f' values are NaN, because
    // the choice depends on the point's index and not on the field.
    auto record = [&](QByteArray& out, const QByteArray& layout, qint64 i, double far) {
        for (char c : layout) {
            if (c == 'f') {
                const float v = coordinate(i, far);
                out.append(reinterpret_cast<const char*>(&v), 4);
            } else if (c == 'd') {
                // Doubles have holes whatever `holes` says. Point 0 is one too, so the first point
                // that is kept is not the first of the file.
                const double v = (i % 9 == 4 || i == 0) ? std::nan("") : far + rng.bounded(200.0) - 100.0;
                out.append(reinterpret_cast<const char*>(&v), 8);
            } else if (c == 'u') {
                out.append(u32(rng.generate() & 0x0f0f0fffu));  // partly repeating bytes
            } else {
                out.append(char(rng.bounded(256)));
            }
        }
    };
    // `layout` writes the records and `widths` cuts them up again, so both must give the same
    // record length: "uffffff" is 7 x 4 = 28 bytes, as is 4 + 4 + 12 + 4 + 4.
    struct Row {
        const char* name;
        QByteArray fields;
        QByteArray layout;  // f float32, d float64, u 32 bits, b one byte
        std::vector<int> widths;
        qint64 points;
        double far;
    };
    // No row states what the cloud should be. The two files are only compared with each other, so
    // a field mix needs no expected values here.
    const Row rows[] = {
        {"x y z rgb", "FIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\n", "fffu", {4, 4, 4, 4}, 150000, 0},
        {"rgb first, z y x, a field of three elements",
         "FIELDS rgb z normal y x\nSIZE 4 4 4 4 4\nTYPE U F F F F\nCOUNT 1 1 3 1 1\n", "uffffff", {4, 4, 12, 4, 4},
         90000, 0},
        {"component bytes over a packed rgb", "FIELDS x g y rgb z\nSIZE 4 1 4 4 4\nTYPE F U F U F\n", "fbfuf",
         {4, 1, 4, 4, 4}, 60000, 0},
        {"r g b bytes", "FIELDS r x g y b z\nSIZE 1 4 1 4 1 4\nTYPE U F U F U F\n", "bfbfbf", {1, 4, 1, 4, 1, 4},
         60000, 0},
        {"far from the origin, no holes", "FIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\n", "fffu", {4, 4, 4, 4}, 60000, 250000},
        {"doubles far from the origin", "FIELDS x y z\nSIZE 8 8 8\nTYPE F F F\n", "ddd", {8, 8, 8}, 40000, 4300000},
    };
    for (const Row& row : rows) {
        // Far from the origin the zeros have to go along with the holes: a point at 0 would
        // stretch a cloud that otherwise lies within 100 of 250000.
        holes = row.far == 0.0;
        QByteArray records;
        for (qint64 i = 0; i < row.points; ++i) record(records, row.layout, i, row.far);
        const PcdPair pair = pcdPair(row.fields, row.widths, row.points, records);
        QTest::newRow(row.name) << pair.binary << pair.compressed;
    }
    // Nearly all holes: so many points per byte of the file that they are counted first.
    QByteArray sparse;
    // One point in a hundred is real, 2000 in all, and each of them is 2 2 2; the other records
    // have NaN in all three coordinates.
    const qint64 sparsePoints = 200000;
    for (qint64 i = 0; i < sparsePoints; ++i) {
        const float v = i % 100 == 7 ? float(i % 5) : nan;
        for (int a = 0; a < 3; ++a) sparse.append(reinterpret_cast<const char*>(&v), 4);
        sparse.append(u32(0x00102030u));
    }
    const PcdPair pair = pcdPair("FIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\n", {4, 4, 4, 4}, sparsePoints, sparse);
    // Makes sure the row still is what it is meant to be: the file has to stay below 93750 bytes,
    // while its unpacked columns take 3200000.
    QVERIFY(pair.compressed.size() * 32 < sparsePoints * 15);
    QTest::newRow("mostly holes") << pair.binary << pair.compressed;
}

void TestPcdObjPtx::compressedReadsAsBinary()
{
    QFETCH(QByteArray, binary);
    QFETCH(QByteArray, compressed);
    const QString binaryPath = write(binary, QStringLiteral("pcd"));
    // Needs its own name: write() would put this file over the binary one, and the test would then
    // compare a file with itself.
    const QString compressedPath = dir_.filePath(QStringLiteral("compressed.pcd"));
    {
        // The braces around this close the file, and so flush it, before the reader opens it.
        QFile f(compressedPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(compressed);
    }
    for (const bool shifted : {false, true}) {
        // Each reading gets a fresh shift. With a shared one, the second reading could start from
        // what the first had left in it.
        CoordinateShift a({{0.0, 0.0, 0.0}}, CoordinateShift::kExactLimit, CoordinateShift::kOffsetStep);
        CoordinateShift b({{0.0, 0.0, 0.0}}, CoordinateShift::kExactLimit, CoordinateShift::kOffsetStep);
        QString messageA, messageB;
        const auto fromBinary = readPcd(binaryPath, &messageA, shifted ? &a : nullptr);
        const auto fromCompressed = readPcd(compressedPath, &messageB, shifted ? &b : nullptr);
        QVERIFY2(fromBinary && fromCompressed, qPrintable(messageA + messageB));
        QVERIFY(fromCompressed->pointCount() > 0);
        // The lengths must match before memcmp, which takes its size from the binary cloud and
        // would otherwise read past the end of a shorter one.
        QCOMPARE(fromCompressed->positions.size(), fromBinary->positions.size());
        // Compares bits, because == would take -0.0 for 0.0.
        QVERIFY(std::memcmp(fromCompressed->positions.constData(), fromBinary->positions.constData(),
                            std::size_t(fromBinary->positions.size()) * sizeof(float)) == 0);
        QVERIFY(fromCompressed->colors == fromBinary->colors);
        // Copied into an array so that the smallest and largest corner lie next to each other and
        // one memcmp covers all six floats.
        const QVector3D bounds[2][2] = {{fromBinary->boundsMin, fromBinary->boundsMax},
                                        {fromCompressed->boundsMin, fromCompressed->boundsMax}};
        QVERIFY(std::memcmp(bounds[0], bounds[1], sizeof bounds[0]) == 0);
        // Equal positions mean equal places only if the same offset was taken off in both
        // readings.
        QCOMPARE(b.subtracted(), a.subtracted());
    }
}

void TestPcdObjPtx::helpers()
{
    // A line longer than the cap ends the read with a message instead of growing the buffer.
    QString message;
    // 17 << 20 is 17 MiB in a single comment line. The valid vertex before it does not rescue the
    // file: the read fails as a whole.
    QVERIFY(!readObjVertices(write("v 1 2 3\n# " + QByteArray(17 << 20, 'x') + "\n", "obj"), &message));
    QVERIFY2(message.startsWith(QLatin1String("Line too long")), qPrintable(message));
    QVERIFY(!readPcd(dir_.filePath("missing.pcd"), &message));
    QVERIFY(!message.isEmpty());
    QVERIFY(!readPtx(dir_.filePath("missing.ptx"), &message));
    QCOMPARE(message, QStringLiteral("Cannot open file"));
}

// Supplies main() for this test program. The class is declared in a .cpp file, so its generated
// moc code has to be included after it.
QTEST_MAIN(TestPcdObjPtx)
#include "tst_pcd_obj_ptx.moc"
