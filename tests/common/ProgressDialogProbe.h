#pragma once

// Looks at the progress dialog a long read shows in a window, from the event loop the read
// serves: its label and modality, and clicks Cancel when asked to.

#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace testdata {

struct ProgressDialogSeen {
    QString label;
    Qt::WindowModality modality = Qt::NonModal;
};

// Arms the probe for the next read of `window`; `seen` must outlive that read.
inline void watchProgressDialog(QWidget& window, bool cancel, ProgressDialogSeen& seen)
{
    QTimer::singleShot(0, &window, [&window, cancel, &seen]() {
        auto* dialog = window.findChild<QProgressDialog*>();
        if (!dialog) return;
        seen.label = dialog->labelText();
        seen.modality = dialog->windowModality();
        if (cancel) dialog->cancel();
    });
}

}  // namespace testdata
