// The application object the window tests of this program share.
#pragma once

#include <QApplication>

namespace devices_ui_test
{
inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "devices_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}
} // namespace devices_ui_test
