// The script functions that reach the machine, run by scripts on a thread of their own
// against a real engine while the test's own thread serves the user-interface queue:
// motion and axes, tools, spindle, torch height and turning values, signals, ports,
// register images, Modbus and the board display. Each handler is also seen to run on
// the thread its row names.

#include "ScriptMachine.h"

#include "engine/ActionQueue.h"
#include "engine/detail/HostServices.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"
#include "platform/core/VirtualMotionDevice.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace scripting::test
{
namespace
{

// The script object of the engine, noting the thread each handler ran on.
class ProbedObject : public ScriptObject
{
  public:
    using ScriptObject::ScriptObject;
    // Hands out a copy made under the lock, since handlers may still be adding entries from the
    // script's thread.
    std::map<std::string, std::thread::id> RanOn()
    {
        std::lock_guard lk(m_Lock);
        return m_RanOn;
    }

  protected:
    // Notes the thread before the handler runs and gives up the lock first, so a slow handler does
    // not hold up RanOn or a handler on the other thread. A method called twice keeps its latest
    // thread. A call refused by its guard does not come through here, and the guard test relies on
    // that.
    void Dispatch(const ScriptMethod& method, basic::HostCall& call) override
    {
        {
            std::lock_guard lk(m_Lock);
            m_RanOn[std::string(method.Name())] = std::this_thread::get_id();
        }
        ScriptObject::Dispatch(method, call);
    }

  private:
    std::mutex m_Lock;
    std::map<std::string, std::thread::id> m_RanOn;
};

ScriptMachineOptions Bare()
{
    ScriptMachineOptions o;
    o.Attach = false;
    return o;
}

// A device host that keeps what scripts hand it.
struct BoardHost : DeviceHost
{
    bool StartModbus(const ModbusStartRequest&) override { return false; }
    int ModbusTick(double) override { return 0; }
    bool StartSerialMonitor(const SerialMonitorStart&) override { return false; }
    bool LaserValue(double&) override { return false; }
    std::string SerialMonitorLine() override { return "None"; }
    bool SerialMonitorSend(const std::string&) override { return false; }
    bool SerialMonitorBusy() override { return false; }
    void StopDevices() override {}
    int ModbusStatusRead(int kind, int slave, int start, int count) override
    {
        // The four arguments are kept in call order, so a test can compare whole rows. The fixed
        // answer 7 shows which script functions pass the host's result on and which replace it.
        Reads.push_back({kind, slave, start, count});
        return 7;
    }
    // Word 3 is negative, so a sign lost between the host and the script would show in the printed
    // value.
    int ModbusImageWord(int index) override { return index == 3 ? -2 : 0; }
    void ClearModbusPollDone() override { ++Cleared; }
    // The first three questions get false and the fourth true, so a script waiting for the poll
    // has to ask four times.
    bool ModbusPollDone() override { return ++DoneAsked > 3; }
    void WriteBoardDisplay(int position, const std::string& text, int value) override
    {
        Display.push_back({position, value});
        DisplayText.push_back(text);
    }
    std::vector<std::vector<int>> Reads;
    std::vector<std::vector<int>> Display;
    std::vector<std::string> DisplayText;
    int Cleared = 0;
    int DoneAsked = 0;
};

struct Rig
{
    // The order of the two members matters: the object is built on the engine inside m, so m must
    // come first, and it is destroyed last.
    ScriptMachine m{Bare()};
    ProbedObject object{&m.E()};

    // Tests declare their BoardHost after the Rig, so it is already gone when this runs. Clearing
    // the pointer here, before m is destroyed, keeps the engine from reaching a dead host while it
    // shuts down.
    ~Rig() { m.E().Devices = nullptr; }

    // Runs the script on a thread of its own, while this thread serves the user-interface
    // queue and calls tick between; what it printed.
    std::string Run(std::string_view text, const std::function<void()>& tick = {})
    {
        std::string out;
        std::atomic<bool> done{false};
        // The module lives and dies on this thread. Handlers that belong to the user-interface
        // thread are carried to the queue that the calling thread serves below, so the two must
        // run side by side.
        std::thread script(
            [&]
            {
                basic::Module module("machine");
                module.AddObject(object);
                module.AddCode(ScriptPrelude());
                module.AddCode(text);
                module.SetMessageCallback([&](std::string_view line, int) { out += std::string(line) + "\n"; });
                const int32_t compiled = module.Compile();
                // A compile error takes the place of the run's status, and the script is then not
                // started, so one check of Status covers both stages.
                Status = compiled < 0 ? compiled : module.Run();
                Error = module.LastError().Description + " line " + std::to_string(module.LastError().Line);
                // Set last, after the output, the status and the error text are complete.
                done = true;
            });
        const bool finished = m.ui.RunUntil([&] { return done.load(); }, tick);
        // The results are read only after the join, so the plain members and the output string
        // need no lock. The expectation comes after it too, since a thread still joinable when
        // destroyed would end the program.
        script.join();
        EXPECT_TRUE(finished);
        return out;
    }
    int32_t Status = 0;
    std::string Error;
};

struct Case
{
    const char* Script;
    // Runs on the engine before the script starts; null when the engine's state after construction
    // will do.
    std::function<void(MotionEngine&)> Prepare;
    const char* Printed;                          // what the script printed
    std::function<bool(MotionEngine&)> Leaves;    // the state it must leave; null: any
};

// A new Rig for each case keeps one script's changes out of the next. The mill flag is set before
// Prepare; the tool tests need it because item numbers of GetToolParam mean different things on a
// mill and on a lathe.
void RunCases(const std::vector<Case>& cases, bool mill = true)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Script);
        Rig rig;
        rig.m.E().MillMachine = mill ? 1 : 0;
        if (c.Prepare) c.Prepare(rig.m.E());
        EXPECT_EQ(rig.Run(c.Script), c.Printed);
        EXPECT_GE(rig.Status, 0) << rig.Error;
        if (c.Leaves)
        {
            EXPECT_TRUE(c.Leaves(rig.m.E()));
        }
    }
}

