#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "app/StartUp.h"
#include "app/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <QSurfaceFormat>

int main(int argc, char** argv)
{
    // The viewer needs a 3.3 core context; the default format must exist before the application.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/vastrel.ico")));
    QCoreApplication::setOrganizationName(QStringLiteral("Vastrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Vastrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));

    QSettings settings;
    const bool dark = settings.value(QStringLiteral("ui/darkTheme"), false).toBool();
    const QString language =
        settings.value(QStringLiteral("ui/language"), defaultInterfaceLanguage()).toString();
    applyTheme(dark);
    installInterfaceLanguage(language);

    SplashScreen splash;
    splash.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    MainWindow window;
    window.setWindowIcon(QIcon(QStringLiteral(":/assets/vastrel.ico")));
    QObject::connect(&splash, &SplashScreen::finished, &window, &QWidget::show);
    // One file may be named on the command line; any further arguments are ignored.
    if (argc > 1) connectCommandLineFile(&splash, &window, QString::fromLocal8Bit(argv[1]));

    return app.exec();
}
