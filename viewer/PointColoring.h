#pragma once

#include "scene/SceneRecords.h"

#include <QVector>
#include <QVector3D>
#include <cstddef>
#include <cstdint>

// Per-object parameters of the display colour rule, worked out once per upload or recolouring.
struct PointColoring {
    std::int32_t colorMode = 0;       // effective mode: stored colours need one triple per point
    std::int32_t toleranceState = 0;  // 0 none, 1 pass, 2 fail
    float zMin = 0.0f;
    float zMax = 0.0f;
    float zRange = 1e-6f;
    float xMin = 0.0f;
    float yMin = 0.0f;
    float xRange = 1e-6f;
    float yRange = 1e-6f;
};

PointColoring pointColoringFor(const SceneObject& object);

// Colour of point i written to out[0..2]; components are not clamped. `colors` may be null when
// the effective mode does not read it.
inline void pointColorInto(const float* positions, const std::uint8_t* colors,
                           const PointColoring& c, std::size_t i, float* out)
{
    if (c.toleranceState == 1) {
        out[0] = 0.2f;
        out[1] = 0.9f;
        out[2] = 0.3f;
        return;
    }
    if (c.toleranceState == 2) {
        out[0] = 1.0f;
        out[1] = 0.25f;
        out[2] = 0.25f;
        return;
    }
    const float* p = positions + 3 * i;
    if (c.colorMode == 0) {
        const std::uint8_t* rgb = colors + 3 * i;
        out[0] = float(rgb[0]) / 255.0f;
        out[1] = float(rgb[1]) / 255.0f;
        out[2] = float(rgb[2]) / 255.0f;
    } else if (c.colorMode == 1) {
        const float s = (p[2] - c.zMin) / c.zRange;
        out[0] = 0.2f + 0.8f * s;
        out[1] = 0.4f;
        out[2] = 1.0f - 0.8f * s;
    } else {
        out[0] = (p[0] - c.xMin) / c.xRange;
        out[1] = (p[1] - c.yMin) / c.yRange;
        out[2] = (p[2] - c.zMin) / c.zRange;
    }
}

// The GPU holds colours as normalised bytes, four a point (red, green, blue, 255): a quarter of
// three floats, and what an 8-bit framebuffer shows of the float anyway (the nearest step).
constexpr std::size_t kColorBytesPerPoint = 4;

inline std::uint8_t colorByte(float v)
{
    if (!(v > 0.0f)) return 0;  // also NaN, from a point that is not finite
    if (v >= 1.0f) return 255;
    return std::uint8_t(v * 255.0f + 0.5f);
}

// Colour of point i as four bytes at out[0..3]; stored colours are copied as they are.
inline void pointColorBytesInto(const float* positions, const std::uint8_t* colors,
                                const PointColoring& c, std::size_t i, std::uint8_t* out)
{
    if (c.toleranceState == 0 && c.colorMode == 0) {
        const std::uint8_t* rgb = colors + 3 * i;
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
    } else {
        float f[3];
        pointColorInto(positions, colors, c, i, f);
        out[0] = colorByte(f[0]);
        out[1] = colorByte(f[1]);
        out[2] = colorByte(f[2]);
    }
    out[3] = 255;
}

QVector3D pointColor(const PointCloud& cloud, const PointColoring& coloring, std::size_t index);

// Colours of points [begin, end) into out (kColorBytesPerPoint bytes per point, indexed from 0 of
// the cloud).
void computeColorsRange(const SceneObject& object, const PointColoring& coloring, std::size_t begin,
                        std::size_t end, std::uint8_t* out);

// kColorBytesPerPoint bytes per point for the whole object, computed in parallel; empty for an
// empty cloud, and empty with *outOfMemory set when the array cannot be had.
QVector<std::uint8_t> computeColors(const SceneObject& object, bool* outOfMemory = nullptr);
