#pragma once
// The plug-in host: loads the libraries of "PlugIns" under the program folder once
// at start-up, binds their entries by name, lends them the shared records and the
// host callbacks (platform/core/PlugInInterface.h), and fills the engine's plug-in
// table (g_Plugins), through which the engine, the view and the frame call them.
//
// Entries are called on the user-interface thread. Host callbacks may come from any
// thread a plug-in runs; those that touch the engine are carried over to it.

#include "platform/core/PlugInInterface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MotionEngine;

// What the host needs of the view: the OEM code runner of the engine's own button and
// the LED-code evaluator. Unset, a button press is logged and only the user LEDs
// 1000-1254 read as set.
struct PlugInHostHooks
{
    std::function<void(int code)> PressButton;
    std::function<uint8_t(int code)> GetLed;
    // The modal plug-in dialog; unset, the command does nothing once plug-ins exist.
    std::function<void()> ShowDialog;
    // Runs a plug-in's box on the user-interface thread and returns the answer. A box
    // asked for inside the engine's tick (from a plug-in's Update) must not stop the
    // tick: the view runs the tick meanwhile. Unset, the box just runs.
    std::function<int(const std::function<int()>& box)> TickDuring;
};

class PlugInManager
{
  public:
    static constexpr int MaxLibraries = 255;

    PlugInManager(MotionEngine& engine, PlugInViewRecord& view, PlugInHostHooks hooks = {});
    ~PlugInManager();
    PlugInManager(const PlugInManager&) = delete;
    PlugInManager& operator=(const PlugInManager&) = delete;

    // Loads every "*.so" of ProgramFolder + "/PlugIns" in name order. Always true.
    bool LoadPlugins();
    bool LoadPluginsFrom(const std::string& folder);

    // The view's command 32899.
    void ShowPluginDialog();

    // A menu command 6000-6999: Notify(id) to the plug-in whose range holds it. True
    // when one did.
    static bool RouteMenuCommand(int id);

    // The host callbacks, as plug-ins receive them.
    static void PressButtonCallback(short code);
    static void SetDroCallback(short number, double value);
    static double GetDroCallback(short number);
    static unsigned char GetLedCallback(short code);
    static void SetLedCallback(short code, unsigned char on);
    static void RunCodeCallback(const char* text);
    static int ReserveMenuRange(short count);

    // The library handles in slot order (tests look entries up in them).
    void* Handle(int slot) const;

    // A plug-in's message box (the engine record's HostMessageBox).
    int PlugInBox(const std::string& text, const std::string& caption, unsigned flags);

  private:
    void LoadOne(const std::string& folder, const std::string& file);
    void LoadGuarded(const std::string& folder, const std::string& file);

    MotionEngine& m_Engine;
    PlugInViewRecord& m_View;
    PlugInHostHooks m_Hooks;
    std::vector<void*> m_Handles;
    bool m_Loading = false;
    // The table as it stood before this host filled it: what it gives back when it goes.
    int m_SlotsBefore = 0;
    uint8_t m_DeviceOfferedBefore = 0;
    int m_DeviceIndexBefore = -1;
    int m_NextMenuIdBefore = CV_PLUGIN_FIRST_MENU_ID;
};

// The host the callbacks reach; the one constructed last.
extern PlugInManager* g_PlugInHost;
