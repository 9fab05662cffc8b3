// Feeds per spindle turn on the whole program: the shipped lathe profile, offscreen, on the
// virtual motion device, whose spindle turns as a test says (on its relays, or by hand).
//
// One sweep crosses spindle feedback asked for or not ("SpinActual"), a spindle on relays or
// run by hand ("NoSpindle"), the spindle turning at S400, stopped with M5 or given S0, the four
// feeds that follow it (a G32 pass, G76 through its macro, a feed in G95, a G96 facing cut in
// G95) and where they run: the MDI line and a loaded program on the device's manual clock, and
// a loaded program on the device's own real-time thread. It is judged by the axes' step counts
// against the device's own period count: a feed whose spindle cannot be followed never moves
// and the status line says why; one that can moves its feed per turn at 400 rpm, and the run
// goes on to its end (a thread pass with spindle feedback once held the dispatcher for ever).

#include "ScriptStart.h"

#include "app/ButtonCodes.h"
#include "app/KeyCommands.h"
#include "app/ScreenLed.h"
#include "engine/SettingsTable.h"
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/MotionDevice.h"
#include "platform/core/NumberText.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <variant>

#include <gtest/gtest.h>

using namespace corvane;

// A namespace of its own: the unity build joins this file with others.
namespace spindle_feeds
{
constexpr double Steps = 800.0; // the demo lathe's steps per millimetre
constexpr double Rpm = 400.0;   // what S400 asks, and what G96 S50.2655 asks at X20 (radius 20 mm)
constexpr const char* UnseenText = "No Spindle Feedback seen in (G95)Units/REV mode??";

// On the device's own real-time thread a tick of a loaded machine may come late enough to leave
// a thread pass standing: the pass is then stopped aloud on its line, as it must be
// (SpindleFeeds.ALateTickUnderAFeedPerTurnIsNeverSilent judges that on the manual clock), and
// the case cannot judge the follow. It runs again, a few times at most (the program plans
// further ahead after each such tick).
bool StoppedByALateTick(const std::string& status)
{
    return status.rfind("Thread pass stopped: the axes stood", 0) == 0;
}
constexpr int LateTickRetries = 4;

enum class Where
{
    Mdi,
    Program,
    RealTime, // a loaded program on the device's own real-time thread
};
enum class SpindleIs
{
    Turning, // S400 M3
    Stopped, // S400 M3, then M5
    NoSpeed, // S400 M3, then S0
};

struct Feed
{
    const char* name;
    const char* line;
    bool thread;
    bool css;
    double perTurn; // mm a spindle turn
    int axis;       // the axis it feeds along, from "from" to "to" (mm)
    double from, to;
    double x; // where X stands when the feed begins (G76 first moves in to its depth)
};
const Feed Feeds[] = {
    {"G32", "G32 Z-8 F1.5", true, false, 1.5, AxisZ, 2.0, -8.0, 20.0},
    {"G76", "G76 X19.6 Z-8 P1.5 H0.4 Q0 C1", true, false, 1.5, AxisZ, 2.0, -8.0, 19.6},
    {"G95 G1", "G95 G1 Z-8 F1", false, false, 1.0, AxisZ, 2.0, -8.0, 20.0},
    {"G96 facing", "G95 G1 X14 F1", false, true, 1.0, AxisX, 20.0, 14.0, 20.0},
};

// What the program may know of its spindle, as the machinist expects it: a spindle it drives
// on its relays is stopped by M5 and has no speed at S0; with feedback asked for only the index
// pulses say the spindle turns; a spindle run by hand without feedback turns at its S word.
struct Outcome
{
    bool moves;
    std::string why; // what the status line says when it does not
};
Outcome Expected(bool spinActual, bool handRun, SpindleIs spindle, const Feed& feed)
{
    const std::string what = feed.thread ? "Thread pass" : "Feed per spindle turn";
    if (!handRun && spindle == SpindleIs::Stopped) return {false, what + " refused: the spindle is stopped"};
    if (!handRun && spindle == SpindleIs::NoSpeed)
        return {false, what + " refused: no spindle speed to follow"};
    if (spinActual) return spindle == SpindleIs::Turning ? Outcome{true, ""} : Outcome{false, UnseenText};
    if (spindle == SpindleIs::NoSpeed) return {false, what + " refused: no spindle speed to follow"};
    return {true, ""};
}

std::vector<std::string> CaseLines(SpindleIs spindle, const Feed& feed)
{
    std::vector<std::string> lines{"G0 X20 Z2", feed.css ? "G96 S50.2655" : "G97 S400", "M3"};
    if (spindle == SpindleIs::Stopped) lines.push_back("M5");
    if (spindle == SpindleIs::NoSpeed) lines.push_back("S0");
    lines.push_back(feed.line);
    lines.push_back("G0 X21");
    lines.push_back("G0 Z5");
    return lines;
}

struct Sample
{
    int32_t period; // the device's period count
    double x, z;    // mm
    uint32_t dry;   // ticks that found the ring run dry under a feed following its spindle
    double rpm;     // the speed sent to the spindle, which it turns at until the next sample
};

// The lathe with its spindle: on relays it turns while the clockwise relay is on, run by hand
// it turns as the operator turns it (Turn()). The device is made here, before the program
// starts its kernel, so that its real-time thread finds the spindle in place.
class Lathe
{
  public:
    Lathe(bool spinActual, bool handRun, bool realTime,
          std::initializer_list<std::pair<std::string, std::string>> more = {})
        : realTime_(realTime), handRun_(handRun)
    {
        s.Profile = "Vexa3Lathe";
        XmlProfile p((s.folder.dir / "Vexa3Lathe.xml").string());
        p.WriteString("Preferences", "SpinActual", spinActual ? "1" : "0");
        p.WriteString("Preferences", "NoSpindle", handRun ? "1" : "0");
        // Short spin-up and spin-down delays: the sweep needs no more.
        for (const char* key : {"SpinDelayCW", "SpinDownCW"})
            p.WriteString("Preferences", key, "0.7");
        for (const auto& [key, value] : more)
            p.WriteString("Preferences", key, value);
        p.Save();
        device_ = platform::RegisterVirtualMotionDevice(&token_);
        device_->ManualClock = !realTime;
        device_->SpindleResponse = [this](const DriverBlock& b)
        {
            if (!turning_.load()) return 0.0;
            const double rpm = following_.load() ? commanded_.load() * load_.load() : Rpm;
            if (handRun_) return rpm;
            const int cw = cw_.load();
            return cw >= 0 && cw < int(OutputSignalCount) && b.Outputs[cw].Activate != 0 ? rpm : 0.0;
        };
        s.app.MotionDevice = device_;
    }
    ~Lathe()
    {
        if (started_) Exit();
        platform::UnregisterDevice(token_);
    }

    // Started, out of the start-up emergency, the runner's first script over.
    bool Start()
    {
        if (!s.Start()) return false;
        started_ = true;
        cw_ = s.engine->Block.SpinCWOutput;
        if (!TickUntil([&] { return s.RunnerFree(); })) return false;
        s.view->PostButtonCode(CodeReset);
        Tick();
        return s.engine->Block.Emergency == 0 && Settle();
    }
    void Exit()
    {
        platform::ScriptedResponder boxes;
        s.app.ExitInstance();
        started_ = false;
    }
    // The operator's hand on a spindle run by hand; on relays, whether S400 turns it.
    void Turn(bool on) { turning_ = on; }
    // The spindle turns at the speed the program asks of it (not at 400 rpm whatever it
    // asks), times what its load makes of it: 1 turns it as asked, 0.7 slows it.
    void FollowCommand() { following_ = true; }
    void Load(double factor) { load_ = factor; }

    // One main-loop pass: on the manual clock the device a tick of periods on, on its own
    // thread a tick of real time; then the position is sampled.
    void Tick()
    {
        platform::VirtualMotionDevice& d = *device_;
        if (!realTime_) d.Advance(d.KernelFrequency() / 10);
        s.view->ServiceTick();
        QCoreApplication::processEvents();
        commanded_ = s.engine->Spindle.RequestedSpeed;
        if (realTime_)
        {
            next_ = std::max(next_ + std::chrono::milliseconds(100), std::chrono::steady_clock::now());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_ - std::chrono::steady_clock::now());
            QTest::qWait(std::max<int>(1, int(left.count())));
        }
        else
            QTest::qWait(1);
        // On the device's own thread the count and the positions are read within one period:
        // read apart, a batch of periods stepped in between would show as a speed that is not.
        const DriverBlock& b = s.engine->Block;
        Sample sample;
        do
        {
            sample.period = b.DriverCounter;
            sample.x = b.Axes[AxisX].Position / Steps;
            sample.z = b.Axes[AxisZ].Position / Steps;
        } while (sample.period != b.DriverCounter);
        sample.dry = s.engine->Fill.SpindleRingRanDry;
        sample.rpm = commanded_;
        samples.push_back(sample);
    }
    // On the manual clock: the driver runs on while the program's tick comes that much late.
    void LateTick(double seconds)
    {
        device_->Advance(static_cast<int64_t>(device_->KernelFrequency() * seconds));
        Tick();
    }
    bool TickUntil(const std::function<bool()>& condition, int most = 600)
    {
        for (int i = 0; i < most && !condition(); ++i)
            Tick();
        return condition();
    }
    // Nothing runs, waits, moves or is queued now.
    bool Resting()
    {
        MotionEngine& e = *s.engine;
        return s.RunnerFree() && e.Block.RunState == RunIdle && !e.IsMachineBusy() && e.Lines.Empty() &&
               e.Actions.Empty();
    }
    // At rest for five ticks in a row.
    bool Settle(int most = 600)
    {
        int quiet = 0;
        return TickUntil([&] { return (quiet = Resting() ? quiet + 1 : 0) >= 5; }, most);
    }
    double Position(int axis) const { return s.engine->Block.Axes[axis].Position / Steps; }
    std::string Status() { return s.machine->StatusLine(); }

