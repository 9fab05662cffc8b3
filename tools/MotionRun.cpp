/*
 * Plays a G-code program through the engine against a virtual device and records what the device
 * did. RunMotionProgram copies the profile, builds a HeadlessMachine on the copy, and drives both
 * with one local tick function: the device advances a batch of kernel periods, then the engine
 * gets one Update. The ticks fill the slot list and the period counters, from which the result's
 * time methods and WriteMotionRun work. Program folder, profile name, box handler and view hooks
 * are process-wide, so two runs must not overlap. Teardown follows scope: machine first, then box
 * recorder, then scratch folder.
 */
#include "tools/MotionRun.h"

#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "engine/detail/HostServices.h"
#include "interpreter/Interpreter.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/VirtualMotionDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace
{
// A scratch program folder of its own, removed afterwards unless the caller named it.
struct ScratchFolder
{
    fs::path Path;
    bool Remove = false;
    explicit ScratchFolder(const std::string& wanted)
    {
        // A folder the caller names is created if needed and kept, because Remove stays false on
        // this path.
        if (!wanted.empty())
        {
            Path = wanted;
            fs::create_directories(Path);
            return;
        }
        // mkdtemp replaces the X's inside this string, so the pattern becomes the real folder
        // name. If it fails, Path stays empty, and that is how the caller learns there is no
        // folder.
        std::string pattern = (fs::temp_directory_path() / "corvane-motion-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            Path = pattern;
            Remove = true;
        }
    }
    ~ScratchFolder()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (Remove) fs::remove_all(Path, ec);
    }
};

// Answers every message box as told and keeps its text.
struct BoxRecorder
{
    std::mutex Lock;
    std::vector<std::string> Texts;
    platform::MessageBoxHandler Previous;
    // The handler captures this, so the recorder must stay where it was built until its destructor
    // puts the previous handler back.
    explicit BoxRecorder(int answer)
    {
        Previous = platform::SetMessageBoxHandler(
            [this, answer](const std::string& text, const std::string&, unsigned flags)
            {
                std::lock_guard<std::mutex> guard(Lock);
                Texts.push_back(text);
                return answer != 0 ? answer : platform::SafeAnswer(flags);
            });
    }
    ~BoxRecorder() { platform::SetMessageBoxHandler(Previous); }
};

// The engine and the device on the profile copy, started as the program starts them.
struct HeadlessMachine
{
    std::string PreviousFolder;
    std::unique_ptr<DriverBlock> Block;
    std::unique_ptr<InterpSetup> Setup;
    std::unique_ptr<XmlProfile> Profile;
    std::unique_ptr<MotionEngine> Engine;
    std::shared_ptr<platform::VirtualMotionDevice> Device;
    // Stays negative until a device is registered; the destructor unregisters only a token of 0 or
    // more.
    int DeviceToken = -1;

    HeadlessMachine(const fs::path& folder, const std::string& profileName)
    {
        PreviousFolder = platform::WorkingFolder();
        platform::SetWorkingFolder(folder.string());
        ::ProgramFolder = folder.string();
        ::ProfileName = profileName;
        g_View = ViewHooks{};
        g_ExitRequested = 0;
        // A fresh interpreter record for every machine, at the interpreter's defaults.
        Setup = std::make_unique<InterpSetup>();
        ::InitInterpreter(*Setup);
        // The engine is built on the block, the interpreter record and the profile, so these three
        // must exist before it and outlive it.
        Block = std::make_unique<DriverBlock>();
        Profile = std::make_unique<XmlProfile>((folder / (profileName + ".xml")).string());
        Engine = std::make_unique<MotionEngine>(*Block, *Setup, *Profile);
        MotionEngine& e = *Engine;
        const int pulseSpeed = Profile->GetInt("Preferences", "PulseSpeed", 0);
        e.PulseSpeed = pulseSpeed;
        e.KernelFrequency = MotionEngine::KernelFrequencyOf(pulseSpeed);
        Block->KernelHz = int32_t(e.KernelFrequency);
        Block->CurrentUnits = Profile->GetInt("Preferences", "Units", 0);
        Device = platform::RegisterVirtualMotionDevice(&DeviceToken);
        // The clock is made manual before StartUp, so that from the engine's first step time
        // passes only through Advance.
        Device->ManualClock = true;
        e.StartUp();
    }
    ~HeadlessMachine()
    {
        // The kernel stops before the block it works on goes.
        if (Engine && Engine->DriverStarted == 1) Engine->StopDriverTimer();
        // The engine is destroyed by hand here because the members would otherwise go only after
        // this body, when the device is already unregistered and the working folder changed back.
        Engine.reset();
        if (DeviceToken >= 0) platform::UnregisterDevice(DeviceToken);
        platform::SetWorkingFolder(PreviousFolder);
    }
};
} // namespace

