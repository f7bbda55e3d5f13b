#pragma once

// The STEP (ISO 10303-21) reader: the DATA section parsed into the entity store, the length unit,
// every product's shape placed along each path of the assembly tree as one part named after the
// product, loose geometry and bare points as fallbacks, and tolerances and dimensions as texts.
// Coordinates stay in the file's unit; unitScale says how many millimetres one unit is.

#include "io/cad/CadMesh.h"
#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <QString>

// What one file may expand to; past it the read fails with a message.
struct StepReadLimits {
    qsizetype vertexBudget = 50'000'000;  // points, line vertices and mesh vertices together
    qsizetype visitBudget = 20'000'000;   // items, shells and assembly nodes visited
    qsizetype instanceBudget = 1'000'000; // product instances placed along the assembly tree
};

// Replaces `mesh` with the file's content. True when the file holds at least one entity instance,
// whether or not geometry came of it; on failure `mesh` is left as it was and `error` (when
// given) receives the reason. `progress` hears of the file read, parsed and built in one range of
// its bytes and can stop the read ("Cancelled").
bool readStep(const QString& path, CadMesh& mesh, QString* error = nullptr,
              const ProgressCallback& progress = ProgressCallback());

// The same for a file's bytes in memory.
bool readStepData(const QByteArray& bytes, CadMesh& mesh, QString* error = nullptr,
                  const StepReadLimits& limits = StepReadLimits(),
                  const ProgressCallback& progress = ProgressCallback());
