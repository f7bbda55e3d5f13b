#include "output/ReportHtml.h"

#include "metrology/MetadataSummary.h"
#include "metrology/ToleranceUnits.h"
#include "scene/SceneRecords.h"
#include "scene/Units.h"

#include <QCoreApplication>
#include <algorithm>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ExportController", text); }

const QString kDate = QStringLiteral("yyyy-MM-dd");

QString dateOrDash(const QDate& d) { return d.isValid() ? d.toString(kDate) : QStringLiteral("-"); }

void appendCell(QString& out, const QString& text)
{
    out += QLatin1String("<td>");
    out += text;
    out += QLatin1String("</td>");
}

void appendHeader(QString& out, const QString& text)
{
    out += QLatin1String("<th>");
    out += text;
    out += QLatin1String("</th>");
}

void appendParagraph(QString& out, const QString& text)
{
    out += QLatin1String("<p>");
    out += text;
    out += QLatin1String("</p>");
}
}  // namespace

QString htmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString htmlEscapeLines(const QString& text)
{
    QString out = htmlEscape(text);
    out.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    out.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    return out;
}

QString htmlRow(const QString& key, const QString& value)
{
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(key, value);
}

QString htmlPageHead()
{
    return QStringLiteral(
        "<html><head><meta charset='utf-8'><style>body{font-family:sans-serif}"
        "table{border-collapse:collapse;margin-bottom:16px}"
        "td,th{border:1px solid #999;padding:4px 8px;text-align:left}th{background:#eee}</style></head><body>");
}

QString htmlPageEnd() { return QStringLiteral("</body></html>"); }

QString objectTypeLabel(int fitType, int renderMode)
{
    switch (fitType) {
    case FitResult::Plane: return tr("Plane");
    case FitResult::Sphere: return tr("Sphere");
    case FitResult::Cylinder: return tr("Cylinder");
    case FitResult::Circle: return tr("Circle");
    case FitResult::None:
        if (renderMode == SceneObject::Marker) return tr("Point");
        if (renderMode == SceneObject::Lines) return tr("Line/wireframe");
        return tr("Point cloud");
    default: return QString();
    }
}

QString uncertaintyValueText(const UncertaintyBudget& budget, int decimals)
{
    if (!budget.has) return QString();
    return QStringLiteral("U=%1 (k=%2)")
        .arg(QString::number(budget.expanded(), 'f', decimals), QString::number(budget.coverage, 'f', 2));
}

QString uncertaintyText(const UncertaintyBudget& budget, int decimals)
{
    if (!budget.has) return QString();
    return QLatin1String("  ") + uncertaintyValueText(budget, decimals);
}

int reportLengthDecimals(int sceneUnit) { return toleranceInputDecimals(sceneUnit); }

int reportUncertaintyDecimals(int sceneUnit) { return std::max(6, toleranceInputDecimals(sceneUnit)); }

QString calibrationStatusText(const CalibrationCertificate& certificate, const QDate& today)
{
    if (!certificate.validUntil.isValid()) return tr("No calibration data");
    if (certificate.validUntil < today) return tr("Expired: %1").arg(certificate.validUntil.toString(kDate));
    return tr("Valid until %1").arg(certificate.validUntil.toString(kDate));
}

QString calibrationBlockHtml(const QString& instrumentName, const CalibrationCertificate& c, const QDate& today)
{
    QString out = QStringLiteral("<h3>%1</h3><table>").arg(tr("Instrument and calibration"));
    out += htmlRow(tr("Instrument"), htmlEscape(instrumentName));
    out += htmlRow(tr("Status"), calibrationStatusText(c, today));
    out += htmlRow(tr("Certificate number:"), htmlEscape(c.certificate));
    out += htmlRow(tr("Laboratory:"), htmlEscape(c.laboratory));
    out += htmlRow(tr("Calibration date:"), dateOrDash(c.date));
    out += htmlRow(tr("Valid until:"), dateOrDash(c.validUntil));
    out += htmlRow(tr("Expanded uncertainty U (k=2), µm:"),
                   c.uncertaintyUm > 0.0 ? QString::number(c.uncertaintyUm, 'f', 4) : QStringLiteral("-"));
    out += htmlRow(tr("Notes:"), htmlEscape(c.notes));
    out += QLatin1String("</table>");
    return out;
}

QString buildSceneReportHtml(const ReportContext& context, const QVector<SceneObject>& objects)
{
    const ReportTemplate& t = context.reportTemplate;
    const QString unit = units::lengthSuffix(context.unit);
    const QString dash = QStringLiteral("-");
    QString out;
    out.reserve(2048 + objects.size() * 160);
    out += htmlPageHead();
    out += QStringLiteral("<h2>%1</h2>").arg(htmlEscape(t.title));
    appendParagraph(out, tr("Generated: %1").arg(context.generated.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))));
    appendParagraph(out, tr("Units: %1").arg(unit));
    if (!t.laboratory.isEmpty()) appendParagraph(out, htmlEscape(t.laboratory));
    if (!t.operator_.isEmpty()) appendParagraph(out, tr("Operator: %1").arg(htmlEscape(t.operator_)));

    out += QLatin1String("<table><tr>");
    appendHeader(out, tr("Name"));
    if (t.includeFits) appendHeader(out, tr("Type"));
    if (t.includePoints) appendHeader(out, tr("Points"));
    appendHeader(out, tr("Measured (%1)").arg(unit));
    if (t.includeTolerance) {
        appendHeader(out, tr("Tolerance (%1)").arg(unit));
        appendHeader(out, tr("Result"));
    }
    if (t.includeDetails) appendHeader(out, tr("Details"));
    out += QLatin1String("</tr>");

    const QString pass = tr("PASS"), fail = tr("FAIL");
    const int decimals = reportLengthDecimals(context.unit), uDecimals = reportUncertaintyDecimals(context.unit);
    for (const SceneObject& o : objects) {
        out += QLatin1String("<tr>");
        appendCell(out, htmlEscape(o.name));
        if (t.includeFits) appendCell(out, objectTypeLabel(o.fit.type, o.renderMode));
        if (t.includePoints) appendCell(out, QString::number(o.cloud.positions.size() / 3));
        appendCell(out, QString::number(o.measured, 'f', decimals));
        if (t.includeTolerance) {
            QString tol = o.tol.has ? toleranceText(o.tol, decimals) : dash;
            if (t.includeUncertainty) tol += uncertaintyText(o.unc, uDecimals);
            appendCell(out, tol);
            appendCell(out, o.tol.has ? (tolerancePasses(o.tol, o.measured) ? pass : fail) : dash);
        }
        if (t.includeDetails) {
            QString details = htmlEscapeLines(o.details);
            if (o.metadata.hasData()) details += QLatin1String("<br>") + htmlEscape(metadataSummary(o.metadata));
            if (!t.includeTolerance && t.includeUncertainty && o.unc.has)
                details += QLatin1String("<br>") + uncertaintyValueText(o.unc, uDecimals);
            appendCell(out, details);
        }
        out += QLatin1String("</tr>");
    }
    out += QLatin1String("</table>");
    if (t.includeCalibration) out += calibrationBlockHtml(context.instrumentName, context.certificate, context.today);
    if (!t.notes.isEmpty()) appendParagraph(out, htmlEscapeLines(t.notes));
    out += htmlPageEnd();
    return out;
}
