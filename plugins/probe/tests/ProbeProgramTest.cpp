// Probe in the whole program: loaded by the real host from the program folder's
// "PlugIns", its menu found by command id, its dialogs and the host's boxes answered
// by the test, the machine the virtual motion device with a probed part.

#include "ProbeRig.h"
#include "StandInProbe.h"

#include "app/MdiLine.h"
#include "engine/detail/HostServices.h"

#include <QMenu>
#include <QMenuBar>
#include <QCheckBox>
#include <QtTest/QTest>

#include <fstream>
#include <memory>
#include <sstream>

using probe_test::Click;
using probe_test::Dump;
using probe_test::MdiLineOf;
using probe_test::Place;
using probe_test::Press;
using probe_test::ProbeRig;
using probe_test::ReadFile;
using probe_test::ScanSettings;
using probe_test::Set;
using probe_test::StartScan;

namespace
{

const char* const DisplayName = "Probe-3d-Digitising-by-the-Corvane-developers-Version-2.00.046";

} // namespace

// Loaded from "PlugIns", named, enabled by the demo profile, with its menu on the
// first ten ids: nine items, the separators without ids, 7 and 8 grayed.
TEST(ProbeInProgram, LoadsWithItsMenu)
{
    ProbeRig r;
    ASSERT_GE(g_Plugins.Count, 1);
    const PluginSlot& slot = g_Plugins.Slots[0];
    EXPECT_EQ(slot.DisplayName, DisplayName);
    EXPECT_EQ(slot.Enabled, 1);
    EXPECT_EQ(slot.MotionDevice, 0);
    EXPECT_EQ(slot.MenuFirst, 6000);
    EXPECT_EQ(slot.MenuEnd, 6010);

    QMenuBar* bar = r.start.app.Frame->menuBar();
    ASSERT_NE(bar, nullptr);
    QMenu* menu = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == "&3d Probing") menu = a->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(bar->actions().back()->menu(), menu) << "appended at the end";
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 9);
    const char* texts[] = {"&Probe Object", "&Center of Hole", "", "&Get Point1", "&Get Point2",
                           "&Get Point3", "", "&Center 3-points", "&Rotate system 3-points"};
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->isSeparator(), texts[i][0] == 0);
        if (items[i]->isSeparator()) continue;
        EXPECT_EQ(items[i]->text(), texts[i]);
        EXPECT_EQ(items[i], r.Action(i));
        EXPECT_EQ(items[i]->isEnabled(), i != 7 && i != 8);
    }
    EXPECT_EQ(r.Action(9), nullptr);
}

// A bore of radius 7 at (3, -2), the probe inside it: after Cycle Start the machine
// ends at the bore's centre, the program stopped.
TEST(ProbeInProgram, CenterOfHole)
{
    ProbeRig r;
    Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(1);
    EXPECT_EQ(r.dialogsSeen, std::vector<std::string>{"OkayToMove"});
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes[0], "Probe should now be IN the hole and ready to measure X&Y..Continue?");
    EXPECT_EQ(r.handed.Buttons, std::vector<int>{169});
    for (int i = 0; i < 5; ++i)
        r.Tick();
    EXPECT_TRUE(r.handed.Lines.empty()) << "nothing moves before Cycle Start";

    // The box says the machine is in the centre: it stands there when the box shows.
    double atBoxX = 0, atBoxY = 0;
    bool movingAtBox = true;
    auto boxes = platform::SetMessageBoxHandler(nullptr);
    platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, unsigned flags)
        {
            if (text == " X/Y Axis are now in center of hole.")
            {
                atBoxX = r.Program(0);
                atBoxY = r.Program(1);
                movingAtBox = !(r.engine->Planner.IsDone() && RingEmpty(r.engine->Block));
                for (int a = 0; a < 6; ++a)
                    movingAtBox = movingAtBox || r.engine->Block.Axes[a].GeneratorActive;
            }
            return boxes(text, caption, flags);
        });
    r.engine->CycleStart();
    ASSERT_TRUE(r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == " X/Y Axis are now in center of hole."; }))
        << (r.boxes.empty() ? "" : r.boxes.back()) << Dump(r);
    const double unit = 1.0 / r.engine->StepsPerUnit[0];
    EXPECT_NEAR(atBoxX, 3.0, 2 * unit);
    EXPECT_NEAR(atBoxY, -2.0, 2 * unit);
    EXPECT_FALSE(movingAtBox);
    for (int i = 0; i < 20; ++i)
        r.Tick();
    const double step = 1.0 / r.engine->StepsPerUnit[0];
    EXPECT_NEAR(r.Program(0), 3.0, 2 * step);
    EXPECT_NEAR(r.Program(1), -2.0, 2 * step);
    EXPECT_EQ(r.handed.Buttons, (std::vector<int>{169, 1003}));
    EXPECT_EQ(r.engine->Block.RunState, 0);
    ASSERT_GE(r.handed.Lines.size(), 8u);
    EXPECT_EQ(r.handed.Lines[0], "G31X100.0000");
}

TEST(ProbeInProgram, CenterOfHoleWithNoEdgeInReach)
{
    ProbeRig r;
    Place(r, [](double, double, double) { return false; });
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(1);
    r.engine->CycleStart();
    // Its own words first; the line after them names the step (judged where that is tested).
    ASSERT_TRUE(r.TickUntil(
        [&] { return !r.boxes.empty() && r.boxes.back().rfind("Could not find hole edge\n", 0) == 0; }));
    const size_t lines = r.handed.Lines.size();
    for (int i = 0; i < 20; ++i)
        r.Tick();
    EXPECT_EQ(r.handed.Lines.size(), lines) << "the sequence ended";
}

// The start box's Yes lets the sequence move: Enter and Space pressed without a choice, and
// Esc, answer No, and Cycle Start then moves nothing.
TEST(ProbeInProgram, TheStartBoxAnswersNoToEnterSpaceAndEsc)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape})
    {
        SCOPED_TRACE(std::unique_ptr<char[]>(QTest::toString(key)).get());
        ProbeRig r;
        Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
        r.dialogs["OkayToMove"] = [key](QDialog* d)
        {
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key);
            if (!d->isVisible()) return;
            ADD_FAILURE() << "the key left the box open";
            d->reject();
        };
        r.Choose(1);
        EXPECT_EQ(r.dialogsSeen, std::vector<std::string>{"OkayToMove"});
        r.engine->CycleStart();
        for (int i = 0; i < 10; ++i)
            r.Tick();
        EXPECT_TRUE(r.handed.Lines.empty()) << "the sequence did not start";
        r.engine->Stop();
    }
}