    // Loads a program and starts it.
    bool RunProgram(const std::string& name, const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        text += "M30\n";
        const std::string path = (s.folder.dir / "GCode" / name).string();
        std::ofstream(path, std::ios::binary) << text;
        if (!s.machine->LoadFile(path)) return false;
        if (!TickUntil([&] { return s.engine->ToolPathRegenerating == 0; }) || !Settle()) return false;
        s.view->PostButtonCode(CodeCycleStart);
        Tick();
        return true;
    }

    // A pass (or feed) along Z from Z2 at X20 and S400, from the MDI line or in a program that
    // retracts after it, under way past Z-10.
    bool StartPass(const std::string& line, Where where)
    {
        const std::vector<std::string> lines{"G0 X20 Z2", "G97 S400", "M3", line, "G0 X21", "G0 Z5"};
        if (where == Where::Mdi)
        {
            for (size_t i = 0; i < 3; ++i)
                if (!s.Mdi(lines[i]) || !Settle()) return false;
            if (!s.Mdi(line)) return false;
        }
        else if (!RunProgram("pass.tap", lines))
            return false;
        return TickUntil([&] { return Position(AxisZ) < -10.0; });
    }

    ScriptStart s;
    std::vector<Sample> samples;

  private:
    bool realTime_, handRun_;
    bool started_ = false;
    int token_ = -1;
    std::shared_ptr<platform::VirtualMotionDevice> device_;
    std::atomic<bool> turning_{false};
    std::atomic<bool> following_{false};
    std::atomic<double> commanded_{0.0}, load_{1.0};
    std::atomic<int> cw_{-1};
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

// A visible control of the screen set's current page (or of every page) as the operator sees it.
template <class W> W* Shown(Lathe& lathe, const std::function<bool(W&)>& which)
{
    for (auto& c : lathe.s.view->Controls)
        if (auto* w = c->As<W>(); w && w->isVisible() && which(*w)) return w;
    return nullptr;
}

// The status line shows the engine's text whole at its own size: it needs no smaller font to
// fit the line (a text too long for it is made smaller, and was cut off on the X server).
void ExpectStatusFitsItsLine(Lathe& lathe)
{
    Labels* status = Shown<Labels>(lathe, [](Labels& l) { return l.ShowsStatus(); });
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Text().toStdString(), lathe.Status());
    EXPECT_FALSE(status->Fitted()) << "too long for the status line: " << lathe.Status();
}

double Along(const Sample& s, int axis)
{
    return axis == AxisX ? s.x : s.z;
}

// The feed's speed (mm/s) where it runs at full speed: between the first and the last sample
// a millimetre or more inside its start and end, on its way there (the rapids after it may
// cross the same stretch). 0 when it never got there.
double CruiseSpeed(const std::vector<Sample>& samples, size_t first, const Feed& f, int32_t kernelHz)
{
    const double sign = f.to < f.from ? -1.0 : 1.0;
    const double length = std::abs(f.to - f.from);
    const Sample* a = nullptr;
    const Sample* b = nullptr;
    bool started = false; // the feed's start reached
    for (size_t i = first; i < samples.size(); ++i)
    {
        const double along = sign * (Along(samples[i], f.axis) - f.from);
        started = started || std::abs(along) < 0.001;
        if (!started) continue;
        if (along > length - 0.5) break; // at its end
        if (along > 1.0 && along < length - 1.0)
        {
            if (!a) a = &samples[i];
            b = &samples[i];
        }
    }
    if (!a || b->period == a->period) return 0.0;
    return std::abs(Along(*b, f.axis) - Along(*a, f.axis)) / (double(b->period - a->period) / kernelHz);
}

// How far the feed's axis went past its start towards its end (mm).
double FedPastStart(const std::vector<Sample>& samples, size_t first, const Feed& f)
{
    const double sign = f.to < f.from ? -1.0 : 1.0;
    double most = 0.0;
    for (size_t i = first; i < samples.size(); ++i)
        most = std::max(most, sign * (Along(samples[i], f.axis) - f.from));
    return most;
}

struct Config
{
    bool spinActual;
    bool handRun;
    Where where;
};

std::string ConfigName(const testing::TestParamInfo<Config>& info)
{
    const Config& c = info.param;
    static const char* const where[] = {"Mdi", "Program", "RealTime"};
    return std::string("SpinActual") + (c.spinActual ? "1" : "0") + "_NoSpindle" + (c.handRun ? "1" : "0") +
           "_" + where[int(c.where)];
}

class SpindleFeedSweep : public testing::TestWithParam<Config>
{
};

TEST_P(SpindleFeedSweep, AFeedPerTurnFollowsItsSpindleOrNeverMoves)
{
    const Config c = GetParam();
    Lathe lathe(c.spinActual, c.handRun, c.where == Where::RealTime);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    platform::ScriptedResponder boxes;
    int program = 0;
    for (const Feed& feed : Feeds)
        for (const SpindleIs spindle : {SpindleIs::Turning, SpindleIs::Stopped, SpindleIs::NoSpeed})
            for (int attempt = 0; attempt <= LateTickRetries; ++attempt)
            {
                static const char* const names[] = {"S400 M3", "M5", "S0"};
                SCOPED_TRACE(std::string(feed.name) + ", spindle " + names[int(spindle)]);
                const Outcome expected = Expected(c.spinActual, c.handRun, spindle, feed);
                const std::vector<std::string> lines = CaseLines(spindle, feed);
                const size_t feedLine = std::find(lines.begin(), lines.end(), feed.line) - lines.begin();
                // The hand obeys M5 and S0; relays turn the spindle while they are on.
                lathe.Turn(spindle == SpindleIs::Turning);
                lathe.s.machine->SetStatus(" "); // what the case before said
                const size_t first = lathe.samples.size();

                std::string said; // the status line once the feed's line has run
                if (c.where == Where::Mdi)
                {
                    for (size_t i = 0; i < lines.size(); ++i)
                    {
                        ASSERT_TRUE(lathe.s.Mdi(lines[i]));
                        ASSERT_TRUE(lathe.Settle()) << lines[i] << ": " << lathe.Status();
                        if (i == feedLine) said = lathe.Status();
                    }
                    // The lines typed after the feed ran, whatever became of it.
                    EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002) << lathe.Status();
                    EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002) << lathe.Status();
                }
                else
                {
                    ASSERT_TRUE(lathe.RunProgram("feed" + std::to_string(program++) + ".tap", lines))
                        << lathe.Status();
                    ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
                    said = lathe.Status();
                    if (c.where == Where::RealTime && StoppedByALateTick(said))
                    {
                        EXPECT_EQ(lathe.s.machine->CurrentLine(), int(feedLine)) << said;
                        ASSERT_TRUE(lathe.s.Mdi("M5"));
                        lathe.Turn(false);
                        ASSERT_TRUE(lathe.Settle()) << lathe.Status();
                        continue;
                    }
                    if (expected.moves)
                    {
                        EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002)
                            << "the run went on to its end: " << said;
                        EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002)
                            << "the run went on to its end: " << said;
                    }
                    else
                    {
                        EXPECT_EQ(lathe.s.machine->CurrentLine(), int(feedLine))
                            << "the run ended on the feed's line, which Cycle Start takes up again";
                        // Nothing after it ran, of the program or of a macro.
                        EXPECT_NEAR(lathe.Position(AxisX), feed.x, 0.002) << said;
                        EXPECT_NEAR(lathe.Position(AxisZ), 2.0, 0.002) << said;
                    }
                }

                const int32_t hz = lathe.s.engine->Block.KernelHz;
                if (expected.moves)
                {
                    const double cruise = CruiseSpeed(lathe.samples, first, feed, hz);
                    // A spindle on relays without feedback turns at the G96 speed of the radius the
                    // tool stands at, 400 rpm at radius 20: the feed speeds up with it towards radius
                    // 14 (the follow sweep below judges it all along).
                    if (feed.css && !c.spinActual && !c.handRun)
                    {
                        EXPECT_GT(cruise, feed.perTurn * Rpm / 60.0 * 20 / 19) << said;
                        EXPECT_LT(cruise, feed.perTurn * Rpm / 60.0 * 20 / 15) << said;
                    }
                    else
                    {
                        EXPECT_NEAR(cruise, feed.perTurn * Rpm / 60.0, feed.perTurn * Rpm / 60.0 * 0.02)
                            << said;
                    }
                    EXPECT_EQ(said.find("refused"), std::string::npos) << said;
                    EXPECT_EQ(said.find(UnseenText), std::string::npos) << said;
                }
                else
                {
                    EXPECT_LE(FedPastStart(lathe.samples, first, feed), 0.002)
                        << "no feed without its spindle";
                    EXPECT_EQ(said, expected.why);
                }
                // The next case starts with the spindle standing, as the operator leaves it.
                ASSERT_TRUE(lathe.s.Mdi("M5"));
                lathe.Turn(false);
                ASSERT_TRUE(lathe.Settle()) << lathe.Status();
                break;
            }
    EXPECT_TRUE(boxes.Texts().empty());
}

