#pragma once

// Filling a cloud's arrays: helpers shared by the readers.

#include <QVector>

namespace pointarrays {

// Gives back the unused capacity of a finished array when it is a sizeable part of it; a small
// slack is kept, as trimming copies the array.
template <typename T>
void releaseSlack(QVector<T>& array)
{
    if (array.capacity() - array.size() > array.size() / 4) array.squeeze();
}

}  // namespace pointarrays
