#include "scene/Units.h"

namespace units {

namespace {
bool known(int unit) { return unit >= M && unit <= FT; }
}  // namespace

double metresPer(int unit)
{
    switch (unit) {
    case M: return 1.0;
    case MM: return 0.001;
    case UM: return 1e-6;
    case IN: return 0.0254;
    case FT: return 0.3048;
    default: return 1.0;
    }
}

double factor(int from, int to) { return metresPer(from) / metresPer(to); }

int fromCode(const QString& code, int fallback)
{
    if (code == QLatin1String("m")) return M;
    if (code == QLatin1String("mm")) return MM;
    if (code == QLatin1String("um")) return UM;
    if (code == QString(QChar(0x00B5)) + QLatin1Char('m')) return UM;
    if (code == QLatin1String("in")) return IN;
    if (code == QLatin1String("ft")) return FT;
    return fallback;
}

QString toCode(int unit)
{
    static const char* const codes[] = {"m", "mm", "um", "in", "ft"};
    return QString::fromLatin1(known(unit) ? codes[unit] : "mm");
}

QString lengthSuffix(int unit)
{
    if (unit == UM) return QString(QChar(0x00B5)) + QLatin1Char('m');
    return toCode(unit);
}

}  // namespace units
