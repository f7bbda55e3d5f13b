#pragma once

class MainWindow;

// The coordinate-frame commands behind the window's slots; holds only the window.
class FrameController {
public:
    explicit FrameController(MainWindow* window) : window(window) {}

    // Refills the toolbar's frame combo from the scene and marks the active frame (also bold in
    // the Objects tree); change signals of the refill are ignored through treeRebuilding.
    void rebuildFramesCombo();
    // Activates the frame chosen in the combo.
    void onFrameChanged(int index);

    MainWindow* window;
};
