#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vastrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Vastrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    MainWindow window;
    window.show();
    return app.exec();
}
