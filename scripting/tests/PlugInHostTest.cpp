// The plug-in host over real libraries built with the tests (tests/plugins/) and a
// real engine: loading and refusing, menu ranges, the records lent to plug-ins, the
// host callbacks and the events the engine sends.

#include "scripting/PlugInManager.h"

#include "engine/tests/RunMachine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

struct PlugInHost : ::testing::Test
{
    testing_support::RunMachine m;
    platform::ScriptedResponder boxes;
    std::string folder = m.dir.Path() + "/PlugIns";
    std::string log = m.dir.Path() + "/plugins.log";
    std::vector<int> buttons;
    std::unique_ptr<PlugInManager> host;

    PlugInHost()
    {
        fs::create_directories(folder);
        ::setenv("CORVANE_PLUGIN_LOG", log.c_str(), 1);
        PlugInHostHooks hooks;
        hooks.PressButton = [this](int code) { buttons.push_back(code); };
        hooks.GetLed = [this](int code) -> uint8_t { return code >= 1000 && m.E().UserLeds[code - 1000]; };
        host = std::make_unique<PlugInManager>(m.E(), g_View, hooks);
    }
    ~PlugInHost() override
    {
        host.reset();
        ::unsetenv("CORVANE_PLUGIN_LOG");
        for (int i = 0; i < PluginTableState::MaxSlots; ++i)
            g_Plugins.Slots[i] = PluginSlot{};
        testing_support::ResetHostStandIns();
    }
    void Put(const char* library, const std::string& name) { fs::copy_file(library, folder + "/" + name); }
    void Load() { host->LoadPluginsFrom(folder); }
    std::vector<std::string> Calls()
    {
        auto lines = Lines(ReadText(log));
        std::remove(log.c_str());
        return lines;
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(PlugInHost, LoadsInNameOrderRefusesTheDefectiveAndReusesTheirSlots)
{
    {
        std::ofstream(folder + "/bad.so") << "not a library\n";
    }
    Put(TEST_PLUGIN_RECORDER, "a.so");
    Put(TEST_PLUGIN_NOCONFIG, "c.so");
    Put(TEST_PLUGIN_SECOND, "d.so");
    Put(TEST_PLUGIN_DEVICE, "e.so");
    Load();

    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Plugin  DLL Defective. Reload.",
                                                       "bad.so - Defective Plugin Found..ignoreing.. ",
                                                       "c.so - Defective Plugin Found..ignoreing.. "}));
    ASSERT_EQ(g_Plugins.Count, 3);
    EXPECT_EQ(g_Plugins.Slots[0].DisplayName, "Recorder");
    EXPECT_EQ(g_Plugins.Slots[1].DisplayName, "Second-one-(2)");
    EXPECT_EQ(g_Plugins.Slots[2].DisplayName, "Motion-Device");
    // Reservations in load order; the refused library's ids stay used, and the slot it
    // left starts over with the next library's own range.
    EXPECT_EQ(g_Plugins.Slots[0].MenuFirst, 6000);
    EXPECT_EQ(g_Plugins.Slots[0].MenuEnd, 6010);
    EXPECT_EQ(g_Plugins.Slots[1].MenuFirst, 6013);
    EXPECT_EQ(g_Plugins.Slots[1].MenuEnd, 6023);
    EXPECT_EQ(g_Plugins.Slots[2].MenuFirst, 6023);
    // The motion device loads disabled; the built-in driver stays the output.
    EXPECT_EQ(g_Plugins.Slots[2].MotionDevice, 1);
    EXPECT_EQ(g_Plugins.Slots[2].Enabled, 0);
    EXPECT_EQ(g_Plugins.DeviceOffered, 1);
    EXPECT_EQ(m.E().BuiltInDriver, 1);

    // The calls of one library, in the order of loading: the menu range before
    // validation, then InitControl, the callbacks and the name.
    const auto calls = Calls();
    std::vector<std::string> recorder;
    for (const auto& c : calls)
        if (c.rfind("Recorder ", 0) == 0) recorder.push_back(c.substr(9));
    ASSERT_EQ(recorder.size(), 9u);
    EXPECT_EQ(recorder[0], "SetGetMenuRange 6000");
    EXPECT_EQ(recorder[1], "InitControl reserve=6000");
    EXPECT_EQ(std::vector<std::string>(recorder.begin() + 2, recorder.end() - 1),
              (std::vector<std::string>{"SetDoButton", "SetSetDRO", "SetGetDRO", "SetGetLED", "SetSetLED", "SetCode"}));
    EXPECT_EQ(recorder.back(), "SetProName " + m.profile->Path());
    // The library without Config reserved before it was refused, and got no further.
    EXPECT_TRUE(Has(calls, "No Config SetGetMenuRange 6010"));
    EXPECT_FALSE(Has(calls, "No Config SetDoButton"));
}

