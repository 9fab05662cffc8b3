#pragma once
// What the code runners and the LED evaluator reach beyond the engine: the main
// view, the frame and the dialogs. The runners use no Qt; the view fills this in,
// tests script it. The defaults say on the status line that a dialog is not there
// yet, so a press never looks as if it had worked.

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace corvane
{

// The dialogs a code may open, one name per dialog of the dialog list.
enum class CodeDialog
{
    ToolTable,
    FixtureTable,
    ToolPathConfig,
    WizardChooser,
    MakerWizard,
    Formulas,
    ScrewMap,
    ServoTune,
    RecentFiles,
    ErrorLog,
    TorchVoltage,
    MpgCalibration,
};

const char* DialogName(CodeDialog d);

class CodeServices
{
  public:
    virtual ~CodeServices() = default;

    // Opens a dialog (modal ones return when it closes); false when not available.
    virtual bool OpenDialog(CodeDialog) { return false; }
    // The "Enter Coordinates" prompt with its title and start values; nullopt on Cancel.
    virtual std::optional<std::array<double, 4>> AskCoordinates(const std::string& title,
                                                                const std::array<double, 4>& start)
    {
        (void)title;
        (void)start;
        return std::nullopt;
    }
    // Ends keyboard entry in the view's entry control and forgets it.
    virtual void EndEntry() {}
    // Window message 10999 to the running button's own window; false when it has none.
    virtual bool SendButtonMessage(int code)
    {
        (void)code;
        return false;
    }
    // The exit command of the frame (the main frame for a windowless button).
    virtual void CloseFrame() {}
    virtual void ToggleSidePanel() {}
    virtual void HideMenuBar() {}
    virtual void ShowMenuBar() {}
    virtual void RequestStandardLayout() {}
    virtual void ToggleScreenSet() {}
    // Shift and Ctrl as the hot-key handling saw them; the hot keys' own switch.
    virtual bool ShiftHeld() const { return false; }
    virtual bool CtrlHeld() const { return false; }
    virtual bool HotKeysActive() const { return false; }
    // Whether all watched machine states equal their stored normal conditions.
    virtual bool AllNormal() const { return true; }
};

} // namespace corvane
