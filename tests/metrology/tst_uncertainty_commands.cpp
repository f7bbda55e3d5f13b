// VASTREL_UI_TEST: the uncertainty budget, its journal and the journal dialog through the real
// window; the dialogs are answered from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "common/SimulatedInstrument.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "metrology/UncertaintyDialog.h"
#include "metrology/UncertaintyJournalDialog.h"
#include "scene/Units.h"
#include "viewer/GLViewer.h"
#include "viewer/SceneDocument.h"
#include "viewer/ViewerSceneController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

std::int32_t addFitted(MainWindow& w, const QString& name, double rms)
{
    PointCloud c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject(name, std::move(c), 0);
    w.viewer->scene().findObject(id)->fit.rms = rms;
    return id;
}

QDoubleSpinBox* spin(QWidget* dialog, const char* name) { return dialog->findChild<QDoubleSpinBox*>(name); }

// Answers the budget dialog with the four values, recording what it offered first.
void answerBudget(QVector<double>* offered, QString* shownResult, QVector<double> values, bool accept = true,
                  std::function<void()> before = {})
{
    testdata::answerModal<UncertaintyDialog>([=](UncertaintyDialog* d) {
        const char* names[4] = {"instrumentSpin", "fitSpin", "environmentSpin", "coverageSpin"};
        for (int i = 0; i < 4; ++i) {
            if (offered) offered->append(spin(d, names[i])->value());
            if (i < values.size()) spin(d, names[i])->setValue(values[i]);
        }
        if (shownResult) *shownResult = d->resultText();
        if (before) before();
        if (accept) d->accept();
        else d->reject();
    });
}

QPushButton* button(QDialog* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

class TestUncertaintyCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void cleanup()
    {
        prompts::setFileAnswerer({});
        prompts::setWarningSink({});
    }
    void readOut_data();
    void readOut();
    void spinBoxRanges();
    void offersFitRmsThenStoredBudget();
    void termsInTheSceneUnit_data();
    void termsInTheSceneUnit();
    void setBudgetWritesJournalAndAudit();
    void undoRemovesBudgetAndRecord();
    void objectGoneAfterDialogWritesNothing();
    void cancelAndClear();
    void journalTableAndExport();
    void journalExportFailure();
    void journalClear();
};

void TestUncertaintyCommands::readOut_data()
{
    QTest::addColumn<QVector<double>>("terms");  // instrument, fit, environment, k
    QTest::addColumn<QString>("text");
    QTest::newRow("fit only") << QVector<double>{0, 0.012, 0, 2}
                              << "Combined standard uncertainty u_c = 0.012000 mm\n"
                                 "Expanded uncertainty U = 0.024000 mm (k = 2.00)";
    QTest::newRow("3-4-5") << QVector<double>{3, 4, 0, 2}
                           << "Combined standard uncertainty u_c = 5.000000 mm\n"
                              "Expanded uncertainty U = 10.000000 mm (k = 2.00)";
    QTest::newRow("all three, k 2.5") << QVector<double>{1, 2, 2, 2.5}
                                      << "Combined standard uncertainty u_c = 3.000000 mm\n"
                                         "Expanded uncertainty U = 7.500000 mm (k = 2.50)";
}

void TestUncertaintyCommands::readOut()
{
    QFETCH(QVector<double>, terms);
    QFETCH(QString, text);
    UncertaintyDialog d(UncertaintyBudget(), "mm");
    const char* names[4] = {"instrumentSpin", "fitSpin", "environmentSpin", "coverageSpin"};
    for (int i = 0; i < 4; ++i) spin(&d, names[i])->setValue(terms[i]);
    QCOMPARE(d.resultText(), text);
    UncertaintyBudget b = d.budget();
    QVERIFY(b.has);
    QCOMPARE(b.coverage, terms[3]);
}

