#pragma once

#include <QString>

// The filter of the open-point-cloud dialog, built anew from the loader registry on every call so
// that a format added there appears at once: all point-cloud patterns first (the filter selected
// when the dialog opens), then one filter per format, "All files (*)" and the CAD formats last.
QString openFileFilter();