double MotionRunResult::RunSeconds() const
{
    // A result returned before the machine was built still has frequency 0, which gives 0 seconds
    // instead of a division by zero.
    return KernelFrequency > 0 ? double(Periods) / KernelFrequency : 0.0;
}

double MotionRunResult::MotionSeconds() const
{
    if (KernelFrequency <= 0) return 0.0;
    // Each slot lasts five periods: 200 slots and 500 dwell periods at 1000 Hz give (1000 + 500) /
    // 1000 = 1.5 s.
    return (5.0 * double(Slots.size()) + double(DwellPeriods)) / KernelFrequency;
}

double MotionRunResult::WaitSeconds() const
{
    if (KernelFrequency <= 0 || Slots.empty()) return 0.0;
    // Period marks a slot's end, so 5 is added to take in the first slot itself. Slots ending at
    // 5, 10 and 40 span 40 periods; less 15 for the three slots and 10 of dwell, 15 periods were
    // waited.
    const int64_t span = Slots.back().Period - Slots.front().Period + 5; // periods
    const int64_t waited = span - 5 * static_cast<int64_t>(Slots.size()) - DwellPeriods;
    // DwellPeriods also counts dwells before the first slot or after the last, which lie outside
    // the span, so the difference can fall below zero and is then reported as no wait.
    return waited > 0 ? double(waited) / KernelFrequency : 0.0;
}

namespace
{
// The processor time this thread has used: a tick's own work, whatever else the
// computer runs meanwhile.
double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
} // namespace

