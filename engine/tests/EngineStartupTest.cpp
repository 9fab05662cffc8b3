#include "RunMachine.h"
#include "RunRig.h"

#include "platform/core/CrashHandler.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"
#include "platform/core/tests/DiskFaults.h"
#include "engine/EncoderSet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using testing_support::RunMachine;

namespace
{
struct StartupMachine : RunMachine
{
    int Notifies = 0, PostInits = 0, Timers = 0;
    StartupMachine()
    {
        g_View.StartTimer = [this] { ++Timers; };
        g_Plugins.Count = 2;
        g_Plugins.Slots[0] = PluginSlot{};
        g_Plugins.Slots[0].DisplayName = "Qirt Torch";
        g_Plugins.Slots[0].Notify = [this](int code) { Notifies += code == 7; };
        g_Plugins.Slots[0].PostInitControl = [this] { ++PostInits; };
        g_Plugins.Slots[1] = PluginSlot{};
        g_Plugins.Slots[1].DisplayName = "Other";
        g_Plugins.Slots[1].PostInitControl = [this] { ++PostInits; };
        profile->WriteInt("PlugIns", "Qirt Torch", 0);
        profile->WriteInt("PlugIns", "Other", 0);
    }
    ~StartupMachine() { g_Plugins.Count = 0; }
};
} // namespace

TEST(EngineStartUp, TailRunsThreeTimesThreadsAndPostInitOnce)
{
    StartupMachine m;
    m.E().SerialOn = 1;
    m.E().SerialServo = 1; // both on: only the serial monitor starts
    m.E().ModBusOn = true;
    m.E().StartUp();
    EXPECT_EQ(m.E().Startup.StartUpTailRuns, 3);
    EXPECT_EQ(m.E().Startup.IoConfigLoads, 2);
    EXPECT_EQ(m.Notifies, 3);
    // A "Qirt" plug-in is enabled whatever its key says; the other keeps its key.
    EXPECT_EQ(g_Plugins.Slots[0].Enabled, 1);
    EXPECT_EQ(g_Plugins.Slots[1].Enabled, 0);
    EXPECT_EQ(m.PostInits, 1);
    EXPECT_TRUE(m.E().Threads.SerialMonitor);
    EXPECT_FALSE(m.E().Threads.ServoRing);
    EXPECT_EQ(m.E().SerialServo, 0);
    EXPECT_EQ(m.E().Threads.Started, 2); // serial monitor and Modbus
    EXPECT_EQ(m.Timers, 2);
    EXPECT_EQ(m.E().Scripting.PendingText(), "VBTest() ");
    EXPECT_TRUE(m.E().Scripting.Pending());
    // No device: the simulated driver, and the start still restores "PulseSpeed".
    EXPECT_EQ(m.E().NoDriver, 1);
    EXPECT_EQ(m.profile->GetInt("Preferences", "PulseSpeed", -1), 0);
    EXPECT_EQ(m.B().DialogOpen, 0);

    // A later reload: no new threads, no second post-initialisation.
    m.E().LoadIoConfig();
    EXPECT_EQ(m.E().Startup.StartUpTailRuns, 4);
    EXPECT_EQ(m.Notifies, 4);
    EXPECT_EQ(m.PostInits, 1);
    EXPECT_EQ(m.E().Threads.Started, 2);
}

TEST(EngineStartUp, EveryIoLoadEntersEmergencyWithOutputsOff)
{
    StartupMachine m;
    m.E().StartUp();
    for (int load = 0; load < 2; ++load)
    {
        m.B().Emergency = 0;
        m.B().EmergencyReason = 0;
        m.B().RunState = RunRunning;
        for (DriverOutput& o : m.B().Outputs)
            o.Activate = 1;
        m.E().LoadIoConfig();
        EXPECT_EQ(m.B().Emergency, 1);
        EXPECT_EQ(m.B().EmergencyReason, 8);
        EXPECT_EQ(m.B().RunState, RunIdle);
        EXPECT_EQ(m.B().ConfigLoaded, 1);
        EXPECT_EQ(m.B().IoConfigured, 1);
        EXPECT_EQ(m.B().Inputs[InEStop].Active, 1);
        for (const DriverOutput& o : m.B().Outputs)
            EXPECT_EQ(o.Activate, 0);
    }
}

// The program named on the command line is drawn by the ticks after the start-up, as a program
// loaded from the menu is, though the start-up's last tail comes after its load; and a reload of
// the I/O configuration or a Reset in the middle of a drawing draws the program again, whole.
// Either way the machine ends idle with the feed it had.
TEST(EngineStartUp, TheProgramNamedOnTheCommandLineIsDrawn)
{
    StartupMachine m;
    MotionEngine& e = m.E();
    std::string program;
    // More lines than a drawing tick feeds.
    for (int i = 0; i < 5000; ++i)
        program += "G1 X" + std::to_string(i % 40) + " Y" + std::to_string(i / 40 % 10) + " F300\n";
    program += "G0 X10 Y5\nG2 X30 Y5 R10\nM30\n";
    const std::string path = m.dir.File("start.tap");
    std::ofstream(path, std::ios::binary) << program;
    g_View.CommandLineFile = path;
    e.StartUp();
    EXPECT_TRUE(e.FileLoaded);
    const auto drawn = [&](int maxTicks)
    {
        for (int tick = 0; tick < maxTicks && !e.ToolPathReady; ++tick)
            e.Update();
        return e.ToolPathReady != 0;
    };
    ASSERT_TRUE(drawn(2000)) << e.StatusLine();
    EXPECT_EQ(e.Display.Records().size(), 5002u);
    EXPECT_DOUBLE_EQ(e.ProgramExtentsMax[0], 39.0);
    EXPECT_DOUBLE_EQ(e.ProgramExtentsMax[1], 15.0); // the arc's top, about X20 Y5
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.B().ProgramLine, 0);
    const double feed = e.Setup.Feed;
    EXPECT_NE(feed, 500.0); // the drawing's own feed stays with the drawing

    // A reload of the I/O configuration, and a Reset, one tick into the drawing.
    for (const auto& cut :
         {std::function<void()>([&] { e.LoadIoConfig(); }), std::function<void()>([&] { e.Reset(); })})
    {
        e.RegenerateToolPath();
        e.Update();
        ASSERT_TRUE(e.ToolPathRegenerating);
        ASSERT_LT(m.B().ProgramLine, 5000);
        cut();
        ASSERT_TRUE(drawn(2000)) << e.StatusLine();
        EXPECT_EQ(e.Display.Records().size(), 5002u);
        EXPECT_DOUBLE_EQ(e.ProgramExtentsMax[1], 15.0);
        EXPECT_EQ(m.B().RunState, RunIdle);
        EXPECT_DOUBLE_EQ(e.Setup.Feed, feed);
    }
}

