#include "output/JsonCursor.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Deeper than any document the program writes by two orders of magnitude, shallow enough that
// skipping hostile nesting stays far from the stack limit.
constexpr std::size_t kMaxDepth = 256;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& s, std::uint32_t cp)
{
    if (cp < 0x80) {
        s.push_back(char(cp));
    } else if (cp < 0x800) {
        s.push_back(char(0xC0 | (cp >> 6)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(char(0xE0 | (cp >> 12)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(char(0xF0 | (cp >> 18)));
        s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

JsonCursor::JsonCursor(const char* data, std::size_t size)
    : m_begin(data), m_p(data), m_end(data + size)
{
}

void JsonCursor::setProgressHook(std::function<bool(std::size_t done)> hook, std::size_t every,
                                 const QString& stopMessage)
{
    m_progress = std::move(hook);
    m_progressEvery = std::max<std::size_t>(every, 1);
    m_stopMessage = stopMessage;
    m_nextReport = m_progress ? offset() : SIZE_MAX;
}

bool JsonCursor::reportProgress()
{
    const std::size_t done = offset();
    m_nextReport = done + m_progressEvery;
    if (m_progress(done)) return true;
    return abandon(m_stopMessage);
}

bool JsonCursor::fail(const char* what)
{
    if (!m_failed) {
        m_failed = true;
        m_error = QStringLiteral("JSON error at offset %1: %2")
                      .arg(qint64(m_p - m_begin))
                      .arg(QLatin1String(what));
        m_first.clear();
    }
    return false;
}

void JsonCursor::skipWhitespace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
}

JsonCursor::Kind JsonCursor::peek()
{
    if (m_failed) return Kind::Invalid;
    skipWhitespace();
    if (m_p >= m_end) return Kind::Invalid;
    switch (*m_p) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return (*m_p == '-' || isDigit(*m_p)) ? Kind::Number : Kind::Invalid;
    }
}

bool JsonCursor::enter()
{
    if (m_first.size() >= kMaxDepth) return fail("document nested too deeply");
    ++m_p;  // the opening bracket, already checked by peek()
    m_first.push_back(true);
    return true;
}

bool JsonCursor::enterObject()
{
    const Kind k = peek();
    if (k == Kind::Object) return enter();
    skip();
    return false;
}

bool JsonCursor::enterArray()
{
    const Kind k = peek();
    if (k == Kind::Array) return enter();
    skip();
    return false;
}

bool JsonCursor::nextMember(std::string_view& name)
{
    if (m_failed) return false;
    skipWhitespace();
    if (m_p >= m_end) return fail("unterminated object");
    if (*m_p == '}') {
        ++m_p;
        m_first.pop_back();
        return false;
    }
    if (m_first.back()) {
        m_first.back() = false;
    } else {
        if (*m_p != ',') return fail("missing value separator");
        ++m_p;
        skipWhitespace();
    }
    if (m_p >= m_end || *m_p != '"') return fail("missing member name");
    if (!parseString(nullptr, &m_name)) return false;
    name = m_name;
    skipWhitespace();
    if (m_p >= m_end || *m_p != ':') return fail("missing name separator");
    ++m_p;
    return true;
}

bool JsonCursor::nextElement()
{
    if (m_failed) return false;
    if (std::size_t(m_p - m_begin) >= m_nextReport && !reportProgress()) return false;
    skipWhitespace();
    if (m_p >= m_end) return fail("unterminated array");
    if (*m_p == ']') {
        ++m_p;
        m_first.pop_back();
        return false;
    }
    if (m_first.back()) {
        m_first.back() = false;
        return true;
    }
    if (*m_p != ',') return fail("missing value separator");
    ++m_p;
    return true;
}

namespace {

// Values, not commas: an element starts where something other than a separator follows one, so
// a run of commas (damage) reserves nothing, and no estimate exceeds half the bytes it covers,
// plus one. `afterSeparator` carries the state from one stretch to the next.
std::size_t countValues(const char* q, const char* close, unsigned& afterSeparator)
{
    std::size_t values = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the array may be most of a large file.
    const __m128i comma = _mm_set1_epi8(','), blank = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t');
    for (; close - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i sep = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, blank)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, tab)));
        const unsigned mask = unsigned(_mm_movemask_epi8(sep));
        const unsigned before = ((mask << 1) | afterSeparator) & 0xffffu;  // separator at the byte before
        values += std::size_t(__builtin_popcount(before & ~mask & 0xffffu));
        afterSeparator = (mask >> 15) & 1u;
    }
#endif
    for (; q < close; ++q) {
        const char ch = *q;
        const unsigned separator = unsigned(ch == ',') | unsigned(ch == ' ') | unsigned(ch == '\n')
                                   | unsigned(ch == '\r') | unsigned(ch == '\t');
        values += afterSeparator & (separator ^ 1u);
        afterSeparator = separator;
    }
    return values;
}

}  // namespace

