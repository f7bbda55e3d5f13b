#include "app/StartUp.h"

#include "i18n/DictionaryTranslator.h"

#include <QCoreApplication>

namespace {
QTranslator* g_installedTranslator = nullptr;
}

QString defaultInterfaceLanguage(const QLocale& locale)
{
    return locale.language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

QTranslator* installInterfaceLanguage(const QString& language)
{
    if (g_installedTranslator) {
        QCoreApplication::removeTranslator(g_installedTranslator);
        delete g_installedTranslator;
        g_installedTranslator = nullptr;
    }
    if (language == QLatin1String("ru")) {
        g_installedTranslator = new DictionaryTranslator;
        QCoreApplication::installTranslator(g_installedTranslator);
    }
    return g_installedTranslator;
}

QTranslator* installedTranslator() { return g_installedTranslator; }

QString shownInterfaceLanguage() { return g_installedTranslator ? QStringLiteral("ru") : QStringLiteral("en"); }
