#pragma once

#include "scene/SceneRecords.h"

#include <QVector>

// The fixed preset definitions offered for a frame's georeference, in menu order: WGS84
// geographic, Pulkovo-42 geographic, and three Gauss-Krueger grids on the Krassovsky ellipsoid.
// The names are proper names and are never translated. Built once, on first use.
const QVector<CrsDefinition>& crsCatalog();
