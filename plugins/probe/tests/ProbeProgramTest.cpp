// Probe in the whole program: loaded by the real host from the program folder's
// "PlugIns", its menu found by command id, its dialogs and the host's boxes answered
// by the test, the machine the virtual motion device with a probed part.

#include "ProbeRig.h"

#include "engine/detail/HostServices.h"

#include <QMenu>
#include <QMenuBar>

#include <fstream>
#include <sstream>

using probe_test::Click;
using probe_test::ProbeRig;
using probe_test::Set;

namespace
{

const char* const DisplayName = "Probe-3d-Digitising-by-the-Corvane-developers-Version-2.00.046";

// The probed part in machine units; the rig turns the step counts into units.
void Place(ProbeRig& r, std::function<bool(double x, double y, double z)> inside)
{
    const double sx = r.engine->StepsPerUnit[0], sy = r.engine->StepsPerUnit[1], sz = r.engine->StepsPerUnit[2];
    ASSERT_TRUE(sx > 0 && sy > 0 && sz > 0);
    r.device->ProbedPart = [=](const int32_t s[6]) { return inside(s[0] / sx, s[1] / sy, s[2] / sz); };
}

// Answers probeconfig with the given fields, then "Start Scanning".
std::function<void(QDialog*)> ScanSettings(std::map<int, QString> fields, int button = 1)
{
    return [fields, button](QDialog* d)
    {
        for (const auto& f : fields)
            Set(d, f.first, f.second);
        Click(d, button);
    };
}
std::function<void(QDialog*)> Press(int id)
{
    return [id](QDialog* d) { Click(d, id); };
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Dump(const ProbeRig& r)
{
    std::string s = "\nlines:";
    for (const auto& l : r.handed.Lines)
        s += " [" + l + "]";
    s += "\nboxes:";
    for (const auto& b : r.boxes)
        s += " [" + b + "]";
    s += "\nat " + std::to_string(r.Program(0)) + "," + std::to_string(r.Program(1)) + "," +
         std::to_string(r.Program(2)) + " status " + r.engine->StatusLine();
    return s;
}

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
    r.Action(1)->trigger();
    EXPECT_EQ(r.dialogsSeen, std::vector<std::string>{"OkayToMove"});
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes[0], "Probe should now be IN the hole and ready to measure X&Y..Continue?");
    EXPECT_EQ(r.handed.Buttons, std::vector<int>{169});
    for (int i = 0; i < 5; ++i)
        r.Tick();
    EXPECT_TRUE(r.handed.Lines.empty()) << "nothing moves before Cycle Start";

    r.engine->CycleStart();
    ASSERT_TRUE(r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == " X/Y Axis are now in center of hole."; }))
        << (r.boxes.empty() ? "" : r.boxes.back()) << Dump(r);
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
    r.Action(1)->trigger();
    r.engine->CycleStart();
    ASSERT_TRUE(r.TickUntil([&] { return !r.boxes.empty() && r.boxes.back() == "Could not find hole edge"; }));
    const size_t lines = r.handed.Lines.size();
    for (int i = 0; i < 20; ++i)
        r.Tick();
    EXPECT_EQ(r.handed.Lines.size(), lines) << "the sequence ended";
}
