#include "io/pointcloud/ImportProgressDialog.h"

#include <QCoreApplication>
#include <QFileInfo>

ImportProgressDialog::ImportProgressDialog(QWidget* window, const QString& fileName)
    : m_dialog(QCoreApplication::translate("ImportController", "Loading %1...").arg(QFileInfo(fileName).fileName()),
               QCoreApplication::translate("ImportController", "Cancel"), 0, 100, window)
{
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setMinimumDuration(0);
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    m_dialog.setValue(0);
    // Readers report every megabyte or so; the dialog and the event loop are served at most
    // every 40 ms, because each pass repaints the window and, served on every report, that costs
    // several times the read itself. Cancel is only ever seen during event processing, so
    // skipping a report loses no click.
    m_callback = [this](qint64 done, qint64 total) {
        if (m_cancelled) return false;
        if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 40) return true;
        m_sinceEvents.start();
        if (total > 0) m_dialog.setValue(int(std::clamp<qint64>(done * 100 / total, 0, 100)));
        QCoreApplication::processEvents();
        if (m_dialog.wasCanceled()) m_cancelled = true;
        return !m_cancelled;
    };
}
