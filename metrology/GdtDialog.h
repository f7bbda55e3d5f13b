#pragma once

#include "metrology/GdtEvaluation.h"
#include "scene/SceneRecords.h"

#include <QDialog>
#include <QHash>
#include <array>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;

// A spin box of the GD&T check: C locale, -1e9 .. 1e9, `decimals` decimals, the unit as suffix,
// value 0.
QDoubleSpinBox* makeGdtSpinBox(QWidget* dialog, const QString& unitSuffix, int decimals = 6);

// Modal GD&T check of one object: the characteristics it supports, only the inputs the chosen one
// needs, the result re-evaluated on every change and judged against the zone by the stored
// tolerances' pass rule. OK only with a valid result. Lengths are typed with `lengthDecimals`
// (the tolerance inputs' decimals of the scene unit); the nominal point of Position is typed in
// the user's coordinates, which the scene's `originOffset` takes the object's positions to.
class GdtDialog : public QDialog {
    Q_OBJECT
public:
    GdtDialog(const SceneObject& object, const QString& unitSuffix, QWidget* parent, int lengthDecimals = 6,
              const std::array<double, 3>& originOffset = {{0.0, 0.0, 0.0}});
    ~GdtDialog() override;

    void evaluate();
    QString characteristicSymbol() const;
    // |feature size - MMC/LMC size| for Position with a modifier, else 0.
    double bonusTolerance() const;
    int characteristicId() const;

    const SceneObject object;  // a copy: its point arrays are shared, not duplicated
    QString unitSuffix;
    std::array<double, 3> originOffset{{0.0, 0.0, 0.0}};
    QFormLayout* form = nullptr;
    QComboBox* characteristicCombo = nullptr;
    QComboBox* datumCombo = nullptr;
    QDoubleSpinBox* targetSpin = nullptr;
    QDoubleSpinBox* nominalXSpin = nullptr;
    QDoubleSpinBox* nominalYSpin = nullptr;
    QDoubleSpinBox* nominalZSpin = nullptr;
    QComboBox* modifierCombo = nullptr;
    QDoubleSpinBox* featureSizeSpin = nullptr;
    QDoubleSpinBox* mmcSizeSpin = nullptr;
    QDoubleSpinBox* toleranceSpin = nullptr;
    QLabel* resultLabel = nullptr;
    QDialogButtonBox* buttons = nullptr;
    GdtResult result;

private:
    // Form and profile values depend on the object alone: measured once per characteristic.
    QHash<int, GdtResult> objectOnly;
};