// The settings that decide how a feed follows its spindle, read from the settings table: each
// row whose key names the spindle, its pulleys or its PWM, and each whose field lies in the
// spindle controller or on the spindle's motor channel. The sweep crosses two of them; every
// other is named with why it need not be crossed there (and where it is tested, when it is).
// One added later fails here until it is swept or named.
const std::set<std::string> Swept = {"SpinActual", "NoSpindle"};
const std::map<std::string, std::string> Named = {
    {"Motor%dActive", "channel 6 is the spindle on its motor: driven as on relays, its stop and its S0 known "
                      "(Spindle.AFeedPerTurnFollowsWhatTheProgramKnowsOfTheSpindle)"},
    {"Motor%dDirNeg", "where the motor channel's pulses go, not whether the spindle turns"},
    {"Motor%dDirPort", "where the motor channel's pulses go"},
    {"Motor%dDirPin", "where the motor channel's pulses go"},
    {"Motor%dStepNeg", "where the motor channel's pulses go"},
    {"Motor%dStepPort", "where the motor channel's pulses go"},
    {"Motor%dStepPin", "where the motor channel's pulses go"},
    {"PWM",
     "the PWM duty sets the speed of a spindle on its motor channel; whether it turns is the channel's"},
    {"PWMin", "the least PWM duty: a speed, not whether the spindle turns"},
    {"PWMBase", "the PWM cycle: a speed, not whether the spindle turns"},
    {"ModSpindleOn", "the Modbus word carries the speed of a spindle on its motor channel"},
    {"ModSpindleReg", "the Modbus word's register"},
    {"ModSpindleCal", "the Modbus word's full-speed value"},
    {"SpinCW", "which output the clockwise relay is (the sweep's relay spindle turns on it)"},
    {"SpinCCW", "which output the counter-clockwise relay is"},
    {"SpinDelayCW", "the spin-up dwell: a feed waits for it to end (the sweep runs it)"},
    {"SpinDelayCCW", "the spin-up dwell of M4: as M3's"},
    {"SpinDownCW",
     "the spin-down dwell: a feed waits for it, then finds the spindle stopped (the sweep runs it)"},
    {"SpinDownCCW", "the spin-down dwell of M4: as M3's"},
    {"SpinAverage", "how index periods average into the measured speed: the follow sweep takes each period "
                    "(0), with the average a feed follows a changed speed eight turns late"},
    {"SpinP",
     "closed-loop gain: the loop regulates the speed asked for, the feed follows what is measured or asked"},
    {"SpinI", "closed-loop gain, as SpinP"},
    {"SpinD", "closed-loop gain, as SpinP"},
    {"SpinClosed", "the closed loop, as SpinP"},
    {"SpinInc", "the step of the operator's speed buttons: a new S, as S400 and S0 are"},
    {"OVSpinInc", "the step of the spindle override buttons: a new speed asked for (the follow sweep presses "
                  "them at the shipped 10 %)"},
    {"PULLEY",
     "the pulley in use limits the speed asked for (Spindle.PwmDutyAndPulleyLimits); S400 lies within "
     "the shipped pulley's range"},
    {"SPEED%d", "a pulley's top speed, as PULLEY"},
    {"LSPEED%d", "a pulley's least speed, as PULLEY"},
    {"SPINREV%d", "a reversed pulley turns M3 the other way round; the spindle turns all the same"},
    {"SPINRATIO%d",
     "the pulley's ratio divides the index rate into the spindle's speed: a calibration of the "
     "measure, 1 as shipped"},
    {"M30SpinOff", "the spindle goes off after M30: nothing feeds after the run"},
    {"AutoSpindle",
     "the preparation move after a hold offers to start the spindle; a feed then finds it as it is"},
    {"LaserMode", "a laser leaves the relays alone: a spindle on relays is then run by hand, as the sweep's "
                  "\"NoSpindle\" 1"},
    {"TORCHVON", "a plasma torch's voltage rides on the spindle's speed: no feed follows a spindle there"},
    {"TORCHVOLTS", "as TORCHVON"},
    {"RefSpeed%d", "the speed of reference moves, not the spindle's"},
    {"JogSpeed", "the jog speed, not the spindle's"},
    {"THCSpeed", "the torch-height speed, not the spindle's"},
    {"PulseSpeed", "the kernel frequency, not the spindle's"},
};

bool NamesTheSpindle(std::string key)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
    for (const char* word : {"spin", "pulley", "pwm", "speed", "lasermode", "torchv"})
        if (key.find(word) != std::string::npos) return true;
    return false;
}

TEST(SpindleFeeds, EverySettingOfTheSpindleIsSweptOrNamed)
{
    ScriptStart s;
    s.Profile = "Vexa3Lathe";
    ASSERT_TRUE(s.Start());
    MotionEngine& e = *s.engine;
    auto within = [](const void* p, const void* begin, size_t size)
    {
        const auto* b = static_cast<const char*>(begin);
        return p >= static_cast<const void*>(b) && p < static_cast<const void*>(b + size);
    };
    std::set<std::string> found;
    for (const EngineSetting& row : EngineSettingsTable())
    {
        bool spindle = NamesTheSpindle(row.Key);
        for (int n = row.First; row.Field && n < row.First + row.Count; ++n)
        {
            const void* field = std::visit(
                [](auto p) -> const void*
                {
                    if constexpr (std::is_same_v<decltype(p), std::monostate>)
                        return nullptr;
                    else
                        return static_cast<const void*>(p);
                },
                row.Field(e, n));
            spindle = spindle || (field && (within(field, &e.Spindle, sizeof e.Spindle) ||
                                            within(field, &e.Block.Axes[AxisSpindle], sizeof(DriverAxis))));
        }
        if (!spindle) continue;
        found.insert(row.Key);
        EXPECT_TRUE(Swept.count(row.Key) || Named.count(row.Key))
            << "\"" << row.Key
            << "\" changes how the spindle turns or is seen: sweep it, or name it with why not";
    }
    for (const auto& [key, why] : Named)
        EXPECT_TRUE(found.count(key)) << key << " is named but the table holds no such spindle setting";
    for (const std::string& key : Swept)
        EXPECT_TRUE(found.count(key)) << key;
    platform::ScriptedResponder boxes;
    s.app.ExitInstance();
}

// A spindle that stops under a feed per turn stops the feed at once: on relays the operator's
// spindle button switches the relay off under the motion, and the program sees its output off
// by the next tick; run by hand with feedback, the index pulses stop, and the program knows
// once four turns' time has passed without one. The machine stops there, the run ends on the
// feed's line and says why.
TEST(SpindleFeeds, ASpindleThatStopsUnderAFeedStopsIt)
{
    struct Case
    {
        const char* name;
        bool spinActual, handRun;
        const char* feed;
        double speed;   // mm/s
        double knownIn; // s: how long after the spindle stops the program can know it
        const char* why;
    };
    const Case cases[] = {
        {"relays, the spindle button", false, false, "G95 G1 Z-60 F1", 1.0 * Rpm / 60, 0.1,
         "Feed per spindle turn stopped: the spindle is stopped"},
        {"by hand, spindle feedback", true, true, "G32 Z-60 F1.5", 1.5 * Rpm / 60, 4 * 60 / Rpm, UnseenText},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lathe lathe(c.spinActual, c.handRun, false);
        ASSERT_TRUE(lathe.Start()) << lathe.Status();
        lathe.Turn(true);
        ASSERT_TRUE(
            lathe.RunProgram("stops.tap", {"G0 X20 Z2", "G97 S400", "M3", c.feed, "G0 X21", "G0 Z5"}));
        ASSERT_TRUE(lathe.TickUntil([&] { return lathe.Position(AxisZ) < -10.0; })) << lathe.Status();
        if (c.handRun)
            lathe.Turn(false);
        else
            lathe.s.view->PostButtonCode(CodeOem, 110); // the spindle button
        const double at = lathe.Position(AxisZ);
        const size_t mark = lathe.samples.size();
        ASSERT_TRUE(lathe.Settle()) << lathe.Status();
        double lowest = at;
        for (size_t i = mark; i < lathe.samples.size(); ++i)
            lowest = std::min(lowest, lathe.samples[i].z);
        // Known, then seen by the tick after: a tick more of motion at most.
        EXPECT_LE(at - lowest, c.speed * (c.knownIn + 0.2)) << "fed on after the spindle stopped";
        EXPECT_GT(lowest, -59.0);
        EXPECT_EQ(lathe.Status(), c.why);
        EXPECT_NEAR(lathe.Position(AxisX), 20.0, 0.002) << "the run ended there";
        EXPECT_EQ(lathe.s.machine->CurrentLine(), 3);
    }
}

