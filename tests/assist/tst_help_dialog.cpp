// VASTREL_UI_TEST
#include "app/MainWindow.h"
#include "assist/AssistantContext.h"
#include "assist/HelpDialog.h"
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest/QtTest>

namespace {

QString readResource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList chapterFiles()
{
    return {"README.md",      "01-install.md",     "02-interface.md",       "03-import-units.md",
            "04-scene-frames.md", "05-instruments.md", "06-metrology.md",     "07-reports.md",
            "08-automation.md", "09-troubleshooting.md", "10-ai-assistant.md", "11-examples.md"};
}

}  // namespace

class TestHelpDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void everyLinkResolves();
    void everyNamedImageIsShipped();
    void constructionShowsTheOverview();
    void search_data();
    void search();
    void longSnippetsAreCutNotScrolled();
    void backAndForwardAcrossThreeChapters();
    void openChapterFileByWholeName_data();
    void openChapterFileByWholeName();
    void linksOpenChaptersAndNothingElse();
    void helpMenuOpensOneGuide();
    void assistantReadsElevenChapters();
};

void TestHelpDialog::everyLinkResolves()
{
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    for (const QString& file : chapterFiles()) {
        const QString text = readResource(QStringLiteral(":/docs/user-guide/") + file);
        QVERIFY2(!text.isEmpty(), qPrintable(file));
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (target.startsWith(QLatin1String("http"))) continue;
            const QString path = QStringLiteral(":/docs/user-guide/") + target.section(QLatin1Char('#'), 0, 0);
            QVERIFY2(QFile::exists(path), qPrintable(file + QStringLiteral(" -> ") + target));
        }
    }
}

void TestHelpDialog::everyNamedImageIsShipped()
{
    const QStringList images{"02-main-window.png", "03-csv-import.png", "04-crs.png", "05-calibration.png",
                             "05-devices.png", "05-macros.png", "05-metadata.png", "06-fit.png", "06-gdt.png",
                             "06-iso286.png", "06-uncertainty.png", "07-html-report.png", "07-report-template.png",
                             "08-mtconnect.png", "08-opcua.png", "10-assistant.png"};
    for (const QString& name : images) {
        QImage image(QStringLiteral(":/docs/user-guide/images/") + name);
        QVERIFY2(!image.isNull() && image.width() > 100, qPrintable(name));
    }
}

void TestHelpDialog::constructionShowsTheOverview()
{
    HelpDialog d;
    QCOMPARE(d.chapters.size(), 12);
    QCOMPARE(d.history, QList<int>{0});
    QCOMPARE(d.historyIndex, 0);
    QCOMPARE(d.chapterList->count(), 12);
    QCOMPARE(d.chapterList->currentRow(), 0);
    QVERIFY(!d.backButton->isEnabled() && !d.forwardButton->isEnabled());
    QVERIFY(d.browser->toPlainText().contains(QStringLiteral("Руководство пользователя Vastrel")));
}

void TestHelpDialog::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("blanks: every chapter") << QStringLiteral("   ") << QStringList{};
    QTest::newRow("nowhere") << QStringLiteral("zzqqxx") << QStringList{QStringLiteral("No matches")};
    QTest::newRow("title only") << QStringLiteral("Overview")
                                << QStringList{QStringLiteral("Overview")};
    QTest::newRow("body, any case, heading marks dropped")
        << QStringLiteral("ПОСАДКИ ISO")
        << QStringList{QStringLiteral("6. Metrology — Посадки ISO 286")};
}

void TestHelpDialog::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    HelpDialog d;
    d.searchEdit->setText(text);
    QStringList shown;
    for (int i = 0; i < d.chapterList->count(); ++i) shown << d.chapterList->item(i)->text();
    if (items.isEmpty()) {
        QCOMPARE(shown.size(), 12);
    } else {
        QCOMPARE(shown, items);
    }
    QCOMPARE(d.history, QList<int>{0});  // a search moves neither page nor history
    if (items == QStringList{QStringLiteral("No matches")}) {
        QCOMPARE(d.chapterList->item(0)->flags(), Qt::NoItemFlags);
        d.chapterList->setCurrentRow(0);
        QCOMPARE(d.history, QList<int>{0});
    }
}

// Long result lines end in an ellipsis inside the list; the list never scrolls sideways.
void TestHelpDialog::longSnippetsAreCutNotScrolled()
{
    HelpDialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.searchEdit->setText(QStringLiteral("точки"));
    QVERIFY(d.chapterList->count() > 3);
    QApplication::processEvents();
    int cut = 0;
    const QFontMetrics metrics = d.chapterList->fontMetrics();
    for (int i = 0; i < d.chapterList->count(); ++i) {
        const QListWidgetItem* item = d.chapterList->item(i);
        const QRect row = d.chapterList->visualItemRect(item);
        QVERIFY2(row.right() <= d.chapterList->viewport()->width(), qPrintable(item->text()));
        if (metrics.horizontalAdvance(item->text()) > d.chapterList->viewport()->width()) ++cut;
        QVERIFY(!item->toolTip().isEmpty());
    }
    QVERIFY(cut > 0);  // the case this is about did occur
    QCOMPARE(d.chapterList->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!d.chapterList->horizontalScrollBar()->isVisible());
    testdata::saveScreenshot(&d, QStringLiteral("guide search"));
}

