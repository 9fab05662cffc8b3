#pragma once
// The machine engine: the one machine-state object. The main view builds it; the
// constructor reads the settings of section "Preferences" of the profile and gives
// every run-state field its start value. It talks to no driver and loads no plug-in
// or I/O configuration: that is the engine start-up.
//
// The header is kept in sections, one per area of the engine, so that work on
// different areas merges cleanly. Each area adds its declarations in its own
// section.

#include "engine/AxisSwap.h"
#include "engine/DROValues.h"
#include "platform/core/DriverBlock.h"
#include "engine/FixtureTable.h"
#include "engine/Normals.h"
#include "engine/ToolTable.h"
#include "engine/XmlProfile.h"
#include "engine/detail/Neighbours.h"
#include "engine/SpindleController.h"
#include "engine/ScrewMapCurve.h"
#include "engine/detail/SimulatedProbe.h"
#include "engine/Probing.h"
#include "engine/GCodeFile.h"
#include "engine/IoImage.h"
#include "engine/ScriptingHost.h"
#include "engine/ScriptValues.h"
#include "engine/DeviceHost.h"
#include "engine/detail/DeviceServices.h"
#include "engine/detail/IoImageRecord.h"
#include "engine/detail/HostServices.h"
#include "platform/core/MotionDevice.h"
#include "platform/core/PlugInInterface.h"
#include "platform/core/ModbusTable.h"
#include "engine/ActionQueue.h"
#include "engine/DisplayList.h"
#include "engine/CutterCompensation.h"
#include "engine/EncoderSet.h"
#include "engine/Jogging.h"
#include "engine/PlannerOptions.h"
#include "engine/Referencing.h"
#include "engine/Recovery.h"
#include "engine/TeachFiles.h"
#include "engine/OperatorModes.h"
#include "engine/TurningCycleDefaults.h"
#include "engine/RunControl.h"
#include "engine/RunOffsets.h"
#include "engine/StandingState.h"
#include "engine/ExecutorCursors.h"
#include "engine/RingFill.h"
#include "engine/LoadedProgram.h"
#include "engine/StartupState.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include <mutex>
#include <string>

// ---------------------------------------------------------------------------
// Process-wide: the working folder the program was started from, read by the
// constructor (one per process, whatever engines it holds)
// ---------------------------------------------------------------------------
extern std::string ProgramFolder;

// The lines that wait while the engine is busy: 4096 entries of (text, line),
// indices advanced before use and masked with 0xFFF, so at most 4095 lines wait.
struct LineQueue
{
    std::string Text[4096];
    int32_t Line[4096] = {};
    int Read = 0;
    int Write = 0;
    bool Empty() const { return Read == Write; }
};

class MotionEngine;
extern MotionEngine* g_Engine; // the one engine, published early in construction

class MotionEngine : public PlugInEngineRecord // the fields plug-ins share, first
{
  public:
    // -- Settings the spindle and the probe read (the settings table fills them)
    double PulleyRatio[25] = {};        // "SPINRATIO1" .. "SPINRATIO25"
    bool ProbeToolLengthOffset = false; // "PROBETLO"
    uint8_t StatusChanged = 0;          // raised by every SetStatus; the status label clears it
    int JogModeBeforeOverride = 0;      // the jog mode saved by the jog-mode override

    // ------------------------------------------------------------------
    // Construction and settings
    // ------------------------------------------------------------------

    // The engine of the program: the process-wide driver block, setup record and
    // profile store.
    MotionEngine();
    // An engine over given records (tests, tools).
    MotionEngine(DriverBlock& block, InterpSetup& setup, XmlProfile& profile);
    virtual ~MotionEngine();

    MotionEngine(const MotionEngine&) = delete;
    MotionEngine& operator=(const MotionEngine&) = delete;

    DriverBlock& Block;
    InterpSetup& Setup;
    XmlProfile& Profile;
    // The machine's own interpreter record: Setup, except while a display-only run (the
    // drawing of a loaded program, a simulation) works on Setup, which its end gives back
    // from the record kept at its start. The operator's stores go to both; what the machine
    // stands on is read from this one.
    InterpSetup& MachineSetup();
    const InterpSetup& MachineSetup() const;
    bool DisplayOnlyRunUnderWay() { return &MachineSetup() != &Setup; }

    // Sub-objects.
    TrajectoryPlanner Planner;        // the motion planner
    TrajectoryPlanner PreviewPlanner; // turns moves into display-list records
    PlannerHost MotionHost;           // what the motion planner reads and writes of the engine
    PlannerHost PreviewHost;          // the same for the preview planner (no distance-to-go table)
    // The motion planner's settings and hooks (engine/PlannerLink.cpp): connected at
    // construction, the settings published again by every start-up and every tick.
    void ConnectMotionPlanner();
    void PublishPlannerSettings();
    void PublishFormulaVariables();
    void PlannerEmergency(const char* reason);
    void TakePlannerStop(bool holdRecorded);
    CommandList Commands{};
    ActionQueue Actions;
    LineQueue Lines;
    ScrewMapCurve ScrewMap[3]; // X, Y, Z

    // The jog-mode override that an OEM code toggles.
    void SetJogModeOverride(bool on);

    // Loaders the constructor calls; the configuration pages call them again.
    void LoadSoftRamps();
    void LoadToolPathColours();

    // Kernel frequency chosen by "PulseSpeed" (0..6; anything else 25 kHz).
    static double KernelFrequencyOf(int pulseSpeed);

    // -- Run state -----------------------------------------------------------
    int ProgressCode = 905;
    uint8_t MillMachine = 1;
    uint8_t SimulationFlag = 0;
    uint8_t ToolPathRegenerating = 0;
    // Scripts read these two flags on their own threads: they are written whole.
    static void SetScriptShared(uint8_t& flag, int value)
    {
        std::atomic_ref<uint8_t>(flag).store(static_cast<uint8_t>(value != 0), std::memory_order_relaxed);
    }
    uint8_t RawCoordinates = 0;
    // The next line interpreted is a line kept, going on from where the machine stands
    // (ResumeFrom, program coordinates X, Y, Z): for that line only.
    uint8_t ResumingLine = 0;
    double ResumeFrom[3] = {};
    double KernelFrequency = 25000.0;
    int PulseSpeed = 0;
    // The kernel-speed index the ports page chose for the next start (-1: none); the
    // running kernel keeps its speed, and the shutdown save writes this one.
    int PulseSpeedNextStart = -1;
    double ExternalDevicePeriod = 0.001; // used instead of the kernel period with a device plug-in
    double ThcHighLimit = 1.0;           // torch-height limits in force
    double ThcLowLimit = 0.0;
    double CommandedFeedRate = 0.1;
    double FeedOverride = 100.0; // percent
    double SpindleOverride = 1.0;
    // Which driver moves the machine, the built-in one (the kernel driver or the virtual
    // device) or the motion-device plug-in the start-up chose, is the one byte
    // BuiltInDriver of the plug-in record, where plug-ins read and clear it.
    uint8_t DeviceIdle = 1;
    bool DriverPresent = false; // an outside motion driver runs; else the simulated driver
    bool GeneratorBusy = false; // an axis generator move is running
    std::string ResetInitLine = "G80";
    bool JogModeOverride = false;
    bool JogModeOverrideEnding = false;
    bool UdpOn = false;
    unsigned RandomSeed = 0;

    // -- Machine kind, units and the interpreter's start state ---------------
    int SetupUnits = 0;    // "Units": 0 millimetre, 1 inch (motor settings)
    int ScrewMapUnits = 0; // "Units" again: chooses the screw-map defaults
    bool ToolPersist = false;
    bool AdvancedCompOn = true;
    bool M30SpinOff = true;
    bool DwellInMilli = false;
    bool InitAllResets = false;
    bool WarnOnReset = true;
    bool RotaryWrapA = false;
    bool ShortRot = false;
    bool RotSoft = true; // "ROTSOFT": Reset writes 999 into the first axis' SlaveHome

    // -- Motion planning and feeds --------------------------------------------
    int LookAhead = 20;
    PlannerOptions Planning;
    double RapidFeed = 1000.0;
    bool RapidOverride = false;
    bool OverMode2 =
        false; // "OverMode2": the feed override scales each move's requested feed, not the planner
    int MaxFeedOverride = 300;
    double FeedInc = 5.0;
    double ByPassFeed = 1000.0;
    double PlungeLimit = 60.0;   // percent, 0..100
    double RotaryRadius[3] = {}; // "RadiusA" .. "RadiusC"
    bool UseDiam = false;
    double InhibitDepth = 0.0;
    bool ZInhibitPersist = false;

    // -- Axes, limits, homing and positions -----------------------------------
    double SoftMaxConfig[6] = {};
    double SoftMinConfig[6] = {};
    double SoftMaxUnits[6] = {};
    double SoftMinUnits[6] = {};
    double SoftRamp[6] = {};
    double SoftRampConfig[6] = {};
    bool AutoLimit = false;
    bool SafeZStop = false;
    int SafeZType = 0;
    bool UseSafeZ = false;
    double G28Home[6] = {};
    bool PlasmaHome = false;
    double TouchX = 0.0, TouchZ = 0.0;
    int DroPersist = 1;
    double Distance[6] = {}; // travelled per axis, units
    double SecondsOn = 0.0;

    // -- Jogging, MPGs and encoders (the records below hold the rest) ------------
    double JogSlide = 0.1;
    double TaperRatio = 1.0;

    // -- Spindle and coolant --------------------------------------------------
    int PwmBaseHz = 5000; // "PWMBase": the PWM base frequency in Hz
    // A PWM base frequency asked for in Hz, held between 5 Hz and a sixth of the kernel
    // frequency; the driver's PwmBase divisor follows it.
    void SetPwmBaseFrequency(double hz);
    int PwmMin = 0;
    int Pulley = 3; // the current pulley, 0-based ("PULLEY")
    int PulleyMaxSpeed[25] = {};
    int PulleyMinSpeed[25] = {};
    bool PulleyReversed[25] = {};
    // The current pulley turns the other way round: its starts are swapped.
    bool CurrentPulleyReversed() const { return Pulley >= 0 && Pulley < 25 && PulleyReversed[Pulley]; }
    double SpinP = 0.25, SpinI = 1.0, SpinD = 0.3;
    bool SpinClosed = false;
    bool SpinAverage = true;
    bool SpinActual = false;
    bool ImmediateOff = false;
    double SpinDelayCW = 1.0, SpinDelayCCW = 1.0;
    double SpinDownCW = 1.0, SpinDownCCW = 1.0;
    int SpinInc = 100;
    int OvSpinInc = 10;
    bool AutoSpindle = false;
    int SpindleStarts = 0; // "M3s"
    bool ModSpindleOn = false;
    int ModSpindleReg = 64;
    double ModSpindleCal = 16384.0;
    bool LaserMode = false;

