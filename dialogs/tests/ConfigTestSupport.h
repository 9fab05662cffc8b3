#pragma once
// What the configuration dialog tests share: the one application, controls found by
// their numbers, and a dialog shown with the keyboard in it.

#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace config_test
{
inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "config_dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

template <class T> T* Control(QWidget& w, const char* id)
{
    T* c = w.findChild<T*>(id);
    EXPECT_NE(c, nullptr) << id;
    return c;
}

inline void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
}
} // namespace config_test
