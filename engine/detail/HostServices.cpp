/*
 * Owns the globals through which the engine, the plug-in table and the view meet, and answers
 * which motion-device slot is in charge and under which key a plug-in is enabled.
 */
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


std::string PlugInEnableKey(const std::string& displayName)
{
    std::string key;
    key.reserve(displayName.size() + 1);
    for (const char c : displayName)
    {
        // Unsigned, so that the bytes of a UTF-8 character compare as 0x80 and above and pass
        // unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ')
            key += '-';
        else if (u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.')
            key += c;
        else
            key += '_';
    }
    // "3D Probe" becomes "_3D-Probe", and an empty name becomes "_".
    if (key.empty() || key[0] == '-' || key[0] == '.' || (key[0] >= '0' && key[0] <= '9')) key.insert(0, "_");
    return key;
}
