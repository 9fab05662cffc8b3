#include "app/ButtonCodes.h"

#include "engine/ActionQueue.h"
#include "platform/core/MessageLibrary.h"

namespace corvane
{

bool IsJogOemCode(int code)
{
    return (code >= 307 && code <= 314) || (code >= 329 && code <= 332) || (code >= 352 && code <= 355);
}

bool StopsTheRun(const ButtonCommand& command)
{
    const int code = command.FunctionCode == CodeOem && command.OemCode >= 1000 && command.OemCode <= 1034
                         ? command.OemCode - 1000
                         : command.FunctionCode;
    return code == CodeStop || code == CodeRewind || code == CodeReset;
}

namespace
{

// The script-edit path: the script opens in the debugger instead of running.
// Answers false when the password was wrong and nothing changed.
bool EditScript(ButtonCommand& button, ButtonState& state, MachineLink& machine)
{
    if (state.ScriptEditLocked)
    {
        const auto typed = state.AskPassword ? state.AskPassword() : std::nullopt;
        if (typed.value_or(std::string()) != state.ScriptEditPassword) return false;
    }
    state.ScriptEditMode = false;
    button.ResetTextColour = true;
    machine.EditedButton = &button;
    machine.ScriptFilePath.clear();
    machine.EditButtonScript(button.CodeText);
    return true;
}

void RunScript(ButtonCommand& button, MachineLink& machine)
{
    // A second press while this button's script still runs is ignored.
    if (machine.EditedButton == &button) return;
    machine.EditedButton = &button;
    machine.ScriptFilePath.clear();
    machine.RunButtonScript(button.CodeText);
}

} // namespace

void RunButtonCode(ButtonCommand& button, ButtonState& state, MachineLink& machine)
{
    const RunningCommand running{state};
    state.CurrentButton = &button;
    const int code = button.FunctionCode;
    if (state.ScriptEditMode && code == CodeScript)
    {
        EditScript(button, state, machine);
        return;
    }
    state.EndEntryRequest = true;
    const bool idle = machine.RunState() == 0;

    switch (code)
    {
    case CodeCycleStart:
        machine.CycleStart();
        break;
    case CodeFeedHold:
        machine.FeedHold();
        break;
    case CodeRewind:
        // The drawing runs the program too: it is the cause then, not a program run.
        if (!idle)
        {
            if (!machine.RefusedWhileDrawing("Rewind")) machine.SetStatus(platform::Messages().Text(207));
            break;
        }
        machine.SetScriptParameter("Repeats", 1.0);
        machine.Rewind();
        break;
    case CodeStop:
        machine.Stop();
        break;
    case CodeSingleStep:
        machine.ToggleSingleStep();
        break;
    case CodeResume:
        machine.Resume();
        break;
    case CodeZeroAll:
        machine.ZeroAll();
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        machine.ZeroAxis(code - CodeZeroX);
        break;
    case CodeFeed100:
        machine.ResetFeedOverride();
        break;
    case CodeSimulate:
        machine.SimulateRun();
        break;
    case CodeRunFromHere:
        if (!idle)
        {
            if (!machine.RefusedWhileDrawing("Simulate or run from here"))
                machine.SetStatus(platform::Messages().Text(208));
        }
        else
            machine.RunFromHere(machine.CurrentLine());
        break;
    case CodeGotoZero:
        machine.GotoZero();
        break;
    case CodeNoG92:
        machine.ToggleNoG92Display();
        break;
    case CodeVerify:
        machine.BeginAxisVerify(0);
        break;
    case CodeReset:
        machine.Reset();
        break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        // Referencing needs the machine out of emergency (the queued request would be
        // dropped by the next Reset without a word) and waits for an idle machine.
        if (machine.RefusedInEmergency()) break;
        if (idle) machine.QueueAction(ActHomeMask, 0, double(1 << (code - CodeRefX)));
        break;
    case CodeJoystick:
        machine.ToggleJoystick();
        machine.CheckJoystickCentered();
        break;
    case CodeSoftLimits:
        machine.ToggleSoftLimits();
        break;
    case CodeOem:
        RunOemCode(button, state, machine);
        break;
    case CodeGCode:
        machine.ExecuteLine(button.CodeText, machine.CurrentLine());
        break;
    case CodeScript:
        RunScript(button, machine);
        break;
    default: // 6, 19, 30, 31 and anything outside 0-34 do nothing
        break;
    }
}

void RunOemCode(ButtonCommand& button, ButtonState& state, MachineLink& machine)
{
    const RunningCommand running{state};
    const int code = button.OemCode;
    if (code >= 1000 && code <= 1034)
    {
        // 1032 stands for "run the OEM code", which is 1032 again: it does nothing
        // the second time instead of calling itself for ever.
        static thread_local bool inOemFunction = false;
        if (code == 1000 + CodeOem && inOemFunction) return;
        const bool outer = !inOemFunction;
        if (code == 1000 + CodeOem) inOemFunction = true;
        button.FunctionCode = code - 1000;
        RunButtonCode(button, state, machine);
        if (outer) inOemFunction = false;
        return;
    }
    if (code < 100)
    {
        // Page buttons, negative pages too: the view shows the page on its next tick.
        machine.PreviousPage = machine.CurrentPage;
        machine.SetRequestedPage(code);
        return;
    }
    if (code <= 706) machine.RunOem(code);
}

} // namespace corvane
