// Bringing the engine up: the once-only head of the start-up, the I/O
// configuration load and the start-up tail it runs, the driver start, and the
// motion driver's control codes.
//
// On a normal first start the tail runs three times: nested in the first I/O
// configuration load, after the driver start's second load, and at the end of the
// head. Threads start once, plug-ins are post-initialised once, Notify(7) goes out
// on every run, and every I/O configuration load leaves the machine in emergency
// (reason 8) with every output off, until the operator presses Reset.
#include "engine/MotionEngine.h"
#include "engine/detail/ModbusKept.h"
#include "engine/SettingsTable.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

namespace
{
// The planner step for "PulseSpeed": one slot, 5 / kernel frequency, as rounded literals.
double PlannerStepOf(int pulseSpeed)
{
    static const double step[] = {0.0002,      0.000142857, 0.000111111, 0.00008333,
                                  0.000076923, 0.000066667, 0.00005};
    return pulseSpeed >= 0 && pulseSpeed <= 6 ? step[pulseSpeed] : 0.0002;
}

// The driver's selection value for "PulseSpeed" 1..6; 0 sends nothing.
int32_t KernelSelectionOf(int pulseSpeed)
{
    static const int32_t value[] = {0, 99, 100, 95, 96, 97, 98};
    return pulseSpeed >= 1 && pulseSpeed <= 6 ? value[pulseSpeed] : 0;
}

// The processor clock in MHz from the system's processor description; 1000 when unknown.
double ProcessorMHz()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("cpu MHz", 0) == 0)
        {
            auto colon = line.find(':');
            double mhz = colon == std::string::npos ? 0 : platform::LeadingDouble(line.substr(colon + 1));
            if (mhz > 0) return mhz;
        }
    return 1000.0;
}

} // namespace

void MotionEngine::StartUp()
{
    if (!Startup.StartUpDone)
    {
        Startup.StartUpDone = true;
        TakeBackStoppedInstall();
        // Plug-ins load with the profile saved, and read it back after.
        SaveProfileAtStart();
        if (g_Plugins.LoadPlugins) g_Plugins.LoadPlugins();
        Profile.Reload();
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        {
            PluginSlot& slot = g_Plugins.Slots[i];
            if (!slot.MotionDevice)
                slot.Enabled = Profile.GetInt("PlugIns", PlugInEnableKey(slot.DisplayName), 0) == 1;
            if (slot.DisplayName.find("Lumivex") != std::string::npos ||
                slot.DisplayName.find("Qirt") != std::string::npos)
                slot.Enabled = 1;
        }
        // The first script exercises the engine and the script object. It leaves the
        // run state alone: a program loading meanwhile is drawn, not started.
        Scripting.HandOver("VBTest() ", false);
        LoadIoConfig();
        if (g_Plugins.DeviceOffered == 0)
            StartEngine();
        else if (g_View.PostChooseMotionDevice)
            g_View.PostChooseMotionDevice();
    }
    StartUpTail();
}

