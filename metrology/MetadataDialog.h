#pragma once

#include "scene/SceneRecords.h"

#include <QDialog>
#include <array>

class QDoubleSpinBox;
class QLineEdit;
class QWidget;

// A spin box for one metadata number in the C locale. A value not recorded shows as "-", one step
// below `minimum`; a recorded one (0 included) shows clamped to the range.
QDoubleSpinBox* makeMetadataSpinBox(QWidget* parent, double minimum, double maximum, int decimals,
                                    const QString& suffix, double value, bool recorded);

// Modal editor of the measurement defaults. The timestamp is neither shown nor edited. Widgets
// carry the object names instrumentEdit, serialEdit, certificateEdit, operatorEdit, notesEdit,
// temperatureSpin, pressureSpin and humiditySpin.
class MetadataDialog : public QDialog {
    Q_OBJECT
public:
    // `defaultInstrument` and `defaultCertificate` fill their rows when the record leaves them empty.
    MetadataDialog(const MeasurementMetadata& metadata, const QString& defaultInstrument,
                   const QString& defaultCertificate, QWidget* parent = nullptr);

    // The form: texts trimmed, timestamp empty. A number the user did not change keeps the value
    // and the recorded flag it came with, so an unset one stays unset and none is clamped
    // silently; a number typed (0 included) is recorded, one moved back to "-" is not.
    MeasurementMetadata metadata() const;

private:
    QLineEdit* instrument_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* certificate_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLineEdit* notes_ = nullptr;
    std::array<QDoubleSpinBox*, 3> spins_{};  // temperature, pressure, humidity
    std::array<double, 3> original_{};
    std::array<bool, 3> originalSet_{};
    std::array<double, 3> shown_{};
};
