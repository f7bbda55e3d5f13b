#pragma once

// The values of a STEP (ISO 10303-21) instance as the parser reads them, and the small parameter
// readers that the geometry, traversal and unit code share.
//
// Parameters are most of a parsed file, so they are kept small: 16 bytes each, their strings and
// lists in blocks of the store's arena (StepArena) that live as long as the store. A parameter
// is a plain value; copies of it (and of the views below) point into the same store.

#include "io/cad/CadGeometry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

enum class StepParamKind : std::uint8_t { Null = 0, Number = 1, String = 2, Enumeration = 3, Reference = 4, List = 5, Typed = 6 };

struct StepParam;

// The head of an arena block: the text of a String, an Enumeration or a Typed value's keyword,
// and the items of a List or Typed value, which follow the head in the same block.
struct StepParamBlock {
    const char* text;         // NUL-terminated
    std::uint32_t textSize;
    std::uint32_t count;      // items after the head
    const StepParam* items() const;
};

// A parameter's text: a String's bytes (quotes removed, '' as '), an Enumeration's name, a Typed
// keyword; empty for the other kinds. A part of its parameter, never copied on its own.
class StepText {
public:
    qsizetype size() const { return block() ? qsizetype(block()->textSize) : 0; }
    bool isEmpty() const { return size() == 0; }
    const char* constData() const { return block() ? block()->text : ""; }
    const char* data() const { return constData(); }
    QByteArrayView view() const { return QByteArrayView(constData(), size()); }
    QByteArray toByteArray() const { return QByteArray(constData(), size()); }
    operator QByteArray() const { return toByteArray(); }
    QByteArray toLower() const { return toByteArray().toLower(); }
    QByteArray toUpper() const { return toByteArray().toUpper(); }
    bool contains(const char* s) const { return toByteArray().contains(s); }
    bool startsWith(const char* s) const { return toByteArray().startsWith(s); }
    bool endsWith(const char* s) const { return toByteArray().endsWith(s); }

    bool equals(const char* s, std::size_t n) const
    {
        return std::size_t(size()) == n && (n == 0 || std::memcmp(constData(), s, n) == 0);
    }
    friend bool operator==(const StepText& a, const char* b) { return a.equals(b, b ? std::strlen(b) : 0); }
    friend bool operator!=(const StepText& a, const char* b) { return !(a == b); }
    friend bool operator==(const char* a, const StepText& b) { return b == a; }
    friend bool operator!=(const char* a, const StepText& b) { return !(b == a); }
    friend bool operator==(const StepText& a, const QByteArray& b) { return a.equals(b.constData(), std::size_t(b.size())); }
    friend bool operator!=(const StepText& a, const QByteArray& b) { return !(a == b); }
    friend bool operator==(const QByteArray& a, const StepText& b) { return b == a; }
    friend bool operator!=(const QByteArray& a, const StepText& b) { return !(b == a); }
    friend bool operator==(const StepText& a, const StepText& b) { return a.equals(b.constData(), std::size_t(b.size())); }
    friend bool operator!=(const StepText& a, const StepText& b) { return !(a == b); }
    friend QByteArray operator+(const StepText& a, const char* b) { return a.toByteArray() + b; }
    friend QByteArray operator+(const char* a, const StepText& b) { return QByteArray(a) + b.toByteArray(); }
    friend QByteArray operator+(const StepText& a, const QByteArray& b) { return a.toByteArray() + b; }
    friend QByteArray operator+(const QByteArray& a, const StepText& b) { return a + b.toByteArray(); }

private:
    friend struct StepParam;
    StepText() = default;
    StepText(const StepText&) = default;
    StepText& operator=(const StepText&) = default;
    inline const StepParamBlock* block() const;
    const StepParamBlock* block_;
};

// A List's elements or a Typed value's parameters; empty for the other kinds. A part of its
// parameter, never copied on its own.
class StepItems {
public:
    using value_type = StepParam;
    using const_iterator = const StepParam*;
    std::size_t size() const { return block() ? block()->count : 0; }
    bool empty() const { return size() == 0; }
    inline const StepParam* begin() const;
    inline const StepParam* end() const;
    const StepParam* data() const { return begin(); }
    inline const StepParam& operator[](std::size_t i) const;
    const StepParam& front() const { return (*this)[0]; }
    const StepParam& back() const { return (*this)[size() - 1]; }

private:
    friend struct StepParam;
    StepItems() = default;
    StepItems(const StepItems&) = default;
    StepItems& operator=(const StepItems&) = default;
    // The block is the one `text` holds: the two share their parameter's bytes.
    inline const StepParamBlock* block() const;
};

// `number` shares its bytes with the block of `text` and `items`: it is the value of a Number
// only (0 for a Null or a Reference). `text` and `items` answer by the kind, so they read empty
// wherever the kind has none.
struct StepParam {
    union {
        double number = 0.0;
        StepText text;
        StepItems items;
    };
    std::int32_t ref = -1;   // a Reference's entity id
    StepParamKind kind = StepParamKind::Null;

    // For the parser: the block of a String, Enumeration, List or Typed value (null when empty).
    void setBlock(const StepParamBlock* block) { text.block_ = block; }
    const StepParamBlock* blockOf() const
    {
        return kind == StepParamKind::String || kind == StepParamKind::Enumeration || kind == StepParamKind::List ||
                       kind == StepParamKind::Typed
                   ? text.block_
                   : nullptr;
    }
};

