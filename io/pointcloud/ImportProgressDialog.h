#pragma once

#include "io/pointcloud/ReadProgress.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QString>

class QWidget;

// The window-modal progress of one long read on the GUI thread ("Loading <file>..." with Cancel).
// The reader calls the callback now and then; the callback moves the bar and serves the event
// loop, so the window repaints and Cancel can be clicked while the read runs, and answers false
// once Cancel was clicked. Every read of the import road goes through one of these; a caller
// that reads something else long (a project) can use it the same way.
class ImportProgressDialog {
public:
    ImportProgressDialog(QWidget* window, const QString& fileName);

    const ProgressCallback& callback() const { return m_callback; }
    bool wasCancelled() const { return m_cancelled; }
    // Takes the dialog away (also done when this goes out of scope).
    void close() { m_dialog.close(); }

    ImportProgressDialog(const ImportProgressDialog&) = delete;
    ImportProgressDialog& operator=(const ImportProgressDialog&) = delete;

private:
    QProgressDialog m_dialog;
    QElapsedTimer m_sinceEvents;
    bool m_cancelled = false;
    ProgressCallback m_callback;
};
