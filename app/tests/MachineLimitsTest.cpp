// The machine stays inside its limits on either driver (the virtual motion device and
// the engine's own simulated driver), driven only as an operator drives it: the whole
// program on the demo mill, Reset and "Ref X" clicked, MDI lines typed, jog keys held,
// a program run with Cycle Start; and no jog, whatever its source or its rate, runs an
// axis faster than its velocity limit.
#include "ScriptStart.h"

#include "app/JogPad.h"
#include "app/MdiLine.h"
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

using namespace corvane;

namespace
{
enum class Drive
{
    VirtualDevice,
    Simulated,
};

std::string DriveName(const testing::TestParamInfo<Drive>& info)
{
    return info.param == Drive::VirtualDevice ? "VirtualDevice" : "SimulatedDriver";
}
void PrintTo(Drive drive, std::ostream* os)
{
    *os << (drive == Drive::VirtualDevice ? "the virtual motion device" : "the simulated driver");
}

// The demo mill's X: 0 to 300 mm, 800 steps per mm, "Vel0" 25 mm/s.
constexpr int32_t StepsPerMm = 800;
constexpr double XVelocity = 25.0;

struct Demo : ScriptStart
{
    explicit Demo(Drive drive, const std::map<std::string, std::string>& files = {},
                  const std::string& buttonScript = SafeZScript)
        : ScriptStart(files, buttonScript)
    {
        app.UseVirtualDevice = drive == Drive::VirtualDevice;
    }
    DriverBlock& B() { return engine->Block; }
    int32_t Count(int axis) { return B().Axes[axis].Position; }
    // Seconds of machine motion one main-loop pass runs: a tenth of a second of the
    // device's kernel clock, or the simulated driver's 500 periods at 25 kHz.
    double TickSeconds() const { return app.MotionDevice ? 0.1 : 500.0 / 25000.0; }

