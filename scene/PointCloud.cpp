#include "scene/PointCloud.h"

void PointCloud::updateBounds()
{
    const qsizetype n = positions.size();
    if (n < 3) return;
    const float* p = positions.constData();
    float mnx = p[0], mny = p[1], mnz = p[2];
    float mxx = mnx, mxy = mny, mxz = mnz;
    // Strict comparisons: NaN never wins, so it only enters the bounds through the first point.
    for (qsizetype i = 0; i + 2 < n; i += 3) {
        const float x = p[i], y = p[i + 1], z = p[i + 2];
        if (x < mnx) mnx = x;
        if (y < mny) mny = y;
        if (z < mnz) mnz = z;
        if (x > mxx) mxx = x;
        if (y > mxy) mxy = y;
        if (z > mxz) mxz = z;
    }
    boundsMin = QVector3D(mnx, mny, mnz);
    boundsMax = QVector3D(mxx, mxy, mxz);
}
