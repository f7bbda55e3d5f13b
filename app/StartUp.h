#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

// "ru" when the locale's language is Russian, else "en": the default of `ui/language`.
QString defaultInterfaceLanguage(const QLocale& locale = QLocale::system());

// Removes the translator installed before (if any) and installs the Russian dictionary when
// `language` is exactly "ru". Returns the translator now installed, or nullptr.
QTranslator* installInterfaceLanguage(const QString& language);

// The translator that start-up installed, nullptr when the interface is English.
QTranslator* installedTranslator();

// The language the interface is shown in: "ru" with the Russian dictionary installed, else "en".
QString shownInterfaceLanguage();
