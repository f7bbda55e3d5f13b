// The HTML scene report and the measurement certificate, read back with a tolerant HTML
// tokenizer and checked cell by cell against the objects they were made from.
#include "common/HtmlTables.h"
#include "common/ReportScenes.h"
#include "output/CertificateHtml.h"
#include "output/PdfReport.h"
#include "output/ReportHtml.h"
#include "scene/Units.h"

#include <QtTest/QtTest>

using testdata::htmlElementTexts;
using testdata::htmlTables;

// Builds HTML reports and certificates from hand-made scene objects under a fixed date, reads them
// back as tables and elements, and compares the decoded text with literal expectations. Helpers
// supply the shared context, a template with its switches off and a flattened form of key/value
// tables. Slots ending in _data fill rows that the slot of the same name fetches by column name,
// so names and types have to agree on both sides. Expectations reach cells by table, row and
// column index, so reordering sections or columns in the output breaks them. The template and
// certificate types are registered as metatypes here because test columns carry them.
Q_DECLARE_METATYPE(ReportTemplate)
Q_DECLARE_METATYPE(CalibrationCertificate)

namespace {

// A fixed day keeps the printed timestamps and the valid or expired status the same whenever the
// tests run.
const QDate kToday(2026, 3, 14);

// Unit 1 is printed as mm in the expectations below. The template is copied in, so texts and
// switches have to be set before the call.
ReportContext context(const ReportTemplate& t = defaultReportTemplate())
{
    ReportContext c;
    c.reportTemplate = t;
    c.unit = 1;
    // Single-digit hour, minute and second make missing zero padding show up: the expected text is
    // 2026-03-14T09:05:07.
    c.generated = QDateTime(kToday, QTime(9, 5, 7));
    c.today = kToday;
    c.instrumentName = "(not connected)";
    return c;
}

// Starting point for cases that turn switches on one at a time. With these flags off, the object
// table still keeps Name and Measured.
ReportTemplate allOff()
{
    ReportTemplate t;
    t.includePoints = t.includeFits = t.includeTolerance = t.includeUncertainty = t.includeCalibration =
        t.includeDetails = false;
    return t;
}

// Key/value table as a list of "key=value".
QStringList keyValues(const QVector<QStringList>& table)
{
    // Labels that already end in a colon come out as "Notes:=ok", and an empty value leaves the
    // bare "Notes:=". Rows of the object table have no colon, as in "Object=Bore".
    QStringList out;
    for (const QStringList& row : table) out << row.join('=');
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests and calls a _data slot to fill the table for its
// partner, so the suffix is what links the two.
class TestReportDocuments : public QObject {
    Q_OBJECT
private slots:
    void everyCellOfTheScene();
    void switchesShapeTheTable_data();
    void switchesShapeTheTable();
    void pageFrameAndTemplateTexts();
    void userTextsAreEscaped_data();
    void userTextsAreEscaped();
    void passRuleAtTheEdge_data();
    void passRuleAtTheEdge();
    void calibrationBlock_data();
    void calibrationBlock();
    void certificateValues_data();
    void certificateValues();
    void certificateSections();
    void lengthsInTheSceneUnit_data();
    void lengthsInTheSceneUnit();
};

void TestReportDocuments::everyCellOfTheScene()
{
    const QString html = buildSceneReportHtml(context(), testdata::reportScene());
    const auto tables = htmlTables(html);
    QCOMPARE(tables.size(), 2);  // objects, calibration
    // Cells are compared after decoding, so the script name appears here as plain text. The rows
    // cover a symmetric tolerance (±), an asymmetric one (upper / lower), an uncertainty without a
    // tolerance ("-  U=..."), and an object whose type has no name, which keeps its row with an
    // empty Type cell.
    const QVector<QStringList> expected = {
        {"Name", "Type", "Points", "Measured (mm)", "Tolerance (mm)", "Result", "Details"},
        {"Plane fit", "Plane", "120", "0.0021", "± 0.0100  U=0.010000 (k=2.00)", "PASS",
         "Plane fit\nRMS 0.0021\nOperator: Ann & Bob, 20.50 °C"},
        {"<script>alert(1)</script>", "Sphere", "50", "5.0200", "0.0100 / -0.0050", "FAIL", ""},
        {"a & b", "Cylinder", "30", "3.0000", "-  U=0.010000 (k=2.00)", "-", ""},
        {"Circle \"q\" 'x'", "Circle", "12", "1.5000", "-", "-", ""},
        {"Point 1", "Point", "1", "0.0000", "-", "-", ""},
        {"Edges", "Line/wireframe", "4", "0.0000", "-", "-", ""},
        {"Mesh", "Point cloud", "3", "0.0000", "-", "-", ""},
        {"Hidden cloud", "Point cloud", "7", "-1.2500", "-", "-", ""},
        {"Odd", "", "2", "0.0000", "-", "-", ""},
    };
    // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past a short
    // table.
    QCOMPARE(tables[0].size(), expected.size());
    for (int r = 0; r < expected.size(); ++r) QCOMPARE(tables[0][r], expected[r]);

    QVERIFY(htmlTables(buildSceneReportHtml(context(), {})).first().size() == 1);  // header row only
}

void TestReportDocuments::switchesShapeTheTable_data()
{
    // Columns are declared before rows, and the values streamed into each row must follow this
    // order and these types.
    QTest::addColumn<ReportTemplate>("tmpl");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("planeRow");
    QTest::addColumn<QStringList>("cylinderRow");
    QTest::addColumn<int>("tables");

    QTest::newRow("all off") << allOff() << QStringList{"Name", "Measured (mm)"}
                             << QStringList{"Plane fit", "0.0021"} << QStringList{"a & b", "3.0000"} << 1;
    // With no tolerance column to hold it, the uncertainty goes on a new line at the end of
    // Details. The cylinder has no details of its own, so its cell starts with the line break.
    ReportTemplate t = allOff();
    t.includeUncertainty = t.includeDetails = true;
    QTest::newRow("uncertainty moves into details")
        << t << QStringList{"Name", "Measured (mm)", "Details"}
        << QStringList{"Plane fit", "0.0021", "Plane fit\nRMS 0.0021\nOperator: Ann & Bob, 20.50 °C\n"
                                              "U=0.010000 (k=2.00)"}
        << QStringList{"a & b", "3.0000", "\nU=0.010000 (k=2.00)"} << 1;
    // The tolerance column stays but the uncertainty is off, so the cylinder, which has only an
    // uncertainty, falls back to a plain "-".
    t = defaultReportTemplate();
    t.includeUncertainty = t.includeCalibration = false;
    t.includePoints = false;
    QTest::newRow("tolerance without uncertainty")
        << t << QStringList{"Name", "Type", "Measured (mm)", "Tolerance (mm)", "Result", "Details"}
        << QStringList{"Plane fit", "Plane", "0.0021", "± 0.0100", "PASS",
                       "Plane fit\nRMS 0.0021\nOperator: Ann & Bob, 20.50 °C"}
        << QStringList{"a & b", "Cylinder", "3.0000", "-", "-", ""} << 1;
    // Calibration adds a second table and leaves the columns of the object table alone.
    t = allOff();
    t.includeCalibration = true;
    QTest::newRow("calibration only") << t << QStringList{"Name", "Measured (mm)"}
                                      << QStringList{"Plane fit", "0.0021"} << QStringList{"a & b", "3.0000"} << 2;
}

void TestReportDocuments::switchesShapeTheTable()
{
    QFETCH(ReportTemplate, tmpl);
    QFETCH(QStringList, header);
    QFETCH(QStringList, planeRow);
    QFETCH(QStringList, cylinderRow);
    QFETCH(int, tables);
    const auto parsed = htmlTables(buildSceneReportHtml(context(tmpl), testdata::reportScene()));
    // Checked before any indexing, because a failure here returns before parsed[0] is touched.
    QCOMPARE(parsed.size(), tables);
    QCOMPARE(parsed[0][0], header);
    QCOMPARE(parsed[0][1], planeRow);
    // Row 0 is the header and row 2 the sphere, so the cylinder "a & b" is row 3.
    QCOMPARE(parsed[0][3], cylinderRow);
}

void TestReportDocuments::pageFrameAndTemplateTexts()
{
    ReportTemplate t;
    const QString plain = buildSceneReportHtml(context(t), {});
    // Compared as raw text, since the parsed tables would not reveal a change in the charset or
    // style. The table follows directly after the units, which also shows that empty laboratory,
    // operator and notes texts produce no paragraphs.
    QVERIFY(plain.startsWith("<html><head><meta charset='utf-8'><style>body{font-family:sans-serif}table{border-"
                             "collapse:collapse;margin-bottom:16px}td,th{border:1px solid #999;padding:4px 8px;text-"
                             "align:left}th{background:#eee}</style></head><body><h2>Vastrel report</h2>"
                             "<p>Generated: 2026-03-14T09:05:07</p><p>Units: mm</p><table><tr><th>Name</th>"));
    QVERIFY(plain.endsWith("</table></body></html>"));
    QVERIFY(!plain.contains('\n'));

    t.title = "Plate <7>";
    t.laboratory = "Lab \"North\"";
    t.operator_ = "O'Neil";
    t.notes = "first line\nsecond & last";
    ReportContext c = context(t);
    // The unit has to reach both the "Units:" paragraph and the header of the measured column.
    c.unit = 2;
    const QString html = buildSceneReportHtml(c, {});
    QCOMPARE(htmlElementTexts(html, "h2"), QStringList{"Plate <7>"});
    QCOMPARE(htmlElementTexts(html, "p"),
             (QStringList{"Generated: 2026-03-14T09:05:07", "Units: µm", "Lab \"North\"", "Operator: O'Neil",
                          "first line\nsecond & last"}));
    QCOMPARE(htmlTables(html)[0][0][3], QStringLiteral("Measured (µm)"));
    // Notes close the page, after the tables. Escaping has to come before line breaks become br
    // tags, otherwise the inserted tags would be escaped as well.
    QVERIFY(html.contains("<p>first line<br>second &amp; last</p></body></html>"));
}

void TestReportDocuments::userTextsAreEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("tag") << "<script>" << "&lt;script&gt;";
    QTest::newRow("ampersand") << "a & b" << "a &amp; b";
    // Text that already looks like an entity must be displayed as typed, so its ampersand is
    // escaped again.
    QTest::newRow("entity stays literal") << "&lt;" << "&amp;lt;";
    QTest::newRow("double quote") << "say \"hi\"" << "say &quot;hi&quot;";
    QTest::newRow("single quote") << "O'Neil" << "O&#39;Neil";
    // Non-ASCII characters pass through unchanged instead of becoming entities; the page declares
    // utf-8.
    QTest::newRow("untouched") << "Ø 10 ± 0.1 µm" << "Ø 10 ± 0.1 µm";
}

// Every user and file text, in the report and in the certificate, in each of its places.
void TestReportDocuments::userTextsAreEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // The function is checked alone first, so a wrong mapping is told apart from a place in a
    // document that fails to apply it.
    QCOMPARE(htmlEscape(text), escaped);

