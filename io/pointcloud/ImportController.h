#pragma once

#include <QString>

class MainWindow;
struct CadMesh;

// The one entry of every data import (File > Open point cloud, the examples that are not
// projects, the command-line argument). It picks the reader by the file name, shows the PLY
// progress and the CSV/TXT dialog, converts to the scene unit, adds the result through the viewer,
// records the import in the audit trail and tells the user the outcome. Built on the stack for
// one call; it holds nothing but the window.
class ImportController {
public:
    explicit ImportController(MainWindow* window) : window(window) {}

    void openPath(const QString& path);
    // The CAD branch after the read: one object per part and element kind in scene units, the
    // PMI texts as annotations, the audit record and the status. `path` names the file.
    void importCadMesh(const CadMesh& mesh, const QString& path);

    MainWindow* window;

private:
    void openCad(const QString& path);
};
