#pragma once

#include "metrology/CalibrationCertificate.h"
#include "output/ReportTemplate.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

struct SceneObject;
struct UncertaintyBudget;

// What a report or certificate is made from besides the objects, gathered by the command so the
// documents themselves are built without a window.
struct ReportContext {
    ReportTemplate reportTemplate;
    int unit = 1;                 // the scene unit (units::Length)
    QDateTime generated;          // local time the document is made
    QDate today;                  // for the calibration status
    QString instrumentName;       // the driver's name, or the "(not connected)" text
    CalibrationCertificate certificate;  // empty without a driver
};

// HTML text for user and file texts: & < > " and ' become entities, nothing else changes.
QString htmlEscape(const QString& text);
// htmlEscape, then every line break (CR LF, LF or CR) as "<br>".
QString htmlEscapeLines(const QString& text);
// "<tr><th>key</th><td>value</td></tr>"; escapes nothing.
QString htmlRow(const QString& key, const QString& value);
// The literal head (charset and style) every document opens with, and its end.
QString htmlPageHead();
QString htmlPageEnd();

// "Plane", "Sphere", "Cylinder", "Circle" by fit type, else by render mode "Point",
// "Line/wireframe" or "Point cloud"; empty for an unknown fit type. Translated.
QString objectTypeLabel(int fitType, int renderMode);
// "  U=<decimals> (k=<2 decimals>)" for a present budget, else empty.
QString uncertaintyText(const UncertaintyBudget& budget, int decimals = 6);
// "U=... (k=...)" without the leading spaces, for a present budget, else empty.
QString uncertaintyValueText(const UncertaintyBudget& budget, int decimals = 6);

// The decimals the documents write a length of the scene unit with: those its length inputs take
// (4 in millimetres, 9 in metres, ...), and for an uncertainty at least 6, so that a metre
// report reads as finely as a millimetre one.
int reportLengthDecimals(int sceneUnit);
int reportUncertaintyDecimals(int sceneUnit);
// "No calibration data", "Expired: <date>" or "Valid until <date>" (today still valid). Translated.
QString calibrationStatusText(const CalibrationCertificate& certificate, const QDate& today);
// The "Instrument and calibration" heading and its eight-row table.
QString calibrationBlockHtml(const QString& instrumentName, const CalibrationCertificate& certificate,
                             const QDate& today);

// The whole HTML scene report: head, title, date, unit, laboratory, operator, one table row per
// object in the given order, the calibration block and the notes, as the template switches say.
QString buildSceneReportHtml(const ReportContext& context, const QVector<SceneObject>& objects);
