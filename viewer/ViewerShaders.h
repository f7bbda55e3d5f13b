#pragma once

// Sources of the viewer's one shader program.
extern const char* const kViewerVertexShader;
extern const char* const kViewerFragmentShader;
