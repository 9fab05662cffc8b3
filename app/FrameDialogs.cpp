/*
 * Builds the small dialogs of the main frame and offers them to the program as handlers,
 * registered by name or through a setter. The modal ones run inside their handler and pass a
 * choice back only after OK; the modeless ones are shown and their handler returns at once. The
 * prompt handler, the caption source and the pointers to the modeless windows are function-local
 * statics, shared by the functions that set, use and clear them. Handlers made by
 * InstallEngineDialogs keep a reference to the engine, so RemoveEngineDialogs has to run while
 * that engine still exists.
 */
#include "app/FrameDialogs.h"

#include "app/MenuCommands.h"
#include "dialogs/CreditsRain.h"
#include "dialogs/FileList.h"
#include "dialogs/MPGCalibrate.h"
#include "dialogs/ScewMap.h"
#include "dialogs/SpindleDialogs.h"
#include "engine/MotionEngine.h"
#include "dialogs/ProfileDialogs.h"
#include "platform/core/OperatorDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane
{

namespace
{
OpenFilePromptHandler& OpenFilePrompt()
{
    // Empty until SetOpenFilePromptHandler fills it; while empty, PromptOpenFile shows the Qt
    // dialog. The reference returned lets the same function serve for reading and replacing it.
    static OpenFilePromptHandler handler;
    return handler;
}

// The dialog owns the button box. Connecting to QDialog::accept still reaches an override, because
// the slot is virtual: that is how OK in MRUDialog records the choice first. Without a Cancel
// button the dialog can still be rejected with Esc or by closing it.
QDialogButtonBox* OkCancel(QDialog* dialog, bool withCancel)
{
    auto* buttons = new QDialogButtonBox(
        withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    if (withCancel) buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
} // namespace

MRUDialog::MRUDialog(const std::vector<std::string>& entries, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Select File to Load");
    setObjectName("307");
    auto* layout = new QVBoxLayout(this);
    List = new FileList(this);
    List->setObjectName("632");
    List->setColumnCount(1);
    List->setHeaderHidden(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setRootIsDecorated(false);
    List->header()->setStretchLastSection(false);
    // The column is far wider than the window and is not stretched to fit, so a long path is
    // reached by scrolling sideways instead of being cut off.
    List->setColumnWidth(0, 5000);
    for (size_t i = 0; i < 10; ++i)
    {
        // The list has ten rows whatever comes in: with three entries, rows 3 to 9 read "None",
        // and an eleventh entry is ignored. The fixed count also means that row 0, selected below,
        // exists.
        const std::string text = i < entries.size() ? entries[i] : std::string("None");
        new QTreeWidgetItem(List, QStringList{QString::fromStdString(text)});
    }
    List->setCurrentItem(List->topLevelItem(0));
    layout->addWidget(List);
    layout->addWidget(OkCancel(this, true));
    resize(520, 300);
    List->setFocus();
}

// Copies the selection into ChosenFile and ChosenRow before the base class ends exec(), since the
// handler reads them right afterwards. With nothing selected they become an empty string and -1. A
// filler row can be chosen like the others and gives "None" with its real row number, so the
// receiver has to expect that text.
void MRUDialog::accept()
{
    const auto selected = List->selectedItems();
    ChosenFile = selected.isEmpty() ? QString() : selected.first()->text(0);
    ChosenRow = selected.isEmpty() ? -1 : List->indexOfTopLevelItem(selected.first());
    QDialog::accept();
}

QString VersionText()
{
    return "Corvane CNC Controller, version 1.0";
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Corvane Control");
    setObjectName("100");
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLineEdit(VersionText(), this);
    version->setObjectName("732");
    version->setReadOnly(true);
    layout->addWidget(version);
    // The animated credits over the panel's rectangle.
    auto* panel = new QWidget(this);
    panel->setFixedSize(500, 300);
    layout->addWidget(panel);
    auto* credits = new CreditsRain(panel);
    credits->setObjectName("1076");
    credits->Text = {"Corvane CNC",
                     "",
                     "Machine control for mills,",
                     "plasma tables and lathes",
                     QString(QChar(1)) + "5",
                     "Thanks to every machinist",
                     "who reported a problem",
                     QString(QChar(1)) + "4"};
    credits->Create(QRect(0, 0, 500, 300));
    layout->addWidget(OkCancel(this, false));
}

namespace
{
HelpTextsWindow::CaptionSource& Captions()
{
    static HelpTextsWindow::CaptionSource source;
    return source;
}
} // namespace

// Replaces the source for later ControlOf calls; an empty function brings back the descriptions by
// number. Whatever the source captures must stay alive until it is replaced.
void HelpTextsWindow::SetCaptionSource(CaptionSource source)
{
    Captions() = std::move(source);
}

// Asks the caption source first and falls back to the number's range when there is no source or it
// returns an empty caption. The single numbers 6, 9000 and 99999 lie outside the ranges 2000 to
// 7999, so their tests cannot hide a range. 9000 is the number CGodeList passes to AskHelp on a
// right click.
QString HelpTextsWindow::ControlOf(int number)
{
    if (Captions())
        if (const QString caption = Captions()(number); !caption.isEmpty()) return caption;
    // The numbers the controls ask for on a right click, by kind.
    if (number == 6) return "MDI line";
    if (number == 9000) return "G-code list";
    if (number == 99999) return "Any other control";
    // DROs from 800 up have their own block of numbers: 2005 gives 800 + 2005 - 2000, "DRO 805",
    // while 3012 in the next block gives "DRO 12".
    if (number >= 2000 && number < 3000) return QString("DRO %1").arg(800 + number - 2000);
    if (number >= 3000 && number < 4000) return QString("DRO %1").arg(number - 3000);
    // The remainder folds two blocks of a thousand onto the same codes, so 4012 and 5012 both read
    // "LED 12".
    if (number >= 4000 && number < 6000) return QString("LED %1").arg(number % 1000);
    if (number >= 6000 && number < 7000) return QString("Button, function code %1").arg(number - 6000);
    if (number >= 7000 && number < 8000) return QString("Button, OEM code %1").arg(number - 7000);
    return QString("Help number %1").arg(number);
}

// Fills the table once, from the help entries and captions as they are at opening. A window left
// open does not follow a later change of caption source; opening it again builds a new one.
HelpTextsWindow::HelpTextsWindow(MotionEngine& engine, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Help texts");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("A right click on a button, DRO, LED, the MDI line or the G-code list shows its "
                   "text beside it; a click or a key closes it.",
                   this));
    const std::vector<MotionEngine::HelpEntry> entries = engine.HelpTexts();
    auto* table = new QTableWidget(int(entries.size()), 2, this);
    table->setObjectName("texts");
    table->setHorizontalHeaderLabels({"Control", "Help text"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
    for (int row = 0; row < int(entries.size()); ++row)
    {
        table->setItem(row, 0, new QTableWidgetItem(ControlOf(entries[size_t(row)].Number)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(entries[size_t(row)].Text)));
    }
    table->resizeColumnToContents(0);
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeRowsToContents();
    layout->addWidget(table);
    if (entries.empty())
        layout->addWidget(new QLabel("The help file Help/help.txt could not be read.", this));
    layout->addWidget(OkCancel(this, false));
    resize(760, 520);
}

// A handler that has been set takes over completely, including what it does with `path`. With the
// Qt dialog, `path` is written only after a file is accepted, so a cancel leaves the caller's
// value as it was.
bool PromptOpenFile(OpenFileKind kind, std::string& path)
{
    if (OpenFilePrompt()) return OpenFilePrompt()(kind, path);
    // A path that names no folder here opens the prompt in the home folder.
    QString start = QString::fromStdString(path);
    // Only the folder has to exist. If the last program was deleted but its folder remains, the
    // prompt still opens there, and the isFile() test below merely skips preselecting it.
    if (start.isEmpty() || !QFileInfo(start).absoluteDir().exists()) start = QDir::homePath();
    const bool gcode = kind == OpenFileKind::GCode;
    QFileDialog dialog(nullptr, gcode ? "Load G-Code" : "Load Screen Set", start,
                       gcode ? "G-Code files (*.tap *.nc *.txt *.ngc *.cnc *.gc);;All files (*)"
                             : "Screen sets (*.set *.SET);;All files (*)");
    dialog.setObjectName(gcode ? "OpenGCodeFile" : "OpenScreenSet");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The toolkit's own dialog, so that tests and X input drive one known window.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (QFileInfo(start).isFile()) dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().first().toStdString();
    return true;
}

// Hands back the handler that was in place, so a caller can install its own for a while and then
// restore the first. The old one is moved out before the assignment overwrites it.
OpenFilePromptHandler SetOpenFilePromptHandler(OpenFilePromptHandler handler)
{
    OpenFilePromptHandler previous = std::move(OpenFilePrompt());
    OpenFilePrompt() = std::move(handler);
    return previous;
}

void InstallFrameDialogs(const QString& profileName)
{
    // The profile name is captured by value because the handler is called long after this function
    // has returned. The result is 1 for OK and 2 for anything else, and `backup` is left alone
    // unless OK was chosen.
    RegisterDialog("RestoreProfile",
                   [profileName](std::string& backup)
                   {
                       RestoreProfile dialog(profileName);
                       if (dialog.exec() != QDialog::Accepted) return 2;
                       backup = dialog.ChosenBackup().toStdString();
                       return 1;
                   });
    // Path and Row are filled in together, and only after OK; on false the caller's choice is
    // unchanged.
    platform::SetRecentFilesHandler(
        [](platform::RecentFileChoice& choice)
        {
            MRUDialog dialog(choice.Entries);
            if (dialog.exec() != QDialog::Accepted) return false;
            choice.Path = dialog.ChosenFile.toStdString();
            choice.Row = dialog.ChosenRow;
            return true;
        });
    RegisterDialog("AboutBox",
                   [](std::string&)
                   {
                       AboutBox box;
                       return box.exec() == QDialog::Accepted ? 1 : 2;
                   });
}

namespace
{
// The modeless MPG calibration window: one at a time, made anew on every opening.
QPointer<MPGCalibrate>& CalibrationWindow()
{
    // A QPointer turns null when its window is destroyed, which happens on closing because of
    // WA_DeleteOnClose. Deleting through it later is then a harmless delete of null, where a plain
    // pointer would dangle.
    static QPointer<MPGCalibrate> window;
    return window;
}
// The modeless spindle calibration and screw-map windows, one of each at a time.
QPointer<QDialog>& SpindleCalWindow()
{
    static QPointer<QDialog> window;
    return window;
}
QPointer<QDialog>& ScrewMapWindow()
{
    static QPointer<QDialog> window;
    return window;
}
QPointer<QDialog>& HelpTextsShown()
{
    static QPointer<QDialog> window;
    return window;
}
// The tool-path, formula, plug-in and macro dialogs are registered where their owners are
// made (the tool-path dialogs beside the engine, the plug-in and macro ones beside the host).
const char* const EngineDialogNames[] = {"MPGCalibrate", "SpindleCal", "ScrewMap", "SpindlePulley",
                                         "HelpTexts"};

// Shows a modeless window made anew in place of the one before.
template <class Window> int ShowModeless(QPointer<QDialog>& window, MotionEngine& engine, const char* name)
{
    // The old window goes first, so there are never two of a kind and the new one reads the engine
    // afresh.
    delete window.data();
    window = new Window(engine);
    window->setObjectName(name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the menu, the window takes the keyboard: Esc and Enter reach it.
    window->show();
    window->raise();
    window->activateWindow();
    // Returned as soon as the window is up, so here 1 means shown, not that OK was pressed.
    return 1;
}
} // namespace

// The lambdas capture the engine by reference and may run at any time until they are replaced. A
// dialog added here also needs its name in EngineDialogNames and, if modeless, a delete in
// RemoveEngineDialogs.
void InstallEngineDialogs(MotionEngine& engine)
{
    RegisterDialog("MPGCalibrate",
                   [&engine](std::string&)
                   {
                       // Follows the same steps as ShowModeless, which cannot be used because a
                       // QPointer<MPGCalibrate> does not bind to its QPointer<QDialog>& parameter.
                       QPointer<MPGCalibrate>& window = CalibrationWindow();
                       delete window.data();
                       window = new MPGCalibrate(engine);
                       window->setObjectName("MPGCalibrate");
                       window->setAttribute(Qt::WA_DeleteOnClose);
                       window->show();
                       window->raise();
                       window->activateWindow();
                       return 1;
                   });
    RegisterDialog("SpindleCal", [&engine](std::string&)
                   { return ShowModeless<config::SpindleCal>(SpindleCalWindow(), engine, "SpindleCal"); });
    // The dialog is registered as "ScrewMap" but the window's object name is "ScewMap"; a search
    // for the widget needs the second spelling.
    RegisterDialog("ScrewMap", [&engine](std::string&)
                   { return ShowModeless<config::ScewMap>(ScrewMapWindow(), engine, "ScewMap"); });
    RegisterDialog("HelpTexts", [&engine](std::string&)
                   { return ShowModeless<HelpTextsWindow>(HelpTextsShown(), engine, "HelpTexts"); });
    RegisterDialog("SpindlePulley",
                   [&engine](std::string&)
                   {
                       // Modal and on the stack: it is gone when the handler returns, so it needs
                       // no window pointer.
                       config::SpindlePulley dialog(engine);
                       return dialog.exec() == QDialog::Accepted ? 1 : 2;
                   });
}

// Deletes the windows directly instead of closing them, so that they are gone, with their engine
// references, by the time this returns. Windows already closed have null pointers and are skipped
// by delete.
void RemoveEngineDialogs()
{
    delete CalibrationWindow().data();
    delete SpindleCalWindow().data();
    delete ScrewMapWindow().data();
    delete HelpTextsShown().data();
    for (const char* name : EngineDialogNames)
        RegisterDialog(name, nullptr);
}

} // namespace corvane