std::size_t JsonCursor::elementEstimate() const
{
    if (m_failed) return 0;
    // In stretches, so that the text scanned ahead of the reader can be let go of again as the
    // scan passes it (a mapped file's pages would otherwise all be in memory at once).
    constexpr std::size_t kStretch = std::size_t(4) << 20;
    std::size_t values = 0;
    unsigned afterSeparator = 1;
    for (const char* q = m_p; q < m_end;) {
        const char* stop = q + std::min<std::size_t>(kStretch, std::size_t(m_end - q));
        const char* close = static_cast<const char*>(std::memchr(q, ']', std::size_t(stop - q)));
        values += countValues(q, close ? close : stop, afterSeparator);
        if (close) return values;
        if (m_scanned && q >= m_p + kStretch) m_scanned(offset() + std::size_t(q - m_p), offset() + std::size_t(stop - m_p));
        q = stop;
    }
    return 0;  // no closing bracket: nothing to reserve for
}

bool JsonCursor::abandon(const QString& message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
        m_first.clear();
    }
    return false;
}

bool JsonCursor::parseString(QString* out, std::string* utf8)
{
    ++m_p;  // opening quote
    const char* start = m_p;
    const char* p = m_p;
    bool escaped = false;
    while (p < m_end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c == '\\') {
            escaped = true;
            p += 2;
            continue;
        }
        if (c < 0x20) {
            m_p = p;
            return fail("control character in string");
        }
        ++p;
    }
    if (p >= m_end) {
        m_p = m_end;
        return fail("unterminated string");
    }
    const char* close = p;
    if (!escaped) {
        if (out) *out = QString::fromUtf8(start, qsizetype(close - start));
        if (utf8) utf8->assign(start, std::size_t(close - start));
        m_p = close + 1;
        return true;
    }
    m_scratch.clear();
    const char* q = start;
    while (q < close) {
        const char c = *q;
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20) {
                m_p = q;
                return fail("control character in string");
            }
            m_scratch.push_back(c);
            ++q;
            continue;
        }
        ++q;  // q < close: the scan above never ends a string on a backslash
        const char e = *q++;
        switch (e) {
        case '"': m_scratch.push_back('"'); break;
        case '\\': m_scratch.push_back('\\'); break;
        case '/': m_scratch.push_back('/'); break;
        case 'b': m_scratch.push_back('\b'); break;
        case 'f': m_scratch.push_back('\f'); break;
        case 'n': m_scratch.push_back('\n'); break;
        case 'r': m_scratch.push_back('\r'); break;
        case 't': m_scratch.push_back('\t'); break;
        case 'u': {
            auto hex4 = [&](const char* at, std::uint32_t& v) {
                if (close - at < 4) return false;
                v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(at[i]);
                    if (h < 0) return false;
                    v = v * 16 + std::uint32_t(h);
                }
                return true;
            };
            std::uint32_t cp = 0;
            if (!hex4(q, cp)) {
                m_p = q;
                return fail("invalid unicode escape");
            }
            q += 4;
            if (cp >= 0xD800 && cp < 0xDC00) {
                std::uint32_t lo = 0;
                if (close - q >= 6 && q[0] == '\\' && q[1] == 'u' && hex4(q + 2, lo) && lo >= 0xDC00 &&
                    lo < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    q += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                cp = 0xFFFD;
            }
            appendUtf8(m_scratch, cp);
            break;
        }
        default:
            m_p = q - 1;
            return fail("invalid escape sequence");
        }
    }
    if (out) *out = QString::fromUtf8(m_scratch.data(), qsizetype(m_scratch.size()));
    if (utf8) *utf8 = m_scratch;
    m_p = close + 1;
    return true;
}