void TestUncertaintyCommands::spinBoxRanges()
{
    UncertaintyDialog d(UncertaintyBudget(), QString::fromUtf8("µm"));
    QDoubleSpinBox* k = spin(&d, "coverageSpin");
    k->setValue(0.5);
    QCOMPARE(k->value(), 1.0);
    k->setValue(9.0);
    QCOMPARE(k->value(), 4.0);
    QCOMPARE(k->singleStep(), 0.5);
    QDoubleSpinBox* term = spin(&d, "fitSpin");
    term->setValue(-1.0);
    QCOMPARE(term->value(), 0.0);
    QCOMPARE(term->decimals(), 6);
    QCOMPARE(term->locale(), QLocale::c());
    QVERIFY(d.resultText().contains(QString::fromUtf8(" µm")));
}

void TestUncertaintyCommands::offersFitRmsThenStoredBudget()
{
    MainWindow w;
    addFitted(w, "bore", 0.012);
    QVector<double> offered;
    QString shown;
    answerBudget(&offered, &shown, {});
    w.setUncertainty();
    QCOMPARE(offered, (QVector<double>{0, 0.012, 0, 2}));
    QVERIFY(shown.contains("u_c = 0.012000 mm") && shown.contains("U = 0.024000 mm"));

    offered.clear();
    answerBudget(&offered, nullptr, {0.5, 0.25, 0.125, 3});
    w.setUncertainty();
    offered.clear();
    answerBudget(&offered, nullptr, {}, false);
    w.setUncertainty();
    QCOMPARE(offered, (QVector<double>{0.5, 0.25, 0.125, 3}));
}

void TestUncertaintyCommands::termsInTheSceneUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expandedText");  // U of 2.4, 0.4 and 1.2 µm with k = 2
    QTest::newRow("metres") << int(units::M) << 9 << "U = 0.000005426 m";
    QTest::newRow("millimetres") << int(units::MM) << 4 << "U = 0.005426 mm";
    QTest::newRow("micrometres") << int(units::UM) << 1 << QString::fromUtf8("U = 5.425864 µm");
    QTest::newRow("inches") << int(units::IN) << 7 << "U = 0.0002136 in";
    QTest::newRow("feet") << int(units::FT) << 8 << "U = 0.00001780 ft";
}

// Terms of 2.4, 0.4 and 1.2 µm typed in the scene unit are stored to 0.1 µm or better in every
// unit (a metre box of 6 decimals kept 2, 0 and 1 µm: U 18 % low), and a stored budget finer than
// the boxes comes back exactly when it is confirmed as shown.
void TestUncertaintyCommands::termsInTheSceneUnit()
{
    QFETCH(int, unit);
    QFETCH(int, decimals);
    QFETCH(QString, expandedText);
    MainWindow w;
    w.sceneUnit = unit;
    const double perMicrometre = 1e-6 / units::metresPer(unit);
    const std::int32_t id = addFitted(w, "bore", 0.4 * perMicrometre);
    QString shown;
    int shownDecimals = 0;
    answerBudget(nullptr, &shown, {2.4 * perMicrometre, 0.4 * perMicrometre, 1.2 * perMicrometre, 2},
                 true, [&]() {
                     QWidget* d = QApplication::activeModalWidget();
                     shownDecimals = spin(d, "fitSpin")->decimals();
                     testdata::saveScreenshot(d, QStringLiteral("Uncertainty budget typed in %1").arg(QTest::currentDataTag()));
                 });
    w.setUncertainty();
    QCOMPARE(shownDecimals, decimals);
    QVERIFY2(shown.contains(expandedText), qPrintable(shown));
    const UncertaintyBudget& b = w.viewer->scene().findObject(id)->unc;
    const double exact = 2 * std::sqrt(2.4 * 2.4 + 0.4 * 0.4 + 1.2 * 1.2) * perMicrometre;
    QVERIFY2(std::fabs(b.expanded() / exact - 1) < 1e-3, qPrintable(QString::number(b.expanded() / exact, 'g', 9)));

    // Finer than the boxes show, confirmed untouched: nothing is rounded away.
    UncertaintyBudget fine;
    fine.has = true;
    fine.instrument = 2.4321987654 * perMicrometre;
    fine.fit = 0.4123456789 * perMicrometre;
    fine.environment = 1.2345678901 * perMicrometre;
    fine.coverage = 2.0;
    w.viewer->scene().findObject(id)->unc = fine;
    answerBudget(nullptr, nullptr, {});
    w.setUncertainty();
    const UncertaintyBudget& kept = w.viewer->scene().findObject(id)->unc;
    QCOMPARE(kept.instrument, fine.instrument);
    QCOMPARE(kept.fit, fine.fit);
    QCOMPARE(kept.environment, fine.environment);
}