// Gives each axis pins of its own, so an exchange can be seen: axis 0 gets step 2, direction 3 and
// port 1, axis 1 gets 4, 5 and port 2, and axis 6 gets 14, 15 and port 1.
void SetPins(MotionEngine& e)
{
    for (int a = 0; a < 7; ++a)
    {
        DriverAxis& axis = e.Block.Axes[a];
        axis.StepPin = uint8_t(2 + 2 * a);
        axis.DirPin = uint8_t(3 + 2 * a);
        axis.StepPort = uint8_t(1);
        axis.DirPort = uint8_t(a % 2 + 1);
    }
}

// True when axis a carries what SetPins gave to axis as. PinsAre(e, 0, 1) therefore expects step
// 4, direction 5 and port 2 on axis 0. The step port is left out, being 1 on every axis.
bool PinsAre(const MotionEngine& e, int a, int as)
{
    const DriverAxis& axis = e.Block.Axes[a];
    return axis.StepPin == 2 + 2 * as && axis.DirPin == 3 + 2 * as && axis.DirPort == as % 2 + 1;
}

bool PinsUnchanged(const MotionEngine& e)
{
    for (int a = 0; a < 7; ++a)
        if (!PinsAre(e, a, a)) return false;
    return true;
}

// Walks the ring from the read to the write position, wrapping with the mask; equal positions mean
// an empty queue. It takes nothing out, so the engine could still carry out the action.
bool QueuedHomeMask(const MotionEngine& e, double mask)
{
    for (int i = e.Actions.Read; i != e.Actions.Write; i = (i + 1) & ActionQueue::Mask)
        if (e.Actions.Code[i] == ActHomeMask && e.Actions.Value[i] == mask) return true;
    return false;
}