    SceneObject o = testdata::reportObject(text, FitResult::Plane, 0, 3, 1.0);
    o.details = text;
    o.metadata.operator_ = text;
    o.metadata.notes = text;
    ReportTemplate t;
    // One text goes into every free field, so each place where it is printed can be checked within
    // a single data row.
    t.title = t.laboratory = t.operator_ = t.notes = text;
    ReportContext c = context(t);
    c.instrumentName = text;
    c.certificate.certificate = c.certificate.laboratory = c.certificate.notes = text;

    const QString report = buildSceneReportHtml(c, {o});
    const QString certificate = buildCertificateHtml(c, o);
    // User text that slipped through unescaped would be tokenized as a real script tag; escaped
    // text stays a text token. The whole page is printed on failure.
    for (const QString& html : {report, certificate})
        for (const testdata::HtmlToken& token : testdata::tokenizeHtml(html))
            QVERIFY2(!token.isTag || token.name != "script", qPrintable(html));
    const auto rows = htmlTables(report);
    QCOMPARE(rows[0][1][0], text);
    // The report adds the metadata to the Details cell: a new line, then operator and notes joined
    // by a comma. The certificate keeps Details alone and lists metadata in a table of its own.
    QCOMPARE(rows[0][1][6], text + "\nOperator: " + text + ", " + text);
    QCOMPARE(rows[1][0][1], text);  // instrument
    QCOMPARE(htmlElementTexts(report, "h2"), QStringList{text});
    const QStringList paragraphs = htmlElementTexts(report, "p");
    // The first two paragraphs are the generation time and the units, which hold no user text.
    QCOMPARE(paragraphs.mid(2), (QStringList{text, "Operator: " + text, text}));

