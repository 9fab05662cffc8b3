// OEM code 232 swaps "Layout" between the ".set" and ".sset" screen sets and shows the
// other one, from every place a code comes from, on the whole program offscreen. A
// button or hot key that runs it is part of the set it replaces: the reload waits until
// its handler has returned (the sanitizer tree shows a use after free otherwise). The
// wizard start's add-on screen, which replaces the set too, waits the same way.
#include "ScriptStart.h"

#include "platform/core/MessageBox.h"
#include "scripting/PlugInManager.h"

#include <QKeyEvent>

using namespace corvane;

namespace
{

constexpr int ToggleCode = 232;
constexpr int F9 = 0x78; // the hot key of the second set's toggle button
constexpr int StartWizardCode = 321;

ScreenControlRecord ToggleButton(const std::string& caption, ScreenRect rect, int hotKey = 0, int code = ToggleCode)
{
    return OemButtonRecord(caption, rect, code, hotKey);
}

// The second set: its own toggle button with a hot key, and a label.
std::string SecondSet()
{
    ScreenSetFile set;
    ScreenControlRecord label;
    label.Kind = KindLabel;
    label.Page = 1;
    label.Rect = {10, 60, 200, 90};
    label.LabelText = "Second set";
    set.Records = {ToggleButton("First set", {10, 10, 120, 40}, F9), label};
    return WriteScreenSet(set);
}

struct ToggleMachine
{
    ToggleMachine() : s({{"1024.sset", SecondSet()}, {"Addons/Marvosh/wizard.set", SecondSet()}})
    {
        // The default set gets a toggle button of its own.
        const std::string path = (s.folder.dir / "1024.set").string();
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileWhole(path, bytes));
        ScreenSetFile set;
        EXPECT_EQ(ReadScreenSet(bytes, set), ScreenSetStatus::Ok);
        firstCount = set.Records.size() + 2;
        set.Records.push_back(ToggleButton("Second set", {900, 700, 1000, 730}));
        set.Records.push_back(ToggleButton("Wizard", {900, 660, 1000, 690}, 0, StartWizardCode));
        EXPECT_TRUE(SaveScreenSetFile(path, set));
    }
    ~ToggleMachine()
    {
        platform::ScriptedResponder boxes;
        s.app.ExitInstance();
    }
    bool Start()
    {
        if (!s.Start()) return false;
        s.view->activateWindow();
        s.view->setFocus();
        return s.TickUntil([&] { return s.RunnerFree(); });
    }
    std::string Layout() const { return s.machine->Setting("Layout", "(none)"); }
    Vexa1Button* Toggle()
    {
        for (auto& c : s.view->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->Command.OemCode == ToggleCode && b->isVisible()) return b;
        return nullptr;
    }
    // Which set is shown, by its file, its controls and its toggle button.
    bool Shows(const QString& file)
    {
        const bool second = file == "1024.sset";
        Vexa1Button* toggle = Toggle();
        return s.view->CurrentScreenFile == file && Layout() == file.toStdString() &&
               s.view->Controls.size() == (second ? 2u : firstCount) && toggle &&
               toggle->text() == (second ? "First set" : "Second set");
    }

    ScriptStart s;
    size_t firstCount = 0;
};

} // namespace

// One toggle from each source in turn, each bringing up the set the last one left.
TEST(ScreenSetToggle, EverySourceShowsTheOtherSet)
{
    ToggleMachine m;
    ASSERT_TRUE(m.Start());
    ScriptStart& s = m.s;
    ASSERT_TRUE(m.Shows("1024.set"));

    struct Source
    {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Source> sources = {
        {"screen button", [&] { QTest::mouseClick(m.Toggle(), Qt::LeftButton); }},
        {"hot key", [&] { QTest::keyClick(s.view, Qt::Key_F9); }},
        {"script DoOEMButton", [&] { s.engine->Scripting.HandOver("DoOEMButton 232\n"); }},
        {"script ToggleScreens", [&] { s.engine->Scripting.HandOver("ToggleScreens\n"); }},
        {"plug-in", [] { PlugInManager::PressButtonCallback(ToggleCode); }},
        {"Modbus register",
         [&]
         {
             // The register's first value after the image's warm-up ticks is only noted.
             s.engine->IoImages.SetInput(40, 0);
             for (int i = 0; i < 12; ++i)
                 s.Tick();
             s.engine->IoImages.SetInput(40, ToggleCode);
         }},
    };
    s.engine->ModBusOn = true;
    s.engine->ModBusRegOn = true;
    s.engine->ModBusReg = 40;
    QString shown = "1024.set";
    for (const Source& source : sources)
    {
        SCOPED_TRACE(source.name);
        // The hot key is the second set's; the first set's button is clicked.
        if (std::string(source.name) == "hot key")
        {
            ASSERT_EQ(shown, "1024.sset");
        }
        if (std::string(source.name) == "screen button")
        {
            ASSERT_NE(m.Toggle(), nullptr);
        }
        const QString other = shown == "1024.set" ? "1024.sset" : "1024.set";
        source.run();
        ASSERT_TRUE(s.TickUntil([&] { return m.Shows(other) && s.RunnerFree(); }))
            << "Layout " << m.Layout() << ", shown " << s.view->CurrentScreenFile.toStdString() << ": "
            << s.machine->StatusLine();
        shown = other;
    }
}

// Pressed, the button's set stays until its handler has returned; then the other set
// shows. Twice brings the first set back; Layout names the set shown each time.
TEST(ScreenSetToggle, TheButtonsSetGoesOnlyAfterItsHandler)
{
    ToggleMachine m;
    ASSERT_TRUE(m.Start());
    ScriptStart& s = m.s;
    for (const QString& next : {QString("1024.sset"), QString("1024.set")})
    {
        QPointer<Vexa1Button> pressed = m.Toggle();
        ASSERT_NE(pressed, nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
        EXPECT_EQ(m.Layout(), next.toStdString()) << "the setting swaps at once";
        EXPECT_FALSE(pressed.isNull()) << "the pressed button outlives its click";
        s.Tick();
        EXPECT_TRUE(pressed.isNull());
        EXPECT_TRUE(m.Shows(next)) << s.machine->StatusLine();
    }

    // Without the other set nothing changes and the status line says why.
    std::filesystem::remove(s.folder.dir / "1024.sset");
    QTest::mouseClick(m.Toggle(), Qt::LeftButton);
    s.Tick();
    EXPECT_TRUE(m.Shows("1024.set"));
    EXPECT_NE(s.machine->StatusLine().find("1024.sset"), std::string::npos) << s.machine->StatusLine();
}

// The wizard start shows an add-on's screen in place of the set: from a button of that
// set it too waits until the button's handler has returned.
TEST(ScreenSetToggle, AWizardButtonsSetGoesOnlyAfterItsHandler)
{
    ToggleMachine m;
    ASSERT_TRUE(m.Start());
    ScriptStart& s = m.s;
    QPointer<Vexa1Button> pressed;
    for (auto& c : s.view->Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.OemCode == StartWizardCode) pressed = b;
    ASSERT_NE(pressed, nullptr);
    QTest::mouseClick(pressed, Qt::LeftButton);
    EXPECT_FALSE(pressed.isNull()) << "the pressed button outlives its click";
    ASSERT_TRUE(s.TickUntil([&] { return s.view->Addon.Active; })) << s.machine->StatusLine();
    EXPECT_TRUE(pressed.isNull());
    EXPECT_EQ(s.view->CurrentScreenFile, "Addons/Marvosh/wizard.set");
}
