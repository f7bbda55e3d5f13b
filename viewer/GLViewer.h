#pragma once

#include "scene/Scene.h"
#include "viewer/GpuObject.h"
#include "viewer/HelperGeometry.h"
#include "viewer/HighlightClipping.h"
#include "viewer/Octree.h"
#include "viewer/OrbitCamera.h"
#include "viewer/PickResult.h"
#include "viewer/SceneDocument.h"
#include "viewer/ScreenPicking.h"

#include <QElapsedTimer>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QVector3D>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QTimer;
class ViewerCameraController;
class ViewerSceneController;
class ViewerSelectionController;
class ViewerOverlayController;
class ViewerRenderController;
class ViewerToolController;
class ViewerGpuController;
class ViewerInputController;

// The 3D view and the owner of the document: the live Scene with its undo history, one GPU copy
// per scene object, the camera and the helper geometry. Every edit goes through the operations
// here (or the scene controller), which snapshot, keep the GPU copies in step and signal.
// Its work is split over eight helper controllers that reach all state through the viewer.
class GLViewer : public QOpenGLWidget, public QOpenGLFunctions_3_3_Core {
    Q_OBJECT
public:
    explicit GLViewer(QWidget* parent = nullptr);
    ~GLViewer() override;

    // Document access for the shell and the commands; they may write the scene directly after
    // sceneController->pushUndo().
    Scene& scene() { return document.scene; }
    const Scene& scene() const { return document.scene; }
    std::int32_t selectedObjectId() const { return selectedId; }
    const PickResult& currentPick() const { return pick; }
    bool hasPickedPoint() const { return pick.hit; }
    QVector3D pickedPoint() const { return QVector3D(pick.x, pick.y, pick.z); }
    // True once initialisation found no usable OpenGL 3.3 core context; the view then shows a
    // message in its place.
    bool openGlUnavailable() const { return glUnavailable; }

    // Scene edits. Unknown ids change nothing.
    // -1, with the scene, its history and the view as they were, when the memory to hold or show
    // the object is refused ("Not enough memory to show N points" in *error).
    std::int32_t addObject(const QString& name, PointCloud cloud, int renderMode,
                           QVector<std::uint32_t> indices = {}, QString* error = nullptr);
    std::int32_t addPointObject(const QString& name, const QVector3D& point);
    void removeObject(std::int32_t id);
    void setObjectDetails(std::int32_t id, const QString& text);
    void replaceObjectGeometry(std::int32_t id, const PointCloud& cloud);
    void setObjectMeasured(std::int32_t id, double value);
    void setObjectTolerance(std::int32_t id, const Tolerance& tolerance);
    void setObjectMetadata(std::int32_t id, const MeasurementMetadata& metadata);
    std::int32_t addGroup(const QString& name, std::int32_t parentId);
    void setObjectGroup(std::int32_t objectId, std::int32_t groupId);
    std::int32_t addPointGroup(const QString& name, std::int32_t objectId,
                               const QVector<std::int32_t>& indices);
    std::int32_t addAnnotation(const QString& text, const QVector3D& position);
    QVector3D worldToActiveFrame(const QVector3D& point) const;
    // A scene point as the user reads it in the active frame: in double, the scene's origin
    // offset added back when that frame is the World frame.
    std::array<double, 3> activeFrameCoordinates(const QVector3D& point) const;

    // Selects an object (-1 for none; an unknown id becomes -1).
    void selectObject(std::int32_t id);

    // Recomputes and re-uploads one object's colours; needs the context current.
    void updateObjectColors(GpuObject& gpu, const SceneObject& object);

    void setShowGrid(bool on);
    void setShowBoundsBox(bool on);
    // Union of the bounds of the visible objects that hold points; false without any.
    bool sceneBounds(QVector3D& min, QVector3D& max) const;

    // Helper geometry rebuilds; they need the context current and do nothing before
    // initialisation.
    void rebuildGrid(float radius);
    void rebuildBoundsBox();
    void rebuildSelectionHighlight();
    // After `changed` points were added to the selected object's selection, at the drawing-order
    // positions `added`: uploads just those, or rebuilds when the highlight is not in step.
    void extendSelectionHighlight(std::int64_t changed, const MarkedPositions& added);
    void rebuildFrameAxes();
    void rebuildLinePreview();