void MotionEngine::StartUpTail()
{
    DriverBlock& b = Block;
    ++Startup.StartUpTailRuns;

    // The register-image socket, opened once.
    if (UdpOn && !Startup.UdpOpened)
    {
        Startup.UdpOpened = true;
        if (!OpenUdpSocket(13666)) platform::MessageBox(Socket.LastMessage);
    }

    // Serial monitor, servo ring and Modbus threads, each started once.
    if (SerialOn && SerialServo) SerialServo = 0;
    if (SerialOn == 1 && !Threads.SerialMonitor)
    {
        if (Startup.VerboseStartup) SetStatus("Serial Started.");
        Threads.SerialMonitor = true;
        ++Threads.Started;
        if (Devices != nullptr)
        {
            SerialMonitorStart monitor;
            monitor.Port = LaserPort;
            monitor.Baud = LaserBaud;
            monitor.Parity = LaserStops;
            monitor.DataChoice = LaserData;
            monitor.Init = LaserInit;
            monitor.Command = LaserCommand;
            monitor.UseChar = UseCR;
            monitor.Delineator = DelinChar;
            monitor.Laser = UseSLS;
            Devices->StartSerialMonitor(monitor);
        }
    }
    if (SerialServo == 1 && !Threads.ServoRing)
    {
        if (Startup.VerboseStartup) SetStatus("ServoSerial Control Started.");
        Threads.ServoRing = true;
        ++Threads.Started;
        if (Devices != nullptr)
        {
            ServoRingStart ring;
            ring.Port = Profile.GetInt(Prefs, "SerialRingPort", 1);
            ring.AutoConnect = Profile.GetInt(Prefs, "SerialRingAuto", 1) == 1;
            ring.SetStatus = [this](const std::string& text) { SetStatus(text); };
            ring.Emergency = [this] { return Block.Emergency != 0; };
            Devices->StartServoRing(ring);
        }
    }
    if (ModBusOn && SerialServo == 0 && !Threads.ModBus)
    {
        Threads.ModBus = true;
        ++Threads.Started;
        IoImages.PollStarted = true;
        if (Devices != nullptr)
        {
            ModbusStartRequest request;
            request.ConfiguredTransfers = ModPlug;
            request.Images = &IoImages;
            request.ReadInt = [this](const std::string& section, const std::string& key, int def)
            { return Profile.GetInt(section, key, def); };
            request.ProgramFolder = ProgramFolder;
            request.Profile = ProfileName;
            request.Kept = ModbusKeptOf(*this);
            request.Transfers = &ModbusTransfers;
            IoImages.PollStarted = Devices->StartModbus(request);
        }
    }
    // A save asked for before this load of the I/O configuration is not served, and a script
    // waiting for a poll pass waits for one that comes after it.
    ModbusTransfers.ClearSaveRequest();
    if (Devices != nullptr) Devices->ClearModbusPollDone();

    MacroFolderBase = ProgramFolder;
    if (b.Emergency == 1)
        for (int i = 0; i < OutputSignalCount; ++i)
            if (i != OutCurrentHiLow) b.Outputs[i].Activate = 0;
    Run.ReverseRun = 0;
    b.DialogOpen = 1;
    b.SimulationRun = 0;
    TakeBackPlanner();
    if (!MillMachine) LatheDisplay = 1;
    ReadEngineSetting(*this, "KeepRef");

    for (const char* key : {"Motor%dActive", "Motor%dDirNeg", "Motor%dDirPort", "Motor%dDirPin",
                            "Motor%dStepNeg", "Motor%dStepPort", "Motor%dStepPin"})
        ReadEngineSetting(*this, key);
    // Axes without a home switch keep their reference across a restart when asked to.
    for (int a = 0; a < 6; ++a)
        if (!b.Inputs[HomeInputOf(a)].Active && KeepRef && KeepReferences)
        {
            b.Referenced[a] = 1;
            b.PositionRebased = 1;
            b.ResyncRequest = 1;
        }

    EmptyCommandList();
    Run.SingleStep = 0;
    for (int a = 0; a < 6; ++a)
        if (!b.Axes[a].Enabled) b.Axes[a].Position = 0;
    AlarmText = "Press Reset to Continue.....Press Reset....";
    MdiLabel = "MDI Screen User Label 255";
    for (double& d : DisplayOffsets)
        d = 0.0;

    if (!Startup.LogOpened)
    {
        Startup.LogOpened = true;
        // A new log for the new run. Two things of the old one must not go with it:
        // that the previous run ended on a fatal signal, and that this start found the
        // profile unreadable (the machine then runs on defaults, soft limits off).
        // Both are written again right after the first line; the profile's news is
        // shown to the operator as well, unless a reload has shown it already.
        const std::string previous = platform::ResetErrorLog();
        platform::AppendErrorLog("Program Startup");
        for (const std::string& line : platform::FatalSignalLines(previous))
            platform::AppendErrorLog("The previous run ended on a fatal signal: " + line);
        if (!Startup.StoppedInstall.empty())
        {
            // The start leaves the machine in its emergency, whose text soon covers the
            // status line: the take-back is told in a box too.
            platform::AppendErrorLog(Startup.StoppedInstall);
            platform::MessageBox(Startup.StoppedInstall, "Brevond",
                                 platform::MB_OK | (Startup.StoppedInstallFinished ? platform::MB_ICONWARNING
                                                                                   : platform::MB_ICONERROR));
        }
        for (const XmlProfile::Notice& notice : Profile.TakeNotices())
        {
            platform::AppendErrorLog(notice.Text);
            if (!notice.Shown)
                platform::MessageBox(notice.Text, "Profile", platform::MB_OK | platform::MB_ICONWARNING);
        }
    }

    if (!Startup.PlannerConfigured)
    {
        Startup.PlannerConfigured = true;
        Planner.SetPathMode(2);
        Planner.SetMaxAcceleration(10.0);
        Planner.SetVelocityLimit(2000.0);
        Planner.SetMaxVelocity(25.4);
        PlannerStep = BuiltInDriver ? PlannerStepOf(PulseSpeed) : DeviceCycleTime;
        Planner.SetCycleTime(PlannerStep);
        LoadMotorSettings();
        ResyncPosition();
    }

    ReadEngineSetting(*this, "MaxCL");
    ReadEngineSetting(*this, "HoldInput1");
    LoadMoveSettings(); // angular axes, lift angle and level, tangential knife
    // What the tool-path views draw besides the path.
    for (const char* key :
         {"OriginSphere", "m_3dCompass", "Boundries", "ToolPosition", "AParallel", "AtoX", "AtoY", "AtoZ"})
        ReadEngineSetting(*this, key);
    for (const char* key : {"AutoEStop", "AutoTurnOff", "IGNORETOOL"})
        ReadEngineSetting(*this, key);
    // The soft limits come from "SoftLimit" below; once the machine runs, the switch in
    // force is what that read keeps.
    if (!Startup.SettingsInForce) b.SoftLimitsOn = 0;

    // The step/direction spindle channel.
    double vel6 = platform::LeadingDouble(Profile.GetString(Prefs, "Vel6", "2000.0"));
    double acc6 = platform::LeadingDouble(Profile.GetString(Prefs, "Acc6", "4.00"));
    double steps6 = platform::LeadingDouble(Profile.GetString(Prefs, "Steps6", "10.0"));
    DriverAxis& spindle = b.Axes[AxisSpindle];
    spindle.Acceleration = platform::SaturatedCast<int32_t>(steps6 / KernelFrequency * acc6 * 2048);
    SpindleVelocityUnit = platform::SaturatedCast<int32_t>(steps6 * 2048);
    spindle.VelocityLimit = platform::SaturatedCast<int32_t>(SpindleSpeedLimit * vel6);
    Spindle.MotorMaxVelocity = vel6;
    Spindle.StartupAcceleration = spindle.Acceleration;
    b.ShuttleRate = platform::SaturatedCast<int32_t>(KernelFrequency * 2048);
    ReadEngineSetting(*this, "ShuttleAccel");
    if (b.ShuttleAccel == 0) b.ShuttleAccel = 1;

    ReadEngineSetting(*this, "RefSpeed%d");
    for (int a = 0; a < 6; ++a)
    {
        if (Homing.RefSpeed[a] < 1) Homing.RefSpeed[a] = 1;
        Homing.InitMotorTuning(a);
    }
    ReadEngineSetting(*this, "M%dNeg");
    b.MotionInhibit = 0;
    for (const char* key : {"ColorRef", "ColorUnRef", "ColorBac"})
        ReadEngineSetting(*this, key);
    ReadEngineSetting(*this, "BacklashOn");

    if (!Startup.FixturesLoaded)
    {
        Startup.FixturesLoaded = true;
        LoadFixtures();
        UpdateWorkOffsets();
    }

    // A drawing under way is cut short here (the program named on the command line is loaded
    // just before the start-up's last tail; a reload of the I/O configuration may come during
    // one). It is drawn again from its first line once the tail is done: the operator sees
    // the program's path, and the extent check and the look-ahead have what they read.
    const bool drawingCut = ToolPathRegenerating && FileLoaded;
    CutDrawingShort();
    Display.CloseWriter(); // a drawing cut short leaves "Display.dat" whole and readable
    Profile.GetInt(Prefs, "FirstRun", 0);
    Profile.WriteInt(Prefs, "FirstRun", 1);
    LoadToolTable();
    ReadEngineSetting(*this, "m_SafeZ");
    ReadEngineSetting(*this, "LCD");
    b.ScriptWaitMask = 0;
    WaitMask = 0;
    b.SimulateToLine = 0;
    ReadEngineSetting(*this, "SoftLimit");

    for (const char* key : {"DROHotKey", "MDIHotKey", "GCodeHotKey", "ListKey", "AxisKeys%d", "ExcludeZ"})
        ReadEngineSetting(*this, key);
    ReadEngineSetting(*this, "JoyOn");
    ReadEngineSetting(*this, "JogSpeed");
    ReadEngineSetting(*this, "FeedRate");
    EnsureProfileMacros();
    ReadEngineSetting(*this, "OVPersist");
    UpdateSoftLimits();
    for (int a = 0; a < 6; ++a)
        Homing.HomePosition[a] = StepsPerUnit[a] != 0 ? b.RefHomeSteps[a] / StepsPerUnit[a] : 0.0;

    if (!Startup.LinearityLoaded)
    {
        Startup.LinearityLoaded = true;
        LoadLinearity();
    }
    if (!Startup.ScrewMapsLoaded)
    {
        Startup.ScrewMapsLoaded = true;
        LoadScrewMaps();
    }
    b.DialogOpen = 0;

    // Plug-ins are post-initialised once, with the profile saved around them.
    if (!Startup.PlugInsPostInitDone)
    {
        Startup.PlugInsPostInitDone = true;
        SaveProfileAtStart();
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
            if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].PostInitControl)
                g_Plugins.Slots[i].PostInitControl();
        Profile.Reload();
    }
    for (int a = 0; a < 6; ++a)
        if (!b.Axes[a].Enabled)
        {
            b.Axes[a].Position = 0;
            Fill.WorkOffsetShift[a] = 0;
            b.LastTarget[a] = 0;
        }
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(7);
    Profile.WriteString(Prefs, "LastUser", ProfileName);
    b.Axes[0].SlaveHome = Homing.SlaveHome;
    SavedFeed = FeedRate;
    PublishPlannerSettings(); // the axes enabled just now, the settings read again
    Startup.SettingsInForce = true;
    if (drawingCut) RedrawCutDrawing();
}

