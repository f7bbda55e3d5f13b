#pragma once

// The values of a STEP (ISO 10303-21) instance as the parser reads them, and the small parameter
// readers that the geometry, traversal and unit code share.

#include "io/cad/CadGeometry.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

enum class StepParamKind : std::uint8_t { Null = 0, Number = 1, String = 2, Enumeration = 3, Reference = 4, List = 5, Typed = 6 };

// The members stand largest first, so that the many parameters of a file (most of its parsed
// store) carry no padding between them: 64 bytes each, not 72.
struct StepParam {
    double number = 0.0;     // a Number's value
    QByteArray text;         // a String's bytes (quotes removed, '' as '), an Enumeration's name, a Typed keyword
    std::vector<StepParam> items;  // a List's elements, a Typed value's parameters
    std::int32_t ref = -1;   // a Reference's entity id
    StepParamKind kind = StepParamKind::Null;
};

// One partial entity of a complex instance, e.g. SI_UNIT(.MILLI.,.METRE.) in
// #5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
struct StepPartial {
    QByteArray type;
    std::vector<StepParam> params;
};

struct StepEntity {
    QByteArray type;                 // keyword as written; empty for a complex instance
    std::uint32_t typeCode = 0;      // interned keyword (StepStore::typeNames); 0 for a complex instance
    std::vector<StepParam> params;   // top-level parameters in file order
    std::vector<StepPartial> partials;  // a complex instance's partial entities, in file order

    bool isComplex() const { return !partials.empty(); }
    // The parameters of the partial entity of that type: a simple instance answers for its own
    // type, a complex one for each of its partials. Null when there is no such part.
    const std::vector<StepParam>* partParams(const char* partType) const;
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