// A spindle stopped by a script under a thread pass ends the pass at once: the status line
// says so, and from then on the Z axis stands and its readout stands with it, through the
// spin-down delay and after it. The delay's dwell once held the axes without a word, and when it
// ended the driver went on with the pass for up to a tick (0.93 mm at 10 mm/s) before the
// program stopped it. On the shipped delays, on the manual clock and on the device's own
// real-time thread (where the dwell ends between two ticks), without feedback and with the
// feedback simulation.
TEST(SpindleFeeds, AfterASpindleStopEndsAPassNothingMovesOn)
{
    for (const bool realTime : {false, true})
    {
        SCOPED_TRACE(realTime ? "real time, SpinActual 1 with OEM 178" : "manual clock, SpinActual 0");
        Lathe lathe(realTime, false, realTime, {{"SpinDownCW", "1.0"}, {"SpinDelayCW", "1.0"}});
        ASSERT_TRUE(lathe.Start()) << lathe.Status();
        lathe.Turn(true);
        if (realTime) lathe.s.view->PostButtonCode(CodeOem, 178);
        ASSERT_TRUE(lathe.RunProgram("stop.tap",
                                     {"G0 X20 Z2", "G97 S400", "M3", "G32 Z-60 F1.5", "G0 X21", "G0 Z5"}));
        ASSERT_TRUE(lathe.TickUntil([&] { return lathe.Position(AxisZ) < -10.0; })) << lathe.Status();
        lathe.s.machine->RunButtonScript("DoSpinStop");
        const DriverBlock& b = lathe.s.engine->Block;
        ASSERT_TRUE(lathe.TickUntil([&] { return b.Outputs[b.SpinCWOutput].Activate == 0; }, 50));
        // The tick after the relay dropped knows the spindle stopped, its spin-down delay running.
        const std::string why = "Thread pass stopped: the spindle is stopped";
        ASSERT_TRUE(lathe.TickUntil([&] { return lathe.Status() == why; }, 1)) << lathe.Status();
        const double z = lathe.Position(AxisZ);
        // Two seconds: the spin-down dwell of one and as long again. What is left of the slot
        // the driver had begun (a fifth of a millisecond of motion) may still be stepped, on
        // the device's own thread when its dwell ends, between the tick that read the axis
        // for the readout and the look here; the readout stands within it all the same, and
        // once the tick after has read it, shows where the axis stands.
        for (int i = 0; i < 20; ++i)
        {
            lathe.Tick();
            EXPECT_NEAR(lathe.Position(AxisZ), z, 2 / Steps) << "tick " << i;
            EXPECT_NEAR(lathe.s.machine->GetDROValue(802), z, 2 / Steps) << "the readout, tick " << i;
        }
        lathe.Tick();
        EXPECT_NEAR(lathe.s.machine->GetDROValue(802), lathe.Position(AxisZ), 0.0001) << "the readout";
        EXPECT_EQ(lathe.Status(), why);
        EXPECT_EQ(lathe.s.machine->CurrentLine(), 3) << "the run ended on the pass";
    }
}

// A feed that follows its spindle is planned only 0.3 s ahead of the driver (a little more
// after each tick that found the ring run dry); a tick later than that leaves the axes standing
// while the spindle turns. Never without a word: a thread pass is stopped there, as a spindle
// stopping under it stops it (its thread is spoiled: the axes would go on a pitch elsewhere),
// the run ends on its line and Cycle Start runs it again; a feed in G95 goes on and says how
// long it stood. Ticks late by 0.2 to 1.0 s during a G32 pass, a G76 pass and a G95 feed, in a
// program on the device's manual clock (and a G32 from the MDI line), judged by the axes: the
// pitch cut between two samples is the programmed one, or the status line says what stood.
TEST(SpindleFeeds, ALateTickUnderAFeedPerTurnIsNeverSilent)
{
    struct LateFeed
    {
        const char* name;
        const char* line;
        bool thread;
        double perTurn;
        Where where;
    };
    const LateFeed feeds[] = {
        {"G32", "G32 Z-60 F1.5", true, 1.5, Where::Program},
        {"G76", "G76 X19.6 Z-60 P1.5 H0.4 Q0 C1", true, 1.5, Where::Program},
        {"G95 G1", "G95 G1 Z-60 F1", false, 1.0, Where::Program},
        {"G32 from the MDI line", "G32 Z-60 F1.5", true, 1.5, Where::Mdi},
    };
    int stopped = 0, said = 0;
    for (const LateFeed& f : feeds)
    {
        Lathe lathe(false, false, false);
        ASSERT_TRUE(lathe.Start()) << lathe.Status();
        lathe.Turn(true);
        const double hz = lathe.s.engine->Block.KernelHz;
        const double speed = f.perTurn * Rpm / 60; // mm/s along Z
        // Last, a modal dialog open for 1.5 s: the ticks go on, but nothing refills the ring.
        for (const double late : {0.2, 0.25, 0.4, 0.7, 1.0, -1.5})
        {
            const bool dialog = late < 0;
            SCOPED_TRACE(std::string(f.name) +
                         (dialog ? ", a modal dialog open 1.5 s"
                                 : ", a tick " + platform::FormatFixed(late, 2) + " s late"));
            lathe.s.machine->SetStatus(" ");
            ASSERT_TRUE(lathe.StartPass(f.line, f.where)) << lathe.Status();
            // A tick while the pass cruises, then the late one.
            lathe.Tick();
            const size_t before = lathe.samples.size() - 1;
            if (dialog)
            {
                DriverBlock& block = lathe.s.engine->Block;
                block.DialogOpen = 1;
                for (int i = 0; i < 15; ++i)
                    lathe.Tick();
                block.DialogOpen = 0;
            }
            else
                lathe.LateTick(late);
            const Sample a = lathe.samples[before], b = lathe.samples.back();
            const double dt = (b.period - a.period) / hz;
            const double stood = dt - std::abs(b.z - a.z) / speed; // s the axes did not move
            const double slack = 2 / Steps / speed;                // two motor steps, in time
            const std::string status = lathe.Status();
            // The stand as the axes show it; under the dialog the text tells the stand the tick
            // that found the ring dry saw, a part of it.
            auto stoodText = [&](const std::string& said)
            {
                const size_t at = said.find("stood ");
                const double told = at == std::string::npos ? -1 : std::atof(said.c_str() + at + 6);
                if (dialog) return told > 0 && told <= stood + 0.01;
                return std::abs(told - stood) < 0.006;
            };
            if (stood <= slack)
            {
                // The ring held out: the pitch is the programmed one, and nothing is said.
                EXPECT_EQ(status.find("stood"), std::string::npos) << status;
            }
            else if (f.thread)
            {
                ++stopped;
                EXPECT_EQ(status.rfind("Thread pass stopped: the axes stood ", 0), 0u) << status;
                EXPECT_TRUE(stoodText(status)) << status << " (the axes stood " << stood << " s)";
                EXPECT_TRUE(status.ends_with(" s, the thread is spoiled")) << status;
                ExpectStatusFitsItsLine(lathe);
                const double z = lathe.Position(AxisZ);
                ASSERT_TRUE(lathe.Settle()) << lathe.Status();
                EXPECT_NEAR(lathe.Position(AxisZ), z, 2 / Steps) << "the pass went on after it stood";
                EXPECT_EQ(lathe.Status(), status);
                if (f.where == Where::Program)
                {
                    EXPECT_EQ(lathe.s.machine->CurrentLine(), 3) << "the run ended on the pass";
                    // The stop stopped the spindle, as Stop does: the operator starts it again,
                    // and Cycle Start runs the pass again, and the rest.
                    ASSERT_TRUE(lathe.s.Mdi("M3"));
                    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
                    lathe.s.view->PostButtonCode(CodeCycleStart);
                }
            }
            else
            {
                ++said;
                EXPECT_EQ(status.rfind("Feed per spindle turn stood ", 0), 0u) << status;
                EXPECT_TRUE(stoodText(status)) << status << " (the axes stood " << stood << " s)";
                EXPECT_TRUE(status.ends_with(" s: the program fell behind")) << status;
                ExpectStatusFitsItsLine(lathe);
            }
            ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
            if (f.where == Where::Mdi)
                for (const char* line : {"G0 X21", "G0 Z5"})
                {
                    ASSERT_TRUE(lathe.s.Mdi(line));
                    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
                }
            EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002)
                << "the run went on to its end: " << lathe.Status();
            EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002)
                << "the run went on to its end: " << lathe.Status();
            // Every other stretch of the pass: the programmed pitch. A stretch is judged between
            // two that move along the pass as well (the pass Cycle Start runs again speeds up
            // from where the stop left it).
            const std::vector<Sample>& all = lathe.samples;
            auto moves = [&](size_t i)
            {
                return i + 1 < all.size() && all[i].z < -12 && all[i + 1].z > -55 &&
                       all[i].z - all[i + 1].z > 2 / Steps && std::abs(all[i + 1].x - all[i].x) < 1e-9;
            };
            for (size_t i = before + 2; i + 1 < all.size(); ++i)
            {
                const Sample& p = all[i];
                const Sample& q = all[i + 1];
                if (!moves(i - 1) || !moves(i) || !moves(i + 1)) continue;
                const double t = (q.period - p.period) / hz;
                EXPECT_NEAR((p.z - q.z) / t, speed, speed * 0.02 + 2 / Steps / t)
                    << "between " << p.z << " and " << q.z;
            }
            ASSERT_TRUE(lathe.s.Mdi("M5"));
            ASSERT_TRUE(lathe.Settle()) << lathe.Status();
        }
    }
    EXPECT_GT(stopped, 6) << "thread passes stopped for a late tick";
    EXPECT_GT(said, 2) << "G95 feeds that said they stood";
}

