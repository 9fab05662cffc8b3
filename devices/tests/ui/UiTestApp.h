// The application object the window tests of this program share.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace devices_ui_test
{
inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "devices_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// A control of a window by its name (the control's number); a failure when it is missing.
template <class T> T* Control(QWidget& w, const char* id)
{
    T* c = w.findChild<T*>(id);
    EXPECT_NE(c, nullptr) << id;
    return c;
}

inline void Click(QWidget& w, const char* id)
{
    if (auto* b = Control<QAbstractButton>(w, id)) b->click();
}
} // namespace devices_ui_test