static_assert(sizeof(StepParam) == 16, "parameters stay small: they are most of the parsed store");
static_assert(sizeof(StepParamBlock) % alignof(StepParam) == 0, "items follow the block head");

inline const StepParam* StepParamBlock::items() const { return reinterpret_cast<const StepParam*>(this + 1); }
// The views stand first in their parameter, so that their address is the parameter's.
inline const StepParamBlock* StepText::block() const { return reinterpret_cast<const StepParam*>(this)->blockOf(); }
inline const StepParamBlock* StepItems::block() const { return reinterpret_cast<const StepParam*>(this)->blockOf(); }
inline const StepParam* StepItems::begin() const { return block() ? block()->items() : nullptr; }
inline const StepParam* StepItems::end() const { return block() ? block()->items() + block()->count : nullptr; }
inline const StepParam& StepItems::operator[](std::size_t i) const { return block()->items()[i]; }

// The parameters of an instance or partial entity: a view of the store's arena as the parser
// leaves them, or an array of their own once changed (a flattened complex instance).
class StepParams {
public:
    using value_type = StepParam;
    using const_iterator = const StepParam*;
    StepParams() = default;
    // Parameters living elsewhere (the arena), for as long as they do.
    static StepParams view(const StepParam* data, std::size_t n)
    {
        StepParams p;
        p.data_ = n ? data : nullptr;
        p.size_ = std::uint32_t(n);
        return p;
    }
    StepParams(const StepParams& o) { *this = o; }
    StepParams(StepParams&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_)
    {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    StepParams& operator=(const StepParams& o);
    StepParams& operator=(StepParams&& o) noexcept;
    ~StepParams() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const StepParam* begin() const { return data_; }
    const StepParam* end() const { return data_ + size_; }
    const StepParam* data() const { return data_; }
    const StepParam& operator[](std::size_t i) const { return data_[i]; }
    const StepParam& front() const { return data_[0]; }
    const StepParam& back() const { return data_[size_ - 1]; }
    std::size_t capacity() const { return capacity_; }

    void clear()
    {
        release();
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void push_back(const StepParam& p) { insert(end(), &p, &p + 1); }
    // Inserts [first, last) before `at`, which points into these parameters (or is end()).
    void insert(const StepParam* at, const StepParam* first, const StepParam* last);

private:
    void release()
    {
        if (capacity_) delete[] data_;
    }
    const StepParam* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // non-zero when the array is the parameters' own
};

// One partial entity of a complex instance, e.g. SI_UNIT(.MILLI.,.METRE.) in
// #5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
struct StepPartial {
    QByteArray type;
    StepParams params;
};

// A complex instance's partial entities, kept by the store.
class StepPartials {
public:
    StepPartials() = default;
    explicit StepPartials(const std::vector<StepPartial>* list) : list_(list && !list->empty() ? list : nullptr) {}
    std::size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    const StepPartial* begin() const { return list_ ? list_->data() : nullptr; }
    const StepPartial* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    const StepPartial& operator[](std::size_t i) const { return (*list_)[i]; }
    const StepPartial& front() const { return (*list_)[0]; }

private:
    const std::vector<StepPartial>* list_ = nullptr;
};

struct StepEntity {
    QByteArray type;                 // keyword as written; empty for a complex instance
    std::uint32_t typeCode = 0;      // interned keyword (StepStore::typeNames); 0 for a complex instance
    // A point or direction of three coordinates whose coordinates stand in the store's tables
    // only: its parameters were not kept.
    bool coordinatesInTables = false;
    StepParams params;               // top-level parameters in file order
    StepPartials partials;           // a complex instance's partial entities, in file order

    bool isComplex() const { return !partials.empty(); }
    // The parameters of the partial entity of that type: a simple instance answers for its own
    // type, a complex one for each of its partials. Null when there is no such part.
    const StepParams* partParams(const char* partType) const;
    bool hasPart(const char* partType) const { return partParams(partType) != nullptr; }
};

// The number of a Number, or of the first item of a Typed value, followed through nested typed
// values (LENGTH_MEASURE(2.5) gives 2.5).
bool stepParamNumber(const StepParam& param, double& value);
// Three floats from a list whose first three items read as numbers; (0, 0, 0) otherwise.
CadVec3 stepParamVec3(const StepParam& param);
// Every item of a list as a number; empty unless the parameter is a list whose items all read.
std::vector<double> stepParamDoubles(const StepParam& param);
// stepParamDoubles truncated toward zero, saturating at the 32-bit range.
std::vector<int> stepParamInts(const StepParam& param);
// A double truncated toward zero and saturated to the 32-bit range (NaN gives 0).
int saturatedInt(double value);
// A string as written in the file decoded for display: the escapes of ISO 10303-21 (\X2\ and
// \X4\ runs up to \X0\, \X\hh, \S\ in the page \P?\ chose, \\) become the characters they
// stand for; the bytes between them read as UTF-8 when they are valid UTF-8, else as
// Windows-1251 when they hold runs of Cyrillic letters, else as Latin-1.
QString decodeStepString(const QByteArray& text);
// A String's text decoded for display (decodeStepString).
QString stepText(const StepParam& param);
// A Reference's id or -1.
inline std::int32_t stepRef(const StepParam& param) { return param.kind == StepParamKind::Reference ? param.ref : -1; }