// A program named on the command line that is not there: the reason stays on the status
// line through the ticks after the start-up, whose emergency would report over it, and is
// in the error log; the refusals still name the emergency.
TEST(EngineStartUp, AMissingCommandLineProgramSaysWhyAndKeepsSaying)
{
    StartupMachine m;
    MotionEngine& e = m.E();
    g_View.CommandLineFile = m.dir.File("missing.tap");
    e.StartUp();
    for (int tick = 0; tick < 5; ++tick)
        e.Update();
    const std::string why = "Cannot load missing.tap: No such file or directory";
    EXPECT_EQ(e.StatusLine(), why);
    std::string log;
    ASSERT_TRUE(platform::ReadFileWhole(platform::ErrorLogPath(), log));
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(m.B().Emergency, 1);
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "ReConfiguration Estop. Press Reset to Continue.");
    g_View.CommandLineFile.clear();
}

// The profile saved at the start (before the plug-ins load, and around their
// post-initialisation) on a disk that refuses it, the error log on the same disk: the operator
// reads it on the status line through the ticks after the start, together with the other
// findings of the start; the refusals still name the start's emergency.
TEST(EngineStartUp, AProfileNotSavedAtTheStartIsSaidOnTheStatusLine)
{
    StartupMachine m;
    MotionEngine& e = m.E();
    g_View.CommandLineFile = m.dir.File("missing.tap");
    {
        testing_support::DiskFaultOn full(testing_support::DiskFault::NoRoomPartWay, m.folder, 1, 0);
        e.StartUp();
    }
    for (int tick = 0; tick < 5; ++tick)
        e.Update();
    const std::string said = e.StatusLine();
    EXPECT_EQ(said.rfind("Profile could not be saved: ", 0), 0u) << said;
    EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
    EXPECT_NE(said.find("The file keeps the settings of its last save. "
                        "Cannot load missing.tap: No such file or directory"),
              std::string::npos)
        << said;
    EXPECT_EQ(m.B().Emergency, 1);
    e.CycleStart();
    EXPECT_EQ(e.StatusLine(), "ReConfiguration Estop. Press Reset to Continue.");
    g_View.CommandLineFile.clear();
}

TEST(EngineStartUp, SettingsAndNonsenseValues)
{
    StartupMachine m;
    XmlProfile& p = *m.profile;
    p.WriteString("Preferences", "JogSpeed", "0.5");
    p.WriteInt("Preferences", "ShuttleAccel", 0);
    p.WriteInt("Preferences", "Input22Active", 1);
    p.WriteInt("Preferences", "Input22Port", 999);
    p.WriteInt("Preferences", "Input22Pin", -5);
    p.WriteInt("Preferences", "Output7Port", 300);
    p.WriteInt("Preferences", "Port1Add", 70000);
    p.WriteInt("Preferences", "Slave1", 0); // A follows Y
    p.WriteInt("Preferences", "Slave2", 7); // nonsense: no slave
    m.E().PulseSpeed = 9;
    m.E().StartUp();
    EXPECT_DOUBLE_EQ(m.E().Setup.JogSpeed, 0.5);
    EXPECT_EQ(m.B().ShuttleAccel, 1);
    EXPECT_DOUBLE_EQ(m.E().PlannerStep, 0.0002);
    EXPECT_EQ(m.B().Inputs[InProbe].Port, 255);
    EXPECT_EQ(m.B().Inputs[InProbe].Pin, 255);
    EXPECT_EQ(m.B().Outputs[7].Port, 255);
    EXPECT_EQ(m.B().Port1Address, 888);
    EXPECT_EQ(m.B().Axes[AxisA].Slaved, 1);
    EXPECT_EQ(m.B().Axes[AxisA].Master, 1);
    EXPECT_EQ(m.B().Axes[AxisB].Slaved, 0);
    EXPECT_EQ(m.B().Axes[AxisC].Slaved, 0);
    EXPECT_EQ(m.B().Axes[AxisX].Reserved4C, 0xFFFF);
    // An input on a port nothing serves is never asserted by the register image.
    m.E().ModBusOn = true;
    m.E().IoImages.SetInput(127, 1);
    m.B().Inputs[InProbe].State = 0;
    for (int i = 0; i < 12; ++i)
        m.E().UpdateIoImage();
    EXPECT_EQ(m.B().Inputs[InProbe].State, 0);
}

TEST(EngineStartUp, StartsTheVirtualDriverAndSelectsTheKernelFrequency)
{
    struct Case
    {
        int PulseSpeed;
        int Reply;
        bool Started;
        int KernelHz;
    } cases[] = {{6, 300, true, 100000}, {0, 999, true, 25000}, {7, 300, true, 25000}, {3, 500, false, 0}};
    for (const Case& c : cases)
    {
        StartupMachine m;
        int token = 0;
        auto dev = platform::RegisterVirtualMotionDevice(&token);
        dev->ManualClock = true;
        dev->HandshakeReply = c.Reply;
        m.E().PulseSpeed = c.PulseSpeed;
        m.E().StartUp();
        EXPECT_EQ(m.E().NoDriver, 0);
        EXPECT_EQ(m.E().DriverStarted, c.Started ? 1 : 0) << c.PulseSpeed;
        EXPECT_EQ(dev->Started(), c.Started);
        EXPECT_EQ(m.B().KernelHz, c.KernelHz) << c.PulseSpeed;
        // "PulseSpeed" goes back to the profile only after a start.
        EXPECT_EQ(m.profile->GetInt("Preferences", "PulseSpeed", -1), c.Started ? c.PulseSpeed : -1);
        if (!c.Started)
        {
            EXPECT_EQ(m.E().StatusLine(), MessageText(216));
        }
        EXPECT_GT(m.B().CpuHz, 0);
        EXPECT_EQ(m.E().StopDriverTimer(), 1);
        EXPECT_FALSE(dev->Started());
        platform::UnregisterDevice(token);
    }
}

