#include "io/cad/IgesModel.h"

#include "io/cad/CadTransformOps.h"
#include "io/pointcloud/PointArrays.h"
#include "io/pointcloud/TextNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr std::size_t kDataColumns = 64;    // P lines: columns 1-64 hold the data
constexpr std::size_t kGlobalColumns = 72;  // G lines: columns 1-72

inline bool isBlank(char c) { return textnumbers::isSpace(static_cast<unsigned char>(c)); }
inline bool isDigit(char c) { return unsigned(c - '0') < 10u; }

// The number form of IGES: [+|-]digits[.digits][(E|e|D|d)[+|-]digits]. Returns the
// end of the longest such prefix of [b, e) (b when none).
const char* scanIgesNumber(const char* b, const char* e)
{
    const char* p = b;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* mantissa = p;
    while (p < e && isDigit(*p)) ++p;
    if (p < e && *p == '.') {
        ++p;
        while (p < e && isDigit(*p)) ++p;
    }
    if (p == mantissa || (p == mantissa + 1 && *mantissa == '.')) return b;
    if (p < e && (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')) {
        const char* q = p + 1;
        if (q < e && (*q == '+' || *q == '-')) ++q;
        const char* digits = q;
        while (q < e && isDigit(*q)) ++q;
        if (q > digits) p = q;
    }
    return p;
}

// The value of a number scanned by scanIgesNumber; out-of-range magnitudes become infinite so
// that the entity holding them is refused rather than silently moved to 0.
double convertIgesNumber(const char* b, const char* e)
{
    if (b == e) return 0.0;
    char buffer[96];
    const std::size_t n = std::size_t(e - b);
    std::string longText;
    char* text = buffer;
    if (n >= sizeof buffer) {
        longText.assign(b, n);
        text = longText.data();
    } else {
        std::memcpy(buffer, b, n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == 'D') text[i] = 'E';
        else if (text[i] == 'd') text[i] = 'e';
    }
    const char* s = text;
    const char* end = text + n;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    double v = 0.0;
    if (textnumbers::parseSimpleDecimal(s, end, v)) return negative ? -v : v;
    const std::from_chars_result r = std::from_chars(s, end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow as infinity.
        const char* exponent = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
        v = (exponent != end && exponent + 1 < end && exponent[1] == '-') ? 0.0
                                                                         : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -v : v;
}

// Reads an 8-column directory field (1-based first column) as a trimmed decimal integer; empty or
// unreadable fields read as 0.
int directoryField(std::string_view line, std::size_t firstColumn)
{
    const std::size_t begin = firstColumn - 1;
    if (begin >= line.size()) return 0;
    const std::size_t len = std::min<std::size_t>(8, line.size() - begin);
    const char* b = line.data() + begin;
    const char* e = b + len;
    textnumbers::trim(b, e);
    std::int64_t v = 0;
    if (b == e || !textnumbers::parseInt64(b, e, v)) return 0;
    if (v > std::numeric_limits<int>::max() || v < -std::numeric_limits<int>::max()) return 0;
    return int(v);
}

// The status field (columns 65-72 of the first line): four two-digit numbers. Some systems write
// it as a right-justified integer with blanks for its leading zeros ("   10500"), so a field of
// digits alone is read right-aligned; otherwise each pair is read on its own, a blank digit as 0
// and a pair holding anything else as 0. A blank field reads as 0 0 0 0.
void readStatus(std::string_view line, IgesDirectoryEntry& entry)
{
    char digits[8];
    std::memset(digits, '0', sizeof digits);
    std::string_view field = line.size() > 64 ? line.substr(64, 8) : std::string_view();
    while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
    while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
    const bool allDigits = std::all_of(field.begin(), field.end(), isDigit);
    if (allDigits) {
        std::memcpy(digits + (8 - field.size()), field.data(), field.size());
    } else {
        const std::string_view raw = line.substr(64, 8);
        for (std::size_t i = 0; i < raw.size(); ++i) digits[i] = raw[i] == ' ' ? '0' : raw[i];
    }
    int pair[4];
    for (int k = 0; k < 4; ++k) {
        const char a = digits[2 * k], b = digits[2 * k + 1];
        pair[k] = isDigit(a) && isDigit(b) ? (a - '0') * 10 + (b - '0') : 0;
    }
    entry.blankStatus = pair[0];
    entry.subordinate = pair[1];
    entry.useFlag = pair[2];
}

// A record at `at` of the line: a section letter in column 73 and a sequence number in the columns
// after it (digits, blanks for leading zeros).
bool isIgesRecord(std::string_view line, std::size_t at)
{
    if (line.size() < at + 73) return false;
    const char c = line[at + 72];
    if (c != 'S' && c != 'G' && c != 'D' && c != 'P' && c != 'T') return false;
    bool digit = false;
    for (std::size_t i = at + 73; i < std::min(line.size(), at + 80); ++i) {
        if (isDigit(line[i])) digit = true;
        else if (line[i] != ' ') return false;
    }
    return digit;
}

// Calls `fn` with every record of the file. Lines end at LF, CR LF or CR alone; a line that holds
// 80-column records back to back (a file written without line breaks) is split into them.
template <typename Fn>
void forEachIgesRecord(const QByteArray& bytes, Fn&& fn)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        const std::string_view line(p, std::size_t(lineEnd - p));
        if (line.size() >= 160 && isIgesRecord(line, 0) && isIgesRecord(line, 80)) {
            for (std::size_t at = 0; at < line.size(); at += 80) fn(line.substr(at, 80));
        } else if (!line.empty()) {
            fn(line);
        }
        p = lineEnd < end ? lineEnd + 1 : end;
    }
}

