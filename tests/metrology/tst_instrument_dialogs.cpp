// VASTREL_UI_TEST: the calibration, measurement-metadata and audit-log dialogs, alone and through
// their menu entries in the real window; modal dialogs are answered from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "common/SimulatedInstrument.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "metrology/AuditLogDialog.h"
#include "metrology/CalibrationCertificate.h"
#include "metrology/CalibrationDialog.h"
#include "metrology/InstrumentController.h"
#include "metrology/MetadataDialog.h"
#include "scene/AuditTrail.h"
#include "viewer/GLViewer.h"

#include <QAction>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <climits>

namespace {

QAction* menuEntry(const MainWindow& w, const QString& menu, const QString& entry)
{
    for (QAction* m : w.menuBar()->actions()) {
        if (!m->menu() || m->text() != menu) continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == entry) return a;
    }
    return nullptr;
}

QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

template <typename T>
T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

SimulatedInstrument* attach(MainWindow& w)
{
    auto* driver = new SimulatedInstrument;
    w.instrumentDriver.reset(driver);
    return driver;
}

}  // namespace

class TestInstrumentDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void init() { QSettings().clear(); }
    void cleanup()
    {
        prompts::setFileAnswerer({});
        prompts::setWarningSink({});
    }
    void validity_data();
    void validity();
    void calibrationFormReading();
    void calibrationThroughTheMenu();
    void calibrationClearStoresEmpty();
    void metadataNumbers_data();
    void metadataNumbers();
    void metadataZeroIsRecorded_data();
    void metadataZeroIsRecorded();
    void metadataThroughTheMenu_data();
    void metadataThroughTheMenu();
    void auditLogTableAndExport();
    void auditLogExportFailure();
    void auditLogClear();
};

void TestInstrumentDialogs::validity_data()
{
    QTest::addColumn<int>("days");  // INT_MIN: no date
    QTest::addColumn<QString>("text");
    const QDate today = QDate::currentDate();
    QTest::newRow("none") << INT_MIN << "No validity date";
    QTest::newRow("today") << 0 << "Valid until " + today.toString("yyyy-MM-dd") + " (0 days)";
    QTest::newRow("in a year") << 365 << "Valid until " + today.addDays(365).toString("yyyy-MM-dd") + " (365 days)";
    QTest::newRow("yesterday") << -1 << "Expired: " + today.addDays(-1).toString("yyyy-MM-dd");
}

void TestInstrumentDialogs::validity()
{
    QFETCH(int, days);
    QFETCH(QString, text);
    CalibrationCertificate c;
    if (days != INT_MIN) c.validUntil = QDate::currentDate().addDays(days);
    CalibrationDialog d("Sim T1", c);
    QCOMPARE(d.validityText(), text);
    // The label follows the edit.
    child<QDateEdit>(&d, "validUntilEdit")->setDate(QDate(1900, 1, 1));
    QCOMPARE(d.validityText(), QStringLiteral("No validity date"));
}

