#pragma once

#include "io/cad/CadMesh.h"
#include "io/pointcloud/ReadProgress.h"

#include <QString>

// True when the lower-cased file-name suffix is one of the CAD formats the import road routes
// here: "stp", "step", "igs", "iges", "nbx".
bool isCadFile(const QString& path);

// Reads the CAD file at `path` into `mesh` with the reader chosen by the lower-cased suffix; the
// reader's result and message pass through unchanged. A suffix without a reader fails with
// "Unsupported CAD format: .<suffix>" and leaves the mesh untouched. `progress` goes to the STEP
// and IGES readers (an NBX file is read at once).
bool loadCad(const QString& path, CadMesh& mesh, QString* error = nullptr,
             const ProgressCallback& progress = ProgressCallback());
