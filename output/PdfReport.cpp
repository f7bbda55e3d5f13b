#include "output/PdfReport.h"

#include "metrology/MetadataSummary.h"
#include "scene/SceneRecords.h"
#include "scene/Units.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ExportController", text); }

constexpr int kResolution = 300;

int dots(int resolution, double mm) { return int(resolution * mm / 25.4); }

// Left edges of the seven columns in millimetres from the margin.
const double kColumnMm[] = {0, 45, 67, 82, 104, 132, 147};
constexpr double kNameWidthMm = 44;
constexpr double kDetailsWidthMm = 45;
constexpr double kColumnGapMm = 1;  // the space every cell keeps before the next column

// Cuts a word that is wider than the column into pieces that fit (numbers are never elided).
void appendBrokenWord(const QFontMetrics& fm, const QString& word, int width, QStringList& lines)
{
    QString piece;
    for (const QChar c : word) {
        if (!piece.isEmpty() && fm.horizontalAdvance(piece + c) > width) {
            lines << piece;
            piece.clear();
        }
        piece += c;
    }
    if (!piece.isEmpty()) lines << piece;
}

// The text as lines no wider than `width`: its own line breaks kept, then greedy word wrapping.
QStringList wrapToWidth(const QFontMetrics& fm, const QString& text, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (fm.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) lines << line;
            line.clear();
            if (fm.horizontalAdvance(word) <= width) {
                line = word;
            } else {
                appendBrokenWord(fm, word, width, lines);
            }
        }
        if (!line.isEmpty()) lines << line;
    }
    if (lines.isEmpty()) lines << QString();
    return lines;
}

QString flattened(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}
}  // namespace

QStringList pdfReportCells(const ReportTemplate& t, const SceneObject& o, int sceneUnit)
{
    const QString dash = QStringLiteral("-");
    const int decimals = reportLengthDecimals(sceneUnit);
    QString tolerance = dash, result = dash;
    if (t.includeTolerance) {
        if (o.tol.has) {
            tolerance = toleranceText(o.tol, decimals);
            result = tolerancePasses(o.tol, o.measured) ? tr("PASS") : tr("FAIL");
        }
        if (t.includeUncertainty && o.unc.has)
            tolerance += QLatin1Char('\n') + uncertaintyValueText(o.unc, reportUncertaintyDecimals(sceneUnit));
    }
    QString details = dash;
    if (t.includeDetails) {
        details = o.details;
        if (o.metadata.hasData()) details += QLatin1String(" | ") + metadataSummary(o.metadata);
        details = flattened(details);
    }
    return {o.name,
            t.includeFits ? objectTypeLabel(o.fit.type, o.renderMode) : dash,
            t.includePoints ? QString::number(o.cloud.positions.size() / 3) : dash,
            QString::number(o.measured, 'f', decimals),
            tolerance,
            result,
            details};
}

void drawPdfTableHeader(QPainter& painter, const QVector<int>& edges, int& y, const QFont& bodyFont, int resolution,
                        int leftMargin, int pageWidth)
{
    const QString headers[] = {tr("Name"),      tr("Type"),   tr("Points"), tr("Measured"),
                               tr("Tolerance"), tr("Result"), tr("Details")};
    QFont bold = bodyFont;
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetrics fm(bold, painter.device());
    const int gap = dots(resolution, kColumnGapMm);
    for (int c = 0; c < 7; ++c)
        painter.drawText(QPoint(edges[c], y), fm.elidedText(headers[c], Qt::ElideRight, edges[c + 1] - edges[c] - gap));
    painter.setFont(bodyFont);
    y += dots(resolution, 2);
    painter.drawLine(leftMargin, y, pageWidth - leftMargin, y);
    y += dots(resolution, 5);
}

bool writePdfReport(const QString& path, const ReportContext& context, const QVector<SceneObject>& objects,
                    QString* error)
{
    const ReportTemplate& t = context.reportTemplate;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(kResolution);
    writer.setTitle(t.title);
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        if (error) *error = tr("Cannot create the PDF file");
        return false;
    }
    const int res = kResolution;
    const int m = dots(res, 10);
    const int pageWidth = writer.width();
    const int pageHeight = writer.height();
    const int rowPitch = dots(res, 5);
    const int lastBaseline = pageHeight - dots(res, 20);
    const int gap = dots(res, kColumnGapMm);

    // The table ends where the header rule ends: on the writer's paintable A4 width the Details
    // column would otherwise run past the rule into the unprintable border.
    QVector<int> edges;
    for (const double mm : kColumnMm) edges << m + dots(res, mm);
    edges << std::min(edges.last() + dots(res, kDetailsWidthMm), pageWidth - m);
    QVector<int> widths;
    for (int c = 0; c < 6; ++c) widths << edges[c + 1] - edges[c] - gap;
    widths << edges[7] - edges[6];
    widths[0] = dots(res, kNameWidthMm);

    QFont titleFont = painter.font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    QFont body = painter.font();
    body.setPointSize(8);
    body.setBold(false);
    const QFontMetrics fm(body, &writer);
    const int lineSpacing = fm.lineSpacing();

    int y = dots(res, 14);
    painter.setFont(titleFont);
    painter.drawText(QPoint(m, y), t.title);
    y += dots(res, 8);
    painter.setFont(body);
    painter.drawText(QPoint(m, y), tr("Generated: %1    Units: %2")
                                       .arg(context.generated.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
                                            units::lengthSuffix(context.unit)));
    y += rowPitch;
    if (!t.laboratory.isEmpty() || !t.operator_.isEmpty()) {
        painter.drawText(QPoint(m, y), tr("%1    Operator: %2").arg(t.laboratory, t.operator_));
        y += rowPitch;
    }
    y += dots(res, 3);
    drawPdfTableHeader(painter, edges, y, body, res, m, pageWidth);

    bool ok = true;
    QVector<QStringList> cellLines(7);
    for (const SceneObject& o : objects) {
        const QStringList cells = pdfReportCells(t, o, context.unit);
        int lines = 1;
        for (int c = 0; c < 7; ++c) {
            if (c == 0 || c == 6)
                cellLines[c] = QStringList{fm.elidedText(cells[c], Qt::ElideRight, widths[c])};
            else
                cellLines[c] = wrapToWidth(fm, cells[c], widths[c]);
            lines = std::max(lines, int(cellLines[c].size()));
        }
        // A row that wraps stays whole on its page.
        if (y + (lines - 1) * lineSpacing > lastBaseline) {
            if (!writer.newPage()) {
                ok = false;
                break;
            }
            y = dots(res, 14);
            drawPdfTableHeader(painter, edges, y, body, res, m, pageWidth);
        }
        for (int c = 0; c < 7; ++c)
            for (int l = 0; l < cellLines[c].size(); ++l)
                painter.drawText(QPoint(edges[c], y + l * lineSpacing), cellLines[c][l]);
        y += rowPitch + (lines - 1) * lineSpacing;
    }
    if (ok && !t.notes.isEmpty()) {
        y += dots(res, 6);
        painter.drawText(QPoint(m, y),
                         fm.elidedText(flattened(tr("Notes: %1").arg(t.notes)), Qt::ElideRight, pageWidth - 2 * m));
    }
    ok = painter.end() && ok;
    // The last buffered block is flushed and checked here: commit() would keep a file cut short
    // by a failed final write and still report success.
    if (!ok || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QString();
        file.cancelWriting();
        if (error) *error = reason.isEmpty() ? tr("Cannot create the PDF file") : reason;
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}