TEST(EngineStartUp, DeviceOfferedWaitsForTheChoice)
{
    StartupMachine m;
    int posted = 0;
    g_View.PostChooseMotionDevice = [&] { ++posted; };
    g_Plugins.DeviceOffered = 1;
    g_Plugins.Slots[1].MotionDevice = 1;
    m.E().StartUp();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(m.E().Startup.StartUpTailRuns, 2);
    m.profile->WriteString("Control", "Device", "Other");
    m.profile->WriteInt("Control", "Default", 1);
    m.E().ChooseMotionDevice();
    EXPECT_FALSE(m.E().BuiltInDriver);
    // The DROs read the same fact: DRO 2 shows the device's mark, not the kernel frequency.
    EXPECT_EQ(m.E().DROs.GetDROValue(2), 888888.0);
    EXPECT_EQ(g_Plugins.DeviceIndex, 1);
    EXPECT_EQ(g_Plugins.Slots[1].Enabled, 1);
    EXPECT_EQ(m.PostInits, 2);
    g_Plugins.DeviceOffered = 0;
    g_Plugins.DeviceIndex = -1;
}

// The engine on the UI thread and the device on its own real-time thread share the
// driver block: a program with moves and a dwell, a jog, an emergency and a Reset
// all run while the kernel thread steps, counts and serves the inputs. (Run under
// ThreadSanitizer this shows the hand-overs race-free.)
TEST(EngineStartUp, EngineAndDeviceThreadShareTheBlockThroughARunAJogAndAnEmergency)
{
    testing_support::RunRig m(testing_support::RunRig::Driver::VirtualDeviceThread);
    ASSERT_TRUE(m.device->Started());
    MotionEngine& e = m.E();
    DriverBlock& b = m.B();
    auto tickUntil = [&](auto done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            m.Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    auto atRest = [&] { return b.RunState == RunIdle && m.AtRest() && !e.IsMachineBusy(); };

    ASSERT_TRUE(m.Load(m.Write("shared.tap", "G21 G90 F3000\nG1 X2 Y1\nG4 P0.05\nG0 X1 Y0\nM30\n")));
    e.CycleStart();
    ASSERT_TRUE(tickUntil([&] { return e.Run.EndOfRun == 0 && atRest() && b.Axes[0].Position == 100; }))
        << e.StatusLine() << " X at " << b.Axes[0].Position;
    EXPECT_EQ(b.Axes[1].Position, 0);
    EXPECT_EQ(b.DwellCount, 0);

    // X's own generator (a jog) runs on the kernel thread until asked to stop.
    DriverAxis& x = b.Axes[AxisX];
    const int32_t before = x.Position;
    x.Direction = 0;
    x.TargetVelocity = 2000 * 2048;
    x.Acceleration = 2048;
    x.StopRequest = 0;
    x.GeneratorActive = 1;
    ASSERT_TRUE(tickUntil([&] { return x.Position > before + 5; }));
    x.StopRequest = 1;
    ASSERT_TRUE(tickUntil([&] { return x.GeneratorActive == 0 && b.ResyncRequest == 0; }));

    // An emergency stops everything on the device's side; Reset leaves it.
    b.Emergency = 1;
    ASSERT_TRUE(tickUntil([&] { return b.HaltGenerators == 0 && RingEmpty(b); }));
    e.Reset();
    m.Tick();
    EXPECT_EQ(b.Emergency, 0);
}

// The start-up empties the error log, but not of what must be known: a fatal signal
// that ended the previous run, and a profile this start found unreadable, which is
// also shown to the operator.
TEST(EngineStartUp, TheNewErrorLogKeepsThePreviousCrashAndAProfileSetAside)
{
    testing_support::TempFolder dir;
    const std::string crash = platform::CrashText(4);
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("LastErrors.txt"),
                                         "Tue - 09:00:00 ---Program Startup\nTue - 09:10:00 ---old news\n" +
                                             crash + "\r\n"));
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("p.xml"), "<profile><Preferences><SoftLimit>1</Soft"));
    {
        testing_support::EngineRig m(testing_support::EngineRig::Options().InFolder(dir.Path()));
        MotionEngine& engine = m.E();
        platform::ScriptedResponder boxes;
        engine.StartUp();

        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_NE(boxes.Texts()[0].find("p.xml could not be read"), std::string::npos) << boxes.Texts()[0];
        EXPECT_EQ(boxes.Boxes()[0].Caption, "Profile");

        std::string log;
        ASSERT_TRUE(platform::ReadFileWhole(dir.File("LastErrors.txt"), log));
        std::vector<std::string> lines;
        for (size_t at = 0; at < log.size();)
        {
            const size_t end = log.find('\n', at);
            lines.push_back(log.substr(at, end - at).substr(18)); // without day and time
            at = end + 1;
        }
        ASSERT_GE(lines.size(), 3u) << log;
        EXPECT_EQ(lines[0], "Program Startup");
        EXPECT_EQ(lines[1], "The previous run ended on a fatal signal: " + crash);
        EXPECT_EQ(lines[2], boxes.Texts()[0]);
        EXPECT_EQ(log.find("old news"), std::string::npos);
        EXPECT_EQ(log.find("09:00:00"), std::string::npos);
        EXPECT_TRUE(platform::FileExists(dir.File("p.xml.unreadable")));
    }
}