// A Center of Hole is the sequence's own motion, not a run of a program: however it ended
// (found the centre, found no edge, held on a soft limit, stopped, the emergency), and with the
// machine moved by hand since, the next Center of Hole starts at its Cycle Start, and so does a
// program loaded after it. None of them meets a rule of a run that never was.
TEST(ProbeInProgram, CenterOfHoleEndedAnyWayLeavesTheNextCycleStartFree)
{
    struct Ending
    {
        const char* Name;
        bool Edge;                                 // the bore is there
        std::function<void(ProbeRig&)> DuringMove; // done once the first probing move runs
    };
    const Ending endings[] = {
        {"found the centre", true, nullptr},
        {"found no edge", false, nullptr},
        {"held on a soft limit", true,
         [](ProbeRig& r)
         {
             DriverBlock& b = r.engine->Block;
             b.Referenced[0] = 1;
             b.SoftMax[0] = b.Axes[0].Position + int32_t(std::lround(2.0 * r.engine->StepsPerUnit[0]));
             b.SoftMin[0] = INT32_MIN / 2;
             b.SoftLimitsOn = 1;
         }},
        {"stopped", true, [](ProbeRig& r) { r.engine->Stop(); }},
        {"the emergency", true, [](ProbeRig& r) { r.engine->Block.Inputs[InEStop].State = 1; }},
    };
    const std::string refused = "Cycle Start refused";
    for (const Ending& end : endings)
    {
        SCOPED_TRACE(end.Name);
        ProbeRig r;
        Place(r, [&](double x, double y, double) { return end.Edge && std::hypot(x - 3.0, y + 2.0) >= 7.0; });
        r.dialogs["OkayToMove"] = Press(6);
        r.Choose(1);
        r.engine->CycleStart();
        ASSERT_TRUE(r.TickUntil([&] { return !r.handed.Lines.empty(); }, 50)) << Dump(r);
        if (end.DuringMove)
        {
            for (int i = 0; i < 3; ++i)
                r.Tick();
            end.DuringMove(r);
        }
        // The sequence ends with its box (the emergency's once it is left with Reset).
        const size_t boxes = r.boxes.size();
        ASSERT_TRUE(r.TickUntil([&] { return r.boxes.size() > boxes; }, 3000)) << Dump(r);
        r.engine->Block.SoftLimitsOn = 0;
        r.engine->Block.Inputs[InEStop].State = 0;
        if (r.engine->Block.Emergency) r.Reset();
        for (int i = 0; i < 10; ++i)
            r.Tick();

        // Moved by hand: an MDI move back into the bore, off where the sequence left the machine.
        ASSERT_TRUE(r.engine->ExecuteLine("G90G0X0Y0.5", 0));
        ASSERT_TRUE(r.TickUntil(
            [&] { return std::abs(r.Program(1) - 0.5) < 1e-6 && std::abs(r.Program(0)) < 1e-6; }, 400));
        for (int i = 0; i < 5; ++i)
            r.Tick();

        // The next Center of Hole moves at its Cycle Start.
        Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
        r.dialogs["OkayToMove"] = Press(6);
        r.Choose(1);
        const size_t lines = r.handed.Lines.size();
        r.engine->CycleStart();
        EXPECT_EQ(r.engine->StatusLine().rfind(refused, 0), std::string::npos) << r.engine->StatusLine();
        EXPECT_TRUE(r.TickUntil([&] { return r.handed.Lines.size() > lines; }, 50))
            << "the second Center of Hole did not move: " << r.engine->StatusLine();
        r.engine->Stop();
        ASSERT_TRUE(
            r.TickUntil([&] { return r.engine->Planner.IsDone() && RingEmpty(r.engine->Block); }, 400));
        for (int i = 0; i < 5; ++i)
            r.Tick();

        // A program loaded now starts at its Cycle Start.
        const std::string program = r.start.folder.dir.string() + "/hole.tap";
        std::ofstream(program) << "G91 G1 Y0.2 F100\nG90\nM30\n";
        ASSERT_TRUE(r.engine->LoadFile(program));
        ASSERT_TRUE(r.TickUntil([&] { return !r.engine->ToolPathRegenerating; }, 400));
        r.engine->CycleStart();
        EXPECT_EQ(r.engine->StatusLine().rfind(refused, 0), std::string::npos) << r.engine->StatusLine();
        EXPECT_EQ(r.engine->Block.RunState, RunRunning) << r.engine->StatusLine();
        r.engine->Stop();
        for (int i = 0; i < 5; ++i)
            r.Tick();
    }
}

namespace
{

// Jogs an axis (direction 0 positive) until done() or the bound, then stops it.
bool JogUntil(ProbeRig& r, int axis, int direction, const std::function<bool()>& done)
{
    r.engine->JogOn(axis, direction);
    const bool reached = r.TickUntil(done, 400);
    r.engine->JogOff(axis);
    for (int i = 0; i < 10; ++i)
        r.Tick();
    return reached;
}

void MoveTo(ProbeRig& r, double x, double y)
{
    r.engine->ExecuteLine("G90G0X" + std::to_string(x) + "Y" + std::to_string(y), 0);
    r.TickUntil([&] { return std::abs(r.Program(0) - x) < 1e-6 && std::abs(r.Program(1) - y) < 1e-6; }, 400);
    for (int i = 0; i < 5; ++i)
        r.Tick();
}

} // namespace

// Three points jogged against a bore of radius 1 at the origin, taken from the latches;
// the circle through them; collinear points; a capture with the probe pressed; Rotate.
TEST(ProbeInProgram, ThreePointsAndTheirCircle)
{
    ProbeRig r;
    Place(r, [](double x, double y, double) { return std::hypot(x, y) >= 1.0; });
    // The grayed items' commands, sent all the same, ask for the points first.
    auto notify = reinterpret_cast<NotifyFn>(::dlsym(r.library, "Notify"));
    EXPECT_FALSE(r.Action(7)->isEnabled());
    for (int id : {6007, 6008})
    {
        r.engine->SetStatus("");
        notify(id);
        EXPECT_EQ(r.engine->StatusLine(), "Fill Three Jog Points First!") << id;
    }

    struct Jog
    {
        int Axis, Direction;
    };
    const Jog jogs[] = {{1, 0}, {0, 0}, {1, 1}};
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        MoveTo(r, 0, 0);
        r.Action(3 + k)->trigger();
        EXPECT_EQ(r.engine->StatusLine(), "Jog Probe Active->Jog till probe finds Point #" + std::to_string(k + 1));
        EXPECT_EQ(r.engine->Block.Axes[0].GeneratorMode, 2);
        const std::string recorded = "Point #" + std::to_string(k + 1) + " Recorded";
        EXPECT_TRUE(JogUntil(r, jogs[k].Axis, jogs[k].Direction, [&] { return r.engine->StatusLine() == recorded; }));
        EXPECT_EQ(r.engine->Block.Axes[0].GeneratorMode, 0);
        EXPECT_TRUE(r.Action(3 + k)->isChecked());
        EXPECT_EQ(r.Action(7)->isEnabled(), k == 2);
        EXPECT_EQ(r.Action(8)->isEnabled(), k == 2);
    }

    // The probe still pressed: the capture changes only the status.
    r.Action(3)->trigger();
    EXPECT_EQ(r.engine->StatusLine(), " Probe Activated or Disabled. Command Ignored");
    EXPECT_EQ(r.engine->Block.Axes[0].GeneratorMode, 0);
    EXPECT_TRUE(r.Action(3)->isChecked());

    r.Action(8)->trigger();
    EXPECT_EQ(r.engine->StatusLine(), "Function not yet implemented.");

    QString shown[3];
    std::vector<std::string> refused;
    r.dialogs["Center"] = [&](QDialog* d)
    {
        for (int i = 0; i < 3; ++i)
            shown[i] = d->findChild<QLineEdit*>(QString::number(4175 + i))->text();
        // A centre the machine cannot reach, or no number, moves nothing and keeps the window.
        r.boxes.clear();
        for (const char* typed : {"1e300", "x"})
        {
            Set(d, 4175, typed);
            Click(d, 4178);
            EXPECT_TRUE(d->isVisible());
        }
        refused = r.boxes;
        Set(d, 4175, shown[0]);
        Click(d, 4178);
    };
    r.handed.Lines.clear();
    r.Action(7)->trigger();
    EXPECT_EQ(shown[0], "0");
    EXPECT_EQ(shown[1], "0");
    EXPECT_EQ(shown[2], "1");
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "X: \"1e300\" is refused; it must be a number from -2684354 to 2684354.",
                           "X: \"x\" is refused; it must be a number from -2684354 to 2684354."}));
    EXPECT_EQ(r.handed.Lines, std::vector<std::string>{"G90G01X0.0000Y0.0000"});
}