TEST_F(PlugInHost, APlugInFaultingWhileItLoadsIsRefusedAndTheRestLoad)
{
    Put(TEST_PLUGIN_CRASH, "a.so");
    Put(TEST_PLUGIN_RECORDER, "b.so");
    Load();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"a.so - Defective Plugin Found..ignoreing.. "});
    ASSERT_EQ(g_Plugins.Count, 1);
    EXPECT_EQ(g_Plugins.Slots[0].DisplayName, "Recorder");
    EXPECT_EQ(g_Plugins.DeviceOffered, 0);
    EXPECT_EQ(m.E().BuiltInDriver, 1);
    // The faulting library's reservation stays used.
    EXPECT_EQ(g_Plugins.Slots[0].MenuFirst, 6004);
    EXPECT_NE(ReadText(platform::ErrorLogPath()).find("a.so faulted"), std::string::npos);
}

TEST_F(PlugInHost, MenuRangesPastTheLastIdOrNegativeAreRefused)
{
    Put(TEST_PLUGIN_GREEDY, "a.so");
    Put(TEST_PLUGIN_NEGATIVE, "b.so");
    Put(TEST_PLUGIN_RECORDER, "c.so");
    Load();
    ASSERT_EQ(g_Plugins.Count, 3);
    const auto calls = Calls();
    EXPECT_TRUE(Has(calls, "Greedy SetGetMenuRange -1"));
    EXPECT_TRUE(Has(calls, "Negative SetGetMenuRange -1"));
    EXPECT_EQ(g_Plugins.Slots[0].MenuEnd, 0);
    EXPECT_EQ(g_Plugins.Slots[1].MenuEnd, 0);
    EXPECT_EQ(g_Plugins.Slots[2].MenuFirst, 6000);
    // Outside loading nobody reserves.
    EXPECT_EQ(PlugInManager::ReserveMenuRange(1), -1);
    // Menu commands reach the owner of the id only.
    EXPECT_TRUE(PlugInManager::RouteMenuCommand(6009));
    EXPECT_FALSE(PlugInManager::RouteMenuCommand(6010));
    EXPECT_FALSE(PlugInManager::RouteMenuCommand(7000));
    const auto routed = Calls();
    EXPECT_EQ(routed, (std::vector<std::string>{"Recorder Notify 6009"}));
}

TEST_F(PlugInHost, NoMoreThan255LibrariesLoadAndTheErrorLogSaysSo)
{
    char name[16];
    for (int i = 0; i < 256; ++i)
    {
        std::snprintf(name, sizeof name, "p%03d.so", i);
        Put(TEST_PLUGIN_QIRT, name);
    }
    ::unsetenv("CORVANE_PLUGIN_LOG");
    Load();
    EXPECT_EQ(g_Plugins.Count, 255);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_NE(ReadText(platform::ErrorLogPath()).find("p255.so not loaded"), std::string::npos);
}

TEST_F(PlugInHost, AnEmptyFolderLoadsNothingAndTheDialogSaysSo)
{
    Load();
    EXPECT_EQ(g_Plugins.Count, 0);
    host->ShowPluginDialog();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, " No Plugins Found!");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "PlugIn Control");
}

