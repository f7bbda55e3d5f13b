#pragma once

#include <QString>

class Scene;

// The one way a new record enters the audit trail: local time in ISO form, signed by the operator
// of the scene's measurement defaults. No undo snapshot, no revision change, no signal.
void appendAuditRecord(Scene& scene, const QString& operation, const QString& details);
