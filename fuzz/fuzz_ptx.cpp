// Any byte sequence given as a .ptx file ends with a cloud of finite points or a message.
#include "FuzzInput.h"
#include "io/pointcloud/PtxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString message;
    const auto cloud = readPtx(fuzzinput::writeTemp(data, size, ".ptx"), &message);
    fuzzinput::requireCloudOrMessage(cloud, message);
    return 0;
}
