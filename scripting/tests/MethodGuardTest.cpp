// The script guard and the threads of the script functions. During a simulation or a
// tool-path regeneration run every guarded method leaves the engine, the driver block,
// the interpreter's record, the profile and the files as they were and gives its
// stated answer. Each method runs on the thread its row names: a script on a thread
// of its own calls them while the test's thread serves the carried calls.

#include "MethodRig.h"

#include "platform/core/MessageBox.h"
#include "scripting/ScriptObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace scripting::test
{
namespace
{

using basic::HostType;
using basic::Value;

// Gives one plain value for each parameter type. None is zero or empty, so a method that slipped
// past the guard would have something to write. The text names the file the guard test puts in the
// program folder, and types without a case of their own get 1.
Value ArgumentFor(HostType t)
{
    switch (t)
    {
    case HostType::Double:
        return Value::Double(1.5);
    case HostType::Bool:
        return Value::Boolean(true);
    case HostType::Text:
        return Value::String("part.tap");
    case HostType::UShort:
        return Value::Integer(888);
    default:
        return Value::Integer(1);
    }
}

// What the guard must keep: the shared records byte for byte, the files of the program
// folder and what they hold, and the engine's program and script values.
struct Snapshot
{
    // Copies everything at the moment of construction, so a test takes one before the call, one
    // after it, and compares the two.
    explicit Snapshot(MethodRig& r)
    {
        // The strings serve as byte buffers. Comparing whole records also catches a change in a
        // field that no check names.
        block.resize(sizeof(DriverBlock));
        std::memcpy(block.data(), &r.B(), sizeof(DriverBlock));
        setup.resize(sizeof(InterpSetup));
        std::memcpy(setup.data(), &r.E().Setup, sizeof(InterpSetup));
        // Folders are entered as well as files, so a newly made empty folder shows up as a
        // difference too.
        for (const auto& f : std::filesystem::recursive_directory_iterator(r.machine.folder.Path()))
            files[f.path().string()] = f.is_regular_file() ? ReadText(f.path().string()) : "(folder)";
        // The bars keep neighbouring values apart, so text moving from one to the next cannot
        // produce the same string.
        engine = r.E().Job.ProgramPath + "|" + r.E().Job.LoadedFileName + "|" +
                 std::to_string(r.E().Run.RunAfterLoad) + "|" +
                 std::to_string(r.E().ScriptKept.LastCoordinates[0].load()) + "|" +
                 std::to_string(r.E().Digitise.IsOpen()) + "|" + r.E().StatusLine();
        // Of the profile only these two Preferences entries are compared here, with "?" as the
        // value for a missing one.
        profile = r.E().Profile.GetString("Preferences", "Layout", "?") +
                  r.E().Profile.GetString("Preferences", "GPath", "?");
    }
    // The defaulted comparison covers every member, so a value added to the struct is compared
    // without further work.
    bool operator==(const Snapshot&) const = default;
    std::string block, setup, engine, profile;
    std::map<std::string, std::string> files;
};

TEST(ScriptGuard, GuardedMethodsChangeNothingDuringSimulationAndRegeneration)
{
    for (const char* run : {"simulation", "regeneration"})
        for (const ScriptMethod& m : ScriptMethods())
        {
            if (!m.Guarded) continue;
            // A new rig for each method and run, so nothing one call leaves behind can hide or
            // cause a difference in the next.
            MethodRig r;
            r.machine.Write("part.tap", "G0 X1\nM30\n");
            // Answers the rig holds ready for a method that does ask. With 9 waiting, a Question
            // that got past the guard would return 9 instead of its guard answer.
            r.addons = {{"part.tap", r.machine.folder.Path()}};
            r.number = 9;
            r.coordinates = {1, 2, 3, 4};
            // The flag goes up before the first snapshot, so raising it belongs to the starting
            // state and does not count as a change.
            if (std::string(run) == "simulation")
                r.E().SimulationFlag = 1;
            else
                r.E().ToolPathRegenerating = 1;
            const Snapshot before(r);
            std::vector<Value> args;
            for (HostType t : m.Signature.Params)
                args.push_back(ArgumentFor(t));
            const Value answer = r.Call(m.Name(), args);
            EXPECT_TRUE(Snapshot(r) == before) << m.Name() << " during a " << run << " run";
            // Prompts and shown add-ons lie outside the snapshot, so they are checked on their
            // own.
            EXPECT_TRUE(r.prompts.empty() && r.shownAddon.empty()) << m.Name();
            // Both answers are formatted for the method's declared result type, so they are
            // compared as that type and not by how each value happens to be stored.
            EXPECT_EQ(FormatForType(answer, m.Signature.Result),
                      FormatForType(GuardResult(m), m.Signature.Result))
                << m.Name();
        }
}

TEST(ScriptGuard, OutsideTheRunsTheGuardedMethodsAct)
{
    // The counterpart of the test above: with neither flag raised the same kind of call has its
    // effect, so the unchanged snapshots there come from the guard and not from methods that do
    // nothing.
    MethodRig r;
    const std::string file = r.machine.Write("part.tap", "G0 X1\nM30\n");
    r.number = 9;
    EXPECT_EQ(r.Number("Question", {Value::String("?")}), 9.0);
    r.Call("SystemWaitFor", {Value::Integer(2)});
    // The argument is a bit number: 2 gives 1 << 2 = 4.
    EXPECT_EQ(r.B().ScriptWaitMask, 4);
    r.Call("LoadFile", {Value::String(file)});
    EXPECT_EQ(r.E().Job.ProgramPath, file);
}

// Records the thread each handler runs on.
class ThreadProbe final : public ScriptObject
{
  public:
    using ScriptObject::ScriptObject;
    // Keyed by name, so a method called several times, such as CloseTeachFile, keeps only the
    // thread of its last call.
    std::map<std::string, std::thread::id> Seen;

  protected:
    // Handlers run on both the script's thread and the test's, so the map needs the lock. It is
    // released before the handler starts; a handler that waits then holds up no other thread's
    // entry.
    void Dispatch(const ScriptMethod& method, basic::HostCall& call) override
    {
        {
            std::lock_guard lk(m_Lock);
            Seen[std::string(method.Name())] = std::this_thread::get_id();
        }
        ScriptObject::Dispatch(method, call);
    }

  private:
    std::mutex m_Lock;
};

TEST(ScriptThreadsOfMethods, EachMethodRunsWhereItsRowSays)
{
    MethodRig r;
    platform::ScriptedResponder boxes;
    ThreadProbe probe(&r.E());
    const char* script = R"BAS(
d = GetDRO(25) : SetDRO 25, 1 : d = GetOEMDRO(1000) : SetOEMDRO 1000, 1 : s = GetDROString(0)
d = GetUserDRO(1000) : SetUserDRO 1000, 2 : b = GetLED(1) : b = GetOEMLed(1) : n = GetUserLED(1000)
SetUserLED 1000, 1 : DoButton 3 : DoOEMButton 5 : SetButtonText "x" : SetTicker 1, "t" : SetUserLabel 1, "u"
n = GetPage() : SetPage 2 : ToggleScreens : LoadStandardLayout : LoadWizard "none" : SaveWizard : n = IsWiz()
StartVideo
Code "(comment)" : LoadFile "missing.tap" : LoadRun "missing.tap" : RunFile : RunProgram "x" : s = FileName()
n = IsStopped() : n = IsLoading() : n = QueueDepth() : SystemWaitFor 0 : d = Param1() : d = Param2() : d = Param3()
d = GetVar(1) : SetVar 1, 2 : b = IsFirst() : SetTriggerMacro 1 : n = OpenTeachFile("t.tap") : CloseTeachFile
n = AppendTeachFile("t.tap") : CloseTeachFile : n = OpenSubroutineFile("s.tap") : CloseTeachFile
OpenSubFile "s.tap" : CloseTeachFile : LoadTeachFile : OpenDigFile : CloseDigFile
d = MinX() : d = MaxX() : d = MinY() : d = MaxY() : SetIJMode 0 : n = GetIJMode() : n = RetractMode()
n = IsDiameter() : SetFormula "x", 0
Message "m" : HelpAbout : d = Question("q") : s = AskTextQuestion("t") : GetCoord "c"
d = GetXCoor() : d = GetYCoor() : d = GetZCoor() : d = GetACoor() : PlayWave "none.wav" : Speak "s"
d = Random() : d = Round(1) : d = roun(1) : d = nFmt(1, 2) : SetTimer 1 : d = GetTimer(1) : Sleep 1 : VBTest
)BAS";
    // Both folders are made before the script starts, so they exist when it opens its teach and
    // subroutine files.
    std::filesystem::create_directories(r.machine.File("GCode"));
    std::filesystem::create_directories(r.machine.File("Subroutines"));
    std::atomic<bool> done{false};
    ScriptRun run;
    std::thread::id scriptThread;
    // The script needs a thread of its own: on the test's thread both expected ids would be equal
    // and the check below would prove nothing.
    std::thread runner(
        [&]
        {
            scriptThread = std::this_thread::get_id();
            run = MethodRig::RunWith(probe, script);
            done = true;
        });
    // Serves the calls carried to this thread until the script is done. The join comes before the
    // assertions, because a failed one leaves the function, and destroying a thread that is still
    // joinable ends the process.
    const bool ended = r.machine.ui.RunUntil([&] { return done.load(); });
    runner.join();
    ASSERT_TRUE(ended);
    ASSERT_EQ(run.Status, basic::StatusOk) << run.Error.Description << " line " << run.Error.Line;
    int checked = 0;
    // After the join nothing else writes to Seen, run or scriptThread, so they are read without a
    // lock.
    for (const auto& [name, thread] : probe.Seen)
    {
        const ScriptMethod* m = FindScriptMethod(name);
        const std::thread::id expected =
            m->Thread == RunsOn::UiThread ? std::this_thread::get_id() : scriptThread;
        EXPECT_EQ(thread, expected) << name;
        ++checked;
    }
    // Every method the script names was reached (a bare name first on a line would be a label).
    for (const ScriptMethod& m : ScriptMethods())
        if (m.Handler != &RecordCall && std::string_view(script).find(m.Name()) != std::string_view::npos)
        {
            EXPECT_TRUE(probe.Seen.count(std::string(m.Name()))) << m.Name() << " was not reached";
        }
    // Counts distinct methods, since Seen has one entry per name. It keeps the loop above from
    // passing on an empty map, and it must change when the script gains or loses a method.
    EXPECT_EQ(checked, 77);
}

} // namespace
} // namespace scripting::test
