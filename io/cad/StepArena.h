#pragma once

// Memory for the many small strings and lists of a parsed STEP file: blocks cut from large
// chunks one after the other, freed all at once with the arena. A block costs its bytes only, not
// a heap block's bookkeeping, and never moves while the arena lives (moving the arena moves no
// chunk). The chunks come from the checked allocation of the readers: when the system refuses
// one, allocate() answers null and the parser ends its read.

#include <QByteArray>
#include <cstddef>
#include <vector>

class StepArena {
public:
    // Chunks of `chunkBytes` (larger when one block needs more).
    explicit StepArena(std::size_t chunkBytes = 4096) : chunkBytes_(chunkBytes < 256 ? 256 : chunkBytes) {}

    // `bytes` aligned to 8; null when memory is refused.
    void* allocate(std::size_t bytes);

    // Where the next block would be cut; rewind() gives back every block cut since.
    struct Mark {
        std::size_t chunks = 0;
        std::size_t used = 0;
    };
    Mark mark() const { return {chunks_.size(), used_}; }
    void rewind(const Mark& m);

    // The bytes of the chunks (with the heap's bookkeeping of each).
    qsizetype heldBytes() const;

private:
    std::vector<QByteArray> chunks_;
    std::size_t chunkBytes_;
    std::size_t used_ = 0;  // bytes cut from the last chunk
};