// False when the memory for the columns is not there.
bool appendColumns(QVector<char>& out, std::string_view line, std::size_t columns)
{
    if (!pointarrays::roomFor(out, qsizetype(columns))) return false;
    const std::size_t n = std::min(columns, line.size());
    const qsizetype at = out.size();
    out.resize(at + qsizetype(columns));  // within the room just made
    std::memcpy(out.data() + at, line.data(), n);
    std::memset(out.data() + at + qsizetype(n), ' ', columns - n);
    return true;
}

bool usableDelimiter(char c)
{
    return !isBlank(c) && !isDigit(c) && c != 'H' && c != 'h' && c != '+' && c != '-' && c != '.';
}

}  // namespace

QString IgesParameterList::text(std::size_t i) const
{
    const IgesParameter& t = tokens_[i];
    if (!t.isString || t.textLength == 0) return QString();
    return QString::fromLatin1(strings_ + t.textStart, qsizetype(t.textLength));
}

bool appendIgesParameters(IgesParameterStore& store, std::string_view text, std::size_t start, std::size_t end,
                          char parameterDelimiter, char recordDelimiter)
{
    end = std::min(end, text.size());
    if (start >= end) return true;
    const char* const base = text.data();
    const char* p = base + start;
    const char* const e = base + end;
    const char pd = parameterDelimiter, rd = recordDelimiter;
    auto push = [&](const IgesParameter& param) {
        if (!pointarrays::roomFor(store.tokens, 1)) return false;
        store.tokens.push_back(param);
        return true;
    };
    for (;;) {
        while (p < e && isBlank(*p)) ++p;
        if (p >= e || *p == rd) break;
        IgesParameter param;
        if (*p == pd) {  // an empty field: the default of that position
            param.isDefault = true;
            if (!push(param)) return false;
            ++p;
            continue;
        }
        // A Hollerith string: digits directly followed by H, then that many characters, which
        // may include either delimiter.
        const char* d = p;
        std::uint64_t length = 0;
        while (d < e && isDigit(*d)) {
            if (length < 100000000ull) length = length * 10 + std::uint64_t(*d - '0');
            ++d;
        }
        if (d > p && d < e && (*d == 'H' || *d == 'h')) {
            const char* s = d + 1;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(length, std::uint64_t(e - s)));
            const qsizetype at = store.strings.size();
            if (at > qsizetype(std::numeric_limits<std::uint32_t>::max()) - qsizetype(n) ||
                !pointarrays::roomFor(store.strings, qsizetype(n)))
                return false;
            store.strings.resize(at + qsizetype(n));  // within the room just made
            if (n > 0) std::memcpy(store.strings.data() + at, s, n);
            param.isString = true;
            param.textStart = std::uint32_t(at);
            param.textLength = std::uint32_t(n);
            p = s + n;
        } else {
            const char* numberEnd = scanIgesNumber(p, e);
            param.value = convertIgesNumber(p, numberEnd);
            // A field that is not one number ("NaN", "abc", "1.5.5") or a number beyond the
            // range of a double is unreadable, never a 0 or a prefix.
            const char* rest = numberEnd;
            while (rest < e && isBlank(*rest)) ++rest;
            if (numberEnd == p || (rest < e && *rest != pd && *rest != rd) || !std::isfinite(param.value)) {
                param.unreadable = true;
                param.value = std::numeric_limits<double>::quiet_NaN();
            }
            p = numberEnd;
        }
        if (!push(param)) return false;
        // Whatever else the field holds is passed over up to its delimiter.
        while (p < e && *p != pd && *p != rd) ++p;
        if (p >= e || *p == rd) break;
        ++p;  // the parameter delimiter
        // A delimiter followed by the record delimiter ends the list without a further field.
    }
    return true;
}

