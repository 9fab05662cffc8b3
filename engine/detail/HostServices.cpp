#include "engine/detail/HostServices.h"

PendingScriptHandOver g_PendingScript;
PluginTableState g_Plugins;
ViewHooks g_View;
uint8_t g_ExitRequested = 0;

std::string MessageText(int code)
{
    return "Message " + std::to_string(code);
}
