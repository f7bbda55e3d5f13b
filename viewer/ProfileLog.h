#pragma once

#include <QString>

// Appends one timing line to the file named by VASTREL_PROFILE_LOG (read at every call), followed
// by the working set and its peak in MiB when they can be read; does nothing when the variable
// is unset or the file cannot be opened.
void profileLog(const QString& message);
