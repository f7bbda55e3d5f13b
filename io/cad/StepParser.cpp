#include "io/cad/StepParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

inline bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigitByte(char c) { return c >= '0' && c <= '9'; }
inline bool isLetterByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isKeywordByte(char c) { return isLetterByte(c) || isDigitByte(c) || c == '_'; }

// The closing quote of a string whose opening quote lies just before `pos`, or n when the text
// ends first. A doubled quote stands for one. Some writers leave a quote inside a string undoubled
// (a name like 'Part 1'st'); as tolerant readers do, a quote ends the string only when blanks and
// then "," or ")" follow it (or the text ends), and otherwise belongs to the string.
qsizetype stringEnd(const char* d, qsizetype n, qsizetype pos, bool* doubled)
{
    while (pos < n) {
        if (d[pos] != '\'') {
            ++pos;
            continue;
        }
        if (pos + 1 < n && d[pos + 1] == '\'') {
            if (doubled) *doubled = true;
            pos += 2;
            continue;
        }
        qsizetype q = pos + 1;
        while (q < n && isSpaceByte(d[q])) ++q;
        if (q >= n || d[q] == ',' || d[q] == ')') return pos;
        if (doubled) *doubled = true;  // the content is not a plain slice of the text any more
        ++pos;
    }
    return n;
}

}  // namespace

void StepParser::skipWhitespace()
{
    const qsizetype n = text.size();
    const char* d = text.constData();
    while (pos < n) {
        const char c = d[pos];
        if (isSpaceByte(c)) {
            ++pos;
        } else if (c == '/' && pos + 1 < n && d[pos + 1] == '*') {
            const qsizetype close = text.indexOf("*/", pos + 2);
            pos = close < 0 ? n : close + 2;
        } else {
            return;
        }
    }
}

std::int64_t StepParser::readId()
{
    skipWhitespace();
    const qsizetype n = text.size();
    const char* d = text.constData();
    std::int64_t id = 0;
    bool overflow = false;
    while (pos < n && isDigitByte(d[pos])) {
        if (id > (std::numeric_limits<std::int64_t>::max() - 9) / 10) overflow = true;
        else id = id * 10 + (d[pos] - '0');
        ++pos;
    }
    return overflow ? std::numeric_limits<std::int64_t>::max() : id;
}

std::int32_t StepParser::readInteger()
{
    const std::int64_t id = readId();
    return id > std::numeric_limits<std::int32_t>::max() ? -1 : std::int32_t(id);
}

StepParser::StepParser(const QByteArray& text)
    : text(text),
      // Chunks of a sixteenth of the text (within 1 KiB and 1 MiB): few of them for a large file,
      // little left unused for a small one.
      arena(std::size_t(std::clamp<qsizetype>(text.size() / 16, 1024, qsizetype(1) << 20))),
      names(512)
{
}

QByteArray StepParser::intern(std::string_view s, std::unordered_map<std::string_view, std::uint32_t>& table,
                              std::uint32_t* code)
{
    const auto it = table.find(s);
    if (it != table.end()) {
        if (code) *code = it->second;
        return typeNames[it->second];
    }
    typeNames.push_back(QByteArray(s.data(), qsizetype(s.size())));
    const std::uint32_t c = std::uint32_t(typeNames.size() - 1);
    table.emplace(std::string_view(typeNames.back().constData(), s.size()), c);
    if (s == "CARTESIAN_POINT") pointCode_ = c;
    else if (s == "DIRECTION") directionCode_ = c;
    if (code) *code = c;
    return typeNames.back();
}

void StepParser::failOutOfMemory()
{
    outOfMemory = true;
    pos = text.size();
}

const StepParamBlock* StepParser::enumBlock(std::string_view name)
{
    if (name.empty()) return nullptr;
    const auto it = enumBlocks_.find(name);
    if (it != enumBlocks_.end()) return it->second;
    void* at = names.allocate(sizeof(StepParamBlock) + name.size() + 1);
    if (!at || name.size() > std::numeric_limits<std::uint32_t>::max()) {
        failOutOfMemory();
        return nullptr;
    }
    auto* block = static_cast<StepParamBlock*>(at);
    char* bytes = reinterpret_cast<char*>(block + 1);
    std::memcpy(bytes, name.data(), name.size());
    bytes[name.size()] = '\0';
    block->text = bytes;
    block->textSize = std::uint32_t(name.size());
    block->count = 0;
    enumBlocks_.emplace(std::string_view(bytes, name.size()), block);
    return block;
}