IgesParsedParameters parseIgesParameters(std::string_view text, std::size_t start, std::size_t end,
                                         char parameterDelimiter, char recordDelimiter)
{
    IgesParsedParameters out;
    out.complete = appendIgesParameters(out.store, text, start, end, parameterDelimiter, recordDelimiter);
    return out;
}

IgesGlobalSection parseIgesGlobalSection(std::string_view text)
{
    IgesGlobalSection g;
    const char* const b = text.data();
    const char* const e = b + text.size();
    const char* p = b;
    auto skipBlanks = [&]() {
        while (p < e && isBlank(*p)) ++p;
    };
    // Parameters 1 and 2 declare the delimiters; each is "1Hc" or empty (',' and ';'). A field
    // ends at the parameter delimiter in force once it is read.
    bool ended = false;
    IgesParameterStore& store = g.parsed.store;
    auto readDelimiter = [&](char fallback, bool first, IgesParameter& param) {
        skipBlanks();
        char result = fallback;
        if (e - p >= 3 && p[0] == '1' && (p[1] == 'H' || p[1] == 'h')) {
            if (usableDelimiter(p[2])) result = p[2];
            param.isString = true;
            p += 3;
            skipBlanks();
        } else {
            param.isDefault = true;
        }
        const char terminator = first ? result : g.parameterDelimiter;
        const char record = first ? ';' : result;
        if (p < e && *p == terminator) ++p;
        else if (p >= e || *p == record) ended = true;
        return result;
    };
    // Each delimiter parameter holds the delimiter in force as its text.
    auto keep = [&](IgesParameter param, char delimiter) {
        param.textStart = std::uint32_t(store.strings.size());
        param.textLength = 1;
        if (!pointarrays::roomFor(store.strings, 1) || !pointarrays::roomFor(store.tokens, 1)) {
            g.parsed.complete = false;
            return;
        }
        store.strings.push_back(delimiter);
        store.tokens.push_back(param);
    };
    IgesParameter first;
    g.parameterDelimiter = readDelimiter(',', true, first);
    keep(first, g.parameterDelimiter);
    if (!ended) {
        IgesParameter second;
        g.recordDelimiter = readDelimiter(';', false, second);
        if (g.recordDelimiter == g.parameterDelimiter) g.recordDelimiter = ';';
        keep(second, g.recordDelimiter);
    }
    if (!ended && p < e && g.parsed.complete)
        g.parsed.complete = appendIgesParameters(store, text, std::size_t(p - b), text.size(), g.parameterDelimiter,
                                                 g.recordDelimiter);
    g.unitScale = igesUnitScale(g.parameters());
    return g;
}

double igesUnitScale(const IgesParameterList& params)
{
    // Without a fourteenth parameter the file states no unit.
    if (params.size() < 14) return 1.0;
    auto scaleOfName = [&](double& scale) {
        if (params.size() < 15 || !params[14].isString) return false;
        const QString name = params.text(14).trimmed().toUpper();
        static const struct {
            const char* name;
            double mm;
        } kNames[] = {{"IN", 25.4},  {"INCH", 25.4},   {"MM", 1.0},  {"FT", 304.8},   {"MI", 1609344.0},
                      {"M", 1000.0}, {"KM", 1000000.0}, {"MIL", 0.0254}, {"UM", 0.001}, {"MICRON", 0.001},
                      {"CM", 10.0},  {"UIN", 0.0000254}};
        for (const auto& n : kNames)
            if (name == QLatin1String(n.name)) {
                scale = n.mm;
                return true;
            }
        return false;
    };
    const IgesParameter& flag = params[13];
    const double v = flag.isString ? 0.0 : flag.value;
    const int unitFlag = (std::isfinite(v) && std::fabs(v) < 1e6) ? int(v) : 0;
    static const double kFlagScale[] = {0.0,    25.4,    1.0,    0.0,  304.8,    1609344.0,
                                        1000.0, 1000000.0, 0.0254, 0.001, 10.0, 0.0000254};
    double scale = 1.0;
    if (unitFlag >= 1 && unitFlag <= 11 && unitFlag != 3) return kFlagScale[unitFlag];
    if (unitFlag == 3) return scaleOfName(scale) ? scale : 1.0;
    // A defaulted or invalid flag: the unit name when it is one we know, else the IGES default
    // unit, the inch.
    return scaleOfName(scale) ? scale : 25.4;
}

