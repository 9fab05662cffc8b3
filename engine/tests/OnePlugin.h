#pragma once
// One loaded plug-in for a test, the motion device when asked; the table is empty
// again afterwards.

#include "engine/detail/HostServices.h"

struct OnePlugin
{
    explicit OnePlugin(bool device = false)
    {
        g_Plugins.Count = 1;
        g_Plugins.Slots[0].Enabled = 1;
        if (device) g_View.BuiltInDriver = 0, g_Plugins.DeviceIndex = 0;
    }
    ~OnePlugin()
    {
        g_View.BuiltInDriver = 1;
        g_Plugins.Count = 0;
        g_Plugins.DeviceIndex = -1;
        g_Plugins.Slots[0] = PluginSlot{};
    }
    OnePlugin(const OnePlugin&) = delete;
    OnePlugin& operator=(const OnePlugin&) = delete;
    PluginSlot& Slot() { return g_Plugins.Slots[0]; }
};