// Feed hold during a thread pass says, as the hold is taken, that the thread is spoiled where
// it stops (a pass cannot be taken up on its helix); Cycle Start goes on from there to the end
// of the run. In a program and from the MDI line. A feed held in G95 says the usual.
TEST(SpindleFeeds, FeedHoldInAThreadPassSaysTheThreadIsSpoiled)
{
    Lathe lathe(false, true, false);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    lathe.Turn(true);
    auto spoiled = [&] { return lathe.Status().find("spoiled the thread") != std::string::npos; };
    auto holdBelow = [&](double z)
    {
        EXPECT_TRUE(lathe.TickUntil([&] { return lathe.Position(AxisZ) < z; })) << lathe.Status();
        lathe.s.view->PostButtonCode(CodeFeedHold);
    };

    ASSERT_TRUE(
        lathe.RunProgram("thread.tap", {"G0 X20 Z2", "G97 S400", "M3", "G32 Z-40 F1.5", "G0 X21", "G0 Z5"}));
    holdBelow(-10.0);
    EXPECT_TRUE(spoiled()) << lathe.Status();
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    EXPECT_TRUE(spoiled()) << "still, once the machine stands: " << lathe.Status();
    ExpectStatusFitsItsLine(lathe);
    const double heldAt = lathe.Position(AxisZ);
    EXPECT_GT(heldAt, -39.0) << "held inside the pass";
    lathe.s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002) << lathe.Status();
    EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002) << lathe.Status();

    ASSERT_TRUE(lathe.s.Mdi("G0 X20 Z2"));
    ASSERT_TRUE(lathe.Settle());
    ASSERT_TRUE(lathe.s.Mdi("G32 Z-40 F1.5"));
    holdBelow(-10.0);
    EXPECT_TRUE(spoiled()) << lathe.Status();
    lathe.Tick();
    lathe.s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    EXPECT_NEAR(lathe.Position(AxisZ), -40.0, 0.002) << lathe.Status();

    ASSERT_TRUE(lathe.RunProgram("turn.tap", {"G0 X20 Z2", "G97 S400", "M3", "G95 G1 Z-40 F1", "G0 X21"}));
    holdBelow(-10.0);
    EXPECT_FALSE(spoiled()) << lathe.Status();
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    EXPECT_FALSE(spoiled()) << lathe.Status();
}

// A feed refused for its stopped spindle is the way on: the operator starts the spindle, and
// Cycle Start runs the refused line (here a G76, whose macro starts again) and the rest.
TEST(SpindleFeeds, CycleStartRunsTheRefusedLineOnceTheSpindleTurns)
{
    Lathe lathe(false, false, false);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    const Feed& g76 = Feeds[1];
    ASSERT_TRUE(lathe.RunProgram("again.tap", CaseLines(SpindleIs::Stopped, g76)));
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    ASSERT_EQ(lathe.Status(), "Thread pass refused: the spindle is stopped");
    ASSERT_TRUE(lathe.s.Mdi("M3"));
    lathe.Turn(true);
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    const size_t first = lathe.samples.size();
    lathe.s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
    EXPECT_NEAR(CruiseSpeed(lathe.samples, first, g76, lathe.s.engine->Block.KernelHz), 1.5 * Rpm / 60,
                1.5 * Rpm / 60 * 0.02)
        << "the pass cut again: " << lathe.Status();
    EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002) << lathe.Status();
    EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002) << lathe.Status();
    // The refusal is over: the program has run to its end, and the line no longer says so.
    EXPECT_EQ(lathe.Status().find("refused"), std::string::npos) << lathe.Status();
}

// The feedback simulation (OEM 178), with which feeds per spindle turn take the speed asked for
// as measured, is a button of the lathe's program page, and the LED beside it (code 67) shows
// whether it is on.
TEST(SpindleFeeds, TheFeedbackSimulationIsSwitchedAndShownOnTheLathesPage)
{
    Lathe lathe(true, false, false);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    Vexa1Button* button = Shown<Vexa1Button>(
        lathe, [](Vexa1Button& b) { return b.Command.FunctionCode == CodeOem && b.Command.OemCode == 178; });
    ScreenLed* led = Shown<ScreenLed>(lathe, [](ScreenLed& l) { return l.Code() == 67; });
    ASSERT_NE(button, nullptr);
    ASSERT_NE(led, nullptr);
    EXPECT_FALSE(led->Shown());
    for (const bool on : {true, false})
    {
        QTest::mouseClick(button, Qt::LeftButton);
        lathe.Tick();
        lathe.Tick();
        EXPECT_EQ(lathe.s.engine->SimulatedSpindleFeedback, on ? 1 : 0);
        EXPECT_EQ(led->Shown(), on);
    }
}

// ---- A feed per turn follows its spindle's speed through the whole move ----
//
// The sweep crosses each way the spindle's speed changes under a moving feed (the spindle
// override down and up, a new S word from a script, the index pulses of a spindle that slows
// or speeds up under load, and G96 across the radius) with each feed that follows it (a G32
// pass, a G76 pass, G95 G1 and G2, G96 facing) and where it runs (MDI and a program on the
// manual clock, a program on the device's real-time thread). It is judged by the path speed
// between two samples (a tick apart) against F x the spindle's speed of that moment, from the
// test's own figures: S, the override or load the test set, and for G96 the surface speed at
// the radius the tool stands at. Tolerance: 2 % and two motor steps per interval; the first
// and last 0.3 s of a feed (its acceleration) are not judged, nor the time the program needs
// to take up a change (the tick that sees it, the 0.3 s of motion the ring holds ahead, the
// axis' acceleration, and with feedback the index period that measures it): 0.6 s, 0.9 s with
// feedback. And by the leads the axes cannot reach: refused before anything moves, or stopped
// at once when the spindle outruns the axes mid-move, naming the highest spindle speed.

constexpr double TopX = 25.0, TopZ = 15.0; // mm/s: the shipped lathe's "Vel0" and "Vel2"

enum class Change
{
    None,
    OverrideDown,     // the spindle override button five times: 100 % to 50 %
    OverrideUp,       // four times up: 140 %
    ScriptS,          // a script asks S x 1.5
    FeedbackSlows,    // the spindle slows to 70 % under load; the index pulses say so
    FeedbackSpeeds,   // and speeds up to 130 %
    OutrunByOverride, // six times up: 160 %, faster than Z can follow at the lead
    OutrunByScript,   // a script asks S x 2.5
};
struct ChangeOf
{
    const char* name;
    double factor;
    bool feedback;
    bool outruns;
    bool asked = false; // asked of the spindle (not its load): a thread pass waits for its end
};
// In the order of Change.
const ChangeOf Changes[] = {
    {"no change", 1.0, false, false},
    {"override down", 0.5, false, false, true},
    {"override up", 1.4, false, false, true},
    {"S from a script", 1.5, false, false, true},
    {"feedback slows", 0.7, true, false},
    {"feedback speeds", 1.3, true, false},
    {"override up past Z", 1.6, false, true, true},
    {"S from a script past Z", 2.5, false, true, true},
};
ChangeOf Of(Change c)
{
    return Changes[int(c)];
}

struct FollowFeed
{
    const char* name;
    const char* speed; // the spindle's mode and speed
    const char* line;
    bool thread;
    double perTurn;    // mm a turn
    double sx, sz;     // where it starts (mm; X a radius): G76 first moves in to its depth
    double ex, ez;     // and ends
    double surface;    // G96: m/min; 0 in G97
    const char* named; // as a text of the program names the feed
    const char* toStart = "G0 X20 Z2";
    double limit = 0; // G96: the spindle speed limit of G48 (rpm); 0 none
};
const FollowFeed FollowFeeds[] = {
    {"G32", "G97 S400", "G32 Z-38 F1.5", true, 1.5, 20, 2, 20, -38, 0, "lead 1.5"},
    {"G76", "G97 S400", "G76 X19.6 Z-38 P1.5 H0.4 Q0 C1", true, 1.5, 19.6, 2, 19.6, -38, 0, "lead 1.5"},
    {"G95 G1", "G97 S400", "G95 G1 Z-38 F1", false, 1.0, 20, 2, 20, -38, 0, "F1"},
    {"G95 G2", "G97 S400", "G95 G2 X20 Z-38 R25 F1", false, 1.0, 20, 2, 20, -38, 0, "F1"},
    // 320 rpm at radius 25, 1600 at radius 5.
    {"G96 facing", "G96 S50.2655", "G95 G1 X5 F0.5", false, 0.5, 25, 2, 5, 2, 50.2655, "F0.5", "G0 X25 Z2"},
    // To the centre under a speed limit: the spindle holds 2400 rpm from radius 3.33 on.
    {"G96 facing to the centre, G48 S2400", "G96 S50.2655", "G95 G1 X0 F0.5", false, 0.5, 30, 2, 0, 2,
     50.2655, "F0.5", "G0 X30 Z2", 2400},
};
// The feeds refused start from X20 Z2.
const char* const ToStart = "G0 X20 Z2";

// The spindle's speed the test asks for at radius r (mm), the change's factor applied: S, or
// the surface speed there, held to the G48 limit and the pulley's top.
double AskedRpm(const FollowFeed& f, double r, double factor)
{
    if (f.surface == 0) return Rpm * factor;
    return std::min(f.limit > 0 ? f.limit : 25000.0,
                    f.surface * factor * 1000.0 / (2 * std::numbers::pi * std::max(r, 1e-9)));
}

// How far the feed has gone from its start towards its end, as a share of its way.
double Done(const FollowFeed& f, double x, double z)
{
    const double dx = f.ex - f.sx, dz = f.ez - f.sz;
    return ((x - f.sx) * dx + (z - f.sz) * dz) / (dx * dx + dz * dz);
}