TEST(MachineMethods, MotionAndAxes)
{
    // FeedRate answers sixty times the stored rate: 0.5 reads back as 30. Negative rates and axis
    // numbers outside the range change nothing, and reading such an axis gives 0. True is -1 in
    // Basic, not 1, so VerifyAxis True leaves VerifyQuiet at 0. During a tool-path regeneration
    // VerifyAxis starts nothing.
    RunCases({
        {"SetSafeZ 2.5\nPrint GetSafeZ()", nullptr, "2.5\n", nullptr},
        {"SetScale 1, 2\nPrint GetScale(1)\nPrint GetScale(6)\nPrint GetScale(-1)\nSetScale 7, 3", nullptr,
         "2\n0\n0\n", [](MotionEngine& e) { return e.Setup.Scale[1] == 2.0 && e.Setup.Scale[0] == 1.0; }},
        {"SetFeedRate 0.5\nPrint FeedRate()\nSetFeedRate -1", nullptr, "30\n",
         [](MotionEngine& e) { return e.FeedRate == 0.5; }},
        {"Print CommandedFeed()", [](MotionEngine& e) { e.CommandedFeedRate = 0.25; }, "0.25\n", nullptr},
        {"Print GetABSPosition(0)\nPrint GetABSPosition(6)", [](MotionEngine& e) { e.MachinePosition[0] = 3.25; },
         "3.25\n0\n", nullptr},
        // The second exchange is refused while the first is in force; the reset restores.
        {"SwapAxis 0, 1\nSwapAxis 0, 1", SetPins, "",
         [](MotionEngine& e) { return PinsAre(e, 0, 1) && PinsAre(e, 1, 0) && PinsAre(e, 2, 2); }},
        {"SwapAxis 0, 1\nSwapAxis 0, 1\nResetAxisSwap\nResetAxisSwap", SetPins, "", PinsUnchanged},
        {"SwapAxis 2, 6\nResetAxisSwap\nSwapAxis 3, 3\nSwapAxis 0, 7\nSwapAxis -1, 2", SetPins, "", PinsUnchanged},
        {"SwapAxis 5, 6", SetPins, "", [](MotionEngine& e) { return PinsAre(e, 5, 6) && PinsAre(e, 6, 5); }},
        {"VerifyAxis 1", nullptr, "", [](MotionEngine& e) { return e.Homing.VerifyQuiet == 1; }},
        {"VerifyAxis True", [](MotionEngine& e) { e.Homing.VerifyQuiet = 7; }, "",
         [](MotionEngine& e) { return e.Homing.VerifyQuiet == 0; }},
        {"VerifyAxis 1", [](MotionEngine& e) { e.ToolPathRegenerating = 1; }, "",
         [](MotionEngine& e) { return e.Homing.VerifyQuiet == 0 && e.Homing.VerifyLine == 0; }},
        {"SingleVerify 2", nullptr, "",
         [](MotionEngine& e) { return e.Homing.VerifyAxisIndex == 2 && e.Homing.VerifyQuiet == 1; }},
        {"RefCombination 7", nullptr, "", [](MotionEngine& e) { return QueuedHomeMask(e, 7.0); }},
        {"SetDeraZero 2\nSetDeraZero 7\nSetDeraZero -1",
         [](MotionEngine& e)
         {
             // A value other than zero on each axis, so that an axis zeroed by mistake can be told
             // from one left alone.
             for (int a = 0; a < 7; ++a)
                 e.Block.Axes[a].Position = 5000;
         },
         "",
         [](MotionEngine& e)
         {
             // Axis 2 is zeroed and a resync is asked for. Axes 1 and 6 stand for the rest, which
             // the out-of-range numbers 7 and -1 must not touch.
             return e.Block.Axes[2].Position == 0 && e.Block.Axes[1].Position == 5000 &&
                    e.Block.Axes[6].Position == 5000 && e.Block.ResyncRequest == 1;
         }},
        {"CoupleSlave 5", nullptr, "", [](MotionEngine& e) { return e.Homing.SlaveHome == 1; }},
        {"Print IsProbing()", [](MotionEngine& e) { e.Block.Axes[3].ProbeStop = 1; }, "1\n", nullptr},
        {"Print IsProbing()", nullptr, "0\n", nullptr},
        {"SetProbeActive 2", nullptr, "", [](MotionEngine& e) { return e.Block.Inputs[InProbe].ActiveLow == 1; }},
        {"SetProbeState 2", [](MotionEngine& e) { e.Block.Inputs[InProbe].ActiveLow = 1; }, "",
         [](MotionEngine& e) { return e.Block.Inputs[InProbe].ActiveLow == 0; }},
    });
}

TEST(MachineMethods, ADirectMoveKeepsTheLineTheScreensShow)
{
    Rig rig;
    // A recognisable line number: if either move counted as a program line, it or the planner's
    // next line would no longer be 42.
    rig.m.E().Block.ProgramLine = 42;
    rig.Run("StraightTraverse 1, 2, 0, 0, 0, 0\nStraightFeed 1, 2, -1, 0, 0, 0");
    EXPECT_EQ(rig.m.E().Block.ProgramLine, 42);
    EXPECT_EQ(rig.m.E().Planner.GetNextLineId(), 42);
    // Shows that the moves were really planned, since -1 is the third coordinate of the second
    // one. Without this check, a script that did nothing would pass the line checks as well.
    EXPECT_DOUBLE_EQ(rig.m.E().Block.LastTarget[2], -1.0);
}

