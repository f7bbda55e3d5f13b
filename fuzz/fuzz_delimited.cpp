#include "io/pointcloud/DelimitedTextReader.h"
#include "io/pointcloud/LoaderRegistry.h"

#include "FuzzInput.h"

#include <cmath>
#include <cstdlib>

namespace {

void checkResult(const std::optional<PointCloud>& cloud, const QString& error)
{
    if (!cloud && error.isEmpty()) std::abort();
    if (cloud) {
        if (cloud->pointCount() == 0 || (!cloud->colors.isEmpty() && !cloud->hasFullColors())) std::abort();
        for (float v : cloud->positions)
            if (!std::isfinite(v)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzinput::writeTemp(data, size, ".txt");
    QString error;
    checkResult(readDelimitedText(path, &error), error);

    // The dialog road: the reader with options the analysis would not pick.
    if (size > 0) {
        static const char delimiters[] = {',', ';', '\t', '|', ' ', '"'};
        DelimitedImportOptions o;
        o.delimiter = QLatin1Char(delimiters[data[0] % sizeof delimiters]);
        o.hasHeader = (data[0] & 0x10) != 0;
        o.x = 2;
        o.y = 0;
        o.z = 1;
        o.r = 3;
        o.g = 4;
        o.b = 5;
        error.clear();
        checkResult(readDelimitedPoints(path, o, &error), error);
    }
    return 0;
}
