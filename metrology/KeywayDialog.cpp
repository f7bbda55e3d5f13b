#include "metrology/KeywayDialog.h"

#include "metrology/ToleranceFormWidget.h"
#include "metrology/ToleranceUnits.h"
#include "scene/Units.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KeywayDialog::KeywayDialog(int sceneUnit, double measured, QWidget* parent) : QDialog(parent), sceneUnit(sceneUnit)
{
    setWindowTitle(tr("Keyway (DIN 6885)"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    diameterSpin = newDecimalSpin(this, QStringLiteral("diameterSpin"), 1.0, 200.0, 2,
                                  defaultDiameter(sceneUnit, measured), QStringLiteral(" mm"));
    form->addRow(tr("Shaft diameter (mm):"), diameterSpin);

    componentCombo = new QComboBox(this);
    componentCombo->setObjectName(QStringLiteral("componentCombo"));
    componentCombo->addItem(tr("Shaft keyway depth (t1)"), 0);
    componentCombo->addItem(tr("Hub keyway depth (t2)"), 1);
    componentCombo->addItem(tr("Keyway width (b)"), 2);
    form->addRow(tr("Component:"), componentCombo);

    toleranceSpin = newDecimalSpin(this, QStringLiteral("toleranceSpin"), 0.0, 1e9, toleranceInputDecimals(sceneUnit),
                                   0.05,
                                   QStringLiteral(" %1").arg(units::lengthSuffix(sceneUnit)));
    form->addRow(tr("Tolerance:"), toleranceSpin);

    dimensionsLabel = addResultLabel(this, layout, QStringLiteral("dimensionsLabel"));
    nominalLabel = addResultLabel(this, layout, QStringLiteral("nominalLabel"));

    buttons = addOkCancelButtons(this, layout);

    connect(diameterSpin, &QDoubleSpinBox::valueChanged, this, [this]() { recompute(); });
    connect(componentCombo, &QComboBox::currentIndexChanged, this, [this]() { recompute(); });
    recompute();
}

KeywayDialog::~KeywayDialog() = default;

double KeywayDialog::defaultDiameter(int sceneUnit, double measured)
{
    const double mm = sceneUnitToMillimetres(measured, sceneUnit);
    return mm > 6.0 && mm <= 110.0 ? mm : 20.0;
}

double KeywayDialog::selectedDimension() const
{
    return keywayDimension(row, componentCombo->currentData().toInt());
}

void KeywayDialog::recompute()
{
    const KeywayRow* match = findKeywayRow(diameterSpin->value());
    valid = match != nullptr;
    row = valid ? *match : KeywayRow();
    buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
    if (!valid) {
        dimensionsLabel->setText(tr("Shaft diameter outside DIN 6885/1 table (6..110 mm)"));
        nominalLabel->clear();
        return;
    }
    const auto one = [](double v) { return QString::number(v, 'f', 1); };
    dimensionsLabel->setText(tr("Keyway dimensions: b=%1, t1=%2, t2=%3 mm").arg(one(row.b), one(row.t1), one(row.t2)));
    const double mm = selectedDimension();
    nominalLabel->setText(tr("Nominal: %1 %2 (%3 mm)")
                              .arg(QString::number(millimetresToSceneUnit(mm, sceneUnit), 'f', 4),
                                   units::lengthSuffix(sceneUnit), QString::number(mm, 'f', 3)));
}
