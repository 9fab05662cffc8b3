#pragma once
// The whole program started offscreen from a scratch program folder with Probe in
// its "PlugIns", on the virtual motion device with a manual clock (or, for a rig on the
// real clock, the device on its own thread as in the program): the test ticks the
// program, answers the host's boxes and file prompts and Probe's dialogs, and records
// the lines and buttons Probe hands to the host.

#include "app/tests/AppStart.h"

#include "app/MdiLine.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/VirtualMotionDevice.h"
#include "scripting/PlugInManager.h"
#include "engine/detail/HostServices.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace probe_test
{

// What Probe hands to the host, in order; the rig passes each on to the real host.
struct HandedOver
{
    std::vector<std::string> Lines;
    std::vector<int> Buttons;
};
inline HandedOver* g_HandedOver = nullptr;

inline void RecordLine(const char* text)
{
    if (g_HandedOver) g_HandedOver->Lines.push_back(text);
    PlugInManager::RunCodeCallback(text);
}

inline void RecordButton(short code)
{
    if (g_HandedOver) g_HandedOver->Buttons.push_back(code);
    PlugInManager::PressButtonCallback(code);
}

struct ProbeRig
{
    corvane::Start start{2, 1};
    HandedOver handed;
    std::vector<std::string> boxes;
    // The status line as each box came up.
    std::vector<std::string> statusAtBoxes;
    // Answers for the host's boxes by text; unlisted Yes/No questions get Yes.
    std::map<std::string, int> answers;
    // Answers for Probe's dialogs by object name; a dialog answered is removed.
    std::map<std::string, std::function<void(QDialog*)>> dialogs;
    std::vector<std::string> dialogsSeen;
    std::string digitiseFile;
    bool saveCancelled = false;
    // Runs while the file prompt is open, before it is answered.
    std::function<void()> whileSaveOpen;
    int saveAsked = 0;
    size_t macrosServed = 0;
    platform::MessageBoxHandler previousBoxes;
    platform::SaveFileHandler previousSave;
    QTimer answerer;
    MotionEngine* engine = nullptr;
    corvane::CVexa4View* view = nullptr;
    platform::VirtualMotionDevice* device = nullptr;
    void* library = nullptr;
    int64_t periodsPerTick = 0;
    // The device runs on its own thread and a tick is 100 ms of real time.
    bool realClock = false;
    // The machine the program starts as: the mill's profile, or another shipped one.
    std::string profile = "Vexa3Mill";

    enum class Clock
    {
        Manual,
        Real
    };
    explicit ProbeRig(bool boot = true, Clock clock = Clock::Manual, std::string machine = "Vexa3Mill")
        : realClock(clock == Clock::Real), profile(std::move(machine))
    {
        g_HandedOver = &handed;
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout,
                         [this]
                         {
                             auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (!d) return;
                             auto it = dialogs.find(d->objectName().toStdString());
                             if (it == dialogs.end()) return;
                             auto answer = it->second;
                             dialogs.erase(it);
                             dialogsSeen.push_back(d->objectName().toStdString());
                             answer(d);
                         });
        answerer.start();
        if (boot) Boot();
    }
    ~ProbeRig()
    {
        answerer.stop();
        g_HandedOver = nullptr;
        platform::SetMessageBoxHandler(previousBoxes);
        platform::SetSaveFileHandler(previousSave);
    }

    std::string PlugInPath() const { return start.folder.dir.string() + "/PlugIns/Probe.so"; }

    void Boot()
    {
        // The plug-in table of an earlier start in this process is not this program's.
        for (int i = 0; i < PluginTableState::MaxSlots; ++i)
            g_Plugins.Slots[i] = PluginSlot{};
        g_Plugins.Count = 0;
        start.app.DeviceManualClock = !realClock;
        ASSERT_EQ(start.app.InitInstance({"/p", profile}), corvane::CMainApp::Outcome::Run);
        // The program installs its own boxes while it starts: the rig's come after.
        previousBoxes = platform::SetMessageBoxHandler(
            [this](const std::string& text, const std::string&, unsigned flags)
            {
                boxes.push_back(text);
                statusAtBoxes.push_back(engine ? engine->StatusLine() : std::string());
                if (auto it = answers.find(text); it != answers.end()) return it->second;
                return (flags & 0xF) == platform::MB_YESNO ? int(platform::IDYES)
                                                           : platform::SafeAnswer(flags);
            });
        digitiseFile = start.folder.dir.string() + "/scan.txt";
        previousSave = platform::SetSaveFileHandler(
            [this](platform::SaveFileChoice& choice)
            {
                ++saveAsked;
                if (whileSaveOpen) whileSaveOpen();
                if (saveCancelled) return false;
                choice.Path = digitiseFile;
                return true;
            });
        view = start.app.View;
        engine = g_Engine;
        ASSERT_TRUE(view && engine && start.app.MotionDevice);
        device = start.app.MotionDevice.get();
        periodsPerTick = device->KernelFrequency() / 10;
        // The home switches far below the work: the probe travels both ways round 0.
        for (int a = 0; a < 6; ++a)
            device->HomeSwitch[a] = INT32_MIN / 2;
        // No slow zone at the soft limits: probe moves keep their speed.
        for (double& ramp : engine->SoftRamp)
            ramp = 0.0;
        // Probe's lines and buttons pass through the rig on their way to the host.
        library = ::dlopen(PlugInPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "Probe is not loaded";
        reinterpret_cast<SetCodeFn>(::dlsym(library, "SetCode"))(&RecordLine);
        reinterpret_cast<SetDoButtonFn>(::dlsym(library, "SetDoButton"))(&RecordButton);
        // The probe input on a port the device serves.
        DriverInput& probe = engine->Block.Inputs[InProbe];
        probe.Active = 1;
        probe.Port = 1;
        probe.Emulated = 0;
        probe.ActiveLow = 0;
        Reset();
        Tick();
    }

    void Reset()
    {
        engine->Reset();
        for (int i = 0; i < 3; ++i)
            Tick();
    }

    QAction* Action(int offset) const
    {
        return start.app.Frame->findChild<QAction*>(QString::number(CV_PLUGIN_FIRST_MENU_ID + offset));
    }

    // A "&3d Probing" item chosen, and what it starts once the program has run the button it
    // pressed (Probe Object and Center of Hole close the G-code file first).
    void Choose(int offset)
    {
        Action(offset)->trigger();
        QCoreApplication::processEvents();
    }

    // One tick as a modal dialog's own event loop runs it: the machine and the program
    // go on, nothing waits for the script that opened the dialog.
    void TickUnderDialog()
    {
        RunDevice();
        view->ServiceTick();
        QCoreApplication::processEvents();
    }

    // One tick's time of the machine: a tenth of a second of the manual clock, or the
    // real tenth of a second going by while the device's thread runs.
    void RunDevice()
    {
        if (!realClock)
        {
            device->Advance(periodsPerTick);
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until)
        {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void Tick()
    {
        RunDevice();
        view->ServiceTick();
        QCoreApplication::processEvents();
        // A macro (M40's file prompt, M41) runs on the script thread: it ends first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((engine->Scripting.Pending() || engine->Scripting.RunningScripts() > 0) &&
               std::chrono::steady_clock::now() < until)
        {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // M40 and M41 are the profile's macros, run by the script thread: the scan goes
        // on once the digitise file is open or closed. A profile without them gets the
        // same from the rig, through the same file prompt.
        if (!handed.Lines.empty() && handed.Lines.size() != macrosServed)
        {
            macrosServed = handed.Lines.size();
            const std::string& last = handed.Lines.back();
            if ((last == "M40" || last == "M41") && engine->MacroPath(last).empty())
            {
                if (last == "M40" && !engine->Digitise.IsOpen()) engine->OpenDigitiseFile();
                if (last == "M41" && engine->Digitise.IsOpen()) engine->CloseDigitiseFile();
            }
        }
    }

    // Ticks until done() or the bound; true when done.
    bool TickUntil(const std::function<bool()>& done, int most = 20000)
    {
        for (int i = 0; i < most; ++i)
        {
            if (done()) return true;
            Tick();
        }
        return done();
    }

    // Units of the machine per step, for the probed part.
    double Unit(int axis, int32_t steps) const { return steps / engine->StepsPerUnit[axis]; }
    double Program(int axis) const { return engine->WorkPosition[axis]; }
};

// Fills a field and presses a button of a dialog, by object name.
inline void Set(QDialog* d, int id, const QString& text)
{
    auto* f = d->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(f, nullptr) << id;
    f->setText(text);
}
inline void Click(QDialog* d, int id)
{
    auto* b = d->findChild<QPushButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// The probed part in machine units; the rig turns the step counts into units.
inline void Place(ProbeRig& r, std::function<bool(double x, double y, double z)> inside)
{
    const double sx = r.engine->StepsPerUnit[0], sy = r.engine->StepsPerUnit[1],
                 sz = r.engine->StepsPerUnit[2];
    ASSERT_TRUE(sx > 0 && sy > 0 && sz > 0);
    r.device->ProbedPart = [=](const int32_t s[6]) { return inside(s[0] / sx, s[1] / sy, s[2] / sz); };
}

// The screen's MDI line, as the operator types into it; null when the screen has none.
inline corvane::MdiEdit* MdiLineOf(ProbeRig& r)
{
    for (auto& c : r.view->Controls)
        if (auto* line = c->As<corvane::MDI>()) return line->Edit();
    return nullptr;
}

// Answers probeconfig with the given fields, then "Start Scanning".
inline std::function<void(QDialog*)> ScanSettings(std::map<int, QString> fields, int button = 1)
{
    return [fields, button](QDialog* d)
    {
        for (const auto& f : fields)
            Set(d, f.first, f.second);
        Click(d, button);
    };
}
inline std::function<void(QDialog*)> Press(int id)
{
    return [id](QDialog* d) { Click(d, id); };
}

struct Scan
{
    double Length = 4, Width = 4, Grid = 2;
};

// Probe Object at 60 units a minute down to Z -5 with a 0.1 clearance.
inline void StartScan(ProbeRig& r, const Scan& s)
{
    auto text = [](double v) { return QString::number(v); };
    r.dialogs["probeconfig"] = ScanSettings({{4164, text(s.Length)},
                                             {4165, text(s.Width)},
                                             {4166, text(s.Grid)},
                                             {4168, "-5"},
                                             {4169, "0.1"},
                                             {4170, "60"},
                                             {4172, "0"},
                                             {4173, "0"}});
    r.dialogs["OkayToMove"] = Press(6);
    r.Choose(0);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What Probe handed over and the boxes shown, where the machine stands and the status line.
inline std::string Dump(const ProbeRig& r)
{
    std::string s = "\nlines:";
    for (const auto& l : r.handed.Lines)
        s += " [" + l + "]";
    s += "\nboxes:";
    for (const auto& b : r.boxes)
        s += " [" + b + "]";
    s += "\nat " + std::to_string(r.Program(0)) + "," + std::to_string(r.Program(1)) + "," +
         std::to_string(r.Program(2)) + " status " + r.engine->StatusLine();
    return s;
}

// Back to where a scan starts, for the next one on the same rig; the boxes and lines of the
// scan before are forgotten.
inline void BackToStart(ProbeRig& r)
{
    r.engine->ExecuteLine("G90G0Z0", 0);
    r.engine->ExecuteLine("G0X0Y0", 0);
    ASSERT_TRUE(r.TickUntil(
        [&]
        {
            return r.engine->EngineIdle &&
                   std::abs(r.Program(0)) + std::abs(r.Program(1)) + std::abs(r.Program(2)) < 1e-6;
        },
        600))
        << "the machine did not go back" << Dump(r);
    r.boxes.clear();
    r.statusAtBoxes.clear();
    r.handed.Lines.clear();
    r.macrosServed = 0;
}

} // namespace probe_test
