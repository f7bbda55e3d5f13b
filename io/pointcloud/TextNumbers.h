#pragma once

// Byte-level number rules shared by the text readers: the same results as QString::toDouble in the
// C locale (optional '+' or '-', decimal point, exponent, "inf" and "nan"), without building a
// QString per field. Conversions to float and to colour bytes never leave their ranges unchecked.

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace textnumbers {

// The characters QChar::isSpace accepts below 0x80: tab, line feed, vertical tab, form feed,
// carriage return and the blank.
inline bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

// Parses exactly [b, e) (no blanks allowed) as one number.
inline bool parseDouble(const char* b, const char* e, double& out)
{
    if (b < e && *b == '+') {
        ++b;
        if (b < e && (*b == '-' || *b == '+')) return false;
    }
    if (b >= e) return false;
    const std::from_chars_result r = std::from_chars(b, e, out);
    if (r.ec != std::errc() || r.ptr != e) return false;
    if (!std::isfinite(out)) {
        // Only the three-letter spellings; "infinity" and "nan(...)" are not numbers here.
        const char* s = (*b == '-') ? b + 1 : b;
        if (e - s != 3) return false;
    }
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
