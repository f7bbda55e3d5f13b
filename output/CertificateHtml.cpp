#include "output/CertificateHtml.h"

#include "scene/SceneRecords.h"
#include "scene/Units.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ExportController", text); }

QString withUnit(const QString& value, const QString& unit) { return QStringLiteral("%1 %2").arg(value, unit); }

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString numberOrDash(bool recorded, double v, const QString& format, int decimals)
{
    return recorded ? format.arg(fixed(v, decimals)) : QStringLiteral("-");
}

QString uncertaintySection(const UncertaintyBudget& b, const QString& unit, int decimals)
{
    QString out = QStringLiteral("<h3>%1</h3><table>").arg(tr("Uncertainty budget"));
    if (b.has) {
        out += htmlRow(tr("Instrument uncertainty (1σ), %1:").arg(unit), fixed(b.instrument, decimals));
        out += htmlRow(tr("Fit residual RMS, %1:").arg(unit), fixed(b.fit, decimals));
        out += htmlRow(tr("Environment / other, %1:").arg(unit), fixed(b.environment, decimals));
        out += htmlRow(tr("Combined standard uncertainty:"), withUnit(fixed(b.combined(), decimals), unit));
        out += htmlRow(tr("Expanded uncertainty:"),
                       QStringLiteral("%1 %2 (k=%3)").arg(fixed(b.expanded(), decimals), unit, fixed(b.coverage, 2)));
    } else {
        out += htmlRow(tr("Status"), tr("No uncertainty budget"));
    }
    out += QLatin1String("</table>");
    return out;
}

QString metadataSection(const MeasurementMetadata& m)
{
    QString out = QStringLiteral("<h3>%1</h3><table>").arg(tr("Measurement metadata"));
    out += htmlRow(tr("Operator:"), htmlEscape(m.operator_));
    out += htmlRow(tr("Instrument:"), htmlEscape(m.instrument));
    out += htmlRow(tr("Serial:"), htmlEscape(m.serial));
    out += htmlRow(tr("Calibration:"), htmlEscape(m.calibrationCertificate));
    out += htmlRow(tr("Time:"), htmlEscape(m.timestamp));
    out += htmlRow(tr("Temperature:"), numberOrDash(m.hasTemperature(), m.temperatureC, QStringLiteral("%1 °C"), 2));
    out += htmlRow(tr("Pressure:"), numberOrDash(m.hasPressure(), m.pressureHpa, QStringLiteral("%1 hPa"), 1));
    out += htmlRow(tr("Humidity:"), numberOrDash(m.hasHumidity(), m.humidityPct, QStringLiteral("%1 %"), 1));
    out += htmlRow(tr("Notes:"), htmlEscape(m.notes));
    out += QLatin1String("</table>");
    return out;
}
}  // namespace

QString buildCertificateHtml(const ReportContext& context, const SceneObject& o)
{
    const ReportTemplate& t = context.reportTemplate;
    const QString unit = units::lengthSuffix(context.unit);
    const QString dash = QStringLiteral("-");
    const bool tol = o.tol.has;

    QString out = htmlPageHead();
    out += QStringLiteral("<h2>%1</h2>").arg(tr("Measurement certificate"));
    out += QStringLiteral("<p>%1</p>").arg(tr("Generated: %1").arg(context.generated.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
    out += QStringLiteral("<p>%1</p>").arg(tr("Units: %1").arg(unit));
    if (!t.laboratory.isEmpty()) out += QStringLiteral("<p>%1</p>").arg(htmlEscape(t.laboratory));
    if (!t.operator_.isEmpty()) out += QStringLiteral("<p>%1</p>").arg(tr("Operator: %1").arg(htmlEscape(t.operator_)));

    out += QLatin1String("<table>");
    out += htmlRow(tr("Object"), htmlEscape(o.name));
    out += htmlRow(tr("Type"), objectTypeLabel(o.fit.type, o.renderMode));
    const int d = reportLengthDecimals(context.unit);
    out += htmlRow(tr("Measured"), withUnit(fixed(o.measured, d), unit));
    out += htmlRow(tr("Nominal"), tol ? withUnit(fixed(o.tol.nominal, d), unit) : dash);
    out += htmlRow(tr("Tolerance"), tol ? withUnit(toleranceText(o.tol, d), unit) : dash);
    out += htmlRow(tr("Deviation"), tol ? withUnit(fixed(o.measured - o.tol.nominal, d), unit) : dash);
    out += htmlRow(tr("Result"), tol ? (tolerancePasses(o.tol, o.measured) ? tr("PASS") : tr("FAIL")) : dash);
    if (t.includeDetails) out += htmlRow(tr("Details"), htmlEscapeLines(o.details));
    out += QLatin1String("</table>");

    if (t.includeUncertainty) out += uncertaintySection(o.unc, unit, reportUncertaintyDecimals(context.unit));
    if (t.includeCalibration) out += calibrationBlockHtml(context.instrumentName, context.certificate, context.today);
    if (o.metadata.hasData()) out += metadataSection(o.metadata);
    if (!t.notes.isEmpty()) out += QStringLiteral("<p>%1</p>").arg(htmlEscapeLines(t.notes));
    out += htmlPageEnd();
    return out;
}
