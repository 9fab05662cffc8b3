#pragma once
// The main menu and the commands behind it. The menu is built in code from one table:
// each item's action has its command id as object name and the caption the menu
// shows. Every command runs through MenuCommands::Run, which applies the lock rule
// and the dialog-open flag that the table gives it.
//
// Dialogs that other parts of the program provide are opened by name through the
// dialog registry: a command whose dialog is not registered says so on the status
// line and runs none of its follow-up work.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class MotionEngine;
class QMenuBar;

namespace corvane
{

class CVexa4View;
class CMainFrame;

// What the operator lock does to a command.
enum class LockRule
{
    None,    // runs while locked
    Refused, // while locked: message 213 on the status line, nothing else
    Silent,  // while locked: nothing at all
};

struct MenuItem
{
    int Id;
    const char* Popup;   // the popup's caption; null for commands without a menu item
    const char* Caption; // the item's caption
    LockRule Lock;
    bool Flag; // the dialog-open flag is set around the command
};

// The whole command table in menu order, commands without a menu item last.
const std::vector<MenuItem>& MenuTable();
const MenuItem* FindMenuItem(int id);

// Command ids the frame and the tests name.
enum MenuId : int
{
    IdLoadGCode = 556,
    IdSlaveAxes = 552,
    IdLock = 1272,
    IdFilter = 32801,
    IdOpenCam = 32802,
    IdCloseFile = 32803,
    IdExit = 32804,
    IdUnits = 32805,
    IdPortsAndPins = 32806,
    IdHomingLimits = 32807,
    IdHotKeys = 32808,
    IdMotorTuning = 32809,
    IdBacklash = 32810,
    IdToolPathConfig = 32811,
    IdGeneralConfig = 32812,
    IdLoadScreen = 32814,
    IdRegenerate = 32815,
    IdOffline = 32817,
    IdUnlock = 32818,
    IdAbout = 32826,
    IdScriptEditor = 32833,
    IdSaveScreen = 32889,
    IdDxfImport = 32891,
    IdRecentFiles = 32898, // our own item: the recent-files chooser from the menu
    IdResetDevice = 32901,
    IdAutoCalcs = 32906,
    IdFlashScreen = 32908,
    IdDefaultScreen = 32909,
    IdRestore = 32910,
    IdHelpTexts = 32911, // our own item: the help texts of the screen controls
    IdAppExit = 57665,
    IdPluginFirst = 6000,
    IdPluginLast = 7000,
};

// -- the dialog registry ------------------------------------------------------------
// A dialog is opened by name ("MotorTuning", "PortsAndPins", "RestoreProfile"...);
// the hook runs it modally and answers 1 for OK, 2 for Cancel. Some dialogs hand a
// text back through `result` (the chosen backup's name). Registering under a name
// replaces what was there; an empty hook removes it.
using DialogHook = std::function<int(std::string& result)>;
void RegisterDialog(const std::string& name, DialogHook hook);
bool DialogRegistered(const std::string& name);
// Runs a registered dialog; false, running nothing, when none is registered under the name.
bool RunRegisteredDialog(const std::string& name, int* answer = nullptr, std::string* result = nullptr);
// The registered dialog a menu command opens as its whole work ("FixtureDlg" for the
// fixture table's item); null for a command that does more or other work.
const char* MenuDialogName(int id);

// -- plug-in menu commands -------------------------------------------------------------
// The plug-in host reserves a range of command ids [first, end) for each plug-in
// and adds that plug-in's items to the "插件控制" menu. A chosen item's id goes to
// every plug-in whose range holds it (first included, end excluded), through the
// function given here: the host passes the plug-in's Notify entry.
// Returns the number of plug-ins reached.
void ReservePluginMenuRange(int first, int end, std::function<void(int id)> notify);
void AddPluginMenuItem(int id, const QString& caption);
// The loaded plug-ins, as the "插件控制" menu lists them first: a submenu under each
// plug-in's name whose "Config..." item opens its configuration, as the plug-in
// dialog's "CONFIG" cell does. Replaces what was listed before.
struct PluginConfigEntry
{
    QString Name;
    std::function<void()> Configure;
};
void SetPluginConfigEntries(std::vector<PluginConfigEntry> entries);
void ClearPluginMenus();
int RoutePluginMenuCommand(int id);

// Builds the menu bar's popups and items from the table (and the plug-in items).
// Every action's triggered signal goes to `run`. The DXF import item is left out
// unless offerDxfImport (the frame removes it from the menu it starts with only).
void BuildMenuBar(QMenuBar& bar, const std::function<void(int)>& run, bool offerDxfImport);
// Removes every popup and item of the bar.
void ClearMenuBar(QMenuBar& bar);

// The planner cycle time in seconds that the general configuration sets for a
// "PulseSpeed" choice: five kernel periods.
double CycleTimeForPulseSpeed(int pulseSpeed);

// The spindle's driver values after motor tuning, from "Steps6", "Acc6" and "Vel6"
// and the kernel frequency in Hz.
struct SpindleDriverValues
{
    int32_t AccelerationWord = 0;
    int32_t VelocityFactor = 0;
    int64_t DriverMaxVelocity = 0;
    double MaxVelocity = 0.0;
};
SpindleDriverValues SpindleValuesFromTuning(double steps, double acc, double vel, double kernelHz);

class MenuCommands
{
  public:
    MenuCommands(CMainFrame& frame, CVexa4View& view);

    // The engine behind the view, when there is one (tests may run on a scripted
    // machine without one: engine commands then say so on the status line).
    MotionEngine* Engine = nullptr;

    // Runs one command: the lock rule, the dialog-open flag, the handler.
    // False for an id the table does not hold.
    bool Run(int id);
    // The view's private requests, by their offset from the first user message: the
    // video window, help, and one that does nothing. False for any other.
    enum : int
    {
        ViewMessageVideo = 9298,
        ViewMessageHelp = 9299,
        ViewMessageNothing = 9301,
    };
    bool ViewMessage(int offset);
    // The check mark items 32906 and 32817 show.
    bool Checked(int id) const;
    // Runs a program of the program folder and waits for it. While it runs a modal box
    // offers Cancel, which ends the program. False (with the status text) when it
    // cannot be found or started. Tests may replace it.
    std::function<bool(const std::string& program)> RunAndWait;
    // The addresses of the two web pages of the help menu.
    std::string WebPages[2] = {"https://corvane.example/", "https://corvane.example/support"};
    // What the last motor tuning handed to the driver for the spindle.
    SpindleDriverValues LastSpindleValues;

  private:
    void Dispatch(int id);
    // Runs a registered dialog; false (with the status text) when it is missing.
    bool OpenDialog(const std::string& name, const char* what, int* answer = nullptr,
                    std::string* result = nullptr);
    void Missing(const char* what, const std::string& name);
    void NeedsEngine(const char* what);
    void PortsAndPins();
    void MotorTuning();
    void GeneralConfig();
    void HotKeys();
    void Help();
    void ModbusWindow();
    void SerialMonitorWindow();
    void RestoreSettings();
    // The filter (and converter) programs: run in the program folder and waited for
    // with the driver stopped; then the screen set is read again and the file the
    // program names in "LastFile.txt" is loaded.
    void RunFilterProgram(const char* name);
    void OpenCamProgram();
    void LoadScreenFromDialog();
    void SaveScreen();

    CMainFrame& frame_;
    CVexa4View& view_;
};

} // namespace corvane