// Touching off a tool sets the axis readout the machinist reads, as SetDRO does: the
// work offset moves so that the axis reads the value once the engine has taken it,
// the fixture table is marked for saving at shutdown, and the status line says so.
TEST(MachineMethods, SetToolXAndZSetTheAxisReadouts)
{
    Rig rig;
    MotionEngine& e = rig.m.E();
    e.InitInterpreter(); // G54 in force, as after the start
    // The script and the engine have to advance together: the tick updates the engine each time
    // the queue has been served, while the script is still running.
    const auto tick = [&] { e.Update(); };
    EXPECT_EQ(rig.Run("SetToolX 2.5\nSetToolZ -1.5", tick), "");
    EXPECT_GE(rig.Status, 0) << rig.Error;
    // The offsets are taken as the engine's queue reaches them.
    for (int i = 0; i < 200 && (e.DROs.GetDROValue(800) != 2.5 || e.DROs.GetDROValue(802) != -1.5); ++i)
        e.Update();
    EXPECT_DOUBLE_EQ(e.DROs.GetDROValue(800), 2.5);
    EXPECT_DOUBLE_EQ(e.DROs.GetDROValue(802), -1.5);
    // Readout 801 lies between the two that were set and must not move with them.
    EXPECT_DOUBLE_EQ(e.DROs.GetDROValue(801), 0.0);
    EXPECT_TRUE(e.FixturesChanged);
    EXPECT_EQ(e.StatusLine(), MessageText(219));
}

TEST(MachineMethods, ToolsSpindleAndTorchHeight)
{
    // Fills the fields that mill and lathe items read, each with a different value, so a wrong
    // item number shows in the output. Item 1 is the diameter, 6, on a mill, but the type, 3, on a
    // lathe. Wear is item 3 on a mill and item 5 on a lathe.
    auto wear = [](MotionEngine& e)
    {
        ToolRecord* t = e.Tools.Find(5);
        t->Diameter = 6.0;
        t->DiameterWear = 1.5;
        t->Type = 3;
        t->TurretAngle = 45.0;
    };
    // Scripts count pulleys from 1 and the engine from 0, so SetPulley 5 stores 4; 26 and 0 are
    // refused and leave the initial 3. Tool numbers 255 and -1 do not replace the current tool 5,
    // and a negative speed does not replace 1200.
    RunCases({
        {"SetCurrentTool 5\nPrint GetCurrentTool()\nPrint GetSelectedTool()\nSetCurrentTool 255\nSetCurrentTool -1\n"
         "Print GetCurrentTool()",
         nullptr, "5\n5\n5\n", [](MotionEngine& e) { return e.CurrentToolRecord == 5; }},
        {"Print GetToolParam(0, 1)\nPrint GetToolParam(5, 5)\nPrint GetToolParam(5, 3)\nPrint GetToolParam(5, 1)\n"
         "Print GetToolParam(255, 1)",
         wear, "0\n0\n1.5\n6\n0\n", nullptr},
        {"SetToolParam 5, 2, 1.25\nSetToolParam 5, 5, 9\nSetToolParam 0, 1, 9\nSetToolParam 255, 1, 9", nullptr, "",
         [](MotionEngine& e)
         {
             // Height took the value, while item 5 does nothing on a mill. Tool 254 is checked
             // because a write to 255 must be refused, not moved to the nearest valid tool.
             return e.Tools.Find(5)->Height == 1.25 && e.Tools.Find(5)->DiameterWear == 0.0 &&
                    e.Tools.Find(0)->Diameter == 0.0 && e.Tools.Find(254)->Diameter == 0.0;
         }},
        {"Print GetToolChangeStart(1)\nPrint GetToolChangeStart(6)",
         [](MotionEngine& e) { e.Block.ToolChangeStart[1] = 4.5; }, "4.5\n0\n", nullptr},
        {"SetPulley 26\nSetPulley 0", nullptr, "", [](MotionEngine& e) { return e.Pulley == 3; }},
        {"SetPulley 5", nullptr, "", [](MotionEngine& e) { return e.Pulley == 4; }},
        {"SetSpinSpeed 1200\nPrint GetRPM()\nSetSpinSpeed -5", nullptr, "1200\n",
         [](MotionEngine& e) { return e.SpindleSpeedRequest == 1200.0; }},
        // THCOn called by name is the method; THCON as a value is the signal constant.
        {"THCOff\nTHCOn\nPrint THCON; \" \"; thcon", nullptr, "26 26\n",
         [](MotionEngine& e) { return e.Block.ThcOn == 1; }},
        {"THCOn()\nx = THCON + 1\nPrint x", nullptr, "27\n",
         [](MotionEngine& e) { return e.Block.ThcOn == 1; }},
        {"ZeroTHC", [](MotionEngine& e) { e.Block.ThcOffset = 100; }, "",
         [](MotionEngine& e) { return e.Block.ThcReset == 1; }},
        {"ResetTHC", [](MotionEngine& e) { e.Block.ThcOffset = 100; }, "",
         [](MotionEngine& e) { return e.Block.ThcReset == 1; }},
    });
    // A lathe's items: the type as a whole number, the turret angle, wear on 5.
    RunCases({
        {"SetToolParam 5, 1, 4.7\nPrint GetToolParam(5, 1)\nPrint GetToolParam(5, 7)\nPrint GetToolParam(5, 5)\n"
         "Print GetToolParam(5, 8)\nSetCurrentTool 5\nPrint GetTurretAng()",
         wear, "4\n45\n1.5\n0\n45\n", nullptr},
    },
             false);
}

