#include "viewer/FrameMath.h"

QVector3D frameAxisOr(const QVector3D& axis, const QVector3D& worldAxis)
{
    return axis.length() > 1e-9f ? axis.normalized() : worldAxis;
}

QVector3D worldToFrame(const Frame* frame, const QVector3D& point)
{
    if (frame == nullptr) return point;
    const QVector3D x = frameAxisOr(frame->xAxis, QVector3D(1.0f, 0.0f, 0.0f));
    const QVector3D y = frameAxisOr(frame->yAxis, QVector3D(0.0f, 1.0f, 0.0f));
    const QVector3D z = frameAxisOr(frame->zAxis, QVector3D(0.0f, 0.0f, 1.0f));
    const QVector3D d = point - frame->origin;
    return QVector3D(QVector3D::dotProduct(d, x), QVector3D::dotProduct(d, y),
                     QVector3D::dotProduct(d, z));
}

void orthonormalFrameBasis(const QVector3D& frameX, const QVector3D& frameZ, QVector3D& x,
                           QVector3D& y, QVector3D& z)
{
    z = frameZ.length() > 1e-9f ? frameZ.normalized() : QVector3D(0.0f, 0.0f, 1.0f);
    x = frameX.length() > 1e-9f ? frameX.normalized() : QVector3D(1.0f, 0.0f, 0.0f);
    x = x - QVector3D::dotProduct(x, z) * z;
    if (x.length() < 1e-9f) {
        x = QVector3D::crossProduct(QVector3D(0.0f, 1.0f, 0.0f), z);
        if (x.length() < 1e-9f) x = QVector3D::crossProduct(QVector3D(1.0f, 0.0f, 0.0f), z);
    }
    x = x.normalized();
    y = QVector3D::crossProduct(z, x).normalized();
}
