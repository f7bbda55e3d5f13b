#include "io/pointcloud/PlyReader.h"

#include "FuzzInput.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzinput::writeTemp(data, size, ".ply");
    QString error;
    int calls = 0;
    const std::optional<PointCloud> cloud = readPly(path, &error, [&calls](qint64 done, qint64 total) {
        if (done < 0 || done > total) std::abort();
        return ++calls < 1000000;
    });
    if (!cloud && error.isEmpty()) std::abort();
    if (cloud) {
        if (cloud->pointCount() == 0 || (!cloud->colors.isEmpty() && !cloud->hasFullColors())) std::abort();
        for (float v : cloud->positions)
            if (!std::isfinite(v)) std::abort();
    }
    return 0;
}