TEST_F(PlugInHost, EnableKeysAreProfileSafeAndTheTorchNamesAreForcedOn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Recorder", "Recorder"}, {"Second-one-(2)", "Second-one-_2_"}, {"2nd plug", "_2nd-plug"},
        {"", "_"},                {"a:b<c>&", "a_b_c__"},                {"-x", "_-x"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(PlugInEnableKey(name), key) << name;

    m.profile->WriteInt("PlugIns", "Second-one-_2_", 1);
    Put(TEST_PLUGIN_RECORDER, "a.so");
    Put(TEST_PLUGIN_SECOND, "b.so");
    Put(TEST_PLUGIN_QIRT, "c.so");
    g_Plugins.LoadPlugins = [this] { Load(); };
    m.E().StartUp();
    ASSERT_EQ(g_Plugins.Count, 3);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 0);
    EXPECT_EQ(g_Plugins.Slots[1].Enabled, 1);
    EXPECT_EQ(g_Plugins.Slots[2].Enabled, 1);
}

TEST_F(PlugInHost, TheCPlugInReadsTheLentFieldsAndItsWritesReachTheEngine)
{
    Put(TEST_PLUGIN_RECORDER, "a.so");
    Load();
    ASSERT_EQ(g_Plugins.Count, 1);
    Calls();

    DriverBlock& b = m.B();
    b.RunState = 2;
    b.CurrentLine = 42;
    b.DwellCount = 3;
    b.CurrentUnits = 1;
    b.Axes[1].Direction = 1;
    b.Axes[2].ProbeLatch = -9999;
    b.Inputs[InProbe].State = 1;
    b.Outputs[3].Activate = 1;
    m.setup->PosX = 1.5;
    m.setup->PosY = -2.25;
    m.setup->PosZ = 3;
    m.setup->PosA = 90;
    m.setup->ShiftX = 0.125;
    m.setup->Units = 1;
    m.E().FeedRate = 0.5;
    m.E().ProbeBallDiameter = 0.25;
    m.E().EngineIdle = 1;
    m.E().FileLoaded = 1;
    m.E().WorkPosition[0] = 4.5;
    m.E().MachinePosition[2] = -1.25;
    PlugInManager::RouteMenuCommand(6003);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "Recorder Notify 6003",
                           "Recorder fields run=2 line=42 dwell=3 units=1 dir1=1 latch2=-9999 probeIn=1 out3=1",
                           "Recorder setup x=1.500 y=-2.250 z=3.000 a=90.000 shiftx=0.125 units=1",
                           "Recorder engine feed=0.500 ball=0.250 idle=1 loaded=1 steps=1000.0 x=4.500 mz=-1.250 builtin=1",
                       }));

    PlugInManager::RouteMenuCommand(6000);
    EXPECT_EQ(m.E().PlugInBusy, 1);
    EXPECT_EQ(m.E().WaitMask, uint64_t{1} << 7);
    EXPECT_EQ(m.E().DROs.GetDROValue(1000), 12.5);
    EXPECT_EQ(m.E().StatusLine(), "Set by a plug-in");
    EXPECT_TRUE(m.E().UserLeds[0]);
    EXPECT_TRUE(Has(Calls(), "Recorder led1000=1"));
    // Only the user LEDs 1000-1254 are a plug-in's to set.
    int lit = 0;
    for (bool on : m.E().UserLeds)
        lit += on;
    EXPECT_EQ(lit, 1);

    PlugInManager::RouteMenuCommand(6002);
    EXPECT_EQ(buttons, std::vector<int>{1003});
}

