#pragma once

#include "io/pointcloud/ReadProgress.h"

// Filling a cloud's arrays: helpers shared by the readers.
//
// Checked bulk allocation. Every array a loader sizes from what a file says (point, colour and
// index arrays, whole-file buffers, decompressed blocks) is made through the functions below:
// the point-cloud readers, the session and project readers, and every reader of CAD or other
// formats that is added later. A count in a header can be anything a damaged or hostile file
// wants, and even an honest count can ask for more memory than the system will give. Qt's own
// containers throw std::bad_alloc then, and nothing in a reader catches it, so the program would
// end. These functions never throw: they return false and leave the array as it was, and the
// reader fails its read with notEnoughMemory(points), the one message of this case.
//
// The memory check does not replace the plausibility check: a reader first bounds what it asks
// for by the bytes that remain in the file (a point takes at least so many of them), so a short
// file never gets a large array whatever its header declares. Sizes that no array can hold fail
// here like a refusal of the system.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pointarrays {

// "Not enough memory for N points": what a read says when an allocation is refused.
QString notEnoughMemory(qint64 points);
// "File ends early: N of M points": what a read says when the data stops before the count its
// header declared. Such a read fails rather than hand over part of a cloud as if it were whole.
QString endsEarly(qint64 read, qint64 declared);

namespace detail {

// The array's block as Qt holds it. QList keeps nothing but this pointer, so the two are
// pointer-interconvertible; Qt 6.4 offers no accessor (later versions have data_ptr()).
template <typename T>
QArrayDataPointer<T>& dataPointer(QVector<T>& array)
{
    static_assert(std::is_standard_layout_v<QVector<T>> && sizeof(QVector<T>) == sizeof(QArrayDataPointer<T>),
                  "QList is its data pointer");
    return *reinterpret_cast<QArrayDataPointer<T>*>(&array);
}

// `d` with room for `capacity` elements, holding its first `size` elements. A block the array
// owns alone is resized in place (realloc, which moves large blocks by remapping their pages
// instead of copying them); otherwise a fresh block takes the elements. Qt's allocation calls
// used here return null instead of throwing, and refuse the sizes Qt cannot represent as well.
template <typename T>
bool reallocate(QArrayDataPointer<T>& d, qsizetype capacity, qsizetype size)
{
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t),
                  "arrays of plain values only");
    if (capacity <= 0 || size < 0 || size > capacity
        || capacity > std::numeric_limits<qsizetype>::max() / 2 / qsizetype(sizeof(T)))
        return false;
    if (d.d && !d.needsDetach() && size <= d.size) {
        const auto moved =
            QTypedArrayData<T>::reallocateUnaligned(d.d, d.ptr, capacity + d.freeSpaceAtBegin(), QArrayData::KeepSize);
        if (!moved.first) return false;  // the old block stays as it was
        d.d = moved.first;
        d.ptr = moved.second;
        d.size = size;
        return true;
    }
    auto block = QTypedArrayData<T>::allocate(capacity);
    if (!block.first) return false;
    QArrayDataPointer<T> fresh(block, size);
    const qsizetype kept = std::min(size, d.size);
    if (kept > 0) std::memcpy(fresh.data(), d.data(), std::size_t(kept) * sizeof(T));
    d.swap(fresh);
    return true;
}

// Whether `n` elements fit in the block the array owns alone, so that growing its size to n
// allocates nothing.
template <typename T>
bool ownsRoomFor(const QArrayDataPointer<T>& d, qsizetype n)
{
    return !d.needsDetach() && n <= d.constAllocatedCapacity() - d.freeSpaceAtBegin();
}

}  // namespace detail

// Room for at least `capacity` elements; the size and the elements stay.
template <typename T>
bool reserveArray(QVector<T>& array, qsizetype capacity)
{
    if (capacity <= 0 || detail::ownsRoomFor(detail::dataPointer(array), capacity)) return true;
    return detail::reallocate(detail::dataPointer(array), capacity, array.size());
}