    bool Click(int code)
    {
        Vexa1Button* b = Button(code);
        if (!b) return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    // A button of the screen that runs an OEM code; the view's next pass serves it (a
    // page code shows its page then).
    bool ClickOem(int oem)
    {
        for (auto& c : view->Controls)
            if (auto* b = c->As<Vexa1Button>();
                b && b->Command.FunctionCode == CodeOem && b->Command.OemCode == oem && b->isVisible())
            {
                QTest::mouseClick(b, Qt::LeftButton);
                Tick();
                return true;
            }
        return false;
    }
    // A setting of the machine builder's, written into the profile before the start.
    void Setting(const std::string& key, const std::string& value)
    {
        const std::string path = (folder.dir / (Profile + ".xml")).string();
        std::string text;
        ASSERT_TRUE(platform::ReadFileWhole(path, text));
        const size_t at = text.find("</Preferences>");
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "<" + key + ">" + value + "</" + key + ">\n");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    bool AtRest()
    {
        for (int a = 0; a < 6; ++a)
            if (B().Axes[a].GeneratorActive) return false;
        // The position taken again from the axes after a stop or a reset, too: a line
        // given before that would be planned from where the path had been.
        return engine->Planner.IsDone() && RingEmpty(B()) && machine->RunState() == 0 &&
               B().ResyncRequest == 0;
    }
    bool Settle()
    {
        return TickUntil([&] { return AtRest(); }, 600);
    }
};

struct MachineLimits : testing::TestWithParam<Drive>
{
};
} // namespace

// X referenced where it stands, on its 0 mm minimum. A program whose path dips 0.004 mm
// (3 steps) past it is stopped with the status text, X held on the limit; an MDI rapid
// from X5 to X-5 stops on the limit to the step and raises the emergency; a held jog
// key from X5 stops on the limit without one.
TEST_P(MachineLimits, XStopsOnItsSoftLimit)
{
    Demo m(GetParam(), {{"GCode/Dip.tap", "G21 G90\nG1 X-0.004 Y40 F1200\nG1 X20 Y40\nM30\n"}});
    ASSERT_TRUE(m.Start());
    ASSERT_TRUE(m.TickUntil([&] { return m.RunnerFree(); }));
    platform::ScriptedResponder boxes;
    ASSERT_TRUE(m.Click(CodeReset));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 0; }));
    ASSERT_TRUE(m.Click(CodeRefX));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Referenced[AxisX] == 1; }));
    ASSERT_TRUE(m.Settle());
    ASSERT_EQ(m.Count(AxisX), 0);
    ASSERT_EQ(m.B().SoftLimitsOn, 1);

    // The program loaded through the load code's file prompt, and its path drawn.
    m.engine->OpenFileDialog = [&](std::string& path)
    {
        path = (m.folder.dir / "GCode/Dip.tap").string();
        return true;
    };
    m.machine->RunOem(216);
    ASSERT_TRUE(
        m.TickUntil([&] { return m.machine->GetDROValue(4) < 0 && m.AtRest() && m.B().ProgramLine == 0; }));

    // The program: the operator answers the extent warning with Yes.
    boxes.Answer(platform::IDYES);
    ASSERT_TRUE(m.Click(CodeCycleStart));
    ASSERT_TRUE(m.TickUntil([&] { return m.machine->RunState() == 1; }));
    ASSERT_TRUE(
        m.TickUntil([&] { return m.machine->StatusLine() == "Softlimits System Movement Aborted"; }, 200))
        << m.machine->StatusLine();
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.Count(AxisX), 0);
    EXPECT_LT(m.Count(AxisY), 20 * StepsPerMm) << "the dip stopped the run, short of Y40";
    EXPECT_EQ(m.B().Emergency, 0);
    const std::vector<std::string> asked = boxes.Texts();
    EXPECT_EQ(asked, std::vector<std::string>{"Softlimit warning..continue?"});

    // MDI: out to X5, then a rapid to X-5 stopped on the limit.
    ASSERT_TRUE(m.Mdi("G0 X5 Y0"));
    ASSERT_TRUE(m.TickUntil([&] { return m.Count(AxisX) == 5 * StepsPerMm && m.AtRest(); }))
        << m.Count(AxisX) << " " << m.machine->StatusLine();
    ASSERT_TRUE(m.Mdi("G0 X-5"));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 1; }, 200)) << m.Count(AxisX);
    for (int i = 0; i < 10; ++i)
        m.Tick();
    EXPECT_EQ(m.Count(AxisX), 0);
    EXPECT_EQ(m.machine->StatusLine(), "Software limits! Press Reset to Continue.");

    // Reset, out to X5 again, and the X- key held until the jog ends by itself.
    ASSERT_TRUE(m.Click(CodeReset));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 0; }));
    ASSERT_TRUE(m.Settle());
    ASSERT_TRUE(m.Mdi("G0 X5"));
    ASSERT_TRUE(m.TickUntil([&] { return m.Count(AxisX) == 5 * StepsPerMm && m.AtRest(); }));
    int32_t lowest = m.Count(AxisX);
    QTest::keyPress(m.view, Qt::Key_Left);
    ASSERT_TRUE(m.TickUntil(
        [&]
        {
            lowest = std::min(lowest, m.Count(AxisX));
            return m.Count(AxisX) < 5 * StepsPerMm && !m.B().Axes[AxisX].GeneratorActive;
        },
        600));
    QTest::keyRelease(m.view, Qt::Key_Left);
    for (int i = 0; i < 10; ++i)
        m.Tick();
    EXPECT_EQ(m.Count(AxisX), 0);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(m.B().Emergency, 0);
    m.app.ExitInstance();
}