    GpuObject* findGpuObject(std::int32_t objectId);

    // Per-point selection of one object; a mask whose length differs from the point count is no
    // selection.
    int selectedPointCount(std::int32_t id) const;
    PointCloud extractSelectedPoints(std::int32_t id) const;
    // Turns the object's selected points into new objects as one undo step: mode 0 copies them,
    // 1 moves them out of the object, 2 splits the object into the selected part and the rest.
    void splitSelection(std::int32_t id, int mode);

public slots:
    // Immediate fit of target, radius and distance to the visible objects.
    void fitView();
    // Animated move to the picked point, else to the centre of the selected object.
    void centerOnSelection();
    void setFollowSelection(bool on);
    void clearPointSelection();
    void setMeasureMode(bool on);
    void startFramePoints(int count);
    void setConstructMode(int mode);
    void finishLine();

signals:
    void fpsChanged(double fps);
    void sceneChanged();
    void selectionChanged(int id);
    void pointPicked(int objectId, int index);
    void pointSelectionChanged();
    void framesChanged();
    void lineModeChanged(bool on);
    void measureModeChanged(bool on);
    void measureCompleted(float distance);
    void measurePointSet();
    void align321ModeChanged(bool on);
    void align321Progress(int collected);
    void align321Completed();
    void align321Message(const QString& message);
    void framePointProgress(int collected, int needed);
    void frameMessage(const QString& message);
    void constructProgress(int collected, int needed);
    void constructMessage(const QString& message);
    void historyChanged();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public:
    // State shared with the helper controllers.
    OrbitCamera camera;
    std::unique_ptr<ViewerCameraController> cameraController;
    std::unique_ptr<ViewerSceneController> sceneController;
    std::unique_ptr<ViewerSelectionController> selectionController;
    std::unique_ptr<ViewerOverlayController> overlayController;
    std::unique_ptr<ViewerRenderController> renderController;
    std::unique_ptr<ViewerToolController> toolController;
    std::unique_ptr<ViewerGpuController> gpuController;
    std::unique_ptr<ViewerInputController> inputController;
    std::vector<LodRange> lodRanges;
    std::vector<std::int32_t> lodFirsts;  // merged runs handed to glMultiDrawArrays
    std::vector<std::int32_t> lodCounts;
    QOpenGLShaderProgram shaderProgram;
    SceneDocument document;
    std::vector<std::unique_ptr<GpuObject>> gpuObjects;
    std::int32_t selectedId = -1;
    PickResult pick;
    HelperGeometry gridGeometry;
    HelperGeometry boundsBoxGeometry;
    HelperGeometry pickMarkerGeometry;
    HighlightGeometry highlightGeometry;
    HighlightClip highlightClip;    // what this frame draws of the highlight, when highlightClipped
    bool highlightClipped = false;  // set by the draw of the highlighted cloud in this frame
    bool brushSelecting = false;
    bool rectSelecting = false;
    std::array<std::int32_t, 4> selectionRect{{0, 0, 0, 0}};
    float brushRadius = 18.0f;
    HelperGeometry frameAxesGeometry;
    LinePreviewGeometry linePreviewGeometry;
    HelperGeometry overlayGeometry;
    bool lineMode = false;
    QVector<QVector3D> linePoints;
    bool measureMode = false;
    bool measureHasFirst = false;
    QVector3D measureFirst{0.0f, 0.0f, 0.0f};
    bool align321Mode = false;
    std::int32_t align321ObjectId = -1;
    QVector<QVector3D> align321Points;
    std::int32_t framePointsNeeded = 0;
    QVector<QVector3D> framePoints;
    std::int32_t constructMode = 0;
    QVector<QVector3D> constructPoints;
    bool showGrid = true;
    bool showBoundsBox = true;
    bool followSelection = true;
    bool glReady = false;
    QElapsedTimer fpsTimer;
    double fps = 0.0;
    std::int32_t frameCount = 0;
    CameraAnimation animation;
    QPoint lastMousePos{0, 0};
    QPoint pressPos{0, 0};
    bool rotating = false;
    bool panning = false;
    bool dragged = false;

private:
    void showOpenGlMessage(const QString& text);

    bool glUnavailable = false;
    QLabel* glMessage = nullptr;
    QTimer* repaintTimer = nullptr;
};