void TestInstrumentDialogs::calibrationFormReading()
{
    QSettings().setValue("calibration/t/date", "not a date");
    QSettings().setValue("calibration/t/certificate", " CAL-9 ");
    CalibrationDialog d("", loadCalibrationCertificate("t"));
    QCOMPARE(child<QLabel>(&d, "instrumentLabel")->text(), QStringLiteral("(not connected)"));
    QCOMPARE(child<QDateEdit>(&d, "dateEdit")->text(), QStringLiteral("(none)"));
    QCOMPARE(child<QDateEdit>(&d, "validUntilEdit")->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(child<QDateEdit>(&d, "dateEdit")->calendarPopup());
    QDoubleSpinBox* u = d.findChild<QDoubleSpinBox*>("uncertaintySpin");
    QCOMPARE(u->decimals(), 4);
    QCOMPARE(u->maximum(), 1000000.0);
    QCOMPARE(u->suffix(), QString::fromUtf8(" µm"));
    child<QLineEdit>(&d, "laboratoryEdit")->setText("  Lab 3\t");
    child<QDateEdit>(&d, "validUntilEdit")->setDate(QDate(2030, 6, 1));
    const CalibrationCertificate c = d.certificate();
    QCOMPARE(c.certificate, QStringLiteral("CAL-9"));
    QCOMPARE(c.laboratory, QStringLiteral("Lab 3"));
    QVERIFY(c.date.isNull());
    QCOMPARE(c.validUntil, QDate(2030, 6, 1));
}

void TestInstrumentDialogs::calibrationThroughTheMenu()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    QAction* entry = menuEntry(w, "&Instrument", "Calibration...");
    QVERIFY(entry);
    const QDate until = QDate::currentDate().addDays(30);
    testdata::answerModal<CalibrationDialog>([&](CalibrationDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Instrument calibration"));
        QCOMPARE(child<QLabel>(d, "instrumentLabel")->text(), QStringLiteral("Sim T1"));
        child<QLineEdit>(d, "certificateEdit")->setText(" CAL-2024/11 ");
        child<QDateEdit>(d, "validUntilEdit")->setDate(until);
        d->findChild<QDoubleSpinBox*>("uncertaintySpin")->setValue(12.5);
        testdata::saveScreenshot(d, "Instrument calibration (filled)");
        d->accept();
    });
    driver->connected = false;  // the editor needs a driver, not a connection
    entry->trigger();
    const CalibrationCertificate stored = loadCalibrationCertificate(driver->typeName);
    QCOMPARE(stored.certificate, QStringLiteral("CAL-2024/11"));
    QCOMPARE(stored.validUntil, until);
    QCOMPARE(stored.uncertaintyUm, 12.5);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Calibration saved"));
    QCOMPARE(w.instrumentStatusLabel->text(), QStringLiteral("Instr: none"));
    driver->connected = true;

    // Cancel stores nothing; the form shows what is stored.
    testdata::answerModal<CalibrationDialog>([](CalibrationDialog* d) {
        QCOMPARE(child<QLineEdit>(d, "certificateEdit")->text(), QStringLiteral("CAL-2024/11"));
        child<QLineEdit>(d, "certificateEdit")->setText("changed");
        d->reject();
    });
    w.statusBar()->clearMessage();
    entry->trigger();
    QCOMPARE(loadCalibrationCertificate(driver->typeName).certificate, QStringLiteral("CAL-2024/11"));
    QCOMPARE(w.statusBar()->currentMessage(), QString());

    // A measurement without a certificate of its own in the defaults takes the stored number.
    QCOMPARE(w.instrumentController->metadataForMeasurement().calibrationCertificate,
             QStringLiteral("CAL-2024/11"));
    w.viewer->scene().measurementDefaults.calibrationCertificate = "OWN";
    QCOMPARE(w.instrumentController->metadataForMeasurement().calibrationCertificate, QStringLiteral("OWN"));
}

void TestInstrumentDialogs::calibrationClearStoresEmpty()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    CalibrationCertificate c;
    c.certificate = "CAL-1";
    c.laboratory = "Lab";
    c.date = QDate(2024, 1, 1);
    c.validUntil = QDate::currentDate().addDays(3);
    c.uncertaintyUm = 4;
    c.notes = "n";
    saveCalibrationCertificate(driver->typeName, c);
    testdata::answerModal<CalibrationDialog>([](CalibrationDialog* d) {
        button(d, "Clear")->click();
        QCOMPARE(d->validityText(), QStringLiteral("No validity date"));
        d->accept();
    });
    w.openCalibration();
    QSettings s;
    s.beginGroup(calibrationSettingsGroup(driver->typeName));
    QCOMPARE(s.value("certificate").toString(), QString());
    QCOMPARE(s.value("date").toString(), QString());
    QCOMPARE(s.value("validUntil").toString(), QString());
    QCOMPARE(s.value("uncertaintyUm").toDouble(), 0.0);
    QCOMPARE(w.instrumentStatusLabel->text(), QStringLiteral("Instr: Sim T1"));
}

void TestInstrumentDialogs::metadataNumbers_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("typed");  // NaN: left alone; -1: stepped back to "-"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("expected");
    const double untouched = qQNaN();
    QTest::newRow("unset left alone stays unset") << 0.0 << untouched << "-" << 0.0;
    QTest::newRow("unset then typed") << 0.0 << 1013.2 << "-" << 1013.2;
    QTest::newRow("set left alone") << 1013.2 << untouched << "1013.2 hPa" << 1013.2;
    QTest::newRow("out of range left alone is kept") << 500.0 << untouched << "800.0 hPa" << 500.0;
    QTest::newRow("set then cleared") << 1000.0 << -1.0 << "1000.0 hPa" << 0.0;
}