double igesParamReal(const IgesParameterList& list, std::size_t i)
{
    if (i >= list.size() || list[i].isString) return 0.0;
    return list[i].value;
}

int igesParamInt(const IgesParameterList& list, std::size_t i)
{
    const double v = igesParamReal(list, i);
    if (!std::isfinite(v)) return 0;
    const double limit = double(std::numeric_limits<int>::max());
    return int(std::clamp(std::trunc(v), -limit, limit));
}

bool igesParamPoint(const IgesParameterList& list, std::size_t i, double out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = igesParamReal(list, i + std::size_t(k));
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

IgesModel buildIgesModel(const QByteArray& bytes)
{
    IgesModel model;
    QVector<char> globalText;
    QVector<char> parameterText;
    bool secondLine = false;
    bool room = true;

    forEachIgesRecord(bytes, [&](std::string_view line) {
        if (!room) return;
        if (isIgesRecord(line, 0)) model.recognised = true;
        const char section = line.size() > 72 ? line[72] : ' ';
        if (section == 'G') {
            room = appendColumns(globalText, line, kGlobalColumns);
        } else if (section == 'P') {
            room = appendColumns(parameterText, line, kDataColumns);
        } else if (section == 'D') {
            if (!secondLine) {
                IgesDirectoryEntry entry;
                entry.key = int(std::min<qsizetype>(2 * model.directory.size() + 1, std::numeric_limits<int>::max()));
                entry.entityType = directoryField(line, 1);
                entry.parameterPointer = directoryField(line, 9);
                entry.transformPointer = directoryField(line, 49);
                readStatus(line, entry);
                room = pointarrays::roomFor(model.directory, 1);
                if (room) model.directory.push_back(entry);
            } else {
                IgesDirectoryEntry& entry = model.directory.back();
                entry.colourNumber = directoryField(line, 17);
                entry.parameterLineCount = directoryField(line, 25);
                entry.formNumber = directoryField(line, 33);
            }
            secondLine = !secondLine;
        }
    });
    auto refuse = [&]() {
        model.outOfMemory = true;
        return std::move(model);
    };
    if (!room) return refuse();

    model.global = parseIgesGlobalSection(std::string_view(globalText.constData(), std::size_t(globalText.size())));
    globalText = QVector<char>();
    if (!model.global.parsed.complete) return refuse();
    const char pd = model.global.parameterDelimiter, rd = model.global.recordDelimiter;

    // Each entity's data is bounded by its own lines: its line count, and never past the line
    // where the next entity's data begins, so a record without its terminator costs no more
    // than its own lines.
    const qsizetype entries = model.directory.size();
    const std::size_t pLines = std::size_t(parameterText.size()) / kDataColumns;
    QVector<int> pointers;
    if (entries > 0 && !pointarrays::reserveArray(pointers, entries)) return refuse();
    for (const IgesDirectoryEntry& entry : model.directory)
        if (entry.parameterPointer >= 1 && std::size_t(entry.parameterPointer) <= pLines)
            pointers.push_back(entry.parameterPointer);
    std::sort(pointers.begin(), pointers.end());
    pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
    QVector<int> listOfPointer;
    QVector<qsizetype> listStart;  // per list: its first token, and one past its last at the end
    if (!pointarrays::resizeArray(model.listOfEntry, entries) || !pointarrays::resizeArray(listOfPointer, pointers.size()) ||
        !pointarrays::reserveArray(listStart, pointers.size() + 1))
        return refuse();
    std::fill(model.listOfEntry.begin(), model.listOfEntry.end(), -1);
    std::fill(listOfPointer.begin(), listOfPointer.end(), -1);

    // Every token but the last of a list ends at a parameter delimiter: their count bounds the
    // tokens, so that the array is had at once rather than grown over a large file.
    const qsizetype delimiters = std::count(parameterText.cbegin(), parameterText.cend(), pd);
    if (delimiters + pointers.size() > 0 && !pointarrays::reserveArray(model.store.tokens, delimiters + pointers.size()))
        return refuse();

    const std::string_view text(parameterText.constData(), std::size_t(parameterText.size()));
    for (qsizetype k = 0; k < entries; ++k) {
        const IgesDirectoryEntry& entry = model.directory[k];
        if (entry.parameterPointer < 1 || std::size_t(entry.parameterPointer) > pLines) continue;
        const auto it = std::lower_bound(pointers.begin(), pointers.end(), entry.parameterPointer);
        const qsizetype slot = qsizetype(it - pointers.begin());
        if (listOfPointer[slot] < 0) {
            std::size_t lastLine = pLines;  // 1-based, inclusive
            if (slot + 1 < pointers.size()) lastLine = std::size_t(pointers[slot + 1]) - 1;
            if (entry.parameterLineCount > 0)
                lastLine = std::min(lastLine, std::size_t(entry.parameterPointer) +
                                                  std::size_t(entry.parameterLineCount) - 1);
            const std::size_t from = (std::size_t(entry.parameterPointer) - 1) * kDataColumns;
            listOfPointer[slot] = int(listStart.size());
            listStart.push_back(model.store.tokens.size());
            if (!appendIgesParameters(model.store, text, from, lastLine * kDataColumns, pd, rd)) return refuse();
        }
        model.listOfEntry[k] = listOfPointer[slot];
    }
    parameterText = QVector<char>();
    listStart.push_back(model.store.tokens.size());

    // The views are made once the store no longer moves.
    pointarrays::releaseSlack(model.store.tokens);
    const qsizetype lists = listStart.size() - 1;
    if (!pointarrays::reserveArray(model.lists, lists) || !pointarrays::resizeArray(model.listUnreadable, lists))
        return refuse();
    for (qsizetype l = 0; l < lists; ++l) {
        const IgesParameterList list = model.store.list(listStart[l], listStart[l + 1] - listStart[l]);
        model.lists.push_back(list);
        model.listUnreadable[l] =
            std::any_of(list.begin(), list.end(), [](const IgesParameter& t) { return t.unreadable; });
    }

    for (const IgesDirectoryEntry& entry : model.directory) {
        if (entry.colourNumber != 0) model.coloursOn = true;
        const IgesParameterList* list = model.parameters(entry.key);
        if (!list) continue;
        if (entry.entityType == 124 && list->size() >= 13) {
            CadTransform t;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) t.matrix[3 * r + c] = igesParamReal(*list, std::size_t(1 + 4 * r + c));
                t.translation[r] = igesParamReal(*list, std::size_t(4 + 4 * r));
            }
            if (isValidIgesTransform(t)) model.matrices[entry.key] = t;
        } else if (entry.entityType == 314 && list->size() >= 4) {
            std::array<std::uint8_t, 3> rgb{};
            for (int c = 0; c < 3; ++c) {
                const double v = igesParamReal(*list, std::size_t(1 + c)) * 2.55;
                rgb[std::size_t(c)] = std::uint8_t(v >= 0.0 ? (v < 255.0 ? std::lround(v) : 255) : 0);
            }
            model.colours[entry.key] = rgb;
        } else if (entry.entityType == 144 && list->size() >= 2) {
            model.baseSurfaces.insert(igesParamInt(*list, 1));
        } else if (isIgesGroup(entry)) {
            const long long n = std::min<long long>(igesParamInt(*list, 1), (long long)list->size() - 2);
            for (long long i = 0; i < n; ++i) model.groupMembers.insert(igesParamInt(*list, std::size_t(i) + 2));
        }
    }

    resolveIgesTransforms(model);

    // Curves of a surface's parameter space: the 142's parameter-space curve and, through
    // composite curves, its members. Each key is entered once, so shared members and cycles end.
    std::vector<int> pending;
    for (const IgesDirectoryEntry& entry : model.directory) {
        if (entry.entityType != 142) continue;
        const IgesParameterList* list = model.parameters(entry.key);
        if (list && list->size() >= 4) pending.push_back(igesParamInt(*list, 3));
    }
    while (!pending.empty()) {
        const int key = pending.back();
        pending.pop_back();
        const IgesDirectoryEntry* entry = model.entry(key);
        if (!entry || !model.parameterCurves.insert(key).second) continue;
        const IgesParameterList* list = model.parameters(key);
        if (entry->entityType != 102 || !list) continue;
        const int n = igesParamInt(*list, 1);
        for (int i = 0; i < n && std::size_t(i) + 2 < list->size(); ++i)
            pending.push_back(igesParamInt(*list, std::size_t(i) + 2));
    }
    return model;
}

