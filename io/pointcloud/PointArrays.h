#pragma once

// Filling a cloud's arrays: helpers shared by the readers.

#include <QVector>

#include <cstddef>
#include <type_traits>

namespace pointarrays {

// Asks the system to back [p, p + bytes) with large pages where it can. A fresh array of a
// hundred megabytes is otherwise touched one small page at a time, and those faults alone cost
// several times as much as reading the file from the cache. A hint only: nothing changes where
// the system does not support it.
void adviseLargePages(void* p, std::size_t bytes);

// An array of n elements whose contents are left as they are: for a reader that writes every
// element it keeps and then shrinks the array to what it kept, the zero-fill of resize() would be
// one more pass over the whole cloud. Large arrays get the hint above: the array is written from
// start to end, so every large page it gets is one the cloud uses. Empty when n is 0 or the
// memory is not there.
template <typename T>
QVector<T> uninitialisedArray(qsizetype n)
{
    static_assert(std::is_trivial_v<T>, "only plain values may start uninitialised");
    if (n <= 0) return QVector<T>();
    const auto block = QTypedArrayData<T>::allocate(n);
    if (!block.first) return QVector<T>();
    adviseLargePages(block.second, std::size_t(n) * sizeof(T));
    return QVector<T>(QArrayDataPointer<T>(block, n));
}

// Gives back the unused capacity of a finished array when it is a sizeable part of it; a small
// slack is kept, as trimming copies the array.
template <typename T>
void releaseSlack(QVector<T>& array)
{
    if (array.capacity() - array.size() > array.size() / 4) array.squeeze();
}

}  // namespace pointarrays
