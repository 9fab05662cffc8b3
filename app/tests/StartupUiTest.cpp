#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/MdiLine.h"
#include "app/OperatorPrompts.h"
#include "app/Vexa4Doc.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "toolpath/ToolPath.h"
#include "toolpath/tests/ToolpathTestSupport.h"
#include "FakeMachine.h"
#include "AppStart.h"
#include "UiTestSupport.h"

#include "platform/core/DatagramSocket.h"
#include "platform/core/Files.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/Joystick.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QDBusMessage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <tuple>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <QThread>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

// What the operator sees and presses on the main screen.
Vexa1Button* ButtonWithCode(CVexa4View& view, int functionCode)
{
    for (auto& c : view.Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == functionCode && b->isVisible())
            return b;
    return nullptr;
}

Vexa1Button* ButtonWithCaption(CVexa4View& view, const QString& caption)
{
    for (auto& c : view.Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->text() == caption && b->isVisible()) return b;
    return nullptr;
}

Labels* LabelShowing(CVexa4View& view, const std::string& keyword)
{
    for (auto& c : view.Controls)
        if (auto* l = c->As<Labels>(); l && c->Record.LabelText == keyword) return l;
    return nullptr;
}

Labels* StatusLabel(CVexa4View& view)
{
    return LabelShowing(view, "Error");
}

ScreenLed* LedShowing(CVexa4View& view, int code)
{
    for (auto& c : view.Controls)
        if (auto* l = c->As<ScreenLed>(); l && l->Code() == code && l->isVisible()) return l;
    return nullptr;
}

DROEdit* DroShowing(CVexa4View& view, int number)
{
    for (auto& c : view.Controls)
        if (auto* d = c->As<DROEdit>(); d && d->DroNumber() == number && d->isVisible()) return d;
    return nullptr;
}

// The work position X, Y, Z as the DROs show it.
std::array<double, 3> ShownPosition(CVexa4View& view)
{
    std::array<double, 3> p{NAN, NAN, NAN};
    for (auto& c : view.Controls)
        if (auto* d = c->As<DROEdit>(); d && !d->isHidden() && d->DroNumber() >= 800 && d->DroNumber() <= 802)
            p[size_t(d->DroNumber() - 800)] = d->Text().toDouble();
    return p;
}

// One tick of the program on the virtual device's manual clock, as its timer and the
// device's thread give it: a tenth of a second of kernel periods, then the view's tick.
std::function<void()> DeviceTicks(CMainApp& app)
{
    CVexa4View* view = app.View;
    platform::VirtualMotionDevice* device = app.MotionDevice.get();
    const int64_t periodsPerTick = device->KernelFrequency() / 10;
    return [view, device, periodsPerTick]
    {
        device->Advance(periodsPerTick);
        view->ServiceTick();
    };
}

// The demo mill started with the demo program on the virtual device's manual clock, reset,
// and the program's drawing ended: its screen's run buttons and status line.
struct DemoScreen
{
    Start s{2, 1};
    CVexa4View* view = nullptr;
    MotionEngine* engine = nullptr;
    std::function<void()> tick;
    Vexa1Button *cycleStart = nullptr, *feedHold = nullptr, *stop = nullptr, *reset = nullptr;
    Labels* status = nullptr;

    testing::AssertionResult Begin()
    {
        s.app.DeviceManualClock = true;
        if (s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}) != CMainApp::Outcome::Run)
            return testing::AssertionFailure() << "the program did not start";
        view = s.app.View;
        engine = &static_cast<EngineMachine&>(view->Machine()).Engine();
        tick = DeviceTicks(s.app);
        cycleStart = ButtonWithCode(*view, CodeCycleStart);
        feedHold = ButtonWithCode(*view, CodeFeedHold);
        stop = ButtonWithCode(*view, CodeStop);
        reset = ButtonWithCode(*view, CodeReset);
        status = StatusLabel(*view);
        if (!(cycleStart && feedHold && stop && reset && status))
            return testing::AssertionFailure() << "a run button or the status line is missing";
        QTest::mouseClick(reset, Qt::LeftButton);
        tick();
        // The operator waits for the program named at the start to be drawn.
        for (int i = 0; i < 3000 && !(engine->ToolPathReady && !engine->ToolPathRegenerating); ++i)
            tick();
        if (!engine->ToolPathReady || engine->ToolPathRegenerating)
            return testing::AssertionFailure() << "the drawing did not end";
        return testing::AssertionSuccess();
    }
};

} // namespace

TEST(Startup, StartsOnTheDemoProfileAndShowsTheMachine)
{
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    EXPECT_TRUE(s.chooserCalls.empty());
    EXPECT_EQ(s.noticeShown, 1);
    EXPECT_EQ(::ProfileName, "Vexa3Mill");
    EXPECT_TRUE(fs::exists(s.folder.dir / "xmlbackups" / "Vexa3Mill.xb1"));
    ASSERT_NE(s.app.View, nullptr);
    CVexa4View& view = *s.app.View;
    EXPECT_FALSE(view.Controls.empty());

    // The demo program named on the command line is loaded by the engine start; the
    // File label names it.
    view.ServiceTick();
    Labels* file = LabelShowing(view, "File");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Text().endsWith("Demo.tap")) << file->Text().toStdString();

    // The screen's tool-path view is the mill view. Before any button is pressed it shows the
    // program's path: the ticks draw the program the start loaded, and the view shows it in
    // the feed colour.
    ToolPath* path = nullptr;
    for (auto& c : view.Controls)
        if (auto* t = c->As<ToolPath>()) path = t;
    ASSERT_NE(path, nullptr);
    MotionEngine& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    for (int i = 0; i < 600 && !(engine.ToolPathReady && path->PathList()); ++i)
        view.ServiceTick();
    ASSERT_TRUE(engine.ToolPathReady);
    ASSERT_NE(path->PathList(), 0u);
    EXPECT_GT(engine.Display.Records().size(), 50u);
    ASSERT_TRUE(path->RenderFrame());
    const QImage drawn = path->GrabRenderImage();
    int feedPixels = 0;
    for (int y = 24; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            feedPixels += (drawn.pixel(x, y) & 0xFFFFFF) == 0x0000FF;
    EXPECT_GT(feedPixels, 200);

    // On the diagnostics page the operator types 50 into the feed override DRO: the
    // engine takes it, and the DRO shows it from the next tick on.
    QTest::mouseClick(ButtonWithCaption(view, "Diagnostics"), Qt::LeftButton);
    view.ServiceTick();
    // The demo's start feed is 10 mm a second ("FeedRate" is kept per second): the feed
    // rate DRO shows it per minute.
    DROEdit* feed = DroShowing(view, 818);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->Text().trimmed(), "600.00");
    DROEdit* feedOverride = DroShowing(view, 821);
    ASSERT_NE(feedOverride, nullptr);
    EXPECT_EQ(feedOverride->Text().trimmed(), "100.0");
    QTest::mouseClick(feedOverride, Qt::LeftButton);
    view.ServiceTick();
    ASSERT_TRUE(feedOverride->InEntry());
    QTest::keyClicks(feedOverride, "50");
    QTest::keyClick(feedOverride, Qt::Key_Return);
    view.ServiceTick();
    view.ServiceTick();
    EXPECT_FALSE(feedOverride->InEntry());
    EXPECT_EQ(feedOverride->Text().trimmed(), "50.0");

    // The main window as the machinist sees it, kept as a test artifact.
    s.app.Frame->resize(1024, 792);
    const QImage shot = s.app.Frame->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    test::SaveImage(shot, "corvane-main-window");

    s.app.ExitInstance();
    XmlProfile after((s.folder.dir / "Vexa3Mill.xml").string());
    EXPECT_EQ(after.GetInt("Preferences", "Syskey1", 0), 1);
    EXPECT_EQ(after.GetInt("Preferences", "PulseSpeed", 9), 0);
    EXPECT_EQ(after.GetString("Preferences", "Profile", ""), "Vexa3Mill");
}

// The demo part as cut: its moves in order, straight or (the pocket's corners, a
// quarter turn counter-clockwise about a centre) round, from the machine's origin; its
// compensated finishing pass where the tool's centre runs.
struct DemoPiece
{
    std::array<double, 3> to;
    bool arc = false;
    std::array<double, 2> centre{};
};

