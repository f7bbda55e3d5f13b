#pragma once

// Byte-level text rules shared by the point-cloud readers: blanks, tokens and numbers. Whole fields
// give the same results as QString::toDouble in the C locale (optional '+' or '-', decimal point,
// exponent, "inf" and "nan"); the leading forms read a number off the front of the text the way
// stream extraction does. Nothing here allocates per field, and conversions to float and to colour
// bytes never leave their ranges unchecked.

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace textnumbers {

// The characters QChar::isSpace accepts below 0x80: tab, line feed, vertical tab, form feed,
// carriage return and the blank.
inline bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline const char* skipSpace(const char* p, const char* e)
{
    while (p < e && isSpace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Past the blanks at p, for text where a single blank between fields is the rule: that one is
// taken without a loop.
inline const char* skipGap(const char* p, const char* e)
{
    if (p < e && *p == ' ') ++p;
    return p < e && isSpace(static_cast<unsigned char>(*p)) ? skipSpace(p + 1, e) : p;
}

// The next run of non-blank characters from p as [tb, te); p moves past it. False when only blanks
// remain.
inline bool nextToken(const char*& p, const char* e, const char*& tb, const char*& te)
{
    p = skipSpace(p, e);
    if (p == e) return false;
    tb = p;
    while (p < e && !isSpace(static_cast<unsigned char>(*p))) ++p;
    te = p;
    return true;
}

// The blank-separated tokens of [b, e), in order; out is reused.
inline void splitTokens(const char* b, const char* e, std::vector<std::string_view>& out)
{
    out.clear();
    const char* tb;
    const char* te;
    while (nextToken(b, e, tb, te)) out.emplace_back(tb, std::size_t(te - tb));
}

inline void trim(const char*& b, const char*& e)
{
    while (b < e && isSpace(static_cast<unsigned char>(*b))) ++b;
    while (e > b && isSpace(static_cast<unsigned char>(e[-1]))) --e;
}

// True when any byte of [b, e) is outside ASCII (the caller then decodes the text as UTF-8).
inline bool hasNonAscii(const char* b, const char* e)
{
    std::uint64_t acc = 0;
    while (e - b >= 8) {
        std::uint64_t w;
        std::memcpy(&w, b, 8);
        acc |= w;
        b += 8;
    }
    while (b < e) acc |= static_cast<unsigned char>(*b++);
    return (acc & 0x8080808080808080ull) != 0;
}

#if defined(__GNUC__) || defined(__clang__)
#define TEXTNUMBERS_INLINE inline __attribute__((always_inline))
#else
#define TEXTNUMBERS_INLINE inline
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TEXTNUMBERS_SWAR 1
// The eight bytes at p with those at or past e cleared; [floor, e) must be readable.
TEXTNUMBERS_INLINE std::uint64_t wordAt(const char* p, const char* e, const char* floor)
{
    std::uint64_t w = 0;
    const std::ptrdiff_t avail = e - p;
    if (avail >= 8) {
        std::memcpy(&w, p, 8);
    } else if (avail > 0 && e - floor >= 8) {
        std::memcpy(&w, e - 8, 8);
        w >>= 8 * (8 - avail);
    } else {
        for (std::ptrdiff_t i = 0; i < avail; ++i) w |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return w ^ 0x3030303030303030ull;  // digits become 0..9
}

// How many of the bytes of a word from wordAt are digits before the first that is not (8: all).
TEXTNUMBERS_INLINE int digitRun(std::uint64_t a)
{
    const std::uint64_t nonDigit = (((a & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | a) & 0x8080808080808080ull;
    return nonDigit ? __builtin_ctzll(nonDigit) / 8 : 8;
}

// The value of eight digit bytes (first byte most significant).
TEXTNUMBERS_INLINE std::uint32_t eightDigits(std::uint64_t v)
{
    v = (v * 10) + (v >> 8);
    return std::uint32_t((((v & 0x000000FF000000FFull) * 0x000F424000000064ull)
                          + (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull))
                         >> 32);
}

// The first n digit bytes of a, 0 <= n <= 7, moved to the top of the word (so that zero digits
// pad them in front) and then down by `down` bytes.
TEXTNUMBERS_INLINE std::uint64_t topDigits(std::uint64_t a, int n, int down)
{
    return ((a << (8 * (7 - n))) << 8) >> (8 * down);
}
#endif

// The leading ASCII digits of [p, e), at most 8, as a count and a value. Word-at-a-time, so
// digit runs of varying length cost no mispredicted loop exits. [floor, e) must be readable; near
// the end a word ending at e is read when floor leaves room for one.
inline int leadingDigits(const char* p, const char* e, const char* floor, std::uint32_t& value)
{
#ifdef TEXTNUMBERS_SWAR
    const std::uint64_t a = wordAt(p, e, floor);
    const int n = digitRun(a);
    value = n == 8 ? eightDigits(a) : eightDigits(topDigits(a, n, 0));
    return n;
#else
    (void)floor;
    int n = 0;
    std::uint32_t v = 0;
    while (n < 8 && p + n < e && unsigned(p[n] - '0') < 10u) v = v * 10 + unsigned(p[n++] - '0');
    value = v;
    return n;
#endif
}

// The form nearly every point file uses, [-]digits[.digits] with fewer than eight digits on each
// side of the point, read with one word per side. The digits form an integer below 10^16 < 2^53
// and at most seven decimals, so one division by an exact power of ten is correctly rounded.
// False, with nothing read, for anything else, including a following exponent. [floor, e) must
// be readable (floor at most b).
TEXTNUMBERS_INLINE bool shortDecimal(const char* b, const char* e, const char* floor, double& out, const char*& end)
{
#ifdef TEXTNUMBERS_SWAR
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    static const std::uint64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    const char* p = b;
    const bool minus = p < e && *p == '-';
    p += minus ? 1 : 0;
    const std::uint64_t whole = wordAt(p, e, floor);
    const int n = digitRun(whole);
    if (n == 8) return false;
    p += n;
    int decimals = 0;
    std::uint64_t m;
    if (p < e && *p == '.') {
        const std::uint64_t frac = wordAt(p + 1, e, floor);
        decimals = digitRun(frac);
        if (decimals == 8) return false;
        p += 1 + decimals;
        // Both runs side by side in one word when they fit, as one number without the point.
        if (n + decimals <= 8)
            m = eightDigits(topDigits(whole, n, decimals) | topDigits(frac, decimals, 0));
        else
            m = std::uint64_t(eightDigits(topDigits(whole, n, 0))) * scales[decimals]
                + eightDigits(topDigits(frac, decimals, 0));
    } else {
        m = eightDigits(topDigits(whole, n, 0));
    }
    if (n + decimals == 0 || (p < e && (*p == 'e' || *p == 'E'))) return false;
    const double d = double(m) / powers[decimals];
    out = minus ? -d : d;
    end = p;
    return true;
#else
    (void)b, (void)e, (void)floor, (void)out, (void)end;
    return false;
#endif
}

// Scans the longest plain decimal starting at b: [+|-]digits[.digits][(e|E)[+|-]digits], at least
// one mantissa digit. Returns where it stops (b when nothing numeric starts there). *exact is set
// when the value in out is the correctly rounded one: at most 19 digits whose value and power of
// ten are exact in a double, so that one IEEE multiplication or division rounds as a full
// conversion would. Otherwise out is unspecified and the caller converts the text itself.
// [floor, e) must be readable (floor at most b); a floor further back saves byte-wise reads of
// the last few characters.
inline const char* scanDecimal(const char* b, const char* e, double& out, bool& exact, const char* floor)
{
    {
        const char* end;
        if (shortDecimal(b, e, floor, out, end)) {
            exact = true;
            return end;
        }
    }
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static const std::uint64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    exact = false;
    const char* p = b;
    const bool minus = p < e && *p == '-';
    const bool plus = p < e && *p == '+';
    p += (minus || plus) ? 1 : 0;
    std::uint64_t m = 0;  // wraps past 19 digits; such numbers are not exact here anyway
    int digits = 0;
    int scale = 0;
    for (;;) {
        std::uint32_t v;
        const int n = leadingDigits(p, e, floor, v);
        m = m * scales[n] + v;
        digits += n;
        p += n;
        if (n < 8) break;
    }
    if (p < e && *p == '.') {
        ++p;
        for (;;) {
            std::uint32_t v;
            const int n = leadingDigits(p, e, floor, v);
            m = m * scales[n] + v;
            digits += n;
            scale -= n;
            p += n;
            if (n < 8) break;
        }
    }
    if (digits == 0) return b;
    if (p < e && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool expNegative = false;
        if (q < e && (*q == '+' || *q == '-')) expNegative = *q++ == '-';
        const char* ds = q;
        int x = 0;
        while (q < e && unsigned(*q - '0') < 10u) {
            if (x < 100000) x = x * 10 + (*q - '0');
            ++q;
        }
        if (q > ds) {  // an 'e' without digits is not part of the number
            p = q;
            scale += expNegative ? -x : x;
        }
    }
    if (digits > 19 || m > (std::uint64_t(1) << 53) || scale < -22 || scale > 22) return p;
    double d = double(m);
    d = scale < 0 ? d / powers[-scale] : d * powers[scale];
    out = minus ? -d : d;
    exact = true;
    return p;
}

inline const char* scanDecimal(const char* b, const char* e, double& out, bool& exact)
{
    return scanDecimal(b, e, out, exact, b);
}

// [b, e) is one plain decimal whose value scanDecimal gives exactly.
inline bool parseSimpleDecimal(const char* b, const char* e, double& out)
{
    bool exact = false;
    return scanDecimal(b, e, out, exact) == e && exact;
}

// Parses exactly [b, e) (no blanks allowed) as one number.
inline bool parseDouble(const char* b, const char* e, double& out)
{
    if (b < e && *b == '+') {
        ++b;
        if (b < e && (*b == '-' || *b == '+')) return false;
    }
    if (b >= e) return false;
    if (parseSimpleDecimal(b, e, out)) return true;
    const std::from_chars_result r = std::from_chars(b, e, out);
    if (r.ec != std::errc() || r.ptr != e) return false;
    if (!std::isfinite(out)) {
        // Only the three-letter spellings; "infinity" and "nan(...)" are not numbers here.
        const char* s = (*b == '-') ? b + 1 : b;
        if (e - s != 3) return false;
    }
    return true;
}

// Parses exactly [b, e) as a decimal integer (an optional '+' before the digits); values outside
// the 64-bit range fail.
inline bool parseInt64(const char* b, const char* e, std::int64_t& out)
{
    if (b < e && *b == '+') {
        ++b;
        if (b < e && (*b == '-' || *b == '+')) return false;
    }
    const std::from_chars_result r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// from_chars rejects a leading '+', which text writers emit; it is taken when a digit or the
// decimal point follows, so "+-1" and a bare "+" still fail.
inline const char* afterPlus(const char* p, const char* e)
{
    if (p < e && *p == '+' && p + 1 < e && (unsigned(p[1] - '0') < 10u || p[1] == '.')) return p + 1;
    return p;
}

#if defined(__GNUC__) || defined(__clang__)
#define TEXTNUMBERS_OUT_OF_LINE inline __attribute__((noinline))
#else
#define TEXTNUMBERS_OUT_OF_LINE inline
#endif

// parseLeadingDouble past its short form, kept out of line so that the short form inlines.
TEXTNUMBERS_OUT_OF_LINE bool parseLeadingDoubleRest(const char*& p, const char* s, const char* e, double& out,
                                                    const char* floor)
{
    double v = 0;
    bool exact = false;
    const char* end = scanDecimal(s, e, v, exact, floor);
    if (!exact) {
        const std::from_chars_result r = std::from_chars(s, e, v);
        if (r.ec != std::errc()) return false;
        end = r.ptr;
    }
    out = v;
    p = end;
    return true;
}

// Reads the number that starts exactly at p, as stream extraction does: whatever follows it is
// left for the caller, and p moves past it on success. Besides the plain forms, from_chars'
// "inf", "infinity" and "nan(...)" spellings are numbers here; values outside the double range
// fail. [floor, e) must be readable; pass the line start when p lies inside a line.
TEXTNUMBERS_INLINE bool parseLeadingDouble(const char*& p, const char* e, double& out, const char* floor = nullptr)
{
    const char* s = afterPlus(p, e);
    if (!floor) floor = s;
    const char* end = nullptr;
    if (shortDecimal(s, e, floor, out, end)) {
        p = end;
        return true;
    }
    return parseLeadingDoubleRest(p, s, e, out, floor);
}

// Skips blanks, then reads a number as parseLeadingDouble does.
inline bool nextDouble(const char*& p, const char* e, double& out, const char* floor = nullptr)
{
    p = skipSpace(p, e);
    return parseLeadingDouble(p, e, out, floor);
}

// The integer that starts exactly at p (optional sign, '+' as for parseLeadingDouble); p moves
// past it on success. Values outside the 64-bit range fail.
inline bool parseLeadingInt64(const char*& p, const char* e, std::int64_t& out)
{
    const char* s = afterPlus(p, e);
    std::int64_t v = 0;
    const std::from_chars_result r = std::from_chars(s, e, v);
    if (r.ec != std::errc()) return false;
    out = v;
    p = r.ptr;
    return true;
}

// A delimited-text field: trimmed, then read with the decimal point and, failing that, once more
// with every ',' taken as the decimal point.
inline bool parseNumberField(const char* b, const char* e, double& out)
{
    trim(b, e);
    if (parseDouble(b, e, out)) return true;
    const std::size_t n = std::size_t(e - b);
    if (n == 0 || !std::memchr(b, ',', n)) return false;
    char local[128];
    std::string heap;
    char* buf = local;
    if (n > sizeof local) {
        heap.assign(b, n);
        buf = heap.data();
    } else {
        std::memcpy(buf, b, n);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (buf[i] == ',') buf[i] = '.';
    return parseDouble(buf, buf + n, out);
}

// A double as float when it is finite and inside the float range; false otherwise.
inline bool toFiniteFloat(double v, float& out)
{
    if (!(std::fabs(v) <= double(FLT_MAX))) return false;  // NaN fails too
    out = static_cast<float>(v);
    return true;
}

// The low 8 bits (two's complement) of v truncated toward zero; NaN and infinities give 0.
inline std::uint8_t lowByteOfTruncated(double v)
{
    if (!std::isfinite(v)) return 0;
    if (std::fabs(v) < 9.0e18) return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) & 0xFFu);
    double r = std::fmod(std::trunc(v), 256.0);
    if (r < 0) r += 256.0;
    return static_cast<std::uint8_t>(static_cast<int>(r));
}

// v clamped to 0..255 and truncated toward zero; NaN gives 0.
inline std::uint8_t clampToByte(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

}  // namespace textnumbers
