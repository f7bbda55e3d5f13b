#pragma once

#include <QHash>
#include <QString>

// English interface text -> Russian text, looked up without regard to context. Built once on first
// use (thread-safe static) and read-only afterwards.
const QHash<QString, QString>& russianDictionary();