const std::vector<DemoPiece>& DemoPath()
{
    static const std::vector<DemoPiece> path = []
    {
        std::vector<DemoPiece> p;
        auto line = [&](double x, double y, double z) { p.push_back({{x, y, z}}); };
        auto corner = [&](double x, double y, double cx, double cy) {
            p.push_back({{x, y, -12}, true, {cx, cy}});
        };
        line(0, 0, -5);
        line(5, 10, -5); // facing at Z-10.5 over X5..75, Y10..40
        line(5, 10, -10.5);
        line(75, 10, -10.5), line(75, 25, -10.5), line(5, 25, -10.5), line(5, 40, -10.5), line(75, 40, -10.5);
        line(75, 40, -5);
        line(30, 20, -5); // the pocket, 30 x 20 with corners of radius 5, 2 deep
        line(30, 20, -12);
        line(50, 20, -12), corner(55, 25, 50, 25), line(55, 35, -12), corner(50, 40, 50, 35);
        line(30, 40, -12), corner(25, 35, 30, 35), line(25, 25, -12), corner(30, 20, 30, 25);
        line(30, 20, -5);
        // Its finishing pass: the tool 0.25 outside the lap all round, in across from
        // the middle to where its offsets meet, and back.
        line(40, 30, -5), line(40, 30, -12), line(41, 19.75, -12);
        line(50, 19.75, -12), corner(55.25, 25, 50, 25), line(55.25, 35, -12), corner(50, 40.25, 50, 35);
        line(30, 40.25, -12), corner(24.75, 35, 30, 35), line(24.75, 25, -12), corner(30, 19.75, 30, 25);
        line(40, 19.75, -12), line(40, 30, -12), line(40, 30, -5);
        for (double x : {20.0, 40.0, 60.0}) // three holes pecked 3 deep on Y50 (G83 from R-9, Q2)
        {
            line(x, 50, -5);
            line(x, 50, -9), line(x, 50, -11), line(x, 50, -9), line(x, 50, -10.746), line(x, 50, -13);
            line(x, 50, -5);
        }
        line(40, 30, 0);
        return p;
    }();
    return path;
}

// How far a point lies from the drawn part.
double DistanceFromDemo(const std::array<double, 3>& q)
{
    double best = INFINITY;
    std::array<double, 3> from{0, 0, 0};
    for (const DemoPiece& piece : DemoPath())
    {
        const auto& to = piece.to;
        double d = INFINITY;
        if (piece.arc)
        {
            // A quarter turn: the distance to its circle where the point lies within the
            // turn, else to the nearer end.
            const double r = std::hypot(from[0] - piece.centre[0], from[1] - piece.centre[1]);
            const double u0 = std::atan2(from[1] - piece.centre[1], from[0] - piece.centre[0]);
            double turn = std::atan2(q[1] - piece.centre[1], q[0] - piece.centre[0]) - u0;
            while (turn < 0)
                turn += 2 * M_PI;
            if (turn <= M_PI / 2)
                d = std::hypot(std::hypot(q[0] - piece.centre[0], q[1] - piece.centre[1]) - r, q[2] - to[2]);
            d = std::min({d, std::hypot(q[0] - from[0], q[1] - from[1], q[2] - from[2]),
                          std::hypot(q[0] - to[0], q[1] - to[1], q[2] - to[2])});
        }
        else
        {
            std::array<double, 3> dir{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
            const double length2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
            double f =
                length2 > 0
                    ? ((q[0] - from[0]) * dir[0] + (q[1] - from[1]) * dir[1] + (q[2] - from[2]) * dir[2]) /
                          length2
                    : 0.0;
            f = std::clamp(f, 0.0, 1.0);
            d = std::hypot(q[0] - from[0] - f * dir[0], q[1] - from[1] - f * dir[1],
                           q[2] - from[2] - f * dir[2]);
        }
        best = std::min(best, d);
        from = to;
    }
    return best;
}

void ExpectTheDemoCut(const std::vector<std::array<double, 3>>& path)
{
    // The path as the DROs showed it, pocket included: every position on the part the
    // program draws, within 1.5 of the machine's steps (800 per mm) and the DROs' last
    // digit; facing at Z-10.5 across X5..75 and Y10..40, the pocket at Z-12 and its
    // finishing pass, then the three holes 3 mm deep at X20, X40, X60 on Y50, in that order.
    for (const auto& p : path)
        EXPECT_LE(DistanceFromDemo(p), 1.5 / 800 + 0.0001) << p[0] << " " << p[1] << " " << p[2];
    auto at = [](double v, double want, double tolerance) { return std::abs(v - want) <= tolerance; };
    auto firstAfter = [&](size_t from, auto near)
    {
        for (size_t i = from; i < path.size(); ++i)
            if (near(path[i])) return i;
        return path.size();
    };
    const size_t faceLeft = firstAfter(0, [&](auto p) { return at(p[2], -10.5, 0.01) && p[0] <= 6.0; });
    const size_t faceRight =
        firstAfter(faceLeft, [&](auto p) { return at(p[2], -10.5, 0.01) && p[0] >= 74.0; });
    const size_t faceTop =
        firstAfter(faceRight, [&](auto p) { return at(p[2], -10.5, 0.01) && p[1] >= 39.0; });
    const size_t pocket = firstAfter(faceTop, [&](auto p) { return at(p[2], -12.0, 0.01); });
    // Round the pocket: each of its four corners is cut.
    size_t corner = pocket;
    for (const auto& near : {std::pair{54.0, 22.0}, {53.0, 39.0}, {26.0, 38.0}, {27.0, 21.0}})
    {
        const double x = near.first, y = near.second;
        corner = firstAfter(
            corner, [&](auto p)
            { return at(p[2], -12.0, 0.01) && std::abs(p[0] - x) < 1.5 && std::abs(p[1] - y) < 1.5; });
        EXPECT_LT(corner, path.size()) << "the pocket corner near X" << x << " Y" << y;
    }
    // Then the finishing pass round it again, under compensation: its corners cut with
    // the tool's centre 5.25 from theirs, 0.25 outside the lap.
    for (const auto& centre : {std::tuple{50.0, 25.0, 3}, {50.0, 35.0, 0}, {30.0, 35.0, 1}, {30.0, 25.0, 2}})
    {
        const double cx = std::get<0>(centre), cy = std::get<1>(centre);
        const int quadrant = std::get<2>(centre);
        corner = firstAfter(corner,
                            [&](auto p)
                            {
                                const double a = std::atan2(p[1] - cy, p[0] - cx);
                                const int q =
                                    static_cast<int>(std::floor((a < 0 ? a + 2 * M_PI : a) / (M_PI / 2)));
                                return at(p[2], -12.0, 0.01) && q == quadrant &&
                                       at(std::hypot(p[0] - cx, p[1] - cy), 5.25, 0.002);
                            });
        EXPECT_LT(corner, path.size()) << "the finishing corner about X" << cx << " Y" << cy;
    }
    size_t hole = corner;
    for (double x : {20.0, 40.0, 60.0})
    {
        hole = firstAfter(hole, [&](auto p)
                          { return at(p[0], x, 0.01) && at(p[1], 50.0, 0.01) && p[2] <= -12.95; });
        EXPECT_LT(hole, path.size()) << "the hole at X" << x;
    }
    EXPECT_LT(faceTop, path.size());
    EXPECT_LT(pocket, path.size());
}

struct DemoRun
{
    std::vector<std::array<double, 3>> path; // X, Y, Z as the DROs showed them after each tick
    int toolChanges = 0;
};

// The demo from a Cycle Start to its end as the operator runs it: after each tick the
// DROs are read, and at each tool change the operator presses Cycle Start once the status
// line asks for it. The run has ended when the DROs stand still for 50 ticks. What the
// operator does besides runs in after, when given, after each tick with the run so far.
DemoRun RunDemoToItsEnd(CVexa4View& view, const std::function<void()>& tick, Vexa1Button* cycleStart,
                        Labels* status, const std::function<void(DemoRun&)>& after = nullptr)
{
    MotionEngine& runnerEngine = static_cast<EngineMachine&>(view.Machine()).Engine();
    DemoRun run;
    auto& path = run.path;
    int still = 0;
    bool pressedForThisChange = false;
    for (int i = 0; i < 60000 && still < 50; ++i)
    {
        tick();
        const auto p = ShownPosition(view);
        still = !path.empty() && p == path.back() ? still + 1 : 0;
        path.push_back(p);
        // A macro (M5, M6Start, M6End) runs on the script runner's own thread: the
        // machine is not done while one runs or waits, and what it carries over to
        // this thread is served here.
        if (runnerEngine.Scripting.Busy())
        {
            QCoreApplication::processEvents();
            QThread::msleep(1);
            still = 0;
        }
        // The tool changes wait until the operator presses Cycle Start again.
        if (status->Text().contains("Press CycleStart after Tool Change"))
        {
            still = 0;
            if (!pressedForThisChange)
            {
                ++run.toolChanges;
                QTest::mouseClick(cycleStart, Qt::LeftButton);
                pressedForThisChange = true;
            }
        }
        else
            pressedForThisChange = false;
        if (after) after(run);
    }
    return run;
}

// The machine starts in emergency. On the screen the operator presses Cycle Start
// (nothing moves), Reset (the emergency ends), then Cycle Start: the demo program runs
// to its end, with a Cycle Start at each of its two tool changes when the status line
// asks for it; the program asks no question. The DROs follow the part's path and stop
// at its end point. The program's engine drives the virtual motion device, whose
// kernel clock is advanced by one tick's worth of periods before each tick, so the run
// is exact.
TEST(Startup, ResetAndCycleStartOnTheScreenRunTheDemoProgram)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    ASSERT_NE(s.app.MotionDevice, nullptr);
    ASSERT_TRUE(s.app.MotionDevice->Started());
    ASSERT_GT(s.app.MotionDevice->KernelFrequency() / 10, 0);
    const auto tick = DeviceTicks(s.app);
    Vexa1Button* cycleStart = ButtonWithCode(view, CodeCycleStart);
    Vexa1Button* reset = ButtonWithCode(view, CodeReset);
    Labels* status = StatusLabel(view);
    ASSERT_TRUE(cycleStart && reset && status);
    const std::array<double, 3> origin{0.0, 0.0, 0.0};

    // In emergency Cycle Start moves nothing.
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(ShownPosition(view), origin);

    // Reset ends the emergency; the status line names the axes not referenced since the start.
    QTest::mouseClick(reset, Qt::LeftButton);
    tick();
    EXPECT_EQ(status->Text(), "Not referenced: X Y Z A. Reference the axes before trusting the positions.");

    // The demo lies within the machine's soft limits: Cycle Start asks nothing.
    std::vector<std::string> questions;
    const auto previousBoxes = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned flags)
        {
            questions.push_back(text);
            return platform::SafeAnswer(flags);
        });
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    const DemoRun run = RunDemoToItsEnd(view, tick, cycleStart, status);
    const auto& path = run.path;
    const int toolChanges = run.toolChanges;
    platform::SetMessageBoxHandler(previousBoxes);
    EXPECT_TRUE(questions.empty()) << questions.front();
    EXPECT_EQ(toolChanges, 2);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), (std::array<double, 3>{40.0, 30.0, 0.0}));

    // The screen's tool-path view drew the program the run recorded: the facing pass along
    // Y25 crosses the middle of its picture's box.
    ToolPath* toolPath = nullptr;
    for (auto& c : view.Controls)
        if (auto* t = c->As<ToolPath>()) toolPath = t;
    ASSERT_NE(toolPath, nullptr);
    tick();
    EXPECT_NE(toolPath->PathList(), 0u);
    if (toolPath->RenderFrame())
    {
        const QImage drawn = toolPath->GrabRenderImage();
        test::SaveImage(drawn, "corvane-tool-path");
        int lit = 0;
        for (int y = 0; y < drawn.height(); ++y)
            lit += (drawn.pixel(drawn.width() / 2, y) & 0xFFFFFF) !=
                   (drawn.pixel(0, drawn.height() - 1) & 0xFFFFFF);
        EXPECT_GT(lit, 3);
    }

    ExpectTheDemoCut(path);

    s.app.Frame->resize(1024, 792);
    test::SaveImage(s.app.Frame->grab().toImage(), "corvane-demo-run-end");
    s.app.ExitInstance();
}