TEST(MachineMethods, TurningValues)
{
    // Print joins the values without spaces, so the first line reads 1.5, -20, 0.5, 0.25, 1.25, 2,
    // 0.3, 0.05, 0.05. The last two are the same MinDepth read through two functions. The second
    // line reads 0.7, 0, 0, 0.1, 0.9.
    RunCases({
        {"Print tXStart(); tEndZ(); tClearX(); tZClear(); tLead(); tSpring(); tTaper(); tMinDepth(); GetMinPass()\n"
         "Print tTapers(3); tTapers(0); tTapers(256); InFeeds(1); ThreadDepth(255)\n"
         "tSetCutType 2\ntSetInFeedType 1\nPrint tGetCutType(); tGetInfeedType()",
         [](MotionEngine& e)
         {
             TurnParams& t = e.Setup.Turn;
             t.XStart = 1.5;
             t.EndZ = -20;
             t.ClearX = 0.5;
             t.ClearZ = 0.25;
             t.Lead = 1.25;
             t.SpringPasses = 2;
             // Entry 0 is reached by tTaper without an index. tTapers(0) must answer 0 and not
             // this 0.3, because its index starts at 1.
             t.Taper[0] = 0.3;
             t.Taper[3] = 0.7;
             t.MinDepth = 0.05;
             t.InFeedPerPass[1] = 0.1;
             t.ThreadDepthPerPass[255] = 0.9;
         },
         "1.5-200.50.251.2520.30.050.05\n0.7000.10.9\n21\n", nullptr},
    },
             false);
}

TEST(MachineMethods, SignalsAndWordImages)
{
    auto signals = [](MotionEngine& e)
    {
        // Output 3 alone is switched on in the settings here, so ActivateSignal 3 takes effect
        // while the request for output 4 leaves it alone.
        e.Block.Outputs[3].Active = 1;
        e.Block.Inputs[18].Active = 1;
        e.Block.Inputs[18].State = 1;
        e.Block.Inputs[2].State = 1; // asserted, but not enabled
    };
    // INPUT1 is the input at index 18, set up above as enabled and asserted. Indexes beyond the
    // table answer False or 0. IsActive answers a Boolean and IsSuchSignal a number, so the second
    // case ends in 100: one signal that exists and two that do not.
    RunCases({
        {"ActivateSignal 3\nActivateSignal 4\nActivateSignal 30\nActivateSignal -1\nPrint IsOutputActive(3); "
         "IsOutputActive(4); IsOutputActive(30)",
         signals, "TrueFalseFalse\n", [](MotionEngine& e) { return e.Block.Outputs[3].Activate == 1 && e.Block.Outputs[4].Activate == 0; }},
        {"ActivateSignal 3\nDeActivateSignal 3\nPrint IsOutputActive(3)", signals, "False\n", nullptr},
        {"Print IsActive(INPUT1); IsActive(2); IsActive(53); IsActive(-1); IsSuchSignal(INPUT1); IsSuchSignal(2); "
         "IsSuchSignal(99)",
         signals, "TrueFalseFalseFalse100\n", nullptr},
    });
}

TEST(MachineMethods, RegisterImagesAreCheckedWordByWord)
{
    Rig rig;
    IoImageRecord& images = rig.m.E().IoImages;
    // Hexadecimal 0104 is 260 and has bits 2 and 8 set, hence the ones for these bits and the zero
    // for bit 1. The -1 in the last word has all sixteen bits set, so bit 15 reads 1.
    images.SetInput(5, 0x0104);
    images.SetInput(127, -1);
    EXPECT_EQ(rig.Run("Print GetInput(5)\nPrint GetInput(127)\nPrint GetInput(128)\nPrint GetInput(-1)\n"
                      "Print GetInBit(5, 2)\nPrint GetInBit(5, 8)\nPrint GetInBit(5, 1)\nPrint GetInBit(127, 15)\n"
                      "Print GetInBit(5, 16)\nPrint GetInBit(128, 0)\n"
                      "SetModOutput 127, -300\nSetModOutput 128, 1\nSetModOutput -1, 1\n"
                      "SetOutBit 2, 15\nSetOutBit 2, 0\nResetOutBit 2, 0\nSetOutBit 2, 16\nSetOutBit 128, 1\nSetOutput 3\n"),
              "260\n-1\n0\n0\n1\n1\n0\n1\n0\n0\n");
    EXPECT_EQ(images.Output(127), -300);
    // Bit 15 was set, bit 0 was set and reset again, and bit 16 was refused, which leaves
    // hexadecimal 8000. The words are signed, so the cast is needed for the comparison.
    EXPECT_EQ(uint16_t(images.Output(2)), 0x8000);
    // The refused writes to words 128 and -1 must not have landed in another word, so all the rest
    // are looked at.
    for (int i = 0; i < 128; ++i)
        if (i != 2 && i != 127)
        {
            EXPECT_EQ(images.Output(i), 0) << i;
        }
}