TEST(ProbeInProgram, CollinearPointsLoseTheirMarks)
{
    ProbeRig r;
    // A wall at Y 1: every point jogged along +Y from X -1, 0, 1 lies on it.
    Place(r, [](double, double y, double) { return y >= 1.0; });
    for (int k = 0; k < 3; ++k)
    {
        MoveTo(r, k - 1.0, 0);
        r.Action(3 + k)->trigger();
        const std::string recorded = "Point #" + std::to_string(k + 1) + " Recorded";
        ASSERT_TRUE(JogUntil(r, 1, 0, [&] { return r.engine->StatusLine() == recorded; })) << k;
    }
    ASSERT_TRUE(r.Action(7)->isEnabled());
    r.Action(7)->trigger();
    EXPECT_EQ(r.engine->StatusLine(), "Radius is Zero, points not on circle");
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(r.Action(3 + k)->isChecked()) << k;
    EXPECT_FALSE(r.Action(7)->isEnabled());
    EXPECT_TRUE(r.dialogsSeen.empty());
}

// The 4 x 4 scan with grid 1 over a stock top at Z -1.5 with a block at Z -0.5 over the
// quarter X, Y > 2.5: 25 points in the spiral order, the block climbed, "M41" and the
// end box; the digitise file holds every top point and the wall hits.
TEST(ProbeInProgram, ProbeObjectDigitisesAPart)
{
    ProbeRig r;
    auto top = [](double x, double y) { return x > 2.5 && y > 2.5 ? -0.5 : -1.5; };
    Place(r, [top](double x, double y, double z) { return z <= top(x, y); });
    r.dialogs["probeconfig"] = ScanSettings({{4164, "4"}, {4165, "4"}, {4166, "1"}, {4168, "-2"}, {4169, "0.05"},
                                             {4170, "600"}, {4172, "0"}, {4173, "0"}});
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(0);
    EXPECT_EQ(r.dialogsSeen, (std::vector<std::string>{"probeconfig", "OkayToMove"}));
    EXPECT_EQ(r.handed.Buttons, std::vector<int>{169});
    ASSERT_TRUE(r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == "Sequence complete..!"; }, 30000))
        << Dump(r);
    ASSERT_FALSE(r.handed.Lines.empty());
    EXPECT_EQ(r.handed.Lines.front(), "M40");
    EXPECT_GE(r.saveAsked, 1);
    EXPECT_EQ(r.handed.Lines.back(), "M41");
    for (int i = 0; i < 10; ++i)
        r.Tick();

    // The grid points in the order probed, from the G31 lines to them.
    std::vector<std::pair<int, int>> order;
    for (const std::string& line : r.handed.Lines)
    {
        double x = 0, y = 0;
        if (std::sscanf(line.c_str(), "G31X%lf Y%lf", &x, &y) == 2 || std::sscanf(line.c_str(), "G31X%lfY%lf", &x, &y) == 2)
        {
            const std::pair<int, int> p{int(std::lround(x)) - 2, int(std::lround(y)) - 2};
            if (order.empty() || order.back() != p) order.push_back(p);
        }
    }
    const std::vector<std::pair<int, int>> spiral{{0, 0},   {1, 0},  {1, 1},  {0, 1},  {-1, 1}, {-1, 0}, {-1, -1},
                                                  {0, -1},  {1, -1}, {2, -1}, {2, 0},  {2, 1},  {2, 2},  {1, 2},
                                                  {0, 2},   {-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2},
                                                  {-1, -2}, {0, -2}, {1, -2}, {2, -2}};
    EXPECT_EQ(order, spiral);
    for (const std::string& line : r.handed.Lines)
    {
        const bool known = line == "M40" || line == "M41" || line.rfind("G31X", 0) == 0 || line.rfind("G31Z", 0) == 0 ||
                           line.rfind("G0X", 0) == 0 || line.rfind("G0Z", 0) == 0 || line.rfind("G00Z", 0) == 0;
        EXPECT_TRUE(known) << line;
        if (line != "M40" && line != "M41")
        {
            EXPECT_EQ(line.back(), ' ') << line;
        }
    }

    // Every top point within a step of the shape, and the wall hits.
    const std::string file = ReadFile(r.digitiseFile);
    std::istringstream in(file);
    int tops = 0, walls = 0;
    const double step = 2.0 / r.engine->StepsPerUnit[0];
    for (std::string line; std::getline(in, line);)
    {
        double x, y, z;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3) << line;
        if (std::abs(z - top(x, y)) <= step && std::abs(x - std::round(x)) <= step && std::abs(y - std::round(y)) <= step)
            ++tops;
        else
        {
            EXPECT_TRUE(std::abs(x - 2.5) <= step || std::abs(y - 2.5) <= step) << line;
            ++walls;
        }
    }
    EXPECT_EQ(tops, 25) << file;
    EXPECT_GE(walls, 1) << file;
}

namespace
{
// Probe Object over 2 x 2 with grid 1, down to Z -2, started at once; the probe counts as
// stuck above the height given.
void StartSmallScan(ProbeRig& r, const QString& stuck = "0")
{
    r.dialogs["probeconfig"] = ScanSettings({{4164, "2"},
                                             {4165, "2"},
                                             {4166, "1"},
                                             {4168, "-2"},
                                             {4169, "0.05"},
                                             {4170, "600"},
                                             {4172, "0"},
                                             {4173, stuck}});
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(0);
}
} // namespace

