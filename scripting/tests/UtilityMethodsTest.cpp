// The script functions that talk to the operator, the number helpers and the script
// timers, on a real engine. The rounding helpers are held against what coreutils'
// printf writes for the same formats.

#include "MethodRig.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Sound.h"
#include "scripting/UtilityMethods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

namespace scripting::test
{
namespace
{

using basic::Value;

// The exact value as printf(1) reads it: hexadecimal, so no digit is lost on the way.
std::string Exact(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::hex);
    return (std::signbit(value) ? "-0x" : "0x") + std::string(buf, end);
}

// What printf(1) writes for one number, in the C locale.
std::string Printf(const std::string& format, double value)
{
    static const ScratchFolder scratch;
    const ProcessResult r = RunProcess({"printf", format, Exact(value)}, scratch.Path(), {"LC_ALL=C"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    return r.Out;
}

double ReadBack(const std::string& text)
{
    double v = 0;
    EXPECT_TRUE(platform::ParseDouble(text, v)) << text;
    return v;
}

const double Values[] = {2.5,     0.125,    -1.23456789, 1e15 + 0.3, 123.456789012345,
                         0.00005, -0.00005, -2.5e-10,    1e22,       99.99995,
                         -0.0,    3.0};

TEST(UtilityMethods, RounAndNFmtReadBackWhatPrintfWrites)
{
    MethodRig r;
    for (double x : Values)
    {
        EXPECT_EQ(r.Number("roun", {Value::Double(x)}), ReadBack(Printf("%.4f", x))) << x;
        for (int places = -1; places <= 10; ++places)
        {
            const int used = places < 0 || places > 9 ? 9 : places;
            const std::string format = "%." + std::to_string(used) + "f";
            const std::string printed = Printf(format, x);
            EXPECT_EQ(FormatLikePrintf(x, used), printed) << format << " " << x;
            EXPECT_EQ(r.Number("nFmt", {Value::Double(x), Value::Integer(int16_t(places))}),
                      ReadBack(printed))
                << format << " " << x;
        }
    }
}

TEST(UtilityMethods, GetDROStringIsTheDroAsPrintfWritesItWithItsSign)
{
    MethodRig r;
    for (double x : {12.5, -0.00004, 0.0, 1234567.123456, -3.99999})
    {
        r.E().RotaryRadius[0] = x; // DRO 825
        EXPECT_EQ(r.Text("GetDROString", {Value::Integer(25)}), Printf("%+1.4f", x)) << x;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.E().RotaryRadius[0] = nan;
    EXPECT_EQ(r.Text("GetDROString", {Value::Integer(25)}), "+nan");
    r.E().RotaryRadius[0] = -HUGE_VAL;
    EXPECT_EQ(r.Text("GetDROString", {Value::Integer(25)}), "-inf");
}

TEST(UtilityMethods, RoundCutsToFourPlacesTowardZero)
{
    MethodRig r;
    const struct
    {
        double In, Out;
    } cases[] = {{1.23456, 1.2345}, {-1.23456, -1.2345}, {0.99999, 0.9999}, {-0.00009, 0.0}, {5.0, 5.0}};
    for (const auto& c : cases)
        EXPECT_EQ(r.Number("Round", {Value::Double(c.In)}), c.Out) << c.In;
    EXPECT_TRUE(std::isnan(r.Number("Round", {Value::Double(std::nan(""))})));
    EXPECT_EQ(r.Number("Round", {Value::Double(1e300)}), 1e300);
}

TEST(UtilityMethods, TimersFollowTheKernelCounter)
{
    MethodRig r;
    r.E().KernelFrequency = 25000.0;
    r.B().DriverCounter = 1000;
    r.Call("SetTimer", {Value::Integer(24)});
    r.Call("SetTimer", {Value::Integer(25)}); // no timer 25: nothing
    r.B().DriverCounter = 1000 + 2 * 25000;
    EXPECT_EQ(r.Number("GetTimer", {Value::Integer(24)}), 2.0);
    EXPECT_EQ(r.Number("GetTimer", {Value::Integer(25)}), 0.0);
    EXPECT_EQ(r.Number("GetTimer", {Value::Integer(-1)}), 0.0);
    // The counter wraps; the time since the mark does not.
    r.B().DriverCounter = INT32_MAX - 99;
    r.Call("SetTimer", {Value::Integer(0)});
    r.B().DriverCounter = INT32_MIN + 150;
    EXPECT_EQ(r.Number("GetTimer", {Value::Integer(0)}), 250.0 / 25000.0);
}

TEST(UtilityMethods, MessageSetsTheStatusLineQuietly)
{
    MethodRig r;
    r.E().StatusChanged = 0;
    r.Call("Message", {Value::String("Probe ready")});
    EXPECT_EQ(r.E().StatusLine(), "Probe ready");
    EXPECT_EQ(r.E().StatusChanged, 0);
}

TEST(UtilityMethods, QuestionsAndCoordinatesAnswerWhatTheOperatorLeft)
{
    MethodRig r;
    r.number = 7.25;
    EXPECT_EQ(r.Number("Question", {Value::String("Depth?")}), 7.25);
    EXPECT_EQ(r.dialogOpenSeen, 1);
    EXPECT_EQ(r.B().DialogOpen, 0);

    r.text = "T5";
    EXPECT_EQ(r.Text("AskTextQuestion", {Value::String("Tool?")}), "T5");
    r.text.reset(); // closed without OK
    EXPECT_EQ(r.Text("AskTextQuestion", {Value::String("Tool?")}), "");

    r.dialogOpenSeen = -1;
    r.coordinates = {1.5, -2, 3, 90};
    r.Call("GetCoord", {Value::String("Centre")});
    EXPECT_EQ(r.dialogOpenSeen, 1);
    EXPECT_EQ(r.B().DialogOpen, 0);
    const ScriptRun run = r.Run("Print GetXCoor(); \" \"; GetYCoor(); \" \"; GetZCoor(); \" \"; GetACoor()");
    EXPECT_EQ(run.Output, "1.5 -2 3 90\n");
    EXPECT_EQ(r.prompts, (std::vector<std::string>{"Depth?", "Tool?", "Tool?", "Centre"}));
}

TEST(UtilityMethods, HelpAboutShowsTheScriptEngineText)
{
    MethodRig r;
    platform::ScriptedResponder boxes;
    r.Call("HelpAbout");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Vexa1 Script Engine Implementation 1.0"});
}

TEST(UtilityMethods, PlayWavePlaysFromTheProgramFolderOnlyWithSoundsOn)
{
    MethodRig r;
    if (!ProgramOnPath("sox")) GTEST_SKIP() << "sox makes the sound file";
    const ProcessResult made = RunProcess(
        {"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", "Beep.wav", "synth", "0.05", "sine", "880"},
        r.machine.folder.Path());
    ASSERT_EQ(made.Exit, 0) << made.Err;
    platform::SoundRecorder output;
    const std::string before = platform::WorkingFolder();
    r.E().Sounds = false;
    r.Call("PlayWave", {Value::String("Beep.wav")});
    platform::WaitForSound();
    EXPECT_TRUE(output.Played().empty());
    r.E().Sounds = true;
    r.Call("PlayWave", {Value::String("Beep.wav")});
    r.Call("PlayWave", {Value::String(std::string("Beep.wav\0x", 10))});
    platform::WaitForSound();
    const auto played = output.Played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].Rate, 8000);
    EXPECT_EQ(played[0].Samples.size(), 400u);
    EXPECT_EQ(platform::WorkingFolder(), before);
}

TEST(UtilityMethods, RandomAndSpeakAnswerAtOnce)
{
    MethodRig r;
    for (int i = 0; i < 100; ++i)
    {
        const double x = r.Number("Random");
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
    }
    const ScriptRun run = r.Run("Speak \"hello\"\nPrint \"done\"");
    EXPECT_EQ(run.Output, "done\n");
}

// A macro that waits for the spindle to spin up waits; a stop of the script ends the
// wait at once, and the statements after it do not run. A lower bound on the wait, and
// for the stop a bound far beyond any load yet well short of the wait asked for.
TEST(UtilityMethods, SleepWaitsAndAStopEndsTheWait)
{
    using Clock = std::chrono::steady_clock;
    MethodRig r;
    const Clock::time_point start = Clock::now();
    const ScriptRun run = r.Run("DoSpinCW\nSleep 400\nPrint \"spun up\"\nSleep -5\nSleep 0");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(run.Output, "spun up\n");

    // The stop comes once the script has said it waits: a stop asked for before the
    // Sleep would end the script as well, so the bound below cannot flake either way.
    basic::Module module("test");
    module.AddObject(r.object);
    module.AddCode(ScriptPrelude());
    module.AddCode("Print \"waiting\"\nSleep 32767\nPrint \"after\"\n");
    std::atomic<bool> waiting{false}, after{false};
    module.SetMessageCallback([&](std::string_view line, int)
                              { (line == "waiting" ? waiting : after).store(true); });
    ASSERT_EQ(module.Compile(), basic::StatusOk);
    int32_t status = 0;
    const Clock::time_point begun = Clock::now();
    std::thread runner([&] { status = module.Run(); });
    while (!waiting.load() && Clock::now() - begun < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point stopped = Clock::now();
    module.Stop();
    runner.join();
    EXPECT_TRUE(waiting.load());
    EXPECT_EQ(status, basic::StatusStopped);
    EXPECT_FALSE(after.load());
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(20)) << "the 32.767 s wait ran on";
}

} // namespace
} // namespace scripting::test