// Brevond was killed while it put a screen set in place: the package's 1024.set stands
// with the machine's old one kept as its backup, a new file stands, another is still a
// temporary in a new folder. The start takes the install back before it reads a screen,
// says so in the error log and on the status line, and leaves the folder as it was.
TEST(EngineStartUp, AStoppedInstallIsTakenBackBeforeTheScreensAreRead)
{
    testing_support::TempFolder dir;
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("1024.set"), "the machine's screens"));
    const std::string before = "the machine's screens";
    ASSERT_EQ(::link(dir.File("1024.set").c_str(), dir.File("1024.set.bak").c_str()), 0);
    ASSERT_TRUE(platform::WriteFileWhole(dir.File(".1024.set.Ab12Cd"), "new screens"));
    ASSERT_EQ(::rename(dir.File(".1024.set.Ab12Cd").c_str(), dir.File("1024.set").c_str()), 0);
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("A.set"), "screens A"));
    ASSERT_EQ(::mkdir(dir.File("Sub").c_str(), 0755), 0);
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("Sub/.B.set.Ab12Cd"), "screens B"));
    // The record as the install wrote it before the placing: the marks of what it made.
    platform::InstallJournal journal;
    journal.Package = "/home/op/Stop.kvs";
    journal.Tag = "Ab12Cd";
    journal.Placing = true;
    journal.Folders = {{"Sub", platform::MarkOf(dir.File("Sub"))}};
    const auto file = [&](const std::string& target, const std::string& written, const std::string& backup)
    {
        platform::InstallJournal::File f;
        f.Target = target;
        f.Temporary = platform::TemporaryBeside(target, journal.Tag);
        f.Backup = backup;
        f.Written = platform::MarkOf(dir.File(written));
        f.Size = f.Written.Size;
        if (!backup.empty()) f.Kept = f.Replaced = platform::MarkOf(dir.File(backup));
        return f;
    };
    journal.Files = {file("A.set", "A.set", ""), file("1024.set", "1024.set", "1024.set.bak"),
                     file("Sub/B.set", "Sub/.B.set.Ab12Cd", "")};
    std::string error;
    ASSERT_TRUE(platform::WriteInstallJournal(dir.Path(), journal, error)) << error;

    const std::string previousProgramFolder = ProgramFolder;
    ProgramFolder = dir.Path();
    {
        testing_support::EngineRig m(testing_support::EngineRig::Options().InFolder(dir.Path()));
        MotionEngine& engine = m.E();
        platform::ScriptedResponder boxes;
        engine.StartUp();
        for (int tick = 0; tick < 5; ++tick)
            engine.Update();

        std::string screens;
        ASSERT_TRUE(platform::ReadFileWhole(dir.File("1024.set"), screens));
        EXPECT_EQ(screens, before);
        for (const char* gone : {"1024.set.bak", "A.set", "Sub", platform::InstallJournalName})
            EXPECT_FALSE(platform::FileExists(dir.File(gone))) << gone;
        const std::string said = engine.StatusLine();
        EXPECT_EQ(
            said.rfind("The install of /home/op/Stop.kvs by Brevond did not finish; it was taken back: ", 0),
            0u)
            << said;
        EXPECT_NE(said.find("The folder is as it was before."), std::string::npos) << said;
        std::string log;
        ASSERT_TRUE(platform::ReadFileWhole(dir.File("LastErrors.txt"), log));
        EXPECT_NE(log.find(said), std::string::npos) << log;
        // The start's emergency soon covers the status line: the operator answers a box.
        const std::vector<platform::ScriptedResponder::Shown> shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, said);
        EXPECT_EQ(shown[0].Caption, "Brevond");
    }
    ProgramFolder = previousProgramFolder;
}

// A record that leads through a link out of the program folder is refused at the start as
// Brevond refuses it: nothing is removed, inside the folder or outside it, the record stays,
// and the operator is told in an error box.
TEST(EngineStartUp, AStoppedInstallsRecordLeadingOutOfTheFolderRemovesNothing)
{
    testing_support::TempFolder dir, outside;
    ASSERT_TRUE(platform::WriteFileWhole(outside.File(".notes.txt.Ab12Cd"), "kept elsewhere"));
    ASSERT_EQ(::symlink(outside.Path().c_str(), dir.File("Ext").c_str()), 0);
    platform::InstallJournal journal;
    journal.Package = "/home/op/Stop.kvs";
    journal.Tag = "Ab12Cd";
    journal.Temporaries = {"Ext/.notes.txt.Ab12Cd"};
    std::string error;
    ASSERT_TRUE(platform::WriteInstallJournal(dir.Path(), journal, error)) << error;

    const std::string previousProgramFolder = ProgramFolder;
    ProgramFolder = dir.Path();
    {
        testing_support::EngineRig m(testing_support::EngineRig::Options().InFolder(dir.Path()));
        platform::ScriptedResponder boxes;
        m.E().StartUp();
        m.E().Update();

        EXPECT_TRUE(platform::FileExists(outside.File(".notes.txt.Ab12Cd")));
        EXPECT_TRUE(platform::FileExists(dir.File(platform::InstallJournalName)));
        const std::vector<platform::ScriptedResponder::Shown> shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
        for (const char* said :
             {"cannot be taken back", "whose way passes Ext, a symbolic link", "Nothing was removed"})
            EXPECT_NE(shown[0].Text.find(said), std::string::npos) << shown[0].Text;
    }
    ProgramFolder = previousProgramFolder;
}

