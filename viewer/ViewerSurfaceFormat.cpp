/*
 * Makes one set of OpenGL context settings the default for surfaces created afterwards.
 */
#include "viewer/ViewerSurfaceFormat.h"

#include <QSurfaceFormat>

void setViewerDefaultSurfaceFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
}
