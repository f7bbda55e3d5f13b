#include "i18n/DictionaryTranslator.h"

#include "i18n/RussianDictionary.h"

QString DictionaryTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText) return QString();
    const QHash<QString, QString>& table = russianDictionary();
    const auto it = table.constFind(QString::fromUtf8(sourceText));
    return it == table.constEnd() ? QString() : it.value();
}
