// Redraws the images of the user guide from the running program: each picture is a real window or
// dialog of Vastrel on one of the built-in examples, grabbed under the display it runs on
// (xvfb-run for a headless machine). Features this version does not have get a plain card that
// says so instead of a made-up screen.
//
//   cmake --build build --target make_guide_images
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/make_guide_images docs/user-guide/images

#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "assist/AssistantDialog.h"
#include "i18n/DictionaryTranslator.h"
#include "metrology/CalibrationCertificate.h"
#include "metrology/CalibrationDialog.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSurfaceFormat.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString outDir;
int failures = 0;

void save(const QImage& image, const QString& name)
{
    const QString path = QDir(outDir).filePath(name);
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(name));
        ++failures;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
}

void settle(int ms = 150)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QAction* findAction(MainWindow& w, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('|'));
    QMenu* menu = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == parts.first()) menu = a->menu();
    QAction* found = nullptr;
    for (int i = 1; menu && i < parts.size(); ++i) {
        found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == parts[i]) found = a;
        if (!found) return nullptr;
        menu = found->menu();
    }
    return found;
}

// Runs `trigger`, grabs the modal dialog it opens (after `prepare`, when given, has worked it) and
// closes it again (applying it only when asked).
void grabModal(const QString& name, const std::function<void()>& trigger, bool accept = false,
               const std::function<void(QWidget*)>& prepare = {})
{
    bool grabbed = false;
    QTimer::singleShot(600, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (prepare) prepare(modal);
        settle(200);
        save(modal->grab().toImage(), name);
        grabbed = true;
        if (auto* d = qobject_cast<QDialog*>(modal)) accept ? d->accept() : d->reject();
        else modal->close();
    });
    trigger();
    settle(300);
    if (!grabbed) {
        std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
        ++failures;
    }
}

void grabMenuDialog(MainWindow& w, const QString& name, const QString& menuPath, bool accept = false,
                    const std::function<void(QWidget*)>& prepare = {})
{
    QAction* a = findAction(w, menuPath);
    if (!a) {
        std::fprintf(stderr, "no menu entry %s for %s\n", qPrintable(menuPath), qPrintable(name));
        ++failures;
        return;
    }
    grabModal(name, [a] { a->trigger(); }, accept, prepare);
}

// Lesson 1 step 4: the review's 3-sigma rejection pressed four times leaves the front edge out.
void rejectThreeSigmaFourTimes(QWidget* dialog)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Автоотбраковка 3 сигмы"))
            for (int i = 0; i < 4; ++i) b->click();
}

// A card for a feature that this version does not have.
void notAvailableCard(const QString& name, const QString& title, const QString& text)
{
    QImage image(720, 300, QImage::Format_ARGB32);
    image.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xb8, 0xbe, 0xc6), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(20, 20, 680, 260), 12, 12);
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() + 6);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x33, 0x3a, 0x44));
    p.drawText(QRectF(50, 50, 620, 60), Qt::AlignLeft | Qt::AlignVCenter, title);
    QFont body = QApplication::font();
    body.setPointSizeF(body.pointSizeF() + 2);
    p.setFont(body);
    p.setPen(QColor(0x55, 0x5d, 0x68));
    p.drawText(QRectF(50, 120, 620, 140), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    p.end();
    save(image, name);
}

// The plane fit of the plate example with the tolerance of lesson 1 (0 ± 0.05), and with a budget
// too when asked, so that the dialogs and the report show filled-in values.
void dressPlaneFit(MainWindow& w, bool withBudget)
{
    for (SceneObject& o : w.viewer->scene().objects)
        if (o.fit.type == FitResult::Plane) {
            o.tol = {true, 0.0, 0.05, 0.05};
            if (withBudget) o.unc = {true, 0.012, 0.004, 0.003, 2.0};
            w.viewer->selectObject(o.id);
            break;
        }
    settle();
}

void selectFirstCloud(MainWindow& w)
{
    const Scene& scene = w.viewer->scene();
    for (const SceneObject& o : scene.objects)
        if (o.renderMode == SceneObject::Points) {
            w.viewer->selectObject(o.id);
            break;
        }
    settle();
}

}  // namespace

