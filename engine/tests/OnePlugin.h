#pragma once
// One loaded plug-in for a test, the motion device of the engine given; the table is
// empty again afterwards and the engine back on its built-in driver.

#include "engine/MotionEngine.h"
#include "engine/detail/HostServices.h"

struct OnePlugin
{
    explicit OnePlugin(MotionEngine* drives = nullptr) : m_Drives(drives)
    {
        g_Plugins.Count = 1;
        g_Plugins.Slots[0].Enabled = 1;
        if (drives) drives->BuiltInDriver = false, g_Plugins.DeviceIndex = 0;
    }
    ~OnePlugin()
    {
        if (m_Drives) m_Drives->BuiltInDriver = true;
        g_Plugins.Count = 0;
        g_Plugins.DeviceIndex = -1;
        g_Plugins.Slots[0] = PluginSlot{};
    }
    OnePlugin(const OnePlugin&) = delete;
    OnePlugin& operator=(const OnePlugin&) = delete;
    PluginSlot& Slot() { return g_Plugins.Slots[0]; }

  private:
    MotionEngine* m_Drives;
};
