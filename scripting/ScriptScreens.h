#pragma once
// What the script functions reach beyond the engine: the screens' button runners and
// LED evaluator, the current page, the add-on list, the operator dialogs, the video
// window and the sound player. The program fills these in when its main view exists;
// every one is called on the user-interface thread. An empty one means "not there":
// a button press or a page change does nothing, an LED reads off, a dialog counts as
// closed without OK (the numeric question then answers 0.0), a sound stays quiet.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scripting
{

struct AddonFolder
{
    std::string Name;   // the add-on's name as the list shows it
    std::string Folder; // its folder, full path
};

struct ScriptScreenHooks
{
    // -- buttons and indicators --
    std::function<void(int functionCode)> RunButtonCode; // through the view's own button
    std::function<void(int oemCode)> RunOemCode;
    std::function<bool(int ledCode)> GetLed;
    // The caption of the button whose function code ran last; nothing when none ran
    // or it has gone.
    std::function<void(const std::string& text)> SetButtonText;

    // -- pages and screens --
    std::function<int()> CurrentPage;
    std::function<void(int page)> SetRememberedPage;
    std::function<std::vector<AddonFolder>()> Addons;
    // Shows add-on `index` (from 0) with that screen file and initialisation script on
    // the view's next tick.
    std::function<void(int index, const std::string& screenFile, const std::string& initScript)> ShowAddon;
    std::function<bool()> AddonShown;
    std::function<void()> RequestStandardLayout;

    // -- operator dialogs, all modal --
    // The numeric question: the number the dialog holds when it closes.
    std::function<double(const std::string& prompt)> AskNumber;
    // The text question: the answer; nullopt when closed without OK.
    std::function<std::optional<std::string>(const std::string& prompt)> AskText;
    // "Enter Coordinates": X, Y, Z and A the dialog holds when it closes (its cleared
    // values when cancelled).
    std::function<std::array<double, 4>(const std::string& title)> AskCoordinates;
};

// The hooks in force (the program's, or a test's).
const ScriptScreenHooks& ScriptScreens();
// Installs hooks and returns the ones they replace. Called on the user-interface thread
// while no script calls them.
ScriptScreenHooks SetScriptScreens(ScriptScreenHooks hooks);

} // namespace scripting