// Applies a change as the operator or the machine does.
void Apply(Lathe& lathe, Change c, const FollowFeed& f, bool undo = false)
{
    const ChangeOf o = Of(c);
    auto press = [&](int code, int times)
    {
        for (int i = 0; i < times; ++i)
            lathe.s.view->PostButtonCode(CodeOem, code);
    };
    switch (c)
    {
    case Change::OverrideDown:
        press(undo ? 163 : 164, 5);
        break;
    case Change::OverrideUp:
        press(undo ? 164 : 163, 4);
        break;
    case Change::OutrunByOverride:
        press(undo ? 164 : 163, 6);
        break;
    case Change::ScriptS:
    case Change::OutrunByScript:
        if (!undo)
        {
            const double asked = (f.surface ? f.surface : Rpm) * o.factor;
            lathe.s.machine->RunButtonScript("SetSpinSpeed " + platform::FormatFixed(asked, 4));
            // The script runs on its own thread, taken up by the runner when it next looks: the
            // change counts from the tick it is done by, as a button's does, however late the
            // runner takes it and however slowly the machine runs it (a sanitizer's build, a
            // loaded machine). The device's clock stands meanwhile.
            const MotionEngine& e = *lathe.s.engine;
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while ((std::abs(e.SpindleSpeedRequest - asked) > 1e-3 || e.Scripting.Busy()) &&
                   std::chrono::steady_clock::now() < until)
            {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        break;
    case Change::FeedbackSlows:
    case Change::FeedbackSpeeds:
        lathe.Load(undo ? 1.0 : o.factor);
        break;
    case Change::None:
        break;
    }
}

struct FollowCase
{
    Change change;
    const FollowFeed* feed;
};

// One feed under one change, from the MDI line or in a program: it starts, the change comes a
// third of the way along, and the run goes on to its end (or, outrun, stops where it is).
// again: stopped by a late tick on the real-time thread, the case is to run again.
void RunFollowCase(Lathe& lathe, Where where, const FollowCase& c, int n, bool& again)
{
    again = false;
    const FollowFeed& f = *c.feed;
    ChangeOf o = Of(c.change);
    SCOPED_TRACE(std::string(f.name) + ", " + o.name);
    // A change asked of the spindle under a thread pass waits for the pass's end: the pass runs
    // on at the speed it began with. G76's next pass takes the change, and one past what Z can
    // follow is refused before it moves.
    const bool waits = f.thread && o.asked;
    const bool nextPassRefused = waits && o.outruns && std::string(f.name) == "G76";
    if (waits) o.factor = 1.0, o.outruns = false;
    std::vector<std::string> lines{f.toStart, f.speed, "M3", f.line, "G0 X21", "G0 Z5"};
    if (f.limit > 0)
    {
        lines.insert(lines.begin() + 1, "G48 S" + platform::FormatFixed(f.limit, 0));
        lines.push_back("G48 S0");
    }
    const size_t feedLine = std::find(lines.begin(), lines.end(), f.line) - lines.begin();
    lathe.s.machine->SetStatus(" ");
    size_t first = lathe.samples.size();
    size_t changedAt = 0; // the last sample before the change
    auto changeMidway = [&]
    {
        const bool reached = lathe.TickUntil(
                                 [&]
                                 {
                                     const Sample& s = lathe.samples.back();
                                     return std::abs(s.x - f.sx) < 0.001 && std::abs(s.z - f.sz) < 0.001;
                                 },
                                 900) &&
                             lathe.TickUntil(
                                 [&]
                                 {
                                     const Sample& s = lathe.samples.back();
                                     return Done(f, s.x, s.z) > 1.0 / 3;
                                 },
                                 900);
        // A late tick may stop the pass before it gets there: the case then runs again.
        const bool stoppedLate = where == Where::RealTime && StoppedByALateTick(lathe.Status());
        EXPECT_TRUE(reached || stoppedLate) << "the feed never got a third of its way: " << lathe.Status();
        changedAt = lathe.samples.size() - 1;
        Apply(lathe, c.change, f);
    };
    if (where == Where::Mdi)
    {
        for (size_t i = 0; i < lines.size(); ++i)
        {
            ASSERT_TRUE(lathe.s.Mdi(lines[i]));
            if (i == feedLine)
            {
                first = lathe.samples.size();
                changeMidway();
            }
            ASSERT_TRUE(lathe.Settle(900)) << lines[i] << ": " << lathe.Status();
            if (i == feedLine && o.outruns) break;
        }
    }
    else
    {
        ASSERT_TRUE(lathe.RunProgram("follow" + std::to_string(n) + ".tap", lines)) << lathe.Status();
        first = lathe.samples.size();
        changeMidway();
        ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
    }
    const std::string said = lathe.Status();
    if (where == Where::RealTime && StoppedByALateTick(said))
    {
        again = true;
        EXPECT_EQ(lathe.s.machine->CurrentLine(), int(feedLine)) << said;
        Apply(lathe, c.change, f, true);
        ASSERT_TRUE(lathe.s.Mdi("M5"));
        ASSERT_TRUE(lathe.Settle()) << lathe.Status();
        return;
    }

    if (o.outruns)
    {
        // Stopped at once, where the spindle outran the axes, with the highest speed it allows.
        const double atMost = std::floor(TopZ * 60 / f.perTurn);
        const std::string what = f.thread ? "Thread pass stopped: " : "Feed per spindle turn stopped: ";
        EXPECT_EQ(said, what + f.named + " allows " + std::to_string(int(atMost)) + " rpm at most, not " +
                            std::to_string(int(std::lround(Rpm * o.factor))));
        ExpectStatusFitsItsLine(lathe);
        const Sample& at = lathe.samples[changedAt];
        const double past = Done(f, lathe.Position(AxisX), lathe.Position(AxisZ)) - Done(f, at.x, at.z);
        // The tick that sees it and the motion the ring holds: 0.4 s at the faster speed.
        EXPECT_LT(past * std::abs(f.ez - f.sz), TopZ * 0.4) << said;
        EXPECT_LT(Done(f, lathe.Position(AxisX), lathe.Position(AxisZ)), 0.9) << "it went on: " << said;
        if (where != Where::Mdi)
        {
            EXPECT_EQ(lathe.s.machine->CurrentLine(), int(feedLine)) << said;
        }
        Apply(lathe, c.change, f, true);
        for (const char* line : {"M5", "G0 X21", "G0 Z5"})
        {
            ASSERT_TRUE(lathe.s.Mdi(line));
            ASSERT_TRUE(lathe.Settle()) << lathe.Status();
        }
        return;
    }

    EXPECT_EQ(said.find("stopped"), std::string::npos) << said;
    if (nextPassRefused)
    {
        const double atMost = std::floor(TopZ * 60 / f.perTurn);
        EXPECT_EQ(said, "Thread pass refused: " + std::string(f.named) + " allows " +
                            std::to_string(int(atMost)) + " rpm at most, not " +
                            std::to_string(int(std::lround(Rpm * Of(c.change).factor))));
    }
    else
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
    if (!nextPassRefused || where == Where::Mdi)
    {
        EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002) << "the run went on to its end: " << said;
        EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002) << "the run went on to its end: " << said;
    }

    // The feed: from where it leaves its start to where it first reaches its end.
    const std::vector<Sample>& s = lathe.samples;
    size_t from = first, to = s.size() - 1;
    while (from < s.size() && !(std::abs(s[from].x - f.sx) < 0.001 && std::abs(s[from].z - f.sz) < 0.001))
        ++from;
    while (from + 1 < s.size() && std::abs(s[from + 1].x - f.sx) < 0.001 &&
           std::abs(s[from + 1].z - f.sz) < 0.001)
        ++from;
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs(s[i].x - f.ex) < 0.002 && std::abs(s[i].z - f.ez) < 0.002)
        {
            to = i;
            break;
        }
    ASSERT_LT(from + 4, to) << "the feed was not seen";
    const double hz = lathe.s.engine->Block.KernelHz;
    auto seconds = [&](size_t i) { return (s[i].period - s[from].period) / hz; };
    const double end = seconds(to - 1);
    const double changed = seconds(changedAt);
    const double takeUp = o.feedback ? 0.9 : 0.6;
    // Per side of the change: how many intervals were judged, and the one furthest off.
    struct Side
    {
        int judged = 0;
        double worst = 0, speed = 0, expected = 0, at = 0;
    } sides[2];
    for (size_t i = from; i + 1 < to; ++i)
    {
        const double t0 = seconds(i), t1 = seconds(i + 1);
        if (t0 < 0.3 || t1 > end - 0.3 || (t1 > changed && t0 < changed + takeUp)) continue;
        // A tick so late that the ring ran dry (on the real-time thread, under load) stood
        // the axes: not what is judged here, and the program keeps more ahead after it.
        if (s[std::min(i + 2, to)].dry != s[i > 0 ? i - 1 : i].dry) continue;
        const double dt = t1 - t0;
        const double r = std::abs((s[i].x + s[i + 1].x) / 2);
        Side& side = sides[t0 >= changed ? 1 : 0];
        const double expected = f.perTurn * AskedRpm(f, r, t0 >= changed ? o.factor : 1.0) / 60; // mm/s
        const double speed = std::hypot(s[i + 1].x - s[i].x, s[i + 1].z - s[i].z) / dt;
        // Off by more than the tolerance allows: over 1 when outside it.
        const double off = std::abs(speed - expected) / (expected * 0.02 + 2 / Steps / dt);
        ++side.judged;
        if (off > side.worst) side = {side.judged, off, speed, expected, t0};
    }
    for (int k = 0; k < 2; ++k)
    {
        const Side& side = sides[k];
        const char* when = k == 0 ? "before the change" : "after the change";
        EXPECT_GE(side.judged, 3) << "judged " << when;
        EXPECT_LE(side.worst, 1.0) << when << ": " << side.speed << " mm/s at " << side.at << " s where "
                                   << side.expected << " mm/s was due (the change at " << changed << " s)";
    }

    Apply(lathe, c.change, f, true);
    ASSERT_TRUE(lathe.s.Mdi("M5"));
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
}