namespace
{
// The device code as the engine sees it: what it was asked, and when.
struct RecordingDevices : DeviceHost
{
    int Starts = 0, Ticks = 0, Stops = 0;
    ModbusStartRequest Request;
    int PollResult = 0;
    double Spindle = -1;
    bool PollStarts = true; // false: as when the Modbus library cannot be loaded
    bool StartModbus(const ModbusStartRequest& request) override
    {
        ++Starts;
        Request = request;
        return PollStarts;
    }
    int ModbusTick(double spindleOutput) override
    {
        ++Ticks;
        Spindle = spindleOutput;
        return PollResult;
    }
    std::string LinkFailure; // empty while the link holds
    bool ModbusLinkFailure(std::string& what) override
    {
        what = LinkFailure;
        return !LinkFailure.empty();
    }
    std::string Refused; // empty while every transfer runs
    bool ModbusTransferRefused(std::string& what) override
    {
        what = Refused;
        return !Refused.empty();
    }
    std::string Holder; // the window that holds the poll's line
    std::string ModbusLineHolder() override { return Holder; }
    std::string LineLost; // why the poll's line is lost
    std::string ModbusLineLost() override { return LineLost; }
    int64_t PollLateMs = 0; // how far behind its time the poll runs
    int64_t ModbusPollLateMs() override { return PollLateMs; }
    int MonitorStarts = 0;
    SerialMonitorStart Monitor;
    bool LaserMode = false;
    double Laser = 0;
    bool StartSerialMonitor(const SerialMonitorStart& settings) override
    {
        ++MonitorStarts;
        Monitor = settings;
        return true;
    }
    bool LaserValue(double& value) override
    {
        value = Laser;
        return LaserMode;
    }
    std::string SerialMonitorLine() override { return "None"; }
    bool SerialMonitorSend(const std::string&) override { return false; }
    bool SerialMonitorBusy() override { return false; }
    void StopDevices() override { ++Stops; }
    ModbusWheels Wheels;
    bool WheelsRun = false;
    bool TakeModbusWheels(ModbusWheels& wheels) override
    {
        wheels = Wheels;
        Wheels.Resync[0] = Wheels.Resync[1] = Wheels.Fresh = false;
        Wheels.Seconds = 0;
        return WheelsRun;
    }
    int RingStarts = 0, RingClears = 0;
    ServoRingStart Ring;
    bool Disabled = false;
    bool StartServoRing(const ServoRingStart& start) override
    {
        ++RingStarts;
        Ring = start;
        return true;
    }
    bool ServoRingDriveDisabled() override { return Disabled; }
    void ServoRingClearShutdowns() override
    {
        ++RingClears;
        Disabled = false;
    }
    bool ServoRingSettings(int& port, bool& autoConnect) override
    {
        port = 6;
        autoConnect = false;
        return true;
    }
    std::map<int, std::vector<ModbusWordRead>> Reads; // the reads that fill a word
    std::vector<ModbusWordRead> ModbusInputReads(int word) override
    {
        auto it = Reads.find(word);
        return it == Reads.end() ? std::vector<ModbusWordRead>{} : it->second;
    }
    std::map<int, std::pair<bool, bool>> Seen; // what a word read since the last take: 0, not 0
    void TakeModbusInputSeen(int word, bool& zero, bool& nonZero) override
    {
        std::tie(zero, nonZero) = Seen[word];
        Seen[word] = {false, false};
    }
};
} // namespace

TEST(EngineStartUp, TheModbusPollIsStartedOnceTickedAndStoppedWithTheEngine)
{
    RecordingDevices devices;
    {
        StartupMachine m;
        m.E().Devices = &devices;
        m.E().ModBusOn = true;
        m.E().ModPlug = false;
        m.E().Devoze = true;
        m.E().BitPack1Reg = 8;
        m.profile->WriteInt("Preferences", "Hertz", 20);
        m.E().StartUp();
        m.E().LoadIoConfig();
        EXPECT_EQ(devices.Starts, 1); // however often the tail runs
        EXPECT_EQ(devices.Request.Images, &m.E().IoImages);
        EXPECT_TRUE(devices.Request.Kept.Modio);
        EXPECT_EQ(devices.Request.Kept.InputBits, 8);
        EXPECT_FALSE(devices.Request.ConfiguredTransfers);
        EXPECT_EQ(devices.Request.ReadInt("Preferences", "Hertz", 50), 20);
        EXPECT_TRUE(m.E().IoImages.PollStarted);

        // Each tick lets the poll run on and takes its last result.
        devices.PollResult = 9;
        m.E().Spindle.OutputRatio = 0.25;
        m.E().Update();
        EXPECT_GE(devices.Ticks, 1);
        EXPECT_EQ(devices.Spindle, 0.25);
        EXPECT_EQ(m.E().IoImages.PollError, 9);
        EXPECT_EQ(devices.Stops, 0);
    }
    EXPECT_EQ(devices.Stops, 1);
}

// A machine whose Modbus poll runs on the recording devices, started, with its error log.
struct ModbusWatched
{
    RecordingDevices devices;
    StartupMachine m;
    ModbusWatched()
    {
        m.E().Devices = &devices;
        m.E().ModBusOn = true;
        m.E().StartUp();
        m.E().LoadIoConfig();
    }
    static std::string Log()
    {
        std::string text;
        platform::ReadFileWhole(platform::ErrorLogPath(), text);
        return text;
    }
    // The E-stop wired to word 2 of the register image; Reset waits for nothing.
    MotionEngine& EStopOnWord2()
    {
        MotionEngine& e = m.E();
        e.ResetWait = [](int) {};
        DriverInput& estop = e.Block.Inputs[InEStop];
        estop.Port = 0;
        estop.Pin = 2;
        return e;
    }
};

// A lost link leaves the signals as they were, which the machine alone would not show: the
// operator reads it once on the status line and in the error log, and once more when it is
// back, however many ticks it lasts. A lost line goes before its slaves: their silence behind it
// is not told at all.
TEST(EngineStartUp, ALostModbusLinkOrLineIsToldOnceAndItsReturnOnce)
{
    struct Case
    {
        const char* lineLost; // what the poll says of its line
        const char* linkLost; // what it says of its slaves
        const char* lost;     // the status line while it is lost
        const char* back;     // and once it is back
        const char* loggedLost;
        const char* loggedBack;
        const char* neverLogged;
    };
    const Case cases[] = {
        {"", "Receive Timeout", "Modbus link lost: Receive Timeout", "Modbus link restored",
         "---Modbus link lost: Receive Timeout; the signals read over Modbus keep their last state until it "
         "is back",
         "---Modbus link restored: ", "Modbus line"},
        {"COM3 could not be opened", "Comm Port Not Open (block 1)",
         "Modbus line lost: COM3 could not be opened; trying again", "Modbus line back",
         "---Modbus line lost: COM3 could not be opened; trying again every second; the signals read over "
         "Modbus keep their last state until it is back",
         "---Modbus line back: ", "Modbus link"},
    };
    auto count = [](const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lost);
        ModbusWatched w;
        RecordingDevices& devices = w.devices;
        StartupMachine& m = w.m;
        platform::ResetErrorLog();
        m.E().Update();
        EXPECT_EQ(ModbusWatched::Log(), "");
        devices.LineLost = c.lineLost;
        devices.LinkFailure = c.linkLost;
        m.E().Update();
        EXPECT_EQ(m.E().StatusLine(), c.lost);
        m.E().SetStatus("something else");
        for (int i = 0; i < 5; ++i)
            m.E().Update();
        EXPECT_EQ(m.E().StatusLine(), "something else");
        devices.LineLost.clear();
        devices.LinkFailure.clear();
        m.E().Update();
        EXPECT_EQ(m.E().StatusLine(), c.back);
        m.E().Update();
        const std::string text = ModbusWatched::Log();
        EXPECT_EQ(count(text, c.loggedLost), 1u) << text;
        EXPECT_EQ(count(text, std::string(c.lost).substr(0, 16)), 1u) << "told once: " << text;
        EXPECT_EQ(count(text, c.loggedBack), 1u) << text;
        EXPECT_LT(text.find(c.loggedLost), text.find(c.loggedBack)) << text;
        EXPECT_EQ(text.find(c.neverLogged), std::string::npos) << text;
    }
}