// Feed Hold 3 s into the cutting: the machine comes to rest, the "Paused" LED by the run
// buttons lights, the "Running" LED goes out and the status line says that the program is
// held, for as long as it is held. Cycle Start goes on: the LED goes out, and the part is
// cut to its end exactly as without the hold.
TEST(Startup, AHeldRunShowsOnTheScreenAndGoesOnAlongThePart)
{
    DemoScreen d;
    ASSERT_TRUE(d.Begin());
    Start& s = d.s;
    CVexa4View& view = *d.view;
    const auto& tick = d.tick;
    Vexa1Button* cycleStart = d.cycleStart;
    Vexa1Button* feedHold = d.feedHold;
    Labels* status = d.status;
    ScreenLed* paused = LedShowing(view, 80);
    ScreenLed* running = LedShowing(view, 804);
    ASSERT_TRUE(paused && running);
    // The machine was not moved while held: no Cycle Start offers a move back to the hold,
    // neither the one that goes on nor those of the tool changes after it.
    int movesBackOffered = 0;
    const auto previousPrompt = platform::SetPreparationMoveHandler(
        [&](platform::PreparationMoveChoice&)
        {
            ++movesBackOffered;
            return 2;
        });
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    int movingTicks = 0;
    bool held = false;
    const DemoRun run = RunDemoToItsEnd(
        view, tick, cycleStart, status,
        [&](DemoRun& r)
        {
            // Cutting with the first tool: held after 3 s of motion.
            const auto& p = r.path;
            if (held || r.toolChanges == 0 || p.size() < 2) return;
            movingTicks += p.back() != p[p.size() - 2];
            if (movingTicks < 30) return;
            held = true;
            EXPECT_TRUE(running->Shown());
            EXPECT_FALSE(paused->Shown());
            QTest::mouseClick(feedHold, Qt::LeftButton);
            int still = 0;
            for (int i = 0; i < 300 && still < 5; ++i)
            {
                tick();
                still = ShownPosition(view) == r.path.back() ? still + 1 : 0;
                r.path.push_back(ShownPosition(view));
            }
            ASSERT_EQ(still, 5) << "the machine does not come to rest";
            for (int i = 0; i < 20; ++i)
            {
                tick();
                ASSERT_EQ(ShownPosition(view), r.path.back()) << "a held machine stands";
                EXPECT_TRUE(paused->Shown());
                EXPECT_FALSE(running->Shown());
                EXPECT_EQ(status->Text().toStdString(), "Program held..hit CycleStart to continue");
            }
            QTest::mouseClick(cycleStart, Qt::LeftButton);
            tick();
            EXPECT_FALSE(paused->Shown());
            EXPECT_TRUE(running->Shown());
            EXPECT_EQ(status->Text().trimmed(), "");
        });
    platform::SetPreparationMoveHandler(previousPrompt);
    EXPECT_TRUE(held);
    EXPECT_EQ(movesBackOffered, 0);
    EXPECT_EQ(run.toolChanges, 2);
    ASSERT_FALSE(run.path.empty());
    EXPECT_EQ(run.path.back(), (std::array<double, 3>{40.0, 30.0, 0.0}));
    ExpectTheDemoCut(run.path);
    EXPECT_FALSE(paused->Shown());
    s.app.ExitInstance();
}

