#pragma once

#include <cstddef>

// Decompresses one LZF block (the format of liblzf, used by PCD binary_compressed). Every
// literal run and back reference is checked against both buffers. Returns the number of bytes
// written, or 0 when the input is damaged or does not fit in `outSize` bytes.
std::size_t lzfDecompress(const unsigned char* in, std::size_t inSize, unsigned char* out,
                          std::size_t outSize);