    // -- Torch height, plasma and laser ---------------------------------------
    bool Thc5 = false; // "THC5": output 5 follows the torch-height control's on state
    bool TorchVoltsOn = false;
    int TorchVolts = 0;
    double ThcMaxConfig = 1.0, ThcMinConfig = 0.2;
    bool TorchOff = false;
    double PierceDelay = 1.0;
    bool OemDual = false; // "OEMDUAL": the run stops unless both dual signals are present
    bool Z25D = false;    // "Z25D": 2.5-D, output 6 (when configured) is on while work Z is above 0
    bool LaserStandby = false;
    double LaserGrid[3] = {}; // X, Y, A

    // -- Lathe ----------------------------------------------------------------
    bool TurnRevArc = true;
    bool ToolPost = true;
    double ToolPostOffset = 0.0;
    double FrontRear = 0.0;
    TurningCycleDefaults TurningCycles;

    // -- Tool-path display ----------------------------------------------------
    bool ToolLines = false, ShowSolid = true, ToolRotations = false, ToolFlip = false, PlaneView = false;
    double StockSize = 50.0;
    double BackColour[3] = {}, FeedColour[3] = {}, RapidColour[3] = {}, ArcColour[3] = {},
           EnhanceColour[3] = {}, MaterialColour[3] = {};
    // What the tool-path views draw besides the path, read by every start-up.
    bool OriginSphere = false;  // "OriginSphere": a sphere at the program origin
    bool Compass3D = true;      // "m_3dCompass": the axis compass
    bool Boundaries = false;    // "Boundries": the soft-limit box
    bool ToolPosition = true;   // "ToolPosition": the tool at the machine position
    int32_t AParallel = 0;      // "AParallel": the axis a rotary job is wrapped about, 0 X, 1 Y, 2 Z
    double AAxisCentre[3] = {}; // "AtoX", "AtoY", "AtoZ": where the A axis turns

    // -- Screw-map correction -------------------------------------------------
    bool MapOn[3] = {};
    double CurveLength[3] = {};

    // -- Serial devices, Modbus and UDP ---------------------------------------
    int SerialOn = 0;
    int SerialServo = 0;
    int SerialType = 0;
    int BaudRate = 9600, ComPort = 1;
    int UseCR = 0;
    bool UseSLS = false;
    std::string DelinChar = "12";
    int LaserPort = 1, LaserBaud = 9600, LaserStops = 1, LaserData = 1;
    std::string LaserInit = ">\n", LaserCommand = ">\n";
    bool ModBusOn = false;
    bool ModPlug = false;
    bool Devoze = false; // "Devoze": the Modbus status poll serves the I/O boards of that name
    int ModBusReg = 0;
    bool ModBusRegOn = false;
    bool BitPack1 = false, BitPackOut = false;
    int BitPack1Reg = 16, BitPackOutReg = 16;
    int PanelOut = 100;

    // -- Driver options -------------------------------------------------------
    bool WatchDog = true;

    // -- Operator interface and persistent values -----------------------------
    std::string DroFont = "Arial 18", LabelFont = "Arial 18", CodeFont = "Arial 18", ButtonFont = "Arial 18";
    bool Boxed = true, HiRes = false, Flash = true, MenuOff = false, KeyClick = false;
    bool Sounds = false, Voices = false;
    bool HotKeysPersist = false;
    bool DroLock = false;
    int ThrottleFunc = 2;
    int IncBuffer = 5;
    std::string LastWizard = "None";
    bool MacroPump = false;
    bool OffPersist = true, OffDialogs = true, G54Back = false;
    bool AutoTool = false;
    bool Dig4Axis = false, DigLetter = false;
    int16_t OemTrigCode[15] = {};
    double UserValues[256] = {};
    bool UserLeds[256] = {};

    // ------------------------------------------------------------------
    // Axes by hand: tuning and referencing, jogging, encoders and MPGs. The state
    // lives in the three records; these are the operations the screens, scripts,
    // plug-ins and the tick call.
    // ------------------------------------------------------------------
    Referencing Homing{*this};
    AxisSwap OutputSwap; // a script's exchange of two axes' step and direction outputs
    Jogging Jog{*this};
    EncoderSet Encoders{*this};

    void LoadMotorTuning(int axis);
    void InitMotorTuning(int axis);
    void SetHomePosition(int axis, double value);
    void HomeAxis(int axis, int reversed);
    void HomeX();
    void HomeY();
    void HomeZ();
    void HomeA();
    void HomeB();
    void HomeC();
    void ServiceHomeRequest();
    void BeginAxisVerify(char quiet);
    void EndAxisVerify();

    void JogOn(int axis, int direction);
    void JogOff(int axis);
    void JogAxisVelocity(int axis, int direction, double fraction);
    void LoadJogIncrements();
    void CycleJogIncrement();
    void SelectJogIncrement(int index);
    bool CheckJoystickCentered();

    void UpdateEncoders();
    void AxisFromEncoder(int encoder, int axis);
    void EncoderFromAxis(int encoder, int axis);

    // ------------------------------------------------------------------
    // Positions, axis access and modal status
    // ------------------------------------------------------------------

    // The step count of axis record 0..6; out of range reads 0 and ignores writes.
    int32_t GetAxisPosition(short axis) const;
    void SetAxisPosition(short axis, int steps);

    void UpdatePositions();
    void SampleDriverVelocity();
    bool IsMachineBusy() const;
    void UpdateModalStatus();

    double PlannedWorkPosition[4] = {};
    double ExecutingPosition[6] = {};
    // The programmed point the planner had reached when each ring slot was written,
    // indexed like the ring; the position display reads the slot the driver works on.
    std::vector<std::array<double, 6>> SlotPositions = std::vector<std::array<double, 6>>(MotionRingSlots);
    // Distance to go per ring slot, written by the motion planner.
    std::vector<std::array<double, 6>> SlotDistanceToGo = std::vector<std::array<double, 6>>(MotionRingSlots);
    double RotatedXY[2] = {};
    double AxisVelocity[6] = {};
    double PathVelocity = 0.0;
    double ThcOffsetUnits = 0.0;
    bool KeepExecutingPosition = false;
    bool ShowConfiguredUnits = false; // positions shown in the configured unit, whatever G20/G21
    bool RotaryRollover = false;      // A, B, C shown within [0, 360)
    bool ShowMachineCoords = false;
    int VelocityFactor = 5;                                 // kernel frequency / 5000
    static constexpr uint32_t VelocitySamplePeriods = 5000; // kernel periods per velocity sample
    int32_t VelocitySampleStart = 0;                        // the driver's period count at the last sample
    // The joystick throttle as last read, 0..1; -1 before the first reading.
    double Throttle = -1.0;
    // The feed override at full throttle, percent ("ThrottleFunc" 1).
    double ThrottleBaseOverride = 100.0;

    std::string ModalLine, FixtureText, ToolText, UnitsText, RadiusModeText, ProfileText, FileNameText;

    // ------------------------------------------------------------------
    // Driver events and status line
    // ------------------------------------------------------------------

    // Sets the status line. Callable from any thread: the key-commands pipe sets it too.
    void SetStatus(const std::string& text);
    // The same text without raising StatusChanged (a script's Message).
    void SetStatusText(const std::string& text);
    // Sets the status line and writes the text into the error log at once: a failure the
    // operator must find again, whether or not a screen shows the status line.
    void SetStatusAndLog(const std::string& text);
    // The status line holds text and SetStatusAndLog wrote it into the error log already: the
    // status label logs it no second time.
    bool StatusLogged(const std::string& text) const;
    std::string StatusLine() const;
    void ServiceDriverEvents();
    void RequestScreenPage(int page);
    void EditProgram();
    static const char* EmergencyText(int reason);
    // Why a command did nothing: the status line says so in the operator's words.
    enum class Refusal
    {
        Emergency,   // the machine is in emergency: only Reset leaves it
        DialogOpen,  // a modal dialog holds the machine
        MachineBusy, // motion or a dwell is still running
    };
    std::string RefusalText(Refusal why) const;
    void Refuse(Refusal why);
    // A command that would move the machine, asked for in emergency: refused, and the status
    // line says how to leave the emergency. True when refused.
    bool RefusedInEmergency();

    // Status texts that report a state which ends (a pause, a prompt for Cycle Start) are
    // notes: the line drops a note when its state ends, unless a newer text replaced it.
    void SetRunNote(const std::string& text);
    void EndRunNote();
    // A comment of the program: the status line shows it; one read by a drawing or a
    // simulation, which only read the program ahead, goes when that drawing or simulation ends.
    void ShowProgramComment(const std::string& text);
    void EndReadNote();
    // A note whose state the tick can judge by itself (the machine has not moved since a
    // soft-limit hit, the increment a jog step was too short for is still the one chosen,
    // the motion a command waited for still runs): it goes once holds() answers false, and
    // then gives the line to the text that follows it (blank unless one is given).
    void SetStatusWhile(const std::string& text, std::function<bool()> holds, const std::string& then = " ");
    // The same for a note that names the place where the machine stands: its text is made
    // again at every tick while it holds, so that a refusal given while a move still ends
    // names where the machine comes to rest, not where it was when the button was pressed.
    void SetStatusFollowing(std::function<std::string()> text, std::function<bool()> holds);
    // A plug-in's note: lastsWhile names the state (CV_NOTE_*) the tick judges it by.
    void SetPlugInNote(const std::string& text, int lastsWhile);
    // The operator begins new work (an MDI line, the program started or taken up): a text
    // that reported on earlier work (a line's message, a spindle limit, a macro's words) and
    // that no note holds gives the line up. Texts of a state that lasts stay: the notes, the
    // emergency, the not-referenced list.
    void EndEarlierTexts();
    // True while the status text shown is held by a state that lasts (a note).
    bool StatusHeld() const;

    // A state for SetStatusWhile that holds until the machine moves again: once what is
    // moving now has come to rest, the next motion (or any axis leaving where it stood
    // then) ends it.
    std::function<bool()> UntilNextMotion() const;
    // After Reset: the enabled axes not referenced since the start are named on the status
    // line; the tick keeps the list current and clears it once every axis is referenced.
    uint8_t UnreferencedAxes() const; // bit n: axis n
    void ShowUnreferencedAxes();
    // Each tick after the driver events: the emergency is on the status line whenever it
    // begins and whenever the line is blank while it lasts, and the not-referenced list follows
    // the referencing.
    void FollowStatusNotes();

    bool EditorClosed = true;
    int32_t LastEmergencyReason = 0; // the cause last reported, while the emergency lasts
    std::string RunNote;             // the note last set; empty once it has ended
    std::string ReadNote;            // the comment a drawing or simulation showed last
    struct HeldNote
    {
        std::string Text;
        std::function<bool()> Holds;
        std::string Then;                  // what the line shows once it has ended
        std::function<std::string()> Make; // the text again, while it holds; none: it stays
    };
    std::vector<HeldNote> HeldNotes; // the notes of SetStatusWhile not yet ended
    uint64_t RestsSeen = 0;          // ticks whose idle test found the machine at rest
    std::string ReferenceNote;       // the not-referenced list as shown
    uint8_t ReferenceNoteAxes = 0;   // the axes it names; 0: no list to follow
    uint8_t EmergencyShown = 0;      // the emergency was on at the last tick
    double EditProgress = 0.0;