    const QStringList cert = keyValues(htmlTables(certificate)[0]);
    QVERIFY(cert.contains("Object=" + text));
    QVERIFY(cert.contains("Details=" + text));
    QVERIFY(keyValues(htmlTables(certificate).last()).contains("Notes:=" + text));  // metadata notes
    QVERIFY(keyValues(htmlTables(certificate)[2]).contains("Certificate number:=" + text));
}

void TestReportDocuments::passRuleAtTheEdge_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<QString>("result");
    // The limits are 10.00 ± 0.05, that is 9.95 to 10.05. The rule allows a little slack for
    // rounding: 1e-9 beyond either edge still passes and 2e-9 fails. At four decimals these values
    // print like the edge itself, so only the result shows the difference.
    QTest::newRow("upper edge + 1e-9") << 10.05 + 1e-9 << "PASS";
    QTest::newRow("upper edge + 2e-9") << 10.05 + 2e-9 << "FAIL";
    QTest::newRow("lower edge - 1e-9") << 9.95 - 1e-9 << "PASS";
    QTest::newRow("lower edge - 2e-9") << 9.95 - 2e-9 << "FAIL";
}

void TestReportDocuments::passRuleAtTheEdge()
{
    QFETCH(double, measured);
    QFETCH(QString, result);
    SceneObject o = testdata::reportObject("p", FitResult::Circle, 0, 3, measured);
    // The lower deviation is given as a positive amount, so 0.05 puts the lower limit at 9.95.
    o.tol = testdata::tolerance(10.0, 0.05, 0.05);
    QCOMPARE(htmlTables(buildSceneReportHtml(context(), {o}))[0][1][5], result);
    // The certificate has to reach the same verdict as the report for the same object.
    QVERIFY(keyValues(htmlTables(buildCertificateHtml(context(), o))[0]).contains("Result=" + result));
}

