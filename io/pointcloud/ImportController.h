#pragma once

#include "io/pointcloud/XitRecords.h"

#include <QString>
#include <QVector>
#include <array>
#include <cstdint>

class MainWindow;
struct CadMesh;

// " Scene origin moved by (x, y, z).": what an import's status adds when it set the scene's
// origin offset.
QString originMovedNote(const std::array<double, 3>& offset);
// " N points left out (not finite or too far out).": what an import's status adds when it left
// points out of the objects it made; empty for none.
QString leftOutNote(qsizetype points);

// The one entry of every data import (File > Open point cloud, the examples that are not
// projects, the command-line argument). It picks the reader by the file name, shows the CSV/TXT
// dialog and the progress of every read (which Cancel stops), converts to the scene unit, adds the result through the viewer,
// records the import in the audit trail and tells the user the outcome. Built on the stack for
// one call; it holds nothing but the window.
class ImportController {
public:
    explicit ImportController(MainWindow* window) : window(window) {}

    void openPath(const QString& path);
    // The CAD branch after the read: one object per part and element kind in scene units, the
    // PMI texts as annotations, the audit record and the status. `path` names the file.
    void importCadMesh(const CadMesh& mesh, const QString& path);

    // The extras of a session file (.xit), each element with its own undo snapshot: the groups
    // with the cloud object in the first top-level one and the point groups on it, the figures as
    // wireframes, the frames other than the world frame, and the relationships.
    void addSessionGroups(const XitSession& session, std::int32_t cloudId);
    void addSessionFigures(const QVector<XitFigure>& figures);
    void addSessionFrames(const QVector<XitFrame>& frames);
    void addSessionRelations(const QVector<XitRelation>& relations);

    MainWindow* window;

private:
    void openCad(const QString& path);
};