// A probe that stays pressed after its first touch, for any number of ticks from none
// to past the whole retract and climb (a sticky stylus, or a switch that bounces):
// whenever it lets go, the scan goes on and ends. No probe move is left running on
// its own, and a G31 that ends without a touch afterwards ends.
TEST(ProbeInProgram, ProbeObjectGoesOnWhenTheRetractLeavesTheProbePressed)
{
    ProbeRig r;
    Place(r, [](double, double, double z) { return z <= -1.0; });
    for (int held = 0; held <= 24; ++held)
    {
        SCOPED_TRACE("probe held " + std::to_string(held) + " ticks after its first touch");
        r.boxes.clear();
        r.handed.Lines.clear();
        r.macrosServed = 0;
        StartSmallScan(r);
        int touchedAt = -1, ticks = 0;
        const bool done = r.TickUntil(
            [&]
            {
                ++ticks;
                if (touchedAt < 0 && r.engine->Block.Inputs[InProbe].State == 1)
                {
                    touchedAt = ticks;
                    r.device->ProbeContact = true;
                }
                if (touchedAt >= 0 && ticks - touchedAt >= held) r.device->ProbeContact = false;
                return !r.boxes.empty() && r.boxes.back() == "Sequence complete..!";
            },
            3000);
        r.device->ProbeContact = false;
        ASSERT_TRUE(done) << Dump(r);
        ASSERT_GE(touchedAt, 0);
        for (int a = 0; a < 6; ++a)
        {
            EXPECT_EQ(r.engine->Block.Axes[a].GeneratorActive, 0) << a;
            EXPECT_EQ(r.engine->Block.Axes[a].ProbeStop, 0) << a;
        }
        // A probe move that meets nothing ends at its target, and the next line runs.
        r.engine->ExecuteLine("G90G0Z0", 0);
        r.engine->ExecuteLine("G31X0.5Y0.5Z0.5F600", 0);
        r.engine->ExecuteLine("G0Z0", 0);
        ASSERT_TRUE(r.TickUntil(
            [&]
            {
                return r.engine->EngineIdle && std::abs(r.Program(2)) < 1e-6 &&
                       std::abs(r.Program(0) - 0.5) <= 2.0 / r.engine->StepsPerUnit[0];
            },
            400))
            << "the G31 without a touch hung" << Dump(r);
        MoveTo(r, 0, 0);
    }
}

// The climb's race, at every tick of a probe move and its stop: what Probe's climb does
// (the motion wait and the axes' stop-on-probe and jog flags cleared, its next line
// handed over) while the move still runs or stops. The move still ends where the
// probe touches, the next line runs after it, and a G31 that meets nothing ends.
TEST(ProbeInProgram, AProbeMoveEndsWhateverClearsItsFlagsWhileItRuns)
{
    ProbeRig r;
    Place(r, [](double, double, double z) { return z <= -1.0; });
    const auto atRest = [&]
    {
        bool moving = !r.engine->EngineIdle;
        for (int a = 0; a < 6; ++a)
            moving = moving || r.engine->Block.Axes[a].GeneratorActive || r.engine->Block.Axes[a].ProbeStop;
        return !moving;
    };
    // At 60 units a minute the probe meets the part a second into the move.
    for (int at = 0; at <= 14; ++at)
    {
        SCOPED_TRACE("flags cleared " + std::to_string(at) + " ticks into the move");
        r.engine->ExecuteLine("G90G31Z-2F60", 0);
        for (int i = 0; i < at; ++i)
            r.Tick();
        // As Probe's host record reaches them: the "jog-active" byte is the generator's.
        r.engine->WaitMask = 0;
        for (int a = 0; a < 6; ++a)
        {
            r.engine->Block.Axes[a].ProbeStop = 0;
            r.engine->Block.Axes[a].GeneratorActive = 0;
        }
        r.engine->ExecuteLine("G00Z0.5", 0);
        ASSERT_TRUE(r.TickUntil([&] { return atRest() && std::abs(r.Program(2) - 0.5) < 1e-6; }, 600))
            << "the probe move or the climb after it did not end" << Dump(r);
        r.engine->ExecuteLine("G31X0.5Z0.8F600", 0);
        r.engine->ExecuteLine("G0X0Z0", 0);
        ASSERT_TRUE(r.TickUntil(
            [&] { return atRest() && std::abs(r.Program(0)) < 1e-6 && std::abs(r.Program(2)) < 1e-6; }, 600))
            << "the G31 without a touch hung" << Dump(r);
    }
}

// A plug-in (or a macro) that waits for the engine to be idle goes on from where the
// machine stands: in the tick the engine first reads idle after a move, the axis is on
// the move's end and the position the plug-in reads says so, wherever in the tick the
// move ended (ends a fraction of a tick apart at 10 units a second).
TEST(ProbeInProgram, APlugInSeesTheEngineIdleOnlyWithTheAxesWhereTheMoveEnded)
{
    ProbeRig r;
    struct Seen
    {
        bool Idle;
        double Work;
        int32_t Steps;
    };
    std::vector<Seen> seen;
    const int slot = g_Plugins.Count;
    ASSERT_LT(slot, PluginTableState::MaxSlots);
    g_Plugins.Slots[slot] = PluginSlot{};
    g_Plugins.Slots[slot].Enabled = 1;
    g_Plugins.Slots[slot].Update = [&] {
        seen.push_back(
            {r.engine->EngineIdle != 0, r.engine->WorkPosition[0], r.engine->Block.Axes[0].Position});
    };
    ++g_Plugins.Count;
    const double steps = r.engine->StepsPerUnit[0];
    for (const double end : {0.37, 1.0, 1.61, 2.25, 3.0, 2.93})
    {
        SCOPED_TRACE("G1 to X" + std::to_string(end));
        r.engine->ExecuteLine("G90G1X" + std::to_string(end) + "F600", 0);
        seen.clear();
        ASSERT_TRUE(r.TickUntil([&] { return !seen.empty() && seen.back().Idle; }, 100)) << Dump(r);
        EXPECT_NEAR(seen.back().Steps / steps, end, 1.0 / steps);
        EXPECT_NEAR(seen.back().Work, end, 1.0 / steps);
    }
    g_Plugins.Slots[slot] = PluginSlot{};
    --g_Plugins.Count;
}