TEST(MachineMethods, ModbusStatusPollOnlyWithModBusOnAndModPlugOff)
{
    Rig rig;
    BoardHost host;
    rig.m.E().Devices = &host;
    const char* script = "Print FillFromCoil(1, 0, 8)\nPrint FillFromStatus(1, 0, 8)\nPrint FillFromHolding(2, 10, 4)\n"
                         "Print FillFromInput(3, 0, 2)\nPrint ModGetInputWord(3)\nPrint GetModWord(3)\n"
                         "Print ModGetInputWord(128)\nWaitForPoll\n";
    // Off, and on with "ModPlug": no transfer, -1 (0 for the image word).
    for (bool plug : {false, true})
    {
        // The first turn has both flags off, the second both on. Either way there must be no
        // transfer, and WaitForPoll returns without clearing the flag or asking the host.
        rig.m.E().ModBusOn = plug;
        rig.m.E().ModPlug = plug;
        EXPECT_EQ(rig.Run(script), "-1\n-1\n-1\n-1\n0\n-1\n0\n");
    }
    EXPECT_TRUE(host.Reads.empty());
    EXPECT_EQ(host.Cleared, 0);
    // Modbus is still on from the last turn of the loop, so clearing this one flag opens the way
    // to the host.
    rig.m.E().ModPlug = false;
    // FillFromInput answers 1 for success, where the other three pass on the host's 7. Word 128 is
    // outside the image and reads 0 without regard to the host.
    EXPECT_EQ(rig.Run(script), "7\n7\n7\n1\n-2\n-2\n0\n");
    // Each row is kind, slave, start and count. The kinds run from 0 to 3 for coil, status,
    // holding and input, in the order the script calls them.
    EXPECT_EQ(host.Reads, (std::vector<std::vector<int>>{{0, 1, 0, 8}, {1, 1, 0, 8}, {2, 2, 10, 4}, {3, 3, 0, 2}}));
    // The wait cleared the flag and asked until the poll came by.
    EXPECT_EQ(host.Cleared, 1);
    EXPECT_EQ(host.DoneAsked, 4);
}

TEST(MachineMethods, BoardDisplayAtRowTimesTwentyPlusColumn)
{
    Rig rig;
    BoardHost host;
    rig.m.E().Devices = &host;
    rig.Run("SetDevozeString 3, 2, \"SPINDLE\"\nSetModIOString 9, 0, 0, \"X\"\nSetDevozeString -1, 0, \"no\"\n"
            "SetDevozeString 0, 4, \"no\"\nSetDevozeString 19, 3, \"end\"\n");
    // The first argument is the column and the second the row: 2 * 20 + 3 = 43 and 3 * 20 + 19 =
    // 79, the last place of the display. Column -1 and row 4 are refused. SetModIOString hands its
    // first argument on as the value, 9 here.
    EXPECT_EQ(host.Display, (std::vector<std::vector<int>>{{43, 0}, {0, 9}, {79, 0}}));
    EXPECT_EQ(host.DisplayText, (std::vector<std::string>{"SPINDLE", "X", "end"}));
}

TEST(MachineMethods, PortBytesWithoutADeviceTimeOut)
{
    Rig rig;
    // Nobody serves the driver block's port requests here.
    EXPECT_EQ(rig.Run("Print GetPortByte(888)\nPrint PutPortByte(888, 170)\n"), "255\n0\n");
    EXPECT_EQ(rig.m.E().Block.PortReadAddress, 888);
    EXPECT_EQ(rig.m.E().Block.PortWriteValue, 170);
}

