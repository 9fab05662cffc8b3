#pragma once
// The one application object of the scripting user-interface tests (offscreen).

#include <QApplication>

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "scripting_ui_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return *static_cast<QApplication*>(app);
}