// A slow G31 in X and Y after a G0 to a height that is no whole number of steps (the
// retract by the clearance leaves Z at heights such as -1.4737): the count where Z stands
// and the one the probe move aims at may lie a step apart. The move still ends at its
// target and the next line runs.
TEST(ProbeInProgram, AProbeMoveEndsWithAnAxisAStepOffItsTarget)
{
    ProbeRig r;
    for (const char* z : {"-1.4737", "-0.0013", "-2.3737", "-0.6112", "-1.0007"})
    {
        SCOPED_TRACE(std::string("Z ") + z);
        MoveTo(r, 0, 0);
        r.engine->ExecuteLine(std::string("G90G0Z") + z, 0);
        ASSERT_TRUE(r.TickUntil([&] { return r.engine->EngineIdle; }, 400));
        for (int i = 0; i < 3; ++i)
            r.Tick();
        // Two units at 60 a minute: two seconds, in which Z has fewer steps to go.
        r.engine->ExecuteLine("G31X2Y0.5F60", 0);
        r.engine->ExecuteLine("G0X0Y0", 0);
        bool there = false;
        ASSERT_TRUE(r.TickUntil(
            [&]
            {
                there = there || std::abs(r.Program(0) - 2.0) < 1e-6;
                return there && r.engine->EngineIdle && std::abs(r.Program(0)) < 1e-6 &&
                       std::abs(r.Program(1)) < 1e-6;
            },
            600))
            << "the G31 did not end" << Dump(r) << " Z count " << r.engine->Block.Axes[2].Position.Load();
    }
}

// Probe Object on the real clock (the device's own thread, as in the program) with the stand-in
// probe over a floor and a wall: the wall is met, backed off from and climbed over, and the
// scan ends with every point where the probe touched and each grid point once. The bound only
// catches a scan that waits for good.
TEST(ProbeInProgram, ProbeObjectFinishesOnTheRealClockWithALaggingProbeAndAWall)
{
    ProbeRig r(true, ProbeRig::Clock::Real);
    ASSERT_TRUE(r.realClock);
    // The part goes in while the probe input is off: the device's thread reads it.
    DriverInput& input = r.engine->Block.Inputs[InProbe];
    input.Active = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto probe = std::make_shared<probe_test::StandInProbe>(double(r.device->KernelFrequency()),
                                                            probe_test::Surface::Wall(-2.0));
    Place(r, [probe](double x, double y, double z) { return (*probe)(x, y, z); });
    input.Active = 1;
    StartScan(r, {});
    // Ten minutes of ticks: the scan takes about one.
    const bool done =
        r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == "Sequence complete..!"; }, 6000);
    input.Active = 0;
    ASSERT_TRUE(done) << "the scan waits" << Dump(r);

    // Within what the tip travels at 1 unit a second while the input is 30 ms late.
    const double step = 1.0 / r.engine->StepsPerUnit[0];
    const std::string file = ReadFile(r.digitiseFile);
    const auto faults =
        probe_test::JudgeScan(file, probe->Part, probe_test::GridOf(4, 4, 2, 2), 0.03 + 3 * step, step);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << file;
    // The wall was met on the way.
    EXPECT_NE(std::count_if(r.handed.Lines.begin(), r.handed.Lines.end(),
                            [](const std::string& l) { return l.rfind("G0X", 0) == 0; }),
              0)
        << Dump(r);
}

// Where the scan cannot go on it says why on the status line rather than stand silent:
// a probe stuck above the stuck height (the scan goes on once it is free), and a probe move
// the engine still waits for while the machine stands (here the device's clock held).
// Either way the scan ends once the machine can go on.
TEST(ProbeInProgram, ProbeObjectSaysWhyItCannotGoOn)
{
    const std::string stuck =
        "Probe stuck above the stuck height: the scan goes on once the probe is free. Stop cancels it.";
    const std::string notEnding =
        "Probe move has not ended and the machine stands still: Stop cancels the sequence.";
    for (const bool held : {true, false})
    {
        SCOPED_TRACE(held ? "probe held pressed above the stuck height"
                          : "the machine stands during a probe move");
        ProbeRig r;
        Place(r, [](double, double, double z) { return z <= -1.0; });
        StartSmallScan(r, held ? "-5" : "0");
        if (held)
        {
            ASSERT_TRUE(r.TickUntil([&] { return r.engine->Block.Inputs[InProbe].State == 1; }, 400))
                << Dump(r);
            r.device->ProbeContact = true;
            ASSERT_TRUE(r.TickUntil([&] { return r.engine->StatusLine() == stuck; }, 200)) << Dump(r);
            const double z = r.Program(2);
            for (int i = 0; i < 30; ++i)
                r.Tick();
            EXPECT_EQ(r.Program(2), z) << "nothing moves while the probe is stuck";
            EXPECT_EQ(r.engine->StatusLine(), stuck);
            r.device->ProbeContact = false;
        }
        else
        {
            ASSERT_TRUE(r.TickUntil([&] { return (r.engine->WaitMask & ProbeWaitMask) != 0; }, 400))
                << Dump(r);
            // The program ticks on; the machine does not move.
            bool said = false;
            for (int i = 0; i < 200 && !said; ++i)
            {
                r.view->ServiceTick();
                QCoreApplication::processEvents();
                said = r.engine->StatusLine() == notEnding;
            }
            EXPECT_TRUE(said) << Dump(r);
        }
        ASSERT_TRUE(
            r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == "Sequence complete..!"; }, 3000))
            << Dump(r);
        // What the text reported is over: the probe is free, the machine moves.
        EXPECT_NE(r.engine->StatusLine(), held ? stuck : notEnding);
    }
}

// A block typed on the MDI line while a probing sequence's G31 runs waits behind that probe
// move, and the status line says so; a Stop cancels the sequence and drops the block. Once
// nothing runs, a block typed runs at once.
TEST(ProbeInProgram, AnMdiBlockTypedDuringAProbeMoveSaysItWaits)
{
    ProbeRig r;
    Place(r, [](double, double, double z) { return z <= -1.0; });
    corvane::MdiEdit* mdi = MdiLineOf(r);
    ASSERT_NE(mdi, nullptr);
    StartSmallScan(r);
    ASSERT_TRUE(r.TickUntil([&] { return (r.engine->WaitMask & ProbeWaitMask) != 0; }, 400)) << Dump(r);
    mdi->setText("G0 Z-0.25");
    mdi->Submit();
    EXPECT_EQ(r.engine->StatusLine(),
              "MDI line waits for the probe move under way (Stop drops it): G0 Z-0.25");
    r.engine->Stop();
    for (int i = 0; i < 30; ++i)
        r.Tick();
    EXPECT_EQ(r.engine->StatusLine(), "Probe Sequence Canceled.");
    const double z = r.Program(2);
    EXPECT_NE(z, -0.25) << "the block was dropped by the Stop";
    mdi->setText("G0 Z-0.25");
    mdi->Submit();
    ASSERT_TRUE(r.TickUntil([&] { return std::abs(r.Program(2) + 0.25) < 1e-6; }, 200)) << Dump(r);
    EXPECT_NE(r.engine->StatusLine().rfind("MDI line waits", 0), 0u);
}

