#pragma once
// Context help by number, as the controls ask for it (a help context id from a window's
// help notification). The controls never open help themselves: they call ShowHelpContext,
// which does nothing until the application installs a handler that shows the text.

#include <cstdint>
#include <functional>
#include <string>

namespace platform
{

using HelpContextHandler = std::function<void(uint32_t contextId)>;

// Hands the id to the installed handler; quiet while none is installed.
void ShowHelpContext(uint32_t contextId);

// Installs the handler and returns the one it replaces.
HelpContextHandler SetHelpContextHandler(HelpContextHandler handler);

// Where the operator last right-clicked a screen control, in screen coordinates; the
// help balloon points there.
struct HelpPoint
{
    int X = 0, Y = 0;
};
void SetHelpPoint(HelpPoint point);
HelpPoint CurrentHelpPoint();

// The help balloon: shown at the point with the text, hidden when hide is true.
using HelpBalloonHandler = std::function<void(HelpPoint at, const std::string& text, bool hide)>;
void ShowHelpBalloon(HelpPoint at, const std::string& text, bool hide = false);
HelpBalloonHandler SetHelpBalloonHandler(HelpBalloonHandler handler);

} // namespace platform
