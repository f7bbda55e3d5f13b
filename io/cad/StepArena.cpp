#include "io/cad/StepArena.h"

#include "io/pointcloud/PointArrays.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::size_t kAlign = 8;

std::size_t alignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The first aligned byte of a chunk (Qt's blocks are aligned at least as much, but need not be).
std::size_t chunkStart(const QByteArray& chunk)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(chunk.constData());
    return std::size_t(alignUp(p) - p);
}

}  // namespace

void* StepArena::allocate(std::size_t bytes)
{
    bytes = alignUp(bytes == 0 ? kAlign : bytes);
    if (!chunks_.empty() && used_ <= std::size_t(chunks_.back().size()) && bytes <= std::size_t(chunks_.back().size()) - used_) {
        void* out = chunks_.back().data() + used_;
        used_ += bytes;
        return out;
    }
    if (bytes > std::size_t(std::numeric_limits<qsizetype>::max() / 2)) return nullptr;
    const std::size_t size = std::max(chunkBytes_, bytes) + kAlign;
    QByteArray chunk;
    if (!pointarrays::uninitialisedBytes(chunk, qsizetype(size))) return nullptr;
    chunks_.push_back(std::move(chunk));
    used_ = chunkStart(chunks_.back());
    void* out = chunks_.back().data() + used_;
    used_ += bytes;
    return out;
}

void StepArena::rewind(const Mark& m)
{
    if (m.chunks == 0) {
        chunks_.clear();
        used_ = 0;
        return;
    }
    if (m.chunks > chunks_.size()) return;
    chunks_.resize(m.chunks);
    used_ = m.used;
}

qsizetype StepArena::heldBytes() const
{
    qsizetype total = qsizetype(chunks_.capacity() * sizeof(QByteArray));
    // Heap blocks are rounded up to 16 bytes and carry 8 bytes of bookkeeping (glibc), and Qt's
    // block head of 16 bytes comes before the data.
    for (const QByteArray& c : chunks_) total += ((c.capacity() + 1 + 16 + 8 + 15) / 16) * 16;
    return total;
}
