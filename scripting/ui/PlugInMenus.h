#pragma once
// The menu bar as plug-ins reach it through the view's plug-in record: pop-ups they
// append, found by their text, and items checked, enabled or greyed by position. A
// plug-in item's command goes to its owner through PlugInManager::RouteMenuCommand.

class QMenuBar;
struct PlugInViewRecord;

// Points the record's menu functions at bar (null: they do nothing). Calls from a
// plug-in's own thread are carried to the user-interface thread.
void InstallPlugInMenus(QMenuBar* bar, PlugInViewRecord& view);
