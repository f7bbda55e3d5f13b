#include "metrology/UncertaintyDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include "metrology/ToleranceFormWidget.h"

#include <algorithm>
#include <cmath>

QDoubleSpinBox* makeUncertaintySpinBox(QWidget* parent, double value, int decimals)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setLocale(QLocale::c());
    box->setRange(0.0, 1e9);
    box->setDecimals(decimals);
    keepOfferedValue(box, value);
    return box;
}

UncertaintyDialog::UncertaintyDialog(const UncertaintyBudget& start, const QString& unitSuffix, QWidget* parent,
                                     int lengthDecimals)
    : QDialog(parent), unitSuffix_(unitSuffix), resultDecimals_(std::max(6, lengthDecimals))
{
    setWindowTitle(tr("Uncertainty budget"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    instrument_ = makeUncertaintySpinBox(this, start.instrument, lengthDecimals);
    instrument_->setObjectName(QStringLiteral("instrumentSpin"));
    fit_ = makeUncertaintySpinBox(this, start.fit, lengthDecimals);
    fit_->setObjectName(QStringLiteral("fitSpin"));
    environment_ = makeUncertaintySpinBox(this, start.environment, lengthDecimals);
    environment_->setObjectName(QStringLiteral("environmentSpin"));
    coverage_ = new QDoubleSpinBox(this);
    coverage_->setObjectName(QStringLiteral("coverageSpin"));
    coverage_->setLocale(QLocale::c());
    coverage_->setRange(1.0, 4.0);
    coverage_->setDecimals(2);
    coverage_->setSingleStep(0.5);
    coverage_->setValue(start.coverage);
    form->addRow(tr("Instrument uncertainty (1σ), %1:").arg(unitSuffix), instrument_);
    form->addRow(tr("Fit residual RMS, %1:").arg(unitSuffix), fit_);
    form->addRow(tr("Environment / other, %1:").arg(unitSuffix), environment_);
    form->addRow(tr("Coverage factor k:"), coverage_);
    layout->addLayout(form);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("resultLabel"));
    result_->setWordWrap(true);
    layout->addWidget(result_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (QDoubleSpinBox* box : {instrument_, fit_, environment_, coverage_})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &UncertaintyDialog::updateResult);
    updateResult();
}

UncertaintyBudget UncertaintyDialog::budget() const
{
    UncertaintyBudget b;
    b.has = true;
    b.instrument = keptValue(instrument_);
    b.fit = keptValue(fit_);
    b.environment = keptValue(environment_);
    b.coverage = coverage_->value();
    return b;
}

QString UncertaintyDialog::resultText() const { return result_->text(); }

void UncertaintyDialog::updateResult()
{
    const UncertaintyBudget b = budget();
    const double combined = b.combined();
    result_->setText(tr("Combined standard uncertainty u_c = %1 %2\nExpanded uncertainty U = %3 %2 (k = %4)")
                         .arg(QString::number(combined, 'f', resultDecimals_), unitSuffix_,
                              QString::number(combined * b.coverage, 'f', resultDecimals_),
                              QString::number(b.coverage, 'f', 2)));
}