void TestReportDocuments::calibrationBlock_data()
{
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<CalibrationCertificate>("certificate");
    QTest::addColumn<QStringList>("rows");
    // A default certificate still prints every row: missing dates and uncertainty as "-", missing
    // texts as empty.
    QTest::newRow("no driver") << "(not connected)" << CalibrationCertificate()
                               << QStringList{"Instrument=(not connected)", "Status=No calibration data",
                                              "Certificate number:=", "Laboratory:=", "Calibration date:=-",
                                              "Valid until:=-", "Expanded uncertainty U (k=2), µm:=-", "Notes:="};
    CalibrationCertificate c;
    c.certificate = "C-17";
    c.laboratory = "PTB";
    c.date = kToday.addYears(-1);
    // The last day counts as valid: an end date equal to today gives "Valid until", one day
    // earlier gives "Expired".
    c.validUntil = kToday;
    c.uncertaintyUm = 12.5;
    c.notes = "ok";
    QTest::newRow("valid until today")
        << "T1" << c
        << QStringList{"Instrument=T1", "Status=Valid until 2026-03-14", "Certificate number:=C-17", "Laboratory:=PTB",
                       "Calibration date:=2025-03-14", "Valid until:=2026-03-14",
                       "Expanded uncertainty U (k=2), µm:=12.5000", "Notes:=ok"};
    // The earlier row keeps its own copy of the certificate, so changing and reusing the variable
    // is fine. The missing calibration date prints "-" and does not affect the status.
    c.validUntil = kToday.addDays(-1);
    c.date = QDate();
    QTest::newRow("expired yesterday")
        << "T1" << c
        << QStringList{"Instrument=T1", "Status=Expired: 2026-03-13", "Certificate number:=C-17", "Laboratory:=PTB",
                       "Calibration date:=-", "Valid until:=2026-03-13", "Expanded uncertainty U (k=2), µm:=12.5000",
                       "Notes:=ok"};
}

void TestReportDocuments::calibrationBlock()
{
    QFETCH(QString, instrument);
    QFETCH(CalibrationCertificate, certificate);
    QFETCH(QStringList, rows);
    ReportContext c = context();
    c.instrumentName = instrument;
    c.certificate = certificate;
    const QString report = buildSceneReportHtml(c, {});
    QCOMPARE(htmlElementTexts(report, "h3"), QStringList{"Instrument and calibration"});
    // An empty scene still writes its object table with a header, so the calibration block stays
    // at index 1.
    QCOMPARE(keyValues(htmlTables(report)[1]), rows);
    const SceneObject o = testdata::reportObject("x", 0, 0, 1, 0.0);
    QCOMPARE(keyValues(htmlTables(buildCertificateHtml(c, o))[2]), rows);  // after object and budget
}

