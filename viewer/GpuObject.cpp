#include "viewer/GpuObject.h"

std::unique_ptr<GpuObject> createGpuObject()
{
    return std::make_unique<GpuObject>();
}

void releaseGpuBuffers(GpuObject& object)
{
    object.vertexArray.destroy();
    object.positionBuffer.destroy();
    object.colorBuffer.destroy();
    object.normalBuffer.destroy();
    object.indexBuffer.destroy();
    object.indexCount = 0;
    object.normalCount = 0;
}

void destroyGpuObject(std::unique_ptr<GpuObject>& object)
{
    if (!object) return;
    object->octree.clear();
    releaseGpuBuffers(*object);
    object.reset();
}