// M40 asks for the digitise file: while its prompt is open the program ticks on and
// the machine stays where it is; the scan starts once a file is chosen, and a
// cancelled prompt cancels the scan (no probe move, no sequence left running).
TEST(ProbeInProgram, ProbeObjectWaitsForItsDigitiseFile)
{
    for (const bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "prompt cancelled" : "file chosen");
        ProbeRig r;
        const std::filesystem::path macros = r.start.folder.dir / "Macros" / "Vexa3Mill";
        std::filesystem::create_directories(macros);
        std::ofstream(macros / "M40.m1s") << "OpenDigFile\n";
        std::ofstream(macros / "M41.m1s") << "CloseDigFile\n";
        Place(r, [](double, double, double z) { return z <= -1.0; });
        r.saveCancelled = cancel;
        std::vector<std::string> linesWhileOpen;
        double farthest = 0;
        r.whileSaveOpen = [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                r.TickUnderDialog();
                for (int a = 0; a < 3; ++a)
                    farthest = std::max(farthest, std::abs(r.Program(a)));
            }
            linesWhileOpen = r.handed.Lines;
        };
        StartSmallScan(r);
        if (!cancel)
        {
            ASSERT_TRUE(r.TickUntil(
                [&] { return !r.boxes.empty() && r.boxes.back() == "Sequence complete..!"; }, 3000))
                << Dump(r);
            EXPECT_EQ(r.saveAsked, 1);
            EXPECT_EQ(linesWhileOpen, std::vector<std::string>{"M40"});
            EXPECT_EQ(farthest, 0.0) << "nothing moved while the prompt was open";
            EXPECT_NE(ReadFile(r.digitiseFile).find(",-1.0"), std::string::npos) << ReadFile(r.digitiseFile);
            continue;
        }
        for (int i = 0; i < 40; ++i)
            r.Tick();
        EXPECT_EQ(r.saveAsked, 1);
        EXPECT_EQ(r.handed.Lines, std::vector<std::string>{"M40"}) << Dump(r);
        EXPECT_EQ(farthest, 0.0);
        EXPECT_EQ(r.Program(0), 0.0);
        EXPECT_EQ(r.Program(1), 0.0);
        EXPECT_EQ(r.Program(2), 0.0);
        EXPECT_EQ(r.engine->StatusLine(), "Probe Sequence Canceled.");
        EXPECT_EQ(r.engine->Digitising, 0);
        // The sequence is over: the next command is taken.
        r.boxes.clear();
        r.Action(3)->trigger();
        EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
    }
}

namespace
{

const std::map<int, QString> GoodScan{{4164, "4"}, {4165, "4"}, {4166, "1"},   {4168, "-2"},
                                      {4169, "0.05"}, {4170, "600"}, {4172, "0.25"}, {4173, "0"}};

std::map<int, QString> With(std::map<int, QString> fields, int id, const QString& text)
{
    fields[id] = text;
    return fields;
}

} // namespace