bool isIgesGroup(const IgesDirectoryEntry& entry)
{
    const int f = entry.formNumber;
    return entry.entityType == 402 && (f == 1 || f == 7 || f == 14 || f == 15);
}

CadTransform invalidIgesTransform()
{
    CadTransform t;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double& m : t.matrix) m = nan;
    for (double& c : t.translation) c = nan;
    return t;
}

bool isValidIgesTransform(const CadTransform& t)
{
    for (double m : t.matrix)
        if (!std::isfinite(m)) return false;
    for (double c : t.translation)
        if (!std::isfinite(c)) return false;
    return true;
}

void resolveIgesTransforms(IgesModel& model)
{
    // Each chain is walked once from where it starts to where it ends or meets a matrix already
    // resolved; the path is then composed back to its start. A chain that comes back to a matrix
    // on its own path loops, and one that reaches no 124 (a pointer past the file, an entity of
    // another type, a 124 without its twelve numbers) is broken: every matrix on such a path
    // resolves to the invalid transform.
    std::vector<int> path;
    std::unordered_set<int> onPath;
    for (const auto& start : model.matrices) {
        if (model.resolvedMatrices.count(start.first)) continue;
        path.clear();
        onPath.clear();
        CadTransform outer;
        bool valid = true;
        int key = start.first;
        for (;;) {
            path.push_back(key);
            onPath.insert(key);
            const IgesDirectoryEntry* entry = model.entry(key);
            const int next = entry ? entry->transformPointer : 0;
            if (next <= 0 || next == key) break;  // the end; a matrix that names itself ends it too
            const auto done = model.resolvedMatrices.find(next);
            if (done != model.resolvedMatrices.end()) {
                outer = done->second;
                valid = isValidIgesTransform(outer);
                break;
            }
            if (onPath.count(next) || !model.matrices.count(next)) {
                valid = false;
                break;
            }
            key = next;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            outer = valid ? composeTransforms(outer, model.matrices[*it]) : invalidIgesTransform();
            model.resolvedMatrices[*it] = outer;
        }
    }
}