void TestInstrumentDialogs::metadataNumbers()
{
    QFETCH(double, stored);
    QFETCH(double, typed);
    QFETCH(QString, shown);
    QFETCH(double, expected);
    MeasurementMetadata m;
    m.pressureHpa = stored;
    m.timestamp = "2024-01-01T00:00:00";
    MetadataDialog d(m, QString(), QString());
    QDoubleSpinBox* box = d.findChild<QDoubleSpinBox*>("pressureSpin");
    QCOMPARE(box->text(), shown);
    QCOMPARE(box->locale(), QLocale::c());
    if (typed == -1.0) box->setValue(box->minimum());
    else if (!qIsNaN(typed)) box->setValue(typed);
    const MeasurementMetadata out = d.metadata();
    QCOMPARE(out.pressureHpa, expected);
    QCOMPARE(out.temperatureC, 0.0);
    QCOMPARE(out.humidityPct, 0.0);
    QVERIFY(out.timestamp.isEmpty());
}

void TestInstrumentDialogs::metadataZeroIsRecorded_data()
{
    QTest::addColumn<bool>("recorded");  // the record holds 0 °C and 0 % as measured values
    QTest::addColumn<QString>("typed");  // "": left alone, "-": stepped back to "-", else typed
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("expected");
    QTest::newRow("unset, 0 typed") << false << "0" << "-" << true;
    QTest::newRow("unset left alone") << false << "" << "-" << false;
    QTest::newRow("recorded 0 left alone") << true << "" << "0.00 \u00B0C" << true;
    QTest::newRow("recorded 0 cleared") << true << "-" << "0.00 \u00B0C" << false;
}

// A temperature of 0 °C and a humidity of 0 % are readings, told apart from "-" (not recorded).
void TestInstrumentDialogs::metadataZeroIsRecorded()
{
    QFETCH(bool, recorded);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, expected);
    MeasurementMetadata m;
    m.temperatureSet = m.humiditySet = recorded;
    MetadataDialog d(m, QString(), QString());
    QDoubleSpinBox* spins[2] = {d.findChild<QDoubleSpinBox*>("temperatureSpin"),
                                d.findChild<QDoubleSpinBox*>("humiditySpin")};
    QCOMPARE(spins[0]->text(), shown);
    for (QDoubleSpinBox* box : spins) {
        if (typed == "-") box->setValue(box->minimum());
        else if (!typed.isEmpty()) box->setValue(typed.toDouble());
    }
    testdata::saveScreenshot(&d, QStringLiteral("Measurement metadata, %1").arg(QTest::currentDataTag()));
    const MeasurementMetadata out = d.metadata();
    QCOMPARE(out.hasTemperature(), expected);
    QCOMPARE(out.hasHumidity(), expected);
    QCOMPARE(out.temperatureC, 0.0);
    QCOMPARE(out.humidityPct, 0.0);
    QVERIFY(!out.hasPressure());
}

void TestInstrumentDialogs::metadataThroughTheMenu_data()
{
    QTest::addColumn<bool>("withDriver");
    QTest::addColumn<QString>("ownCertificate");
    QTest::addColumn<QString>("shownCertificate");
    QTest::addColumn<QString>("shownInstrument");
    QTest::newRow("no driver") << false << "" << "" << "";
    QTest::newRow("driver fills the empty certificate") << true << "" << "CAL-5" << "Sim T1";
    QTest::newRow("own certificate kept") << true << "OWN-1" << "OWN-1" << "Sim T1";
}

void TestInstrumentDialogs::metadataThroughTheMenu()
{
    QFETCH(bool, withDriver);
    QFETCH(QString, ownCertificate);
    QFETCH(QString, shownCertificate);
    QFETCH(QString, shownInstrument);
    MainWindow w;
    if (withDriver) {
        attach(w)->connected = false;  // the editor does not ask for a connection
        CalibrationCertificate c;
        c.certificate = "CAL-5";
        saveCalibrationCertificate("sim/tracker", c);
    }
    MeasurementMetadata& defaults = w.viewer->scene().measurementDefaults;
    defaults.calibrationCertificate = ownCertificate;
    defaults.timestamp = "2024-01-01T00:00:00";
    defaults.humidityPct = 45;
    testdata::answerModal<MetadataDialog>([&](MetadataDialog* d) {
        QCOMPARE(child<QLineEdit>(d, "certificateEdit")->text(), shownCertificate);
        QCOMPARE(child<QLineEdit>(d, "instrumentEdit")->text(), shownInstrument);
        child<QLineEdit>(d, "operatorEdit")->setText(" Ivanova ");
        d->accept();
    });
    menuEntry(w, "&Instrument", "Measurement metadata...")->trigger();
    QCOMPARE(defaults.operator_, QStringLiteral("Ivanova"));
    QCOMPARE(defaults.calibrationCertificate, shownCertificate);
    QCOMPARE(defaults.humidityPct, 45.0);
    QCOMPARE(defaults.pressureHpa, 0.0);
    QVERIFY(defaults.timestamp.isEmpty());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Measurement metadata updated"));
}