    // ------------------------------------------------------------------
    // Work offsets, tool table and DRO registry
    // ------------------------------------------------------------------
    FixtureTable Fixtures{*this};
    ToolTable Tools{*this};
    DROValues DROs{*this};
    // Per axis: a position written into its DRO whose G10 is still on its way through
    // the queues, as the fixture offset it sets; the DRO reads against it meanwhile.
    uint8_t AxisDisplayPending[6] = {};
    double AxisDisplayOffset[6] = {};
    Normals Normalcy{*this};      // the normal-conditions monitor of LED 166
    bool FixturesChanged = false; // saved (or asked about) at shutdown
    bool ToolsChanged = false;

    // One axis of the current work offset, through a "G10L2P.." line; fixture 0 (none
    // selected) writes fixture 1.
    void SetFixtureOffset(int axis, double value);
    // The operator's work offsets of a fixture (values in the current unit, NaN for an axis
    // left as it is, written with that many decimals): a G10 L2 line, run under G90 whatever
    // the distance mode in force, which the interpreter takes into force behind the motion
    // queued before it. While a display-only run works on the interpreter's record, which
    // would take the line for its own, the table is stored straight away instead. False
    // when the line was refused.
    bool StoreWorkOffsets(int fixture, const double (&values)[6], int decimals);
    bool StoreWorkOffset(int fixture, int axis, double value, int decimals);
    // The fixture and tool tables as the operator edits them, held modally (the hooks
    // the view fills); afterwards the current fixture is selected again, and the offsets
    // of the tool in force are its stored ones.
    void ShowFixtureTable();
    void ShowToolTable();
    // What was stored for the fixture and the tool in force (a table dialog, a DRO, a
    // script, an OEM code) is in force at once: the work origin, the tool offsets, the
    // DROs and the next move follow the tables. The machine does not move; the program
    // position takes up the change. A fixture or tool not in force is left alone, and so
    // is a mill with no length offset on (G49). Called by every writer of the tables
    // outside the interpreter, which takes its own G10 writes itself.
    void TakeStoredOffsets();
    // A touch-off: the tool offset of axis X or Z in force becomes offset (current unit),
    // and the tool table keeps for the tool in force the value that gives it (its wear
    // counted as the machine kind counts it). A mill with no length offset on takes the
    // current tool's, as G43 would.
    void StoreToolOffsetInForce(int axis, double offset);
    // A touch-off needs a tool to store into: with none in force (tool 0: no tool in the
    // spindle, a lathe's T0 or offset number 00) it is refused aloud, true.
    bool TouchOffRefused();

    // -- What a program's run counts on (engine/OffsetsInForce.cpp) -------------------
    RunOffsets RunInForce;
    // The work and tool offsets in force on the machine's record, lengths in millimetres.
    RunOffsets::Set OffsetsInForceNow();
    RunPhase RunPhaseNow();
    // The run starts or goes on: it counts on what is in force now. Only a real run arms.
    void ArmRunOffsets();
    // No run is left to take up (rewound, ended, another program, run from here begun).
    void DisarmRunOffsets();
    // An armed run stops being fed, for this reason.
    void StandRun(RunPhase why);
    // The line being handed over is the run's own: a line it feeds, or one of a macro it
    // started.
    bool LineOwnedByRun();
    // What changed of what the run counts on, as the operator reads it ("" when nothing).
    std::string RunOffsetsChange();
    // Each tick, before lines are fed: a change under a running program holds it; at a
    // tool change of the run, and while a macro of it runs, the run takes what is in force.
    void WatchOffsetsUnderRun();
    // The way on from a run that cannot be taken up where it stands.
    static std::string GoOnText(int32_t line);
    // The run can still go on and what it counts on has changed.
    bool RunOffsetsChangeStands();
    // Cycle Start or Resume would take up a run whose offsets changed since it stood:
    // refused aloud, true.
    bool RefuseResumeOverChange();
    // What the run's own work changes (its lines, their actions, the engine's own work of a
    // stop) while the scope lives is added to what the run counts on (the offsets, when
    // countsOffsets) and to the state it stands in; the outermost scope counts.
    class RunChangeScope
    {
      public:
        RunChangeScope(MotionEngine& e, bool ownedByRun, bool countsOffsets = true);
        ~RunChangeScope();
        RunChangeScope(const RunChangeScope&) = delete;
        RunChangeScope& operator=(const RunChangeScope&) = delete;

      private:
        MotionEngine& engine_;
        bool counts_ = false;
        RunOffsets::Set before_{};
        bool folds_ = false;
        std::unique_ptr<InterpSetup> setupBefore_;
        InterpreterHost hostBefore_;
        double feedBefore_ = 0.0;
    };

    // -- The state a program's run stands in (engine/OffsetsInForce.cpp) ---------------
    // Everything the remaining lines read, taken whole when the run stands (StandRun).
    StandingState Standing;
    void TakeStandingState();
    // The run's own work changed its state after it stood (a macro's end gives the program's
    // modes back): the state it stands in follows, from the record as it was before.
    void StandingFollowsOwnChange(const InterpSetup& before, const InterpreterHost& hostBefore,
                                  double feedBefore);
    // The interpreter's host as the next line would find it: what it holds, with the
    // engine's values it mirrors taken again.
    InterpreterHost HostAsNextLineFindsIt();
    // Each change of the state the run stands in since it was taken ("units G21 -> G20").
    std::vector<std::string> StandingChanges();
    // The run goes on: the motion mode it stood in comes back (every move sets it).
    void PutBackMoveModes();
    // A program stands and the machine is not yet at rest (a move by hand still ending, a
    // hold still braking): what Cycle Start would judge is not yet where it will be.
    bool StandingRunNotAtRest();
    // What changed while the run stands, offsets and modes, as the refusal says it.
    std::string StandingChangeText();

    // Values the registry shows whose owning areas come later; they take them over.
    double CpuMHz = 0.0;            // CPU clock as the driver start-up stores it
    double ThcSpeed = 100.0;        // "THCSpeed", percent
    double OffsetOptionValue = 0.0; // subtracted by the OEM codes that set offsets from the machine position
    // The safe Z height in the unit in force; SafeZConfig is the same height in the setup
    // unit, as "m_SafeZ" stores it. Both change together: through SetSafeZHeight (DRO 54,
    // G99.1 P, scripts, the preparation dialog) or LoadSafeZHeight (the profile), and a
    // units change converts the one from the other.
    double SafeZHeight = 0.0;
    void SetSafeZHeight(double height);
    void LoadSafeZHeight(double configured);
    double ConfiguredSafeZHeight() const;
    bool ExternalSpindleSpeed = false;       // a script measures the spindle speed (SetParam)
    int IndexAngle = 0;                      // whole degrees 0-359, turned into the index delay by the tick
    double LiftAngle = 0.0, LiftLevel = 0.0; // "LiftAngle", "LiftLevel"
    double DistanceToGo[6] = {};
    double EncoderWorkPosition[4] = {}; // encoders X, Y, Z, A in work coordinates
    double SerialMonitorValue = 0.0;    // last value the serial monitor parsed
    int16_t ModbusInputWords[64] = {};  // the Modbus status poll's word image
    bool ShowDistanceToGo = false;      // DRO 800-805 show the distance to go
    bool ShowUnrotated = false;         // DRO 800, 801 ignore a G68 rotation
    bool ShowRawEncoders = false;       // DRO 205-207 show the raw encoder positions
    bool FeedSet = false;               // a feed was set by the operator; the traverse consults it
    SpindleController Spindle{*this};
    OperatorModes Modes; // the OEM codes' switches that no other area owns
    // Folds the torch-height correction into Z (every spindle start and stop).
    void ZeroTHC();
    void THCOn();
    void THCOff();

