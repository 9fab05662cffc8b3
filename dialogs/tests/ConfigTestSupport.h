#pragma once
// What the configuration dialog tests share: the one application, controls found by
// their numbers, and a dialog shown with the keyboard in it.

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"
#include "platform/ui/tests/WidgetTestSupport.h"
#include "widgets/grid/GridCtrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace config_test
{
inline void EnsureApp()
{
    widget_test::EnsureApp("config_dialogs_tests");
}
using widget_test::Control;

inline void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
}
// An engine over its own profile file in its own folder, its I/O configuration loaded
// from that file as the start-up loads it.
struct Machine
{
    explicit Machine(std::initializer_list<std::pair<const char*, const char*>> settings = {})
    {
        EnsureApp();
        previous = platform::WorkingFolder();
        platform::SetWorkingFolder(dir.Path());
        Build(
            [&](XmlProfile& p)
            {
                for (const auto& kv : settings)
                    p.WriteString("Preferences", kv.first, kv.second);
            });
    }
    ~Machine()
    {
        engine.reset();
        platform::SetWorkingFolder(previous);
    }
    void Build(const std::function<void(XmlProfile&)>& settings = nullptr)
    {
        engine.reset();
        ViewHooks freshView;
        g_View = std::move(freshView);
        g_Plugins.Count = 0;
        block = std::make_unique<DriverBlock>();
        setup = std::make_unique<InterpSetup>();
        profile = std::make_unique<XmlProfile>(dir.File("p.xml"));
        if (settings) settings(*profile);
        engine = std::make_unique<MotionEngine>(*block, *setup, *profile);
        engine->NoDriver = 1;
        // The program's start takes the kernel speed from the profile.
        engine->PulseSpeed = profile->GetInt("Preferences", "PulseSpeed", 0);
        engine->KernelFrequency = MotionEngine::KernelFrequencyOf(engine->PulseSpeed);
        engine->LoadIoConfig();
    }
    // The program's end (the engine's shutdown save, the store written to its file) and
    // a new start from that file.
    void Restart()
    {
        engine->SaveSettings();
        profile->Save();
        Build();
    }
    // A key as the file holds it now.
    std::string FileKey(const std::string& key)
    {
        profile->Save();
        XmlProfile file(dir.File("p.xml"));
        std::string v = file.GetString("Preferences", key, "<none>");
        profile->Reload();
        return v;
    }
    MotionEngine& E() { return *engine; }
    DriverBlock& B() { return *block; }
    XmlProfile& P() { return *profile; }

    testing_support::TempFolder dir;
    std::string previous;
    std::unique_ptr<DriverBlock> block;
    std::unique_ptr<InterpSetup> setup;
    std::unique_ptr<XmlProfile> profile;
    std::unique_ptr<MotionEngine> engine;
};

// A button clicked (QTest's quick clicks in a row would pair into double clicks).
using widget_test::Click;

// Types into an edit as the operator does, over what it shows, then leaves it for
// another control (its check runs then).
inline void TypeAndLeave(QLineEdit* edit, const QString& text, QWidget* next)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    next->setFocus();
}

inline QPoint CellCentre(corvane::CGridCtrl& grid, int row, int col)
{
    corvane::RECT r;
    grid.EnsureVisible(row, col);
    if (!grid.GetCellRect(row, col, &r)) return QPoint(-1, -1);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

inline void ClickCell(corvane::CGridCtrl& grid, int row, int col)
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, row, col));
}

// Types text into a cell as the operator does: click it, type, Enter.
inline void TypeCell(corvane::CGridCtrl& grid, int row, int col, const QString& text)
{
    grid.setFocus();
    grid.SetFocusCell(row, col);
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no editor on " << row << "," << col;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace config_test