void MotionEngine::CutDrawingShort()
{
    // The interpreter goes back to where the drawing began, as the drawing's own end puts it:
    // not at some line of the program with the drawing's feed.
    if (ToolPathRegenerating && FileLoaded)
    {
        // A macro the drawing started and the runner has not taken yet belongs to the
        // drawing cut short: it is dropped, its lines would join the drawing that follows.
        if (LineMacro.Active) Scripting.DropWaiting(MacroPath(LineMacro.Name));
        RestoreSetup(LoadSetup);
        Setup.Feed = Job.FeedAtLoad;
    }
    SetScriptShared(ToolPathRegenerating, 0);
    TakeBackPlanner();
}

void MotionEngine::RedrawCutDrawing()
{
    Block.RunState = RunIdle;
    Run.EndOfRun = 0;
    DrawProgram();
    // A drawing that could not start leaves no display-only run behind to swallow the moves.
    if (Block.RunState != RunRunning)
    {
        SetScriptShared(ToolPathRegenerating, 0);
        TakeBackPlanner();
    }
}

void MotionEngine::LoadIoConfig()
{
    DriverBlock& b = Block;
    ++Startup.IoConfigLoads;
    const bool first = !Startup.IoLoadedOnce;
    if (first)
    {
        ProgressCode = 1;
        g_ExitRequested = 0;
        b.MaxCL = 0;
        b.Reserved28D88 = 0;
        b.DriverStartPending = 0;
        b.IoConfigured = 0;
        b.ToolPathOffline = 0;
        std::memset(b.Ring, 0, sizeof b.Ring);
        StoreRingIndex(b.RingRead, 0);
        StoreRingIndex(b.RingWrite, 0);
        EmptySyncOutputQueue();
        for (double& t : b.LastTarget)
            t = 0;
        ReadEngineSetting(*this, "DirPulse");
        ReadEngineSetting(*this, "PulseWidth");
        for (DriverInput& in : b.Inputs)
            in = DriverInput{};
        // The axis records start over, all but their step counts: those are the positions
        // the construction restored from the last run ("DROPERSIST"), or 0.
        for (DriverAxis& axis : b.Axes)
        {
            const int32_t position = axis.Position;
            axis = DriverAxis{};
            axis.Position = position;
        }
        for (int a = 0; a < 7; ++a)
            b.Axes[a].Reserved4C = 0xFFFF;
        for (DriverShared<uint8_t>& r : b.Referenced)
            r = 0;
        ReadEngineSetting(*this, "Slave%d"); // slaving, once the axes are cleared
        b.DialogOpen = 0;
        b.RequestedPage = 0;
        for (int i = 0; i < 12; ++i)
            LoadMotorTuning(i / 2);
        ReadEngineSetting(*this, "AxisKeys%d");
        b.Reserved2804A = 0;
    }

    // Ports, inputs and outputs (a port or pin out of a byte's range becomes 255, which
    // nothing serves).
    for (const char* key : {"Port1On", "Port2On", "Port1Add", "Port2Add", "Input%dActive", "Input%dPort",
                            "Input%dPin", "Input%dNeg", "Input%dEmulated", "Input%dEmuKey", "Output%dActive",
                            "Output%dPort", "Output%dPin", "Output%dNeg"})
        ReadEngineSetting(*this, key);
    for (DriverInput& in : b.Inputs)
        in.State = 0;
    b.Inputs[InEStop].Active = 1;
    for (DriverOutput& out : b.Outputs)
        out.Activate = 0;
    for (int a = 0; a < 6; ++a)
    {
        b.Axes[a].GeneratorMode = 0;
        std::memset(b.Axes[a].Reserved30, 0, sizeof b.Axes[a].Reserved30);
        b.Axes[a].SlaveHome = 0;
    }

    // The machine needs a Reset after every load.
    b.Emergency = 1;
    b.EmergencyReason = 8;
    b.ConfigLoaded = 1;
    b.IoConfigured = 1;
    b.Reserved28041 = 0;
    b.ResyncRequest = 0;

    ReadEngineSetting(*this, "M%dRev");
    XReversed = b.MotorReversed[0];
    b.RunState = RunIdle;
    b.Reserved28A88 = 0;
    LoadBacklashSettings();
    ReadEngineSetting(*this, "M%dAutoZero");
    HomeSwitchesPresent = false;
    for (int a = 0; a < 6; ++a)
        HomeSwitchesPresent = HomeSwitchesPresent || b.Inputs[HomeInputOf(a)].Active;

    StartUp();

    if (first)
    {
        // The interpreter starts from its own values; the G73 pull-back is a setting of the
        // machine and stays as it was read.
        const double pullback = Setup.G73Pullback;
        InitInterpreter();
        Setup.G73Pullback = pullback;
        SelectFixtureG54();
        // The interpreter's start set every origin to 0, and a lathe's G54 takes X, Y and Z
        // only: the offsets stored for its rotary axes would not be in force until another
        // offset was stored.
        Fixtures.TakeWholeRow();
        UpdateWorkOffsets();
    }
    if (g_View.StartTimer) g_View.StartTimer();
    Startup.IoLoadedOnce = true;
}

