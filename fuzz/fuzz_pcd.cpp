// Any byte sequence given as a .pcd file ends with a cloud of finite points or a message.
#include "FuzzInput.h"
#include "io/pointcloud/PcdReader.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString message;
    const auto cloud = readPcd(fuzzinput::writeTemp(data, size, ".pcd"), &message);
    if (cloud) {
        if (cloud->pointCount() == 0 || !(cloud->colors.isEmpty() || cloud->hasFullColors())) std::abort();
        for (float v : cloud->positions)
            if (!std::isfinite(v)) std::abort();
    } else if (message.isEmpty()) {
        std::abort();
    }
    return 0;
}
