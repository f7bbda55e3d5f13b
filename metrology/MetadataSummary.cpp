#include "metrology/MetadataSummary.h"

#include <QCoreApplication>
#include <QStringList>

QString metadataSummary(const MeasurementMetadata& m)
{
    QStringList parts;
    if (!m.operator_.isEmpty())
        parts << QCoreApplication::translate("MetadataSummary", "Operator: %1").arg(m.operator_);
    if (!m.instrument.isEmpty())
        parts << QCoreApplication::translate("MetadataSummary", "Instrument: %1").arg(m.instrument);
    if (!m.serial.isEmpty())
        parts << QCoreApplication::translate("MetadataSummary", "Serial: %1").arg(m.serial);
    if (!m.calibrationCertificate.isEmpty())
        parts << QCoreApplication::translate("MetadataSummary", "Calibration: %1").arg(m.calibrationCertificate);
    if (!m.timestamp.isEmpty())
        parts << QCoreApplication::translate("MetadataSummary", "Time: %1").arg(m.timestamp);
    // A NaN read from a file counts as recorded and is shown rather than silently dropped.
    if (m.hasTemperature())
        parts << QString::fromUtf8("%1 \u00B0C").arg(QString::number(m.temperatureC, 'f', 2));
    if (m.hasPressure()) parts << QStringLiteral("%1 hPa").arg(QString::number(m.pressureHpa, 'f', 1));
    if (m.hasHumidity()) parts << QStringLiteral("%1 %").arg(QString::number(m.humidityPct, 'f', 1));
    if (!m.notes.isEmpty()) parts << m.notes;
    return parts.join(QStringLiteral(", "));
}