void TestUncertaintyCommands::setBudgetWritesJournalAndAudit()
{
    MainWindow w;
    const std::int32_t id = addFitted(w, "Bore, left", 0.0);
    auto* driver = new SimulatedInstrument;
    w.instrumentDriver.reset(driver);
    driver->connected = false;  // the journal names the instrument whatever its state
    const int depth = w.viewer->document.undoStack.size();
    answerBudget(nullptr, nullptr, {3, 4, 0, 2});
    w.setUncertainty();
    const SceneObject* obj = w.viewer->scene().findObject(id);
    QVERIFY(obj->unc.has);
    QCOMPARE(obj->unc.expanded(), 10.0);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);
    const auto& journal = w.viewer->scene().uncertaintyLog;
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal[0].object, QStringLiteral("Bore, left"));
    QCOMPARE(journal[0].instrument, QStringLiteral("Sim T1"));
    QCOMPARE(journal[0].combined, 5.0);
    QCOMPARE(journal[0].expanded, 10.0);
    QCOMPARE(journal[0].coverage, 2.0);
    QVERIFY(QDateTime::fromString(journal[0].timestamp, Qt::ISODate).isValid());
    const AuditRecord& audit = w.viewer->scene().auditLog.last();
    QCOMPARE(audit.operation, QStringLiteral("uncertainty budget"));
    QCOMPARE(audit.details, QStringLiteral("object %1").arg(id));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Uncertainty budget updated"));
    QVERIFY(w.uncertaintyLabel->text() != QStringLiteral("-"));

    w.instrumentDriver.reset();
    answerBudget(nullptr, nullptr, {1, 0, 0, 2});
    w.setUncertainty();
    QCOMPARE(journal.size(), 2);
    QCOMPARE(journal[1].instrument, QStringLiteral("-"));
}

void TestUncertaintyCommands::undoRemovesBudgetAndRecord()
{
    MainWindow w;
    const std::int32_t id = addFitted(w, "pin", 0.0);
    answerBudget(nullptr, nullptr, {3, 4, 0, 2});
    w.setUncertainty();
    w.undo();
    QVERIFY(!w.viewer->scene().findObject(id)->unc.has);
    QVERIFY(w.viewer->scene().uncertaintyLog.isEmpty());
}

void TestUncertaintyCommands::objectGoneAfterDialogWritesNothing()
{
    MainWindow w;
    const std::int32_t id = addFitted(w, "pin", 0.0);
    const int audits = w.viewer->scene().auditLog.size();
    answerBudget(nullptr, nullptr, {3, 4, 0, 2}, true, [&w, id] { w.viewer->removeObject(id); });
    w.setUncertainty();
    QVERIFY(w.viewer->scene().uncertaintyLog.isEmpty());
    QCOMPARE(w.viewer->scene().auditLog.size(), audits);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("The selected object no longer exists"));
}

void TestUncertaintyCommands::cancelAndClear()
{
    MainWindow w;
    w.setUncertainty();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object first"));
    w.clearUncertainty();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object first"));

    const std::int32_t id = addFitted(w, "pin", 0.0);
    answerBudget(nullptr, nullptr, {3, 4, 0, 2}, false);
    w.setUncertainty();
    QVERIFY(!w.viewer->scene().findObject(id)->unc.has);
    QVERIFY(w.viewer->scene().uncertaintyLog.isEmpty());

    answerBudget(nullptr, nullptr, {3, 4, 0, 3});
    w.setUncertainty();
    const int depth = w.viewer->document.undoStack.size();
    const int audits = w.viewer->scene().auditLog.size();
    w.clearUncertainty();
    const UncertaintyBudget& b = w.viewer->scene().findObject(id)->unc;
    QVERIFY(!b.has);
    QCOMPARE(b.coverage, 2.0);
    QCOMPARE(b.instrument + b.fit + b.environment, 0.0);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);
    QCOMPARE(w.viewer->scene().uncertaintyLog.size(), 1);  // the journal keeps its record
    QCOMPARE(w.viewer->scene().auditLog.size(), audits);
}