void MotionEngine::StartEngine()
{
    InitDriverAndCpu();
    if (StartAfterPrep() == 0) SetStatus(MessageText(216));
    if (g_ExitRequested == 1)
    {
        if (g_View.CloseApplication) g_View.CloseApplication();
        return;
    }
    // What the start found of a stopped install, a profile it could not save and a program
    // named on the command line that cannot be loaded stay on the status line, together (the
    // save and the program also go into the error log, which may not take them).
    std::string found;
    for (const std::string* text : {&Startup.StoppedInstall, &Startup.ProfileSaveFailed})
        if (!text->empty()) found += (found.empty() ? "" : " ") + *text;
    if (!g_View.CommandLineFile.empty() && !LoadFile(g_View.CommandLineFile))
    {
        LogError(StatusLine());
        found += (found.empty() ? "" : " ") + StatusLine();
    }
    if (!found.empty()) HoldStatus(found);
    Profile.WriteString(Prefs, "LastUser", ProfileName);
}

void MotionEngine::SaveProfileAtStart()
{
    // The store logs the failure; the operator reads it once the machine has started.
    if (!Profile.Save()) Startup.ProfileSaveFailed = Profile.SaveError();
}

void MotionEngine::HoldStatus(const std::string& text)
{
    SetStatus(text);
    // The emergency every start leaves is taken as reported (Reset and the refusals still
    // name it), so that its text does not cover this one.
    if (const int32_t reason = Block.EmergencyReason.Exchange(0); reason != 0) LastEmergencyReason = reason;
    EmergencyShown = Block.Emergency == 1 ? 1 : 0;
}

