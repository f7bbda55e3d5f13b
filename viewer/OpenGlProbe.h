#pragma once

#include <QString>

// Empty when this platform can give the view an OpenGL 3.3 core context; otherwise a message for
// the user. A QOpenGLWidget placed in a window on a platform without OpenGL takes the whole
// window down when it is painted, so the shell asks first.
QString openGlUnavailableReason();
