#pragma once

#include "scene/Scene.h"
#include "scene/Units.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

class QIODevice;

// The project file (.sav): one compact UTF-8 JSON document holding a whole Scene in the unit it
// was saved in. Members stand in ascending key order, floats and doubles are written in the
// shortest form that reads back exactly as their own type, and values that are not finite are
// written as null. A leading UTF-8 byte order mark (other programs' editors add one) is skipped.
// The reader is lenient: absent or mistyped members take their defaults, ids are renumbered from 1
// in file order (references follow through the same maps), and damaged arrays are normalised.

// Writes the scene and its unit through a save file, so an existing target is replaced only when
// the whole document has been written. False with the device's error text on failure.
bool writeProjectFile(const QString& path, const Scene& scene, units::Length sceneUnit,
                      QString* error = nullptr);
// The same document to any open device (tests, in-memory copies). False when a write fails.
bool writeProjectTo(QIODevice& device, const Scene& scene, units::Length sceneUnit);

// Progress of a read by bytes (done, total); returning false cancels it ("Import cancelled").
using ProjectProgress = std::function<bool(qint64 done, qint64 total)>;

// Reads a project into `target`, replaced as a whole only on success; `fileUnit` receives the
// unit the file was saved in (mm when it names none). On failure `target` is untouched. A mapped
// file's text is let go of behind the reader as it goes, so the open holds the decoded scene and
// little of the text.
bool readProjectFile(const QString& path, Scene& target, units::Length* fileUnit = nullptr,
                     QString* error = nullptr, const ProjectProgress& progress = ProjectProgress());
// The same from JSON text in memory.
bool readProjectData(const char* data, std::size_t size, Scene& target,
                     units::Length* fileUnit = nullptr, QString* error = nullptr,
                     const ProjectProgress& progress = ProjectProgress());

// The load command's reading step: the project as a fresh Scene, rescaled from the file's unit to
// `sceneUnit`; empty with the error text when the file cannot be read.
std::optional<Scene> loadProjectScene(const QString& path, units::Length sceneUnit,
                                      QString* error = nullptr, const ProjectProgress& progress = ProjectProgress());

// The save command's recording and writing steps: appends the audit record `operation` (already
// translated) with the path as details and raises the revision, so the file holds its own save
// record; when the write fails both are taken back and false is returned with the error text.
bool saveProjectWithRecord(const QString& path, Scene& scene, units::Length sceneUnit,
                           const QString& operation, QString* error = nullptr);

// How a loaded project is named in the audit trail and the status bar: the file name alone for a
// compiled-in resource (":/..."), the full path otherwise.
QString projectDisplayName(const QString& path);
