#pragma once

#include "io/cad/CadMesh.h"
#include "io/cad/IgesModel.h"
#include "io/pointcloud/ReadProgress.h"

#include <QByteArray>
#include <QString>

#include <map>

// Reads an IGES file (fixed-column ASCII form) into `mesh`: points, curves as line segments,
// B-spline and trimmed surfaces as triangles, each with a colour per vertex when any entity of
// the file has a colour; unitScale from the global section; notRead and unreadableCount say what
// was left out. Fails when the file cannot be read, its geometry does not fit in memory, or it
// holds nothing the reader draws but entities of types it does not read ("No supported geometry
// found: the file holds only IGES entities of types 186, 510, 514"); a file without any geometry
// yields an empty mesh. On failure the mesh is left as it was. `progress` hears of the file read
// and its entities emitted in one range of its bytes and can stop the read ("Cancelled").
bool readIges(const QString& path, CadMesh& mesh, QString* error = nullptr,
              const ProgressCallback& progress = ProgressCallback());

// The same for the bytes of a file held in memory.
bool readIgesBytes(const QByteArray& bytes, CadMesh& mesh, QString* error = nullptr,
                   const ProgressCallback& progress = ProgressCallback());

// What a read left out: the entity types the reader does not read, with their counts, and how many
// entities of the types it reads could not be read, wholly or in part (refused by the reader's
// bounds, unreadable numbers, pointers to nothing, transform chains that loop, non-finite
// results, the file's vertex budget spent).
struct IgesReadSummary {
    std::map<int, qint64> notRead;
    qint64 unreadable = 0;
};

// The types of the model's entities that the reader does not read, counted where they would show:
// not blanked (or parts of another entity) and not in a parameter space. Entities without geometry
// of their own (transforms, colours, properties, groups, directions, B-rep vertex, edge and loop
// lists) are left out; planes (108) and surfaces of revolution (120) count when they are not the
// base of a trimmed surface.
std::map<int, qint64> igesTypesNotRead(const IgesModel& model);

// Appends the geometry of every entity of the model that is shown (see the reader's status rules).
// An entity whose output holds a non-finite coordinate adds nothing; once the mesh holds
// `vertexBudget` vertices of all kinds, emitting stops (a file that multiplies its own geometry
// must not exhaust memory), and once `projectionBudget` boundary points have been mapped onto
// B-spline surfaces, further trimmed surfaces over them are drawn over their boundaries' parameter
// box, untrimmed. False when the memory for the mesh is not there, and when `progress` (directory
// entries done of all) said stop.
bool emitIgesGeometry(const IgesModel& model, CadMesh& mesh, qsizetype vertexBudget, long long projectionBudget,
                      IgesReadSummary* summary = nullptr, const ProgressCallback& progress = ProgressCallback());
