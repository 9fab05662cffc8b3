// A plug-in on the whole program, offscreen on the demo mill with the virtual motion device
// on a manual clock: what the machine does while the plug-in waits for the operator.

#include "ScriptStart.h"

#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"

#include <QAction>
#include <QMenuBar>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{
constexpr double Steps = 800.0; // the demo mill's steps per millimetre

int LinesOf(const fs::path& log, const std::string& line)
{
    std::ifstream in(log);
    int count = 0;
    for (std::string l; std::getline(in, l);)
        count += l == line;
    return count;
}
} // namespace

// The recorder asks the operator from inside its Update, the engine's tick, while a 30 mm
// feed move of three seconds runs. The operator takes his time: the machine goes on to the
// end of the move meanwhile (the ring holds less than a second of it, so only ticks that go
// on can get it there), and the plug-in that waits is not called again until it has its
// answer; then its Updates go on.
TEST(PlugInsOnMachine, TheMachineMovesOnWhileAPlugInsBoxIsOpen)
{
    ScriptStart s;
    fs::create_directories(s.folder.dir / "PlugIns");
    fs::copy_file(TEST_PLUGIN_RECORDER, s.folder.dir / "PlugIns" / "Recorder.so");
    {
        XmlProfile p((s.folder.dir / "Vexa3Mill.xml").string());
        p.WriteInt("PlugIns", "Recorder", 1);
        p.Save();
    }
    const fs::path log = s.folder.dir / "recorder.log";
    ::setenv("CORVANE_PLUGIN_LOG", log.c_str(), 1);
    ::setenv("CORVANE_PLUGIN_MENU", "1", 1);
    const bool started = s.Start();
    ::unsetenv("CORVANE_PLUGIN_MENU");
    ASSERT_TRUE(started);
    ASSERT_NE(s.app.MotionDevice, nullptr);
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    s.view->PostButtonCode(CodeReset);
    s.Tick();
    ASSERT_EQ(s.engine->Block.Emergency, 0) << s.machine->StatusLine();

    auto machineX = [&] { return s.engine->Block.Axes[AxisX].Position / Steps; };
    struct Seen
    {
        std::string Text;
        double XAtOpen = 0, XAtAnswer = 0;
        int UpdatesWhileOpen = -1;
    };
    std::vector<Seen> seen;
    platform::ScriptedResponder safe; // restores the handler before it when the test ends
    platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned)
        {
            Seen v{text, machineX()};
            const int updates = LinesOf(log, "Recorder Update");
            // Up to half a minute, in tenths of a second of the device's clock each.
            for (int i = 0; i < 300 && std::abs(machineX() - 30.0) > 1e-6; ++i)
            {
                s.app.MotionDevice->Advance(s.app.MotionDevice->KernelFrequency() / 10);
                QTest::qWait(100);
            }
            v.XAtAnswer = machineX();
            v.UpdatesWhileOpen = LinesOf(log, "Recorder Update") - updates;
            seen.push_back(v);
            return platform::IDOK;
        });

    ASSERT_TRUE(s.machine->IssueMdiLine("G1 X30 F600", 0));
    ASSERT_TRUE(s.TickUntil([&] { return machineX() > 1.0; }));
    QAction* ask = nullptr;
    for (QAction* a : s.app.Frame->menuBar()->findChildren<QAction*>())
        if (a->text() == "Act 7") ask = a;
    ASSERT_NE(ask, nullptr);
    ask->trigger();
    ASSERT_TRUE(s.TickUntil([&] { return !seen.empty(); }, 20));

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text, "The recorder waits for the operator.");
    EXPECT_LT(seen[0].XAtOpen, 15.0);
    EXPECT_DOUBLE_EQ(seen[0].XAtAnswer, 30.0) << "the move stood still while the box was open";
    EXPECT_EQ(seen[0].UpdatesWhileOpen, 0) << "the waiting plug-in was called again";
    EXPECT_EQ(LinesOf(log, "Recorder box answered 1"), 1);
    const int updates = LinesOf(log, "Recorder Update");
    s.Tick();
    EXPECT_EQ(LinesOf(log, "Recorder Update"), updates + 1) << "its Updates go on after the answer";

    {
        platform::ScriptedResponder boxes; // the end's questions get their safe answer
        s.app.ExitInstance();
    }
    ::unsetenv("CORVANE_PLUGIN_LOG");
}