bool JsonCursor::parseNumber(Scalar& s, float* single)
{
    const char* start = m_p;
    const char* p = m_p;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* intStart = p;
    if (p < m_end && *p == '0') {
        ++p;
    } else if (p < m_end && isDigit(*p)) {
        while (p < m_end && isDigit(*p)) ++p;
    } else {
        m_p = p;
        return fail("illegal number");
    }
    const std::size_t intDigits = std::size_t(p - intStart);
    bool simple = true;
    std::size_t fractionZeros = 0;
    if (p < m_end && *p == '.') {
        simple = false;
        ++p;
        if (p >= m_end || !isDigit(*p)) {
            m_p = p;
            return fail("illegal number");
        }
        const char* f = p;
        while (p < m_end && *p == '0') ++p;
        fractionZeros = std::size_t(p - f);
        while (p < m_end && isDigit(*p)) ++p;
    }
    long exponent = 0;
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        simple = false;
        ++p;
        bool expNegative = false;
        if (p < m_end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
        if (p >= m_end || !isDigit(*p)) {
            m_p = p;
            return fail("illegal number");
        }
        while (p < m_end && isDigit(*p)) {
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (expNegative) exponent = -exponent;
    }
    m_p = p;
    s.type = Scalar::Number;
    if (simple && intDigits <= 18) {
        std::int64_t v = 0;
        for (const char* q = intStart; q < p; ++q) v = v * 10 + (*q - '0');
        s.integer = negative ? -v : v;
        // "-0" is the text of a negative zero, which an integer cannot hold.
        s.value = negative && v == 0 ? -0.0 : double(s.integer);
        s.whole = true;
        if (single) *single = float(s.value);
        return true;
    }
    // Too large or too small for the type: decided by the decimal magnitude.
    const bool zeroInt = intDigits == 1 && *intStart == '0';
    const long magnitude = (zeroInt ? -long(fractionZeros) : long(intDigits)) + exponent;
    if (single) {
        // Read once, as the float the caller keeps.
        const auto f = std::from_chars(start, p, *single);
        if (f.ec == std::errc::result_out_of_range) {
            *single = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
            if (negative) *single = -*single;
        } else if (f.ec != std::errc() || f.ptr != p) {
            return fail("illegal number");
        }
        s.value = double(*single);
    } else {
        const auto r = std::from_chars(start, p, s.value);
        if (r.ec == std::errc::result_out_of_range) {
            s.value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative) s.value = -s.value;
        } else if (r.ec != std::errc() || r.ptr != p) {
            return fail("illegal number");
        }
    }
    s.whole = std::isfinite(s.value) && s.value == std::floor(s.value) && std::fabs(s.value) < 9.2e18;
    s.integer = s.whole ? std::int64_t(s.value) : 0;
    return true;
}

bool JsonCursor::parseLiteral(const char* word, std::size_t n)
{
    if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0) return fail("illegal value");
    m_p += n;
    return true;
}

JsonCursor::Scalar JsonCursor::readScalar(float* single)
{
    Scalar s;
    switch (peek()) {
    case Kind::Number:
        if (!parseNumber(s, single)) s.type = Scalar::Other;
        break;
    case Kind::Null:
        if (parseLiteral("null", 4)) s.type = Scalar::Null;
        break;
    default: skip(); break;
    }
    return s;
}

void JsonCursor::readInt(std::int32_t& out)
{
    const Scalar s = readScalar();
    if (s.type == Scalar::Number && s.whole && s.integer >= std::numeric_limits<std::int32_t>::min() &&
        s.integer <= std::numeric_limits<std::int32_t>::max())
        out = std::int32_t(s.integer);
}

void JsonCursor::readNumber(double& out)
{
    const Scalar s = readScalar();
    if (s.type == Scalar::Number)
        out = s.value;
    else if (s.type == Scalar::Null)
        out = std::numeric_limits<double>::quiet_NaN();
}

void JsonCursor::readBool(bool& out)
{
    if (peek() != Kind::Bool) {
        skip();
        return;
    }
    if (*m_p == 't') {
        if (parseLiteral("true", 4)) out = true;
    } else if (parseLiteral("false", 5)) {
        out = false;
    }
}

void JsonCursor::readString(QString& out)
{
    if (peek() != Kind::String) {
        skip();
        return;
    }
    QString s;
    if (parseString(&s)) out = s;
}

void JsonCursor::skip()
{
    std::string_view name;
    switch (peek()) {
    case Kind::Object:
        if (!enter()) return;
        while (nextMember(name)) skip();
        return;
    case Kind::Array:
        if (!enter()) return;
        while (nextElement()) skip();
        return;
    case Kind::String: parseString(nullptr); return;
    case Kind::Number: {
        Scalar s;
        parseNumber(s);
        return;
    }
    case Kind::Bool:
        if (*m_p == 't')
            parseLiteral("true", 4);
        else
            parseLiteral("false", 5);
        return;
    case Kind::Null: parseLiteral("null", 4); return;
    case Kind::Invalid:
        if (m_failed) return;
        if (m_p >= m_end)
            fail("unexpected end of data");
        else
            fail("illegal value");
        return;
    }
}

void JsonCursor::expectEnd()
{
    if (m_failed) return;
    skipWhitespace();
    if (m_p != m_end) fail("garbage at the end of the document");
}
