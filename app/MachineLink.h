#pragma once
// What the operator screens ask of the machine: the engine tick, the DRO registry,
// the status line, the values the labels show, and the operations that button
// codes and the automation document run. The main view talks to the machine only
// through this, so the screens can be tested against a scripted machine and the
// engine can grow behind it. EngineMachine (EngineMachine.h) is the real one.

#include "app/CodeServices.h"
#include "app/ScreenSetFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MotionEngine;
struct DriverBlock;

namespace corvane
{

class MachineLink
{
  public:
    virtual ~MachineLink() = default;

    // -- start, tick, DROs, status ---------------------------------------------
    // The engine start at the view's first update; gcodeFile is the file named on
    // the command line (empty when none).
    virtual void StartUp(const std::string& gcodeFile)
    {
        if (!gcodeFile.empty()) LoadFile(gcodeFile);
    }
    virtual void Tick() {}
    // The driver-restart request of the keys (grave accent, then Backspace): the driver's
    // handshake and start run again and the request is cleared. Served by the view's tick.
    virtual void ServeDriverRestart() {}
    virtual double GetDROValue(int number) = 0;
    virtual void SetDROValue(double value, int number) = 0;
    // A number the operator typed into a DRO and entered: written when the DRO takes it,
    // else refused aloud on the status line with the value in force kept. False when refused.
    virtual bool EnterDROValue(double value, int number)
    {
        SetDROValue(value, number);
        return true;
    }
    // The name the screens and their refusals give the DRO of this number.
    virtual std::string DroName(int number) const { return "DRO " + std::to_string(number); }
    // Why typing into the DRO of this number sets nothing (it only shows a value); empty when
    // it sets what it shows.
    virtual std::string DroShowsOnly(int /*number*/) const { return {}; }
    virtual std::string StatusLine() const = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void LogError(const std::string& text) = 0;
    // The status line's text is in the error log already (the engine logged it as it said it).
    virtual bool StatusLogged(const std::string& /*text*/) const { return false; }
    // Raised by every SetStatus; the status label reads and clears it.
    virtual bool TakeStatusChanged() = 0;
    // Set by the clear-status code; the status label serves and clears it.
    virtual bool TakeClearStatusRequest() { return false; }
    // Set by the add-on screen code: the view loads the chosen add-on's screen.
    virtual bool TakeAddonScreenRequest() { return false; }
    // Set by the script function SaveWizard: the add-on screen shown stores its values.
    virtual bool TakeSaveWizardRequest() { return false; }

    // -- run state and screens ------------------------------------------------
    virtual int RunState() const = 0; // 0 idle, 1 running, 2 paused
    virtual int CurrentLine() const = 0;
    // The modal-dialog flag: while set the tick skips the page and entry requests
    // and the refresh.
    virtual bool DialogOpen() const = 0;
    virtual void SetDialogOpen(bool open) = 0;
    virtual int RequestedPage() const = 0;
    virtual void SetRequestedPage(int page) = 0;
    // An add-on screen set shows (or no longer does).
    virtual void SetAddonScreenShown(bool /*shown*/) {}
    virtual void SetMillMode(bool mill) = 0;
    virtual bool MillMode() const = 0;
    virtual bool Boxed() const { return true; }
    virtual bool FlashSetting() const { return true; }
    // The DRO colours and the DRO 2 text follow these.
    virtual double RotationAngle() const { return 0.0; } // G68, degrees
    virtual bool MachineCoordinates() const { return false; }
    virtual bool BuiltInDriver() const { return true; }      // not a device plug-in
    virtual bool RunsWithoutDriver() const { return false; } // opening the driver failed

