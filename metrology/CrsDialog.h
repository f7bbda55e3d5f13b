#pragma once

#include "scene/SceneRecords.h"

#include <QDialog>
#include <QVector>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QWidget;

// A double spin box in the C locale (decimal point whatever the interface language).
QDoubleSpinBox* makeCrsSpinBox(QWidget* parent, double minimum, double maximum, int decimals, double value);

// Modal editor of a frame's georeference: the georeferenced flag, the geodetic origin
// (latitude, longitude in degrees, height in metres) and the CRS definition with its datum
// shift. The caller stores the three results after the dialog is accepted.
// Widgets carry object names (presetCombo, kindCombo, flatteningSpin, ...) so that tutorials and
// tests can find them.
class CrsDialog : public QDialog {
    Q_OBJECT
public:
    CrsDialog(const CrsDefinition& crs, const std::array<double, 3>& geodeticOrigin, bool georeferenced,
              QWidget* parent = nullptr);

    // Named after the preset chosen in the combo ("Custom" / "CUSTOM" for the last item), with
    // every value read from the form.
    CrsDefinition definition() const;
    bool isGeoreferenced() const;
    std::array<double, 3> geodeticOrigin() const;

private:
    void setDefinition(const CrsDefinition& crs);
    void updateEnabled();
    void onPresetChanged(int index);
    void onOptionToggled();

    QVector<CrsDefinition> presets_;
    QCheckBox* georeferencedBox_ = nullptr;
    QComboBox* presetCombo_ = nullptr;
    std::array<QDoubleSpinBox*, 3> originSpins_{};
    QComboBox* kindCombo_ = nullptr;
    QDoubleSpinBox* aSpin_ = nullptr;
    QDoubleSpinBox* fSpin_ = nullptr;
    QDoubleSpinBox* centralMeridianSpin_ = nullptr;
    QDoubleSpinBox* falseEastingSpin_ = nullptr;
    QDoubleSpinBox* falseNorthingSpin_ = nullptr;
    QDoubleSpinBox* scaleSpin_ = nullptr;
    QDoubleSpinBox* latOriginSpin_ = nullptr;
    QCheckBox* shiftEnabledBox_ = nullptr;
    std::array<QDoubleSpinBox*, 7> shiftSpins_{};  // dx, dy, dz, rx, ry, rz, ds
    QCheckBox* positionVectorBox_ = nullptr;
};