// The Modbus transfers a plug-in reaches through its engine record are the engine's own:
// the one-shot slot it fills and the save request it raises are what the poll runs and serves.
TEST_F(PlugInHost, TheCPlugInFillsTheEnginesModbusSlotsAndAsksForTheirSave)
{
    Put(TEST_PLUGIN_RECORDER, "a.so");
    Load();
    ASSERT_EQ(g_Plugins.Count, 1);
    Calls();
    ModbusTable& table = m.E().ModbusTransfers;
    ModbusTable::Store(table.Slot(0).Data[0], uint16_t{1234});

    ::setenv("CORVANE_PLUGIN_MODBUS", "7 300 4321", 1);
    PlugInManager::RouteMenuCommand(6005);
    ::unsetenv("CORVANE_PLUGIN_MODBUS");
    EXPECT_TRUE(Has(Calls(), "Recorder modbus slot0=1234"));
    const ModbusSlot s = table.Snapshot(ModbusPluginSlot);
    EXPECT_EQ(s.Enabled, 1);
    EXPECT_EQ(s.Function, ModbusOutputHolding);
    EXPECT_EQ(s.Slave, 7);
    EXPECT_EQ(s.Address, 300);
    EXPECT_EQ(s.Count, 1);
    EXPECT_EQ(s.Data[0], 4321);

    EXPECT_FALSE(table.SaveRequested());
    PlugInManager::RouteMenuCommand(6006);
    EXPECT_TRUE(table.TakeSaveRequest());
    EXPECT_EQ(table.Snapshot(3).Address, 55);
}

TEST_F(PlugInHost, ExportsExactlyTheInterfaceNames)
{
    const std::string out = m.dir.Path() + "/nm.txt";
    const std::string command =
        std::string("nm -D --defined-only ") + TEST_PLUGIN_RECORDER + " | awk '$2 == \"T\" {print $3}' | sort > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Lines(ReadText(out)),
              (std::vector<std::string>{"Config", "DoDwell", "Home", "InitControl", "JogOff", "JogOn", "Notify",
                                        "PostInitControl", "Probe", "Purge", "Reset", "SetCode", "SetDoButton",
                                        "SetGetDRO", "SetGetLED", "SetGetMenuRange", "SetProName", "SetSetDRO",
                                        "SetSetLED", "StopPlug", "Update"}));
}

TEST_F(PlugInHost, EngineEventsReachEnabledPlugInsAndNotifyReachesAll)
{
    Put(TEST_PLUGIN_RECORDER, "a.so");
    Put(TEST_PLUGIN_SECOND, "b.so");
    Load();
    g_Plugins.Slots[0].Enabled = 1;
    Calls();

    m.E().Update();
    m.E().Reset();
    m.E().Stop();
    const auto calls = Calls();
    EXPECT_TRUE(Has(calls, "Recorder Update"));
    EXPECT_TRUE(Has(calls, "Recorder Reset"));
    EXPECT_FALSE(Has(calls, "Second one (2) Update"));
    EXPECT_FALSE(Has(calls, "Second one (2) Reset"));
    EXPECT_TRUE(Has(calls, "Recorder Notify -1"));
    EXPECT_TRUE(Has(calls, "Second one (2) Notify -1"));

    // A plug-in that runs the cycle through its engine record hears Feed Hold and Cycle Start.
    m.E().PlugInCycleControl = 1;
    m.E().FeedHold();
    m.E().PlugInCycleRequest = 1;
    m.B().Emergency = 0; // the reset above entered the emergency
    m.E().CycleStart();
    const auto cycle = Calls();
    EXPECT_TRUE(Has(cycle, "Second one (2) Notify 8"));
    EXPECT_TRUE(Has(cycle, "Second one (2) Notify 9"));
    EXPECT_EQ(m.E().PlugInCycleRequest, 0);
}

