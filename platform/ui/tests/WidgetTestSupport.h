#pragma once
// What the window tests of every program share: the one application object, a window's
// controls found by their names (the control numbers), and a button clicked by its name.

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace widget_test
{
// Makes the program's application object once, named after the test program.
inline void EnsureApp(const char* program)
{
    static std::string name = program;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// A control of a window by its name; a failure when it is missing.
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
} // namespace widget_test