// A slave that refuses one transfer with its exception code is still there: that transfer is
// named once on the status line and in the error log, and again only when another takes its
// place; a lost link says all there is to say meanwhile.
TEST(EngineStartUp, ARefusedModbusTransferIsNamedOnceAndIsNoLostLink)
{
    ModbusWatched w;
    RecordingDevices& devices = w.devices;
    StartupMachine& m = w.m;
    m.E().Update();
    platform::ResetErrorLog();
    const std::string block2 = "block 2 (slave 1, address 500): Illegal Data Address, exception 2";
    devices.Refused = block2;
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "Modbus " + block2);
    m.E().SetStatus("something else");
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "something else");
    devices.LinkFailure = "Receive Timeout (block 1)";
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "Modbus link lost: Receive Timeout (block 1)");
    devices.LinkFailure.clear();
    m.E().Update(); // back; the refusal was told already
    EXPECT_EQ(m.E().StatusLine(), "Modbus link restored");
    devices.Refused.clear();
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "Modbus link restored") << "a transfer that runs again says nothing";
    devices.Refused = "transfer 7 (slave 2, address 40): Slave Device Busy, exception 6";
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "Modbus " + devices.Refused);
    const std::string text = ModbusWatched::Log();
    const std::string told = "---Modbus " + block2 + ": the slave answers but refuses this transfer";
    EXPECT_NE(text.find(told), std::string::npos) << text;
    EXPECT_EQ(text.find(told), text.rfind(told)) << "told once: " << text;
}

