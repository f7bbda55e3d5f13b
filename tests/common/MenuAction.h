#pragma once

// Finds a menu entry of a window by its texts: "&Construct|&Point|Line &midpoint" is the menu
// bar's title, then entry texts down through submenus; nullptr when any step is missing.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QStringList>

namespace testdata {

// The text a menu shows for an entry: "&&" is one "&", a single "&" only marks the next letter.
inline QString shownMenuText(const QString& text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

inline QAction* findMenuAction(const QMainWindow& w, const QString& path)
{
    const QStringList parts = path.split('|');
    QMenu* menu = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->text() == parts.first()) menu = a->menu();
    QAction* found = nullptr;
    for (int i = 1; menu && i < parts.size(); ++i) {
        found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == parts[i]) found = a;
        if (!found) return nullptr;
        menu = found->menu();
    }
    return found;
}

}  // namespace testdata