void TestHelpDialog::backAndForwardAcrossThreeChapters()
{
    HelpDialog d;
    d.chapterList->setCurrentRow(3);
    d.chapterList->setCurrentRow(6);
    QCOMPARE(d.history, (QList<int>{0, 3, 6}));
    d.backButton->click();
    d.backButton->click();
    QCOMPARE(d.historyIndex, 0);
    QVERIFY(!d.backButton->isEnabled());
    QVERIFY(d.forwardButton->isEnabled());
    QCOMPARE(d.chapterList->currentRow(), 0);
    d.forwardButton->click();
    QCOMPARE(d.chapterList->currentRow(), 3);
    d.openChapterFile(QStringLiteral("03-import-units.md"));  // the shown chapter again: no push
    QCOMPARE(d.history, (QList<int>{0, 3}));
    QVERIFY(!d.forwardButton->isEnabled());
    d.chapterList->setCurrentRow(6);
    QCOMPARE(d.history, (QList<int>{0, 3, 6}));
}

void TestHelpDialog::openChapterFileByWholeName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("chapter");
    QTest::newRow("lower-case readme") << QStringLiteral("readme.md") << 0;
    QTest::newRow("tail of a name") << QStringLiteral("install.md") << -1;
    for (const char* tutorialChapter : {"02-interface.md", "03-import-units.md", "04-scene-frames.md",
                                        "05-instruments.md", "06-metrology.md", "07-reports.md", "08-automation.md",
                                        "10-ai-assistant.md", "11-examples.md"})
        QTest::newRow(tutorialChapter) << QString::fromLatin1(tutorialChapter)
                                       << chapterFiles().indexOf(QString::fromLatin1(tutorialChapter));
}

void TestHelpDialog::openChapterFileByWholeName()
{
    QFETCH(QString, file);
    QFETCH(int, chapter);
    HelpDialog d;
    d.chapterList->setCurrentRow(1);
    d.openChapterFile(file);
    QCOMPARE(d.history.last(), chapter < 0 ? 1 : chapter);
    if (chapter > 0) QVERIFY(!d.browser->toPlainText().startsWith(QStringLiteral("User guide")));
}

void TestHelpDialog::linksOpenChaptersAndNothingElse()
{
    HelpDialog d;
    emit d.browser->anchorClicked(QUrl(QStringLiteral("06-metrology.md#section")));
    QCOMPARE(d.history, (QList<int>{0, 6}));
    emit d.browser->anchorClicked(QUrl(QStringLiteral("https://example.com/07-REPORTS.MD")));
    QCOMPARE(d.history, (QList<int>{0, 6, 7}));
    emit d.browser->anchorClicked(QUrl(QStringLiteral("images/04-crs.png")));
    emit d.browser->anchorClicked(QUrl(QStringLiteral("#top")));
    QCOMPARE(d.history, (QList<int>{0, 6, 7}));
    // A link followed while the list shows results without that chapter leaves the row alone.
    d.searchEdit->setText(QStringLiteral("Overview"));
    emit d.browser->anchorClicked(QUrl(QStringLiteral("02-interface.md")));
    QCOMPARE(d.history.last(), 2);
    QCOMPARE(d.chapterList->currentRow(), -1);
}

void TestHelpDialog::helpMenuOpensOneGuide()
{
    MainWindow w;
    w.show();
    QAction* guide = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == QLatin1String("&Help"))
            for (QAction* b : a->menu()->actions())
                if (b->text() == QLatin1String("&User guide")) guide = b;
    QVERIFY(guide);
    QCOMPARE(guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
    guide->trigger();
    HelpDialog* d = w.helpDialog;
    QVERIFY(d && d->isVisible());
    d->chapterList->setCurrentRow(4);
    d->close();
    guide->trigger();
    QCOMPARE(w.helpDialog, d);
    QCOMPARE(d->history, (QList<int>{0, 4}));

    QDir().mkpath(QDir::temp().filePath(QStringLiteral("vastrel-guide")));
    d->resize(1100, 720);
    d->openChapterFile(QStringLiteral("06-metrology.md"));
    QTest::qWait(100);
    d->grab().save(QDir::temp().filePath(QStringLiteral("vastrel-guide/06-metrology.png")));
}

void TestHelpDialog::assistantReadsElevenChapters()
{
    const QList<GuideChapter> chapters = loadGuideChapters();
    QCOMPARE(chapters.size(), 11);
    QCOMPARE(chapters.first().title, QStringLiteral("Обзор"));
    const QString excerpt = selectGuideExcerpts(QStringLiteral("Как задать допуск?"), chapters);
    QVERIFY2(excerpt.startsWith(QStringLiteral("### ")), qPrintable(excerpt.left(200)));
}

VASTREL_GL_TEST_MAIN(TestHelpDialog)
#include "tst_help_dialog.moc"
