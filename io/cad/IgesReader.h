#pragma once

#include "io/cad/CadMesh.h"
#include "io/cad/IgesModel.h"
#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <QString>

// Reads an IGES file (fixed-column ASCII form) into `mesh`: points, curves as line segments,
// B-spline and trimmed surfaces as triangles, each with a colour per vertex when any entity of
// the file has a colour; unitScale from the global section. Fails only when the file cannot be
// read or its geometry does not fit in memory; a file without usable geometry yields an empty
// mesh. On failure the mesh is left as it was. `progress` hears of the file read and its entities
// emitted in one range of its bytes and can stop the read ("Cancelled").
bool readIges(const QString& path, CadMesh& mesh, QString* error = nullptr,
              const ProgressCallback& progress = ProgressCallback());

// The same for the bytes of a file held in memory.
bool readIgesBytes(const QByteArray& bytes, CadMesh& mesh, QString* error = nullptr,
                   const ProgressCallback& progress = ProgressCallback());

// Appends the geometry of every entity of the model. An entity whose output holds a non-finite
// coordinate adds nothing; once the mesh holds `vertexBudget` vertices of all kinds, emitting
// stops (a file that multiplies its own geometry must not exhaust memory), and once
// `projectionBudget` boundary points have been mapped onto B-spline surfaces, further trimmed
// surfaces over them are drawn over their boundaries' parameter box, untrimmed. False when the
// memory for the mesh is not there, and when `progress` (directory entries done of all) said stop.
bool emitIgesGeometry(const IgesModel& model, CadMesh& mesh, qsizetype vertexBudget, long long projectionBudget,
                      const ProgressCallback& progress = ProgressCallback());