// The E-stop on port 0, its word filled by Modbus reads: the machine runs on it while one of
// them stands (good lately, and not three failures in a row); otherwise the tick raises the
// emergency and says why, and Reset leaves it only after a fresh good read.
TEST(EngineStartUp, AnEStopReadOverModbusStopsTheMachineWhileItIsNotRead)
{
    auto read = [](int64_t age, int failed = 0, bool refused = false)
    {
        ModbusWordRead r;
        r.Where = "block 1";
        r.Slave = 1;
        r.EverRead = true;
        r.AgeMs = age;
        r.FailedInARow = failed;
        r.Refused = refused;
        if (failed > 0)
            r.Failure = refused ? "block 1: Slave Device Failure, exception 4" : "block 1: Receive Timeout";
        return r;
    };
    ModbusWordRead never = read(200);
    never.EverRead = false;
    const std::string lost = "Modbus link lost: the E-stop input cannot be read. Press Reset to Continue.";
    const std::string refusedByLink = "Reset refused: the Modbus link that carries the E-stop input is lost";
    struct Case
    {
        const char* name;
        std::vector<ModbusWordRead> reads; // those that fill word 2
        const char* status;                // the emergency's text; null: it runs on
        const char* refusal;               // Reset's refusal; null: Reset leaves the emergency
        const char* holder = "";           // the window that holds the poll's line
        const char* line = "";             // why the poll's line is lost
        int64_t lateMs = 0;                // how far behind its time the poll runs
    };
    auto every = [](ModbusWordRead r, int periodMs)
    {
        r.PeriodMs = periodMs;
        return r;
    };
    const Case cases[] = {
        {"read lately", {read(60)}, nullptr, nullptr},
        {"read just at the bound", {read(1000)}, nullptr, nullptr},
        {"no read fills the word", {}, nullptr, nullptr},
        {"one reply missed",
         {read(160, 1)},
         nullptr,
         "Reset refused: the E-stop input cannot be read over Modbus (block 1: Receive Timeout)"},
        {"not read yet since the poll began",
         {never},
         nullptr,
         "Reset refused: the E-stop input has not been read over Modbus yet"},
        {"its slave silent", {read(450, 3)}, lost.c_str(), refusedByLink.c_str()},
        {"its slave refuses the read",
         {read(150, 3, true)},
         "Modbus read refused: the E-stop input cannot be read (block 1: Slave Device Failure, exception 4). "
         "Press "
         "Reset to Continue.",
         "Reset refused: the E-stop input cannot be read over Modbus (block 1: Slave Device Failure, "
         "exception 4)"},
        {"not read for over the bound (another slave's time-out holds the line)",
         {read(1001)},
         "Modbus read overdue: the E-stop input has not been read for 1 s. Press Reset to Continue.",
         "Reset refused: the E-stop input has not been read over Modbus for 1 s"},
        {"never read within the bound",
         {[&]
          {
              ModbusWordRead r = never;
              r.AgeMs = 1100;
              return r;
          }()},
         "Modbus read overdue: the E-stop input has not been read for 1 s. Press Reset to Continue.",
         "Reset refused: the E-stop input has not been read over Modbus yet"},
        {"failing past the bound", {read(1100, 2)}, lost.c_str(), refusedByLink.c_str()},
        {"the test window holds the line",
         {read(1001)},
         "Modbus read overdue: the Modbus test window holds the Modbus line, the E-stop input is not read. "
         "Press "
         "Reset to Continue.",
         "Reset refused: the Modbus test window holds the Modbus line; the E-stop input is read again once "
         "it is "
         "closed",
         "the Modbus test window"},
        {"read too seldom to carry it",
         {every(read(1001), 1000)},
         "Modbus read overdue: the E-stop input has not been read for 1 s; block 1 reads it only every 1000 "
         "ms, "
         "and an E-stop must be read at least every 333 ms. Press Reset to Continue.",
         "Reset refused: the E-stop input has not been read over Modbus for 1 s"},
        {"one of two readers often enough",
         {every(read(1001), 1000), every(read(1100), 300)},
         "Modbus read overdue: the E-stop input has not been read for 1 s. Press Reset to Continue.",
         "Reset refused: the E-stop input has not been read over Modbus for 1 s"},
        {"its line lost",
         {read(450, 3)},
         "Modbus line lost: COM3 could not be opened; trying again. Press Reset to Continue.",
         "Reset refused: the Modbus line is lost (COM3 could not be opened); the E-stop input is read again "
         "once its port opens",
         "",
         "COM3 could not be opened"},
        {"not read for over the bound while the machine's load held the poll back",
         {read(1001)},
         "Modbus read overdue: the E-stop input has not been read for 1 s; the Modbus poll ran 850 ms behind "
         "its time, held back by the machine's load. Press Reset to Continue.",
         "Reset refused: the E-stop input has not been read over Modbus for 1 s",
         "",
         "",
         850},
        {"one of two readers stands", {read(450, 3), read(60)}, nullptr, nullptr},
        {"both readers fail", {read(450, 3), read(1500)}, lost.c_str(), refusedByLink.c_str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModbusWatched w;
        RecordingDevices& devices = w.devices;
        MotionEngine& e = w.EStopOnWord2();
        devices.Reads[2] = {read(60)};
        e.Update();
        // The emergency every start leaves, Reset pressed before a tick told its cause.
        e.Block.Emergency = 1;
        e.Block.EmergencyReason = 8;
        e.Reset();
        ASSERT_EQ(e.Block.Emergency, 0) << e.StatusLine();

        // The reads fail in the first tick after the Reset: the emergency is theirs, not the
        // start's.
        devices.Reads[2] = c.reads;
        devices.Holder = c.holder;
        devices.LineLost = c.line;
        devices.PollLateMs = c.lateMs;
        e.Update();
        EXPECT_EQ(e.Block.Emergency, c.status ? 1 : 0);
        if (c.status)
        {
            EXPECT_EQ(e.StatusLine(), c.status);
            // The poll's own word of the lost link comes a tick later: it goes into the log, and
            // the emergency's text stays on the status line.
            devices.LinkFailure = "Receive Timeout (block 1)";
            e.Update();
            EXPECT_EQ(e.StatusLine(), c.status);
            const std::string told =
                std::string(c.status).substr(0, std::string(c.status).find(". Press Reset"));
            EXPECT_NE(ModbusWatched::Log().find(told + "; the machine stays in its emergency until "),
                      std::string::npos)
                << ModbusWatched::Log();
        }
        else
        {
            // Reset pressed while the machine runs enters the emergency.
            e.Reset();
            e.Update();
            ASSERT_EQ(e.Block.Emergency, 1);
        }
        e.Reset();
        e.Update();
        if (c.refusal)
        {
            EXPECT_EQ(e.Block.Emergency, 1) << "Reset refused";
            EXPECT_EQ(e.StatusLine(), c.refusal);
        }
        else
            EXPECT_EQ(e.Block.Emergency, 0) << e.StatusLine();

        // A fresh read: the reads coming back do not leave the emergency by themselves, Reset does.
        if (e.Block.Emergency == 0) continue;
        devices.LinkFailure.clear();
        devices.Holder.clear();
        devices.LineLost.clear();
        devices.Reads[2] = {read(40)};
        e.Update();
        EXPECT_EQ(e.Block.Emergency, 1);
        e.Reset();
        e.Update();
        EXPECT_EQ(e.Block.Emergency, 0) << e.StatusLine();
    }
}

// Modbus switched on but its poll never started (its library could not be loaded): an E-stop
// wired to port 0 is read by nobody, wired either way, so the machine stays in its emergency
// and Reset says why. One on a port of the driver does not care.
TEST(EngineStartUp, AnEStopOnModbusWhosePollNeverStartedKeepsTheEmergency)
{
    for (const bool activeLow : {true, false})
        for (const int port : {0, 1})
        {
            SCOPED_TRACE(std::string(activeLow ? "active low" : "active high") + ", port " +
                         std::to_string(port));
            RecordingDevices devices;
            devices.PollStarts = false;
            StartupMachine m;
            MotionEngine& e = m.E();
            e.Devices = &devices;
            e.ModBusOn = true;
            e.StartUp();
            e.LoadIoConfig();
            ASSERT_FALSE(e.IoImages.PollStarted);
            e.ResetWait = [](int) {};
            DriverInput& estop = e.Block.Inputs[InEStop];
            estop.Active = 1;
            estop.Emulated = 0;
            estop.Port = port;
            estop.Pin = 2;
            estop.ActiveLow = activeLow ? 1 : 0;
            e.IoImages.SetInput(2, activeLow ? 1 : 0); // as released
            e.Update();
            e.Reset();
            e.Update();
            if (port != 0)
            {
                EXPECT_EQ(e.Block.Emergency, 0) << e.StatusLine();
                continue;
            }
            EXPECT_EQ(e.Block.Emergency, 1);
            EXPECT_EQ(e.StatusLine(), "Reset refused: the E-stop input cannot be read, Modbus did not start");
            for (int i = 0; i < 3; ++i)
                e.Update();
            EXPECT_EQ(e.Block.Emergency, 1);
        }
}

// A press the poll read between two ticks, gone from the word before the tick maps it, still
// stops the machine: for an E-stop wired active low a 0 read, for one wired active high
// anything else.
TEST(EngineStartUp, APressOfTheModbusEStopShorterThanATickStopsTheMachine)
{
    for (const bool activeLow : {true, false})
    {
        SCOPED_TRACE(activeLow ? "active low" : "active high");
        ModbusWatched w;
        RecordingDevices& devices = w.devices;
        MotionEngine& e = w.EStopOnWord2();
        e.Block.Inputs[InEStop].ActiveLow = activeLow ? 1 : 0;
        ModbusWordRead read;
        read.EverRead = true;
        read.AgeMs = 30;
        devices.Reads[2] = {read};
        e.IoImages.SetInput(2, activeLow ? 1 : 0); // released, as the tick maps it
        for (int i = 0; i < 12; ++i)
            e.Update();
        e.Block.Emergency = 1;
        e.Reset();
        ASSERT_EQ(e.Block.Emergency, 0) << e.StatusLine();

        // Released values read between ticks change nothing.
        devices.Seen[2] = {!activeLow, activeLow};
        e.Update();
        EXPECT_EQ(e.Block.Emergency, 0);
        // The press: read once, released again by the next read.
        devices.Seen[2] = {true, true};
        e.Update();
        EXPECT_EQ(e.Block.Emergency, 1);
    }
}

TEST(EngineStartUp, TheSerialMonitorStartsOnceAndItsLaserReadingIsDro131)
{
    RecordingDevices devices;
    StartupMachine m;
    m.E().Devices = &devices;
    m.E().SerialOn = 1;
    m.E().LaserPort = 4;
    m.E().LaserData = 0;
    m.E().DelinChar = "59";
    m.E().UseSLS = true;
    m.E().StartUp();
    m.E().LoadIoConfig();
    EXPECT_EQ(devices.MonitorStarts, 1);
    EXPECT_EQ(devices.Monitor.Port, 4);
    EXPECT_EQ(devices.Monitor.DataChoice, 0);
    EXPECT_EQ(devices.Monitor.Delineator, "59");
    EXPECT_TRUE(devices.Monitor.Laser);

    m.E().SerialMonitorValue = 7.0;
    devices.Laser = 12.5;
    m.E().Update(); // not in laser mode: the value stays
    EXPECT_EQ(m.E().SerialMonitorValue, 7.0);
    devices.LaserMode = true;
    m.E().Update();
    EXPECT_EQ(m.E().SerialMonitorValue, 12.5);
}

TEST(EngineStartUp, NoModbusPollBesideTheServoRing)
{
    RecordingDevices devices;
    StartupMachine m;
    m.E().Devices = &devices;
    m.E().ModBusOn = true;
    m.E().SerialServo = 1;
    m.E().StartUp();
    EXPECT_EQ(devices.Starts, 0);
}

TEST(EngineStartUp, TheServoRingStartsOnceStopsTheMachineOnADisabledDriveAndKeepsItsSettings)
{
    RecordingDevices devices;
    StartupMachine m;
    m.E().Devices = &devices;
    m.E().SerialServo = 1;
    m.profile->WriteInt("Preferences", "SerialRingPort", 3);
    m.profile->WriteInt("Preferences", "SerialRingAuto", 0);
    m.E().StartUp();
    m.E().LoadIoConfig();
    EXPECT_EQ(devices.RingStarts, 1);
    EXPECT_EQ(devices.Ring.Port, 3);
    EXPECT_FALSE(devices.Ring.AutoConnect);
    devices.Ring.SetStatus("Communications lost to Servos");
    EXPECT_EQ(m.E().StatusLine(), "Communications lost to Servos");

    m.E().Block.Emergency = 0;
    m.E().Update();
    EXPECT_EQ(m.E().Block.Emergency, 0);
    devices.Disabled = true;
    m.E().Update();
    EXPECT_EQ(m.E().Block.Emergency, 1); // cause 11, which the tick's emergency stop then clears
    EXPECT_TRUE(devices.Ring.Emergency());
    m.E().Reset();
    EXPECT_EQ(devices.RingClears, 1);

    m.E().SaveSettings();
    EXPECT_EQ(m.profile->GetInt("Preferences", "SerialRingPort", 0), 6);
    EXPECT_EQ(m.profile->GetInt("Preferences", "SerialRingAuto", 1), 0);
}

TEST(EngineStartUp, HandWheelsReadThroughModbusReachTheMpgRecords)
{
    RecordingDevices devices;
    StartupMachine m;
    m.E().Devices = &devices;
    EncoderSet& enc = m.E().Encoders;
    devices.WheelsRun = true;
    devices.Wheels.Through[1] = true;
    devices.Wheels.Count[1] = 240;
    devices.Wheels.Resync[1] = true;
    m.E().Update();
    EXPECT_EQ(enc.ModbusMPG, 1);
    EXPECT_EQ(enc.Records[5]->Count, 240);
    EXPECT_EQ(enc.PrevCount[5], 240); // taken afresh: no motion from the jump

    devices.Wheels.Count[1] = -16;
    devices.Wheels.Fresh = true;
    devices.Wheels.Seconds = 0.1;
    m.E().Update();
    EXPECT_EQ(enc.Count[5], -16);
    EXPECT_EQ(enc.PrevCount[5], 240);
    EXPECT_EQ(enc.Records[4]->Count, 0); // wheel 1 is not read through Modbus
    EXPECT_NE(m.E().StatusLine(), MessageText(218));

    // A wheel taken afresh says so on the status line only while the run is being debugged.
    m.E().Run.DebugThisRun = 1;
    m.E().SetStatus("");
    m.E().Update(); // nothing taken afresh
    EXPECT_NE(m.E().StatusLine(), MessageText(218));
    devices.Wheels.Resync[0] = true;
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), MessageText(218));
}

// The demo profiles as shipped start a machine without a line in the error log about their
// settings: the unused B and C motors hold values the engine can use.
TEST(EngineStartUp, TheShippedDemoProfilesHoldUsableSettings)
{
    for (const std::string name : {"Vexa3Mill.xml", "Vexa3Lathe.xml"})
    {
        testing_support::TempFolder folder;
        std::filesystem::copy_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "resources/profiles" / name,
                                   std::filesystem::path(folder.Path()) / name);
        testing_support::EngineRig rig(
            testing_support::EngineRig::Options().InFolder(folder.Path()).ProfileIn(name));
        rig.E().StartUp();
        std::string log;
        platform::ReadFileWhole(platform::ErrorLogPath(), log);
        EXPECT_EQ(log.find("is not usable"), std::string::npos) << name << ":\n" << log;
    }
}