// The demo held, the machine moved away by a line typed on the MDI line, and Cycle Start: the
// panel that moves it back stands. A line typed there with Return (the operator believes the MDI
// line has the keys) cancels it and moves nothing, and the status line says the hold stands;
// clicks on the screen's other controls do nothing while it stands, and the screen's Stop closes
// it and stops the run: nothing moves, and no text promises a move.
TEST(Startup, ThePreparationPanelMovesOnlyOnItsOkAndStopReachesThroughIt)
{
    DemoScreen d;
    ASSERT_TRUE(d.Begin());
    Start& s = d.s;
    CVexa4View& view = *d.view;
    MotionEngine& engine = *d.engine;
    const auto& tick = d.tick;
    Vexa1Button *cycleStart = d.cycleStart, *feedHold = d.feedHold, *stop = d.stop;
    Labels* status = d.status;
    MdiEdit* mdi = nullptr;
    for (auto& c : view.Controls)
        if (auto* line = c->As<MDI>()) mdi = line->Edit();
    ASSERT_NE(mdi, nullptr);
    const auto steps = [&]
    {
        std::array<int32_t, 3> p{};
        for (size_t a = 0; a < 3; ++a)
            p[a] = engine.Block.Axes[a].Position;
        return p;
    };
    const auto rest = [&]
    {
        int still = 0;
        for (int i = 0; i < 600 && still < 5; ++i)
        {
            const auto before = steps();
            tick();
            still = steps() == before ? still + 1 : 0;
        }
        return still == 5;
    };

    // Cutting with the first tool, held, then moved away by hand; everything after happens
    // there, and the demo is not taken up again.
    int moving = 0, shown = 0;
    bool done = false;
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    RunDemoToItsEnd(
        view, tick, cycleStart, status,
        [&](DemoRun& r)
        {
            const auto& p = r.path;
            if (done || r.toolChanges == 0 || p.size() < 2) return;
            moving += p.back() != p[p.size() - 2];
            if (moving < 30) return;
            done = true;
            QTest::mouseClick(feedHold, Qt::LeftButton);
            ASSERT_TRUE(rest());
            mdi->setText("G91 G0 X5");
            mdi->Submit();
            ASSERT_TRUE(rest());
            mdi->setText("G90");
            mdi->Submit();
            ASSERT_TRUE(rest());
            const auto away = steps();
            const int32_t line = engine.Block.ProgramLine;

            // Typed into the panel with Return: cancelled, nothing moves, the hold stands.
            QTimer::singleShot(0,
                               [&]
                               {
                                   QWidget* panel = HoldingDialog();
                                   ASSERT_NE(panel, nullptr);
                                   EXPECT_EQ(panel->objectName(), "289");
                                   ++shown;
                                   QWidget* at = QApplication::focusWidget();
                                   if (!at || !panel->isAncestorOf(at)) at = panel;
                                   QTest::keyClicks(at, "G0X10");
                                   QTest::keyClick(at, Qt::Key_Return);
                                   if (HoldingDialog())
                                       qobject_cast<QDialog*>(panel)->done(QDialog::Accepted);
                               });
            QTest::mouseClick(cycleStart, Qt::LeftButton);
            EXPECT_EQ(shown, 1);
            EXPECT_EQ(HoldingDialog(), nullptr);
            ASSERT_TRUE(rest());
            EXPECT_EQ(steps(), away) << "the panel's Return moved the machine";
            EXPECT_EQ(engine.Block.ProgramLine, line);
            EXPECT_NE(status->Text().toStdString().find("Preparation move cancelled: nothing moved."),
                      std::string::npos)
                << status->Text().toStdString();

            // Standing again: the MDI line and Cycle Start take nothing; the screen's Stop closes it.
            QTimer::singleShot(0,
                               [&]
                               {
                                   QWidget* panel = HoldingDialog();
                                   ASSERT_NE(panel, nullptr);
                                   ++shown;
                                   // Clicked and typed as the window system hands them over:
                                   // to the main window, at the control's place.
                                   QWindow* main = view.window()->windowHandle();
                                   ASSERT_NE(main, nullptr);
                                   const auto at = [&](QWidget* w)
                                   { return w->mapTo(view.window(), w->rect().center()); };
                                   QTest::mouseClick(main, Qt::LeftButton, {}, at(mdi));
                                   for (const char c : std::string("G0X10"))
                                       QTest::keyClick(main, c);
                                   EXPECT_EQ(mdi->text().trimmed(), "") << "the MDI line took keys";
                                   QTest::mouseClick(main, Qt::LeftButton, {}, at(cycleStart));
                                   EXPECT_EQ(HoldingDialog(), panel);
                                   QTest::mouseClick(main, Qt::LeftButton, {}, at(stop));
                                   EXPECT_EQ(HoldingDialog(), nullptr) << "Stop left the panel standing";
                                   if (HoldingDialog())
                                       qobject_cast<QDialog*>(panel)->done(QDialog::Accepted);
                               });
            QTest::mouseClick(cycleStart, Qt::LeftButton);
            EXPECT_EQ(shown, 2);
            ASSERT_TRUE(rest());
            EXPECT_EQ(steps(), away) << "the machine moved after Stop";
            EXPECT_EQ(engine.RunPhaseNow(), RunPhase::Stopped);
            EXPECT_EQ(status->Text().toStdString().find("Press Cycle Again"), std::string::npos)
                << status->Text().toStdString();
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(shown, 2);
    s.app.ExitInstance();
}

// "/pt PROFILE /some/where/part.nc" opens that file, wherever it lies; the File label
// shows it.
TEST(Startup, AnAbsoluteProgramPathOpensAsItStands)
{
    Start s(2, 1);
    const fs::path elsewhere = fs::temp_directory_path() / ("corvane-parts-" + std::to_string(::getpid()));
    fs::create_directories(elsewhere);
    fs::copy_file(s.folder.dir / "GCode" / "Demo.tap", elsewhere / "part.nc");
    const std::string part = (elsewhere / "part.nc").string();
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", part}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    view.ServiceTick();
    Labels* file = LabelShowing(view, "File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Text().toStdString(), part);
    s.app.ExitInstance();
    fs::remove_all(elsewhere);
}

// Every button code whose engine operation exists reaches the engine from the screen;
// a code whose operation the engine does not have yet says on the status line what
// is missing. Buttons of the default screen are clicked; the codes it has no button
// for go through the view's windowless button, as scripts and plug-ins send them.
TEST(Startup, ButtonCodesReachTheEngine)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    Labels* status = StatusLabel(view);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(s.app.MotionDevice, nullptr);
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    const int64_t periodsPerTick = device.KernelFrequency() / 10;
    auto tick = [&]
    {
        device.Advance(periodsPerTick);
        view.ServiceTick();
        // A macro (M5, M6Start, M6End) runs on the script runner's own thread: it gets
        // the time it takes, and what it carries over to this thread is served here.
        for (int wait = 0; wait < 5000 && engine.Scripting.Busy(); ++wait)
        {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };
    auto press = [&](int code)
    {
        if (Vexa1Button* b = ButtonWithCode(view, code))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            view.PostButtonCode(code);
        tick();
        return status->Text().toStdString();
    };
    auto tickUntil = [&](auto done)
    {
        for (int i = 0; i < 600 && !done(); ++i)
            tick();
        return done();
    };
    press(CodeReset); // out of the start-up emergency
    ASSERT_EQ(engine.Block.Emergency, 0);
    // The program named at the start is drawn first: a hold during the drawing is refused
    // with another text, however slow the machine.
    ASSERT_TRUE(tickUntil([&] { return engine.ToolPathReady && !engine.ToolPathRegenerating; }));

    // Operations the engine has: each press shows in the engine's state.
    EXPECT_EQ(press(CodeFeedHold), "Nothing to Feedhold");
    press(CodeSingleStep);
    EXPECT_EQ(engine.Run.SingleStep, 1);
    press(CodeSingleStep);
    EXPECT_EQ(engine.Run.SingleStep, 0);
    const uint8_t softLimits = engine.Block.SoftLimitsOn;
    press(CodeSoftLimits);
    EXPECT_NE(engine.Block.SoftLimitsOn, softLimits);
    press(CodeSoftLimits);
    EXPECT_EQ(engine.Block.SoftLimitsOn, softLimits);

    // The demo runs past its first tool change.
    press(CodeCycleStart);
    ASSERT_TRUE(tickUntil([&] { return status->Text().contains("Press CycleStart after Tool Change"); }));
    press(CodeCycleStart);
    DROEdit* workX = DroShowing(view, 800);
    ASSERT_NE(workX, nullptr);
    auto shown = [&] { return ShownPosition(view); };
    // Feed Hold in the facing pass ends the run where the machine comes to rest; Cycle
    // Start goes on from there, Stop ends it.
    ASSERT_TRUE(tickUntil([&] { return workX->Text().toDouble() > 20.0; })) << "the demo does not cut";
    EXPECT_EQ(engine.Block.RunState, RunRunning);
    press(CodeFeedHold);
    EXPECT_EQ(engine.Block.RunState, RunIdle);
    ASSERT_TRUE(tickUntil([&] { return !engine.IsMachineBusy(); }));
    const auto heldAt = shown();
    press(CodeCycleStart);
    ASSERT_TRUE(tickUntil([&] { return shown() != heldAt; })) << "the run does not go on";
    EXPECT_EQ(engine.Block.RunState, RunRunning);
    press(CodeStop);
    ASSERT_TRUE(tickUntil([&] { return engine.Block.RunState == RunIdle && !engine.IsMachineBusy(); }));
    EXPECT_GT(engine.Block.ProgramLine, 0);
    // Rewind takes the program back to its first line; Resume, with nothing waiting,
    // leaves it there.
    press(CodeRewind);
    EXPECT_EQ(engine.Block.ProgramLine, 0);
    press(CodeResume);
    EXPECT_EQ(engine.Block.RunState, RunIdle);
    view.Machine().SetStatus(" ");
    EXPECT_EQ(press(CodeReset),
              "EStop Button Pressed. Press Reset to Continue."); // Reset while running normally
    EXPECT_EQ(engine.Block.Emergency, 1);
    press(CodeReset);
    EXPECT_EQ(engine.Block.Emergency, 0);

    EXPECT_TRUE(engine.Actions.Empty());

    // A lathe screen set puts the engine in lathe mode and the XZ plane; each load
    // reads the jog increments again, and a preset set while the program runs (as the
    // general configuration sets it) stands through that.
    engine.Jog.IncPresets[0] = 0.25;
    fs::copy_file(s.folder.dir / "1024.set", s.folder.dir / "turn.lset");
    ASSERT_TRUE(view.LoadScreenSet("turn.lset"));
    EXPECT_EQ(engine.MillMachine, 0);
    EXPECT_EQ(engine.Setup.MillMode, 0);
    EXPECT_EQ(engine.ActivePlane, 3);
    EXPECT_EQ(engine.Jog.IncPresets[0], 0.25);
    ASSERT_TRUE(view.LoadScreenSet("1024.set"));
    EXPECT_EQ(engine.MillMachine, 1);
    EXPECT_EQ(engine.Setup.MillMode, 1);
    s.app.ExitInstance();
}

// The operator references X by its button, A (no switch) where it stands, verifies
// the positions after X lost four steps, and switches joystick jogging on and off:
// everything through the buttons of the default screen set.
TEST(Startup, ReferenceVerifyAndJoystickButtons)
{
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    {
        XmlProfile p((s.folder.dir / "Vexa3Mill.xml").string());
        p.WriteInt("Preferences", "Input2Active", 1); // X's home switch on driver port 1
        p.WriteInt("Preferences", "Input2Port", 1);
        p.WriteInt("Preferences", "Input2Pin", 10);
        p.WriteInt("Preferences", "M0Neg", 1);
        p.WriteInt("Preferences", "M0RefHome", 400);
        p.WriteInt("Preferences", "M3RefHome", 50);
    }
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    device.HomeSwitch[AxisX] = -1600; // 2 mm below where the machine was switched on
    Labels* status = StatusLabel(view);
    ASSERT_NE(status, nullptr);
    auto tick = [&]
    {
        view.ServiceTick();
        device.Advance(device.KernelFrequency() / 10);
    };
    auto press = [&](int code)
    {
        Vexa1Button* b = ButtonWithCode(view, code);
        EXPECT_NE(b, nullptr) << "no button with code " << code;
        if (b) QTest::mouseClick(b, Qt::LeftButton);
        tick();
    };
    press(CodeReset);
    ASSERT_EQ(engine.Block.Emergency, 0);

    // Ref X: down onto the switch, off it again, and X shows its reference position.
    press(CodeRefX);
    int32_t lowest = 0;
    for (int i = 0; i < 100 && !engine.Block.Referenced[AxisX]; ++i)
    {
        tick();
        lowest = std::min<int32_t>(lowest, engine.Block.Axes[AxisX].Position);
    }
    tick();
    tick();
    EXPECT_EQ(engine.Block.Referenced[AxisX], 1);
    EXPECT_LT(lowest, -1500); // sampled once a tick
    EXPECT_EQ(ShownPosition(view)[0], 0.5);
    // Ref A: no switch, referenced where it stands with its reference count.
    press(CodeRefX + 3);
    tick();
    EXPECT_EQ(engine.Block.Referenced[AxisA], 1);
    EXPECT_EQ(engine.Block.Axes[AxisA].Position, 50);

    // X loses four steps; Verify finds them and the machine is back where it stood.
    device.LoseSteps(AxisX, 4);
    press(CodeVerify);
    for (int i = 0; i < 200 && !status->Text().contains("X = "); ++i)
        tick();
    EXPECT_EQ(status->Text().toStdString(),
              "X = 0.0050, Y = 0.0000, Z = 0.0000 \n A = 0.0000, B = 0.0000, C = 0.0000 ");
    EXPECT_EQ(ShownPosition(view)[0], 0.5);
    EXPECT_EQ(engine.Block.SoftLimitsOn, 1);

    // Joystick: on with a centred stick, refused with one pushed aside.
    platform::FakeJoystick stick;
    press(CodeJoystick);
    EXPECT_EQ(engine.Block.JoyOn, 1);
    press(CodeJoystick);
    EXPECT_EQ(engine.Block.JoyOn, 0);
    stick.Position.X = 50000;
    press(CodeJoystick);
    EXPECT_EQ(engine.Block.JoyOn, 0);
    EXPECT_EQ(status->Text().toStdString(), "JoyStick not centered.");
    s.app.ExitInstance();
}

// The program-run page's Simulate, Run From Here, Zero and Goto Zero buttons, as the
// operator uses them on the demo: the simulation moves nothing and shows the time the
// part takes; run from the pocket's first cut (line 18, typed into the current-line
// DRO) brings the machine to where that line starts after Cycle Start and cuts on from
// there with the next; zeroing Y, then all axes, at the held point makes the work DROs
// read 0; Goto Zero lifts Z to the safe height and comes down last.
TEST(Startup, SimulateRunFromHereZeroAndGotoZeroFromTheScreen)
{
    Start s(2, 1);
    {
        XmlProfile profile((s.folder.dir / "Vexa3Mill.xml").string());
        profile.WriteString("Preferences", "UseSafeZ", "1");
        profile.WriteString("Preferences", "SafeZType", "1");
        profile.WriteString("Preferences", "m_SafeZ", "5");
        // Zeroed offsets are kept at once, so that the end asks nothing.
        profile.WriteString("Preferences", "OffPersist", "1");
        profile.WriteString("Preferences", "OffDialogs", "0");
        profile.Save();
    }
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    const int64_t periodsPerTick = device.KernelFrequency() / 10;
    auto tick = [&]
    {
        device.Advance(periodsPerTick);
        view.ServiceTick();
    };
    auto click = [&](Vexa1Button* b)
    {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        tick();
    };
    auto page = [&](const char* caption)
    {
        Vexa1Button* button = nullptr;
        for (auto& c : view.Controls)
            if (auto* b = c->As<Vexa1Button>(); b && b->LabelText == caption) button = b;
        click(button);
        tick();
    };
    auto dro = [&](int number) -> DROEdit*
    {
        for (auto& c : view.Controls)
            if (auto* d = c->As<DROEdit>(); d && d->DroNumber() == number && d->isVisible()) return d;
        return nullptr;
    };
    Labels* status = StatusLabel(view);
    ASSERT_NE(status, nullptr);
    auto statusIs = [&](const char* text) { return status->Text().toStdString() == text; };
    const std::array<double, 3> origin{0.0, 0.0, 0.0};
    click(ButtonWithCode(view, CodeReset));
    // The drawing the reset started again ends first: Simulate is refused until then.
    const MotionEngine& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    for (int i = 0; i < 300 && engine.ToolPathRegenerating; ++i)
        tick();
    ASSERT_EQ(engine.ToolPathRegenerating, 0);

    // Simulate: nothing moves, and the diagnostics page shows the time the part takes.
    click(ButtonWithCode(view, CodeSimulate));
    for (int i = 0; i < 300; ++i)
    {
        tick();
        ASSERT_EQ(ShownPosition(view), origin) << "tick " << i;
    }
    page("Diagnostics");
    ASSERT_NE(dro(815), nullptr);
    EXPECT_NE(dro(815)->Text(), "00:00:00:00") << dro(815)->Text().toStdString();

    // Run from here at line 18: typed into the current-line DRO.
    DROEdit* line = dro(816);
    ASSERT_NE(line, nullptr);
    QTest::mouseClick(line, Qt::LeftButton);
    tick();
    for (char c : std::string("18"))
        line->KeyChar(c);
    QTest::keyClick(&view, Qt::Key_Return);
    tick();
    page("Program Run");
    click(ButtonWithCode(view, CodeRunFromHere));
    // No tool is in the spindle (the demo's drawing and its simulation changed none), and line
    // 18 is tool 1's: Cycle Start changes the tool first, and the one at the end of its wait
    // brings the move's prompt.
    const char* change = " Press CycleStart for the tool change to tool 1 (tool 0 is in force), then for the "
                         "preparation move. Check Spindle";
    for (int i = 0; i < 300 && !statusIs(change); ++i)
        tick();
    ASSERT_EQ(status->Text().toStdString(), change);
    click(ButtonWithCode(view, CodeCycleStart));
    for (int i = 0; i < 300 && !statusIs("Press CycleStart after Tool Change"); ++i)
        tick();
    ASSERT_EQ(status->Text().toStdString(), "Press CycleStart after Tool Change");
    click(ButtonWithCode(view, CodeCycleStart));
    for (int i = 0; i < 300 && !statusIs(" Press CycleStart for preperation move. Check Spindle"); ++i)
        tick();
    ASSERT_EQ(status->Text().toStdString(), " Press CycleStart for preperation move. Check Spindle");
    EXPECT_EQ(ShownPosition(view), origin);
    int prepared = 0;
    const auto previous = platform::SetPreparationMoveHandler(
        [&](platform::PreparationMoveChoice&)
        {
            ++prepared;
            return 1;
        });
    click(ButtonWithCode(view, CodeCycleStart));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(status->Text().toStdString(), "Press CycleStart to execute from here... ");
    const std::array<double, 3> lineStart{30.0, 20.0, -12.0};
    for (int i = 0; i < 3000 && ShownPosition(view) != lineStart; ++i)
        tick();
    ASSERT_EQ(ShownPosition(view), lineStart);
    platform::SetPreparationMoveHandler(previous);

    // The line runs on from there: X towards 50 at Y20 Z-12; held half-way.
    click(ButtonWithCode(view, CodeCycleStart));
    for (int i = 0; i < 3000 && ShownPosition(view)[0] < 40.0; ++i)
        tick();
    click(ButtonWithCode(view, CodeFeedHold));
    for (int i = 0; i < 50; ++i)
        tick();
    const std::array<double, 3> held = ShownPosition(view);
    EXPECT_GT(held[0], 40.0);
    EXPECT_LT(held[0], 50.0);
    EXPECT_EQ(held[1], 20.0);
    EXPECT_EQ(held[2], -12.0);

    // Zero Y, then Zero All: the work DROs read 0 where the machine stands.
    click(ButtonWithCode(view, CodeZeroX + 1));
    tick();
    EXPECT_EQ(ShownPosition(view), (std::array<double, 3>{held[0], 0.0, -12.0}));
    click(ButtonWithCode(view, CodeZeroAll));
    tick();
    EXPECT_EQ(ShownPosition(view), origin);

    // Goto Zero: Z up to the safe height (work Z5), and down to 0 last; X and Y stay.
    click(ButtonWithCode(view, CodeGotoZero));
    double highest = -1;
    std::array<double, 3> p = origin;
    for (int i = 0; i < 3000; ++i)
    {
        tick();
        p = ShownPosition(view);
        highest = std::max(highest, p[2]);
        EXPECT_EQ(p[0], 0.0);
        EXPECT_EQ(p[1], 0.0);
        if (highest > 4.5 && p[2] == 0.0) break;
    }
    // The DROs are read once a tick: the top of the lift is seen within a tick's travel.
    EXPECT_GT(highest, 4.5);
    EXPECT_LE(highest, 5.0);
    EXPECT_EQ(p, origin);
    s.app.ExitInstance();
}

// On its own real-time thread the device moves the machine with no help from the
// test: an MDI move ends at its target within a bounded wait, and the view's end
// stops the kernel before the engine goes.
TEST(Startup, TheVirtualDeviceRunsOnItsOwnThread)
{
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    ASSERT_NE(s.app.MotionDevice, nullptr);
    std::shared_ptr<platform::VirtualMotionDevice> device = s.app.MotionDevice;
    ASSERT_TRUE(engine.DriverPresent);
    ASSERT_TRUE(device->Started());
    Vexa1Button* reset = ButtonWithCode(view, CodeReset);
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton); // out of the start-up emergency
    view.ServiceTick();
    ASSERT_TRUE(view.Machine().ExecuteLine("G0 X2 Y-1", -1)) << view.Machine().StatusLine();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool moved = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        view.ServiceTick();
        moved = !engine.IsMachineBusy() && engine.Block.Axes[0].Position == int(2 * engine.StepsPerUnit[0]);
        if (moved) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(moved) << "X stands at " << engine.Block.Axes[0].Position;
    EXPECT_EQ(engine.Block.Axes[1].Position, int(-1 * engine.StepsPerUnit[1]));
    s.app.ExitInstance();
    EXPECT_FALSE(device->Started());
    // The next engine in this process finds no stale device.
    int error = 0;
    EXPECT_EQ(platform::OpenDeviceByInterface(platform::MotionDriverInterface, 0, error), nullptr);
}

// The engine's register-image socket is serviced by the event loop as soon as it
// is readable, between ticks. Only loopback is used: the socket is bound to
// 127.0.0.1 and the reply goes to the test's own socket, never broadcast.
TEST(Startup, TheEngineSocketIsServicedFromTheEventLoop)
{
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    ASSERT_TRUE(engine.OpenUdpSocket(0, "127.0.0.1")) << engine.Socket.LastMessage;
    platform::DatagramSocket peer;
    ASSERT_TRUE(peer.Open(0, "127.0.0.1"));
    engine.IoImage.ReplyTarget = {"127.0.0.1", peer.LocalPort()};
    engine.IoImages.SetOutput(127, 0x1234);
    view.ServiceTick(); // the tick finds the socket open and watches it

    auto replyWithin = [&](int ms, std::vector<unsigned char>& reply)
    {
        const bool got = QTest::qWaitFor([&] { return peer.WaitReadable(0); }, ms);
        reply.assign(600, 0);
        reply.resize(got ? size_t(std::max(peer.Receive(reply.data(), reply.size()), 0)) : 0);
        return got;
    };
    std::vector<unsigned char> reply;
    // Any size but 256 is no poll: nothing comes back.
    for (int size : {0, 1, 255, 257, 512})
    {
        std::vector<unsigned char> poll(size_t(size), 0);
        ASSERT_TRUE(peer.SendTo(poll.data(), poll.size(), "127.0.0.1", engine.Socket.Raw().LocalPort()));
        EXPECT_FALSE(replyWithin(150, reply)) << size;
    }
    unsigned char poll[256] = {};
    ASSERT_TRUE(peer.SendTo(poll, sizeof poll, "127.0.0.1", engine.Socket.Raw().LocalPort()));
    ASSERT_TRUE(replyWithin(5000, reply));
    ASSERT_EQ(reply.size(), 256u);
    EXPECT_EQ(reply[254], 0x34);
    EXPECT_EQ(reply[255], 0x12);
    s.app.ExitInstance();
}

// A program that ends without ExitInstance (an exception on the way out) still takes
// its engine down before the profile store, so the engine's settings reach the file.
TEST(Startup, AnEndWithoutExitInstanceStillSavesTheEngineSettings)
{
    Start s(2, 1);
    {
        CMainApp app;
        app.ProgramFolder = s.folder.Path();
        app.StartTimer = false;
        app.UseSessionBus = false;
        app.ChooseProfile = s.app.ChooseProfile;
        app.ShowLegalNotice = s.app.ShowLegalNotice;
        ASSERT_EQ(app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    }
    XmlProfile after((s.folder.dir / "Vexa3Mill.xml").string());
    EXPECT_EQ(after.GetString("Preferences", "m_SafeZ", "missing"), "0");
}

// Brevond was killed while it put a screen set in place: its new screen set stands in the
// program folder with the record of the install. The start takes it back before the screens
// are read and tells the operator in a box, which stands whatever the start's emergency
// says on the status line; the error log keeps the same words.
TEST(Startup, AStoppedInstallIsToldInABoxAtTheStart)
{
    Start s(2, 1);
    const std::string folder = s.folder.dir.string();
    ASSERT_TRUE(platform::WriteFileWhole(folder + "/Stopped.set", "a screen set half installed"));
    platform::InstallJournal journal;
    journal.Package = "/home/op/Stopped.kvs";
    journal.Tag = "Ab12Cd";
    journal.Placing = true;
    platform::InstallJournal::File placed;
    placed.Target = "Stopped.set";
    placed.Temporary = platform::TemporaryBeside(placed.Target, journal.Tag);
    placed.Written = platform::MarkOf(folder + "/Stopped.set");
    placed.Size = placed.Written.Size;
    journal.Files = {placed};
    std::string error;
    ASSERT_TRUE(platform::WriteInstallJournal(folder, journal, error)) << error;

    std::vector<std::string> asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box || !box->isVisible()) return;
                         asked.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                         box->button(QMessageBox::Ok)->click();
                     });
    answer.start(10);
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    for (int tick = 0; tick < 10; ++tick)
        s.app.View->ServiceTick();
    answer.stop();

    const std::string told =
        "The install of /home/op/Stopped.kvs by Brevond did not finish; it was taken back: 1 "
        "new file removed. The folder is as it was before.";
    EXPECT_EQ(asked, std::vector<std::string>{"Brevond: " + told});
    EXPECT_FALSE(fs::exists(folder + "/Stopped.set"));
    EXPECT_FALSE(fs::exists(folder + "/" + platform::InstallJournalName));
    std::string log;
    ASSERT_TRUE(platform::ReadFileWhole(folder + "/LastErrors.txt", log));
    EXPECT_NE(log.find(told), std::string::npos) << log;
    s.app.ExitInstance();
}

