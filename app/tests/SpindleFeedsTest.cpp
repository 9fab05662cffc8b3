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
#include "engine/SettingsTable.h"
#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/MotionDevice.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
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
            if (handRun_) return Rpm;
            const int cw = cw_.load();
            return cw >= 0 && cw < int(OutputSignalCount) && b.Outputs[cw].Activate != 0 ? Rpm : 0.0;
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

    // One main-loop pass: on the manual clock the device a tick of periods on, on its own
    // thread a tick of real time; then the position is sampled.
    void Tick()
    {
        platform::VirtualMotionDevice& d = *device_;
        if (!realTime_) d.Advance(d.KernelFrequency() / 10);
        s.view->ServiceTick();
        QCoreApplication::processEvents();
        if (realTime_)
        {
            next_ = std::max(next_ + std::chrono::milliseconds(100), std::chrono::steady_clock::now());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_ - std::chrono::steady_clock::now());
            QTest::qWait(std::max<int>(1, int(left.count())));
        }
        else
            QTest::qWait(1);
        const DriverBlock& b = s.engine->Block;
        samples.push_back({b.DriverCounter, b.Axes[AxisX].Position / Steps, b.Axes[AxisZ].Position / Steps});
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

    ScriptStart s;
    std::vector<Sample> samples;

  private:
    bool realTime_, handRun_;
    bool started_ = false;
    int token_ = -1;
    std::shared_ptr<platform::VirtualMotionDevice> device_;
    std::atomic<bool> turning_{false};
    std::atomic<int> cw_{-1};
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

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
                if (expected.moves)
                {
                    EXPECT_NEAR(lathe.Position(AxisX), 21.0, 0.002) << "the run went on to its end: " << said;
                    EXPECT_NEAR(lathe.Position(AxisZ), 5.0, 0.002) << "the run went on to its end: " << said;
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
                EXPECT_NEAR(CruiseSpeed(lathe.samples, first, feed, hz), feed.perTurn * Rpm / 60.0,
                            feed.perTurn * Rpm / 60.0 * 0.02)
                    << said;
                EXPECT_EQ(said.find("refused"), std::string::npos) << said;
                EXPECT_EQ(said.find(UnseenText), std::string::npos) << said;
            }
            else
            {
                EXPECT_LE(FedPastStart(lathe.samples, first, feed), 0.002) << "no feed without its spindle";
                EXPECT_EQ(said, expected.why);
            }
            // The next case starts with the spindle standing, as the operator leaves it.
            ASSERT_TRUE(lathe.s.Mdi("M5"));
            lathe.Turn(false);
            ASSERT_TRUE(lathe.Settle()) << lathe.Status();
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
    {"SpinAverage",
     "how index periods average into the measured speed; the sweep's spindle turns at one speed"},
    {"SpinP",
     "closed-loop gain: the loop regulates the speed asked for, the feed follows what is measured or asked"},
    {"SpinI", "closed-loop gain, as SpinP"},
    {"SpinD", "closed-loop gain, as SpinP"},
    {"SpinClosed", "the closed loop, as SpinP"},
    {"SpinInc", "the step of the operator's speed buttons: a new S, as S400 and S0 are"},
    {"OVSpinInc", "the step of the spindle override buttons: a new speed asked for"},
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

// Feed hold during a thread pass says, as the hold is taken, that the thread is spoiled where
// it stops (a pass cannot be taken up on its helix); Cycle Start goes on from there to the end
// of the run. In a program and from the MDI line. A feed held in G95 says the usual.
TEST(SpindleFeeds, FeedHoldInAThreadPassSaysTheThreadIsSpoiled)
{
    Lathe lathe(false, true, false);
    ASSERT_TRUE(lathe.Start()) << lathe.Status();
    lathe.Turn(true);
    auto spoiled = [&] { return lathe.Status().find("thread is spoiled") != std::string::npos; };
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
}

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

} // namespace spindle_feeds