// A lead the axes cannot reach at the spindle's speed is refused before anything moves, and
// the refusal names the highest spindle speed the lead allows (the axes' top speed from the
// profile, over the feed per turn).
struct TooFast
{
    const char* name;
    const char* speed;
    const char* line;
    bool thread;
    const char* feed; // as the text names it
    double rpm;       // what the text names
    double top;       // the top speed of the axes the feed moves (mm/s)
    double perTurn;
    double sx, sz;
};
const TooFast TooFastFeeds[] = {
    {"G32", "G97 S5000", "G32 Z-28 F1.5", true, "lead 1.5", 5000, TopZ, 1.5, 20, 2},
    {"G76", "G97 S5000", "G76 X19.6 Z-28 P1.5 H0.4 Q0 C1", true, "lead 1.5", 5000, TopZ, 1.5, 19.6, 2},
    {"G95 G1", "G97 S1000", "G95 G1 Z-28 F1", false, "F1", 1000, TopZ, 1.0, 20, 2},
    {"G95 G2", "G97 S1000", "G95 G2 X20 Z-28 R20 F1", false, "F1", 1000, TopZ, 1.0, 20, 2},
    // G96 to the centre: the spindle would climb to the pulley's top, 25000 rpm.
    {"G96 facing to the centre", "G96 S50.2655", "G95 G1 X0 F0.5", false, "F0.5", 25000, TopX, 0.5, 20, 2},
};

void RunTooFast(Lathe& lathe, Where where, const TooFast& t, int n)
{
    SCOPED_TRACE(t.name);
    const std::vector<std::string> lines{ToStart, t.speed, "M3", t.line, "G0 X21", "G0 Z5"};
    lathe.s.machine->SetStatus(" ");
    const std::string expected = std::string(t.thread ? "Thread pass" : "Feed per spindle turn") +
                                 " refused: " + t.feed + " allows " +
                                 std::to_string(int(std::floor(t.top * 60 / t.perTurn))) +
                                 " rpm at most, not " + std::to_string(int(t.rpm));
    std::string said;
    if (where == Where::Mdi)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            ASSERT_TRUE(lathe.s.Mdi(lines[i]));
            ASSERT_TRUE(lathe.Settle(900)) << lines[i] << ": " << lathe.Status();
        }
        said = lathe.Status();
    }
    else
    {
        ASSERT_TRUE(lathe.RunProgram("fast" + std::to_string(n) + ".tap", lines)) << lathe.Status();
        ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
        said = lathe.Status();
        EXPECT_EQ(lathe.s.machine->CurrentLine(), 3) << "the run ended on the feed's line";
    }
    EXPECT_EQ(said, expected);
    ExpectStatusFitsItsLine(lathe);
    EXPECT_NEAR(lathe.Position(AxisX), t.sx, 0.002) << "nothing but the G76's infeed moved: " << said;
    EXPECT_NEAR(lathe.Position(AxisZ), 2.0, 0.002) << "nothing moved: " << said;
    ASSERT_TRUE(lathe.s.Mdi("M5"));
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
}

struct FollowConfig
{
    Where where;
    bool feedback; // "SpinActual" 1: the feed follows the index pulses
};

std::string FollowName(const testing::TestParamInfo<FollowConfig>& info)
{
    static const char* const where[] = {"Mdi", "Program", "RealTime"};
    return std::string(where[int(info.param.where)]) + (info.param.feedback ? "_Feedback" : "_Commanded");
}

class SpindleFollowSweep : public testing::TestWithParam<FollowConfig>
{
};

