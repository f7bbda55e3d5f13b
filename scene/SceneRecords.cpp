#include "scene/SceneRecords.h"

#include <cmath>

bool tolerancePasses(const Tolerance& tol, double measured)
{
    // Written so that a NaN on either side fails both comparisons.
    return measured >= tol.nominal - tol.minus - 1e-9 && measured <= tol.nominal + tol.plus + 1e-9;
}

QString toleranceText(const Tolerance& tol, int decimals)
{
    if (!tol.has) return QStringLiteral("-");
    if (std::fabs(tol.plus - tol.minus) < 1e-12)
        return QString::fromUtf8("\u00B1 %1").arg(tol.plus, 0, 'f', decimals);
    return QStringLiteral("%1 / %2").arg(tol.plus, 0, 'f', decimals).arg(-tol.minus, 0, 'f', decimals);
}

double UncertaintyBudget::combined() const
{
    return std::sqrt(instrument * instrument + fit * fit + environment * environment);
}

bool MeasurementMetadata::hasData() const
{
    if (!instrument.isEmpty() || !serial.isEmpty() || !calibrationCertificate.isEmpty() ||
        !operator_.isEmpty() || !timestamp.isEmpty() || !notes.isEmpty())
        return true;
    return hasTemperature() || hasPressure() || hasHumidity();
}
