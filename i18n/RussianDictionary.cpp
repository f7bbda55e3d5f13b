#include "i18n/RussianDictionary.h"

namespace {

struct Pair {
    const char* english;
    const char* russian;
};

// UTF-8 source pairs. The table grows with the interface.
constexpr Pair kPairs[] = {
    {nullptr, nullptr},
};

}  // namespace

const QHash<QString, QString>& russianDictionary()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const Pair& p : kPairs)
            if (p.english) t.insert(QString::fromUtf8(p.english), QString::fromUtf8(p.russian));
        return t;
    }();
    return table;
}
