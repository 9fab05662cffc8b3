#include "engine/MotionEngine.h"

#include "engine/SettingsTable.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cstring>
#include <ctime>

std::string ProgramFolder;
MotionEngine* g_Engine = nullptr;

namespace
{
// The application creates the store before the engine; an engine built without one
// (a tool, a test) gets an empty store of its own.
XmlProfile& ProcessProfile()
{
    if (g_Profile) return *g_Profile;
    static XmlProfile fallback;
    return fallback;
}

} // namespace

MotionEngine::MotionEngine() : MotionEngine(g_DriverBlock, TheSetup, ProcessProfile()) {}

MotionEngine::MotionEngine(DriverBlock& block, InterpSetup& setup, XmlProfile& profile)
    : Block(block), Setup(setup), Profile(profile)
{
    Construct();
}

double MotionEngine::KernelFrequencyOf(int pulseSpeed)
{
    static const double hz[] = {25000, 35000, 45000, 60000, 65000, 75000, 100000};
    return pulseSpeed >= 0 && pulseSpeed <= 6 ? hz[pulseSpeed] : 25000.0;
}

bool MotionEngine::ReadFlag(const char* key, int def)
{
    return Profile.GetInt(Prefs, key, def) == 1;
}
int MotionEngine::ReadInt(const char* key, int def)
{
    return Profile.GetInt(Prefs, key, def);
}
double MotionEngine::ReadReal(const char* key, const char* def)
{
    return platform::LeadingDouble(Profile.GetString(Prefs, key, def));
}
std::string MotionEngine::ReadText(const char* key, const char* def)
{
    return Profile.GetString(Prefs, key, def);
}

void MotionEngine::Construct()
{
    // Start values. The engine's own members start with theirs; the driver block
    // gets the ones the driver expects of a freshly built engine.
    g_Engine = this;
    m_StatusText.assign(80, ' ');
    RandomSeed = static_cast<unsigned>(std::time(nullptr));
    Startup.ConstructedAt = std::time(nullptr);
    Setup.Feed = 0.1;
    Setup.ToolPathDroValue = 1.0;

    StoreRingIndex(Block.RingRead, 0);
    StoreRingIndex(Block.RingWrite, 0);
    Block.KernelHz = 0;
    Block.EmergencyReason = 0;
    Block.PortWriteDone = 1;
    Block.PortReadDone = 1;
    std::memset(Block.Reserved289B0, 0, sizeof Block.Reserved289B0);
    Block.Reserved289DC = 0;
    Block.Reserved28B78 = 0;
    Block.Reserved28D60 = 0;
    std::memset(Block.AxisOemValue, 0, sizeof Block.AxisOemValue);
    Block.SavedFillLimit = 50;
    Block.IndexDelay = 1;
    Block.Reserved28D3C = 1;
    Block.Reserved28D40 = 2;
    Block.Reserved28DD5[0] = 0;
    Block.Reserved28DD5[1] = 0;
    Block.Reserved28DD5[2] = 1;
    Block.KernelHzSetting = static_cast<int32_t>(KernelFrequency);
    Block.ThcRate = Block.KernelHzSetting;

    // The working folder, and where this profile was last used from.
    ProgramFolder = platform::WorkingFolder();
    Profile.WriteString(Prefs, "DefDir", ProgramFolder);
    Profile.WriteString(Prefs, "Profile", ProfileName);

    ReadSettings();
}

