#pragma once

#include "output/ReportHtml.h"

#include <QStringList>
#include <QVector>

class QFont;
class QPainter;
struct SceneObject;

// Writes the scene report as a PDF of A4 pages at 300 dpi: the title, the date and unit line,
// the laboratory and operator line, a seven-column table of the objects in the given order with
// its header repeated on every page, and the notes. The file goes through QSaveFile and is
// committed only once the PDF is complete, so a failed export leaves an earlier file of that
// name as it was. False with the reason otherwise.
bool writePdfReport(const QString& path, const ReportContext& context, const QVector<SceneObject>& objects,
                    QString* error = nullptr);

// The seven cell texts of an object's row before they are fitted to their columns: name, type,
// points, measured, tolerance, result, details. A switched-off column reads "-". The tolerance
// cell carries the uncertainty on a second line ("\n"); the details are one line. Lengths are
// written with the decimals of `sceneUnit` (units::Length; millimetres by default).
QStringList pdfReportCells(const ReportTemplate& reportTemplate, const SceneObject& object, int sceneUnit = 1);

// Draws the bold header row at baseline y, the rule 2 mm below it, and leaves y 5 mm below the
// rule. `columnEdges` are the seven left edges followed by the right end of the table, in dots.
void drawPdfTableHeader(QPainter& painter, const QVector<int>& columnEdges, int& y, const QFont& bodyFont,
                        int resolution, int leftMargin, int pageWidth);