// Each refusal of Probe Object: its message, and nothing moves.
TEST(ProbeInProgram, ProbeObjectRefusals)
{
    struct Case
    {
        const char* Name;
        std::function<void(ProbeRig&)> Arrange;
        std::string Message;
    };
    const Case cases[] = {
        {"X not at zero", [](ProbeRig& r) { MoveTo(r, 0.5, 0); }, "X and Y Axis must be zeroed to proceed!"},
        {"Y not at zero", [](ProbeRig& r) { MoveTo(r, 0, -0.5); }, "X and Y Axis must be zeroed to proceed!"},
        {"clearance too high",
         [](ProbeRig& r)
         {
             r.dialogs["probeconfig"] = ScanSettings(With(GoodScan, 4169, "2"));
             r.dialogs["OkayToMove"] = Press(6);
         },
         " Probe Clearance too high, should be less than 1mm or .05 inches."},
        {"probe input disabled",
         [](ProbeRig& r)
         {
             r.engine->Block.Inputs[InProbe].Active = 0;
             r.dialogs["probeconfig"] = ScanSettings(GoodScan);
             r.dialogs["OkayToMove"] = Press(6);
         },
         "Error in Probe Condition. No Probe, or Probe active! "},
        {"probe pressed",
         [](ProbeRig& r)
         {
             r.device->ProbeContact = true;
             r.dialogs["probeconfig"] = ScanSettings(GoodScan);
             r.dialogs["OkayToMove"] = Press(6);
         },
         "Error in Probe Condition. No Probe, or Probe active! "},
        {"settings cancelled", [](ProbeRig& r) { r.dialogs["probeconfig"] = ScanSettings({}, 4029); }, ""},
        {"start refused",
         [](ProbeRig& r)
         {
             r.dialogs["probeconfig"] = ScanSettings(GoodScan);
             r.dialogs["OkayToMove"] = Press(7);
         },
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ProbeRig r;
        c.Arrange(r);
        for (int i = 0; i < 5; ++i)
            r.Tick();
        const double x = r.Program(0), y = r.Program(1), z = r.Program(2);
        r.boxes.clear();
        r.handed.Lines.clear();
        r.Choose(0);
        for (int i = 0; i < 20; ++i)
            r.Tick();
        if (c.Message.empty())
            EXPECT_TRUE(r.boxes.empty());
        else
            EXPECT_EQ(r.boxes, std::vector<std::string>{c.Message});
        EXPECT_TRUE(r.handed.Lines.empty()) << Dump(r);
        EXPECT_EQ(r.Program(0), x);
        EXPECT_EQ(r.Program(1), y);
        EXPECT_EQ(r.Program(2), z);
    }
}

// The sequences' moves give where the probe goes. Started in G91, neither starts, and the box
// says why; G91 typed after the start (before Cycle Start) ends the sequence before it hands
// over a line. Nothing moves, and the machine stays in G91 as the operator left it.
TEST(ProbeInProgram, NeitherSequenceMovesInIncrementalMode)
{
    struct Case
    {
        const char* Name;
        int Item;
        bool TypedAfterStart;
        std::string Box; // the box's start
    };
    const Case cases[] = {
        {"Probe Object in G91", 0, false, "Probe Object works in absolute distance mode: the machine is in G91"},
        {"Center of Hole in G91", 1, false, "Center of Hole works in absolute distance mode: the machine is in G91"},
        {"G91 typed after Probe Object started", 0, true, "Probe Sequence Canceled: the machine was put in G91"},
        {"G91 typed after Center of Hole started", 1, true, "Center of Hole canceled: the machine was put in G91"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        ProbeRig r;
        Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
        r.dialogs["probeconfig"] = ScanSettings(GoodScan);
        r.dialogs["OkayToMove"] = Press(6);
        if (!c.TypedAfterStart) ASSERT_TRUE(r.engine->ExecuteLine("G91", 0));
        for (int i = 0; i < 5; ++i)
            r.Tick();
        const double x = r.Program(0), y = r.Program(1), z = r.Program(2);
        r.boxes.clear();
        r.handed.Lines.clear();
        r.Choose(c.Item);
        if (c.TypedAfterStart)
        {
            r.Tick();
            ASSERT_TRUE(r.engine->ExecuteLine("G91", 0));
        }
        r.engine->CycleStart();
        for (int i = 0; i < 30; ++i)
            r.Tick();
        bool said = false;
        for (const std::string& box : r.boxes)
            said = said || box.rfind(c.Box, 0) == 0;
        EXPECT_TRUE(said) << Dump(r);
        for (const std::string& line : r.handed.Lines)
            EXPECT_EQ(line.find_first_of("XYZ"), std::string::npos) << "handed a move: " << line;
        EXPECT_EQ(r.Program(0), x);
        EXPECT_EQ(r.Program(1), y);
        EXPECT_EQ(r.Program(2), z);
        EXPECT_EQ(r.engine->Setup.Incremental, 1);
    }
}

// Probe Object with a program loaded closes it (button 169) and judges once the close has run:
// the settings open, and no box says a file is still loaded. A program that runs cannot be
// closed, and Probe Object says so.
TEST(ProbeInProgram, ProbeObjectClosesTheLoadedProgramFirst)
{
    ProbeRig r;
    const std::filesystem::path program = r.start.folder.dir / "part.tap";
    std::ofstream(program) << "G90G1Z-20F60\nM30\n";
    for (const bool running : {false, true})
    {
        SCOPED_TRACE(running ? "the program runs" : "the program loaded");
        ASSERT_TRUE(r.engine->LoadFile(program.string()));
        ASSERT_TRUE(
            r.TickUntil([&] { return r.engine->ToolPathRegenerating == 0 && r.engine->EngineIdle; }, 400));
        ASSERT_EQ(r.engine->FileLoaded, 1);
        if (running)
        {
            r.engine->CycleStart();
            ASSERT_TRUE(r.TickUntil([&] { return r.Program(2) < -0.1; }, 100)) << Dump(r);
        }
        r.boxes.clear();
        r.dialogsSeen.clear();
        r.dialogs["probeconfig"] = ScanSettings({}, 4029); // cancelled: what comes before it is judged
        r.Choose(0);
        if (running)
        {
            EXPECT_EQ(r.boxes, std::vector<std::string>{"Please close current Gcode file before probing!"});
            EXPECT_TRUE(r.dialogsSeen.empty());
            EXPECT_EQ(r.engine->FileLoaded, 1);
            r.dialogs.clear();
            r.engine->Stop();
            continue;
        }
        EXPECT_EQ(r.engine->FileLoaded, 0);
        EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
        EXPECT_EQ(r.dialogsSeen, std::vector<std::string>{"probeconfig"});
    }
}

// "No" in the start dialog starts nothing, but the probe ball diameter is handed over.
TEST(ProbeInProgram, StartRefusedStillSetsTheBallDiameter)
{
    ProbeRig r;
    r.engine->ProbeBallDiameter = 0;
    r.dialogs["probeconfig"] = ScanSettings(GoodScan);
    r.dialogs["OkayToMove"] = Press(7);
    r.Choose(0);
    EXPECT_EQ(r.engine->ProbeBallDiameter, 0.25);
}

// The settings window's checks, each keeping the window open with its box and its field
// focused: a value its own checks catch says their message; a value no machine can use (not a
// number, beyond the travel the step counter reaches, finer than a step, faster than the fastest
// axis steps) names the field and what it takes. The rig's axes have 800 steps per unit and
// step at 25 kHz.
TEST(ProbeInProgram, ScanSettingsChecks)
{
    ProbeRig r;
    ASSERT_EQ(r.engine->StepsPerUnit[0], 800);
    ASSERT_EQ(r.engine->Block.KernelHz, 25000);
    const std::string reach = "2684354"; // 2^31 - 1 steps at 800 a unit
    struct Check
    {
        int Id;
        const char* Typed;
        std::string Said;
    };
    const Check checks[] = {
        {4166, "0", "ERROR... Grid Distances must set be > 0.00"},
        {4165, "-1", "ERROR... Width and Length must set be > 0.00"},
        {4164, "0", "ERROR... Width and Length must set be > 0.00"},
        {4169, "0", "ERROR... Clearance must set be > 0.00"},
        {4170, "0", "ERROR... Rate must set be > 0.00"},
        {4168, "0", "ERROR... Probe Distance must set be < 0.00"},
        {4168, "deep",
         "Probe Depth: \"deep\" is refused; it must be a number below 0, down to -" + reach + "."},
        {4168, "", "Probe Depth: \"\" is refused; it must be a number below 0, down to -" + reach + "."},
        {4164, "1e300",
         "Width ( X Axis): \"1e300\" is refused; it must be a number from 0.00125 to " + reach + "."},
        {4165, "5O", "Width (Y axis): \"5O\" is refused; it must be a number from 0.00125 to " + reach + "."},
        {4166, "1e-300",
         "Max Grid  Increment: \"1e-300\" is refused; it must be a number from 0.00125 to 4."},
        {4166, "4.5", "Max Grid  Increment: \"4.5\" is refused; it must be a number from 0.00125 to 4."},
        {4168, "-1e300",
         "Probe Depth: \"-1e300\" is refused; it must be a number below 0, down to -" + reach + "."},
        {4169, "0.0001",
         "Probe Clear: \"0.0001\" is refused; it must be a number from 0.00125 to " + reach + "."},
        // 25000 steps a second at 800 steps a unit: 31.25 units a second.
        {4170, "1e300",
         "Probe Rate (unit/min): \"1e300\" is refused; it must be a number above 0 up to 1875 (800 steps per "
         "unit at 25000 steps a second)."},
        {4172, "-0.5",
         "Probe Ball Diameter: \"-0.5\" is refused; it must be a number from 0 to " + reach + "."},
        {4173, "1e300",
         "Maximum Z height for stuck probe: \"1e300\" is refused; it must be a number from -" + reach +
             " to " + reach + "."},
    };
    std::vector<std::string> seen;
    r.dialogs["probeconfig"] = [&](QDialog* d)
    {
        // The focus moves, and fields are left, only once the window has the keyboard.
        d->activateWindow();
        auto* first = d->findChild<QLineEdit*>("4164");
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                first->setFocus();
                return QApplication::focusWidget() == first;
            }));
        for (const Check& check : checks)
        {
            SCOPED_TRACE(check.Typed);
            for (const auto& f : GoodScan)
                Set(d, f.first, f.second);
            auto* field = d->findChild<QLineEdit*>(QString::number(check.Id));
            field->setFocus();
            r.boxes.clear();
            field->setText(check.Typed);
            Click(d, 1);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(field->text(), check.Typed) << "kept for the operator to mend";
            seen.push_back(r.boxes.empty() ? "" : r.boxes.back());
            EXPECT_EQ(r.boxes.size(), 1u);
        }
        // Left for the button: the field refuses as it is left and shows its value again,
        // and the button's press that took the focus starts nothing.
        auto* length = d->findChild<QLineEdit*>("4164");
        length->setFocus();
        r.boxes.clear();
        length->setText("-1e300");
        auto* ok = d->findChild<QPushButton*>("1");
        ok->setFocus();
        Click(d, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(r.boxes,
                  std::vector<std::string>{"Width ( X Axis): \"-1e300\" is refused; it must be a number "
                                           "from 0.00125 to " +
                                           reach + ". The value 4 stays."});
        EXPECT_EQ(length->text(), "4");
        EXPECT_EQ(QApplication::focusWidget(), length);
        // Esc with a refused value typed: the refusal is said, and the window goes.
        r.boxes.clear();
        length->setText("abc");
        QTest::keyClick(length, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(r.boxes.size(), 1u);
    };
    r.Choose(0);
    ASSERT_EQ(seen.size(), std::size(checks));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], checks[i].Said);
}