// Whatever sets the rate and whichever source jogs (keys after the pipe's or the rate
// keys' rate, Shift, a rate a plug-in left in percent, the pipe's jog, the jog pad, a
// script, the MPG, overridden limits at a referencing speed above 100 %), X never
// travels faster than its 25 mm/s.
TEST_P(MachineLimits, NoJogRunsAnAxisAboveItsVelocityLimit)
{
    Demo m(GetParam(), {}, "JogOn 0, 1");
    // The key-commands pipe's server, as an outside program would run it.
    const std::string pipe = (m.runtime.dir / "Vexa2KeyComms").string();
    FILE* server = ::popen(("exec socat -u STDIN UNIX-LISTEN:" + pipe).c_str(), "w");
    ASSERT_NE(server, nullptr);
    auto send = [&](int32_t command, int32_t value)
    {
        unsigned char bytes[8];
        for (int i = 0; i < 4; ++i)
        {
            bytes[i] = static_cast<unsigned char>((uint32_t(command) >> (8 * i)) & 0xFF);
            bytes[4 + i] = static_cast<unsigned char>((uint32_t(value) >> (8 * i)) & 0xFF);
        }
        ASSERT_EQ(std::fwrite(bytes, 1, 8, server), 8u);
        std::fflush(server);
    };

    m.Setting("RefSpeed0", "400");
    ASSERT_TRUE(m.Start());
    ASSERT_TRUE(m.TickUntil([&] { return m.RunnerFree(); }));
    ASSERT_TRUE(m.Click(CodeReset));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 0; }));
    m.view->setFocus();

    const double limit = XVelocity * StepsPerMm * m.TickSeconds() + 1; // steps per pass, and one for rounding
    int32_t lastFastest = 0; // the most steps one pass of the last jog moved
    // From X150 on the first page, far from the limits' slow zones: starts the jog, runs
    // 20 passes of the main loop (during() before each), stops it and lets it come to
    // rest, watching how far X went in each pass.
    auto jogged = [&](const char* what, const std::function<void()>& start, const std::function<void()>& stop,
                      const std::function<void()>& during = nullptr)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(m.ClickOem(1));
        ASSERT_TRUE(m.Settle());
        ASSERT_TRUE(m.Mdi("G0 X150"));
        ASSERT_TRUE(m.TickUntil([&] { return m.Count(AxisX) == 150 * StepsPerMm && m.AtRest(); }));
        int32_t last = m.Count(AxisX), fastest = 0, travelled = 0;
        auto watch = [&]
        {
            const int32_t step = std::abs(m.Count(AxisX) - last);
            fastest = std::max(fastest, step);
            travelled += step;
            last = m.Count(AxisX);
        };
        // The pipe's messages come through a thread of their own: on a loaded machine the
        // jog may start some passes after it was asked for, and end some after.
        start();
        for (int i = 0; i < 3000 && travelled == 0; ++i)
        {
            if (during) during();
            m.Tick();
            QTest::qWait(1);
            watch();
        }
        for (int i = 0; i < 20; ++i)
        {
            if (during) during();
            m.Tick();
            watch();
        }
        stop();
        for (int i = 0; i < 3000 && !m.AtRest(); ++i)
        {
            m.Tick();
            QTest::qWait(1);
            watch();
        }
        lastFastest = fastest;
        EXPECT_LE(fastest, limit) << "steps in one pass";
        EXPECT_GT(travelled, StepsPerMm * m.TickSeconds() * 20) << "the jog hardly moved"; // 1 mm/s
    };
    auto key = [&](Qt::Key k) { return [&m, k] { QTest::keyPress(m.view, k); }; };
    auto release = [&](Qt::Key k) { return [&m, k] { QTest::keyRelease(m.view, k); }; };

    send(10, 1000); // 100 %
    ASSERT_TRUE(m.TickUntil([&] { return m.machine->GetDROValue(3) == 100.0; }));
    jogged("X- key at 100 % from the pipe", key(Qt::Key_Left), release(Qt::Key_Left));
    const int32_t full = lastFastest;

    // At the pipe's 50 % a held key runs at half the jog velocity, not at the ceiling.
    send(10, 500);
    ASSERT_TRUE(m.TickUntil([&] { return m.machine->GetDROValue(3) == 50.0; }));
    jogged("X- key at 50 % from the pipe", key(Qt::Key_Left), release(Qt::Key_Left));
    EXPECT_NEAR(lastFastest, full / 2.0, full * 0.05) << "steps in one pass at 50 %";

    send(10, 100); // 10 %, then the rate key 30 times
    ASSERT_TRUE(m.TickUntil([&] { return m.machine->GetDROValue(3) == 10.0; }));
    for (int i = 0; i < 30; ++i)
        m.machine->RunOem(111);
    EXPECT_EQ(m.machine->GetDROValue(3), 100.0);
    jogged("X+ key after the rate-up key", key(Qt::Key_Right), release(Qt::Key_Right));

    jogged(
        "Shift and the X- key",
        [&]
        {
            QTest::keyPress(m.view, Qt::Key_Shift);
            QTest::keyPress(m.view, Qt::Key_Left, Qt::ShiftModifier);
        },
        [&]
        {
            QTest::keyRelease(m.view, Qt::Key_Left, Qt::ShiftModifier);
            QTest::keyRelease(m.view, Qt::Key_Shift);
        });

    // A plug-in that writes the interpreter's record in percent.
    m.engine->Setup.JogSpeed = 50.0;
    jogged("X+ key at a rate left in percent", key(Qt::Key_Right), release(Qt::Key_Right));
    jogged(
        "the script's JogOn", [&] { QTest::mouseClick(m.ScriptButton(), Qt::LeftButton); },
        [&] { m.machine->JogOff(AxisX); });
    jogged(
        "the pipe's X jog past full deflection", [&] { send(3, -1500); }, [&] { send(3, 0); });

    // The jog pad on the "Jog" page, pressed at its left edge and dragged to it.
    VariJogDisplay* pad = nullptr;
    jogged(
        "the jog pad at its edge",
        [&]
        {
            ASSERT_TRUE(m.ClickOem(3));
            for (auto& c : m.view->Controls)
                if (auto* w = c->As<VariJogDisplay>(); w && w->isVisible()) pad = w;
            ASSERT_NE(pad, nullptr);
            QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(6, pad->height() / 2));
            QTest::mouseMove(pad, QPoint(0, pad->height() / 2));
        },
        [&]
        {
            if (pad) QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(0, pad->height() / 2));
        });

    // MPG #1 (on X) turned at 1000 detents a second, ten times its full speed.
    m.machine->RunOem(327);
    jogged(
        "the MPG", [] {}, [] {},
        [&]
        {
            if (m.app.MotionDevice)
                m.app.MotionDevice->TurnHandwheel(0, 100, 1000.0);
            else
                m.B().EncoderChannels[4].Count += 20; // the simulated driver turns no wheel of its own
        });
    m.machine->RunOem(204);

    // Limits overridden at every reset ("ToggleAutoLimit"), with the referencing speed
    // at 400 % in the profile.
    // Reset goes into the emergency and out of it again.
    m.machine->RunOem(149);
    ASSERT_TRUE(m.ClickOem(1));
    ASSERT_TRUE(m.Click(CodeReset));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 1; }));
    ASSERT_TRUE(m.Click(CodeReset));
    ASSERT_TRUE(m.TickUntil([&] { return m.B().Emergency == 0 && m.B().LimitInputActive == 1; }));
    jogged("X- key with the limits overridden", key(Qt::Key_Left), release(Qt::Key_Left));

    m.app.ExitInstance();
    ::pclose(server);
}

