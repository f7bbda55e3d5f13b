#pragma once

#include "io/pointcloud/ReadProgress.h"
#include "io/pointcloud/XitRecords.h"

#include <QByteArray>
#include <QString>

// Reads a whole session file (.xit): points with their groups, named frames, fitted figures and
// relationships. A heuristic walk over the archive from its first collection object, a sweep over
// every fit-results block, and the plain point scan as comparison and fallback.
//
// False when the file cannot be opened (the session untouched), and when nothing at all was found
// in it (the session left empty); `error`, when given, then receives a short message.
// `progress` hears of the bytes read and can stop the read ("Cancelled").
bool readXitSession(const QString& path, XitSession& session, QString* error = nullptr,
                    const ProgressCallback& progress = ProgressCallback());
// The same read over bytes already in memory.
bool parseXitSession(const QByteArray& bytes, XitSession& session, QString* error = nullptr);
