#pragma once

class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QString;
class QVBoxLayout;
class QWidget;

// The pieces the tolerance calculators build their forms from.

// A spin box in the C locale, so that a value reads and types with a decimal point whatever the
// system's language; `suffix` is shown as it stands.
QDoubleSpinBox* newDecimalSpin(QWidget* parent, const QString& objectName, double minimum, double maximum,
                               int decimals, double value, const QString& suffix);

// Confirmed as shown, a length keeps what it came with: `keepOfferedValue` notes the box's
// value (which may be finer than its decimals) and `keptValue` gives it back while the box still
// shows it rounded, else what the box holds. A stored 2.4 µm in a metre box of 6 decimals would
// otherwise come back as 2 µm.
void keepOfferedValue(QDoubleSpinBox* box, double offered);
double keptValue(const QDoubleSpinBox* box);

// A word-wrapped label under the form, for the computed result.
QLabel* addResultLabel(QWidget* parent, QVBoxLayout* layout, const QString& objectName);

// Ok and Cancel at the foot of `layout`, accepting and rejecting `dialog`.
QDialogButtonBox* addOkCancelButtons(QDialog* dialog, QVBoxLayout* layout);