void TestUncertaintyCommands::journalTableAndExport()
{
    QVector<UncertaintyRecord> journal(2);
    journal[0].timestamp = "2024-05-01T10:00:00";
    journal[0].object = "first, oldest";
    journal[0].instrument = "-";
    journal[0].combined = 5;
    journal[1].timestamp = "2024-05-01T11:00:00";
    journal[1].object = "second";
    journal[1].instrument = "Sim T1";
    journal[1].expanded = 0.0123456;
    journal[1].coverage = 2.5;
    UncertaintyJournalDialog d(&journal, "mm");
    QTableWidget* t = d.table();
    QCOMPARE(t->columnCount(), 9);
    QCOMPARE(t->horizontalHeaderItem(3)->text(), QStringLiteral("u instr (mm)"));
    QCOMPARE(t->horizontalHeaderItem(8)->text(), QStringLiteral("k"));
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("second"));  // newest first
    QCOMPARE(t->item(0, 7)->text(), QStringLiteral("0.012346"));
    QCOMPARE(t->item(0, 8)->text(), QStringLiteral("2.50"));
    QCOMPARE(t->item(1, 6)->text(), QStringLiteral("5.000000"));
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("2 records"));
    d.show();
    testdata::saveScreenshot(&d, "Uncertainty journal (two records)");

    QTemporaryDir dir;
    const QString path = dir.filePath("journal.csv");
    QString caption;
    prompts::setFileAnswerer([&](prompts::FileDialogKind, const QString& c, const QString&) {
        caption = c;
        return path;
    });
    button(&d, "Export CSV...")->click();
    QCOMPARE(caption, QStringLiteral("Export uncertainty journal"));
    QCOMPARE(d.statusLabel()->text(), "Exported: " + path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 5);  // units, header, two records, the empty rest after the last "\n"
    QVERIFY(lines[2].startsWith("2024-05-01T10:00:00,\"first, oldest\",-,"));
    QVERIFY(lines[3].startsWith("2024-05-01T11:00:00,second,Sim T1,"));
}

void TestUncertaintyCommands::journalExportFailure()
{
    QVector<UncertaintyRecord> journal(1);
    UncertaintyJournalDialog d(&journal, "mm");
    QTemporaryDir dir;
    prompts::setFileAnswerer([&](prompts::FileDialogKind, const QString&, const QString&) {
        return dir.filePath("no/such/dir/journal.csv");
    });
    QString title, text;
    prompts::setWarningSink([&](const QString& t, const QString& m) {
        title = t;
        text = m;
    });
    button(&d, "Export CSV...")->click();
    QCOMPARE(title, QStringLiteral("Export failed"));
    QVERIFY(!text.isEmpty());
    QCOMPARE(d.statusLabel()->text(), QStringLiteral("1 records"));
}

void TestUncertaintyCommands::journalClear()
{
    MainWindow w;
    addFitted(w, "pin", 0.0);
    answerBudget(nullptr, nullptr, {3, 4, 0, 2});
    w.setUncertainty();
    const int undo = w.viewer->document.undoStack.size();
    bool stayedOpen = false;
    testdata::answerModal<UncertaintyJournalDialog>([&stayedOpen](UncertaintyJournalDialog* d) {
        testdata::answerModal<QMessageBox>([](QMessageBox* box) {
            QCOMPARE(box->text(), QStringLiteral("Clear all uncertainty records?"));
            box->button(QMessageBox::No)->click();
        });
        d->clearAll();
        stayedOpen = d->isVisible() && !d->cleared();
        testdata::answerModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        d->clearAll();
    });
    w.openUncertaintyJournal();
    QVERIFY(stayedOpen);
    QVERIFY(w.viewer->scene().uncertaintyLog.isEmpty());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Uncertainty journal cleared"));
    QCOMPARE(w.viewer->document.undoStack.size(), undo);
    QVERIFY(w.viewer->document.redoStack.isEmpty());
}

VASTREL_GL_TEST_MAIN(TestUncertaintyCommands)
#include "tst_uncertainty_commands.moc"