INSTANTIATE_TEST_SUITE_P(Drivers, MachineLimits, testing::Values(Drive::VirtualDevice, Drive::Simulated),
                         DriveName);

// On the lathe, with a program loaded whose path goes 5 mm past Z's soft maximum, Cycle Start
// asks "Softlimit warning..continue?" only when the loaded program is what it starts. It does
// not when it takes up an MDI line held with Feed hold, nor when it ends the tool change an MDI
// T word asked for: the MDI line moves on to its end, the tool change ends. A held program goes
// on without asking again. A fresh start asks, and No leaves the machine where it stands.
// The operator answers No to every question of the Cycle Start under test.
TEST(CycleStartQuestion, ComesOnlyWhenTheLoadedProgramIsWhatRuns)
{
    constexpr int32_t Z = AxisZ;
    struct Moment
    {
        const char* name;
        std::function<void(Demo&)> before; // brings the machine to the moment
        bool asks;
        std::function<void(Demo&)> after; // what the Cycle Start went on with
    };
    const auto heldMdi = [](Demo& m)
    {
        ASSERT_TRUE(m.Mdi("G1 Z-30 F300"));
        ASSERT_TRUE(m.TickUntil([&] { return m.Count(Z) < -5 * StepsPerMm; }));
        ASSERT_TRUE(m.Click(CodeFeedHold));
        ASSERT_TRUE(m.TickUntil([&] { return m.engine->Planner.IsPaused(); }));
    };
    const auto mdiToolChange = [](Demo& m)
    {
        ASSERT_TRUE(m.Mdi("T0202"));
        ASSERT_TRUE(m.TickUntil(
            [&] {
                return m.machine->StatusLine().find("Press CycleStart after Tool Change") !=
                       std::string::npos;
            }))
            << m.machine->StatusLine();
    };
    const auto heldProgram = [](Demo& m)
    {
        platform::ScriptedResponder yes;
        yes.Answer(platform::IDYES);
        ASSERT_TRUE(m.Click(CodeCycleStart));
        ASSERT_EQ(yes.Texts().size(), 1u);
        ASSERT_TRUE(m.TickUntil([&] { return m.Count(Z) < -5 * StepsPerMm; }));
        ASSERT_TRUE(m.Click(CodeFeedHold));
        ASSERT_TRUE(m.Settle());
    };
    const Moment moments[] = {
        {"MDI line held", heldMdi, false,
         [](Demo& m)
         {
             ASSERT_TRUE(m.TickUntil([&] { return m.AtRest(); }));
             EXPECT_EQ(m.Count(Z), -30 * StepsPerMm);
             // and the loaded program did not start after it
             for (int i = 0; i < 20; ++i)
                 m.Tick();
             EXPECT_EQ(m.Count(Z), -30 * StepsPerMm);
             EXPECT_EQ(m.B().ProgramLine, 0);
         }},
        {"MDI tool change", mdiToolChange, false,
         [](Demo& m)
         {
             EXPECT_TRUE(m.TickUntil([&] { return m.engine->Run.ToolChangeWait == 0; }));
             EXPECT_EQ(m.machine->RunState(), 0) << "the loaded program did not start";
         }},
        {"program held", heldProgram, false,
         [](Demo& m) {
             EXPECT_TRUE(m.TickUntil([&] { return m.Count(Z) <= -30 * StepsPerMm; }))
                 << "the program went on";
         }},
        {"fresh program start", [](Demo&) {}, true,
         [](Demo& m)
         {
             for (int i = 0; i < 10; ++i)
                 m.Tick();
             EXPECT_EQ(m.machine->RunState(), 0);
             EXPECT_EQ(m.Count(Z), 0);
         }},
    };
    const auto at = [](const Moment& c)
    {
        SCOPED_TRACE(c.name);
        Demo m(Drive::VirtualDevice,
               {{"GCode/Past.tap", "G21 G18 G90\nG0 X5 Z25\nG1 Z-40 F300\nG0 X5 Z25\nM30\n"}});
        m.Profile = "Vexa3Lathe";
        ASSERT_TRUE(m.Start("GCode/Past.tap"));
        ASSERT_TRUE(m.TickUntil([&] { return m.RunnerFree(); }));
        ASSERT_TRUE(m.Click(CodeReset));
        ASSERT_TRUE(m.TickUntil(
            [&]
            { return m.B().Emergency == 0 && m.engine->ToolPathReady && !m.engine->ToolPathRegenerating; }));
        ASSERT_TRUE(m.Settle());
        ASSERT_NO_FATAL_FAILURE(c.before(m));
        platform::ScriptedResponder no;
        no.AnswerAlways(platform::IDNO);
        ASSERT_TRUE(m.Click(CodeCycleStart));
        m.Tick();
        EXPECT_EQ(no.Texts(), c.asks ? std::vector<std::string>{"Softlimit warning..continue?"}
                                     : std::vector<std::string>{});
        c.after(m);
        m.app.ExitInstance();
    };
    for (const Moment& c : moments)
        at(c);
}
