#include "viewer/ProfileLog.h"

#include "viewer/ProcessMemory.h"

#include <QFile>

void profileLog(const QString& message)
{
    const QString path = qEnvironmentVariable("VASTREL_PROFILE_LOG");
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
    QString line = message;
    ProcessMemory mem;
    if (queryProcessMemory(&mem)) {
        line += QStringLiteral(" [ws=%1 peak=%2]")
                    .arg(QString::number(mem.workingSet >> 20), QString::number(mem.peakWorkingSet >> 20));
    }
    line += QLatin1Char('\n');
    file.write(line.toUtf8());
}