void TestReportDocuments::certificateValues_data()
{
    QTest::addColumn<bool>("toleranced");
    QTest::addColumn<QStringList>("rows");
    // 10.02 against a nominal of 10.00 gives a deviation of 0.02, within 0.05, hence PASS. Without
    // a tolerance the dependent rows remain, filled with "-".
    QTest::newRow("with tolerance") << true
                                    << QStringList{"Object=Bore", "Type=Cylinder", "Measured=10.0200 mm",
                                                   "Nominal=10.0000 mm", "Tolerance=± 0.0500 mm",
                                                   "Deviation=0.0200 mm", "Result=PASS", "Details=d1\nd2"};
    QTest::newRow("without tolerance") << false
                                       << QStringList{"Object=Bore", "Type=Cylinder", "Measured=10.0200 mm",
                                                      "Nominal=-", "Tolerance=-", "Deviation=-", "Result=-",
                                                      "Details=d1\nd2"};
}

void TestReportDocuments::certificateValues()
{
    QFETCH(bool, toleranced);
    QFETCH(QStringList, rows);
    SceneObject o = testdata::reportObject("Bore", FitResult::Cylinder, 0, 40, 10.02);
    o.details = "d1\nd2";
    if (toleranced) o.tol = testdata::tolerance(10.0, 0.05, 0.05);
    const QString html = buildCertificateHtml(context(), o);
    QCOMPARE(htmlElementTexts(html, "h2"), QStringList{"Measurement certificate"});
    QCOMPARE(keyValues(htmlTables(html)[0]), rows);
    // The report-only switches change nothing here.
    ReportTemplate t;
    // Whole pages are compared as strings, which works because the generation time is fixed.
    t.includePoints = t.includeFits = t.includeTolerance = false;
    QCOMPARE(buildCertificateHtml(context(t), o), html);
}

void TestReportDocuments::certificateSections()
{
    SceneObject o = testdata::reportObject("Bore", FitResult::Cylinder, 0, 40, 10.02);
    // The parts combine as a root sum of squares: sqrt(0.003² + 0.004² + 0²) = 0.005, and k = 2
    // doubles that to 0.010.
    o.unc = testdata::budget(0.003, 0.004, 0.0, 2.0);
    // A nonzero temperature is printed without setting temperatureSet; further down, zero is
    // printed with the flag set.
    o.metadata.temperatureC = 20.5;
    ReportTemplate t;
    t.laboratory = "Lab";
    t.operator_ = "Ann";
    t.notes = "n1\nn2";
    QString html = buildCertificateHtml(context(t), o);
    QCOMPARE(htmlElementTexts(html, "h3"),
             (QStringList{"Uncertainty budget", "Instrument and calibration", "Measurement metadata"}));
    QCOMPARE(htmlElementTexts(html, "p"), (QStringList{"Generated: 2026-03-14T09:05:07", "Units: mm", "Lab",
                                                       "Operator: Ann", "n1\nn2"}));
    auto tables = htmlTables(html);
    // The tables come in the order object, budget, calibration, metadata, so the metadata is at
    // index 3 while all sections are present.
    QCOMPARE(keyValues(tables[1]),
             (QStringList{"Instrument uncertainty (1σ), mm:=0.003000", "Fit residual RMS, mm:=0.004000",
                          "Environment / other, mm:=0.000000", "Combined standard uncertainty:=0.005000 mm",
                          "Expanded uncertainty:=0.010000 mm (k=2.00)"}));
    QCOMPARE(keyValues(tables[3]),
             (QStringList{"Operator:=", "Instrument:=", "Serial:=", "Calibration:=", "Time:=",
                          "Temperature:=20.50 °C", "Pressure:=-", "Humidity:=-", "Notes:="}));

    // No budget: one status row; uncertainty and calibration off, no metadata: only the object.
    o.metadata.temperatureC = 0.0;  // a recorded 0 °C is a value, an unrecorded humidity a dash
    o.metadata.temperatureSet = true;
    QCOMPARE(keyValues(htmlTables(buildCertificateHtml(context(t), o))[3]).mid(5, 3),
             (QStringList{"Temperature:=0.00 °C", "Pressure:=-", "Humidity:=-"}));
    // A missing budget keeps its section with a single status row, so the tables after it do not
    // move.
    o.unc = UncertaintyBudget();
    QCOMPARE(keyValues(htmlTables(buildCertificateHtml(context(t), o))[1]),
             QStringList{"Status=No uncertainty budget"});
    // Empty metadata drops its section without a switch, while the budget and calibration sections
    // go because theirs are off.
    o.metadata = MeasurementMetadata();
    t.includeUncertainty = t.includeCalibration = t.includeDetails = false;
    html = buildCertificateHtml(context(t), o);
    QVERIFY(htmlElementTexts(html, "h3").isEmpty());
    tables = htmlTables(html);
    QCOMPARE(tables.size(), 1);
    QCOMPARE(tables[0].size(), 7);  // no Details row
}