TEST(Startup, RefusalsEndTheProgram)
{
    {
        Start s(1, 0); // the legal notice is refused: the program ends with 255 and says why
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Refused);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.app.ExitCode, -1);
        EXPECT_NE(said.find("the legal notice was not agreed to"), std::string::npos) << said;
    }
    {
        Start s(2, 0);
        s.app.ChooseProfile = []() -> std::optional<std::string> { return std::nullopt; }; // Cancel
        EXPECT_EQ(s.app.InitInstance({}), CMainApp::Outcome::Refused);
        EXPECT_EQ(s.app.ExitCode, 0);
        EXPECT_FALSE(fs::exists(s.folder.dir / "xmlbackups")); // nothing touched before the choice
    }
    {
        // With "Syskey1" = 1 the notice is not shown; a second instance is refused.
        Start s(1, 0);
        {
            XmlProfile p((s.folder.dir / "Vexa3Mill.xml").string());
            p.WriteInt("Preferences", "Syskey1", 1);
        }
        ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
        EXPECT_EQ(s.noticeShown, 0);
        CMainApp second;
        second.ProgramFolder = s.folder.Path();
        EXPECT_EQ(second.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Refused);
        s.app.ExitInstance();
    }
}

namespace
{
// The automation tests talk to a session bus of their own: ctest starts them under
// dbus-run-session, never on the desktop's bus.
bool HaveOwnSessionBus()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    ADD_FAILURE() << "no session bus: run these tests under dbus-run-session (Debian package dbus-daemon)";
    return false;
}

