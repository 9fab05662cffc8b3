#pragma once
// The main view: it owns the machine and the controls of the current screen set,
// runs the 100 ms main loop (the engine tick, the page and entry requests, the
// refresh of the shown controls) and loads screen sets.

#include "app/AddonScreens.h"
#include "app/MachineLink.h"
#include "app/PagePainted.h"
#include "app/ScreenControl.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane
{

class FlashView;
class ViewKeys;

class CVexa4View : public QWidget
{
    Q_OBJECT
  public:
    // The view owns the machine it is given.
    CVexa4View(std::unique_ptr<MachineLink> machine, const QString& programFolder, QWidget* parent = nullptr);
    ~CVexa4View() override;

    // Binds the message library of the program folder. The missing library and the
    // missing export give their messages; false means the program must end (-1).
    bool BindMessageLibrary();
    // Once per process: the engine start, the default screen set, the timer.
    void OnInitialUpdate(bool startTimer = true);
    // One pass of the main loop.
    void ServiceTick();
    // The status labels of the page shown, alone: a pass while a modal dialog is open.
    void RefreshStatusLines();
    // The caption on the screen of a control whose right click asks for the help number;
    // empty when no control of the screen set shows one.
    QString HelpCaption(int number);
    void OnTimer();
    // Runs wait (a plug-in's box) and returns its answer. Called from inside a pass of the
    // main loop, the loop goes on meanwhile from a timer of its own, as it does while a
    // script's box is open.
    int KeepTicking(const std::function<int()>& wait);
    void ShowPage();
    // The menu bar and the side panel of the frame. Before the frame exists a menu
    // bar request waits in MenuRequest (1 show, 2 hide) for the next tick.
    void ShowMenuBar();
    void HideMenuBar();
    void ToggleSidePanel();
    void HideSidePanel();
    // "default", "dialog" or a file name relative to the program folder. A set that
    // does not load leaves an empty screen and says which file and why: in a message
    // box during the first update, on the status line afterwards (LoadError keeps it).
    bool LoadScreenSet(const QString& name);
    // Writes the records of the current screen set back to its file (only when the
    // file exists and the set has controls); the file is replaced whole.
    bool SaveScreenSet();
    // The save command: the set counts as unchanged, message 215 goes to the status
    // line, and the file is written unless the screens are locked.
    void SaveScreenSetCommand();
    // Saves a changed screen set first (unless the screens are locked), then drops
    // every control.
    void ClearScreenControls();
    // The debugger saved a button's script: the button and its record take the text,
    // and the screen set counts as changed.
    void WriteBackButtonScript(const void* button, const std::string& text);
    // Runs a button function code through the view's windowless button, from any
    // thread: calls from other threads are handed to the UI thread and never waited for.
    void PostButtonCode(int functionCode, int oemCode = 0);
    // The operator lock's menu commands: lock (true) or unlock with the password. The
    // prompt is a plain password box until the password dialog lands; tests replace it.
    bool SetLock(bool lock);
    std::function<std::optional<std::string>(const std::string& start)> AskPassword;

    // The extent of the current screen set's page controls as designed (the side panel's
    // left out), and the smallest size its pages are drawn at: half of it, which the view
    // keeps as its minimum size. Empty for a design that is no screen's (see ScaleToView).
    QSize DesignExtent() const;
    QSize PageFloor() const;

    MachineLink& Machine() { return *machine_; }
    ScreenContext& Context() { return context_; }
    ScreenControl* FindControl(const QString& widgetId) const;
    const QString& ProgramFolder() const { return folder_; }

    std::vector<std::unique_ptr<ScreenControl>> Controls;
    std::vector<ScreenControl*> HotKeyControls;
    ScreenControl* EntryControl = nullptr;
    bool EntryActive = false;
    int EntryIndex = 0;
    std::array<uint8_t, 50> JogPages{};
    int Units = 0;
    bool Locked = false;
    bool AutoScreens = false;
    bool AutoCalcs = false;
    bool ViewReady = false;
    int MenuRequest = 0;
    QString CurrentScreenFile;
    QString LoadError;              // why the last screen set did not load; empty after a good load
    bool ScreenSetModified = false; // a record changed: the set is saved before it goes

    // An add-on screen shows its own user values, kept in the ".def" file beside it;
    // the main screen's values wait in Backup meanwhile. The add-on loader fills this;
    // the next screen-set load saves what changed and puts the main values back.
    struct AddonScreen
    {
        bool Active = false;
        std::string DefPath;                 // the add-on screen file's name + ".def"
        std::vector<UserValueRecord> Loaded; // the values the add-on screen started with
        std::vector<UserValueRecord> Backup; // UserValueBackup
        int UnitsBefore = -1;                // units before the add-on screen; -1 none
    } Addon;
    // The Flash host: loads a Flash screen (false when it cannot), and leaves one when
    // a screen set of controls is made. The frame fills both.
    std::function<bool(const QString& path)> LoadFlashScreen;
    std::function<void()> LeaveFlashScreen;
    // The Flash host beside the view (the frame sets it): while it shows a screen, its
    // overlays take part in keyboard entry.
    FlashView* Flash = nullptr;
    // The add-on folders, and the request to show the chosen one's screen (served by
    // the next tick).
    AddonTable Addons;
    bool AddonScreenRequest = false;
    void RefreshAddonList();
    // Shows the chosen add-on's screen set with its own user values.
    void LoadAddonScreen();
    // Asks for a screen-set file ("dialog"); empty when cancelled.
    std::function<QString()> AskScreenFile;
    // The G-code file named by /pt, loaded by the engine start.
    QString StartupGCodeFile;
    // The two clock texts, "%D:%H:%M:%S": the time since the run started and the time the
    // last simulation took. The engine's tick writes them.
    QString RunClockText, SimClockText;
    QTimer Timer;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Tab is the side-panel key here, not a focus move.
    bool focusNextPrevChild(bool) override { return false; }

  public:
    ViewKeys* Keys() { return keys_.get(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    // An enlarged or shrunk screen set follows the view's size.
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void CreateScreenWidgets();
    // With "AutoScreens": every control's rectangle is its designed one stretched from the
    // design's extent to the view's size as laid out now; its widget follows. Without it
    // a design larger than the view shown (a screen set laid out for a taller window than
    // the screen leaves, a pane the side panel or the splitter narrowed) is shrunk to the
    // view, so that nothing of it lies off the screen; one more than twice the screen's
    // size is left as designed.
    void ScaleToView();
    bool NoScreensDesign() const;
    bool ReadControls(const std::string& bytes, QString& why);
    void LeaveAddonScreen();
    // Writes the add-on screen's values to its ".def" file now; nothing on a main screen.
    void SaveAddonValues();
    void ReportLoadFailure(const QString& file, const QString& why);

    std::unique_ptr<MachineLink> machine_;
    ScreenContext context_;
    ControlPage page_{*this}; // the page's DROs, LEDs and labels, drawn in its own paint event
    QString folder_;
    bool firstUpdateDone_ = false;
    bool startingUp_ = false;    // during the first update: failures go to a message box
    int ticking_ = 0;            // passes of the main loop under way (nested while a box waits)
    ButtonCommand hiddenButton_; // the view's windowless button for posted codes
    // Keys, the key-commands pipe and the code runners' screen services (engine only);
    // goes before the machine.
    std::unique_ptr<ViewKeys> keys_;
};

} // namespace corvane
