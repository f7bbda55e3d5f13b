#pragma once

#include "scene/SceneRecords.h"

#include <cstdint>

// Number of selected points of an object. A mask whose length differs from the point count is
// stale (the geometry changed under it) and counts as no selection.
inline std::int64_t selectedPointCount(const SceneObject& object)
{
    const qsizetype n = object.selectionMask.size();
    if (n == 0 || std::size_t(n) != object.cloud.pointCount()) return 0;
    const std::uint8_t* m = object.selectionMask.constData();
    std::int64_t count = 0;
    for (qsizetype i = 0; i < n; ++i) count += m[i] != 0;
    return count;
}