TEST_F(PlugInHost, AMotionDeviceChosenAtStartUpIsPostInitialisedAndTakesTheJogs)
{
    Put(TEST_PLUGIN_DEVICE, "a.so");
    g_Plugins.LoadPlugins = [this] { Load(); };
    g_View.PostChooseMotionDevice = [] {};
    m.profile->WriteString("Control", "Device", "Motion-Device");
    m.profile->WriteInt("Control", "Default", 1);
    m.E().StartUp();
    ASSERT_EQ(g_Plugins.DeviceOffered, 1);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 0);
    Calls();
    m.E().ChooseMotionDevice();
    EXPECT_EQ(m.E().BuiltInDriver, 0);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 1);
    EXPECT_TRUE(Has(Calls(), "Motion Device PostInitControl"));

    m.B().Axes[0].Enabled = 1;
    m.B().Emergency = 0; // out of the start-up's emergency, in which no jog starts
    m.E().JogOn(0, 1);
    m.E().JogOff(0);
    const auto calls = Calls();
    EXPECT_TRUE(Has(calls, "Motion Device JogOn 0 1 0.0000")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, "Motion Device JogOff 0"));
}

// One machine after another in the same process, as the program started again there: the
// second machine's table holds only the library it loaded. The first machine's library is
// still mapped and still bound to the engine that went, and carries the same name, which
// the profile enables; called by the second machine, it would work on the engine that went
// (a box asked from its Update reads the host's entry from it).
TEST(PlugInHostAfterAnother, TheNextMachineCallsOnlyTheLibrariesItLoaded)
{
    platform::ScriptedResponder boxes;
    // A rig empties the host's table when it is built, which a program started again does
    // not: both are built before the first machine starts.
    testing_support::RunMachine second;
    std::optional<testing_support::RunMachine> first(std::in_place);
    const auto start = [](testing_support::RunMachine& m)
    {
        const std::string folder = m.dir.Path() + "/PlugIns";
        fs::create_directories(folder);
        fs::copy_file(TEST_PLUGIN_RECORDER, folder + "/Recorder.so");
        ::setenv("CORVANE_PLUGIN_LOG", (m.dir.Path() + "/plugins.log").c_str(), 1);
        m.profile->WriteInt("PlugIns", "Recorder", 1);
        auto host = std::make_unique<PlugInManager>(m.E(), g_View);
        g_Plugins.LoadPlugins = [&h = *host, folder] { h.LoadPluginsFrom(folder); };
        m.E().StartUp();
        return host;
    };
    {
        const auto host = start(*first);
        ASSERT_EQ(g_Plugins.Count, 1);
        ASSERT_EQ(g_Plugins.Slots[0].Enabled, 1);
        first.reset(); // the machine ends: its engine goes before its host
    }
    EXPECT_EQ(g_Plugins.Count, 0);

    auto host = start(second);
    EXPECT_EQ(g_Plugins.Count, 1);
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 1);
    EXPECT_EQ(g_Plugins.Slots[0].MenuFirst, 6000);
    const std::string log = second.dir.Path() + "/plugins.log";
    std::remove(log.c_str());
    second.E().Update();
    EXPECT_TRUE(PlugInManager::RouteMenuCommand(6009));
    const auto calls = Lines(ReadText(log));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Recorder Update"), 1)
        << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Recorder Notify 6009"), 1);

    host.reset();
    EXPECT_EQ(g_Plugins.Count, 0);
    ::unsetenv("CORVANE_PLUGIN_LOG");
    testing_support::ResetHostStandIns();
}

// The plug-in as the chosen motion device, the built-in driver no longer the output.
struct DeviceHost : PlugInHost
{
    DeviceHost()
    {
        Put(TEST_PLUGIN_DEVICE, "a.so");
        Load();
        g_Plugins.Slots[0].Enabled = 1;
        g_Plugins.DeviceIndex = 0;
        m.E().BuiltInDriver = 0;
        Calls();
    }
    std::vector<std::string> Run(const std::string& code)
    {
        ::setenv("CORVANE_PLUGIN_CODE", code.c_str(), 1);
        PlugInManager::RouteMenuCommand(6001);
        ::unsetenv("CORVANE_PLUGIN_CODE");
        auto calls = Calls();
        calls.erase(calls.begin()); // the Notify itself
        return calls;
    }
};

