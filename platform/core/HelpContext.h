#pragma once
// Context help by number, as the controls ask for it (a help context id from a window's
// help notification). The controls never open help themselves: they call ShowHelpContext,
// which does nothing until the application installs a handler that shows the text.

#include <cstdint>
#include <functional>

namespace platform
{

using HelpContextHandler = std::function<void(uint32_t contextId)>;

// Hands the id to the installed handler; quiet while none is installed.
void ShowHelpContext(uint32_t contextId);

// Installs the handler and returns the one it replaces.
HelpContextHandler SetHelpContextHandler(HelpContextHandler handler);

} // namespace platform