// A second connection plays the other program.
struct BusClient
{
    QDBusConnection Connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
    ~BusClient() { QDBusConnection::disconnectFromBus("client"); }
    QDBusMessage Call(const char* method, const QVariantList& args)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(DocumentService, DocumentPath, DocumentInterface, method);
        m.setArguments(args);
        // The document answers on this thread: wait with the event loop running.
        return Connection.call(m, QDBus::BlockWithGui, 5000);
    }
};
} // namespace

TEST(AutomationDocument, LoadsAndClosesAFileOverDBus)
{
    if (!HaveOwnSessionBus()) return;
    TestApp();
    FakeMachine machine;
    CVexa4Doc doc(machine);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(doc.Register(bus));
    BusClient client;
    QDBusMessage reply = client.Call("LoadGCodeFile", {QString("/tmp/part.tap")});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(machine.Calls, (std::vector<std::string>{"Close", "Load /tmp/part.tap"}));
    reply = client.Call("CloseFile", {});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(machine.Calls.back(), "Close");
    // A method the document does not offer is an error for the caller, nothing more.
    EXPECT_EQ(client.Call("Format", {}).type(), QDBusMessage::ErrorMessage);
    bus.unregisterService(DocumentService);
    bus.unregisterObject(DocumentPath);
}

