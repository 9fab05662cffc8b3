// What the operator reads of the machine's state on the default mill screen, the program
// started as the README starts it (the demo mill with its program named): the emergency and
// the way out of it from the start, each axis's referenced state, the MDI line keeping what is
// typed, and the help texts in the Help menu.
#include "AppStart.h"
#include "app/EmergButton.h"
#include "app/EngineMachine.h"
#include "app/MainFrame.h"
#include "app/MdiLine.h"
#include "app/ScreenLed.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTableWidget>
#include <QThread>
#include <QtTest/QTest>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
struct Screen
{
    Start s{2, 1};
    bool started = false;
    CVexa4View* view = nullptr;
    MotionEngine* engine = nullptr;

    Screen()
    {
        s.app.DeviceManualClock = true;
        if (s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}) != CMainApp::Outcome::Run ||
            !s.app.MotionDevice)
            return;
        view = s.app.View;
        engine = &static_cast<EngineMachine&>(view->Machine()).Engine();
        // The program named at the start is drawn first.
        started = TickUntil([&] { return engine->ToolPathReady && !engine->ToolPathRegenerating; });
    }
    ~Screen()
    {
        platform::ScriptedResponder boxes;
        if (view) s.app.ExitInstance();
    }
    // A tenth of a second of the device's kernel periods and the view's tick; a macro runs on
    // the script runner's thread and gets the time it takes.
    void Tick()
    {
        s.app.MotionDevice->Advance(s.app.MotionDevice->KernelFrequency() / 10);
        view->ServiceTick();
        for (int wait = 0; wait < 5000 && engine->Scripting.Busy(); ++wait)
        {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
    }
    bool TickUntil(const std::function<bool()>& done, int most = 600)
    {
        for (int i = 0; i < most && !done(); ++i)
            Tick();
        return done();
    }
    template <class Widget> Widget* Find(const std::function<bool(ScreenControl&, Widget&)>& which)
    {
        for (auto& c : view->Controls)
            if (auto* w = c->As<Widget>(); w && w->isVisible() && which(*c, *w)) return w;
        return nullptr;
    }
    Vexa1Button* Button(int code)
    {
        return Find<Vexa1Button>([code](ScreenControl&, Vexa1Button& b)
                                 { return b.Command.FunctionCode == code; });
    }
    ScreenLed* Led(int code)
    {
        return Find<ScreenLed>([code](ScreenControl&, ScreenLed& l) { return l.Code() == code; });
    }
    std::string Status()
    {
        Labels* l = Find<Labels>([](ScreenControl& c, Labels&) { return c.Record.LabelText == "Error"; });
        return l ? l->Text().toStdString() : "(no status label)";
    }
    double WorkX() { return view->Machine().GetDROValue(800); }
    bool AtRest() { return engine->Block.RunState == 0 && !engine->IsMachineBusy(); }
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

// From the start the status line says the machine is in emergency and how to leave it, the
// emergency button is drawn on the page, and every press that the emergency refuses says why
// and moves nothing. Out of the emergency, the status line names the axes not referenced and
// the red LED beside each Ref button is lit until its axis is referenced.
TEST(OperatorState, TheEmergencyAndTheReferencesAreShownFromTheStart)
{
    Screen m;
    ASSERT_TRUE(m.started);
    MotionEngine& e = *m.engine;
    for (int i = 0; i < 3; ++i)
        m.Tick();
    EXPECT_TRUE(Has(m.Status(), "Press Reset to Continue.")) << m.Status();
    ASSERT_NE(m.Led(800), nullptr);
    EXPECT_TRUE(m.Led(800)->Shown());
    EmergButton* emergency = m.Find<EmergButton>([](ScreenControl&, EmergButton&) { return true; });
    ASSERT_NE(emergency, nullptr);
    EXPECT_TRUE(emergency->HasPicture());
    for (int code : {807, 808, 809, 810})
    {
        ASSERT_NE(m.Led(code), nullptr) << code;
        EXPECT_TRUE(m.Led(code)->Shown()) << code;
    }

    const std::pair<const char*, std::function<void()>> presses[] = {
        {"Cycle Start", [&] { QTest::mouseClick(m.Button(CodeCycleStart), Qt::LeftButton); }},
        {"Ref X", [&] { QTest::mouseClick(m.Button(CodeRefX), Qt::LeftButton); }},
        {"Goto Zero", [&] { QTest::mouseClick(m.Button(CodeGotoZero), Qt::LeftButton); }},
        {"Verify", [&] { QTest::mouseClick(m.Button(CodeVerify), Qt::LeftButton); }},
        {"the X+ jog button", [&] { m.view->PostButtonCode(CodeOem, 307); }},
    };
    for (const auto& [what, press] : presses)
    {
        m.view->Machine().SetStatus("-");
        press();
        m.Tick();
        EXPECT_TRUE(Has(m.Status(), "Press Reset to Continue.")) << what << ": " << m.Status();
        m.view->Machine().ReleaseOem(307);
        for (int i = 0; i < 5; ++i)
            m.Tick();
        for (int a = 0; a < 4; ++a)
        {
            EXPECT_EQ(e.Block.Axes[a].Position, 0) << what;
            EXPECT_EQ(e.Block.Referenced[a], 0) << what;
        }
    }

    // Out of the emergency by its button: the axes are not referenced yet.
    QTest::mouseClick(emergency, Qt::LeftButton);
    m.Tick();
    ASSERT_EQ(e.Block.Emergency, 0);
    EXPECT_FALSE(m.Led(800)->Shown());
    EXPECT_EQ(m.Status(), "Not referenced: X Y Z A. Reference the axes before trusting the positions.");
    const char* const left[] = {
        "Not referenced: Y Z A. Reference the axes before trusting the positions.",
        "Not referenced: Z A. Reference the axes before trusting the positions.",
        "Not referenced: A. Reference the axes before trusting the positions.",
        " ",
    };
    for (int axis = 0; axis < 4; ++axis)
    {
        QTest::mouseClick(m.Button(CodeRefX + axis), Qt::LeftButton);
        ASSERT_TRUE(m.TickUntil([&] { return e.Block.Referenced[axis] == 1 && m.AtRest(); })) << axis;
        m.Tick();
        EXPECT_FALSE(m.Led(807 + axis)->Shown()) << axis;
        EXPECT_EQ(m.Status(), left[axis]);
    }
}

// A command typed on the MDI line is never dropped: a click on the active line leaves it
// active, and a keyword that runs a button code keeps the keys on the line for the next one.
TEST(OperatorState, TheMdiLineKeepsWhatIsTyped)
{
    Screen m;
    ASSERT_TRUE(m.started);
    m.view->PostButtonCode(CodeReset);
    m.Tick();
    ASSERT_EQ(m.engine->Block.Emergency, 0);
    ASSERT_TRUE(m.TickUntil([&] { return m.AtRest(); }));
    MdiEdit* mdi = nullptr;
    for (auto& c : m.view->Controls)
        if (auto* line = c->As<MDI>(); line && line->isVisible()) mdi = line->Edit();
    ASSERT_NE(mdi, nullptr);

    auto type = [&](const char* text)
    {
        QTest::keyClicks(mdi, text);
        QTest::keyClick(mdi, Qt::Key_Return);
        m.Tick();
    };
    QTest::mouseClick(mdi, Qt::LeftButton);
    m.Tick();
    ASSERT_TRUE(mdi->Active());
    QTest::mouseClick(mdi, Qt::LeftButton); // the operator clicks the line again
    m.Tick();
    EXPECT_TRUE(mdi->Active()) << "a click on the active line left it";
    type("G0 X5");
    ASSERT_TRUE(m.TickUntil([&] { return m.AtRest() && std::abs(m.WorkX() - 5.0) < 1e-6; })) << m.WorkX();
    type("REWIND"); // a button code
    for (int i = 0; i < 3; ++i)
        m.Tick();
    EXPECT_TRUE(mdi->Active()) << "the button code ended the entry";
    type("G0 X7");
    EXPECT_TRUE(m.TickUntil([&] { return m.AtRest() && std::abs(m.WorkX() - 7.0) < 1e-6; })) << m.WorkX();
    EXPECT_TRUE(mdi->Active());
}

// The Help menu shows every text of the help file, each beside the control it belongs to.
TEST(OperatorState, TheHelpMenuShowsTheHelpTexts)
{
    Screen m;
    ASSERT_TRUE(m.started);
    // The texts as the shipped file holds them, after its language line.
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/resources/Help/help.txt");
    std::string line;
    std::getline(file, line);
    std::vector<std::string> texts;
    while (std::getline(file, line))
        if (!line.empty()) texts.push_back(line.substr(line.find(']') + 1));
    ASSERT_GT(texts.size(), 20u);

    QAction* item = m.s.app.Frame->menuBar()->findChild<QAction*>("32911");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "帮助");
    item->trigger();
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "HelpTexts" && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    auto* table = window->findChild<QTableWidget*>("texts");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), int(texts.size()));
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_EQ(table->item(row, 1)->text().toStdString(), texts[size_t(row)]);
    // Each row names its control by the caption the screen shows.
    EXPECT_EQ(table->item(0, 0)->text(), "Cycle Start");
    EXPECT_EQ(m.engine->Block.DialogOpen, 0) << "the machine works on while the texts are read";
    window->close();
}