int main(int argc, char** argv)
{
    setViewerDefaultSurfaceFormat();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("VastrelGuideImages"));
    QApplication::setApplicationName(QStringLiteral("Vastrel"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The guide is Russian, so its pictures show the Russian interface.
    QSettings().clear();
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("ru"));
    QSettings().setValue(QStringLiteral("tutorial/welcomed"), true);
    DictionaryTranslator translator;
    QApplication::installTranslator(&translator);
    QDir().mkpath(outDir);

    MainWindow w;
    w.resize(1400, 860);
    w.show();
    settle(500);

    // The CSV import dialog on the semicolon example.
    grabModal(QStringLiteral("03-csv-import.png"), [&w] { w.openExample(QStringLiteral(":/demo/part_semicolon.csv")); });

    // Lesson 1 as the examples chapter writes it: the plate's plane fit reviewed with 3 sigma, then
    // tolerance 0 ± 0.05, for the fit dialog and the main window.
    w.openExample(QStringLiteral(":/demo/lesson_01_plate.sav"));
    settle(500);
    selectFirstCloud(w);
    grabMenuDialog(w, QStringLiteral("06-fit.png"), QStringLiteral("&Построить|&Плоскость|По &выделению..."), true,
                   rejectThreeSigmaFourTimes);
    dressPlaneFit(w, false);
    w.viewer->fitView();
    settle(600);
    save(w.grab().toImage(), QStringLiteral("02-main-window.png"));

    grabMenuDialog(w, QStringLiteral("04-crs.png"), QStringLiteral("&СК|CRS / геопривязка..."));
    dressPlaneFit(w, true);
    grabMenuDialog(w, QStringLiteral("06-uncertainty.png"), QStringLiteral("&Допуск|Бюджет неопределённости..."));
    grabMenuDialog(w, QStringLiteral("06-gdt.png"), QStringLiteral("&Допуск|Проверка GD&&T..."));
    selectFirstCloud(w);
    grabMenuDialog(w, QStringLiteral("05-metadata.png"), QStringLiteral("&Прибор|Метаданные измерения..."));
    grabMenuDialog(w, QStringLiteral("06-iso286.png"), QStringLiteral("&Допуск|Посадка ISO 286..."));
    grabMenuDialog(w, QStringLiteral("07-report-template.png"), QStringLiteral("&Файл|Шаблон отчёта..."));

    {
        CalibrationCertificate cert;
        cert.certificate = QStringLiteral("CAL-2026-0418");
        cert.laboratory = QStringLiteral("Лаборатория метрологии");
        cert.date = QDate::currentDate().addMonths(-3);
        cert.validUntil = QDate::currentDate().addMonths(9);
        cert.uncertaintyUm = 12.0;
        CalibrationDialog d(QStringLiteral("Tracker T1"), cert, &w);
        d.show();
        settle(300);
        save(d.grab().toImage(), QStringLiteral("05-calibration.png"));
    }

    {
        AssistantDialog d({}, {}, &w);
        d.appendMessage(QStringLiteral("user"), QStringLiteral("Как задать допуск плоскости?"));
        d.appendMessage(QStringLiteral("assistant"),
                        QStringLiteral("1. Выберите объект подгонки в дереве.\n2. Допуск → Задать допуск выбранному...\n"
                                       "3. Введите номинал и допуск, результат появится в «Свойствах»."));
        d.show();
        settle(300);
        save(d.grab().toImage(), QStringLiteral("10-assistant.png"));
    }

    // The HTML report of the plate, as a browser shows it.
    {
        const QString reportPath = QDir::temp().filePath(QStringLiteral("vastrel-guide-report.html"));
        QFile::remove(reportPath);
        if (QAction* report = findAction(w, QStringLiteral("&Файл|Экспорт &отчёта (HTML)..."))) {
            prompts::setFileAnswerer([reportPath](prompts::FileDialogKind, const QString&, const QString&) {
                return reportPath;
            });
            report->trigger();
            prompts::setFileAnswerer({});
            settle(500);
        }
        QFile f(reportPath);
        if (f.open(QIODevice::ReadOnly)) {
            QTextBrowser b;
            b.resize(1000, 640);
            b.setHtml(QString::fromUtf8(f.readAll()));
            b.show();
            settle(300);
            save(b.grab().toImage(), QStringLiteral("07-html-report.png"));
        } else {
            std::fprintf(stderr, "no HTML report for 07-html-report.png\n");
            ++failures;
        }
    }

    notAvailableCard(QStringLiteral("05-devices.png"), QStringLiteral("Устройства"),
                     QStringLiteral("Настройка устройств в этой версии отсутствует. Прибор подключается своим "
                                    "драйвером; без драйвера команды меню «Прибор» сообщают, что прибор не подключён."));
    notAvailableCard(QStringLiteral("05-macros.png"), QStringLiteral("Макросы измерений"),
                     QStringLiteral("Макросы измерений в этой версии отсутствуют. Точки измеряются командами "
                                    "«Измерить точку» и «Измерить выделение»."));
    notAvailableCard(QStringLiteral("08-mtconnect.png"), QStringLiteral("MTConnect"),
                     QStringLiteral("Обмен по MTConnect в этой версии отсутствует. Данные передаются файлами "
                                    "проекта, таблицами CSV и геометрией PLY/OBJ/STL."));
    notAvailableCard(QStringLiteral("08-opcua.png"), QStringLiteral("OPC-UA"),
                     QStringLiteral("Обмен по OPC-UA в этой версии отсутствует. Данные передаются файлами "
                                    "проекта, таблицами CSV и геометрией PLY/OBJ/STL."));
    return failures == 0 ? 0 : 1;
}