    // -- values the labels show -----------------------------------------------
    virtual int OriginIndex() const { return 1; }
    virtual int ToolNumber() const { return 0; }
    virtual void SetToolNumber(int) {}
    virtual int Units() const { return 0; }    // 1 inch
    virtual int FeedMode() const { return 0; } // not 0: per revolution
    virtual bool DiameterMode() const { return false; }
    virtual std::string ToolDescription(int) const { return ""; }
    virtual std::string FixtureName(int) const { return ""; }
    virtual std::string ModesText() const { return ""; }
    virtual std::string LoadedFile() const = 0;
    virtual std::string ProfileName() const = 0;
    virtual std::string TickerText(int) const { return ""; }
    virtual std::string UserLabel(int) const { return ""; }
    // Seconds of the running cycle and of the last simulated run (DROs 814, 815).
    virtual int64_t CycleSeconds() const { return 0; }
    virtual int64_t SimulatedSeconds() const { return 0; }

    // -- operations of the button codes ---------------------------------------
    virtual void CycleStart() = 0;
    virtual void FeedHold() = 0;
    virtual void Rewind() = 0;
    virtual void Stop() = 0;
    virtual void ToggleSingleStep() = 0;
    virtual void Resume() = 0;
    virtual void ZeroAll() = 0;
    virtual void ZeroAxis(int axis) = 0;
    virtual void SimulateRun() = 0;
    virtual void RunFromHere(int line) = 0;
    virtual void GotoZero() = 0;
    virtual void BeginAxisVerify(int mode) = 0;
    virtual void Reset() = 0;
    virtual void CheckJoystickCentered() = 0;
    virtual void ToggleJoystick() = 0;
    virtual void ToggleSoftLimits() = 0;
    virtual void ToggleNoG92Display() = 0;
    virtual bool ExecuteLine(const std::string& text, int line) = 0;
    virtual void RunButtonScript(const std::string& text) = 0;
    virtual void EditButtonScript(const std::string& text) = 0;
    // Runs a Basic file (an add-on's initialisation macro); a missing file runs nothing.
    virtual void RunScriptFile(const std::string&) {}
    // The macro pump starts when the settings ask for it (the view's construction).
    virtual void StartMacroPump() {}
    // At exit, while the window still stands: the changed tool and fixture tables are
    // saved, after the operator's answer where the settings ask and mayAsk allows it (an
    // end nobody watches saves them without the question).
    // False when a save failed and the operator chose to stay (only with mayStay).
    virtual bool SaveChangedTables(bool /*mayAsk*/, bool /*mayStay*/ = false) { return true; }
    virtual void QueueAction(int code, int line, double value) = 0;
    // A command that would move the machine, asked for in emergency: refused, and the status
    // line says how to leave the emergency. True when refused.
    virtual bool RefusedInEmergency() { return false; }
    // While the program is being drawn: what is refused, naming the drawing; true then.
    virtual bool RefusedWhileDrawing(const std::string& what)
    {
        (void)what;
        return false;
    }
    virtual void SetScriptParameter(const std::string& name, double value) = 0;
    // Feed override back to 100 %; the planner's scale too unless "OverMode2".
    virtual void ResetFeedOverride() = 0;
    virtual void ShowHelp(int number) = 0;
    // Jogs of the jog buttons and keys: direction 0 positive, 1 negative.
    virtual void JogOn(int axis, int direction) = 0;
    virtual void JogOff(int axis) = 0;
    // The jog pad writes the jog requests of its two axes into the driver's records
    // itself; null: the pad jogs nothing. The kernel frequency in Hz and the slow-jog
    // rate "JogSpeed", as the share 0..1 of the jog velocity, scale its rates.
    virtual DriverBlock* JogDriver() { return nullptr; }
    virtual double KernelHz() const { return 25000.0; }
    virtual double SlowJogFraction() const { return 1.0; }
    // The loaded program as the G-code list shows it: lines 0 .. count - 1 as the file
    // holds them; a refresh request raised by each load.
    virtual int ProgramLineCount() const { return 0; }
    virtual bool ProgramLine(int index, std::string* out)
    {
        (void)index;
        (void)out;
        return false;
    }
    virtual bool TakeGCodeListRefresh() { return false; }
    // Keyboard jogging ("JogActive") and whether the MDI line leaves it on ("JogPersist").
    virtual bool KeyboardJogging() const { return false; }
    virtual void SetKeyboardJogging(bool) {}
    virtual bool JogPersist() const { return true; }
    // A block of the MDI line: run (the engine's MDI-line flag set).
    virtual bool IssueMdiLine(const std::string& text, int line) { return ExecuteLine(text, line); }
    // Why the machine cannot run a line typed on the MDI line now, with the way on (empty when
    // it can): the line stays where it was typed, to be entered again.
    virtual std::string MdiRefusal() const { return {}; }
    // The refusal of an MDI line said: it stays on the status line while it stands.
    virtual void SayMdiRefusal(const std::string& text) { SetStatus(text); }
    // What the MDI line took, whole, into the teach file while one is open; its blocks
    // run all the same, so a program is taught by doing it. False when an open teach file
    // did not take it: the status line says why, and the blocks are not run either (the
    // file would not hold what the machine did).
    virtual bool TeachMdiText(const std::string&) { return true; }
    // The engine behind the screens; null for a scripted machine.
    virtual MotionEngine* EngineOrNull() { return nullptr; }
    // What the code runners reach of the view; null: none.
    virtual void SetCodeServices(CodeServices*) {}
    // The state of an LED code (screen numbers below 56 already made 800 + n).
    virtual bool GetLedState(int code) const
    {
        (void)code;
        return false;
    }
    // An OEM code 100-706 (pages and function codes are the runner's own).
    virtual void RunOem(int code)
    {
        SetStatus("OEM code " + std::to_string(code) + " is not available in this version.");
    }
    // The release of a press-and-release jog code: its axes stop.
    virtual void ReleaseOem(int code)
    {
        static const int axisOf[] = {0, 0, 1, 1, 2, 2, 3, 3}; // 307..314
        if (code >= 307 && code <= 314)
            JogOff(axisOf[code - 307]);
        else if (code >= 329 && code <= 332)
            JogOff(code <= 330 ? 4 : 5);
        else if (code >= 352 && code <= 355)
        {
            JogOff(code <= 353 ? 0 : 1);
            JogOff(code <= 353 ? 3 : 4);
        }
    }