CadTransform resolveIgesTransform(const IgesModel& model, int pointer, int /*depth*/)
{
    if (pointer <= 0) return CadTransform();
    const auto it = model.resolvedMatrices.find(pointer);
    return it != model.resolvedMatrices.end() ? it->second : invalidIgesTransform();
}

CadTransform igesEntityTransform(const IgesModel& model, int key)
{
    const IgesDirectoryEntry* entry = model.entry(key);
    if (!entry || entry->transformPointer <= 0) return CadTransform();
    return resolveIgesTransform(model, entry->transformPointer, 0);
}

std::array<std::uint8_t, 3> igesEntityColor(const IgesModel& model, int key, bool coloursOn)
{
    if (!coloursOn) return {0, 0, 0};
    const IgesDirectoryEntry* entry = model.entry(key);
    const std::array<std::uint8_t, 3> fallback{200, 200, 200};
    if (!entry) return fallback;
    static const std::uint8_t kStandard[9][3] = {{200, 200, 200}, {0, 0, 0},     {255, 0, 0},
                                                 {0, 255, 0},     {0, 0, 255},   {255, 255, 0},
                                                 {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    const int n = entry->colourNumber;
    if (n >= 0 && n <= 8) return {kStandard[n][0], kStandard[n][1], kStandard[n][2]};
    auto it = model.colours.find(n);
    if (it == model.colours.end() && n > std::numeric_limits<int>::min()) it = model.colours.find(-n);
    return it != model.colours.end() ? it->second : fallback;
}
