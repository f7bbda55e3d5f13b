#include "metrology/ToleranceFormWidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

namespace {
constexpr const char* kOffered = "vastrelOfferedValue";
constexpr const char* kShown = "vastrelShownValue";
}  // namespace

void keepOfferedValue(QDoubleSpinBox* box, double offered)
{
    box->setValue(offered);
    // Only a value the box can hold is kept: one clamped to the range comes back as shown.
    if (!(offered >= box->minimum() && offered <= box->maximum())) return;
    box->setProperty(kOffered, offered);
    box->setProperty(kShown, box->value());
}

double keptValue(const QDoubleSpinBox* box)
{
    const QVariant offered = box->property(kOffered), shown = box->property(kShown);
    if (offered.isValid() && shown.isValid() && box->value() == shown.toDouble()) return offered.toDouble();
    return box->value();
}

QDoubleSpinBox* newDecimalSpin(QWidget* parent, const QString& objectName, double minimum, double maximum,
                               int decimals, double value, const QString& suffix)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(objectName);
    spin->setLocale(QLocale::c());
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    keepOfferedValue(spin, value);
    return spin;
}

QLabel* addResultLabel(QWidget* parent, QVBoxLayout* layout, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

QDialogButtonBox* addOkCancelButtons(QDialog* dialog, QVBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
