#pragma once

#include "io/pointcloud/XitRecords.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Fitted figures and named frames of a session file (.xit), found by their class names alone
// (only objects introduced by a new-class record carry one). False only when the file cannot be
// opened, the list then left as it was; otherwise the list is refilled, possibly empty.
bool readXitFigures(const QString& path, QVector<XitFigure>& figures);
bool readXitFrames(const QString& path, QVector<XitFrame>& frames);

// The same scans over bytes already in memory.
QVector<XitFigure> scanXitFigures(const QByteArray& bytes);
QVector<XitFrame> scanXitFrames(const QByteArray& bytes);
