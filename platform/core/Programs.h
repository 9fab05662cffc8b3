#pragma once
// Starting outside programs (the text editor on the error log or a program file). They
// run on their own: nothing waits for them, and Corvane's own working folder never
// changes; the folder a program starts in is set for the program alone.

#include <functional>
#include <string>
#include <vector>

namespace platform
{

// Starts argv[0] (looked up on PATH when it holds no "/") with the further arguments, in
// folder (empty: Corvane's own). False, with the reason in error, when it could not be
// started: no such program, not executable, no such folder.
bool StartProgram(const std::vector<std::string>& argv, const std::string& folder, std::string* error);

// The text editor to start: the setting "Editor" when it names one, else $VISUAL, then
// $EDITOR (split at blanks: they may carry options), else xdg-open.
std::vector<std::string> EditorCommand(const std::string& setting);

// Shuts the computer down at once (`systemctl poweroff`). False, with the reason, when
// the request could not be made. Tests install a recorder in its place.
bool PowerOff(std::string* error);
void SetPowerOffHandler(std::function<bool(std::string* error)> handler);

} // namespace platform
