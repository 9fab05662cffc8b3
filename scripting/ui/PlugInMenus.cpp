/*
 * Gives plug-ins four plain functions for working on the host's menu bar. InstallPlugInMenus
 * stores the bar and places the functions in the view record; each then does its menu work inside
 * RunOnUiThread. Pop-ups are addressed by their position in the bar, the number that both
 * appending and finding return, and items by their position within the pop-up. A chosen item
 * travels the other way, as its numeric id, to PlugInManager.
 */
#include "scripting/ui/PlugInMenus.h"

#include "platform/core/PlugInInterface.h"
#include "platform/core/UiThread.h"
#include "scripting/PlugInManager.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <cstring>

namespace
{

// Becomes null by itself when the bar is destroyed, so late plug-in calls find no bar rather than
// a dangling pointer.
QPointer<QMenuBar> g_Bar;

QString Text(const char* text)
{
    // Reads at most 4096 bytes, which bounds a text without a terminator; null gives an empty
    // string.
    return text ? QString::fromUtf8(text, int(::strnlen(text, 4096))) : QString();
}

QString Plain(QString text)
{
    // Removes the shortcut markers, so "&File" and "File" compare equal.
    return text.remove('&');
}

QAction* ItemAt(int popup, int position)
{
    if (!g_Bar) return nullptr;
    const QList<QAction*> bar = g_Bar->actions();
    // Bar entries without a menu still count as positions, but they have no items to return.
    if (popup < 0 || popup >= bar.size() || !bar[popup]->menu()) return nullptr;
    const QList<QAction*> items = bar[popup]->menu()->actions();
    return position >= 0 && position < items.size() ? items[position] : nullptr;
}

int AppendPopup(const char* text, const char* const* items, int itemCount, int firstId)
{
    int handle = -1;
    const QString title = Text(text);
    QStringList names;
    // The texts are copied before the switch to the interface thread. A null list adds an empty
    // pop-up, and at most 1000 items are taken.
    for (int i = 0; items && i < itemCount && i < 1000; ++i)
        names << Text(items[i]);
    platform::RunOnUiThread(
        [&]
        {
            if (!g_Bar) return;
            QMenu* menu = g_Bar->addMenu(title);
            for (int i = 0; i < names.size(); ++i)
            {
                if (names[i].isEmpty() || names[i] == "-")
                {
                    menu->addSeparator();
                    continue;
                }
                // Separators use up a number too: with firstId 500, the items "A", "-", "B" get
                // the ids 500 and 502 for A and B.
                const int id = firstId + i;
                QAction* a = menu->addAction(names[i]);
                a->setObjectName(QString::number(id));
                // A check mark is the plug-in's to set: choosing the item does not toggle it.
                QObject::connect(a, &QAction::triggered,
                                 [a, id](bool checked)
                                 {
                                     // Qt has already flipped the mark when this runs, so the
                                     // inverse restores it. setChecked does not emit triggered, so
                                     // the handler is not entered again.
                                     if (a->isCheckable()) a->setChecked(!checked);
                                     PlugInManager::RouteMenuCommand(id);
                                 });
            }
            // The new pop-up is last in the bar: with five entries the handle is 4. It stays -1
            // without a bar.
            handle = int(g_Bar->actions().size()) - 1;
        });
    return handle;
}

int FindPopup(const char* text)
{
    int found = -1;
    const QString wanted = Plain(Text(text));
    platform::RunOnUiThread(
        [&]
        {
            if (!g_Bar) return;
            const QList<QAction*> bar = g_Bar->actions();
            for (int i = 0; i < bar.size() && found < 0; ++i)
                if (bar[i]->menu() && Plain(bar[i]->text()) == wanted) found = i;
        });
    return found;
}

void CheckItem(int popup, int position, int checked)
{
    platform::RunOnUiThread(
        [=]
        {
            if (QAction* a = ItemAt(popup, position))
            {
                // Qt ignores setChecked on an item that is not checkable, so this has to come
                // first.
                a->setCheckable(true);
                a->setChecked(checked != 0);
            }
        });
}

void EnableItem(int popup, int position, int state)
{
    platform::RunOnUiThread(
        [=]
        {
            if (QAction* a = ItemAt(popup, position)) a->setEnabled(state == CV_MENU_ENABLED);
        });
}

} // namespace

void InstallPlugInMenus(QMenuBar* bar, PlugInViewRecord& view)
{
    g_Bar = bar;
    view.AppendPopup = &AppendPopup;
    view.FindPopup = &FindPopup;
    view.CheckMenuItem = &CheckItem;
    view.EnableMenuItem = &EnableItem;
}
