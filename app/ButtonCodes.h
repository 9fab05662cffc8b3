#pragma once
// The runner of the numbered button commands. Screen buttons, hot keys, scripts,
// plug-ins and emergency buttons all end here with a ButtonCommand: function codes
// 0-34 (RunButtonCode) and OEM codes (RunOemCode). A command needs no window.

#include "app/MachineLink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace corvane
{

struct ButtonCommand
{
    int32_t FunctionCode = 0;
    int32_t OemCode = 0;
    std::string CodeText;
    // Set by the script-edit path: the colour a blinking button returns to.
    bool ResetTextColour = false;
};

// The process-wide state the runner reads and writes; the main view owns it.
struct ButtonState
{
    const ButtonCommand* CurrentButton = nullptr; // cleared when the screen set reloads
    bool ScriptEditMode = false;
    bool EndEntryRequest = false;
    bool BeginEntryRequest = false;
    bool ScriptEditLocked = false;
    std::string ScriptEditPassword = "None";
    // Asks the operator for the script-edit password; nullopt when closed.
    std::function<std::optional<std::string>()> AskPassword;
    // Commands (and a control's own dialogs) under way now, nested ones counted: while
    // one runs, the control that started it is on the stack and the screen set must
    // not be replaced under it.
    int Running = 0;
};

// Counts one running command or control dialog for as long as it lives.
class RunningCommand
{
  public:
    explicit RunningCommand(ButtonState& state) : state_(state) { ++state_.Running; }
    ~RunningCommand() { --state_.Running; }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

  private:
    ButtonState& state_;
};

enum ButtonFunction : int
{
    CodeCycleStart = 0,
    CodeFeedHold = 1,
    CodeRewind = 2,
    CodeStop = 3,
    CodeSingleStep = 4,
    CodeResume = 5,
    CodeZeroAll = 7,
    CodeZeroX = 8,
    CodeFeed100 = 14,
    CodeSimulate = 15,
    CodeRunFromHere = 16,
    CodeGotoZero = 17,
    CodeNoG92 = 18,
    CodeVerify = 20,
    CodeReset = 21,
    CodeRefX = 22,
    CodeJoystick = 28,
    CodeSoftLimits = 29,
    CodeOem = 32,
    CodeGCode = 33,
    CodeScript = 34,
};

void RunButtonCode(ButtonCommand& button, ButtonState& state, MachineLink& machine);
void RunOemCode(ButtonCommand& button, ButtonState& state, MachineLink& machine);

// OEM codes that jog while the button is held (they act on press and release).
bool IsJogOemCode(int code);
// The command stops the machine or the run: Stop, Rewind or Reset, as function codes or as
// the OEM codes that stand for them.
bool StopsTheRun(const ButtonCommand& command);

} // namespace corvane
