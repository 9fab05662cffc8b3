// Shutdown: the engine brings the machine and its helpers to rest and writes its
// settings back to the profile. Worker threads are asked to stop and joined before
// anything is saved, so none of them touches the engine while it goes away. Every
// real value is written as the shortest text that reads back to the same number:
// a profile saved and read again gives exactly the same settings.
#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "engine/SettingsTable.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// A changed table is saved when the settings keep offsets; with "OffDialogs" the
// operator is asked first. A save that fails keeps the old file and the error log says
// why; an operator at the machine is told, and where the exit can still be called off he
// chooses: false when he stays. The changed flag stays up while the table is not saved
// and the program goes on.
template <class Table>
bool SaveTableIfChanged(bool& changed, bool persist, bool ask, bool mayStay, const char* question,
                        const char* title, const char* file, Table& table)
{
    if (!changed || !persist) return true;
    if (ask && platform::MessageBox(question, title, platform::MB_YESNO) != platform::IDYES)
    {
        changed = false;
        return true;
    }
    if (table.Save())
    {
        changed = false;
        return true;
    }
    if (!ask) return true;
    const std::string told = "The table could not be saved; " + UnsavedRecordText(file) +
                             " and the changes are lost when the program ends. The error log says why.";
    if (!mayStay)
    {
        platform::MessageBox(told, title, platform::MB_OK | platform::MB_ICONERROR);
        return true;
    }
    if (platform::MessageBox(told + "\n\nEnd the program all the same?", title,
                             platform::MB_YESNO | platform::MB_ICONERROR) == platform::IDYES)
        return true;
    return false;
}
} // namespace

MotionEngine::~MotionEngine()
{
    DriverBlock& b = Block;
    // The axes are switched off first.
    for (int i = 0; i < 6; ++i)
        b.Outputs[OutEnable1 + i].Activate = 0;
    if (IoImages.PollStarted && !ModPlug) UpdateIoImage();
    if (Devices != nullptr) Devices->StopDevices();
    StopWorkerThreads();
    SaveSettings();
    if (GetInterpreterHost() == &InterpHost) SetInterpreterHost(nullptr);
    if (g_Engine == this) g_Engine = nullptr;
}

void MotionEngine::AddWorkerThread(WorkerThread worker)
{
    Workers.push_back(std::move(worker));
}

void MotionEngine::StopWorkerThreads()
{
    for (WorkerThread& w : Workers)
        if (w.StopAndJoin && !w.StopAndJoin(ShutdownWaitMs))
            platform::AppendErrorLog("The " + w.Name + " thread did not end at shutdown.");
    Workers.clear();
}

bool MotionEngine::SaveChangedTables(bool mayAsk, bool mayStay)
{
    // Leaving without the question, or over a restored profile, keeps the files as they are.
    if (ProfileRestored || g_ExitRequested) return true;
    const bool ask = OffDialogs && mayAsk;
    if (!SaveTableIfChanged(ToolsChanged, OffPersist, ask, mayStay, "Tool Table Save?", "Tools changed", "tools3.dat",
                            Tools))
        return false;
    if (!SaveTableIfChanged(FixturesChanged, OffPersist, ask, mayStay, "Fixture Save?", "Fixtures changed",
                            "fixtures.dat", Fixtures))
        return false;
    // What was not saved now is not asked about again at the engine's end.
    ToolsChanged = FixturesChanged = false;
    return true;
}

void MotionEngine::SaveSettings()
{
    DriverBlock& b = Block;

    // A device plug-in passes the outputs-off state on before it is stopped.
    if (!BuiltInDriver)
    {
        for (int i = 0; i < OutputSignalCount; ++i)
            if (i != OutCurrentHiLow) b.Outputs[i].Activate = 0;
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
            if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].Update) g_Plugins.Slots[i].Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Plug-ins may keep the file open through their own store while they stop.
    if (!ProfileRestored && g_Plugins.Count > 0)
    {
        Profile.Save();
        for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
            if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].StopPlug) g_Plugins.Slots[i].StopPlug();
        Profile.Reload();
    }
    if (Scripting.RunningScripts() > 0) TerminateScript();
    if (ProfileRestored) return;

    // The first group, then the screw-map curves and the spindle linearity.
    SaveEngineSettings(*this, SettingSave::Always);
    // The servo ring's port and auto-connect choice as the operator left them.
    int ringPort = 1;
    bool ringAuto = true;
    if (Threads.ServoRing && Devices != nullptr && Devices->ServoRingSettings(ringPort, ringAuto))
    {
        Profile.WriteInt("Preferences", "SerialRingPort", ringPort);
        Profile.WriteInt("Preferences", "SerialRingAuto", ringAuto ? 1 : 0);
    }
    for (int axis = 0; axis < 3; ++axis)
        SaveScrewMap(axis);
    SaveLinearity();
    // Leaving without the question: only the first group.
    if (g_ExitRequested) return;

    SaveEngineSettings(*this, SettingSave::Complete);
    // A kernel speed the ports page chose for the next start is the one saved.
    if (PulseSpeedNextStart >= 0) Profile.WriteInt("Preferences", "PulseSpeed", PulseSpeedNextStart);
    SaveChangedTables();
    Encoders.SaveCounts();
}