    // Operations of areas built later, in the least form the registry needs (see
    // NeighbourOperations.cpp); their owners replace them.
    // -- Probe moves, digitising, overrides and trigger inputs (ProbeMoves.cpp) --
    void QueueProbe(double x, double y, double z, double a, double b, double c);
    void StartProbeMove();
    int32_t ProbeDecelPoint(int32_t target, int32_t accel, int32_t velocity, int axis);
    void RecordProbePoint();
    // #2000-#2005 from the latches of a touch, or from where the axes stand; point gets X, Y,
    // Z corrected by the tip's radius.
    void ProbeResult(bool hit, double point[3]);
    static constexpr const char* ProbePressedAtStartText =
        "Probe move not started: the probe input is pressed already.";
    // The probe move about to start ends at once when the probe is pressed already.
    bool RefusePressedProbe();
    // The probe move under way has ended, as how (CV_PROBE_END_*) says; plug-ins read it.
    void EndProbeMove(uint8_t how);
    // Each tick: a probe move the emergency stopped, or whose wait was taken away, has ended.
    void FollowProbeMoveEnd();
    // Some axis of the probe move under way latched a touch.
    bool ProbeLatchedInMove() const;
    // A G31 waits in the action queue.
    bool ProbeActionQueued() const;
    // Feed Hold: the probe move under way, or the one whose line is on its way, slows to rest
    // and waits; false when there is none (or the motion device cannot hold one).
    bool HoldProbeMove();
    // Cycle Start: a held probe move goes on towards its end point; false when none is held.
    bool ResumeProbeMove();
    // The resync found the probe move's axes at rest: the point is recorded, or a held move
    // waits (or starts again).
    void ProbeMoveAtRest();
    // Each tick: a hold that a stop left with nothing to hold is over.
    void ForgetProbeHold();
    // A probe move, or a plug-in's probing sequence (it holds the cycle), waits for Cycle Start
    // after a Feed Hold: nothing else moves the axes meanwhile.
    bool ProbingHeld() const
    {
        return Probe.Hold != ProbeMove::HoldState::None || (PlugInCycleControl && PlugInCycleRequest);
    }
    static constexpr const char* ProbeHeldJogText =
        "No jogging while a probe move is held: Cycle Start goes on with it, Stop ends it.";
    void OpenDigitiseFile();
    void CloseDigitiseFile();
    void AddDigitisePoint(double x, double y, double z, bool hit);
    // The digitise file could not be created, or a point or its close did not reach it
    // (CV_DIGITISE_FILE_*): the file is closed, the operator reads which file and why, and
    // the job that digitises is stopped.
    void DigitiseFailed(uint8_t fault, bool stopJob = true);
    // Whatever ends a job (its end, Stop, the emergency, the program's load or close) closes
    // its digitise file then: a file that did not all reach the disk, or was lost meanwhile,
    // is told at that moment. The job is over: nothing more is stopped.
    void EndDigitiseFile();
    // Loading or closing a program ends whatever digitises into a file still open (a job that
    // stood, a file opened for a run that never came): the file is closed and judged as at any
    // end of a job, a plug-in's sequence that digitises into it is told its job has ended, as a
    // stop tells it, and the words say what the disk holds of the file. By: "load", "close".
    // The words, empty when no file was open.
    std::string EndDigitiseFileWithProgram(const char* by);
    // Cycle Start of a program's run whose digitise file its Stop or emergency closed: the rest
    // would probe without recording. Refused aloud, naming the file and the way on (Rewind, or
    // a digitise file opened again). True when refused.
    bool RefuseRunWithoutDigitiseFile();
    // The digitise file as the disk holds it, for a job that has ended (closed first when
    // still open): CV_DIGITISE_AT_*, and where it stands now (where it was made when it is
    // not there to read).
    int DigitiseFileAt(std::string& where);
    // What a file a job writes stops when it fails: everything moving (a probe point lost),
    // or a program run that would go on without its file. The stop is served at the start of
    // the next tick (StopForFileFault), never inside the write that failed; the words stay on
    // the status line after it.
    enum class FileFaultStops : uint8_t
    {
        Everything,
        Run,
    };
    void RequestStopForFile(FileFaultStops stops, const std::string& text);
    void StopForFileFault();
    // The script under way that asked for a file the engine could not make or write stops at
    // once: its next lines would run, or go nowhere, instead of being recorded.
    void StopScriptForFile();
    struct
    {
        bool Pending = false;
        FileFaultStops Stops = FileFaultStops::Everything;
        std::string Text;
    } FileFaultStop;
    // The words of the engine's own stop while it is under way (its Notify(-1)): what a plug-in
    // asks through HostStopCause. Empty for a stop someone asked for.
    std::string StopCause;
    void ResetOverrides();
    void SpindleOverrideUp();
    void SpindleOverrideDown();
    void ReapplySpindleSpeed();
    void SetSpindleOverride(double fraction);
    // Whatever changes the spindle's speed while a thread pass runs or waits in the ring (an
    // override step, a new speed asked, another pulley) is kept, and applied once the pass has
    // ended: the spindle would change its speed at once while the axes keep theirs for the
    // ring's length, and cut that stretch at another pitch. The operator reads what waits.
    struct SpindleAfterPassAsks
    {
        bool OverridePending = false, SpeedPending = false, PulleyPending = false;
        double Override = 1.0; // fraction
        double Speed = 0;      // as AskSpindleSpeed takes it
        int Pulley = 0;        // 0-based
        bool Pending() const { return OverridePending || SpeedPending || PulleyPending; }
    } SpindleAfterPass;
    // A thread pass runs or waits in the ring: a change of the spindle's speed waits for its end.
    bool SpindleChangeWaitsForPass();
    // Every tick: the pass the asks waited for has ended (run out, stopped, or ended by an
    // emergency), and they apply together, in the order the operator would have set them.
    void ApplySpindleAfterPass();
    void TellSpindleAfterPass();
    // The override the operator asked last: the one waiting for a pass's end, else the one in force.
    double SpindleOverrideAsked() const
    {
        return SpindleAfterPass.OverridePending ? SpindleAfterPass.Override : SpindleOverride;
    }
    // The operator's feed override in percent (its DROs, keys and codes, the key pipe, the
    // throttle, a reset, scripts and plug-ins through them): the one writer. The value is kept
    // whatever M48/M49 say; the moves planned under M49 keep their programmed feed.
    void SetFeedOverride(double percent);
    // The feed override the moves planned now run under, in percent (100 under M49).
    double FeedOverrideInForce() const;
    // The pulley in use (0-based): the speed asked is held to its range from then on. Under a
    // thread pass the choice waits for the pass's end.
    void SelectPulley(int index);
    // A new speed asked of the spindle (rpm, a surface speed under G96): what GetRPM answers at
    // once; under a thread pass sent to the spindle at the pass's end.
    void AskSpindleSpeed(double rpm);
    void FireOemTrigger(int n);
    void ServiceInputTriggers();
    ProbeMove Probe;
    Digitiser Digitise;
    uint8_t OemTrigLatched[15] = {};
    bool Input4Step = false; // Input #4 toggles single-step mode (OEM code 151 switches this)
    uint8_t Input4Latched = 0;
    double TorchVoltsBase = 0;            // "TORCHVOLTS" before the override
    int TorchVoltsApplied = INT32_MIN;    // the voltage the override steps set last
    double PreviousSpindleOverride = 1.0; // the override before the last step
    void RegenerateToolPath();
    // -- Help, speech and screen sets (ScreenServices.cpp) --
    static int32_t ParseLanguageCode(const std::string& line);
    bool ShowHelp(int32_t number); // needs HelpRequest, which it clears
    // Every entry of the help file, in file order: the help number a control asks for and
    // its text. Empty when the file cannot be read.
    struct HelpEntry
    {
        int32_t Number;
        std::string Text;
    };
    std::vector<HelpEntry> HelpTexts() const;
    void Speak(const std::string& text);
    void ToggleScreenSet();
    // The main screen set comes back at the next tick (never inside the button or
    // script that asked, whose control it would remove).
    void RequestStandardLayout() { ScreenReloadRequest = 1; }
    void EnsureProfileMacros();
    double Random(); // uniform in [0, 1); any thread
    // The script's wizard start: the add-on of exactly that name (case counts) shows its
    // screen at the view's next tick. False when there is none with a screen. Any thread.
    bool LoadWizard(const std::string& name);
    uint8_t HelpRequest = 0;
    uint8_t SpeechAvailable = 1;
    std::string LastHelpText; // what the last help showed and spoke
    int ToolPathRegenerations = 0;
    void SetTHCLimits(double high, double low);
    void SetTHCSpeed(double percent);

    // ------------------------------------------------------------------
    // Command execution: the command-list executor, moves and their speed, the
    // action queue and machine actions, units and motor settings, position resync
    // and the display list (added by that work)
    // ------------------------------------------------------------------

    // -- Executor (CommandExecutor.cpp) --
    // Runs the command list the last interpreted line left, from where it stopped.
    // False only when a homing move keeps it from running.
    bool RunCommandList();
    // Empties the command list: its counts and its read position go to 0, so the next
    // line's commands are read from their first.
    void EmptyCommandList();
    ExecutorCursors Cursors;       // where the executor stands in the command list
    uint8_t HomingActive = 0;      // a homing move is running
    bool RapidMode = false;        // the moves now in the planner are rapids
    bool PendingRapidMode = false; // what action 30 copies into RapidMode
    bool SpindleSyncActive = false;
    double ToolLengthArgs[2] = {}; // Z length offset, X offset of the last G43-family command
    double MacroArgs[3] = {};      // P, Q, S of the last macro command
    int32_t HomeAxisNumber = 0;
    int32_t SubroutineLabel = 0, SubroutineRepeats = 0;
    double ThreadTarget[6] = {};
    double NoseCompRadius = 0.0;
    int32_t NoseCompTool = 0, NoseCompSide = 0;
    uint8_t InCannedCycle = 0;

    // -- The interpreter's seam (InterpreterSeam.cpp) --
    // Before each line: the interpreter works into this engine's command list and
    // reads the engine's state from the seam; after it, what it wrote comes back.
    void PrepareInterpreter();
    // The engine's values the interpreter reads, written into a host.
    void FillInterpreterHost(InterpreterHost& h);
    void TakeInterpreterState();
    InterpreterHost InterpHost;

    // -- Moves (Moves.cpp) --
    bool StraightFeed(double x, double y, double z, double a, double b, double c);
    bool StraightTraverse(double x, double y, double z, double a, double b, double c);
    bool ThreadMove(double x, double y, double z, double a, double b, double c);
    bool ArcFeed(double end1, double end2, double centre1, double centre2, int turns, double endAxis,
                 double a, double b, double c);
    void SetLastTarget(double x, double y, double z, double a, double b, double c);
    void SetInterpreterPosition(const double point[6]);
    static double ShortestRotation(double target, double last);
    void SavePlannerPosition();
    void ResumeMotion();
    void LoadMoveSettings();   // the move settings the constructor does not read
    bool FeedMoveFlag = false; // feed, arc and thread moves; not traverses
    bool ThreadPass = false;   // the move being planned is a thread pass: its F is the lead per revolution
    double PlannedVelocity = 0.0;
    double ArcPlannedVelocity = 0.0;
    bool PreserveLineFeed = false;
    bool TangentialControl = false; // "TangentalControl": A follows the XY heading, in turns
    int32_t FullCircle = 0;
    double FullCircleRadius = 0.0;
    int32_t ActivePlane = PlaneXY; // a PlaneCode: the plane the executor plans arcs in

    // -- Move speed (MoveSpeed.cpp) --
    bool PlanMoveSpeed(double x, double y, double z, double a, double b, double c, double requested);
    void SetFeedRate(double unitsPerSecond);
    void SetFeedRateValue(double unitsPerSecond);
    bool BypassFeedOn = false;            // the feed-rate command takes "ByPassFeed" instead (OEM code 299)
    uint8_t SimulatedSpindleFeedback = 0; // an OEM button fakes spindle feedback
    uint8_t SyncFeedActive = 0;           // synchronised feed, set only by the motion driver