void TestInstrumentDialogs::auditLogTableAndExport()
{
    MainWindow w;
    Scene& scene = w.viewer->scene();
    scene.auditLog = {{"2024-05-01T10:00:00", "Ivanova", "measure", "(1.000, 2.000, 3.000)"},
                      {"2024-05-01T10:01:00", "", "save project", "a \"b\".sav"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("audit.csv");
    prompts::setFileAnswerer([&](prompts::FileDialogKind, const QString& caption, const QString& filter) {
        return caption == "Export audit log" && filter == "CSV (*.csv)" ? path : QString();
    });
    testdata::answerModal<AuditLogDialog>([&](AuditLogDialog* d) {
        QTableWidget* t = d->table();
        QCOMPARE(t->columnCount(), 4);
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("save project"));  // newest first
        QCOMPARE(t->item(1, 1)->text(), QStringLiteral("Ivanova"));
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("2 records"));
        button(d, "Export CSV...")->click();
        QCOMPARE(d->statusLabel()->text(), "Exported: " + path);
        d->reject();
    });
    menuEntry(w, "&File", "Audit log...")->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("timestamp,operator,operation,details\n"
                                        "2024-05-01T10:00:00,Ivanova,measure,\"(1.000, 2.000, 3.000)\"\n"
                                        "2024-05-01T10:01:00,,save project,\"a \"\"b\"\".sav\"\n"));
    QCOMPARE(scene.auditLog.size(), 2);  // exporting audits nothing
}

void TestInstrumentDialogs::auditLogExportFailure()
{
    QVector<AuditRecord> log{{"t", "o", "measure", "d"}};
    AuditLogDialog d(log);
    QTemporaryDir dir;
    prompts::setFileAnswerer(
        [&](prompts::FileDialogKind, const QString&, const QString&) { return dir.filePath("none/audit.csv"); });
    QString title;
    prompts::setWarningSink([&](const QString& t, const QString&) { title = t; });
    button(&d, "Export CSV...")->click();
    QCOMPARE(title, QStringLiteral("Export failed"));
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("1 records"));
    QCOMPARE(log.size(), 1);
}

void TestInstrumentDialogs::auditLogClear()
{
    MainWindow w;
    Scene& scene = w.viewer->scene();
    scene.measurementDefaults.operator_ = "Ivanova";
    for (int i = 0; i < 3; ++i) appendAuditRecord(scene, "measure", QString::number(i));
    const int undo = w.viewer->document.undoStack.size();
    bool stayedOpen = false;
    testdata::answerModal<AuditLogDialog>([&](AuditLogDialog* d) {
        testdata::answerModal<QMessageBox>([](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Audit log"));
            QCOMPARE(box->text(), QStringLiteral("Clear the audit log?"));
            box->button(QMessageBox::No)->click();
        });
        button(d, "Clear")->click();
        stayedOpen = d->isVisible() && !d->clearConfirmed();
        testdata::answerModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        button(d, "Clear")->click();
    });
    w.openAuditLog();
    QVERIFY(stayedOpen);
    QCOMPARE(scene.auditLog.size(), 1);
    QCOMPARE(scene.auditLog[0].operation, QStringLiteral("clear audit log"));
    QCOMPARE(scene.auditLog[0].details, QStringLiteral("3 records removed"));
    QCOMPARE(scene.auditLog[0].operator_, QStringLiteral("Ivanova"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Audit log cleared"));
    QCOMPARE(w.viewer->document.undoStack.size(), undo);
}

VASTREL_GL_TEST_MAIN(TestInstrumentDialogs)
#include "tst_instrument_dialogs.moc"
