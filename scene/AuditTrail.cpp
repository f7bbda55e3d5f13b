#include "scene/AuditTrail.h"

#include "scene/Scene.h"

#include <QDateTime>

void appendAuditRecord(Scene& scene, const QString& operation, const QString& details)
{
    AuditRecord r;
    r.timestamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    r.operator_ = scene.measurementDefaults.operator_;
    r.operation = operation;
    r.details = details;
    scene.auditLog.append(r);
}