    // -- Feeds per spindle turn (MoveSpeed.cpp) --
    // A thread pass and a feed in G95 take their speed from the spindle: they move only
    // while the spindle can be followed, and stop at once when it no longer can.
    enum class SpindleFollow : uint8_t
    {
        Turning,  // the speed to follow is known and the spindle turns
        Starting, // a spindle start (or a dwell) is under way: the feed waits for it to end
        Stopped,  // the program drives the spindle and has it stopped
        NoSpeed,  // no speed to follow (S0, or no S at all)
        Unseen,   // feedback is asked for ("SpinActual") and the driver reports none
    };
    SpindleFollow FollowSpindle() const;
    // The same for a feed of the command list about to be planned: a drawing, a
    // simulation or a run-from-here pass follows nothing.
    SpindleFollow FollowSpindleForFeed() const;
    // The feed of the line cannot follow its spindle: nothing of it moves, the run ends
    // (a macro issuing it with it) and the status line says why. A program's run takes
    // the line up again at the next Cycle Start.
    void RefuseSpindleFeed(SpindleFollow why, bool threadPass);
    void EndSpindleFeedRun(const std::string& text);
    std::string SpindleFeedText(SpindleFollow why, bool threadPass, bool moving) const;
    // The spindle's speed (rpm) as the machine knows it now for the tool at a planned pose:
    // measured while the driver measures it, else as asked (S times the override), under G96
    // the speed at that pose's radius as the spindle is clamped. A feed per turn moves at its
    // feed per turn times this, cycle by cycle (the motion planner asks through its host).
    double SpindleSpeedAt(const double pose[6]) const;
    double CommandedSpindleSpeedAt(const double pose[6]) const;
    // Along a move from the last target (planned coordinates; an arc with its circle): the
    // highest speed the spindle will turn at, and the top speed the axes allow (an arc's
    // plane axes, first and second, each bound it too).
    double HighestSpindleSpeedAlong(const double to[6], const PoseCircle* arc) const;
    double TopSpeedAlong(const double to[6], int first, int second) const;
    // A feed per turn about to be planned: its spindle speed and the axes' top speed taken
    // into Lead for PlanMoveSpeed. False, the line refused as RefuseSpindleFeed does, when the
    // feed per turn at the highest spindle speed is faster than the axes can move.
    bool TakeSpindleLead(const double to[6], const PoseCircle* arc, int first, int second);
    struct SpindleLead
    {
        bool Follows = false; // the move being planned follows its spindle
        double Rpm = 0;       // the highest speed the spindle turns at along it
        double Top = 0;       // units/s: what the axes allow along it
    };
    SpindleLead Lead;
    void EndSpindleLead()
    {
        Lead = {};
        Planner.SetSpindleRpm(0);
    }
    std::string SpindleLeadText(bool threadPass, bool moving, double perTurn, double rpm, double top) const;
    std::string SpindleOutrunText();
    bool BegunFollowing(); // the planner's first segment follows its spindle and has begun
    // How long (s) the driver has stood since the last fill for want of slots: the time its
    // count has run beyond the slots the fill left it. 0 without a driver that counts.
    double StoodForSlots() const;
    // A feed following its spindle that has begun and finds the ring empty has run out of
    // motion while the spindle turned. Served once a tick, by the watch and again just before
    // the ring is filled (it may run dry in between): a thread pass that stood is stopped
    // (true), a feed in G95 that stood says so.
    bool ServeSpindleFeedStand();
    void StopSpindleFeed(const std::string& text);
    // Feeds per turn planned so far: a reason shown for one ended stands until the next.
    uint64_t SpindleFeedsTaken = 0;
    void ShowSpindleFeedEnd(const std::string& text);
    // Feeds per spindle turn (threadsOnly: thread passes) in the planner or in the ring.
    bool SpindleFeedAhead(bool threadsOnly);
    // Each tick: a spindle that can no longer be followed stops the feeds that follow it;
    // the dispatcher's hold raised for a thread pass ends with the pass.
    void WatchSpindleFeeds();
    // Says why a feed per turn was refused or stopped: now, and again once the macro that
    // issued it has ended (its last words must not stand in for the reason).
    void TellSpindleFeedEnded(const std::string& text);
    uint32_t SpindleFeedRefusals = 0; // counts refusals: the feeder takes a refused line up again
    bool ThreadHoldRaised = false;    // the engine holds the dispatcher for a thread pass
    std::string SpindleFeedEndText;   // what TellSpindleFeedEnded says again once no script runs

    // -- Action queue and machine actions (Actions.cpp) --
    void QueueAction(int code, int line, double value);
    // Carries out the oldest queued action; the code it carried out, 0 for none.
    int32_t DispatchAction(int32_t code);
    bool SetOutputPair(short code);
    void SetPlane(int plane);
    void SetUnitsByValue(int units);
    void StartToolChange();
    void RunM6StartMacro(int tool);
    void RunM6EndMacro();
    void ApplyToolLengthArgs();
    void ApplyToolOffsets();
    void SaveToolTable();
    int UpdateWorkOffsets();
    void TouchOffToolX();
    void TouchOffToolZ();
    void SpindleCW();
    void SpindleCCW();
    void SpindleStop();
    void RunSpindleSpeedMacro();
    void ApplySpindleSpeed();
    void RunMCodeMacro();
    // Hands the macro of that name to the script runner; true when it will run (a file with
    // lines, a runner to take it).
    bool RunMacro(const std::string& name);
    std::string MacroPath(const std::string& name) const; // the macro file a name runs
    void RunScriptFile(const std::string& path);
    void RunScriptText(const std::string& text);
    void StartDwell(double count);
    // How the preparation panel was answered: OK (the move is planned), Cancel or Esc (the
    // emergency closes it so too: nothing moved, the run stands as before), or taken away
    // by Stop, Rewind or Reset, which did their own work on the run.
    enum class PanelAnswer
    {
        Moved,
        Cancelled,
        TakenAway,
    };
    PanelAnswer PreparationMove();
    // Stop, Rewind, Reset and the emergency close a preparation panel that stands.
    void ClosePreparationPanel(bool takenAway);
    void KeepRunAfterPanel(const RunControl& atPress, int32_t lineAtPress, const std::string& note);
    // What was kept to take up a held or stopped run is spent (a simulation or a run from
    // here starts the program over).
    void EndRunKeptForResume();
    // A mill's preparation move first lifts Z to the height its panel names, or to the
    // target's, whichever is higher (machine Z of targetZ, given in work coordinates).
    void LiftForPreparationMove(double targetZ);
    void ReturnToSavedPosition();
    double LastFeedRequest = 0.0;
    int32_t LastFeedRequestLine = 0;
    int32_t ToolChangeNumber = 0;
    int32_t PendingMacroNumber = 0;
    double SpindleSpeedRequest = 0.0;
    int32_t SpindleSpeedLine = 0;
    int32_t OriginOffsetsLine = 0;
    bool OriginOffsetsApplied = false;
    bool HomingByCode = false;
    bool ExternalHoming = false; // nothing sets it yet: homing through the device plug-in
    bool HomeReturnPending = false;
    bool RawPurge = false;
    int32_t LastModalLine = 0;
    bool FeedMacroPending = false;
    bool MCodePending = false;
    bool SpindleStartInhibit = false; // the "M3" macro is not run (OEM code 356)
    bool PrepSpindleStart = false;
    bool LatheToolRefresh = false;
    int32_t CurrentToolRecord = 0;
    double CurrentTipRadius = 0.0;

    // -- Units and motor settings (Units.cpp) --
    void LoadMotorSettings();
    void RescaleForUnits();
    int SetInchUnits();
    int SetMetricUnits();
    double ToSetupUnits(double length) const;
    void LoadBacklashSettings();
    // "BackSpeed" when none is stored: the backlash dialog shows and the engine uses the same.
    static constexpr const char* BackSpeedDefault = "20.0";
    void RestoreSetup(const InterpSetup& kept);
    int32_t CurrentUnits = 0;
    int32_t DrawingUnits = 0; // the unit a drawing run's program stands in (the machine's stays)
    double ConfiguredSteps[6] = {1000, 1000, 1000, 1000, 1000, 1000};
    double ConfiguredVelocity[6] = {2, 2, 2, 2, 2, 2};
    double ConfiguredAcceleration[6] = {4, 4, 4, 4, 4, 4};
    double AxisMaxVelocity[6] = {2, 2, 2, 2, 2, 2};
    double AxisAcceleration[6] = {4, 4, 4, 4, 4, 4};
    double SafeZConfig = 0.0; // the safe Z height in the setup unit
    bool AngularAxis[3] = {}; // "AAngular" .. "CAngular": never unit-converted
    bool BacklashLoadedThisRun = false;

    // -- Position resync (Resync.cpp) --
    int ResyncPosition();
    double PlannerCycleTime(bool simulating) const;
    double ResyncedPosition[6] = {};
    double NormalCycleTime = 0.0002;

    // -- Moves no program line makes: for a device that takes quarter arcs only, and a
    // positioning move at the current feed --
    // Plans the arc in pieces that end on quarter turns (Moves.cpp); false when it is
    // not split (switched off, within one quarter, more than one turn): plan it whole.
    bool SplitArcByQuadrant(double end1, double end2, double centre1, double centre2, int turns,
                            double endAxis, double a, double b, double c);
    uint8_t QuadrantSplitOff = 0; // 1: SplitArcByQuadrant never splits
    // A straight move at the current feed with the simplest limits (MoveSpeed.cpp).
    void DirectMove(double x, double y, double z, double a, double b, double c);
    void SetSimpleMoveLimits(double x, double y, double z, double a, double b, double c);

    // -- Display list (engine/DisplayList.cpp) --
    DisplayList Display{*this};
    // -- Cutter and nose-radius compensation (engine/CutterCompensation.cpp) --
    CutterCompensation Comp{*this};
    uint8_t RotaryMoves = 0;
    double ProgramExtentsMax[6] = {}, ProgramExtentsMin[6] = {}; // without work offsets

    // ------------------------------------------------------------------
    // Engine tick, ring filling, driver, start-up (added by that work)
    // ------------------------------------------------------------------

    // -- Engine tick (every 100 ms on the user-interface thread) --------------
    void Update();
    void FillRing();
    bool AnyEnabledGeneratorActive() const;
    void SoftLimitSlowZone();
    // Stops the motion after the driver reported a soft-limit hit, and clears the hit.
    void ServiceSoftLimitHit();

    std::string RunClockText, SimClockText;
    // A simulation steps each move at least this many times (see FillRingFrom).
    static constexpr int SimulationStepsPerMove = 16;
    int32_t HomeMask = 0;
    int16_t HomeAxisOverride = 0;
    uint8_t ReturnRequest = 0;
    double ReturnPoint[6] = {};
    uint8_t EmergencyMacroRun = 0;
    std::string AlarmText;
    uint8_t DualSignalA = 0, DualSignalB = 0, DualPendingA = 0, DualPendingB = 0;
    uint8_t RearToolState = 0;
    uint8_t JogInputHeld[8] = {};
    uint8_t ScreenReloadRequest = 0;
    uint8_t RegenRequest = 0;
    uint8_t ScriptsMoving = 0; // the moving flag scripts read
    uint8_t SpindleOn = 0;
    double DisplayOffsets[6] = {}; // work offsets the display list recorded when it began
    double DisplayShift[6] = {};
    bool SlowZoneAllAxes = false;
    static constexpr int MaxSlotsPerTick = 4000;
    // The ring slots a feed that follows its spindle is planned ahead of the driver: no more,
    // so that it takes up a change of the spindle's speed soon (RingFill::SpindleAhead).
    int SpindleFollowSlots() const
    {
        const double hz = Block.KernelHz > 0 ? Block.KernelHz : KernelFrequency;
        return static_cast<int>(hz / RingFill::KernelPeriodsPerSlot * Fill.SpindleAhead);
    }
    // How long a tick of a simulation may plan slots for.
    static constexpr int64_t SimulationTickBudgetNs = 2'500'000;

    // Run-state fields of later engine work that the tick serves.
    int32_t SpindleStartCountdown = 0; // the spindle controller's deferred start
    int32_t LinesSinceInit = 0;        // the interpreter's count of lines read since initialisation

    // -- Ring filling and slot writing -----------------------------------------
    RingFill Fill; // what the fill tick and the slot writers keep