TEST_F(DeviceHost, CodeTextsFromThePlugInsThreadJogLoadAndRun)
{
    std::vector<std::string> lines;
    m.E().OnExecuteLine = [&](const std::string& line, int32_t) { lines.push_back(line); };

    // DOJOG: the asked axes jog on the device at the rate the record holds, in units/s.
    m.B().Axes[1].GeneratorActive = 1;
    m.B().Axes[1].Direction = 1;
    m.B().Axes[1].TargetVelocity = 1000 * 2048 / 2; // 0.5 units/s at 1000 steps per unit
    m.B().Axes[3].GeneratorActive = 1;
    m.E().StepsPerUnit[3] = 0; // no steps per unit: no jog, and the axis is logged
    EXPECT_EQ(Run("DOJOG"), std::vector<std::string>{"Motion Device JogOn 1 1 0.5000"});
    EXPECT_EQ(m.B().Axes[1].GeneratorActive, 0);
    EXPECT_EQ(m.B().Axes[3].GeneratorActive, 1);
    EXPECT_EQ(m.E().StatusLine(), "Shuttle Jog at 30.0000 Units/Min");

    // ENDJOG: the engine's jog stop reaches the device.
    m.B().Axes[2].StopRequest = 1;
    EXPECT_EQ(Run("ENDJOG"), std::vector<std::string>{"Motion Device JogOff 2"});
    EXPECT_EQ(m.B().Axes[2].StopRequest, 0);

    // A G-code line runs as the MDI line does.
    EXPECT_TRUE(Run("G0 X5").empty());
    EXPECT_EQ(lines, std::vector<std::string>{"G0 X5"});

    // Text before the keyword does not matter. (A program loads only with the machine at
    // rest: the device has run the move, and A, which had no steps to jog, has stopped.)
    m.E().Planner.Clear();
    m.B().Axes[3].GeneratorActive = 0;
    m.E().DeviceIdle = 1;
    const std::string program = m.dir.Path() + "/part.tap";
    std::ofstream(program) << "G0 X1\nM30\n";
    Run("xxLOAD:" + program);
    EXPECT_EQ(m.E().Job.ProgramPath, program);

    // With the built-in driver as the output, jog texts do nothing.
    m.E().BuiltInDriver = 1;
    m.B().Axes[1].GeneratorActive = 1;
    EXPECT_TRUE(Run("DOJOG").empty());
    EXPECT_EQ(m.B().Axes[1].GeneratorActive, 1);
}

TEST_F(DeviceHost, AnOpenTeachFileRecordsTheCodeLines)
{
    fs::create_directories(m.dir.Path() + "/Teach");
    ProgramFolder = m.dir.Path();
    ASSERT_NE(m.E().OpenTeachFileIn("Teach", "taught.tap", false), 0);
    Run("G1 X2 Y3");
    m.E().CloseTeachFile();
    EXPECT_EQ(ReadText(m.dir.Path() + "/Teach/taught.tap"), "G1 X2 Y3\n");
}

TEST_F(DeviceHost, AtShutdownTheDeviceSeesTheOutputsOffThenStops)
{
    for (DriverOutput& out : m.B().Outputs)
        out.Activate = 1;
    m.engine.reset();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Motion Device Update", "Motion Device StopPlug"}));
    for (int i = 0; i < OutputSignalCount; ++i)
        EXPECT_EQ(m.B().Outputs[i].Activate, i == OutCurrentHiLow ? 1 : 0) << i;
}

TEST_F(DeviceHost, TheDeviceGetsTheDwellAndHoldsItUntilItClearsTheCounter)
{
    m.E().StartDwell(0.25);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Motion Device DoDwell 0.250"});
    for (int i = 0; i < 3; ++i)
        m.E().Update();
    EXPECT_EQ(int32_t(m.B().DwellCount), 1);
    PlugInManager::RouteMenuCommand(g_Plugins.Slots[0].MenuFirst + 4);
    EXPECT_EQ(int32_t(m.B().DwellCount), 0);
}

} // namespace