// Every guarded method of the machine's families, during a simulation run and during a
// tool-path regeneration: the driver block, the register images and the engine's settings
// stay as they were, and each answers its stated value. ZeroTHC is not guarded.
TEST(MachineMethods, GuardedMethodsChangeNothingDuringSimulationOrRegeneration)
{
    // THCOn is out of a script's reach: the prelude's input constant THCON comes first.
    // StartTHC is the same handler.
    const char* guarded = "ActivateSignal 3\nTHCOff\nStartTHC\nEndTHC\nResetTHC\nSendSerial \"x\"\n"
                          "Print GetPortByte(888)\nPrint PutPortByte(888, 170)\nDoSpinCW\nDoSpinCCW\nDoSpinStop\n"
                          "SetPulley 5\nSetModOutput 3, 7\nSetOutBit 4, 1\nResetOutBit 5, 0\n";
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "simulation" : "regeneration");
        Rig rig;
        MotionEngine& e = rig.m.E();
        // This line and the next two give the guarded calls something to change: an output that
        // could be activated, an offset that ResetTHC could act on, and a bit that ResetOutBit 5,
        // 0 would clear. Without them, a missing guard could go unnoticed.
        e.Block.Outputs[3].Active = 1;
        e.Block.ThcOffset = 100;
        e.IoImages.SetOutput(5, 1);
        (run == 0 ? e.SimulationFlag : e.ToolPathRegenerating) = 1;
        e.ComPort = 77; // a port that is not there: nothing may try it
        std::vector<unsigned char> block(sizeof(DriverBlock));
        // Copied after the preparation and the flag, so any later difference comes from the
        // script. Comparing the raw bytes covers the whole block without naming its fields.
        std::memcpy(block.data(), &e.Block, sizeof(DriverBlock));
        int16_t outputs[128];
        std::memcpy(outputs, e.IoImages.Outputs(), sizeof outputs);
        const std::string profile = ReadText(rig.m.File("Mill.xml"));

        // These are the answers of refused calls. They differ from the 255 and 0 of a port request
        // that timed out, so they also show that no request was made.
        EXPECT_EQ(rig.Run(guarded), "0\n1\n");
        EXPECT_GE(rig.Status, 0) << rig.Error;
        EXPECT_EQ(std::memcmp(block.data(), &e.Block, sizeof(DriverBlock)), 0);
        EXPECT_EQ(std::memcmp(outputs, e.IoImages.Outputs(), sizeof outputs), 0);
        // SetPulley 5 would have made this 4. The profile is compared as well, so a setting
        // written to disk but not kept in memory would be noticed.
        EXPECT_EQ(e.Pulley, 3);
        EXPECT_FALSE(e.Spindle.IsOn());
        EXPECT_EQ(ReadText(rig.m.File("Mill.xml")), profile);
        // Named by the table: these rows alone are guarded among the machine's families.
        for (const char* name : {"ActivateSignal", "THCOn", "THCOff", "StartTHC", "EndTHC", "ResetTHC", "SendSerial",
                                 "GetPortByte", "PutPortByte", "DoSpinCW", "DoSpinCCW", "DoSpinStop", "SetPulley",
                                 "SetModOutput", "SetOutBit", "ResetOutBit"})
        {
            EXPECT_TRUE(FindScriptMethod(name)->Guarded) << name;
            // No entry means the handler was not reached at all: the call was turned away before
            // Dispatch.
            EXPECT_EQ(rig.object.RanOn().count(name), 0u) << name;
        }

        // The flag of this turn is still set, so the reset request shows that ZeroTHC works during
        // a simulation and a regeneration alike.
        rig.Run("ZeroTHC");
        EXPECT_EQ(e.Block.ThcReset, 1);
    }
}

// Each row's handler runs where the table says: carried to the user-interface thread (the
// test's own), or on the script's thread.
TEST(MachineMethods, HandlersRunOnTheThreadTheirRowNames)
{
    Rig rig;
    BoardHost host;
    rig.m.E().Devices = &host;
    rig.m.E().ModBusOn = true;
    rig.Run("a = GetSafeZ()\nSetSafeZ 1\nSwapAxis 0, 1\nResetAxisSwap\nb = GetToolParam(1, 1)\nc = tXStart()\n"
            "SetSpinSpeed 10\nd = IsActive(INPUT1)\ne = IsProbing()\nf = GetInput(1)\ng = ModGetInputWord(1)\n"
            "SetOutBit 1, 1\nActivateSignal 1\nh = GetScale(0)\nSetDevozeString 0, 0, \"a\"\n");
    const std::map<std::string, std::thread::id> ran = rig.object.RanOn();
    // The script calls fifteen different methods. Fewer entries would mean that it stopped early,
    // and the loop below would then pass without having checked the rest.
    ASSERT_GE(ran.size(), 15u);
    for (const auto& entry : ran)
    {
        const ScriptMethod* row = FindScriptMethod(entry.first);
        ASSERT_NE(row, nullptr);
        // Rig::Run serves the queue on the test's own thread, so that thread's id stands for the
        // user-interface thread. The equality checks both directions: a handler carried over
        // without need fails just as one that was not carried.
        EXPECT_EQ(entry.second == std::this_thread::get_id(), row->Thread == RunsOn::UiThread) << entry.first;
    }
}

