#pragma once
// What the engine's tick and start-up need of the plug-in host, the
// main view, the tool-path views and the configuration dialogs until that code
// lands: the least declarations that build. The owners replace them.

#include "platform/core/PlugInInterface.h"

#include <cstdint>
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// Plug-in host
// ---------------------------------------------------------------------------

// One loaded plug-in as the engine calls it; a missing entry is not called.
struct PluginSlot
{
    std::string DisplayName;
    uint8_t Enabled = 0;
    uint8_t MotionDevice = 0;
    // 1 while its Update runs: a tick that runs meanwhile (the plug-in waits for the
    // operator's answer to its box) does not call it again.
    uint8_t InUpdate = 0;
    std::function<void()> Update;
    std::function<void(int)> Notify;
    std::function<void()> PostInitControl;
    // Entries of a motion-device plug-in.
    std::function<void(int16_t)> Purge;
    std::function<void(int16_t axis)> Home;
    std::function<void(int16_t axis, int16_t direction, double speed)> JogOn; // speed 0: the jog keys' own
    std::function<void(int16_t axis)> JogOff;
    std::function<void(double count)> DoDwell;
    std::function<void()> Reset;
    std::function<void()> StopPlug;
    std::function<void()> Config;
    std::function<void()> Probe; // a motion device's probing move to the engine's probe targets (G31)
    // Menu command ids MenuFirst to MenuEnd-1 belong to this plug-in (both 0: none).
    int MenuFirst = 0;
    int MenuEnd = 0;
};
struct PluginTableState
{
    static constexpr int MaxSlots = 255;
    PluginSlot Slots[MaxSlots];
    int Count = 0;
    uint8_t DeviceOffered = 0; // a plug-in offered itself as a motion device
    int DeviceIndex = -1;      // the chosen motion-device plug-in
    int NextMenuId = 6000;     // the first menu command id not yet reserved
    // Loads the libraries of the "PlugIns" folder and fills the table (the host replaces this).
    std::function<void()> LoadPlugins;
};
extern PluginTableState g_Plugins;

// The key in profile section "PlugIns" that holds a plug-in's enable flag: its display
// name with blanks as "-" and every other character an XML name cannot hold as "_",
// with "_" before a leading digit, "-" or ".", so that any name keeps the profile readable.
std::string PlugInEnableKey(const std::string& displayName);

// The motion-device plug-in that drives the machine in place of the built-in driver,
// or null while the built-in driver does (the engine's BuiltInDriver says which).
PluginSlot* ActiveDevicePlugin(bool builtInDriver);

// ---------------------------------------------------------------------------
// Main view (the view's side of the start-up and the tick)
// ---------------------------------------------------------------------------
// The fields plug-ins share come first.
struct ViewHooks : PlugInViewRecord
{
    std::function<void()> StartTimer;             // the 100 ms timer id 1
    std::function<void()> PostChooseMotionDevice; // WM_USER+9302, served after the screen set loads
    std::function<void()> ReloadScreenSet;        // WM_USER+9297
    // The view's other private requests (video window, help...), by their offset from
    // the first user message; served later on the UI thread, never waited for.
    std::function<void(int offset)> PostViewMessage;
    std::function<void()> CloseApplication;       // the screen controls are cleared and the program closes
    // The view's two clock texts: the run time and the simulated time, "%D:%H:%M:%S".
    std::function<void(const std::string& run, const std::string& simulated)> SetClockTexts;
    std::function<void()> RunTakeOverDialog;               // the motion-device selection dialog
    // Chooses the add-on (wizard) of that exact name for the view to load; false when
    // there is none with a screen. Called on the user-interface thread.
    std::function<bool(const std::string& name)> LoadWizard;
    std::function<void()> RunFixtureDialog;                // the fixture table, modal
    std::function<void()> RunToolTableDialog;              // the tool table, modal
    std::string CommandLineFile;                           // the G-code file named with /pt
};
extern ViewHooks g_View;

// Set by an OEM code; the first I/O configuration load clears it.
extern uint8_t g_ExitRequested;

// Message n of the message library that the main view binds at start ("Message n"
// while none is bound).
std::string MessageText(int code);