TEST_P(SpindleFollowSweep, AFeedPerTurnFollowsItsSpindleThroughTheWholeMove)
{
    const FollowConfig c = GetParam();
    const bool realTime = c.where == Where::RealTime;
    // With feedback each index period is a measure of its own: the program follows the
    // spindle a turn behind, not eight.
    Lathe lathe(c.feedback, false, realTime, {{"SpinAverage", "0"}});
    lathe.FollowCommand();
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    lathe.Turn(true);
    platform::ScriptedResponder boxes;

    std::vector<FollowCase> cases;
    const std::vector<Change> changes =
        c.feedback ? std::vector<Change>{Change::FeedbackSlows, Change::FeedbackSpeeds}
                   : std::vector<Change>{Change::OverrideDown, Change::OverrideUp, Change::ScriptS};
    for (const FollowFeed& f : FollowFeeds)
    {
        // A speed measured a turn late cannot follow G96 across the radius, where the speed
        // changes all along: G96 with feedback is judged by its steady speed in the first sweep.
        if (c.feedback && f.surface) continue;
        if (!c.feedback && f.surface) cases.push_back({Change::None, &f});
        for (size_t k = 0; k < changes.size(); ++k)
            // On the real-time thread each change once, each feed once: a diagonal.
            if (!realTime || (&f - FollowFeeds + k) % changes.size() == 0) cases.push_back({changes[k], &f});
    }
    if (!c.feedback)
    {
        cases.push_back({Change::OutrunByOverride, &FollowFeeds[0]});
        if (!realTime) cases.push_back({Change::OutrunByScript, &FollowFeeds[2]});
    }
    int n = 0;
    for (const FollowCase& fc : cases)
    {
        bool again = true;
        for (int attempt = 0; again && attempt <= LateTickRetries && !HasFatalFailure(); ++attempt)
            RunFollowCase(lathe, c.where, fc, n++, again);
    }
    if (!c.feedback)
        for (const TooFast& t : TooFastFeeds)
            if (!realTime || &t == &TooFastFeeds[0]) RunTooFast(lathe, c.where, t, n++);
    EXPECT_TRUE(boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(SpindleFeeds, SpindleFollowSweep,
                         testing::Values(FollowConfig{Where::Mdi, false}, FollowConfig{Where::Program, false},
                                         FollowConfig{Where::RealTime, false}, FollowConfig{Where::Mdi, true},
                                         FollowConfig{Where::Program, true},
                                         FollowConfig{Where::RealTime, true}),
                         FollowName);

std::vector<Config> AllConfigs()
{
    std::vector<Config> all;
    for (const bool spinActual : {false, true})
        for (const bool handRun : {false, true})
            for (const Where where : {Where::Mdi, Where::Program, Where::RealTime})
                all.push_back({spinActual, handRun, where});
    return all;
}
INSTANTIATE_TEST_SUITE_P(SpindleFeeds, SpindleFeedSweep, testing::ValuesIn(AllConfigs()), ConfigName);

// A stand found as the ring has just run dry, a few milliseconds, is told as its length (it
// was measured, and printed to the hundredth of a second as "0.00 s"): a tick late by the
// ring's own length and 1 to 4 ms more.
TEST(SpindleFeeds, AShortStandIsToldAsItsLength)
{
    for (const double more : {0.001, 0.002, 0.004})
    {
        SCOPED_TRACE(platform::FormatFixed(more * 1000, 0) + " ms past the ring's end");
        Lathe lathe(false, false, false);
        ASSERT_TRUE(lathe.Start()) << lathe.Status();
        lathe.Turn(true);
        ASSERT_TRUE(lathe.StartPass("G32 Z-60 F1.5", Where::Program)) << lathe.Status();
        lathe.Tick();
        const DriverBlock& b = lathe.s.engine->Block;
        const double hz = b.KernelHz;
        // What the ring holds, from the period the driver stands at.
        const double ahead = RingFilled(b) * double(RingFill::KernelPeriodsPerSlot) / hz;
        const size_t before = lathe.samples.size() - 1;
        // A tick's own periods come on top of the lateness.
        const double late = ahead + more - 0.1;
        ASSERT_GT(late, 0.0) << "the ring holds more than a tick";
        lathe.LateTick(late);
        const Sample a = lathe.samples[before], c = lathe.samples.back();
        const double stood = (c.period - a.period) / hz - std::abs(c.z - a.z) / (1.5 * Rpm / 60);
        const std::string status = lathe.Status();
        ASSERT_EQ(status.rfind("Thread pass stopped: the axes stood ", 0), 0u) << status;
        EXPECT_EQ(status.find("stood 0.00 s"), std::string::npos) << status;
        const double told =
            std::atof(status.c_str() + std::string("Thread pass stopped: the axes stood ").size());
        EXPECT_NEAR(told, stood, 0.0003) << status << " (the axes stood " << stood << " s)";
        ExpectStatusFitsItsLine(lathe);
        ASSERT_TRUE(lathe.s.Mdi("M5"));
        ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    }
}

// Every change of the spindle's speed a machinist, a script or a plug-in asks while a thread
// pass runs waits for the pass's end: the spindle keeps the speed the pass follows, so every
// stretch is cut at the programmed pitch (judged between samples by the speed the spindle turned
// at), the operator reads what waits, and at the pass's end the change applies. The members are
// the writers of the override, of the speed asked and of the pulley that the program's sources
// hold (SpindleSpeeds.EveryWriterInTheSourcesIsSweptOrNamed names each one's act here); an S word
// runs in line order, after the motion before it. In a program (G32, and G76 through its macro)
// and from the MDI line.
struct SpeedChange
{
    const char* name;
    std::function<void(Lathe&)> act;
    // The speed sent once the pass has ended, from the machine as the change found it.
    std::function<double(const MotionEngine&)> after;
    bool said = true; // the status line says that it waits (an S word waits in its line's turn)
    // A script's line is refused while the program runs: it would take effect only after the
    // lines the program has read ahead.
    bool refusedUnderRun = false;
};

// The scripts handed over (a button's, a macro's) done on the runner's thread while the device's
// clock stands, however slowly the machine runs them.
void WaitForScripts(Lathe& lathe)
{
    const MotionEngine& e = *lathe.s.engine;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((e.Scripting.Pending() || e.Scripting.Busy()) && std::chrono::steady_clock::now() < until)
    {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RunScript(Lathe& lathe, const std::string& text)
{
    lathe.s.machine->RunButtonScript(text);
    WaitForScripts(lathe);
}

constexpr double AskedRpmUnderPass = 500; // within what Z follows at the lead 1.5 (600 rpm)
constexpr double SecondPulleyTop = 300;   // pulley 2's top in the profile of the sweep
const std::vector<SpeedChange>& SpeedChanges()
{
    auto oem = [](int code) { return [code](Lathe& l) { l.s.view->PostButtonCode(CodeOem, code); }; };
    auto times = [](double f) { return [f](const MotionEngine& e) { return e.Spindle.RequestedSpeed * f; }; };
    auto rpm = [](double v) { return [v](const MotionEngine&) { return v; }; };
    auto step = [](int sign)
    { return [sign](const MotionEngine& e) { return e.Setup.SpindleSpeed + sign * e.SpinInc; }; };
    const std::string asked = platform::FormatShortest(AskedRpmUnderPass);
    static const std::vector<SpeedChange> changes = {
        {"OEM 163, override up", oem(163), times(1.1)},
        {"OEM 164, override down", oem(164), times(0.9)},
        {"OEM 163 then OEM 183, the override reset",
         [](Lathe& l)
         {
             l.s.view->PostButtonCode(CodeOem, 163);
             l.s.view->PostButtonCode(CodeOem, 183);
         },
         times(1.0)},
        {"DRO 202, the speed with the override",
         [](Lathe& l) { DROValues(*l.s.engine).SetDROValue(200.0, 202); }, times(0.5)},
        {"DRO 817, the spindle speed",
         [](Lathe& l) { DROValues(*l.s.engine).SetDROValue(AskedRpmUnderPass, 817); },
         rpm(AskedRpmUnderPass)},
        {"OEM 350, speed up", oem(350), step(1)},
        {"OEM 351, speed down", oem(351), step(-1)},
        {"SetSpinSpeed", [asked](Lathe& l) { RunScript(l, "SetSpinSpeed " + asked); },
         rpm(AskedRpmUnderPass)},
        {"SetParam \"SpindleSpeed\"",
         [asked](Lathe& l) { RunScript(l, "SetParam \"SpindleSpeed\", " + asked); }, rpm(AskedRpmUnderPass)},
        {"the key pipe's speed",
         [](Lathe& l)
         {
             ServeKeyCommand(*l.s.engine, KeyCommandSpindle, int32_t(AskedRpmUnderPass), nullptr);
             WaitForScripts(l); // the speed macro asks the spindle
         },
         rpm(AskedRpmUnderPass)},
        {"DRO 56, pulley 2", [](Lathe& l) { DROValues(*l.s.engine).SetDROValue(2, 56); },
         rpm(SecondPulleyTop)},
        {"SetPulley 2", [](Lathe& l) { RunScript(l, "SetPulley 2"); }, rpm(SecondPulleyTop)},
        {"an S word from a script's Code", [asked](Lathe& l) { RunScript(l, "Code \"S" + asked + "\""); },
         rpm(AskedRpmUnderPass), false, true},
        {"an S word from a plug-in",
         [asked](Lathe& l) { l.s.engine->IssuePlugInLine("S" + asked, l.s.engine->Block.CurrentLine); },
         rpm(AskedRpmUnderPass), false},
    };
    return changes;
}

std::vector<std::string> ThreadPassChangeNames()
{
    std::vector<std::string> names;
    for (const SpeedChange& c : SpeedChanges())
        names.push_back(c.name);
    return names;
}

TEST(SpindleFeeds, EveryChangeOfTheSpindlesSpeedUnderAThreadPassWaitsForItsEnd)
{
    struct Pass
    {
        const char* name;
        const char* line;
        Where where;
    };
    const Pass passes[] = {
        {"G32", "G32 Z-60 F1.5", Where::Program},
        {"G76", "G76 X19.6 Z-60 P1.5 H0.4 Q0 C1", Where::Program},
        {"G32 from the MDI line", "G32 Z-60 F1.5", Where::Mdi},
    };
    for (const Pass& pass : passes)
        for (const SpeedChange& change : SpeedChanges())
        {
            SCOPED_TRACE(std::string(pass.name) + ", " + change.name);
            Lathe lathe(false, false, false, {{"SPEED2", platform::FormatShortest(SecondPulleyTop)}});
            ASSERT_TRUE(lathe.Start()) << lathe.Status();
            lathe.Turn(true);
            lathe.FollowCommand();
            MotionEngine& e = *lathe.s.engine;
            ASSERT_TRUE(lathe.StartPass(pass.line, pass.where)) << lathe.Status();
            const size_t from = lathe.samples.size();
            const bool refused = change.refusedUnderRun && pass.where == Where::Program;
            const double after = refused ? e.Spindle.RequestedSpeed : change.after(e);
            change.act(lathe);
            lathe.Tick(); // a button's code runs in the view's loop
            if (refused)
                EXPECT_NE(lathe.Status().find("not run: the program is running"), std::string::npos)
                    << lathe.Status();
            else if (change.said)
            {
                EXPECT_NE(lathe.Status().find("for the end of the thread pass"), std::string::npos)
                    << lathe.Status();
            }
            // The rest of the pass: the speed sent, the speed shown, and the pitch.
            bool passEnded = false;
            while (!passEnded)
            {
                lathe.Tick();
                ASSERT_LT(lathe.samples.size(), from + 600) << "the pass ends";
                passEnded = lathe.Position(AxisZ) < -59.999 || lathe.Position(AxisX) > 20.5;
                if (!passEnded)
                {
                    EXPECT_NEAR(e.Spindle.RequestedSpeed, Rpm, 1e-6) << "the speed the pass follows";
                    // The override shown is the one in force (a new speed asked shows as asked).
                    EXPECT_NEAR(DROValues(e).GetDROValue(202), e.Setup.SpindleSpeed, 1e-6)
                        << "the speed shown";
                }
            }
            const double hz = e.Block.KernelHz;
            const std::vector<Sample>& all = lathe.samples;
            for (size_t i = from; i + 1 < all.size(); ++i)
            {
                const Sample& p = all[i];
                const Sample& q = all[i + 1];
                if (!(p.z < -12 && q.z > -58 && p.z - q.z > 2 / Steps && std::abs(q.x - p.x) < 1e-9))
                    continue;
                const double turns = (q.period - p.period) / hz * p.rpm / 60;
                EXPECT_NEAR((p.z - q.z) / turns, 1.5, 0.03) << "pitch between Z" << p.z << " and Z" << q.z;
            }
            ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
            EXPECT_NEAR(e.Spindle.RequestedSpeed, after, 1e-6) << "the change applies at the pass's end";
            EXPECT_EQ(lathe.Status().find("for the end of the thread pass"), std::string::npos)
                << lathe.Status();
            EXPECT_EQ(lathe.Status().find("stopped"), std::string::npos) << lathe.Status();
            ASSERT_TRUE(lathe.s.Mdi("M5"));
            ASSERT_TRUE(lathe.Settle()) << lathe.Status();
        }
}

// Run from here into a G96 line: the lines before it asked for the surface speed, and the
// spindle is asked for it as their own S word asks it. The speed sent is the surface speed's
// at the radius the tool stands at, and it follows the radius over the cut; the operator's
// speed of before is not kept.
TEST(SpindleFeeds, RunFromHereIntoAG96LineTurnsAtTheProgramsSurfaceSpeed)
{
    Lathe lathe(false, false, false);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    lathe.Turn(true);
    lathe.FollowCommand();
    MotionEngine& e = *lathe.s.engine;
    for (const char* line : {"G0 X20 Z2", "G97 S300", "M3"})
    {
        ASSERT_TRUE(lathe.s.Mdi(line));
        ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    }
    ASSERT_NEAR(e.Spindle.RequestedSpeed, 300.0, 1e-6);
    std::string text;
    for (const char* line : {"G0 X20 Z2", "G96 S200", "M3", "G1 X13 F30", "G0 X21", "G0 Z5", "M30"})
        text += std::string(line) + "\n";
    const std::string path = (lathe.s.folder.dir / "GCode" / "css.tap").string();
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_TRUE(lathe.s.machine->LoadFile(path));
    ASSERT_TRUE(lathe.TickUntil([&] { return e.ToolPathRegenerating == 0; }) && lathe.Settle());

    platform::PreparationMoveHandler kept =
        platform::SetPreparationMoveHandler([](platform::PreparationMoveChoice&) { return 1; });
    e.RunFromHere(3);
    ASSERT_TRUE(lathe.TickUntil([&] { return e.Run.PrepMovePending != 0; })) << lathe.Status();
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    auto cssAt = [](double radius) { return 200.0 * 1000.0 / (2.0 * std::numbers::pi * radius); };
    EXPECT_NEAR(e.SpindleSpeedRequest, 200.0, 1e-9) << "what the S word's macro asks";
    EXPECT_NEAR(e.Spindle.RequestedSpeed, cssAt(20.0), 0.5) << "the speed sent at X20, before Cycle Start";
    // The preparation move, then the line: the speed follows the radius to X13.
    lathe.s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(lathe.Settle()) << lathe.Status();
    lathe.s.view->PostButtonCode(CodeCycleStart);
    double fastest = 0;
    ASSERT_TRUE(lathe.TickUntil(
        [&]
        {
            const double x = lathe.Position(AxisX);
            if (x > 13.2 && x < 19.8)
            {
                EXPECT_NEAR(e.Spindle.RequestedSpeed, cssAt(x), cssAt(x) * 0.02) << "at X" << x;
            }
            fastest = std::max(fastest, e.Spindle.RequestedSpeed);
            return x < 13.001;
        }))
        << lathe.Status();
    EXPECT_NEAR(fastest, cssAt(13.0), 20.0) << "regulated over the cut";
    platform::SetPreparationMoveHandler(kept);
    ASSERT_TRUE(lathe.Settle(900)) << lathe.Status();
}

} // namespace spindle_feeds
