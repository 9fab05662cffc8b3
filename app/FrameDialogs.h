#pragma once
// The small windows of the main frame: the recent-files chooser, the about box and the
// open-file prompt of the G-code loader.

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class FileList;
class MotionEngine;

namespace corvane
{

// "Select File to Load": the ten recent files, keys 1 to 10 in order ("None" where a
// key is missing), the first one selected. OK (or a double click) chooses the
// selected row's text; Cancel leaves the choice at "None".
class MRUDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit MRUDialog(const std::vector<std::string>& entries, QWidget* parent = nullptr);
    QString ChosenFile = "None";
    int ChosenRow = -1;
    FileList* List = nullptr;

  public slots:
    void accept() override;
};

// "About Corvane Control": the version text and OK.
class AboutBox : public QDialog
{
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* parent = nullptr);
};

// The version text the about box shows.
QString VersionText();

// The help texts of "Help/help.txt", each beside the control that shows it on a right click:
// the Help menu's way to them. A window of its own, left open while the operator works.
class HelpTextsWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit HelpTextsWindow(MotionEngine& engine, QWidget* parent = nullptr);
    // The control a help number belongs to, in the operator's words: its caption on the
    // screen when a control of the screen set shows one ("Cycle Start"), else its kind and
    // code ("Button, function code 0").
    static QString ControlOf(int number);
    // Where the captions come from: the main view, while it has its screen set.
    using CaptionSource = std::function<QString(int number)>;
    static void SetCaptionSource(CaptionSource source);
};

// The open-file prompts: Kind says which. `path` comes in as where the prompt starts
// (the last G-code file chosen, "GPath", or the program folder for screen sets; the
// home folder when that names no folder here) and goes out as the chosen file.
// False when cancelled. Tests replace the prompts.
enum class OpenFileKind
{
    GCode,
    ScreenSet,
};
bool PromptOpenFile(OpenFileKind kind, std::string& path);
using OpenFilePromptHandler = std::function<bool(OpenFileKind kind, std::string& path)>;
OpenFilePromptHandler SetOpenFilePromptHandler(OpenFilePromptHandler handler);

// Installs the Qt recent-files chooser and registers the about box and the
// restore chooser (for the profile named profileName).
void InstallFrameDialogs(const QString& profileName);

// Registers the dialogs that work on the engine (tool-path settings, axis formulas, MPG
// and spindle calibration, pulleys, screw maps, macros, the plug-in list); RemoveEngineDialogs takes them away again, and closes the modeless
// ones, before the engine goes.
void InstallEngineDialogs(MotionEngine& engine);
void RemoveEngineDialogs();

} // namespace corvane
