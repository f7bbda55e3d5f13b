#pragma once

// The view draws with an OpenGL 3.3 core context and a 24-bit depth buffer. The default format
// must be set before the QApplication exists, by main and by every program that shows a view.
void setViewerDefaultSurfaceFormat();