// Every test runs in a folder of its own that the test registration gives it: a
// whole start and exit of the program, window placement included, leaves the user's
// own settings and folders as they were.
TEST(TestFolder, AStartAndExitWriteOnlyInsideTheTestFolder)
{
    const char* root = std::getenv("CORVANE_TEST_SCRATCH");
    if (!root) GTEST_SKIP() << "run it through ctest: the test registration gives each test its folder";
    const std::string inside = std::string(root) + "/";
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
    {
        const char* value = std::getenv(var);
        ASSERT_NE(value, nullptr) << var;
        EXPECT_EQ(std::string(value).rfind(inside, 0), 0u) << var << "=" << value;
    }
    // The run-time folder holds sockets, whose paths are short: a private folder of the
    // tests' own under /tmp, whatever the depth of the checkout.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(std::string(runtime).rfind("/tmp/corvane-run-", 0), 0u) << runtime;
    EXPECT_EQ(fs::status(runtime).permissions(), fs::perms::owner_all) << runtime;

    // The user's own places, as the account names them, and what lies there now.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path home = account->pw_dir;
    const fs::path userSettings = home / ".config" / "Corvane CNC Application" / "Corvane CNC.conf";
    const std::vector<fs::path> places = {home, home / ".config", home / ".local" / "share", home / ".cache",
                                          "/tmp"};
    // The caches the program's libraries keep (Mesa's shaders, fontconfig's and Qt's own) are
    // looked at file by file.
    const fs::path userCache = home / ".cache";
    auto look = [&]
    {
        std::map<std::string, fs::file_time_type> seen;
        std::error_code ec;
        for (const auto& place : places)
            for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec))
                seen[it->path().string()] = it->last_write_time(ec);
        for (const char* cache : {"mesa_shader_cache", "mesa_shader_cache_db", "fontconfig", "qtshadercache"})
            for (fs::recursive_directory_iterator it(userCache / cache, ec), end; !ec && it != end;
                 it.increment(ec))
                seen[it->path().string()] = it->last_write_time(ec);
        if (fs::exists(userSettings, ec)) seen[userSettings.string()] = fs::last_write_time(userSettings, ec);
        return seen;
    };
    const auto before = look();

    {
        Start s(2, 1);
        ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
        s.app.View->ServiceTick();
        s.app.ExitInstance();
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(fs::exists(fs::path(config) / "Corvane CNC Application" / "Corvane CNC.conf"));

    // The user's settings file is untouched, and no file or folder of this test (they
    // carry its process number) appeared in the user's places.
    const auto after = look();
    const auto settingsBefore = before.find(userSettings.string()),
               settingsAfter = after.find(userSettings.string());
    EXPECT_EQ(settingsBefore == before.end(), settingsAfter == after.end());
    if (settingsBefore != before.end() && settingsAfter != after.end())
    {
        EXPECT_EQ(settingsBefore->second, settingsAfter->second);
    }
    // The tests name their folders "<what>-<process number>[-<n>]": a whole field.
    const std::string pid = std::to_string(::getpid());
    auto ours = [&](const std::string& name)
    {
        std::stringstream fields(name);
        std::string field;
        while (std::getline(fields, field, '-'))
            if (field == pid) return true;
        return false;
    };
    for (const auto& [path, time] : after)
    {
        if (!before.count(path))
        {
            EXPECT_FALSE(ours(fs::path(path).filename().string())) << path;
        }
    }
    // Nothing at all appears in the user's cache, and no cache file of those libraries changes.
    for (const auto& [path, time] : after)
    {
        if (path.rfind(userCache.string() + "/", 0) != 0) continue;
        const auto was = before.find(path);
        const bool deep = fs::path(path).parent_path() != userCache;
        if (was == before.end())
        {
            ADD_FAILURE() << "new in the user's cache: " << path;
        }
        else if (deep && was->second != time)
        {
            ADD_FAILURE() << "changed in the user's cache: " << path;
        }
    }
}

