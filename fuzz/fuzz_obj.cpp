// Any byte sequence given as a .obj file ends with a cloud of finite points or a message.
#include "FuzzInput.h"
#include "io/pointcloud/ObjVertexReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString message;
    const auto cloud = readObjVertices(fuzzinput::writeTemp(data, size, ".obj"), &message);
    fuzzinput::requireCloudOrMessage(cloud, message);
    return 0;
}
