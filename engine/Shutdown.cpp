// Shutdown: the engine brings the machine and its helpers to rest and writes its
// settings back to the profile. Worker threads are asked to stop and joined before
// anything is saved, so none of them touches the engine while it goes away. Every
// real value is written as the shortest text that reads back to the same number:
// a profile saved and read again gives exactly the same settings.
#include "engine/MotionEngine.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// Writes keys of section "Preferences".
struct PrefWriter
{
    XmlProfile& Profile;
    void Int(const std::string& key, int value) { Profile.WriteInt("Preferences", key, value); }
    void Flag(const std::string& key, bool on) { Int(key, on ? 1 : 0); }
    void Real(const std::string& key, double value)
    {
        Profile.WriteString("Preferences", key, platform::FormatSettingNumber(value));
    }
    void Text(const std::string& key, const std::string& value)
    {
        Profile.WriteString("Preferences", key, value);
    }
};

std::string Keyed(const char* format, int n)
{
    char key[32];
    std::snprintf(key, sizeof key, format, n);
    return key;
}

// A changed table is saved when the settings keep offsets; with "OffDialogs" the
// operator is asked first.
template <class Table>
void SaveTableIfChanged(bool changed, bool persist, bool ask, const char* question, const char* title,
                        Table& table)
{
    if (!changed || !persist) return;
    if (ask && platform::MessageBox(question, title, platform::MB_YESNO) != platform::IDYES) return;
    table.Save();
}
} // namespace

MotionEngine::~MotionEngine()
{
    DriverBlock& b = Block;
    // The axes are switched off first.
    for (int i = 0; i < 6; ++i)
        b.Outputs[OutEnable1 + i].Activate = 0;
    if (g_ModBusThread.Exists && !ModPlug) UpdateIoImage();
    StopWorkerThreads();
    SaveSettings();
    if (GetInterpreterHost() == &InterpHost) SetInterpreterHost(nullptr);
    if (g_Engine == this) g_Engine = nullptr;
}

void MotionEngine::AddWorkerThread(WorkerThread worker)
{
    Workers.push_back(std::move(worker));
}

void MotionEngine::StopWorkerThreads()
{
    for (WorkerThread& w : Workers)
        if (w.StopAndJoin && !w.StopAndJoin(ShutdownWaitMs))
            platform::AppendErrorLog("The " + w.Name + " thread did not end at shutdown.");
    Workers.clear();
}

void MotionEngine::SaveChangedTables()
{
    // Leaving without the question, or over a restored profile, keeps the files as they are.
    if (ProfileRestored || g_ExitRequested) return;
    SaveTableIfChanged(ToolsChanged, OffPersist, OffDialogs, "Tool Table Save?", "Tools changed", Tools);
    SaveTableIfChanged(FixturesChanged, OffPersist, OffDialogs, "Fixture Save?", "Fixtures changed",
                       Fixtures);
    ToolsChanged = FixturesChanged = false;
}