const StepParamBlock* StepParser::makeBlock(const char* textBytes, std::size_t textSize, bool copyText, bool undouble,
                                            int itemsDepth)
{
    static_assert(std::is_trivially_copyable_v<StepParam>, "parameters are copied as bytes");
    const std::vector<StepParam>* items = itemsDepth >= 0 ? &scratch_[std::size_t(itemsDepth)] : nullptr;
    const std::size_t count = items ? items->size() : 0;
    if (count == 0 && textSize == 0) return nullptr;
    if (count > std::numeric_limits<std::uint32_t>::max() || textSize > std::numeric_limits<std::uint32_t>::max()) {
        failOutOfMemory();
        return nullptr;
    }
    const std::size_t bytes = sizeof(StepParamBlock) + count * sizeof(StepParam) + (copyText ? textSize + 1 : 0);
    void* at = arena.allocate(bytes);
    if (!at) {
        failOutOfMemory();
        return nullptr;
    }
    auto* block = static_cast<StepParamBlock*>(at);
    block->count = std::uint32_t(count);
    StepParam* dst = reinterpret_cast<StepParam*>(block + 1);
    if (count) std::memcpy(static_cast<void*>(dst), items->data(), count * sizeof(StepParam));
    if (copyText) {
        char* out = reinterpret_cast<char*>(dst + count);
        std::size_t n = 0;
        for (std::size_t i = 0; i < textSize; ++i) {
            out[n++] = textBytes[i];
            if (undouble && textBytes[i] == '\'' && i + 1 < textSize && textBytes[i + 1] == '\'') ++i;
        }
        out[n] = '\0';
        block->text = out;
        block->textSize = std::uint32_t(n);
    } else {
        block->text = textSize ? textBytes : "";
        block->textSize = std::uint32_t(textSize);
    }
    return block;
}

bool StepParser::keepCoordinatesOnly(std::int32_t id, StepEntity& e, const StepArena::Mark& mark)
{
    if (e.typeCode == 0 || (e.typeCode != pointCode_ && e.typeCode != directionCode_) || e.params.size() != 2)
        return false;
    const StepParam& coordinates = e.params[1];
    if (coordinates.kind != StepParamKind::List || coordinates.items.size() != 3) return false;
    for (const StepParam& c : coordinates.items)
        if (c.kind != StepParamKind::Number) return false;
    (e.typeCode == pointCode_ ? points : directions).set(id, stepParamVec3(coordinates));
    e.params.clear();
    e.coordinatesInTables = true;
    arena.rewind(mark);
    return true;
}

QByteArray StepParser::readKeyword(std::uint32_t* code)
{
    const qsizetype n = text.size();
    const char* d = text.constData();
    const qsizetype start = pos;
    while (pos < n && isKeywordByte(d[pos])) ++pos;
    if (pos == start) {
        if (code) *code = 0;
        return QByteArray();
    }
    return intern(std::string_view(d + start, std::size_t(pos - start)), keywordCodes_, code);
}

StepEntityTable StepParser::parseEntities()
{
    StepEntityTable table;
    // About one instance per 40 bytes in files written by CAD systems.
    table.reserve(std::size_t(std::max<qsizetype>(text.size() - pos, 0) / 40));
    const qsizetype n = text.size();
    const char* d = text.constData();
    ProgressReporter report(progress, n, qsizetype(1) << 20);
    while (true) {
        skipWhitespace();
        if (pos >= n || !report.at(pos)) break;
        if (d[pos] != '#') {
            ++pos;
            continue;
        }
        ++pos;
        const std::int64_t id = readId();
        skipWhitespace();
        if (pos >= n || d[pos] != '=') continue;
        ++pos;
        skipWhitespace();
        StepEntity entity;
        bool keep = true;
        // Blocks of an instance that is not kept are given back to the arena.
        const StepArena::Mark mark = arena.mark();
        bool complex = false;
        if (pos < n && d[pos] == '(') {
            // A complex instance: a run of partial entities, each a keyword and its parameters.
            ++pos;
            std::vector<StepPartial> parts;
            while (true) {
                skipWhitespace();
                if (pos >= n) break;
                if (d[pos] == ')') {
                    ++pos;
                    break;
                }
                if (!isLetterByte(d[pos])) {
                    ++pos;
                    continue;
                }
                StepPartial part;
                part.type = readKeyword(nullptr);
                skipWhitespace();
                if (pos < n && d[pos] == '(') {
                    ++pos;
                    part.params = parseParams(1);
                }
                parts.push_back(std::move(part));
            }
            keep = !parts.empty();
            if (keep) {
                complex = true;
                partialLists.push_back(std::move(parts));
                entity.partials = StepPartials(&partialLists.back());
            }
        } else {
            entity.type = readKeyword(&entity.typeCode);
            skipWhitespace();
            if (pos >= n || d[pos] != '(') {
                // No parameter list: the instance is dropped, and its rest passed over.
                ++unreadInstances;
                skipToInstanceEnd();
                continue;
            }
            ++pos;
            entity.params = parseParams(0);
            keep = !entity.type.isEmpty();
        }
        if (outOfMemory) break;
        skipWhitespace();
        bool passedOver = false;
        if (!keep && !entity.isComplex()) {
            ++unreadInstances;
            keep = false;
        } else if (pos < n && d[pos] != ';' && d[pos] != '#') {
            // Something after the parameter list that no instance holds: the parameters cannot
            // be trusted, and the instance is passed over to its end.
            ++unreadInstances;
            keep = false;
            skipToInstanceEnd();
            passedOver = true;
        }
        if (!passedOver && pos < n && d[pos] == ';') ++pos;
        // Ids beyond the 32-bit range cannot be referenced by the rest of the reader.
        if (keep && id <= std::numeric_limits<std::int32_t>::max()) {
            if (!complex && coordinatesToTables) keepCoordinatesOnly(std::int32_t(id), entity, mark);
            table.set(std::int32_t(id), std::move(entity));
        } else {
            entity = StepEntity();
            if (complex) partialLists.pop_back();
            arena.rewind(mark);
        }
    }
    return table;
}

