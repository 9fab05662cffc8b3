// Wizards: add-ons a script starts by name. The add-on table belongs to the view; the
// engine hands the name over to it on the user-interface thread.

#include "engine/MotionEngine.h"
#include "platform/core/UiThread.h"

bool MotionEngine::LoadWizard(const std::string& name)
{
    bool chosen = false;
    platform::RunOnUiThread(
        [&]
        {
            if (g_View.LoadWizard) chosen = g_View.LoadWizard(name);
        });
    return chosen;
}