    // Writes the ring slot at *index from one planner step and publishes it.
    void FillSlot(int unused, int32_t* index);
    void FillSlotForDevice(int unused, int32_t* index);
    // The same over any planner that steps like the motion planner (engine/RingFillWriters.h).
    template <class P> void FillSlotFrom(P& planner, int32_t* index);
    template <class P> void RecordDeviceSegmentFrom(P& planner, int32_t index);
    template <class P> void WriteDeviceRecordFrom(P& planner, int32_t* index);
    template <class P> void WriteSegmentRecordFrom(P& planner, int32_t* index);
    template <class P> void FillRingFrom(P& planner);
    // Empties the synchronized-output queue: both indices 0, every threshold "never".
    void EmptySyncOutputQueue();
    // The action dispatch's event-only slot: the axes stay where they are.
    void WriteEventSlot(int32_t code, int32_t line);

    // What a motion-device plug-in reads per ring index instead of a slot.
    struct DeviceRecord
    {
        int32_t Kind;              // 1 straight line, other values arc
        double Centre[3];          // arc centre, machine coordinates
        double End[6];             // delta mode: the slot's step deltas
        double Start[6];           // delta mode: the slot's absolute step counts
        int64_t Coefficient[3][6]; // forward differences per planner step x 2^42 x steps per unit
        double DurationMs;
        uint8_t StopMark; // the record ends at a segment end (exact stop)
    };
    struct DeviceMoveRecord
    {
        double Move[6];
        double Feed, Length;
        int64_t ArcData[2];
        int16_t ArcParams[3];
        int16_t Line;
    };
    std::unique_ptr<DeviceRecord[]> DeviceRecords = std::make_unique<DeviceRecord[]>(RingSlotCount);
    std::unique_ptr<DeviceMoveRecord[]> DeviceMoveRecords =
        std::make_unique<DeviceMoveRecord[]>(RingSlotCount);

    // -- Motion driver ------------------------------------------------------------
    int InitDriverAndCpu();
    int StartAfterPrep();
    void ShareDriverBuffers();
    int StopDriverTimer();

    uint8_t NoDriver = 0;
    uint8_t DriverStarted = 0;
    std::shared_ptr<platform::Device> DriverHandle;
    platform::DeviceRequest DriverOverlapped;
    std::vector<unsigned char> SharedBuffer;

    // -- Simulated driver ------------------------------------------------------
    void SimulateDriver();
    int32_t RunGenerator(int axis);
    int32_t ProbePeriod(DriverAxis& axis, int32_t velocity);
    int32_t ClampToSoftLimits(int position, int axis);
    int32_t GeneratorAccumulator[6] = {};
    SimulatedProbe SimProbe; // what presses the probe input on the simulated machine

    // -- Start-up and I/O configuration -------------------------------------------
    void StartUp();
    void StartUpTail();
    // A drawing under way is cut short (by the start-up's tail, a Reset), and drawn again from the
    // program's first line once they are done: the view, the extent check and the look-ahead
    // never go on with part of a program's drawing.
    void CutDrawingShort();
    void RedrawCutDrawing();
    void LoadIoConfig();
    void StartEngine();
    // A start-up finding that stays on the status line through the ticks after the start.
    void HoldStatus(const std::string& text);
    // The profile saved at the start (the plug-ins read it from the file): a failure is kept
    // for the status line (Startup.ProfileSaveFailed).
    void SaveProfileAtStart();
    // Finishes the take-back of a screen-set install Brevond left half done.
    void TakeBackStoppedInstall();
    int ChooseMotionDevice();
    void StartMacroPump();
    void LoadFixtures();
    void SaveFixtures();

    StartupState Startup; // how far the start-up has come

    DeviceThreads Threads;
    // The serial and Modbus devices, when the application installed them.
    DeviceHost* Devices = nullptr;
    EngineSocket Socket;
    bool AutoEStop = false, AutoTurnOff = false, IgnoreToolChange = true, OvPersist = true;
    bool XReversed = false;
    double SpindleSpeedLimit = 1.0;
    int32_t SpindleVelocityUnit = 0;
    bool KeepRef = false;
    // The engine keeps references: with "KeepRef" on, every start-up tail counts the axes
    // without a home switch as referenced.
    bool KeepReferences = true;
    bool HomeSwitchesPresent = false;
    uint8_t LatheDisplay = 0;
    int HotKeys[4] = {999, 999, 999, 999}; // DRO, MDI, G-code, list
    int AxisKeys[12] = {};
    int JogKeys[6] = {39, 37, 38, 40, 33, 34};
    double SavedFeed = 0.0;
    uint32_t ColourRef = 0xff, ColourUnRef = 0xff00, ColourBack = 0;
    std::string MdiLabel;
    std::string MacroFolderBase;
    double PlannerStep = 0.0002;
    static constexpr double DeviceCycleTime = 0.001;

    // -- Register image exchange -----------------------------------------------------
    void UpdateIoImage();
    void ExchangeUdpIoImage(const void* data, int size);
    // Opens the register-image socket (port 13666 on every address in the program;
    // tests bind a free loopback port) and routes its datagrams to the exchange.
    bool OpenUdpSocket(unsigned port, const std::string& bindAddress = {});
    bool ReadImageInput(int pin, bool activeLow) const;
    void WriteImageOutput(int pin, bool on, bool activeLow);
    IoImageExchange IoImage;
    // The register images, lent to the Modbus poll.
    IoImageRecord IoImages;
    // The Modbus transfers of the plug-in record (ModbusSlots, ModbusSaveRequest), lent to
    // the configured-transfer poll and its dialog.
    ModbusTable ModbusTransfers{ModbusSlots, ModbusSaveRequest};
    // Whether the Modbus link was failing at the last tick: the operator is told once when
    // it is lost and once when it is back.
    bool ModbusLinkLost = false;
    // The transfer a slave refused at the last tick (empty: none), told once when it comes.
    std::string ModbusRefused;
    // Why the poll's serial line was lost at the last tick (empty: it is there), told once
    // when it goes and once when it is back.
    std::string ModbusLineLost;
    void WatchModbusLink();
    // The E-stop input read over Modbus (its signal on port 0, its word filled by the poll's
    // reads) stops the machine whatever its slave, the other slaves or the line do. A normally
    // closed E-stop stops the machine when its wire breaks; an E-stop that cannot be read does
    // the same. It counts as unread once its reads have failed EStopFailedReads times in a
    // row, or its last read failed and its slave answers nothing at all (a busy slave misses
    // one reply now and then), or when no read of it has succeeded for EStopReadBoundMs. The
    // bound is what one half-duplex line can promise: while the master waits out another
    // slave's time-out (up to the 30 s the Modbus dialog accepts) it reads nothing, so the
    // machine stops within about a second of the last good read however long the time-outs
    // are. The tick then raises the emergency and says why, and Reset leaves it only after a
    // fresh good read.
    static constexpr int64_t EStopReadBoundMs = ModbusEStopReadBoundMs;
    static constexpr int EStopFailedReads = 3;
    struct EStopReading
    {
        bool OverModbus = false; // Modbus reads fill the E-stop's word
        bool Read = true;        // the machine may run on it
        bool ReadNow = true;     // its last read succeeded, within the bound: Reset may leave the emergency
        bool LinkLost = false;   // its reads went unanswered
        std::string Unread;      // why not, for the status line
        std::string Refusal;     // why Reset is refused
    };
    EStopReading ReadEStopOverModbus();
    // The word of the register image the E-stop input reads (active, on port 0, not emulated),
    // whether or not a Modbus read fills it; -1 when it is read elsewhere.
    int EStopImageWord() const;
    // Once a tick: a press the poll read is a press, even when it was over before the tick came;
    // an E-stop that is not read raises the emergency.
    void WatchEStopRead();
    bool EStopUnread = false;    // at the last tick, so that it is told once
    std::string EStopUnreadText; // why, while it is unread
    static constexpr const char* EStopLinkLostText = "Modbus link lost: the E-stop input cannot be read";
    static constexpr const char* EStopResetRefusedText =
        "Reset refused: the Modbus link that carries the E-stop input is lost";

    // -- G-code file loading --------------------------------------------------------------
    bool LoadFile(const std::string& path);
    bool LoadFileDialog();
    bool CloseFile(); // false when refused: a program runs or the machine moves
    // A run lasts until its motion has ended: after its last line is read (M30, the end of
    // the file) the machine still carries out what was planned.
    bool RunUnderWay() const;
    // Anything moves the machine: a run, its last moves, an MDI line, a jog, a reference or
    // probe move. Loading or closing a program waits for it.
    bool MachineMoving() const;
    // A load or close refused while the program runs or the machine moves: said while so.
    void RefuseWhileRunning(const std::string& text);
    bool GetLine(int32_t index, std::string* out, bool raw);
    // The same line as a view of the loaded text (or of a builder's line), with a NUL
    // after it: what the feeder hands to the interpreter, never copied.
    bool GetLineView(int32_t index, std::string_view* out, bool raw);
    bool LoadProgram(const std::string& path, bool fromDialog);
    void ResetExtents();
    // The extents were measured under the formula axes as they stand now.
    bool ExtentsFollowTheFormulas() const;
    void DrawProgram();

    GCodeFile Program;
    LoadedProgram Job; // the loaded program's name, lines and extents
    uint8_t BlockDelete = 0;
    int32_t DisplayRecordCount = 0;
    uint8_t DisplayListRestart = 0;
    uint8_t ToolPathReady = 0;
    uint8_t SuppressPathDialog = 0, SuppressPathDialogOnce = 0, AddonScreenActive = 0;
    // Shows the path-generation progress window when a load starts a generation (the screens
    // set it; none headless).
    std::function<void()> ShowPathGeneration;
    InterpSetup LoadSetup;
    std::function<bool(std::string& path)> OpenFileDialog; // the platform's open-file prompt

    // -- Called here, built by later engine work -------------------------------------
    // Stand-ins in engine/detail/PendingEngineParts.cpp; the owners replace them.
    void ServiceResetRequest();
    void UpdateSpindle();
    void UpdateIndexDelay();
    void LoadToolTable();
    void LoadLinearity();
    void LoadScrewMaps();
    void InitInterpreter();
    void SelectFixtureG54();
    bool ServoRingDriveDisabled();
    int CurrentToolRearFlag();
    void SwitchRearTool();
    bool SpindleRunning();
    void TerminateScript();
    // A call of the runner's script is being carried out (on the user-interface thread): a
    // Stop it asks for stops the script that asked, whose own words stay on the status line.
    uint8_t RunnerScriptCalling = 0;
    class RunnerCallScope
    {
      public:
        explicit RunnerCallScope(MotionEngine* e) : m_Engine(e), m_Was(e ? e->RunnerScriptCalling : 0)
        {
            if (e) e->RunnerScriptCalling = 1;
        }
        ~RunnerCallScope()
        {
            if (m_Engine) m_Engine->RunnerScriptCalling = m_Was;
        }
        RunnerCallScope(const RunnerCallScope&) = delete;
        RunnerCallScope& operator=(const RunnerCallScope&) = delete;