void StepParser::skipToInstanceEnd()
{
    // To the ";" that ends the instance, over strings and comments; a "#" that starts a line
    // (the next instance, when the ";" is missing) ends the skip as well.
    const qsizetype n = text.size();
    const char* d = text.constData();
    while (pos < n) {
        const char c = d[pos];
        if (c == ';') {
            ++pos;
            return;
        }
        if (c == '\'') {
            pos = stringEnd(d, n, pos + 1, nullptr);
            if (pos < n) ++pos;
        } else if (c == '/' && pos + 1 < n && d[pos + 1] == '*') {
            skipWhitespace();
        } else if (c == '#' && pos > 0 && (d[pos - 1] == '\n' || d[pos - 1] == '\r')) {
            return;
        } else {
            ++pos;
        }
    }
}

void StepParser::skipBalancedList()
{
    // Called just after a "(": passes over the list and its nested lists without building them.
    const qsizetype n = text.size();
    const char* d = text.constData();
    qsizetype depth = 1;
    while (pos < n && depth > 0) {
        const char c = d[pos];
        if (c == '\'') {
            pos = stringEnd(d, n, pos + 1, nullptr);
            if (pos < n) ++pos;
        } else if (c == '/' && pos + 1 < n && d[pos + 1] == '*') {
            skipWhitespace();
        } else {
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            ++pos;
        }
    }
}

bool StepParser::gatherParams(int depth)
{
    // Parameters gather in a buffer kept per depth, from which they are copied into a block of
    // exactly their number: no growing of the many short lists, no slack left in them.
    if (scratch_.size() <= std::size_t(depth)) scratch_.resize(std::size_t(depth) + 1);
    std::vector<StepParam> gathered = std::move(scratch_[std::size_t(depth)]);
    gathered.clear();
    const qsizetype n = text.size();
    const char* d = text.constData();
    while (!outOfMemory) {
        skipWhitespace();
        if (pos >= n) break;
        const char c = d[pos];
        if (c == ')') {
            ++pos;
            break;
        }
        if (c == ',') {
            ++pos;
            continue;
        }
        gathered.emplace_back();
        readParam(gathered.back(), depth);
    }
    scratch_[std::size_t(depth)] = std::move(gathered);
    return !outOfMemory;
}

StepParams StepParser::parseParams(int depth)
{
    if (!gatherParams(depth)) return StepParams();
    const std::vector<StepParam>& gathered = scratch_[std::size_t(depth)];
    if (gathered.empty()) return StepParams();
    void* at = arena.allocate(gathered.size() * sizeof(StepParam));
    if (!at) {
        failOutOfMemory();
        return StepParams();
    }
    std::memcpy(at, gathered.data(), gathered.size() * sizeof(StepParam));
    return StepParams::view(static_cast<const StepParam*>(at), gathered.size());
}

