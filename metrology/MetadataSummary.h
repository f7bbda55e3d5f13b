#pragma once

#include "scene/SceneRecords.h"

#include <QString>

// One line of the set fields (texts not empty, numbers not 0) joined by ", ": operator,
// instrument, serial, calibration, time, temperature, pressure, humidity, notes. The labels are
// translated, the unit pieces are not. Empty when nothing is set.
QString metadataSummary(const MeasurementMetadata& m);
