#include "engine/detail/HostServices.h"

#include "platform/core/MessageLibrary.h"

PluginTableState g_Plugins;
ViewHooks g_View;
uint8_t g_ExitRequested = 0;

std::string MessageText(int code)
{
    return platform::Messages().Text(code);
}

PluginSlot* ActiveDevicePlugin(bool builtInDriver)
{
    if (builtInDriver || g_Plugins.DeviceIndex < 0 || g_Plugins.DeviceIndex >= g_Plugins.Count)
        return nullptr;
    return &g_Plugins.Slots[g_Plugins.DeviceIndex];
}
