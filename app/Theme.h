#pragma once

// Fusion style with either the dark palette and style sheet or the style's standard palette.
// Applies at once to every open window.
void applyTheme(bool dark);