// Size n; the elements up to the old size stay and new ones are zero. An array that already has
// a block and must move grows by half again at least, so a reader that sizes its arrays in
// batches does not copy them once per batch.
template <typename T>
bool resizeArray(QVector<T>& array, qsizetype n)
{
    if (n < 0) return false;
    if (n == 0) {
        array = QVector<T>();
        return true;
    }
    if (!detail::ownsRoomFor(detail::dataPointer(array), n)) {
        const qsizetype grown = array.capacity() > 0 ? std::max(n, array.capacity() + array.capacity() / 2) : n;
        if (!detail::reallocate(detail::dataPointer(array), grown, array.size())
            && !detail::reallocate(detail::dataPointer(array), n, array.size()))
            return false;
    }
    array.resize(n);  // within the block it owns: no allocation
    return true;
}

// Size n as resizeArray gives it, except that the elements past the old size are left as they
// are: for a reader that writes each of them before anything reads it, on whichever thread
// touches it first, instead of one zero-filling pass here.
template <typename T>
bool resizeUninitialised(QVector<T>& array, qsizetype n)
{
    static_assert(std::is_trivial_v<T>, "only plain values may start uninitialised");
    if (n <= array.size()) return resizeArray(array, n);
    QArrayDataPointer<T>& d = detail::dataPointer(array);
    if (!detail::ownsRoomFor(d, n)) {
        const qsizetype grown = array.capacity() > 0 ? std::max(n, array.capacity() + array.capacity() / 2) : n;
        if (!detail::reallocate(d, grown, array.size()) && !detail::reallocate(d, n, array.size())) return false;
    }
    d.size = n;
    return true;
}

// A reservation that is only a guess from the file's size (text formats, whose lines may be far
// longer than the shortest possible): as much of it as the system gives, halving down to nothing.
// Never fails; the reader's checked growth then decides whether the points really fit.
template <typename T>
void reserveAsHint(QVector<T>& array, qsizetype capacity)
{
    for (qsizetype n = capacity; n > array.size(); n /= 2)
        if (reserveArray(array, n) || n < 65536) return;
}

// Room for `extra` more elements behind the current size, for a reader that appends without
// knowing the final count: the block grows by half again each time, so appends stay amortised.
// Inline and cheap when the room is there, which is nearly always.
template <typename T>
bool roomFor(QVector<T>& array, qsizetype extra)
{
    const qsizetype wanted = array.size() + extra;
    if (detail::ownsRoomFor(detail::dataPointer(array), wanted)) return true;
    const qsizetype grown = std::max({wanted, array.capacity() + array.capacity() / 2, qsizetype(1024)});
    return detail::reallocate(detail::dataPointer(array), grown, array.size()) || reserveArray(array, wanted);
}

// An array of n elements whose contents are left as they are: for a reader that writes every
// element it keeps and then shrinks the array to what it kept, the zero-fill of resize() would be
// one more pass over the whole cloud. Empty when n is 0 or the memory is not there.
// The array gets ordinary pages. Asking for large pages (madvise) halves the first touch only
// when the process has just given such pages back; after the machine has been idle, the state a
// file is usually opened in, the kernel has to compact memory for each one and the first touch
// takes twice as long as with small pages.
template <typename T>
QVector<T> uninitialisedArray(qsizetype n)
{
    static_assert(std::is_trivial_v<T>, "only plain values may start uninitialised");
    QVector<T> array;
    if (n <= 0 || !detail::reallocate(detail::dataPointer(array), n, n)) return QVector<T>();
    return array;
}

// A byte buffer of n bytes, contents undefined (a whole file, a block to decompress into).
// False, with `bytes` untouched, when the memory is not there.
bool uninitialisedBytes(QByteArray& bytes, qsizetype n);

// The rest of an open device into `bytes`, through checked buffers (readAll() throws when the
// memory is not there). Devices whose size() is not the length they deliver (compressed
// resources, pipes) are read to their end all the same. False with the device's message, or with
// "Not enough memory to read the file (N MiB)", in *error.
bool readWhole(QIODevice& device, QByteArray& bytes, QString* error,
               const ProgressCallback& progress = ProgressCallback());

// Gives back the unused capacity of a finished array when it is a sizeable part of it; a small
// slack is kept, as trimming copies the array. Without the memory for the copy the array simply
// keeps its slack.
template <typename T>
void releaseSlack(QVector<T>& array)
{
    if (array.capacity() - array.size() <= array.size() / 4) return;
    if (array.isEmpty()) {
        array = QVector<T>();
        return;
    }
    detail::reallocate(detail::dataPointer(array), array.size(), array.size());
}

}  // namespace pointarrays