void TestReportDocuments::lengthsInTheSceneUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("perMillimetre");
    QTest::addColumn<QString>("measured");  // 0.0213 mm against 0 ± 0.02 mm, U = 0.01 mm
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<QString>("expanded");
    QTest::addColumn<QString>("nominal");
    // Each unit has its own number of decimals, and U may use more than the other lengths: in mm
    // 0.0213 has four and 0.010000 six. For inches, 0.0213 / 25.4 rounds to 0.0008386 at seven
    // decimals.
    QTest::newRow("metres") << int(units::M) << 1e-3 << "0.000021300" << "± 0.000020000" << "0.000010000"
                            << "0.000000000";
    QTest::newRow("millimetres") << int(units::MM) << 1.0 << "0.0213" << "± 0.0200" << "0.010000" << "0.0000";
    QTest::newRow("micrometres") << int(units::UM) << 1e3 << "21.3" << "± 20.0" << "10.000000" << "0.0";
    QTest::newRow("inches") << int(units::IN) << 1 / 25.4 << "0.0008386" << "± 0.0007874" << "0.0003937"
                            << "0.0000000";
    QTest::newRow("feet") << int(units::FT) << 1 / 304.8 << "0.00006988" << "± 0.00006562" << "0.00003281"
                          << "0.00000000";
}

// The same part in every unit: the HTML report, the PDF cells and the certificate write its
// lengths with the decimals of the unit, so a metre report does not read "0.0000 | ± 0.0000".
void TestReportDocuments::lengthsInTheSceneUnit()
{
    QFETCH(int, unit);
    QFETCH(double, perMillimetre);
    QFETCH(QString, measured);
    QFETCH(QString, tolerance);
    QFETCH(QString, expanded);
    QFETCH(QString, nominal);
    // Every length is scaled by the same factor, so the part is physically identical in each row.
    // It misses its tolerance by 0.0013 mm, which is still 1.3e-6 in metres and well above the
    // slack of the pass rule, so FAIL holds in each unit.
    SceneObject o = testdata::reportObject("Flat", FitResult::Plane, SceneObject::Points, 3, 0.0213 * perMillimetre);
    o.tol = testdata::tolerance(0.0, 0.02 * perMillimetre, 0.02 * perMillimetre);
    // The last argument is the coverage factor k, a pure number, so it is not scaled.
    o.unc = testdata::budget(0.003 * perMillimetre, 0.004 * perMillimetre, 0.0, 2.0);
    ReportContext c = context();
    c.unit = unit;
    const QString suffix = units::lengthSuffix(unit);

    const auto rows = htmlTables(buildSceneReportHtml(c, {o}))[0];
    // Columns 3 to 5 are Measured, Tolerance and Result. The HTML cell puts two spaces before U,
    // the PDF cell a line break.
    QCOMPARE(rows[1].mid(3, 3), (QStringList{measured, tolerance + "  U=" + expanded + " (k=2.00)", "FAIL"}));

    const QStringList cells = pdfReportCells(c.reportTemplate, o, unit);
    QCOMPARE(cells.mid(3, 3), (QStringList{measured, tolerance + "\nU=" + expanded + " (k=2.00)", "FAIL"}));

    const auto certificate = htmlTables(buildCertificateHtml(c, o));
    // The nominal is zero, so the deviation equals the measured value and the same text is
    // expected for both.
    QCOMPARE(keyValues(certificate[0]).mid(2, 5),
             (QStringList{"Measured=" + measured + " " + suffix, "Nominal=" + nominal + " " + suffix,
                          "Tolerance=" + tolerance + " " + suffix, "Deviation=" + measured + " " + suffix,
                          "Result=FAIL"}));
    QCOMPARE(keyValues(certificate[1]).last(), "Expanded uncertainty:=" + expanded + " " + suffix + " (k=2.00)");
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it. The
// guiless main runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestReportDocuments)
#include "tst_report_documents.moc"