void MotionEngine::TakeBackStoppedInstall()
{
    // Brevond keeps a record in the program folder while it installs a package; a record
    // found here is of an install that did not finish: stopped where nothing could take it
    // back, or failed and unable to remove its record. The screens are read only after the
    // take-back. An install under way now is left to its Brevond.
    const platform::InstallLock lock(ProgramFolder);
    const platform::StoppedInstall stopped = platform::FinishStoppedInstall(ProgramFolder, lock);
    if (!stopped.Found) return;
    Startup.StoppedInstall = stopped.Text;
    Startup.StoppedInstallFinished = stopped.Finished;
}

int MotionEngine::ChooseMotionDevice()
{
    std::string device = Profile.GetString("Control", "Device", "None");
    bool useDefault = Profile.GetInt("Control", "Default", 0) == 1;
    if ((device == "Printer" && useDefault) || g_Plugins.Count == 0)
    {
        BuiltInDriver = 1;
        StartEngine();
        Profile.WriteString(Prefs, "LastUser", ProfileName);
        return 0;
    }
    if (useDefault)
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        {
            PluginSlot& slot = g_Plugins.Slots[i];
            if (!slot.MotionDevice || slot.DisplayName != device) continue;
            slot.Enabled = 1;
            g_Plugins.DeviceIndex = i;
            if (slot.PostInitControl) slot.PostInitControl();
            BuiltInDriver = 0;
            StartEngine();
            Profile.WriteString(Prefs, "LastUser", ProfileName);
            return 0;
        }
    if (g_View.RunTakeOverDialog) g_View.RunTakeOverDialog();
    return 0;
}

