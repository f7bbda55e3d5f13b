#include "io/pointcloud/Lzf.h"

#include <cstring>

std::size_t lzfDecompress(const unsigned char* in, std::size_t inSize, unsigned char* out,
                          std::size_t outSize)
{
    std::size_t ip = 0;
    std::size_t op = 0;
    while (ip < inSize) {
        const unsigned ctrl = in[ip++];
        if (ctrl < 32) {
            // Literal run of ctrl + 1 bytes.
            const std::size_t len = std::size_t(ctrl) + 1;
            if (len > inSize - ip || len > outSize - op) return 0;
            std::memcpy(out + op, in + ip, len);
            ip += len;
            op += len;
            continue;
        }
        // Back reference: length in the top three bits (7 = one more length byte follows),
        // distance in the low five bits and the next byte.
        std::size_t len = ctrl >> 5;
        if (len == 7) {
            if (ip >= inSize) return 0;
            len += in[ip++];
        }
        len += 2;
        if (ip >= inSize) return 0;
        const std::size_t distance = ((std::size_t(ctrl) & 0x1f) << 8) + in[ip++] + 1;
        if (distance > op || len > outSize - op) return 0;
        // Byte by byte: the source may overlap the bytes being written (runs).
        const unsigned char* ref = out + op - distance;
        for (std::size_t i = 0; i < len; ++i) out[op + i] = ref[i];
        op += len;
    }
    return op;
}