// A decimal comma is the point, as in every set-up field; what Start Scanning took is what the
// window shows next.
TEST(ProbeInProgram, ScanSettingsTakeADecimalComma)
{
    ProbeRig r;
    r.dialogs["probeconfig"] = ScanSettings(With(With(GoodScan, 4164, "4,5"), 4169, "0,05"));
    r.dialogs["OkayToMove"] = Press(7);
    r.Choose(0);
    QString shown[2];
    r.dialogs["probeconfig"] = [&](QDialog* d)
    {
        shown[0] = d->findChild<QLineEdit*>("4164")->text();
        shown[1] = d->findChild<QLineEdit*>("4169")->text();
        Click(d, 4029);
    };
    r.Choose(0);
    EXPECT_EQ(shown[0], "4.5");
    EXPECT_EQ(shown[1], "0.05");
}

// The start dialog's "Probe Active" box follows the probe input while it is open: one the
// driver reads, and one emulated on a key (P) that is pressed while the dialog has the keyboard,
// or held since before it opened (the program let go of it as the keyboard went to a dialog;
// the key's repeats press it again).
TEST(ProbeInProgram, StartDialogShowsTheProbe)
{
    enum class Source
    {
        Driver,
        Key,
        KeyHeld, // on key P, held since before the box: the box sees only its repeats
    };
    for (const Source source : {Source::Driver, Source::Key, Source::KeyHeld})
    {
        const bool emulated = source != Source::Driver;
        SCOPED_TRACE(source == Source::Driver ? "probe input read by the driver"
                     : source == Source::Key  ? "probe input on key P"
                                              : "probe input on key P held before the box opened");
        ProbeRig r;
        DriverInput& probe = r.engine->Block.Inputs[InProbe];
        if (emulated)
        {
            probe.Emulated = 1;
            probe.EmuKey = 80;
        }
        r.dialogs["probeconfig"] = ScanSettings(GoodScan);
        std::vector<bool> shown;
        r.dialogs["OkayToMove"] = [&](QDialog* d)
        {
            auto* active = d->findChild<QCheckBox*>("4165");
            ASSERT_NE(active, nullptr);
            EXPECT_EQ(active->text(), "Probe Active");
            bool first = true;
            for (bool pressed : {true, false, true})
            {
                QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : d;
                if (!emulated)
                    probe.State = pressed ? 1 : 0;
                else if (source == Source::KeyHeld && first)
                {
                    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p", true);
                    QApplication::sendEvent(focus, &repeat);
                }
                else if (pressed)
                    QTest::keyPress(focus, Qt::Key_P);
                else
                    QTest::keyRelease(focus, Qt::Key_P);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (active->isChecked() != pressed && std::chrono::steady_clock::now() < until)
                    QTest::qWait(20);
                shown.push_back(active->isChecked());
                first = false;
            }
            if (emulated) QTest::keyRelease(d, Qt::Key_P);
            probe.State = 0;
            Click(d, 7);
        };
        r.Choose(0);
        EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    }
}

// Stop in the middle of a scan cancels it; a command while it runs changes nothing.
TEST(ProbeInProgram, CancelAndBusy)
{
    ProbeRig r;
    Place(r, [](double, double, double z) { return z <= -1.5; });
    r.dialogs["probeconfig"] = ScanSettings(GoodScan);
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(0);
    ASSERT_TRUE(r.TickUntil([&] { return r.handed.Lines.size() >= 4; }, 2000)) << Dump(r);

    r.boxes.clear();
    const size_t before = r.handed.Lines.size();
    r.Action(3)->trigger();
    EXPECT_EQ(r.boxes, std::vector<std::string>{"Previous SEQ not yet complete. "});
    EXPECT_EQ(r.handed.Lines.size(), before);

    r.engine->Stop();
    EXPECT_EQ(r.engine->StatusLine(), "Probe Sequence Canceled.");
    EXPECT_EQ(r.engine->Block.Axes[0].GeneratorMode, 0);
    const size_t stopped = r.handed.Lines.size();
    for (int i = 0; i < 30; ++i)
        r.Tick();
    EXPECT_EQ(r.handed.Lines.size(), stopped) << "nothing more is handed over";
}

// Config from the plug-in dialog shows "Configure Sequence Routines".
TEST(ProbeInProgram, ConfigShowsTheConfigurationBox)
{
    ProbeRig r;
    QString title;
    r.dialogs["MainConfig"] = [&](QDialog* d)
    {
        title = d->windowTitle();
        Click(d, 1);
    };
    ASSERT_TRUE(g_Plugins.Slots[0].Config);
    g_Plugins.Slots[0].Config();
    EXPECT_EQ(title, "Configure Sequence Routines");
}

// "插件控制" lists the loaded plug-ins under their names, each with its configuration,
// which opens as the plug-in dialog's "CONFIG" cell opens it.
TEST(ProbeInProgram, PlugInControlMenuListsProbeWithItsConfiguration)
{
    ProbeRig r;
    auto* plugins = r.start.app.Frame->menuBar()->findChild<QMenu*>(QString::fromUtf8("插件控制"));
    ASSERT_NE(plugins, nullptr);
    QMenu* probe = nullptr;
    for (QAction* a : plugins->actions())
        if (a->menu() && a->text() == DisplayName) probe = a->menu();
    ASSERT_NE(probe, nullptr) << "no item for " << DisplayName;
    ASSERT_EQ(probe->actions().size(), 1);
    EXPECT_EQ(probe->actions().front()->text(), "Config...");
    QString title;
    r.dialogs["MainConfig"] = [&](QDialog* d)
    {
        title = d->windowTitle();
        Click(d, 1);
    };
    probe->actions().front()->trigger();
    EXPECT_EQ(title, "Configure Sequence Routines");
}