void MotionEngine::SaveSettings()
{
    DriverBlock& b = Block;

    // A device plug-in passes the outputs-off state on before it is stopped.
    if (!g_View.BuiltInDriver)
    {
        for (int i = 0; i < OutputSignalCount; ++i)
            if (i != OutCurrentHiLow) b.Outputs[i].Activate = 0;
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
            if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].Update) g_Plugins.Slots[i].Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Plug-ins may keep the file open through their own store while they stop.
    if (!ProfileRestored && g_Plugins.Count > 0)
    {
        Profile.Save();
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
            if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].StopPlug) g_Plugins.Slots[i].StopPlug();
        Profile.Reload();
    }
    if (Scripting.RunningScripts() > 0) TerminateScript();
    if (ProfileRestored) return;

    PrefWriter w{Profile};

    // -- The first group: always written --------------------------------------------
    w.Real("m_SafeZ", SafeZHeight);
    w.Flag("CVUseAngle", CVUseAngle);
    w.Real("CVDegrees", CVDegrees);
    w.Flag("ROTSOFT", RotSoft);
    w.Flag("PROBETLO", ProbeToolLengthOffset);
    w.Flag("SlaveHome", Homing.SlaveHome);
    w.Flag("JogHeat", Jog.JogHeat);
    w.Flag("KeyClick", KeyClick);
    w.Flag("THC5", Thc5);
    w.Int("SpinInc", SpinInc);
    w.Flag("M30SpinOff", M30SpinOff);
    w.Flag("Boxed", Boxed);
    w.Flag("SafeZStop", SafeZStop);
    w.Int("SafeZType", SafeZType);
    w.Flag("UseDiam", UseDiam);
    w.Flag("ToolLines", ToolLines);
    w.Flag("NURBS", NurbsOn);
    w.Flag("ToolPersist", ToolPersist);
    w.Flag("KeepRef", KeepRef);
    w.Flag("TurnRevArc", TurnRevArc);
    w.Flag("TORCHVON", TorchVoltsOn);
    w.Int("TORCHVOLTS", TorchVolts);
    w.Flag("HWSAFE", Homing.HomeSwitchSafe);
    w.Flag("ShortRot", ShortRot);
    w.Int("LookAhead", LookAhead);
    w.Flag("WatchDog", WatchDog);
    w.Flag("Plane", PlaneView);
    w.Flag("MPG1", Encoders.Mpg1);
    w.Flag("MPG2", Encoders.Mpg2);
    w.Flag("HotKeysPersist", HotKeysPersist);
    w.Int("HoldInput1", b.HoldInput1);
    w.Int("M3s", SpindleStarts);
    w.Flag("HiRes", HiRes);
    w.Int("UseCR", UseCR);
    w.Text("DelinChar", DelinChar);
    w.Flag("PlasmaHome", PlasmaHome);
    w.Flag("Rot360", RotaryWrapA);
    for (int axis = 0; axis < 3; ++axis)
        SaveScrewMap(axis);
    w.Flag("Devoze", Devoze);
    w.Flag("UseSLS", UseSLS);
    w.Flag("UDP", UdpOn);
    w.Text("DROFont", DroFont);
    w.Text("LabelFont", LabelFont);
    w.Text("CodeFont", CodeFont);
    w.Text("ButtonFont", ButtonFont);

    SaveLinearity();
    // Leaving without the question: only the first group.
    if (g_ExitRequested) return;

    // -- The second group ------------------------------------------------------------
    for (int a = 0; a < 6; ++a)
        w.Real(Keyed("Dist%d", a), Distance[a]);
    w.Flag("OverMode2", OverMode2);
    w.Flag("BitPack1", BitPack1);
    w.Int("BitPack1Reg", BitPack1Reg);
    w.Flag("BitPackOut", BitPackOut);
    w.Int("BitPackOutReg", BitPackOutReg);
    w.Int("LaserPort", LaserPort);
    w.Int("LaserBaud", LaserBaud);
    w.Int("LaserStops", LaserStops);
    w.Int("LaserData", LaserData);
    w.Text("LaserInit", LaserInit);
    w.Text("LaserCommand", LaserCommand);
    w.Flag("MacroPump", MacroPump);
    w.Real("PierceDelay", PierceDelay);
    w.Real("VelPer1", Encoders.VelPer[0]);
    w.Int("VelMode", Encoders.VelMode);
    w.Real("VelPer2", Encoders.VelPer[1]);
    w.Real("VelPer3", Encoders.VelPer[2]);
    w.Real("TouchX", TouchX);
    w.Real("TouchZ", TouchZ);
    static const char* const g20[6] = {"G20X", "G20Y", "G20Z", "G20A", "G20B", "G20C"};
    for (int a = 0; a < 6; ++a)
        w.Real(g20[a], G28Home[a]);
    w.Real("MPGFeed", Encoders.MPGFeed);
    w.Real("ModSpindleCal", ModSpindleCal);
    w.Flag("ModSpindleOn", ModSpindleOn);
    w.Int("ModSpindleReg", ModSpindleReg);
    w.Int("ShuttleAccel", b.ShuttleAccel);
    w.Flag("Flash", Flash);
    w.Flag("ImmediateOff", ImmediateOff);
    w.Flag("UseSafeZ", UseSafeZ);
    w.Flag("AdvancedComp", AdvancedCompOn);
    w.Flag("TorchOff", TorchOff);
    w.Flag("LaserStandby", LaserStandby);
    w.Int("RaiseLower", b.RaiseLower);
    w.Flag("OEMDUAL", OemDual);
    w.Int("IncBuffer", IncBuffer);
    for (int i = 0; i < 6; ++i)
        w.Text(Keyed("Formula%d", i), AxisFormula[i]);
    w.Flag("Formular", FormulasOn);
    w.Int("PanelOut", PanelOut);
    w.Int("nModBusReg", ModBusReg);
    w.Flag("ModBusRegOn", ModBusRegOn);
    w.Int("Tool", Setup.SpindleTool);
    w.Int("Sherline", b.Sherline);
    w.Flag("ToolPost", ToolPost);
    w.Flag("RapidOverRide", RapidOverride);
    static const char* const curveLength[3] = {"XCLength", "YCLength", "ZCLength"};
    for (int i = 0; i < 3; ++i)
        w.Real(curveLength[i], CurveLength[i]);
    w.Real("ToolPostOffset", ToolPostOffset);
    w.Real("FrontRear", FrontRear);
    for (int i = 0; i < 15; ++i)
        w.Int(Keyed("OEM%d", i + 1), OemTrigCode[i]);
    for (int i = 0; i < 7; ++i)
        w.Real(Keyed("MPGVel%d", i), Encoders.MaxVelocity[i]);
    w.Real("ByPassFeed", ByPassFeed);
    static const char* const mapOn[3] = {"XMapOn", "YMapOn", "ZMapOn"};
    for (int i = 0; i < 3; ++i)
        w.Flag(mapOn[i], MapOn[i]);
    w.Int("SecondsOn", SaturatedInt(SecondsOn + static_cast<double>(std::time(nullptr) - ConstructedAt)));
    w.Int("SerialType", SerialType);
    w.Flag("SpinAverage", SpinAverage);
    w.Flag("Dig4Axis", Dig4Axis);
    w.Flag("DigLetter", DigLetter);
    w.Text("LastWizard", LastWizard);
    w.Flag("Z25D", Z25D);
    w.Flag("ModBus", ModBusOn);
    w.Int("ChargeAlwaysOn", b.ChargeAlwaysOn);
    w.Flag("ToolFlip", ToolFlip);
    w.Int("SpinCCW", b.SpinCCWOutput);
    w.Int("SpinCW", b.SpinCWOutput);
    w.Int("Flood", b.FloodOutput);
    w.Int("Mist", b.MistOutput);
    w.Flag("SpinActual", SpinActual);
    w.Real("SpinDelayCW", SpinDelayCW);
    w.Real("SpinDelayCCW", SpinDelayCCW);
    w.Real("SpinDownCW", SpinDownCW);
    w.Real("SpinDownCCW", SpinDownCCW);
    w.Real("StockSize", StockSize);
    w.Flag("ShowSolid", ShowSolid);
    w.Real("RapidFeed", RapidFeed);
    w.Real("MatRed", MaterialColour[0]);
    w.Real("MatGreen", MaterialColour[1]);
    w.Real("MatBlue", MaterialColour[2]);
    w.Real("SpinP", SpinP);
    w.Real("SpinI", SpinI);
    w.Real("SpinD", SpinD);
    w.Flag("SpinClosed", SpinClosed);
    w.Real("MinPerPass", MinPerPass);
    w.Int("NoSpindle", b.NoSpindle);
    w.Int("NoFlood", b.NoFlood);
    w.Int("PWMin", PwmMin);
    w.Int("PULLEY", Pulley);
    w.Int("PWM", b.PwmSpindle);
    for (int n = 1; n <= 25; ++n)
    {
        w.Int(Keyed("SPEED%d", n), PulleyMaxSpeed[n - 1]);
        w.Int(Keyed("LSPEED%d", n), PulleyMinSpeed[n - 1]);
        w.Flag(Keyed("SPINREV%d", n), PulleyReversed[n - 1]);
        w.Real(Keyed("SPINRATIO%d", n), PulleyRatio[n - 1]);
    }
    for (int a = 0; a < 6; ++a)
        w.Int(Keyed("RefSpeed%d", a), Homing.RefSpeed[a]);
    for (int a = 0; a < 6; ++a)
        w.Real(Keyed("M%dSoftRamp", a), SoftRampConfig[a]);
    w.Real("FeedInc", FeedInc);
    w.Real("DepthLastPass", DepthLastPass);
    w.Real("InFeed", InFeed);
    w.Real("Spring", Spring);
    w.Real("MinDepth", MinDepth);
    w.Real("XClear", XClear);
    w.Real("ZClear", ZClear);
    w.Real("CutDepth", CutDepth);
    w.Real("Chamfer", Chamfer);
    w.Real("DepthFirstPass", DepthFirstPass);
    for (int a = 0; a < 6; ++a)
        w.Real(Keyed("M%dMax", a), SoftMaxConfig[a]);
    for (int a = 0; a < 6; ++a)
        w.Real(Keyed("M%dMin", a), SoftMinConfig[a]);
    for (int a = 0; a < 6; ++a)
        w.Flag(Keyed("M%dNeg", a), Homing.HomeNeg[a]);
    for (int a = 0; a < 6; ++a)
        w.Int(Keyed("M%dAutoZero", a), b.AutoZero[a]);
    for (int m = 0; m < 7; ++m)
        w.Int(Keyed("M%dRev", m), b.MotorReversed[m]);
    w.Int("MaxNC10", b.MaxNC10);
    w.Flag("OffPersist", OffPersist);
    w.Int("Diameter", Setup.DiameterMode);
    w.Flag("OffDialogs", OffDialogs);
    w.Flag("G54Back", G54Back);
    w.Int("GougeCheck", Setup.GougeCheckOff);
    for (int m = 0; m < 7; ++m)
        w.Int(Keyed("AxisToMotor%d", m), m);

    SaveChangedTables();

    w.Flag("JogActive", Encoders.JogActive);
    for (int a = 0; a < 6; ++a)
        w.Int(Keyed("BLState%d", a), b.BacklashAxisOn[a]);
    w.Int("SlowMode", b.SlowMode);
    w.Flag("JogPersist", Jog.Persist);
    w.Flag("ToolRotations", ToolRotations);
    w.Int("SoftLimit", b.SoftLimitsOn);
    w.Int("JogMode", Jog.Mode);
    for (int i = 0; i < 3; ++i)
        w.Int(Keyed("EncJogAxis%d", i + 1), Encoders.EncJogAxis[i]);
    w.Real("TaperRatio", TaperRatio);
    static const char* const start[6] = {"XStart", "YStart", "ZStart", "AStart", "BStart", "CStart"};
    for (int a = 0; a < 6; ++a)
        w.Int(start[a], GetAxisPosition(static_cast<short>(a)));
    w.Int("OVSpinInc", OvSpinInc);
    for (int i = 0; i < 4; ++i)
        w.Real(Keyed("Enc%d", i), Encoders.Position[i]);
    Encoders.SaveCounts();
    w.Flag("TangentalControl", TangentialControl);
    w.Int("BaudRate", BaudRate);
    w.Int("ComPort", ComPort);
    w.Int("NoPlunge", b.NoPlunge);
    w.Int("PlungeLimit", static_cast<int>(PlungeLimit));
    w.Flag("AutoTool", AutoTool);
    w.Flag("AutoSpindle", AutoSpindle);
    w.Flag("LaserMode", LaserMode);
    w.Int("FeedMode", Setup.FeedKind);
    w.Flag("AAngular", AngularAxis[0]);
    w.Flag("BAngular", AngularAxis[1]);
    w.Flag("CAngular", AngularAxis[2]);
    w.Flag("OriginSphere", OriginSphere);
    w.Flag("m_3dCompass", Compass3D);
    w.Flag("Boundries", Boundaries);
    w.Flag("ToolPosition", ToolPosition);
    w.Flag("AParallel", AParallel);
    w.Flag("ZINHPersist", ZInhibitPersist);
    w.Flag("OVPersist", OvPersist);
    w.Int("BacklashOn", b.BacklashOn);
    w.Int("ThrottleFunc", ThrottleFunc);
    w.Int("JoyOn", b.JoyOn);
    w.Int("PWMBase", PwmBaseHz);
    w.Real("JogSpeed", Setup.JogSpeed * 100.0);
    w.Real("G73PullBack", Setup.G73Pullback);
    w.Flag("CVFeedOn", CVFeedOn);
    w.Real("CVFeedRate", CVFeedRate);
    w.Real("AtoX", AAxisCentre[0]);
    w.Real("AtoY", AAxisCentre[1]);
    w.Real("AtoZ", AAxisCentre[2]);
    for (int i = 0; i < 256; ++i)
    {
        w.Real(Keyed("OEMDRO%i", i), UserValues[i]);
        w.Flag(Keyed("OEMLED%i", i), UserLeds[i]);
    }
    w.Real("JogInc", Jog.Increment);
    w.Real("JogSlide", JogSlide);
    w.Real("THCMax", ThcHighLimit);
    w.Real("THCMin", ThcLowLimit);
    static const char* const radius[3] = {"RadiusA", "RadiusB", "RadiusC"};
    for (int i = 0; i < 3; ++i)
        w.Real(radius[i], RotaryRadius[i]);
    w.Real("LiftLevel", LiftLevel);
    w.Real("LiftAngle", LiftAngle);
    w.Real("InhibitDepth", InhibitDepth);
    w.Real("LaserXGrid", LaserGrid[0]);
    w.Real("LaserYGrid", LaserGrid[1]);
    w.Real("LaserAGrid", LaserGrid[2]);
    for (int i = 0; i < 10; ++i)
        w.Real(Keyed("JogInc%d", i), Jog.IncPresets[i]);
    w.Real("THCSpeed", ThcSpeed);
    w.Real("BlendFactor", BlendFactor);
    for (int a = 0; a < 6; ++a)
        w.Int(Keyed("M%dRefHome", a), b.RefHomeSteps[a]);
    w.Int("PulseSpeed", PulseSpeedNextStart >= 0 ? PulseSpeedNextStart : PulseSpeed);
}
