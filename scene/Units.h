#pragma once

#include <QString>

// Length units in which the whole scene is held. Stored and passed as a plain int so that
// settings and project files can carry values this build does not know (they fall back).
namespace units {

enum Length : int { M = 0, MM = 1, UM = 2, IN = 3, FT = 4 };

// Metres per unit; anything outside 0..4 counts as one metre.
double metresPer(int unit);
// The number by which a length in `from` is multiplied to express it in `to`.
double factor(int from, int to);
// Exact, case-sensitive parse of a storage code; unknown text gives `fallback`.
int fromCode(const QString& code, int fallback);
// Storage code for settings and project files ("um" for micrometres); unknown units give "mm".
QString toCode(int unit);
// Display label shown after numbers ("µm" with U+00B5); unknown units give "mm". Never translated.
QString lengthSuffix(int unit);

}  // namespace units
