#pragma once

#include "io/pointcloud/DelimitedTextAnalysis.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// Shows the automatic analysis of a delimited text file before it is read: delimiter, header
// flag, the x, y, z and optional colour columns, a preview and a one-line status. Changing the
// delimiter or the header flag analyses the file again; OK needs three distinct coordinate
// columns. Stores no settings.
class CsvImportDialog : public QDialog {
public:
    CsvImportDialog(const QString& path, const DelimitedLayout& layout, QWidget* parent = nullptr);

    // The choices of the widgets, for the reader.
    DelimitedImportOptions options() const;
    QChar delimiterChar() const;
    QString columnName(int column) const;
    const DelimitedLayout& currentLayout() const { return layout; }

    QComboBox* delimiterCombo = nullptr;
    QLineEdit* customDelimiterEdit = nullptr;
    QCheckBox* headerCheck = nullptr;
    QComboBox* xCombo = nullptr;
    QComboBox* yCombo = nullptr;
    QComboBox* zCombo = nullptr;
    QComboBox* rCombo = nullptr;
    QComboBox* gCombo = nullptr;
    QComboBox* bCombo = nullptr;
    QLabel* statusLabel = nullptr;
    QTableWidget* preview = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void selectDelimiter(QChar delimiter);
    void updateCustomDelimiter();
    void reparse(bool detect);
    void fillColumnCombos(const DelimitedImportOptions& found);
    void fillPreview();
    void updateStatus();

    QString path;
    DelimitedLayout layout;
};
