// VASTREL_UI_TEST: the lessons of the examples chapter walked as the user guide writes them, in the
// real window under xvfb-run, and the figures the guide quotes.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/MenuAction.h"
#include "common/ModalAnswer.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "commands/FitDialog.h"
#include "viewer/GLViewer.h"

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QtTest>

namespace {

QString guideChapter(const QString& file)
{
    QFile f(QStringLiteral(":/docs/user-guide/") + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of one lesson: from its heading to the next one.
QString lessonText(const QString& chapter, int lesson)
{
    const QString heading = QStringLiteral("## %1. ").arg(lesson);
    const int from = chapter.indexOf(heading);
    if (from < 0) return {};
    const int to = chapter.indexOf(QStringLiteral("\n## "), from + heading.size());
    return chapter.mid(from, to < 0 ? -1 : to - from);
}

// Answers the next two number prompts, as a user types the nominal and the band.
void answerNumbers(double first, double second)
{
    auto* timer = new QTimer(qApp);
    auto values = std::make_shared<QList<double>>(QList<double>{first, second});
    QObject::connect(timer, &QTimer::timeout, [timer, values]() {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible()) return;
        d->setDoubleValue(values->takeFirst());
        d->accept();
        if (values->isEmpty()) timer->deleteLater();
    });
    timer->start(5);
}

}  // namespace

class TestLessons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void init() { QSettings().clear(); }
    void plateAsWritten_data();
    void plateAsWritten();
};

void TestLessons::plateAsWritten_data()
{
    QTest::addColumn<bool>("brushTopFace");
    QTest::addColumn<int>("autoRejects");  // clicks on Auto-reject 3 sigma in the review
    QTest::addColumn<int>("excluded");
    QTest::addColumn<QString>("rms");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<bool>("pass");
    // The guide names the figures of these roads; the brushed one depends on the stroke.
    QTest::addColumn<bool>("quoted");
    QTest::newRow("whole cloud, no review") << false << 0 << 0 << "1.4253" << "8.2059" << false << true;
    QTest::newRow("3 sigma four times") << false << 4 << 266 << "0.0065" << "0.0229" << true << true;
    QTest::newRow("top face brushed") << true << 0 << 0 << "0.0064" << "0.0229" << true << false;
}

// Lesson 1: open the plate, choose the cloud in the tree, fit a plane to it (reviewing it as the
// lesson says), tolerance 0 ± 0.05.
void TestLessons::plateAsWritten()
{
    QFETCH(bool, brushTopFace);
    QFETCH(int, autoRejects);
    QFETCH(int, excluded);
    QFETCH(QString, rms);
    QFETCH(QString, measured);
    QFETCH(bool, pass);
    QFETCH(bool, quoted);
    MainWindow w;
    w.resize(1400, 860);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<QAction*>(QStringLiteral("lesson1Action"))->trigger();
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
        if ((*it)->text(0).startsWith(QStringLiteral("Plate scan"))) row = *it;
    QVERIFY(row);
    QTest::mouseClick(w.tree->viewport(), Qt::LeftButton, {}, w.tree->visualItemRect(row).center());
    const std::int32_t plate = w.viewer->selectedObjectId();
    QVERIFY(plate >= 0);
    if (brushTopFace) {
        // What a stroke over the top face that keeps clear of the front edge leaves selected.
        SceneObject* cloud = w.viewer->scene().findObject(plate);
        cloud->selectionMask.fill(0, qsizetype(cloud->cloud.pointCount()));
        for (qsizetype i = 0; i < cloud->selectionMask.size(); ++i)
            if (cloud->cloud.positions[3 * i + 2] > 9.9f && cloud->cloud.positions[3 * i + 1] > 1.0f)
                cloud->selectionMask[i] = 1;
    }

    int reviewedExcluded = -1;
    testdata::answerModal<FitDialog>([&](FitDialog* d) {
        QPushButton* autoReject = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Auto-reject 3 sigma")) autoReject = b;
        for (int i = 0; autoReject && i < autoRejects; ++i) autoReject->click();
        reviewedExcluded = d->excludedCount();
        testdata::saveScreenshot(d, QStringLiteral("lesson 1 review %1").arg(QTest::currentDataTag()));
        d->accept();
    });
    testdata::findMenuAction(w, QStringLiteral("&Construct|&Plane|Fit &plane to selected"))->trigger();
    QCOMPARE(reviewedExcluded, excluded);
    QVERIFY2(w.detailsLabel->toolTip().contains(QStringLiteral("RMS: ") + rms) ||
                 w.detailsLabel->text().contains(QStringLiteral("RMS: ") + rms),
             qPrintable(w.detailsLabel->text()));

    answerNumbers(0.0, 0.05);
    testdata::findMenuAction(w, QStringLiteral("&Tolerance|Set tolerance on selected..."))->trigger();
    QCOMPARE(w.statusBar()->currentMessage(),
             (pass ? QStringLiteral("Tolerance: PASS (measured %1)") : QStringLiteral("Tolerance: FAIL (measured %1)"))
                 .arg(measured));
    QCOMPARE(w.resultLabel->text(), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    testdata::saveScreenshot(&w, QStringLiteral("lesson 1 %1").arg(QTest::currentDataTag()));

    if (quoted) {
        const QString lesson = lessonText(guideChapter(QStringLiteral("11-examples.md")), 1);
        QVERIFY(!lesson.isEmpty());
        for (const QString& figure : {rms, measured}) QVERIFY2(lesson.contains(figure), qPrintable(figure));
        if (excluded > 0) QVERIFY(lesson.contains(QString::number(excluded)));
    }
}

VASTREL_GL_TEST_MAIN(TestLessons)
#include "tst_lessons.moc"