void MotionEngine::ReadSettings()
{
    // Every setting of the construction, from the one settings table.
    ReadEngineSettings(*this, SettingReader::Construction);

    // -- What follows from the settings -------------------------------------------------
    Block.PlannerFillLimit = LookAhead;
    Block.Axes[AxisX].SlaveHome = Homing.SlaveHome;
    Block.JogModeOne = Jog.Mode == 1 ? 1 : 0;
    Encoders.ModbusMPG = Encoders.Mpg1 || Encoders.Mpg2;
    Block.Reserved28D10 = Block.SpinCWOutput;
    // A base frequency of 0 or less would divide by zero: the default stands in.
    Block.PwmBase = static_cast<int32_t>(KernelFrequency / (PwmBaseHz > 0 ? PwmBaseHz : 5000));
    Block.LaserMode = LaserMode ? 1 : 0;
    Block.WatchDog = WatchDog ? 1 : 0;
    JogSlide = 0.1; // the stored value does not survive a restart
    UdpOn = false;  // the engine always starts with the UDP exchange off

    // -- The motion planner, jog increments and the planner step --------------------------
    ConnectMotionPlanner();
    Planner.Create();
    Planner.SetMaxAcceleration(10.0);
    Planner.SetVelocityLimit(2000.0);
    Planner.SetMaxVelocity(25.4);
    Planner.SetPathMode(2);
    LoadJogIncrements();
    // "PulseSpeed" is read by the start-up; until then the planner steps at 25 kHz.
    Planner.SetCycleTime(5.0 / KernelFrequency);

    // -- Positions kept from the last run ---------------------------------------------------
    if (DroPersist) Block.ResyncRequest = 1;

    // -- The preview planner ----------------------------------------------------------------
    PreviewPlanner.Create();
    PreviewPlanner.SetMaxAcceleration(100.0);
    PreviewPlanner.SetCycleTime(0.01);
    PreviewPlanner.SetVelocityLimit(100.0);
    PreviewPlanner.SetVelocityScale(1.0);
    PreviewPlanner.SetPathMode(1);
    PreviewPlanner.SetMaxVelocity(100.0);
    LoadMoveSettings();

    // The encoder counts of the last run, once, before anything reads them.
    Encoders.RestoreCounts();
    LoadSoftRamps();
    LoadToolPathColours();

    // Programs start in the plane the machine cuts in: XY (G17) on a mill, XZ (G18) on a
    // lathe. An arc before any G17, G18 or G19 is an arc of that plane (on a lathe also
    // in a program drawn before the first Reset), and the modal line says so from the
    // first tick.
    ActivePlane = MillMachine ? PlaneXY : PlaneXZ;
    Setup.Plane = ActivePlane;
    UpdateActiveGCodes(nullptr, &Setup);
}

void MotionEngine::LoadSoftRamps()
{
    ReadEngineSettings(*this, SettingReader::SoftRamps);
}

void MotionEngine::LoadToolPathColours()
{
    struct Colour
    {
        const char* keys[3];
        double* member;
        const char* defaults[3];
        const char* reset[3];
    };
    const Colour colours[] = {
        {{"BR", "BG", "BB"}, BackColour, {"0.0", "0.0", "0.0"}, {"0.0", "0.0", "0.0"}},
        {{"FR", "FG", "FB"}, FeedColour, {"0.0", "0.0", "1.0"}, {"0.0", "0.0", "1.0"}},
        {{"RR", "RG", "RB"}, RapidColour, {"1.0", "0.0", "0.0"}, {"1.0", "0.0", "0.0"}},
        {{"AR", "AG", "AB"}, ArcColour, {"0.0", "1.0", "1.0"}, {"0.7", "0.2", "0.7"}},
        {{"ER", "EG", "EB"}, EnhanceColour, {"1.0", "1.0", "0.0"}, {"1.0", "1.0", "0.0"}},
        {{"MatRed", "MatGreen", "MatBlue"}, MaterialColour, {"1.0", "1.0", "1.0"}, {"0.0", "0.1", "0.1"}},
    };
    // A mill's colours are reset once per profile, the first time they are loaded.
    if (ReadInt("NewPath", 1) == 1 && MillMachine)
    {
        Profile.WriteInt(Prefs, "NewPath", 0);
        for (const Colour& c : colours)
            for (int i = 0; i < 3; ++i)
                Profile.WriteString(Prefs, c.keys[i], c.reset[i]);
    }
    for (const Colour& c : colours)
        for (int i = 0; i < 3; ++i)
            c.member[i] = ReadReal(c.keys[i], c.defaults[i]);
}

void MotionEngine::SetJogModeOverride(bool on)
{
    if (on)
    {
        JogModeOverride = true;
        JogModeBeforeOverride = Jog.Mode;
        Jog.Mode = 2;
        Block.JogRateLimit = 0;
        Block.JogRateOverride = 1;
        return;
    }
    Block.JogRateLimit = static_cast<int32_t>(KernelFrequency);
    JogModeOverrideEnding = true;
    JogModeOverride = false;
    Jog.Mode = JogModeBeforeOverride;
}