      private:
        MotionEngine* m_Engine;
        uint8_t m_Was;
    };
    double LineFeedHistory[64] = {}; // feed in force when each line ran, by line & 63

    // ------------------------------------------------------------------
    // Run control: line feeding and the line queue, run states, subroutines and
    // tool-change pauses, soft limits and the extent check, shutdown
    // ------------------------------------------------------------------

    // -- Line feeding (engine/LineFeed.cpp) ------------------------------------
    // Runs one G-code line now, or queues it while the engine is busy. The one way
    // in which any line reaches the interpreter.
    bool ExecuteLine(const std::string& line, int32_t lineNumber);
    // The same for a line whose text is followed by a NUL (a view of the loaded program).
    bool ExecuteText(std::string_view line, int32_t lineNumber);
    void FeedLines();
    void DispatchDrawingActions();
    void RunService();
    void EndOfRunWork();
    // The engine is busy: the planner is full or something waits (actions,
    // commands, a repeat, a wait condition, lines queued before).
    bool IsFeedBlocked() const;
    void RefuseLine(int status);
    // -- The macro a line starts (engine/LineMacro.cpp) --------------------------------
    // An M-code, a turning cycle, a tool change, an S or F word run a macro whose lines are
    // read in its own modes: absolute distances, and the words as written (no scaling,
    // mirroring, rotation or polar reading: the values it reads back are where the tool
    // goes already). Once its last line has been read (its script ended, the lines it
    // queued read), the modes the line left come back, whatever the macro set.
    //
    // While its script gives lines one after another the machine takes none of them: they
    // wait in the line queue until the script ends or calls anything else (it may look at
    // the machine, or wait for it). A macro that gives more lines than the queue holds is
    // thus refused before any of them moved.
    struct LineMacroState
    {
        bool Active = false;
        int32_t Line = 0;       // the line that started it
        bool OfRun = false;     // that line is the program's: the run comes back to it
        std::string Name;       // its macro, for the operator
        InterpSetup Program{};  // the record as that line left it, taken at the macro's first line
        bool GaveLines = false; // it has given the machine a line
        bool ModesSet = false;  // its first line has been read, in its modes
        int LetGoUpTo = 0;      // the queue entry up to which the machine may take its lines
        bool LetGoAny = false;  // some of its lines were let go to the machine
        uint32_t CallsSeen = 0;
        std::atomic<uint32_t> Calls{0};     // the runner's script called something other than Code
        std::array<uint8_t, 4096> Queued{}; // which line-queue entries are its lines
    };
    LineMacroState LineMacro;
    std::string LastMacroName; // the macro RunMacro handed over last
    void BeginLineMacro(int32_t line);
    void EndLineMacroIfDone();
    void PutBackProgramModes(const InterpSetup& program, int32_t line);
    // A line of the macro is about to be read: in its modes, and as written.
    void ReadingMacroLine();
    // The macro has given a line and has not ended: the machine reads the program's modes
    // no sooner than its end.
    bool LineMacroGivingLines() const { return LineMacro.Active && LineMacro.GaveLines; }
    // The runner's script called something other than Code (any thread).
    void NoteMacroCall() { LineMacro.Calls.fetch_add(1); }
    // The macro's lines are being held back now; the ones given before its last other call
    // are let go.
    bool HoldingMacroLines();
    // The line queue cannot take a line: emptied, the run stopped, the reason stands.
    void OverrunLineQueue(bool macroHeld);

    // -- Lines handed in from outside the program's run (engine/HandedLines.cpp) -------
    // Who hands lines to ExecuteLine: the engine and the program's run (the default), a
    // script, the macro a line started (its lines are that line's own), a plug-in, the
    // key pipe. A line from outside the run takes effect where it is asked or is refused
    // aloud: never later, after lines the running program has read ahead.
    enum class LineGiver : uint8_t
    {
        Machine,
        Script,
        LineMacro,
        PlugIn,
        KeyPipe,
    };
    // Names the giver of every line the current thread hands in while it lives (the
    // innermost one counts); Refused then holds why the last refused line was refused.
    class HandedLines
    {
      public:
        explicit HandedLines(LineGiver by);
        ~HandedLines();
        HandedLines(const HandedLines&) = delete;
        HandedLines& operator=(const HandedLines&) = delete;
        static LineGiver Current();
        static HandedLines* Innermost();
        LineGiver By() const { return m_By; }
        std::string Refused;

      private:
        LineGiver m_By;
        HandedLines* m_Outer;
    };
    // Why a line handed in by that giver now would not take effect where it is asked
    // (empty when it would): the program runs, is paused or drawn, or its moves still run out.
    std::string HandedLineRefusal(LineGiver by);
    // Refuses a handed line aloud: the status line says why for as long as it stands, and
    // the innermost scope keeps the reason for its giver (a script gets it as an error).
    void RefuseHandedLine(LineGiver by, std::string_view line, const std::string& why);
    // Work a handed code would do (a go-to move, a stored point) that waits for an idle
    // machine: refused aloud when a giver from outside the run asks for it, silently else.
    // True when refused.
    bool RefusedForHandedWork(const std::string& what);
    void SayHandedRefusal(LineGiver by, const std::string& what, const std::string& why);
    // The script runner runs the macro a line started (its lines are that line's own).
    bool RunnerRunsLineMacro() const;

    // Sees every line handed to ExecuteLine (tests, the trace tool); null normally.
    std::function<void(const std::string& line, int32_t lineNumber)> OnExecuteLine;
    // A drawing run gives the user-interface thread back after 3999 lines, or sooner
    // once this much of the tick has gone. DrawingClock (monotonic nanoseconds; null:
    // the steady clock) times both the drawing run's and a simulation's share of a tick,
    // so tests run them on a manual clock; TickClockNow reads it.
    static constexpr int64_t DrawingTickBudgetNs = 5'000'000;
    std::function<int64_t()> DrawingClock;
    int64_t TickClockNow() const;
    // Reset waits while the driver sees the re-armed E-stop input (milliseconds); null:
    // the calling thread sleeps. Tests run the driver's manual clock for the time.
    std::function<void(int milliseconds)> ResetWait;

    RunControl Run; // where the program run stands

    // -- Run states (engine/RunStates.cpp) ---------------------------------------
    void CycleStart();
    void FeedHold();
    void Stop();
    void Rewind();
    void Resume();
    void ToggleSingleStep();
    void StepLine();
    void Reset();
    void ResetMachine(); // Reset's work, without what comes after it
    // Action queue, command list and line queue emptied (read := write).
    void EmptyRunQueues();
    // The programmed feed becomes the current feed again (single step may have changed it).
    void RestoreProgrammedFeed();
    void HaltRun();
    void EndInterruptedSimulation();
    // A program held by Feed hold: the status line says so until the hold ends, by the run
    // going on or by anything that ends the run; EndHold ends it.
    static constexpr const char* HeldStatus = "Program held..hit CycleStart to continue";
    // Until the held program's motion has come to rest (the planned deceleration, the ring
    // playing out) it is not held yet: the line says so, then the held text.
    static constexpr const char* StoppingStatus = "Feed hold..coming to a stop";
    // Short enough for the status line at its own size (a pass cannot be taken up on its helix).
    static constexpr const char* ThreadHeldStatus =
        "Feed hold has spoiled the thread. Cycle Start goes on, Stop ends it.";
    static constexpr const char* ProbeHeldStatus =
        "Probe move held: Cycle Start goes on with it, Stop ends it.";
    void EndHold();
    // The first program line whose work has not all reached the planner: the line just
    // fed whose action or commands still wait, else the first line waiting in the line
    // queue, else the line the feeder reads next.
    int32_t FirstLineNotPlanned() const;
    // The line the machine is executing: that of the ring slot the driver takes next (the
    // planner runs up to a ring's length ahead of the machine), else of the segment the
    // planner executes, else the first line not planned.
    int32_t LineUnderWay() const;
    // A run cut short by Stop or an emergency: the program goes on with the line under
    // way, in the state the line before it left (Recovery.ResumeState).
    void KeepLineUnderWay();
    // Cycle Start at the line kept: false (and the operator told why) when the line ran
    // under cutter compensation, which cannot be taken up again from where the machine
    // stands; otherwise the kept state is put back when the program stands there.
    bool TakeUpLineUnderWay();
    // Each tick: a line kept by Stop or an emergency takes where the machine came to rest,
    // once all the stop asked has ended.
    void TakeRestAfterStop();
    // How far the machine stands from where it came to rest after the stop, per axis in the
    // unit in force ("" within a tenth of a millimetre, or before it came to rest).
    std::string MovedSinceStop();
    // An emergency cuts a program run short: as at a Stop, the line under way is kept and
    // the compensation read ahead of the motion ends.
    void KeepEmergencyLine();
    // A program run is under way: running, its last moves running out, or waiting at a
    // tool change one of its lines asked for.
    bool ProgramRunUnderWay() const;
    // An emergency (any cause) found while a program run is under way ends the run at
    // once, the line under way kept, before anything else is fed or planned.
    void EndRunForEmergency();
    // Compensation ends without G40 (Stop, an emergency): G40 is the mode in force.
    void EndCompensation();
    // What Cycle Start says when it refuses the line kept: the line to run from here,
    // when known (-1 not).
    static std::string CompensationResumeRefused(int32_t compensationFrom);

    double ProgrammedFeed = 0.1; // units per second, as the feed-rate command last set it
    double DroSettableValue = 0.0;
    bool TooFastWarning = false; // an axis is tuned too fast for the kernel frequency
    std::string TickerText;      // ticker 0 of the screens
    InterpSetup SimSetup;        // the setup record saved when a simulation started
    uint8_t ZInhibitOn = 0;      // the Z inhibit depth limits Z moves
    uint8_t ToolPathRedraw = 0;  // the tool-path views redraw and clear it
    // The reset warning dialog (the dialogs fill it); true when its "Dont Show me
    // this again." box was ticked.
    std::function<bool()> ShowResetWarning;

    // -- Go-to moves, zeroing, work-offset lines, coolant, G12/G13 (engine/GotoMoves.cpp)
    void GotoSafeZ();
    void GotoHome();
    void GotoHomeAxis(int axis);
    void GotoZero();
    double GetFixtureOffset(int axis);
    // Straight to the interpreter, status not looked at (the start-up's "G54").
    void ExecuteImmediate(const std::string& line);
    void CutCircleG12(double radius);
    void CutCircleG13(double radius);
    void CutCircle(double radius, bool clockwise);
    double ZeroOffsetFor(int axis);
    double OriginAtMachinePosition(int axis) const;
    void ZeroAll();
    void ZeroAxis(int axis);
    bool ZeroingRefused();
    void SaveFixturesIfPersistent();
    void ToggleMist();
    void ToggleFlood();