MotionRunResult RunMotionProgram(const MotionRunOptions& options)
{
    MotionRunResult result;
    ScratchFolder scratch(options.ScratchFolder);
    if (scratch.Path.empty()) return result;
    // The stem names both the copy and the profile: "Mill.xml" gives "Mill", and HeadlessMachine
    // adds ".xml" again to find the same file.
    const std::string profileName = fs::path(options.ProfilePath).stem().string();
    std::error_code ec;
    fs::copy_file(options.ProfilePath, scratch.Path / (profileName + ".xml"),
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return result;
    {
        // The machine's own steps, before any edit makes them finer.
        XmlProfile copy((scratch.Path / (profileName + ".xml")).string());
        for (int a = 0; a < 6; ++a)
            result.ProfileStepsPerUnit[a] =
                platform::LeadingDouble(copy.GetString("Preferences", "Steps" + std::to_string(a), "1000"));
        if (options.EditProfile) options.EditProfile(copy);
        // The engine opens its own XmlProfile on this file, so the edits reach it only if they are
        // saved before the machine is built.
        copy.Save();
    }

    // Declared outside the machine's scope so that boxes raised during its start-up and its
    // teardown are caught too.
    BoxRecorder boxes(options.BoxAnswer);
    {
        HeadlessMachine m(scratch.Path, profileName);
        MotionEngine& e = *m.Engine;
        DriverBlock& b = *m.Block;
        platform::VirtualMotionDevice& device = *m.Device;
        result.KernelFrequency = device.KernelFrequency();
        result.NativeUnits = e.SetupUnits;
        for (int a = 0; a < 6; ++a)
        {
            result.StepsPerUnit[a] = e.ConfiguredSteps[a];
            result.MaxVelocity[a] = e.ConfiguredVelocity[a];
            result.MaxAcceleration[a] = e.ConfiguredAcceleration[a];
        }
        const int64_t periodsPerTick = result.KernelFrequency / 10;
        const int64_t maxPeriods = int64_t(options.MaxSeconds * result.KernelFrequency);
        bool running = false;
        auto tick = [&]
        {
            // One tick's worth of kernel periods, one at a time, so that every slot's
            // end is seen on the period it happened.
            for (int64_t p = 0; p < periodsPerTick; ++p)
            {
                const int32_t before = LoadRingIndex(b.RingRead);
                // Sampled before the period runs, so the period that brings the count down to zero
                // still counts as dwell.
                const bool dwelling = b.DwellCount > 0;
                device.Advance(1);
                // Periods spent on Reset and drawing move the device but are not counted, so
                // Periods starts from 0 at Cycle Start.
                if (!running) continue;
                ++result.Periods;
                if (dwelling) ++result.DwellPeriods;
                if (LoadRingIndex(b.RingRead) != before)
                {
                    // The read index has moved past the finished slot, so its line id is taken
                    // from the old index, before Update gets its turn with the ring. Periods is
                    // already incremented: a slot finishing in the fifth period is recorded as 5.
                    CompletedSlot slot{result.Periods, {}, b.Ring[before & RingIndexMask].LineId};
                    for (int a = 0; a < 6; ++a)
                        slot.Steps[a] = b.Axes[a].Position;
                    result.Slots.push_back(slot);
                }
            }
            // Read before Update, which may end the drawing, so that the tick that finishes it is
            // still timed as a drawing tick.
            const bool drawing = e.ToolPathRegenerating != 0;
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuSeconds();
            e.Update();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpu = ThreadCpuSeconds() - cpuStart;
            double& worst = running ? result.WorstTickSeconds : result.WorstDrawingTickSeconds;
            // The ticks after Reset are neither drawing nor running and leave both worst times
            // alone.
            if (drawing || running) worst = std::max(worst, seconds);
            if (running)
            {
                result.TickSeconds.push_back(seconds);
                result.WorstTickCpuSeconds = std::max(result.WorstTickCpuSeconds, cpu);
            }
        };

        // Out of the start-up emergency, as the operator's Reset does.
        e.Reset();
        for (int i = 0; i < 5; ++i)
            tick();
        if (b.Emergency)
        {
            result.Status = e.StatusLine();
            std::lock_guard<std::mutex> guard(boxes.Lock);
            result.Boxes = boxes.Texts;
            return result;
        }

        // Loading draws the program first; the run waits for the drawing to end.
        if (e.LoadFile(options.ProgramPath))
        {
            // The cap of 2000 ticks keeps an endless drawing from hanging the caller; a drawing
            // still going then leaves Loaded false and the program is not started.
            for (int i = 0; i < 2000 && e.ToolPathRegenerating; ++i)
                tick();
            result.Loaded = e.ToolPathRegenerating == 0;
            for (int i = 0; result.Loaded && i < e.DisplayRecordCount; ++i)
                e.Display.GetRecord(&result.Drawn.emplace_back(), i);
        }
        if (result.Loaded)
        {
            for (int a = 0; a < 6; ++a)
                result.StartSteps[a] = b.Axes[a].Position;
            e.CycleStart();
            // If Cycle Start was refused, the state is not running, the loop below is skipped and
            // Ended stays false.
            result.Started = b.RunState == RunRunning;
            running = result.Started;
            // The limit is tested between ticks, so a run can pass it by less than one tick.
            // Running out of time leaves Ended false.
            while (running && result.Periods < maxPeriods)
            {
                tick();
                // The operator acts before the rest test, so work it queues in this tick already
                // counts against being at rest.
                const bool operatorBusy = options.Operator && options.Operator(e, result);
                const bool atRest = e.Planner.IsDone() && RingEmpty(b) && e.Actions.Empty();
                // A tool change waits until the operator presses Cycle Start again.
                if (e.Run.ToolChangeWait && atRest &&
                    e.StatusLine().find("Press CycleStart after Tool Change") != std::string::npos)
                {
                    ++result.ToolChanges;
                    e.CycleStart();
                    continue;
                }
                // An idle state alone is not the end: the planner, ring, actions and command list
                // must be empty as well, and the operator must have nothing left to do.
                if (b.RunState == RunIdle && !e.Run.EndOfRun && !e.Run.ToolChangeWait && atRest &&
                    e.Commands.OpCount == 0 && !operatorBusy)
                {
                    result.Ended = true;
                    break;
                }
            }
        }
        result.Status = e.StatusLine();
    }
    // Taken after the machine is gone, so the list includes boxes shown while it shut down.
    std::lock_guard<std::mutex> guard(boxes.Lock);
    result.Boxes = boxes.Texts;
    return result;
}

bool WriteMotionRun(const MotionRunResult& result, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    for (const CompletedSlot& s : result.Slots)
        std::fprintf(out, "%lld %d %d %d %d %d %d %d\n", static_cast<long long>(s.Period), s.Steps[0],
                     s.Steps[1], s.Steps[2], s.Steps[3], s.Steps[4], s.Steps[5], s.LineId);
    std::fprintf(out, "# loaded %d started %d ended %d\n", result.Loaded, result.Started, result.Ended);
    std::fprintf(out, "# kernel_hz %d slots %zu\n", result.KernelFrequency, result.Slots.size());
    std::fprintf(out, "# run_seconds %.6f motion_seconds %.6f dwell_seconds %.6f wait_seconds %.6f\n",
                 result.RunSeconds(), result.MotionSeconds(),
                 result.KernelFrequency > 0 ? double(result.DwellPeriods) / result.KernelFrequency : 0.0,
                 result.WaitSeconds());
    std::fprintf(out, "# tool_changes %d\n", result.ToolChanges);
    for (const std::string& box : result.Boxes)
        std::fprintf(out, "# box %s\n", box.c_str());
    std::fprintf(out, "# status %s\n", result.Status.c_str());
    // fclose writes out what is still buffered, so a failure of that last write makes the result
    // false.
    return std::fclose(out) == 0;
}