TEST(MachineMethods, PortBytesGoThroughTheDriversHandshake)
{
    Rig rig;
    int token = 0;
    // Registered before StartUp, so that the engine finds the device when it looks for one. The
    // token filled in here is what takes it out again at the end.
    auto device = platform::RegisterVirtualMotionDevice(&token);
    // The device's time moves only through Advance, so the tick handed to Run decides when a port
    // request is served, not the speed of the machine.
    device->ManualClock = true;
    rig.m.E().StartUp();
    ASSERT_TRUE(device->Started());
    // The device serves a request once a kernel period; the test's thread runs them.
    const std::string printed =
        rig.Run("Print PutPortByte(888, 170)\nPrint GetPortByte(888)\nPrint GetPortByte(889)\n",
                [&] { device->Advance(1); });
    // The write reports 1, the same port reads back 170, and port 889, which was never written,
    // reads 0.
    EXPECT_EQ(printed, "1\n170\n0\n");
    EXPECT_EQ(device->PortByte(888), 170);
    platform::UnregisterDevice(token);
}

// One end of a pseudo-terminal pair stands for the port; the test reads the other.
struct PtyPair
{
    int Master = -1;
    // Stays empty when any step of opening the pair fails, and that is what the test checks before
    // it uses the line.
    std::string Name;
    PtyPair()
    {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        Name = ptsname(Master);
        termios raw{};
        tcgetattr(Master, &raw);
        // Raw mode switches off echo and the translation of line ends, so the test reads exactly
        // the bytes that were written.
        cfmakeraw(&raw);
        tcsetattr(Master, TCSANOW, &raw);
    }
    ~PtyPair()
    {
        if (Master >= 0) close(Master);
    }
    // Reads a byte at a time and gives up after 2000 tries, with a pause of a millisecond after
    // each empty one. The master must be set to non-blocking beforehand, or the first read without
    // data would hang. It may return fewer bytes than asked for.
    std::string Read(size_t count)
    {
        std::string got;
        char c;
        for (int tries = 0; got.size() < count && tries < 2000; ++tries)
        {
            const ssize_t n = read(Master, &c, 1);
            if (n == 1)
                got += c;
            else
                usleep(1000);
        }
        return got;
    }
    // Opens the port's end afresh and reads the settings that the program left there. They outlast
    // the program's own closing of the port because the master end is still open.
    termios Settings() const
    {
        termios t{};
        const int fd = open(Name.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(fd, &t);
        close(fd);
        return t;
    }
};

TEST(MachineMethods, SendSerialWritesTheTextUnterminatedInTheChosenFormat)
{
    for (int type : {0, 1})
    {
        SCOPED_TRACE(type);
        Rig rig;
        PtyPair line;
        ASSERT_FALSE(line.Name.empty());
        fcntl(line.Master, F_SETFL, O_NONBLOCK);
        // The variable tells the program which path to open for port 6, so the text goes to the
        // pseudo-terminal.
        setenv("CORVANE_COM6", line.Name.c_str(), 1);
        MotionEngine& e = rig.m.E();
        e.ComPort = 6;
        e.BaudRate = 19200;
        e.SerialType = type;
        rig.Run("SendSerial \"M3 S500\"\n");
        // Eight bytes are asked for although seven are expected, so a terminator would be caught.
        // The price is that the read always waits until its tries run out.
        EXPECT_EQ(line.Read(8), "M3 S500"); // seven bytes, nothing after
        const termios t = line.Settings();
        EXPECT_EQ(cfgetospeed(&t), B19200);
        EXPECT_EQ(t.c_cflag & PARENB, 0u);
        // Type 1 asks for two stop bits and type 0 for one; speed and parity are the same for
        // both.
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, type == 1);
        EXPECT_EQ(e.Block.DialogOpen, 0);
    }
    // A port that is not there: swallowed, the flag cleared all the same.
    Rig rig;
    setenv("CORVANE_COM6", "/nonexistent/tty", 1);
    rig.m.E().ComPort = 6;
    rig.Run("SendSerial \"lost\"\nPrint 1\n");
    // The script goes on past the failed send: a port that cannot be opened is no script error.
    EXPECT_GE(rig.Status, 0) << rig.Error;
    EXPECT_EQ(rig.m.E().Block.DialogOpen, 0);
    // The environment belongs to the whole process, so the setting is removed before other tests
    // run.
    unsetenv("CORVANE_COM6");
}

} // namespace
} // namespace scripting::test
