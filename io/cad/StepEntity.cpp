#include "io/cad/StepEntity.h"

#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>

const StepParams* StepEntity::partParams(const char* partType) const
{
    if (partials.empty()) return type == partType ? &params : nullptr;
    for (const StepPartial& p : partials)
        if (p.type == partType) return &p.params;
    return nullptr;
}

StepParams& StepParams::operator=(const StepParams& o)
{
    if (this == &o) return *this;
    if (!o.capacity_) {
        release();
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = 0;
        return *this;
    }
    StepParam* copy = new StepParam[o.size_];
    std::copy(o.data_, o.data_ + o.size_, copy);
    release();
    data_ = copy;
    size_ = capacity_ = o.size_;
    return *this;
}

StepParams& StepParams::operator=(StepParams&& o) noexcept
{
    if (this == &o) return *this;
    release();
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
    return *this;
}

void StepParams::insert(const StepParam* at, const StepParam* first, const StepParam* last)
{
    const std::size_t where = std::size_t(at - begin());
    const std::size_t n = std::size_t(last - first);
    if (n == 0) return;
    // A fresh array for the result, so that `first` may point into these parameters.
    const std::size_t total = size_ + n;
    const std::size_t room = std::max<std::size_t>(total, 2 * std::size_t(capacity_));
    StepParam* out = new StepParam[room];
    std::copy(data_, data_ + where, out);
    std::copy(first, last, out + where);
    std::copy(data_ + where, data_ + size_, out + where + n);
    release();
    data_ = out;
    size_ = std::uint32_t(total);
    capacity_ = std::uint32_t(room);
}

bool stepParamNumber(const StepParam& param, double& value)
{
    const StepParam* p = &param;
    // Typed values nest as deep as the parser allows; following first items is a bounded walk.
    for (int guard = 0; guard < 256; ++guard) {
        if (p->kind == StepParamKind::Number) {
            value = p->number;
            return true;
        }
        if (p->kind != StepParamKind::Typed || p->items.empty()) return false;
        p = &p->items.front();
    }
    return false;
}

CadVec3 stepParamVec3(const StepParam& param)
{
    if (param.kind != StepParamKind::List || param.items.size() < 3) return {};
    double v[3];
    for (int k = 0; k < 3; ++k) {
        const StepParam& item = param.items[std::size_t(k)];
        if (item.kind != StepParamKind::Number && item.kind != StepParamKind::Typed) return {};
        if (!stepParamNumber(item, v[k])) return {};
    }
    return {float(v[0]), float(v[1]), float(v[2])};
}

std::vector<double> stepParamDoubles(const StepParam& param)
{
    std::vector<double> out;
    if (param.kind != StepParamKind::List) return out;
    out.reserve(param.items.size());
    for (const StepParam& item : param.items) {
        double v;
        if (!stepParamNumber(item, v)) return {};
        out.push_back(v);
    }
    return out;
}

int saturatedInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return int(value);
}

std::vector<int> stepParamInts(const StepParam& param)
{
    const std::vector<double> d = stepParamDoubles(param);
    std::vector<int> out;
    out.reserve(d.size());
    for (double v : d) out.push_back(saturatedInt(v));
    return out;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `digits` hex digits at d[at]; -1 when they are not all there.
long long hexRun(const QByteArray& s, qsizetype at, int digits)
{
    if (at + digits > s.size()) return -1;
    long long v = 0;
    for (int k = 0; k < digits; ++k) {
        const int h = hexValue(s[at + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

bool isCyrillicLetterByte(unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; }

// Bytes that are not UTF-8: names from Russian systems come as Windows-1251 (runs of three and
// more letters of the upper half, as no Latin-1 word has them); everything else as Latin-1.
QString decodeEightBit(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    if (!utf8.hasError()) return s;
    int run = 0, longest = 0;
    for (char ch : raw) {
        run = isCyrillicLetterByte(static_cast<unsigned char>(ch)) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest < 3) return QString::fromLatin1(raw);
    QString out;
    out.reserve(raw.size());
    for (char ch : raw) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0xC0) out += QChar(char16_t(0x0410 + (c - 0xC0)));
        else if (c == 0xA8) out += QChar(char16_t(0x0401));
        else if (c == 0xB8) out += QChar(char16_t(0x0451));
        else out += QChar(char16_t(c));
    }
    return out;
}

// The upper half of an ISO 8859 page selected by \P?\: A (Latin-1) and E (Cyrillic) are mapped,
// the others read as Latin-1.
QChar pageChar(char page, unsigned char c)
{
    if (page == 'E' && c >= 0xA1 && c != 0xAD) {
        if (c == 0xF0) return QChar(char16_t(0x2116));
        if (c == 0xFD) return QChar(char16_t(0x00A7));
        return QChar(char16_t(0x0401 + (c - 0xA1)));
    }
    return QChar(char16_t(c));
}

}  // namespace

QString decodeStepString(const QByteArray& text)
{
    if (text.isEmpty()) return QString();
    if (!text.contains('\\')) return decodeEightBit(text);
    QString out;
    out.reserve(text.size());
    QByteArray raw;  // bytes as written, decoded together
    auto flush = [&] {
        if (raw.isEmpty()) return;
        out += decodeEightBit(raw);
        raw.clear();
    };
    char page = 'A';
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '\\') {
            raw += c;
            ++i;
            continue;
        }
        auto at = [&](qsizetype k) { return i + k < n ? text[i + k] : '\0'; };
        if (at(1) == '\\') {  // a backslash written as two
            raw += '\\';
            i += 2;
        } else if (at(1) == 'S' && at(2) == '\\' && i + 3 < n) {
            flush();
            out += pageChar(page, static_cast<unsigned char>(text[i + 3]) | 0x80);
            i += 4;
        } else if (at(1) == 'P' && at(2) >= 'A' && at(2) <= 'I' && at(3) == '\\') {
            page = at(2);
            i += 4;
        } else if (at(1) == 'X' && at(2) == '\\' && hexRun(text, i + 3, 2) >= 0) {
            flush();
            out += QChar(char16_t(hexRun(text, i + 3, 2)));
            i += 5;
        } else if (at(1) == 'X' && (at(2) == '2' || at(2) == '4') && at(3) == '\\') {
            // Code units (\X2\, four hex digits each) or code points (\X4\, eight) up to \X0\.
            flush();
            const int digits = at(2) == '2' ? 4 : 8;
            qsizetype k = i + 4;
            long long v;
            while ((v = hexRun(text, k, digits)) >= 0) {
                if (digits == 4) out += QChar(char16_t(v));
                else if (v <= 0x10FFFF) {
                    const char32_t point = char32_t(v);
                    out += QString::fromUcs4(&point, 1);
                }
                k += digits;
            }
            if (text.mid(k, 4) == "\\X0\\") k += 4;
            i = k;
        } else {
            raw += c;  // not an escape: kept as written
            ++i;
        }
    }
    flush();
    return out;
}

QString stepText(const StepParam& param) { return decodeStepString(param.text.toByteArray()); }
