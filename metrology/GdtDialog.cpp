/*
 * Shows a form for checking one object against a GD&T characteristic and keeps the answer current
 * while the user types. The constructor builds every row once and connects all inputs to
 * evaluate(), which hides the rows the chosen characteristic does not use, gathers the inputs and
 * asks evaluateGdt() for a measured value. Tolerance and bonus never reach that measurement; they
 * only widen or narrow the zone it is judged against. The last outcome stays in the public member
 * result.
 */
#include "metrology/GdtDialog.h"

#include "metrology/ToleranceFormWidget.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

QDoubleSpinBox* makeGdtSpinBox(QWidget* dialog, const QString& unitSuffix, int decimals)
{
    return newDecimalSpin(dialog, QString(), -1e9, 1e9, decimals, 0.0, QStringLiteral(" %1").arg(unitSuffix));
}

GdtDialog::GdtDialog(const SceneObject& object, const QString& unitSuffix, QWidget* parent, int lengthDecimals,
                     const std::array<double, 3>& originOffset)
    : QDialog(parent), object(object), unitSuffix(unitSuffix), originOffset(originOffset)
{
    setWindowTitle(tr("GD&T check"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    form = new QFormLayout();
    layout->addLayout(form);

    characteristicCombo = new QComboBox(this);
    characteristicCombo->setObjectName(QStringLiteral("characteristicCombo"));
    // The id travels as item data because the list depends on the object, so a combo index says
    // nothing about which characteristic it is.
    for (int id : gdtCharacteristicsFor(object))
        characteristicCombo->addItem(QCoreApplication::translate("GdtDialog", gdtCharacteristicName(id)), id);
    form->addRow(tr("Characteristic:"), characteristicCombo);

    datumCombo = new QComboBox(this);
    datumCombo->setObjectName(QStringLiteral("datumCombo"));
    // The unit vector itself is the item data and goes unchanged into GdtInputs::datumAxis.
    datumCombo->addItem(tr("X axis"), QVector3D(1, 0, 0));
    datumCombo->addItem(tr("Y axis"), QVector3D(0, 1, 0));
    datumCombo->addItem(tr("Z axis"), QVector3D(0, 0, 1));
    form->addRow(tr("Datum axis:"), datumCombo);

    targetSpin = newDecimalSpin(this, QStringLiteral("targetSpin"), 0.0, 180.0, 3, 45.0, QStringLiteral("°"));
    form->addRow(tr("Target angle:"), targetSpin);

    nominalXSpin = makeGdtSpinBox(this, unitSuffix, lengthDecimals);
    nominalYSpin = makeGdtSpinBox(this, unitSuffix, lengthDecimals);
    nominalZSpin = makeGdtSpinBox(this, unitSuffix, lengthDecimals);
    form->addRow(tr("Nominal X:"), nominalXSpin);
    form->addRow(tr("Nominal Y:"), nominalYSpin);
    form->addRow(tr("Nominal Z:"), nominalZSpin);

    modifierCombo = new QComboBox(this);
    modifierCombo->setObjectName(QStringLiteral("modifierCombo"));
    // Only zero against non-zero matters to the code here: MMC and LMC give the same bonus for the
    // same sizes.
    modifierCombo->addItem(tr("None"), 0);
    modifierCombo->addItem(QStringLiteral("MMC"), 1);
    modifierCombo->addItem(QStringLiteral("LMC"), 2);
    form->addRow(tr("Modifier:"), modifierCombo);

    featureSizeSpin = makeGdtSpinBox(this, unitSuffix, lengthDecimals);
    // Narrows the helper's symmetric range, since a size cannot be negative.
    featureSizeSpin->setRange(0.0, 1e9);
    mmcSizeSpin = makeGdtSpinBox(this, unitSuffix, lengthDecimals);
    mmcSizeSpin->setRange(0.0, 1e9);
    form->addRow(tr("Feature size:"), featureSizeSpin);
    form->addRow(tr("MMC/LMC size:"), mmcSizeSpin);

    toleranceSpin = newDecimalSpin(this, QStringLiteral("toleranceSpin"), 0.0, 1e9, lengthDecimals, 0.05,
                                   QStringLiteral(" %1").arg(unitSuffix));
    form->addRow(tr("Tolerance:"), toleranceSpin);

    resultLabel = addResultLabel(this, layout, QStringLiteral("resultLabel"));

    buttons = addOkCancelButtons(this, layout);

    // Connected only after every widget exists. Adding the first item to a combo already emits
    // currentIndexChanged, and evaluate() would then use spin boxes, label and buttons that are
    // still null.
    for (QComboBox* box : {characteristicCombo, datumCombo, modifierCombo})
        connect(box, &QComboBox::currentIndexChanged, this, [this]() { evaluate(); });
    for (QDoubleSpinBox* spin :
         {targetSpin, nominalXSpin, nominalYSpin, nominalZSpin, featureSizeSpin, mmcSizeSpin, toleranceSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this]() { evaluate(); });
    // The first run hides the unneeded rows and sets the OK button before the dialog is shown.
    evaluate();
}

GdtDialog::~GdtDialog() = default;

int GdtDialog::characteristicId() const
{
    // An empty list is treated as straightness, which then lacks points.
    return characteristicCombo->count() > 0 ? characteristicCombo->currentData().toInt() : int(GdtStraightness);
}

QString GdtDialog::characteristicSymbol() const
{
    return gdtCharacteristicSymbol(characteristicId());
}

// The order of the two sizes does not matter. With sizes 10.2 and 10.0 the bonus is 0.2, so a
// tolerance of 0.05 is judged as a zone of 0.25.
double GdtDialog::bonusTolerance() const
{
    if (characteristicId() != GdtPosition || modifierCombo->currentData().toInt() == 0) return 0.0;
    return std::fabs(featureSizeSpin->value() - mmcSizeSpin->value());
}

void GdtDialog::evaluate()
{
    const int id = characteristicId();
    // Relies on the enum's numbering: ids 5 to 9 are the three orientations and the two runouts,
    // the ones that read a datum axis. Renumbering GdtCharacteristic breaks this and the other
    // range tests below.
    const bool orientationOrRunout = id >= GdtPerpendicularity && id <= GdtAxialRunout;
    form->setRowVisible(datumCombo, orientationOrRunout);
    form->setRowVisible(targetSpin, id == GdtAngularity);
    // The casts give the braced list a single element type; spin box and combo pointers would not
    // deduce to one.
    for (QWidget* w : {static_cast<QWidget*>(nominalXSpin), static_cast<QWidget*>(nominalYSpin),
                       static_cast<QWidget*>(nominalZSpin), static_cast<QWidget*>(modifierCombo)})
        form->setRowVisible(w, id == GdtPosition);
    const bool sizes = id == GdtPosition && modifierCombo->currentData().toInt() != 0;
    form->setRowVisible(featureSizeSpin, sizes);
    form->setRowVisible(mmcSizeSpin, sizes);

    // Ids 0 to 3 and 10 read nothing from the form. Their cached results never go stale because
    // object is a const copy, so editing the tolerance does not repeat a zone search. Failures are
    // cached as well.
    const bool objectAlone = id <= GdtCylindricity || id == GdtProfileOfSurface;
    if (objectAlone && objectOnly.contains(id)) {
        result = objectOnly.value(id);
    } else {
        GdtInputs in;
        in.characteristic = id;
        in.datumAxis = datumCombo->currentData().value<QVector3D>();
        in.targetAngle = targetSpin->value();
        in.nominal = {{nominalXSpin->value(), nominalYSpin->value(), nominalZSpin->value()}};
        in.originOffset = originOffset;
        result = evaluateGdt(object, in);
        if (objectAlone) objectOnly.insert(id, result);
    }

    // OK follows validity, not the verdict: a check that reads FAIL can still be accepted.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(result.valid);
    if (!result.valid) {
        resultLabel->setText(result.message);
        return;
    }
    const double bonus = bonusTolerance();
    const double zone = toleranceSpin->value() + bonus;
    const auto f6 = [](double v) { return QString::number(v, 'f', 6); };
    QString text = QStringLiteral("%1 %2\n").arg(characteristicSymbol(), characteristicCombo->currentText());
    const QString verdict = gdtPasses(result.measured, zone) ? tr("PASS") : tr("FAIL");
    // %2 stands twice in the pattern and both places receive the unit. The tolerance printed here
    // is already the zone with the bonus added.
    text += tr("Measured: %1 %2\nTolerance: ± %3 %2\nResult: %4").arg(f6(result.measured), unitSuffix, f6(zone), verdict);
    if (bonus > 0.0)
        text += tr("\nBonus tolerance: %1 %2\nEffective tolerance: %3 %2").arg(f6(bonus), unitSuffix, f6(zone));
    // Narrower than the datum test above: runouts leave angleDeviation at 0, so no angle line is
    // printed for them.
    if (id >= GdtPerpendicularity && id <= GdtAngularity)
        text += tr("\nAngle deviation: %1°").arg(QString::number(result.angleDeviation, 'f', 3));
    resultLabel->setText(text);
}
