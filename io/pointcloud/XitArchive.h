#pragma once

#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector3D>
#include <cstdint>

// Bounded readers over the bytes of a session file (.xit, an MFC CArchive stream). The file is
// never parsed from its start: these helpers look for marker-prefixed UTF-16 strings, class tags
// and fixed-offset numbers at arbitrary offsets. None of them reads outside the array or reports
// anything but its result. Offsets are 32-bit signed; a negative offset always fails.

// What the class-tag reader reports about one archived object. A failed read leaves it as it was,
// so `endOffset` < 0 after a search means nothing was found.
struct XitObjectHeader {
    QString className;
    int classIndex = -1;
    QString objectName;
    int endOffset = -1;   // just behind the name's string item
    int nameGap = 0;      // bytes between the end of the class tag and the name's string item
    int tagOffset = -1;
};

// Fixed windows of the searches that would otherwise run to the end of the data. Well-formed
// files keep every item well inside them; damaged or crafted files cannot make one object cost
// more than a window.
namespace xitwindow {
constexpr int createdEntry = 200;      // object end -> its "Created" log entry
constexpr int targetRun = 96;          // start -> first element of a target run
constexpr int fitMarker = 160;         // "Created" entry end -> its fit-results marker
constexpr int unknownClassName = 32;   // unknown class name -> its object name
constexpr int runElement = 4096;       // one run element's end -> the next element's tag
constexpr int nextContainer = 65536;   // fitted figure -> the container holding its points
constexpr int precedingName = 4096;    // fit-results marker -> the object name before it
constexpr int createdMarker = 256;     // figure/frame name -> its seven-unit "Created" string
}  // namespace xitwindow

const QByteArray& xitStringMarker();    // FF FE FF
const QByteArray& fitResultsMarker();   // the string item of "Geometry Fit Results", 44 bytes
const QStringList& xitFigureClassNames();
// Class names of class references by class index. Process-wide; the structured read resets it.
QHash<int, QString>& xitClassIds();
void resetXitClassIds();

bool readXitInt16(const QByteArray& bytes, int offset, std::uint16_t* value);
bool readXitFloat(const QByteArray& bytes, int offset, float* value);
bool readXitWord(const QByteArray& bytes, int offset, std::int32_t* value);  // same bytes, as integer
bool readXitDouble(const QByteArray& bytes, int offset, double* value);      // finite only
// Raw double (any bit pattern) when its 8 bytes lie inside, else 0.
double xitDoubleOrZero(const QByteArray& bytes, int offset);
std::int32_t readXitInt32(const QByteArray& bytes, int offset);              // big-endian, 0 outside
bool readXitPoint(const QByteArray& bytes, int offset, QVector3D* point);
bool readXitString(const QByteArray& bytes, int offset, QString* text, int* endOffset);
QStringList collectXitStrings(const QByteArray& bytes);

bool readXitClassTag(const QByteArray& bytes, int offset, XitObjectHeader& header);
QString classifyXitObject(const QByteArray& bytes, const XitObjectHeader& header);
bool findCreatedLogEntry(const QByteArray& bytes, int start, int limit, XitObjectHeader& header);
bool findXitTargetRun(const QByteArray& bytes, int start, int* count, int* firstTag);
// First offset >= `from` at which readXitClassTag succeeds, looking at most xitwindow::runElement
// bytes ahead; -1 when none.
int findNextXitTag(const QByteArray& bytes, int from, XitObjectHeader& header);
int findNextXitContainer(const QByteArray& bytes, int start, int limit);
int skipXitFitBlob(const QByteArray& bytes, int start, int limit);
// First fit-results marker beginning in [from, from + window), or -1.
int findFitResultsMarkerNear(const QByteArray& bytes, int from, int window);
bool hasPrecedingCommand(const QByteArray& bytes, int pos);
QString precedingObjectName(const QByteArray& bytes, int pos);

bool isXitRelationClass(const QString& className);
bool isPlausibleSize(double x, double y, double z);
bool isPlausibleXitFrame(const double a[12]);

// Length-checked normalisation in single precision: kept when within 1e-5 of unit length,
// zero when at most 1e-5 long, else divided by the length.
QVector3D normalizeXitVector(const QVector3D& v);
void basisFromNormal(const QVector3D& normal, QVector3D* xAxis, QVector3D* yAxis);

// Reads a whole session file. False with the file's error text when it cannot be opened, and
// with a message when it is too large for 32-bit offsets.
bool readXitFileBytes(const QString& path, QByteArray* bytes, QString* error,
                      const ProgressCallback& progress = ProgressCallback());

// Byte searches shared by the scans: first occurrence of `needle` beginning at or after `from`
// and before `beginLimit` (clamped to the data), or -1; and the last FF FE FF beginning in
// [floor, at], or -1.
int xitFind(const QByteArray& bytes, const QByteArray& needle, int from, int beginLimit);
int xitFindLastMarker(const QByteArray& bytes, int at, int floor);