// -- The motion driver --------------------------------------------------------------

int MotionEngine::InitDriverAndCpu()
{
    if (!BuiltInDriver) return 1;
    DriverOverlapped.Reset();
    int error = 0;
    DriverHandle = platform::OpenDeviceByInterface(platform::MotionDriverInterface, 0, error);
    NoDriver = DriverHandle ? 0 : 1;
    DriverPresent = !NoDriver;
    CpuMHz = ProcessorMHz();
    // Clocks above 2.1 GHz do not fit the block's 32-bit field: it saturates.
    double hz = CpuMHz * 1000000.0;
    Block.CpuHz = hz >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(hz);
    Block.CpuCyclesPerPeriod = static_cast<int32_t>(static_cast<uint32_t>(Block.CpuHz) / 25000u);
    Block.Reserved289DD = 0;
    Block.IoConfigured = 0;
    LoadIoConfig();
    return 1;
}

int MotionEngine::StartAfterPrep()
{
    if (!BuiltInDriver) return 1;
    if (!NoDriver && DriverHandle)
    {
        int32_t value[2] = {0, 0};
        if (!DriverHandle->Control(platform::CtlDriverValue, value, 8, value, 8, DriverOverlapped)) return 0;
        if (value[0] != 300 && value[0] != 999)
        {
            SetStatus(MessageText(211));
            return 0;
        }
    }
    ShareDriverBuffers();
    if (!NoDriver && DriverHandle)
    {
        int32_t reply[2] = {0, 0};
        if (!DriverHandle->Control(platform::CtlStartKernel, nullptr, 0, reply, 8, DriverOverlapped))
        {
            // A kernel that did not start consumes nothing: the start failed.
            platform::MessageBox("Error Starting after prep");
            return 0;
        }
        if (reply[0] != 0) return 0;
        if (int32_t selection = KernelSelectionOf(PulseSpeed))
        {
            int32_t value[2] = {selection, 0};
            DriverHandle->Control(platform::CtlDriverValue, value, 8, value, 8, DriverOverlapped);
        }
        DriverStarted = 1;
    }
    // A speed chosen on the ports page for the next start stays the one the profile holds.
    Profile.WriteInt(Prefs, "PulseSpeed", PulseSpeedNextStart >= 0 ? PulseSpeedNextStart : PulseSpeed);
    return 1;
}

void MotionEngine::ShareDriverBuffers()
{
    if (!BuiltInDriver || NoDriver || !DriverHandle) return;
    SharedBuffer.assign(128000, 6);
    DriverHandle->Control(platform::CtlShareBlock, nullptr, 0, &Block, sizeof(DriverBlock), DriverOverlapped);
    DriverHandle->Control(platform::CtlShareBuffer, nullptr, 0, SharedBuffer.data(), SharedBuffer.size(),
                          DriverOverlapped);
}

int MotionEngine::StopDriverTimer()
{
    if (!BuiltInDriver || NoDriver || !DriverHandle) return 1;
    unsigned char in[512] = {}, out[512];
    if (!DriverHandle->Control(platform::CtlStopTimer, in, sizeof in, out, sizeof out, DriverOverlapped))
    {
        platform::MessageBox("Error Stopping Timer. ");
        return 0;
    }
    DriverStarted = 0;
    return 1;
}

// The work offsets and the tool table live in files of the profile's macro folder.
void MotionEngine::LoadFixtures()
{
    Fixtures.Load();
}

void MotionEngine::SaveFixtures()
{
    Fixtures.Save();
}

void MotionEngine::LoadToolTable()
{
    Tools.Load();
}