    // -- Simulation, run from here, reverse run and recovery after a hold -----------
    // (engine/Recovery.cpp, engine/Simulation.cpp)
    void SimulateRun();
    void RunFromHere(int32_t line);
    bool SimulationRefused();
    // The program is being drawn: what (the entry the operator pressed) is refused, naming
    // the drawing, while it lasts. False when no drawing is under way.
    bool RefusedWhileDrawing(const std::string& what);
    // A run stands and Cycle Start takes it up: held, stopped, at M0/M1, in single step, at a
    // tool change of its own or at its run-from-here start.
    bool RunCanBeTakenUp();
    // The program line Cycle Start goes on from while the run stands.
    int32_t LineRunGoesOnFrom() const;
    bool SimulationWouldEndRun();
    // The G-code list's line (DRO 816, the line Run From Here takes) is where a run under
    // way or standing goes on: it moves with the run and no one else moves it then.
    bool RunOwnsListLine();
    // The operator's choice of the list's line (the list scrolled, DRO 816 written by a
    // screen, a script or a plug-in): taken, or refused aloud while the run owns the line.
    bool ChooseListLine(int32_t line);
    void EndInterruptedSimulationStart();
    // A run that reads the program without moving the machine (a simulation, run from here's
    // lines before its own, a drawing) borrows the motion planner: it plans at a step of its
    // own. What the machine's moves are planned with is taken whole when it starts and given
    // back whole when it ends, however it ends (its end, Stop, Feed hold, an emergency, Reset,
    // a refused start), before anything moves the machine again.
    void LendPlanner();
    void TakeBackPlanner();
    void AskSpindleFromHere();
    struct
    {
        bool Lent = false;
        TrajectoryPlanner::MoveSettings Settings;
        double NormalCycleTime = 0;
        // What the reading's actions write for their lines: the speed the S word's macro asks
        // (GetRPM) and the rapid rate.
        double SpindleSpeedRequest = 0, RapidFeed = 0;
    } PlannerLent;
    // Run from here's lines before its own have run: the tool they changed to last is kept
    // to change to before the preparation move, when it is not the one in force.
    void KeepToolChangeFromHere();
    // The first Cycle Start after them: that tool change, as the program's own would make it.
    void ChangeToolFromHere();
    // A run from here given up (the program started over, another one loaded, the file
    // closed): neither its tool change nor its move to the line waits for Cycle Start any more.
    void EndRunFromHere();
    void RewindAfterReading();
    // Run from here's prompt for the preparation move.
    static constexpr const char* PreparationPrompt = " Press CycleStart for preperation move. Check Spindle";
    // Runs the executed part of the program backwards along the display list (the
    // reverse flag is ReverseRun).
    void StartReverseRun();
    // Called by GetLine in place of the program line while a reverse run or a held move's
    // rest waits; the text they leave is run instead (" " when the planner has the move).
    bool ReverseLine(int32_t line, std::string* out);
    bool RecoveryLine(int32_t line, std::string* out);
    std::string BuiltLine; // the last line the reverse or recovery builder made
    // The tick, once a hold has come to rest.
    void FindRecoveryPoint(int32_t line);
    void PrepareRecovery(int32_t displayIndex);
    int ReverseSegment(TrajectorySegment* out, const TrajectorySegment* in);
    // What a line left for the lines after it, kept by line execution (line -1: where a
    // Cycle Start began a run, or took one up where it stood).
    void RememberLineModes(int32_t line, uint64_t firstSerial, bool takenUp = false);
    // The machine's own lines are kept: not those of a drawing or a simulation.
    bool KeepsLineHistory() const;
    // A look at the interpreter's record before a line is read: what changed since the last
    // look belongs to the line read before.
    void LookAtRecord();
    // The whole state after an entry of the history, rebuilt.
    KeptState StateAfterEntry(const LineModes* entry);
    // The run goes on in a kept state: the record, the interpreter's values beside it and
    // the feed go back to it wherever the run's own lines changed them since it; a state
    // the history could not rebuild is said at Cycle Start instead (for this line).
    void PutBackRunState(const KeptState& kept, int32_t line);
    // A hold come to rest: the state the run goes on in goes back (before the held line
    // when the line is read again).
    void PutBackHeldState(bool lineReadAgain);
    void TakeHold();
    void RestoreHeldProgram();
    void RestoreHeldLineModes();
    // Arcs and, on a mill, canned cycles: a line of this motion mode kept after a Stop,
    // an emergency or a hold inside it goes on from where the machine stands.
    bool RunsOnFromMachine(int32_t activeMotion) const;
    bool HeldInCycle() const;
    void TakeUpHeldCycle();
    void KeepLineNotPlanned(int32_t line);
    void StartResumedLine();
    enum class Located
    {
        Found,
        NoLine,               // no record of the line
        NotWhereTheMachineIs, // its records end elsewhere
    };
    Located LocateInDisplayList(int32_t line);
    bool DisplayListReady(std::string* why);
    bool RecordUsable(int32_t index, DisplayRecord* out);
    void RecordEnd(const DisplayRecord& r, double out[6]) const;
    bool RunHeldSegments(std::vector<TrajectorySegment>& segments, bool rapid);
    bool ReverseArc(const DisplayRecord& arc, const double to[6]);
    void EndReverse(const std::string& why, std::string* out);
    RecoveryState Recovery;

    // -- Teach files, recent files, error log, torch voltage (engine/TeachFiles.cpp,
    // engine/ProgramServices.cpp) -------------------------------------------------------
    int32_t OpenTeachFile(const char* name);
    int32_t OpenSubroutineFile(const char* name);
    int32_t AppendTeachFile(const char* name);
    int32_t OpenTeachFileIn(const char* folder, const char* name, bool append);
    void CloseTeachFile();
    void LoadTeachFile();
    // A line a script or a plug-in gives: into the teach file while one is open, else
    // run as ExecuteLine runs it.
    bool IssueLine(const std::string& line, int32_t lineNumber);
    // A line a plug-in's sequence hands over. A teach file that refuses it (it failed, and
    // takes nothing until it is closed) stops the sequence at once: a sequence that cannot
    // move would go on as if its moves had run. The stop's words name the teach file.
    bool IssuePlugInLine(const std::string& line, int32_t lineNumber);
    // The line into the open teach file; a write that fails says so. False when nothing
    // was recorded (no teach file open, or the write failed).
    bool TeachLine(const std::string& line);
    void AddRecentFile(const std::string& path);
    std::vector<std::string> RecentFiles() const;
    void LoadRecentFile();
    void LogError(const std::string& text);
    void ShowErrorLog();
    void ShowTorchVoltage();
    TeachFileState Teach;

    // -- Subroutines and tool-change pauses (engine/Subroutines.cpp) --------------
    struct CallFrame
    {
        std::string File;       // the program to reload on return
        int32_t ReturnLine = 0; // the ProgramLine to continue from (the feeder adds one)
        uint8_t IsFile = 0;     // the frame belongs to a file call
    };
    static constexpr int32_t MaxCallDepth = 999; // frames; one more slot holds the marker

    // Label -1 calls the file in SubroutineFileName; repeats below 1 run once.
    void CallSubroutine(int32_t label, int32_t repeats);
    void ReturnFromSubroutine();
    // Reads and indexes a program file without a regeneration run (subroutine files).
    bool LoadProgramText(const std::string& path);
    void QueueToolChange(double tool);
    // Queues a tool change (a mill's spindle stops first) and, unless the machine changes its
    // tools itself or ignores the changes, waits for Cycle Start; inRun: the run goes on after it.
    void AskForToolChange(double tool, int32_t line, bool inRun);
    void IndexSubroutineLabels();

    std::string SubroutineFileName;
    std::vector<CallFrame> CallStack = std::vector<CallFrame>(MaxCallDepth + 1);
    int32_t CallDepth = 0;
    std::vector<GCodeFile::Label> ProgramLabels; // in file order
    int32_t LabelCount = 0;
    uint8_t GcodeListRefresh = 0; // the G-code list reloads its lines

    // -- Soft limits and the program extent check (engine/SoftLimits.cpp) --------
    void UpdateSoftLimits();
    void ToggleSoftLimits();
    bool CheckProgramExtents();
    void SetSoftMinFromPosition();
    void SetSoftMaxFromPosition();
    void RestoreSoftLimits();
    void SetAutoLimit(bool on);
    void ResetProgramState();

    uint8_t SoftLimitsChanged = 0;
    uint8_t HomingActionBusy = 0;

    // -- Shutdown and settings save (engine/Shutdown.cpp) --------------------------
    // A worker thread the engine owns: asked to stop and joined at shutdown, before the
    // settings are saved. StopAndJoin returns false when the thread did not end in time.
    struct WorkerThread
    {
        std::string Name;
        std::function<bool(int timeoutMs)> StopAndJoin;
    };
    void AddWorkerThread(WorkerThread worker);
    void StopWorkerThreads();
    void SaveSettings();
    // The tool and fixture tables changed in this run are saved, after the operator's Yes
    // where "OffDialogs" asks; each is asked about once. The program calls it while its
    // window still stands; the settings save then asks only what changed since. An end
    // that nobody may be there to answer (a signal) saves them without asking. A save that
    // fails keeps the old file; the operator is told, and with mayStay (the exit can still
    // be called off) false means he chose to stay: the table stays marked as changed.
    bool SaveChangedTables(bool mayAsk = true, bool mayStay = false);
    // The screw-map and linearity saves (their owners replace the stand-ins).
    void SaveScrewMap(int axis);
    void SaveLinearity();

    std::vector<WorkerThread> Workers;
    uint8_t ProfileRestored = 0; // a profile restore ran: nothing is written at exit
    int ShutdownWaitMs = 2000;   // how long each worker may take to end

    // -- Scripting host (engine/ScriptingHost.cpp) -----------------------------------
    // The hand-over to the script runner and what the script threads keep in the
    // engine; the threads themselves are attached by the program (scripting/).
    ScriptingHost Scripting;
    ScriptValues ScriptKept; // what the script functions keep between calls
    void AttachScriptServices(std::unique_ptr<ScriptServices> services);
    bool HandOverScript(const std::string& text, const std::string& file, bool pauseRun,
                        const std::string& what);
    void HandOverQueuedScript();
    void RunButtonScript(const std::string& text);
    void EditButtonScript(const std::string& text);
    void StartEditorThread();

  private:
    void Construct();
    void ReadSettings();
    bool ReadFlag(const char* key, int def);
    int ReadInt(const char* key, int def);
    double ReadReal(const char* key, const char* def);
    std::string ReadText(const char* key, const char* def);

    mutable std::mutex m_StatusLock;
    std::string m_StatusText;
    std::string m_LoggedStatus; // the status text SetStatusAndLog logged, until the next text
};

// Millimetres in an inch.
inline constexpr double MmPerInch = 25.4;

// The engine behind the context pointer the interpreter's and the planner's hooks are given.
inline MotionEngine& EngineOf(void* context)
{
    return *static_cast<MotionEngine*>(context);
}
