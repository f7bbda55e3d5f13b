#pragma once

#include "scene/SceneRecords.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QWidget;

// A spin box for one standard-uncertainty term: C locale, 0 to 1e9, `decimals` decimals (those
// of the scene unit's length inputs); confirmed as shown, the term keeps the exact value it came
// with.
QDoubleSpinBox* makeUncertaintySpinBox(QWidget* parent, double value, int decimals = 6);

// Modal editor of one object's uncertainty budget: the instrument, fit and environment terms and
// the coverage factor k, with a live read-out of the combined and expanded uncertainty.
// Spin boxes carry the object names instrumentSpin, fitSpin, environmentSpin and coverageSpin.
class UncertaintyDialog : public QDialog {
    Q_OBJECT
public:
    // `start`: the values shown (see ToleranceController::setUncertainty for where they come from);
    // `unitSuffix`: the scene unit's label; `lengthDecimals`: the decimals its length inputs take.
    UncertaintyDialog(const UncertaintyBudget& start, const QString& unitSuffix, QWidget* parent = nullptr,
                      int lengthDecimals = 6);

    // The form as a budget, has set.
    UncertaintyBudget budget() const;
    QString resultText() const;

private:
    void updateResult();

    QDoubleSpinBox* instrument_ = nullptr;
    QDoubleSpinBox* fit_ = nullptr;
    QDoubleSpinBox* environment_ = nullptr;
    QDoubleSpinBox* coverage_ = nullptr;
    QLabel* result_ = nullptr;
    QString unitSuffix_;
    int resultDecimals_ = 6;
};