// Another program asks the running Corvane for files it cannot run: each answer is
// an error carrying the reason the operator reads on the status line at the same
// time, and nothing hangs. A good file then loads; while it runs, loading and
// closing are refused to the caller as well.
TEST(AutomationDocument, AFailedLoadAnswersTheCallerWithItsReason)
{
    if (!HaveOwnSessionBus()) return;
    Start s(2, 1);
    s.app.UseSessionBus = true;
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    struct ExitAtEnd
    {
        CMainApp& App;
        ~ExitAtEnd() { App.ExitInstance(); }
    } exitAtEnd{s.app};
    CVexa4View& view = *s.app.View;
    MachineLink& machine = view.Machine();
    MotionEngine& engine = static_cast<EngineMachine&>(machine).Engine();
    // Every load first draws the tool path in a run of its own, and the start-up's load
    // leaves the run state set until the first tick: tick until the machine is idle.
    auto drawToolPath = [&]
    {
        for (int tick = 0; tick < 100 && (engine.ToolPathRegenerating || machine.RunState() != 0); ++tick)
            view.ServiceTick();
    };
    EXPECT_EQ(machine.LoadedFile(), (s.folder.dir / "GCode" / "Demo.tap").string());
    drawToolPath();
    auto write = [&](const char* name, const std::string& bytes)
    {
        std::ofstream((s.folder.dir / name).string(), std::ios::binary) << bytes;
        return (s.folder.dir / name).string();
    };
    const std::string fifo = (s.folder.dir / "fifo.tap").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto statusShown = [&](const std::string& text)
    {
        view.ServiceTick();
        for (auto& c : view.Controls)
            if (auto* l = c->As<Labels>(); l && l->Text() == QString::fromStdString(text)) return true;
        return false;
    };

    BusClient client;
    const std::pair<std::string, std::string> refused[] = {
        {(s.folder.dir / "missing.tap").string(), "Cannot load missing.tap: No such file or directory"},
        {(s.folder.dir / "GCode").string(), "Cannot load GCode: it is a folder"},
        {fifo, "Cannot load fifo.tap: not a regular file"},
        {write("empty.tap", ""), "Cannot load empty.tap: the file is empty"},
        {write("bom.tap", "\xEF\xBB\xBFG0 X1\nM30\n"),
         "Cannot load bom.tap: it starts with a UTF-8 byte-order mark; save it as plain text without one"},
        {write("nul.tap", std::string("G0 X1\nG1 X10\0Y20\nM30\n", 21)),
         "Cannot load nul.tap: line 2 holds a NUL byte; the file is damaged"},
    };
    for (const auto& [path, reason] : refused)
    {
        const QDBusMessage reply = client.Call("LoadGCodeFile", {QString::fromStdString(path)});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << path;
        EXPECT_EQ(reply.errorMessage().toStdString(), reason);
        EXPECT_TRUE(statusShown(reason)) << reason;
        // The document closes the current file first; the failed load leaves none.
        EXPECT_EQ(machine.LoadedFile(), "No File Loaded.");
    }

    // Longer than the planner takes in at once, so that it is still running below.
    std::string moves = "G21 G90 F100\n";
    for (int i = 1; i <= 200; ++i)
        moves += "G1 X" + std::to_string(i % 2) + "\n";
    const std::string part = write("part.tap", moves + "M30\n");
    QDBusMessage reply = client.Call("LoadGCodeFile", {QString::fromStdString(part)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(machine.LoadedFile(), part);

    // Running (Cycle Start pressed; the device's clock stands still, so it stays
    // running), then the other program asks.
    Vexa1Button* cycleStart = ButtonWithCode(view, CodeCycleStart);
    Vexa1Button* reset = ButtonWithCode(view, CodeReset);
    ASSERT_TRUE(cycleStart && reset);
    drawToolPath();
    // Out of the start-up's emergency, as the operator leaves it: Reset on the screen.
    QTest::mouseClick(reset, Qt::LeftButton);
    view.ServiceTick();
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    view.ServiceTick();
    ASSERT_EQ(machine.RunState(), 1) << machine.StatusLine();
    reply = client.Call("CloseFile", {});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage().toStdString(), "Press Stop prior to unloading file.");
    reply = client.Call("LoadGCodeFile", {QString::fromStdString(write("next.tap", "G0 X1\n"))});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage().toStdString(), "Press Stop prior to loading file.");
    EXPECT_EQ(machine.LoadedFile(), part);

    // A program read to its end (M30) whose move the machine has still to make: the run
    // goes on, the Running LED stays lit and closing is refused all the same.
    Vexa1Button* stop = ButtonWithCode(view, CodeStop);
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_NE(s.app.MotionDevice, nullptr);
    for (int tick = 0; tick < 100 && engine.MachineMoving(); ++tick)
    {
        s.app.MotionDevice->Advance(s.app.MotionDevice->KernelFrequency() / 10);
        view.ServiceTick();
    }
    ASSERT_FALSE(engine.MachineMoving());
    const std::string shortPart = write("short.tap", "G21 G90 F100\nG1 X30\nM30\n");
    reply = client.Call("LoadGCodeFile", {QString::fromStdString(shortPart)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    drawToolPath();
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    for (int tick = 0; tick < 3; ++tick)
        view.ServiceTick();
    ASSERT_EQ(machine.RunState(), 0) << "every line read";
    EXPECT_TRUE(machine.GetLedState(804));
    reply = client.Call("CloseFile", {});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage().toStdString(), "Press Stop prior to unloading file.");
    EXPECT_EQ(machine.LoadedFile(), shortPart);
    QDBusConnection::sessionBus().unregisterService(DocumentService);
}

namespace
{
// The demo mill started on a profile that keeps changed tables and asks before it saves
// them at exit.
bool StartAskingAboutTables(Start& s)
{
    {
        XmlProfile profile((s.folder.dir / "Vexa3Mill.xml").string());
        profile.WriteString("Preferences", "OffPersist", "1");
        profile.WriteString("Preferences", "OffDialogs", "1");
        profile.Save();
    }
    s.app.DeviceManualClock = true;
    return s.app.InitInstance({"/p", "Vexa3Mill"}) == CMainApp::Outcome::Run;
}
} // namespace

// A fixture table that cannot be written at exit ("fixtures.dat" cannot be replaced): the
// operator is told after his Yes, and No to "End the program all the same?" keeps the
// program running with the table still marked as changed; once the file can be written
// the next exit saves it. An end nobody answers (a signal's) asks nothing, writes no file
// and leaves the reason in the error log. No old file stands in the folder's place, and
// neither box nor log says one is kept.
TEST(Startup, AFixtureTableThatCannotBeSavedAtExitIsToldAndTheExitCanBeCalledOff)
{
    Start s(2, 1);
    ASSERT_TRUE(StartAskingAboutTables(s));
    MotionEngine& engine = static_cast<EngineMachine&>(s.app.View->Machine()).Engine();
    const fs::path fixtures = s.folder.dir / "Macros" / "Vexa3Mill" / "fixtures.dat";
    fs::remove(fixtures);
    // A folder in the file's place: the rename over it fails (root writes anywhere).
    fs::create_directories(fixtures / "kept");
    engine.Fixtures.SetNativeOffset(0, 3, 5.0);
    engine.FixturesChanged = true;

    {
        platform::ScriptedResponder boxes;
        boxes.Answer(platform::IDYES); // End Session?
        boxes.Answer(platform::IDYES); // Fixture Save?
        boxes.Answer(platform::IDNO);  // End the program all the same?
        EXPECT_FALSE(s.app.Frame->close());
        EXPECT_TRUE(s.app.Frame->isVisible());
        const auto texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], "Fixture Save?");
        EXPECT_NE(texts[2].find("could not be saved; no fixtures.dat is written"), std::string::npos)
            << texts[2];
        EXPECT_NE(texts[2].find("End the program all the same?"), std::string::npos) << texts[2];
        EXPECT_EQ(boxes.Boxes()[2].Flags & platform::MB_TYPEMASK, platform::MB_YESNO);
        EXPECT_TRUE(engine.FixturesChanged);
    }
    {
        // The end a signal brings asks nobody: nothing is written and the log says why.
        platform::ScriptedResponder boxes;
        EXPECT_TRUE(s.app.View->Machine().SaveChangedTables(false));
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_TRUE(fs::exists(fixtures / "kept"));
        std::string log;
        platform::ReadFileWhole((s.folder.dir / "LastErrors.txt").string(), log);
        EXPECT_NE(log.find("Fixture table not saved, no file is written"), std::string::npos) << log;
    }
    fs::remove_all(fixtures);
    engine.FixturesChanged = true;
    {
        platform::ScriptedResponder boxes;
        boxes.AnswerAlways(platform::IDYES);
        s.app.Frame->close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.app.Frame->isVisible());
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"End Session?", "Fixture Save?"}));
    }
    s.app.ExitInstance();
    // Fixture 3's X: the first of its six doubles, after fixtures 1 and 2.
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileWhole(fixtures.string(), bytes));
    ASSERT_GE(bytes.size(), 3u * 48);
    double x = 0;
    std::memcpy(&x, bytes.data() + 2 * 48, sizeof x);
    EXPECT_EQ(x, 5.0);
}

// Work offsets zeroed from the screen, on a machine that asks at exit whether to keep
// them: the question comes while the main window still stands, in the program's own
// box, and the program then ends whole; Yes writes "fixtures.dat", No leaves it unwritten.
TEST(Startup, TheFixtureQuestionAtExitComesWhileTheWindowStands)
{
    for (const bool keep : {true, false})
    {
        SCOPED_TRACE(keep ? "Yes" : "No");
        Start s(2, 1);
        ASSERT_TRUE(StartAskingAboutTables(s));
        CVexa4View& view = *s.app.View;
        const fs::path fixtures = s.folder.dir / "Macros" / "Vexa3Mill" / "fixtures.dat";
        fs::remove(fixtures);
        QTest::mouseClick(ButtonWithCode(view, CodeReset), Qt::LeftButton);
        view.ServiceTick();
        QTest::mouseClick(ButtonWithCode(view, CodeZeroAll), Qt::LeftButton);
        view.ServiceTick();
        ASSERT_FALSE(fs::exists(fixtures)) << "kept only when the operator says so";

        // The operator answers the box the program shows.
        std::vector<std::string> asked;
        bool windowWhole = false;
        QTimer answer;
        QObject::connect(
            &answer, &QTimer::timeout,
            [&]
            {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return;
                asked.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
                windowWhole = s.app.View != nullptr && !s.app.View->Controls.empty();
                QTest::mouseClick(box->button(keep ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
            });
        answer.start(10);

        // The window is closed (the operator has agreed to end the session), and the
        // program ends as its main loop returns.
        s.app.Frame->ExitConfirmed = true;
        s.app.Frame->close();
        QCoreApplication::processEvents();
        s.app.ExitInstance();
        EXPECT_EQ(asked, std::vector<std::string>{"Fixtures changed: Fixture Save?"});
        EXPECT_TRUE(windowWhole);
        EXPECT_EQ(fs::exists(fixtures), keep);
    }
}

// The main window's place kept at the end of a session, with the screen it was kept on: on a
// screen of another size (a session on a 1024 x 768 screen, then a larger one) the window opens
// maximised as at a first start, so that the screens are whole; on the same screen a window
// left smaller than the screen comes back as it was left.
TEST(Startup, AWindowKeptOnAnotherScreenOpensMaximised)
{
    TestApp(); // the screens are known once the application stands
    // The user's settings in a folder of this process's own: the test binary's other cases run
    // at the same time in other processes and keep their own window's place at their end.
    const fs::path own = fs::temp_directory_path() / ("window-place-" + std::to_string(::getpid()));
    fs::remove_all(own);
    fs::create_directories(own);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(own.string()));
    QSettings settings("Corvane CNC Application", "Corvane CNC");
    const auto keep = [&](const QRect& window, const QRect& screen)
    {
        settings.beginGroup("Window");
        settings.setValue("show", 1);
        settings.setValue("left", window.left());
        settings.setValue("top", window.top());
        settings.setValue("right", window.right() + 1);
        settings.setValue("bottom", window.bottom() + 1);
        settings.setValue("workleft", screen.left());
        settings.setValue("worktop", screen.top());
        settings.setValue("workright", screen.right() + 1);
        settings.setValue("workbottom", screen.bottom() + 1);
        settings.endGroup();
        settings.sync();
    };
    const QRect here = QGuiApplication::primaryScreen()->availableGeometry();
    // Smaller than this screen, and whole on it.
    const QRect window(here.left(), here.top(), here.width() - 40, here.height() - 40);
    struct
    {
        const char* what;
        QRect screen;
        bool maximised;
    } cases[] = {
        {"kept on a screen 200 pixels larger each way", here.adjusted(0, 0, 200, 200), true},
        {"kept on this screen", here, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        keep(window, c.screen);
        Start s(2, 1);
        ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
        EXPECT_EQ(s.app.Frame->isMaximized(), c.maximised);
        if (!c.maximised)
        {
            EXPECT_EQ(s.app.Frame->normalGeometry().size(), window.size());
        }
        s.app.ExitInstance();
        // The session's end keeps the screen it ran on.
        settings.sync();
        settings.beginGroup("Window");
        EXPECT_EQ(settings.value("workright").toInt(), here.right() + 1);
        EXPECT_EQ(settings.value("workbottom").toInt(), here.bottom() + 1);
        settings.endGroup();
    }
    fs::remove_all(own);
}
