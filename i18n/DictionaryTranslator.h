#pragma once

#include <QTranslator>

// The Russian interface: every tr() text is looked up in one table by its exact English source,
// whatever the context. A miss answers a null string, so Qt falls back to the English text.
class DictionaryTranslator : public QTranslator {
public:
    DictionaryTranslator() = default;
    ~DictionaryTranslator() override = default;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
