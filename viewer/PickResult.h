#pragma once

#include <cstdint>

// The point under the last click; the defaults are the empty pick.
struct PickResult {
    bool hit = false;
    std::int32_t objectId = -1;
    std::int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    bool hasColor = false;
};
