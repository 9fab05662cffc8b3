#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cstring>
#include <ctime>

std::string ProgramFolder;
std::string AxisFormula[6] = {"x", "y", "z", "a", "b", "c"};
bool FormulasOn = false;
bool CVFeedOn = false;
double CVFeedRate = 1.0;
bool NurbsOn = true;
bool PlasmaModeOn = false;
bool NoAngleOn = true;
double BlendFactor = 180.0;
double PulleyRatio[25] = {};
bool ProbeToolLengthOffset = false;
uint8_t StatusChanged = 0;
int JogModeBeforeOverride = 0;
MotionEngine* g_Engine = nullptr;

namespace
{
const char* const Prefs = "Preferences";

// The application creates the store before the engine; an engine built without one
// (a tool, a test) gets an empty store of its own.
XmlProfile& ProcessProfile()
{
    if (g_Profile) return *g_Profile;
    static XmlProfile fallback;
    return fallback;
}

// A setting that names an output signal must be one of Output #1 .. #6.
int32_t RelayOutput(int value)
{
    return value >= 7 && value <= 12 ? value : 7;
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
    ConstructedAt = std::time(nullptr);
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
    char key[32];
    auto keyed = [&key](const char* format, int n) -> const char*
    {
        std::snprintf(key, sizeof key, format, n);
        return key;
    };

    // -- Machine kind, units and the interpreter's start state ------------------
    MillMachine = ReadText("LastMode", "Milling") == "Milling" ? 1 : 0; // exact: "milling" is a lathe
    Setup.MillMode = MillMachine;
    SetupUnits = ReadInt("Units", 0);
    ScrewMapUnits = ReadInt("Units", 0);
    Setup.PathMode = ReadInt("PathMode", 2);
    Setup.FeedKind = ReadInt("FeedMode", 0);
    Setup.ArcIncremental = ReadInt("IJMode", 0);
    Setup.DiameterMode = ReadFlag("Diameter", 0);
    ToolPersist = ReadFlag("ToolPersist", 0);
    Setup.SpindleTool = ToolPersist ? ReadInt("Tool", 0) : 0;
    Setup.G73Pullback = ReadReal("G73PullBack", ".1");
    Setup.ShiftOffAtEnd = ReadFlag("G92Off", 0);
    Setup.CompOffAtEnd = ReadFlag("RadiusCompOff", 0);
    Setup.LengthOffAtEnd = ReadFlag("ToolOffsetOff", 0);
    Setup.OriginsOff = ReadFlag("OriginsOff", 0);
    Setup.GougeCheckOff = ReadFlag("GougeCheck", 1);
    AdvancedCompOn = ReadFlag("AdvancedComp", 1);
    Setup.OptStop = ReadFlag("OptStop", 1);
    M30SpinOff = ReadFlag("M30SpinOff", 1);
    DwellInMilli = ReadFlag("DwellinMilli", 0);
    ResetInitLine = ReadText("INIT", "G80");
    InitAllResets = ReadFlag("InitAllResets", 0);
    Setup.ProgramSafe = ReadFlag("ProgramSafe", 0);
    WarnOnReset = ReadFlag("WarnOnReset", 1);
    static const char* const formulaDefaults[6] = {"x", "y", "z", "a", "b", "c"};
    for (int i = 0; i < 6; ++i)
        AxisFormula[i] = ReadText(keyed("Formula%d", i), formulaDefaults[i]);
    FormulasOn = ReadFlag("Formular", 0);
    RotaryWrapA = ReadFlag("Rot360", 0);
    ShortRot = ReadFlag("ShortRot", 0);
    RotSoft = ReadFlag("ROTSOFT", 1);

    // -- Motion planning and feeds ----------------------------------------------
    LookAhead = ReadInt("LookAhead", 20);
    Block.PlannerFillLimit = LookAhead;
    CVUseAngle = ReadFlag("CVUseAngle", 0);
    CVDegrees = ReadReal("CVDegrees", "0.0");
    CVFeedOn = ReadFlag("CVFeedOn", 0);
    CVFeedRate = ReadReal("CVFeedRate", "1.0");
    NurbsOn = ReadFlag("NURBS", 1);
    PlasmaModeOn = ReadFlag("PlasmaMode", 0);
    NoAngleOn = ReadFlag("NoAngle", 1);
    BlendFactor = ReadReal("BlendFactor", "180.0");
    RapidFeed = ReadReal("RapidFeed", "1000.0");
    RapidOverride = ReadFlag("RapidOverRide", 0);
    OverMode2 = ReadFlag("OverMode2", 0);
    MaxFeedOverride = ReadInt("MaxFeedOverRide", 300);
    FeedInc = ReadReal("FeedInc", "5.0");
    ByPassFeed = ReadReal("ByPassFeed", "1000");
    PlungeLimit = std::clamp(static_cast<double>(ReadInt("PlungeLimit", 60)), 0.0, 100.0);
    Block.NoPlunge = ReadFlag("NoPlunge", 0);
    RotaryRadius[0] = ReadReal("RadiusA", "0.0");
    RotaryRadius[1] = ReadReal("RadiusB", "0.0");
    RotaryRadius[2] = ReadReal("RadiusC", "0.0");
    UseDiam = ReadFlag("UseDiam", 0);
    InhibitDepth = ReadReal("InhibitDepth", "0.0");
    ZInhibitPersist = ReadFlag("ZINHPersist", 0);

    // -- Axes, limits and homing --------------------------------------------------
    for (int i = 0; i < 6; ++i)
    {
        SoftMaxConfig[i] = SoftMaxUnits[i] = ReadReal(keyed("M%dMax", i), "100.0");
        SoftMinConfig[i] = SoftMinUnits[i] = ReadReal(keyed("M%dMin", i), "-100");
        Block.RefHomeSteps[i] = ReadInt(keyed("M%dRefHome", i), 0);
    }
    Homing.HomeSwitchSafe = ReadFlag("HWSAFE", 1);
    Homing.SlaveHome = ReadFlag("SlaveHome", 0);
    Block.Axes[AxisX].SlaveHome = Homing.SlaveHome;
    Setup.HotKeyCheck = ReadFlag("HotKeyCheck", 1);
    AutoLimit = ReadFlag("AutoLimit", 0);
    SafeZStop = ReadFlag("SafeZStop", 0);
    SafeZType = ReadInt("SafeZType", 0);
    UseSafeZ = ReadFlag("UseSafeZ", 0);
    static const char* const g28Keys[6] = {"G20X", "G20Y", "G20Z", "G20A", "G20B", "G20C"};
    for (int i = 0; i < 6; ++i)
        G28Home[i] = ReadReal(g28Keys[i], "0.0");
    PlasmaHome = ReadFlag("PlasmaHome", 0);
    TouchX = ReadReal("TouchX", "0.0");
    TouchZ = ReadReal("TouchZ", "0.0");

    // -- Lathe ------------------------------------------------------------------------
    TurnRevArc = ReadFlag("TurnRevArc", 1);
    ToolPost = ReadFlag("ToolPost", 1);
    ToolPostOffset = ReadReal("ToolPostOffset", "0");
    FrontRear = ReadReal("FrontRear", "0");
    DepthLastPass = ReadReal("DepthLastPass", "0");
    InFeed = ReadReal("InFeed", "29.5");
    Spring = ReadReal("Spring", "1");
    MinDepth = ReadReal("MinDepth", ".001");
    XClear = ReadReal("XClear", ".1");
    ZClear = ReadReal("ZClear", ".1");
    CutDepth = ReadReal("CutDepth", ".1");
    Chamfer = ReadReal("Chamfer", "0");
    DepthFirstPass = ReadReal("DepthFirstPass", ".1");
    MinPerPass = ReadReal("MinPerPass", "0.1");

    // -- The motion planner, jog increments and the planner step --------------------
    ConnectMotionPlanner();
    Planner.Create();
    Planner.SetMaxAcceleration(10.0);
    Planner.SetVelocityLimit(2000.0);
    Planner.SetMaxVelocity(25.4);
    Planner.SetPathMode(2);
    JogSlide = ReadReal("JogSlide", ".01");
    JogSlide = 0.1; // the stored value does not survive a restart
    LoadJogIncrements();
    // "PulseSpeed" is read by the start-up; until then the planner steps at 25 kHz.
    Planner.SetCycleTime(5.0 / KernelFrequency);

    // -- Positions kept from the last run ---------------------------------------------
    DroPersist = ReadInt("DROPERSIST", 1);
    static const char* const startKeys[6] = {"XStart", "YStart", "ZStart", "AStart", "BStart", "CStart"};
    for (int i = 0; i < 6; ++i)
        SetAxisPosition(static_cast<short>(i), DroPersist ? ReadInt(startKeys[i], 0) : 0);
    if (DroPersist)
    {
        for (int i = 0; i < 4; ++i)
            Encoders.Position[i] = ReadReal(keyed("Enc%d", i), "0");
        Block.ResyncRequest = 1;
    }
    for (int i = 0; i < 6; ++i)
        Distance[i] = ReadReal(keyed("Dist%d", i), "0.0");
    SecondsOn = ReadInt("SecondsOn", 0);

    // -- The preview planner ----------------------------------------------------------
    PreviewPlanner.Create();
    PreviewPlanner.SetMaxAcceleration(100.0);
    PreviewPlanner.SetCycleTime(0.01);
    PreviewPlanner.SetVelocityLimit(100.0);
    PreviewPlanner.SetVelocityScale(1.0);
    PreviewPlanner.SetPathMode(1);
    PreviewPlanner.SetMaxVelocity(100.0);
    LoadMoveSettings();

    // -- Jogging, MPGs and encoders ---------------------------------------------------
    Jog.Mode = ReadInt("JogMode", 0);
    Block.JogModeOne = Jog.Mode == 1 ? 1 : 0;
    Jog.Increment = ReadReal("JogInc", ".001");
    Encoders.JogActive = ReadFlag("JogActive", 1);
    Jog.Persist = ReadFlag("JogPersist", 1);
    Jog.JogHeat = ReadFlag("JogHeat", 0);
    Setup.JogFollow = ReadFlag("JogFollow", 0);
    Encoders.VelMode = ReadInt("VelMode", 0);
    for (int i = 0; i < 3; ++i)
        Encoders.VelPer[i] = ReadReal(keyed("VelPer%d", i + 1), "5.0");
    Encoders.Mpg1 = ReadFlag("MPG1", 0);
    Encoders.Mpg2 = ReadFlag("MPG2", 0);
    Encoders.ModbusMPG = Encoders.Mpg1 || Encoders.Mpg2;
    for (int i = 0; i < 7; ++i)
        Encoders.MaxVelocity[i] = ReadReal(keyed("MPGVel%d", i), "100");
    Encoders.MPGFeed = ReadReal("MPGFeed", "100");
    for (int i = 0; i < 3; ++i)
    {
        // An MPG moves one of X..C; anything else would index past the axis tables.
        int axis = ReadInt(keyed("EncJogAxis%d", i + 1), i);
        Encoders.EncJogAxis[i] = axis >= 0 && axis <= 5 ? axis : 0;
    }
    for (int i = 0; i < 7; ++i)
    {
        DriverEncoder& e = Block.EncoderChannels[i];
        e.Active = ReadFlag(keyed("Encoder%dActive", i), 0);
        e.APort = ReadInt(keyed("Encoder%dAPort", i), 0);
        e.APin = ReadInt(keyed("Encoder%dAPin", i), 0);
        e.BPort = ReadInt(keyed("Encoder%dBPort", i), 0);
        e.BPin = ReadInt(keyed("Encoder%dBPin", i), 0);
        Encoders.CountsPerUnit[i] = ReadReal(keyed("Encoder%dCal", i), "1.0");
    }
    // The counts of the last run, once, before anything reads them.
    Encoders.RestoreCounts();
    TaperRatio = ReadReal("TaperRatio", "1.0");

    // -- Spindle and coolant ----------------------------------------------------------
    Block.SpinCWOutput = RelayOutput(ReadInt("SpinCW", 8));
    Block.SpinCCWOutput = RelayOutput(ReadInt("SpinCCW", 7));
    Block.FloodOutput = RelayOutput(ReadInt("Flood", 9));
    Block.MistOutput = RelayOutput(ReadInt("Mist", 10));
    Block.Reserved28D10 = Block.SpinCWOutput;
    Block.NoSpindle = ReadFlag("NoSpindle", 1);
    Block.NoFlood = ReadFlag("NoFlood", 1);
    Block.PwmSpindle = ReadFlag("PWM", 0);
    PwmBaseHz = ReadInt("PWMBase", 5000);
    // A base frequency of 0 or less would divide by zero: the default stands in.
    Block.PwmBase = static_cast<int32_t>(KernelFrequency / (PwmBaseHz > 0 ? PwmBaseHz : 5000));
    PwmMin = ReadInt("PWMin", 0);
    Pulley = ReadInt("PULLEY", 3);
    if (Pulley < 0 || Pulley > 24) Pulley = 3;
    for (int n = 1; n <= 25; ++n)
    {
        PulleyMaxSpeed[n - 1] = ReadInt(keyed("SPEED%d", n), 25000);
        PulleyMinSpeed[n - 1] = ReadInt(keyed("LSPEED%d", n), 0);
        PulleyReversed[n - 1] = ReadFlag(keyed("SPINREV%d", n), 0);
        PulleyRatio[n - 1] = ReadReal(keyed("SPINRATIO%d", n), "1.0");
    }
    SpinP = ReadReal("SpinP", ".25");
    SpinI = ReadReal("SpinI", "1.0");
    SpinD = ReadReal("SpinD", "0.3");
    SpinClosed = ReadFlag("SpinClosed", 0);
    SpinAverage = ReadFlag("SpinAverage", 1);
    SpinActual = ReadFlag("SpinActual", 0);
    ImmediateOff = ReadFlag("ImmediateOff", 0);
    SpinDelayCW = ReadReal("SpinDelayCW", "1.0");
    SpinDelayCCW = ReadReal("SpinDelayCCW", "1.0");
    SpinDownCW = ReadReal("SpinDownCW", "1.0");
    SpinDownCCW = ReadReal("SpinDownCCW", "1.0");
    SpinInc = ReadInt("SpinInc", 100);
    OvSpinInc = ReadInt("OVSpinInc", 10);
    AutoSpindle = ReadFlag("AutoSpindle", 0);
    SpindleStarts = ReadInt("M3s", 0);
    ModSpindleOn = ReadFlag("ModSpindleOn", 0);
    ModSpindleReg = ReadInt("ModSpindleReg", 64);
    ModSpindleCal = ReadReal("ModSpindleCal", "16384");
    LaserMode = ReadFlag("LaserMode", 0);
    Block.LaserMode = LaserMode ? 1 : 0;

    // -- Torch height, plasma and laser -----------------------------------------------
    Thc5 = ReadFlag("THC5", 0);
    TorchVoltsOn = ReadFlag("TORCHVON", 0);
    TorchVolts = ReadInt("TORCHVOLTS", 0);
    TorchVoltsBase = TorchVolts;
    ThcMaxConfig = ReadReal("THCMax", "1.0");
    ThcMinConfig = ReadReal("THCMin", "0.2");
    TorchOff = ReadFlag("TorchOff", 0);
    PierceDelay = ReadReal("PierceDelay", "1.0");
    OemDual = ReadFlag("OEMDUAL", 0);
    Z25D = ReadFlag("Z25D", 0);
    LaserStandby = ReadFlag("LaserStandby", 0);
    LaserGrid[0] = ReadReal("LaserXGrid", "0.0");
    LaserGrid[1] = ReadReal("LaserYGrid", "0.0");
    LaserGrid[2] = ReadReal("LaserAGrid", "0.0");

    // -- Screw-map correction -----------------------------------------------------------
    static const char* const mapKeys[3] = {"XMapOn", "YMapOn", "ZMapOn"};
    static const char* const lengthKeys[3] = {"XCLength", "YCLength", "ZCLength"};
    for (int i = 0; i < 3; ++i)
    {
        MapOn[i] = ReadFlag(mapKeys[i], 0);
        CurveLength[i] = ReadReal(lengthKeys[i], ScrewMapUnits == 1 ? "50" : "1250");
    }

    // -- Serial devices, Modbus and UDP -------------------------------------------------
    SerialOn = ReadInt("Serial", 0);
    SerialServo = ReadInt("SerialServo", 0);
    SerialType = ReadInt("SerialType", 0);
    BaudRate = ReadInt("BaudRate", 9600);
    ComPort = ReadInt("ComPort", 1);
    UseCR = ReadInt("UseCR", 0);
    UseSLS = ReadFlag("UseSLS", 0);
    DelinChar = ReadText("DelinChar", "12");
    LaserPort = ReadInt("LaserPort", 1);
    LaserBaud = ReadInt("LaserBaud", 9600);
    LaserStops = ReadInt("LaserStops", 1);
    LaserData = ReadInt("LaserData", 1);
    LaserInit = ReadText("LaserInit", ">\n");
    LaserCommand = ReadText("LaserCommand", ">\n");
    ModBusOn = ReadFlag("ModBus", 0);
    ModPlug = ReadFlag("ModPlug", 0);
    Devoze = ReadFlag("Devoze", 0);
    ModBusReg = ReadInt("nModBusReg", 0);
    ModBusRegOn = ReadFlag("ModBusRegOn", 0);
    BitPack1 = ReadFlag("BitPack1", 0);
    BitPackOut = ReadFlag("BitPackOut", 0);
    BitPack1Reg = ReadInt("BitPack1Reg", 16);
    BitPackOutReg = ReadInt("BitPackOutReg", 16);
    UdpOn = ReadFlag("UDP", 0);
    UdpOn = false; // the engine always starts with the UDP exchange off
    PanelOut = ReadInt("PanelOut", 100);

    // -- Driver options and timing ------------------------------------------------------
    WatchDog = ReadFlag("WatchDog", 1);
    Block.WatchDog = WatchDog ? 1 : 0;
    Block.ChargeAlwaysOn = ReadFlag("ChargeAlwaysOn", 0);
    Block.RaiseLower = ReadFlag("RaiseLower", 0);
    Block.SlowMode = ReadFlag("SlowMode", 0);
    Block.MaxNC10 = ReadFlag("MaxNC10", 0);
    Block.Sherline = ReadFlag("Sherline", 0);
    Block.Debounce = ReadInt("Debounce", 0);
    Block.IndexDebounce = ReadInt("IndexDebounce", 0);

    // -- Operator interface and persistent values ---------------------------------------
    DroFont = ReadText("DROFont", "Arial");
    LabelFont = ReadText("LabelFont", "Arial");
    CodeFont = ReadText("CodeFont", "Arial");
    ButtonFont = ReadText("ButtonFont", "Arial");
    Boxed = ReadFlag("Boxed", 1);
    HiRes = ReadFlag("HiRes", 0);
    Flash = ReadFlag("Flash", 1);
    MenuOff = ReadFlag("MenuOff", 0);
    KeyClick = ReadFlag("KeyClick", 0);
    Sounds = ReadFlag("Sounds", 0);
    Voices = ReadFlag("Voices", 0);
    HotKeysPersist = ReadFlag("HotKeysPersist", 0);
    DroLock = ReadFlag("DROLOCK", 0);
    ThrottleFunc = ReadInt("ThrottleFunc", 2);
    IncBuffer = ReadInt("IncBuffer", 5);
    LastWizard = ReadText("LastWizard", "None");
    MacroPump = ReadFlag("MacroPump", 0);
    OffPersist = ReadFlag("OffPersist", 1);
    OffDialogs = ReadFlag("OffDialogs", 1);
    G54Back = ReadFlag("G54Back", 0);
    AutoTool = ReadFlag("AutoTool", 0);
    ProbeToolLengthOffset = ReadFlag("PROBETLO", 0);
    Dig4Axis = ReadFlag("Dig4Axis", 0);
    DigLetter = ReadFlag("DigLetter", 0);
    for (int i = 0; i < 15; ++i)
        OemTrigCode[i] = static_cast<int16_t>(ReadInt(keyed("OEM%d", i + 1), -1));
    for (int i = 0; i < 256; ++i)
    {
        UserValues[i] = ReadReal(keyed("OEMDRO%i", i), "0.0");
        UserLeds[i] = ReadFlag(keyed("OEMLED%i", i), 0);
    }

    // -- Tool-path display ----------------------------------------------------------------
    ToolLines = ReadFlag("ToolLines", 0);
    ShowSolid = ReadFlag("ShowSolid", 1);
    ToolRotations = ReadFlag("ToolRotations", 0);
    ToolFlip = ReadFlag("ToolFlip", 0);
    PlaneView = ReadFlag("Plane", 0);
    StockSize = ReadReal("StockSize", "50.0");
    MaterialColour[0] = ReadReal("MatRed", "1.0");
    MaterialColour[1] = ReadReal("MatGreen", "1.0");
    MaterialColour[2] = ReadReal("MatBlue", "1.0");
    LoadSoftRamps();
    LoadToolPathColours();

    // The tool-path boundary setting scripts read and set (the script threads are
    // attached by the program once the engine stands).
    Scripting.Boundry = ReadInt("Boundry", 0);

    // -- The last setting: any non-zero distance mode is incremental ----------------------
    Setup.Incremental = ReadInt("DistanceMode", 0) != 0 ? 1 : 0;

    // Programs start in the plane the engine starts in, XY (G17): an arc before any
    // G17, G18 or G19 is an XY arc, and the modal line says so from the first tick.
    Setup.Plane = ActivePlane;
    UpdateActiveGCodes(nullptr, &Setup);
}

void MotionEngine::LoadSoftRamps()
{
    char key[32];
    for (int i = 0; i < 6; ++i)
    {
        std::snprintf(key, sizeof key, "M%dSoftRamp", i);
        SoftRampConfig[i] = SoftRamp[i] = ReadReal(key, "1.0");
    }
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
