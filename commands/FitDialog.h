#pragma once

#include "geometry/Circle3D.h"
#include "geometry/CylinderFit.h"
#include "geometry/PlaneLineFits.h"
#include "geometry/SphereFit.h"
#include "scene/PointCloud.h"

#include <QDialog>
#include <QTableWidgetItem>
#include <QVector>
#include <array>
#include <cstdint>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;

// The primitive a fit command works on.
enum FitKind : int { FitPlane = 0, FitSphere = 1, FitCylinder = 2, FitCircle = 3 };

// A table cell that sorts by the number it shows rather than by its text.
class NumItem : public QTableWidgetItem {
public:
    NumItem(const QString& text, double value) : QTableWidgetItem(text), value(value) {}
    ~NumItem() override = default;
    bool operator<(const QTableWidgetItem& other) const override;

    double value;
};

// Modal residual review of one primitive fit: every point's distance to the model, check boxes
// to leave points out, exclusion by a limit or by 3 sigma, and refits. Only the model of the
// dialog's kind is ever filled; the caller reads it after acceptance.
class FitDialog : public QDialog {
    Q_OBJECT
public:
    // `originOffset` is the scene's: the coordinates the dialog shows are the user's.
    // `lengthDecimals`: the decimals the deviation limit is typed with (those of the scene unit).
    FitDialog(FitKind kind, const PointCloud& points, QWidget* parent,
              const std::array<double, 3>& originOffset = {{0.0, 0.0, 0.0}}, int lengthDecimals = 4);
    ~FitDialog() override;

    // The included points (exclusion byte 0) in index order.
    PointCloud includedPoints() const;
    int excludedCount() const;

    FitKind kind;
    std::array<double, 3> originOffset;
    PointCloud points;
    QVector<std::uint8_t> excluded;  // one per point, non-zero = left out
    PlaneFit plane;
    SphereFit sphere;
    CylinderFit cylinder;
    Circle3D circle;
    QVector<float> residuals;  // one per point, against the current model
    float includedRms = 0.0f;
    float includedMax = 0.0f;
    int shownRows = 0;
    int qualifyingRows = 0;
    bool rebuilding = false;

    QLabel* summaryLabel = nullptr;
    QTableWidget* table = nullptr;
    QDoubleSpinBox* limitSpin = nullptr;
    QCheckBox* withinLimitCheck = nullptr;

public slots:
    void refit();
    void autoReject();
    void resetExclusions();
    void excludeAboveLimit();
    void onItemChanged(QTableWidgetItem* item);

private:
    void onLimitChanged();
    void onWithinLimitToggled();
    void rebuildTable();
    void updateSummary();
    void computeResiduals();
    bool modelValid() const;
    QString modelText() const;
};
