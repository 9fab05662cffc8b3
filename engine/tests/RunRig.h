#pragma once
// A machine that runs G-code programs from end to end: an engine over the
// interpreter's own record, in its own program folder, on the simulated driver or
// the virtual motion device with a manual clock. It ticks the engine as the main
// view's timer would and records the line id of every ring slot written.

#include "engine/tests/EngineRig.h"

#include "platform/core/Files.h"
#include "platform/core/VirtualMotionDevice.h"
#include "platform/core/tests/TempFolder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support
{

// Cycle Start offered a preparation move back to where the run stood: its panel answered OK
// ("Press Cycle Again"), or left unanswered, which cancels it.
inline bool OfferedAPreparationMove(const MotionEngine& e)
{
    const std::string text = e.StatusLine();
    return text == "Press Cycle Again to start program.." ||
           text.rfind(" Preparation move cancelled", 0) == 0;
}

// The demo program every installation carries.
inline std::string DemoProgramPath()
{
    return std::string(CORVANE_SOURCE_DIR) + "/resources/GCode/Demo.tap";
}
struct RunRig : EngineRig
{
    enum class Driver
    {
        Simulated,
        VirtualDevice,       // on a manual clock: each tick runs what was filled
        VirtualDeviceThread, // on its own real-time thread, as in the program
    };

    // settings, when given, fills the profile before the engine reads it; folder, when
    // given, is the program folder (a machine started again in it finds what it saved).
    explicit RunRig(Driver driver = Driver::Simulated, double stepsPerUnit = 100.0,
                    const std::function<void(XmlProfile&)>& settings = nullptr,
                    const std::string& folder = {})
        : EngineRig(Options().InFolder(folder).Before(
              [&](EngineRig& r)
              {
                  // A fresh interpreter record for every machine, at the interpreter's defaults.
                  ::InitInterpreter(*r.setup);
                  if (settings) settings(*r.profile);
              }))
    {
        // A profile that names "PulseSpeed" starts the kernel at its frequency, as the
        // program's start does.
        if (const int pulseSpeed = profile->GetInt("Preferences", "PulseSpeed", -1); pulseSpeed >= 0)
        {
            engine->PulseSpeed = pulseSpeed;
            engine->KernelFrequency = MotionEngine::KernelFrequencyOf(pulseSpeed);
            block->KernelHz = static_cast<int32_t>(engine->KernelFrequency);
        }
        if (driver != Driver::Simulated)
        {
            device = platform::RegisterVirtualMotionDevice(&deviceToken);
            device->ManualClock = driver == Driver::VirtualDevice;
            engine->StartUp();
        }
        else
            engine->NoDriver = 1;
        // Out of the emergency the I/O configuration load leaves, ready to move.
        DriverBlock& b = *block;
        b.IoConfigured = 1;
        b.Emergency = 0;
        b.EmergencyReason = 0;
        b.DialogOpen = 0;
        b.ResyncRequest = 0;
        b.PlannerFillLimit = 20;
        for (int a = 0; a < 6; ++a)
        {
            b.Axes[a].Enabled = 1;
            engine->StepsPerUnit[a] = stepsPerUnit;
            engine->Fill.QuarterStep[a] = 0.25 / stepsPerUnit;
        }
        engine->PublishPlannerSettings();
        engine->Planner.SetMaxAcceleration(2000.0);
        engine->IgnoreToolChange = false; // stop the spindle and wait for Cycle Start
        engine->OnExecuteLine = [this](const std::string& text, int32_t n)
        {
            Executed.push_back(text);
            ExecutedNumbers.push_back(n);
        };
    }
    ~RunRig()
    {
        // The kernel thread ends before the block it works on goes.
        if (device && engine) engine->StopDriverTimer();
        engine.reset();
        if (device) platform::UnregisterDevice(deviceToken);
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // One tick of the view's timer; the virtual device then runs what was filled.
    void Tick()
    {
        DriverBlock& b = *block;
        const int32_t from = b.RingWrite;
        engine->Update();
        const int32_t to = b.RingWrite;
        if (!(to == 0 && RingEmpty(b) && from != 0)) SlotsWritten += (to - from) & RingIndexMask;
        // A rewind sets both indices to 0 with nothing to take from the ring.
        if (!(to == 0 && RingEmpty(b) && from != 0))
            for (int32_t i = from; i != to; i = (i + 1) & RingIndexMask)
            {
                if (b.Ring[i].LineId != 0 && (SlotLines.empty() || SlotLines.back() != b.Ring[i].LineId))
                    SlotLines.push_back(b.Ring[i].LineId);
                const int32_t* s = b.Ring[i].AxisSteps;
                if (b.Ring[i].OutputEvent == 0) SlotSteps.push_back({s[0], s[1], s[2]});
            }
        if (device && device->ManualClock) device->Advance(5 * static_cast<int64_t>(RingFilled(b)));
    }

    // Loads a program and ticks until its drawing run has ended.
    bool Load(const std::string& path)
    {
        if (!engine->LoadFile(path)) return false;
        for (int tick = 0; tick < 100000 && engine->ToolPathRegenerating; ++tick)
            Tick();
        Executed.clear();
        ExecutedNumbers.clear();
        return engine->ToolPathRegenerating == 0 && block->RunState == RunIdle;
    }

    bool AtRest() const { return engine->Planner.IsDone() && RingEmpty(*block) && engine->Actions.Empty(); }

    // Ticks until the run has ended and everything is at rest; each tool-change
    // pause is answered with Cycle Start. False when it did not end in time.
    bool RunToEnd(int maxTicks = 20000)
    {
        for (int tick = 0; tick < maxTicks; ++tick)
        {
            Tick();
            if (engine->Run.ToolChangeWait && AtRest())
            {
                ++ToolChangePauses;
                engine->CycleStart();
                continue;
            }
            if (block->RunState == RunIdle && !engine->Run.EndOfRun && !engine->Run.ToolChangeWait &&
                AtRest() && engine->Commands.OpCount == 0)
                return true;
        }
        return false;
    }

    std::shared_ptr<platform::VirtualMotionDevice> device;
    int deviceToken = 0;
    std::vector<std::string> Executed;
    std::vector<int32_t> ExecutedNumbers;
    std::vector<int32_t> SlotLines;                // line ids of the slots written, repeats folded
    std::vector<std::array<int32_t, 3>> SlotSteps; // X, Y, Z step targets of the motion slots written
    int ToolChangePauses = 0;
    int64_t SlotsWritten = 0; // ring slots the ticks have written
};

// A machine position in steps, X Y Z.
using StepPoint = std::array<int32_t, 3>;

// Where p lies against the move from a to b: Along, its share of the way (0 at a, 1 at b;
// held within the move when within is set), and p's offset per axis from the move's point
// at that share, in steps.
struct SegmentFoot
{
    double Along = 0.0;
    std::array<double, 3> Off{};
};
inline SegmentFoot FootOnSegment(const StepPoint& a, const StepPoint& b, const StepPoint& p, bool within)
{
    double d[3], q[3], len2 = 0.0, t = 0.0;
    for (size_t i = 0; i < 3; ++i)
    {
        d[i] = double(b[i]) - a[i];
        q[i] = double(p[i]) - a[i];
        len2 += d[i] * d[i];
        t += d[i] * q[i];
    }
    SegmentFoot foot;
    foot.Along = len2 > 0.0 ? t / len2 : 0.0;
    if (within) foot.Along = std::clamp(foot.Along, 0.0, 1.0);
    for (size_t i = 0; i < 3; ++i)
        foot.Off[i] = q[i] - foot.Along * d[i];
    return foot;
}

// The ways an operator or the machine interrupts a run, each of which the resume must take
// back exactly.
enum class Interruption
{
    FeedHold,
    Stop,
    ResetKey,   // Reset pressed while running, then Reset again
    EStopInput, // the driver reports its E-stop input: held, released, Reset
};

// The interruption's name as a parameterised case's name takes it, and as a sentence says it.
struct InterruptionNames
{
    const char* Id;
    const char* Text;
};
inline InterruptionNames NamesOf(Interruption how)
{
    switch (how)
    {
    case Interruption::FeedHold:
        return {"FeedHold", "Feed hold"};
    case Interruption::Stop:
        return {"Stop", "Stop"};
    case Interruption::ResetKey:
        return {"ResetKey", "the Reset key"};
    default:
        return {"EStopInput", "the E-stop input"};
    }
}
inline const char* IdOf(Interruption how)
{
    return NamesOf(how).Id;
}
inline const char* NameOf(Interruption how)
{
    return NamesOf(how).Text;
}
} // namespace testing_support