void StepParser::readParam(StepParam& out, int depth)
{
    const qsizetype n = text.size();
    const char* d = text.constData();
    const char c = d[pos];
    if (c == '#') {
        ++pos;
        out.kind = StepParamKind::Reference;
        out.ref = readInteger();
    } else if (c == '\'') {
        out.kind = StepParamKind::String;
        ++pos;
        const qsizetype start = pos;
        bool doubled = false;
        pos = stringEnd(d, n, pos, &doubled);
        if (pos > start) out.setBlock(makeBlock(d + start, std::size_t(pos - start), true, doubled, -1));
        if (pos < n) ++pos;
    } else if (c == '.') {
        out.kind = StepParamKind::Enumeration;
        ++pos;
        const qsizetype start = pos;
        while (pos < n && d[pos] != '.') ++pos;
        out.setBlock(enumBlock(std::string_view(d + start, std::size_t(pos - start))));
        if (pos < n) ++pos;
    } else if (c == '(') {
        ++pos;
        out.kind = StepParamKind::List;
        if (depth >= kMaxDepth) {
            out.kind = StepParamKind::Null;
            skipBalancedList();
        } else if (gatherParams(depth + 1)) {
            out.setBlock(makeBlock(nullptr, 0, false, false, depth + 1));
        }
    } else if (isDigitByte(c) || c == '-' || c == '+') {
        out.kind = StepParamKind::Number;
        const qsizetype start = pos;
        ++pos;
        while (pos < n && isDigitByte(d[pos])) ++pos;
        if (pos < n && d[pos] == '.') {
            ++pos;
            while (pos < n && isDigitByte(d[pos])) ++pos;
        }
        if (pos < n && (d[pos] == 'E' || d[pos] == 'e')) {
            qsizetype q = pos + 1;
            if (q < n && (d[q] == '+' || d[q] == '-')) ++q;
            if (q < n && isDigitByte(d[q])) {
                pos = q;
                while (pos < n && isDigitByte(d[pos])) ++pos;
            }
        }
        const char* b = d + start;
        if (*b == '+') ++b;
        double v = 0.0;
        const auto r = std::from_chars(b, d + pos, v);
        out.number = r.ec == std::errc() && r.ptr == d + pos ? v : 0.0;
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: infinite (which leaves its item out) when the
            // exponent is large, 0 when it is so small that the value is lost below the smallest.
            bool tiny = false;
            for (const char* q = b; q < d + pos; ++q)
                if ((*q == 'E' || *q == 'e') && q + 1 < d + pos && q[1] == '-') tiny = true;
            out.number = tiny ? 0.0 : (*b == '-' ? -HUGE_VAL : HUGE_VAL);
        }
    } else if (isLetterByte(c)) {
        out.kind = StepParamKind::Typed;
        // The keyword stays in the interned names, which outlive the parameters.
        const QByteArray keyword = readKeyword(nullptr);
        skipWhitespace();
        int itemsDepth = -1;
        if (pos < n && d[pos] == '(') {
            ++pos;
            if (depth >= kMaxDepth) skipBalancedList();
            else if (gatherParams(depth + 1)) itemsDepth = depth + 1;
            else return;
        }
        out.setBlock(makeBlock(keyword.constData(), std::size_t(keyword.size()), false, false, itemsDepth));
    } else {
        // "$", "*" and every character that starts nothing.
        ++pos;
    }
}

namespace {

// Finds the keyword at a token boundary outside strings and comments, from `from`; -1 if none.
qsizetype findKeyword(const QByteArray& file, const char* word, qsizetype from)
{
    const qsizetype n = file.size();
    const char* d = file.constData();
    const qsizetype len = qsizetype(std::strlen(word));
    qsizetype i = from;
    while (i < n) {
        const char c = d[i];
        if (c == '\'') {
            i = stringEnd(d, n, i + 1, nullptr) + 1;
            continue;
        }
        if (c == '/' && i + 1 < n && d[i + 1] == '*') {
            const qsizetype close = file.indexOf("*/", i + 2);
            i = close < 0 ? n : close + 2;
            continue;
        }
        if (c == word[0] && i + len <= n && std::memcmp(d + i, word, std::size_t(len)) == 0 &&
            (i == 0 || !isKeywordByte(d[i - 1])) && (i + len == n || !isKeywordByte(d[i + len]))) {
            qsizetype j = i + len;
            while (j < n && isSpaceByte(d[j])) ++j;
            if (j < n && (d[j] == ';' || d[j] == '(')) return i;
        }
        ++i;
    }
    return -1;
}

}  // namespace

bool findStepDataSection(const QByteArray& file, qsizetype& begin, qsizetype& end)
{
    const qsizetype data = findKeyword(file, "DATA", 0);
    if (data < 0) return false;
    // Past the keyword's ";" (a DATA section of edition 3 may carry a parameter list first).
    StepParser p(file);
    p.pos = data + 4;
    p.skipWhitespace();
    if (p.pos < file.size() && file[p.pos] == '(') {
        ++p.pos;
        p.parseParams();
        p.skipWhitespace();
    }
    if (p.pos < file.size() && file[p.pos] == ';') ++p.pos;
    begin = p.pos;
    const qsizetype close = findKeyword(file, "ENDSEC", begin);
    end = close < 0 ? file.size() : close;
    return true;
}
