#include "metrology/MetadataDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

QDoubleSpinBox* makeMetadataSpinBox(QWidget* parent, double minimum, double maximum, int decimals,
                                    const QString& suffix, double value, bool recorded)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setLocale(QLocale::c());
    box->setDecimals(decimals);
    // The value one step below the range is "unset"; QDoubleSpinBox shows the special text there.
    const double unset = minimum - std::pow(10.0, -decimals);
    box->setRange(unset, maximum);
    box->setSpecialValueText(QStringLiteral("-"));
    box->setSuffix(suffix);
    if (!recorded) box->setValue(unset);
    else box->setValue(std::max(minimum, std::min(maximum, value)));
    return box;
}

MetadataDialog::MetadataDialog(const MeasurementMetadata& m, const QString& defaultInstrument,
                               const QString& defaultCertificate, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Measurement metadata"));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    auto edit = [this](const QString& text, const char* name) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    instrument_ = edit(m.instrument.isEmpty() ? defaultInstrument : m.instrument, "instrumentEdit");
    serial_ = edit(m.serial, "serialEdit");
    certificate_ = edit(m.calibrationCertificate.isEmpty() ? defaultCertificate : m.calibrationCertificate,
                        "certificateEdit");
    operator_ = edit(m.operator_, "operatorEdit");
    notes_ = edit(m.notes, "notesEdit");
    original_ = {m.temperatureC, m.pressureHpa, m.humidityPct};
    originalSet_ = {m.hasTemperature(), m.hasPressure(), m.hasHumidity()};
    spins_[0] = makeMetadataSpinBox(this, -100.0, 100.0, 2, QString::fromUtf8(" \u00B0C"), m.temperatureC,
                                    originalSet_[0]);
    spins_[1] = makeMetadataSpinBox(this, 800.0, 1100.0, 1, QStringLiteral(" hPa"), m.pressureHpa, originalSet_[1]);
    spins_[2] = makeMetadataSpinBox(this, 0.0, 100.0, 1, QStringLiteral(" %"), m.humidityPct, originalSet_[2]);
    const char* spinNames[3] = {"temperatureSpin", "pressureSpin", "humiditySpin"};
    for (int i = 0; i < 3; ++i) {
        spins_[i]->setObjectName(QLatin1String(spinNames[i]));
        shown_[i] = spins_[i]->value();
    }
    form->addRow(tr("Instrument:"), instrument_);
    form->addRow(tr("Serial number:"), serial_);
    form->addRow(tr("Calibration certificate:"), certificate_);
    form->addRow(tr("Operator:"), operator_);
    form->addRow(tr("Temperature:"), spins_[0]);
    form->addRow(tr("Pressure:"), spins_[1]);
    form->addRow(tr("Humidity:"), spins_[2]);
    form->addRow(tr("Notes:"), notes_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

MeasurementMetadata MetadataDialog::metadata() const
{
    double values[3];
    bool set[3];
    for (int i = 0; i < 3; ++i) {
        const QDoubleSpinBox* box = spins_[i];
        if (box->value() == shown_[i]) {
            values[i] = original_[i];
            set[i] = originalSet_[i];
        } else if (box->value() == box->minimum()) {  // moved back to "-"
            values[i] = 0.0;
            set[i] = false;
        } else {
            values[i] = box->value();
            set[i] = true;
        }
    }
    MeasurementMetadata m;
    m.instrument = instrument_->text().trimmed();
    m.serial = serial_->text().trimmed();
    m.calibrationCertificate = certificate_->text().trimmed();
    m.operator_ = operator_->text().trimmed();
    m.temperatureC = values[0];
    m.pressureHpa = values[1];
    m.humidityPct = values[2];
    m.temperatureSet = set[0];
    m.pressureSet = set[1];
    m.humiditySet = set[2];
    m.notes = notes_->text().trimmed();
    return m;
}
