#include "io/pointcloud/OpenFileFilter.h"

#include "io/pointcloud/LoaderRegistry.h"

#include <QStringList>

QString openFileFilter()
{
    QStringList allPatterns;
    QStringList perFormat;
    for (const LoaderEntry& entry : registry()) {
        QStringList patterns;
        for (const QString& ext : entry.extensions) patterns << QStringLiteral("*.%1").arg(ext);
        allPatterns << patterns;
        perFormat << QStringLiteral("%1 (%2)").arg(entry.displayName, patterns.join(QLatin1Char(' ')));
    }
    return QStringLiteral("Point clouds (%1);;%2;;All files (*)")
               .arg(allPatterns.join(QLatin1Char(' ')), perFormat.join(QStringLiteral(";;"))) +
           QStringLiteral(";;CAD models (*.stp *.step *.igs *.iges *.nbx)");
}