    // -- settings of section "Preferences" of the profile ----------------------
    virtual std::string Setting(const std::string& key, const std::string& def) = 0;
    virtual void WriteSetting(const std::string& key, const std::string& value) = 0;
    // Plane after a screen-set load (3: the XZ plane of lathes).
    virtual void SetPlane(int) = 0;
    // The jog increments of the profile, read again after each screen-set load.
    virtual void LoadJogIncrements() = 0;
    // Switches the units (1 inch, 0 millimetre) as G20 and G21 do.
    virtual void SetUnits(int units) = 0;
    // The OEM DRO values, OEM LED bytes and user labels 0 to 254 (an add-on screen
    // keeps its own in its ".def" file); SetUserValues writes the first count.
    virtual std::vector<UserValueRecord> UserValues() const = 0;
    virtual void SetUserValues(const std::vector<UserValueRecord>& values, int count) = 0;

    // -- program files ----------------------------------------------------------
    virtual bool LoadFile(const std::string& path) = 0;
    virtual bool CloseFile() = 0; // false when refused (a run or motion under way)

    // The button whose script runs or is being edited (null when none). Cleared by
    // Stop, Reset, the end of the script and a screen-set reload.
    const void* EditedButton = nullptr;
    std::string ScriptFilePath;
    // Saving the debugger's copy of a button's script ("HiddenScript.m1s") puts the
    // text back into that button: the view fills this.
    std::function<void(const void* button, const std::string& text)> ButtonScriptSaved;

    // The engine's page state.
    int CurrentPage = 1;
    int PreviousPage = 1;
};

} // namespace corvane
