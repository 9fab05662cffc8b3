#include "scripting/ui/ScriptEditorWindow.h"

#include "scripting/ui/FindReplaceDialog.h"
#include "scripting/ui/ScriptHighlighter.h"

#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "platform/core/Files.h"
#include "platform/core/KeyLocks.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"
#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/ScriptRunner.h"
#include "scripting/ScriptThreads.h"
#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicModule.h"
#include "scripting/basic/BasicValue.h"

#include <QAction>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QSplitter>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolBar>

using scripting::ScriptEditorText;

namespace
{

constexpr const char* PositionSection = "Vexa3Mill";
constexpr const char* ScriptFileFilter = "Basic Files (*.m1s)|*.m1s|All Files (*.*)|*.*||";
// The edit's options: a font family ("" the system's fixed-pitch font), its size in
// points (0 the system font's) and the tab width in characters.
constexpr const char* FontKey = "VBEditFont";
constexpr const char* FontSizeKey = "VBEditSize";
constexpr const char* TabWidthKey = "VBEditTab";
constexpr int DefaultTabWidth = 4;
constexpr int MinFontSize = 6, MaxFontSize = 48;
constexpr int MinTabWidth = 1, MaxTabWidth = 16;

// The file of the runner's script while it waits at a line, so that a window opened on
// that file afterwards shows the pause too. The user-interface thread's alone.
std::string g_RunnerPauseFile;

// The edit window as the file side of the editor sees it.
class EditText final : public ScriptEditorText
{
  public:
    EditText(QPlainTextEdit& edit, QMainWindow& frame) : m_Edit(edit), m_Frame(frame) {}
    std::string Text() const override
    {
        QString t = m_Edit.toPlainText();
        t.replace('\n', "\r\n");
        return t.toStdString();
    }
    void SetText(const std::string& text) override { m_Edit.setPlainText(QString::fromStdString(text)); }
    bool Modified() const override { return m_Edit.document()->isModified(); }
    void SetModified(bool modified) override { m_Edit.document()->setModified(modified); }
    void Selection(int64_t& start, int64_t& end) const override
    {
        const QTextCursor c = m_Edit.textCursor();
        start = Bytes(c.selectionStart());
        end = Bytes(c.selectionEnd());
    }
    void Select(int64_t start, int64_t end) override
    {
        QTextCursor c = m_Edit.textCursor();
        c.setPosition(Position(start));
        c.setPosition(Position(end), QTextCursor::KeepAnchor);
        m_Edit.setTextCursor(c);
    }
    void ReplaceSelection(const std::string& text) override
    {
        m_Edit.textCursor().insertText(QString::fromStdString(text));
    }
    void SetTitle(const std::string& title) override { m_Frame.setWindowTitle(QString::fromStdString(title)); }

  private:
    // Byte offsets of Text() (UTF-8, CR LF) and document positions.
    int64_t Bytes(int position) const
    {
        QString t = m_Edit.toPlainText().left(position);
        t.replace('\n', "\r\n");
        return t.toUtf8().size();
    }
    int Position(int64_t bytes) const
    {
        const std::string all = Text();
        const std::string head = all.substr(0, size_t(std::clamp<int64_t>(bytes, 0, int64_t(all.size()))));
        QString t = QString::fromStdString(head);
        t.replace("\r\n", "\n");
        return int(t.size());
    }

    QPlainTextEdit& m_Edit;
    QMainWindow& m_Frame;
};

} // namespace

ScriptEditorWindow::ScriptEditorWindow(MotionEngine& engine, scripting::ScriptRunner* runner, QWidget* parent)
    : QMainWindow(parent), m_Engine(engine), m_Runner(runner), m_Files(&engine)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle("VB Scripter Window");
    m_BoundVariant = std::make_unique<basic::Value>(basic::Value::Integer(42));

    // Where the operator left it; a first opening at (50, 100)-(400, 500).
    XmlProfile& p = engine.Profile;
    int left = p.GetInt(PositionSection, "WPVL", 0), top = p.GetInt(PositionSection, "WPVT", 0);
    int right = p.GetInt(PositionSection, "WPVR", 0), bottom = p.GetInt(PositionSection, "WPVB", 0);
    if (right == 0) left = 50, top = 100, right = 400, bottom = 500;
    setGeometry(left, top, std::max(right - left, 100), std::max(bottom - top, 100));

    m_Edit = new QPlainTextEdit(this);
    m_Edit->setObjectName("358");
    m_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    ApplyEditorOptions();
    // Under the text, the debugger's output: what the edited script's Debug.Print says.
    m_Output = new QPlainTextEdit(this);
    m_Output->setObjectName("DebugOutput");
    m_Output->setReadOnly(true);
    m_Output->setMaximumBlockCount(2000);
    m_Output->setFont(m_Edit->font());
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_Edit);
    split->addWidget(m_Output);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    setCentralWidget(split);
    new ScriptHighlighter(m_Edit->document()); // owned by the document
    m_Text = std::make_unique<EditText>(*m_Edit, *this);

    m_LinePane = new QLabel(this);
    m_LinePane->setObjectName(QString::number(LinePaneId));
    statusBar()->addPermanentWidget(m_LinePane);
    const int lockIds[3] = {CapsPaneId, NumPaneId, ScrollPaneId};
    for (int i = 0; i < 3; ++i)
    {
        m_LockPanes[i] = new QLabel(this);
        m_LockPanes[i]->setObjectName(QString::number(lockIds[i]));
        // As wide as its word, so that the panes do not jump as locks go on and off.
        m_LockPanes[i]->setMinimumWidth(m_LockPanes[i]->fontMetrics().horizontalAdvance("SCRL") + 8);
        m_LockPanes[i]->setAlignment(Qt::AlignCenter);
        statusBar()->addPermanentWidget(m_LockPanes[i]);
    }
    auto* lockTimer = new QTimer(this);
    connect(lockTimer, &QTimer::timeout, this, &ScriptEditorWindow::UpdateLockPanes);
    lockTimer->start(500);
    connect(m_Edit, &QPlainTextEdit::cursorPositionChanged, this, &ScriptEditorWindow::UpdateLinePane);
    BuildMenus();
    UpdateLinePane();
    UpdateLockPanes();

    // The file prompts of Open and Save As: Basic files first, in the current file's
    // folder or the profile's macro folder.
    const auto folderFor = [](const std::string& current)
    {
        if (!current.empty()) return std::filesystem::path(current).parent_path().string();
        return platform::JoinPath(platform::JoinPath(ProgramFolder, "Macros"), ProfileName);
    };
    m_Files.ChooseOpenFile = [folderFor](const std::string& current)
    {
        platform::OpenFileChoice choice;
        choice.Filter = ScriptFileFilter;
        choice.Folder = folderFor(current);
        choice.CreatePrompt = true;
        return platform::ShowOpenFile(choice) ? choice.Path : std::string();
    };
    m_Files.ChooseSaveFile = [folderFor](const std::string& current)
    {
        platform::SaveFileChoice choice;
        choice.Filter = ScriptFileFilter;
        choice.Folder = current.empty() ? folderFor(current) : current;
        if (!platform::ShowSaveFile(choice)) return std::string();
        // A name typed without an extension is a macro file.
        if (std::filesystem::path(choice.Path).extension().empty()) choice.Path += ".m1s";
        return choice.Path;
    };

    const std::string file = engine.Scripting.EditorFilePath();
    if (!file.empty()) m_Files.ReadFile(file, *m_Text);
}

void ScriptEditorWindow::AppendOutput(const QString& line)
{
    m_Output->appendPlainText(line);
}

ScriptEditorWindow::~ScriptEditorWindow()
{
    StopModule();
    WaitForRun(60000);
    if (m_Worker.joinable()) m_Worker.join();
}

void ScriptEditorWindow::BuildMenus()
{
    struct Item
    {
        const char* popup;
        const char* text;
        int id;
        QKeySequence key;
    };
    const Item items[] = {
        {"文件", "打开文件", OpenFile, {}},
        {"文件", "保存 ", SaveFile, {}},
        {"文件", "保存为", SaveFileAs, {}},
        {"文件", "关闭文件", CloseFile, {}},
        {"文件", "选项 ", Options, {}},
        {"编辑", "&撤消\tCtrl+Z", Undo, {}},
        {"编辑", "选择&所有\tCtrl+A", SelectAll, {}},
        {"编辑", "剪&切\tCtrl+X", Cut, {}},
        {"编辑", "&复制\tCtrl+C", Copy, {}},
        {"编辑", "&粘贴\tCtrl+V", Paste, {}},
        {"编辑", "&删除\tDel", Clear, {}},
        {"运行", "运行", Run, {}},
        {"运行", "停止", Stop, {}},
        {"调试", "步进入\t F7", StepInto, QKeySequence(Qt::Key_F7)},
        {"调试", "步结束\t F8", StepOver, QKeySequence(Qt::Key_F8)},
        {"调试", "运行\t F5", RunnerContinue, QKeySequence(Qt::Key_F5)},
        {"调试", "停止", DebugStop, {}},
        {"调试", "复位", RunnerReset, {}},
        {"调试", "继续", DebugContinue, {}},
        {"断点", "切换断点\t F9", ToggleBreakpoint, QKeySequence(Qt::Key_F9)},
        {"断点", "清除所有断点", ClearBreakpoints, {}},
        {"断点", "枚举断点", EnumerateBreakpoints, {}},
    };
    QMenu* menu = nullptr;
    QString popup;
    for (const Item& item : items)
    {
        if (popup != QString::fromUtf8(item.popup))
        {
            popup = QString::fromUtf8(item.popup);
            menu = menuBar()->addMenu(popup);
        }
        QString text = QString::fromUtf8(item.text);
        text = text.section('\t', 0, 0); // the key is the action's shortcut
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::number(item.id));
        if (!item.key.isEmpty())
        {
            a->setShortcut(item.key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        const int id = item.id;
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
    }

    for (const bool replace : {false, true})
    {
        auto* a = new QAction(this);
        a->setObjectName(replace ? "replace" : "find");
        a->setShortcut(replace ? QKeySequence(Qt::CTRL | Qt::Key_H) : QKeySequence(Qt::CTRL | Qt::Key_F));
        connect(a, &QAction::triggered, this, [this, replace] { ShowFind(replace); });
        addAction(a);
    }

    // The toolbar: its own buttons with their tooltips, the same commands.
    m_Tools = addToolBar("Tools");
    m_Tools->setObjectName("157");
    const std::pair<int, const char*> buttons[] = {
        {OpenFile, "Open"},           {SaveFile, "Save"},           {0, nullptr},
        {Run, "Run Script"},          {StepInto, "Step Into Program"}, {StepOver, "StepOver Subroutine"},
        {Stop, "Stop Script"},        {0, nullptr},                 {ToggleBreakpoint, "Toggle Breakpoint"},
        {0, nullptr},                 {ClearBreakpoints, "Clear BreakPoints"},
    };
    for (const auto& [id, tip] : buttons)
    {
        if (!id)
        {
            m_Tools->addSeparator();
            continue;
        }
        QAction* a = m_Tools->addAction(ActionOf(id)->text());
        a->setObjectName("tool" + QString::number(id));
        a->setToolTip(tip);
        const int command = id;
        connect(a, &QAction::triggered, this, [this, command] { Execute(command); });
    }
}

FindReplaceDialog* ScriptEditorWindow::ShowFind(bool replace)
{
    FindReplaceDialog*& d = m_FindDialogs[replace ? 1 : 0];
    if (!d) d = new FindReplaceDialog(m_Files, *m_Text, replace, this);
    d->show();
    d->raise();
    return d;
}

QAction* ScriptEditorWindow::ActionOf(int command) const
{
    return menuBar()->findChild<QAction*>(QString::number(command));
}

QString ScriptEditorWindow::LineColumnText(int line, int column)
{
    const QString text = QString("      Ln %1, Col %2").arg(line).arg(column);
    return text.right(17);
}

void ScriptEditorWindow::UpdateLockPanes()
{
    const platform::KeyLocks locks = platform::ReadKeyLocks();
    m_LockPanes[0]->setText(locks.Caps ? "CAP" : "");
    m_LockPanes[1]->setText(locks.Num ? "NUM" : "");
    m_LockPanes[2]->setText(locks.Scroll ? "SCRL" : "");
}

void ScriptEditorWindow::UpdateLinePane()
{
    const QTextCursor c = m_Edit->textCursor();
    m_LinePane->setText(LineColumnText(c.blockNumber() + 1, c.positionInBlock() + 1));
}

void ScriptEditorWindow::Execute(int command)
{
    switch (command)
    {
    case OpenFile: m_Files.OpenFileCommand(*m_Text); break;
    case SaveFile: m_Files.Save(*m_Text); break;
    case SaveFileAs: m_Files.SaveAs(*m_Text); break;
    case CloseFile: m_Edit->setPlainText(" "); break;
    case Options: ShowOptions(); break;
    case Undo: m_Edit->undo(); break;
    case SelectAll: m_Edit->selectAll(); break;
    case Cut: m_Edit->cut(); break;
    case Copy: m_Edit->copy(); break;
    case Paste: m_Edit->paste(); break;
    case Clear: m_Edit->textCursor().removeSelectedText(); break;
    case Run:
    case DebugContinue:
    case StepInto:
    case StepOver:
        if (!DriveRunnerPausedHere(command)) RunModule(command);
        break;
    case Stop:
    case DebugStop:
        if (!DriveRunnerPausedHere(command)) StopModule();
        break;
    // Debug > Run (F5) and Reset: the runner's script, unless only the window's own
    // run is paused here.
    case RunnerContinue:
        if (!RunnerPausedHere() && OwnRunPaused())
            RunModule(DebugContinue);
        else if (m_Runner)
            m_Runner->ContinueScript();
        break;
    case RunnerReset:
        if (!RunnerPausedHere() && OwnRunPaused())
            StopModule();
        else if (m_Runner)
            m_Runner->ResetScript();
        break;
    case ToggleBreakpoint: ToggleBreakpointAtCursor(); break;
    case ClearBreakpoints:
        for (int line : m_Breakpoints)
            SetBreakpointInRuns(line, false);
        m_Breakpoints.clear();
        ShowMarks();
        break;
    case EnumerateBreakpoints:
        // Nothing to set while no script runs.
        if (!m_Runner || !m_Runner->HasScript()) break;
        for (int line : m_Breakpoints)
            if (m_Runner->SetBreakpoint(line, true) < 0)
                platform::MessageBox("Invalid breakpoint", scripting::ScriptEditorFiles::Caption, platform::MB_OK);
        break;
    default: break;
    }
}

void ScriptEditorWindow::ToggleBreakpointAtCursor()
{
    const int line = m_Edit->textCursor().blockNumber() + 1;
    const bool on = m_Breakpoints.erase(line) == 0;
    if (on) m_Breakpoints.insert(line);
    SetBreakpointInRuns(line, on);
    ShowMarks();
}

void ScriptEditorWindow::SetBreakpointInRuns(int line, bool on)
{
    // The runs of this window's text take the change at once: its own (paused or
    // running) and the runner's script paused here. A line that holds no statement
    // takes no breakpoint, and the operator is told so.
    bool refused = false;
    if (m_Module && m_Module->SetBreakpoint(line, on) < 0) refused = on;
    if ((RunnerPausedHere() || RunnerScriptShownHereRuns()) && m_Runner->SetBreakpoint(line, on) < 0)
        refused = on;
    if (refused)
        platform::MessageBox("Invalid breakpoint", scripting::ScriptEditorFiles::Caption, platform::MB_OK);
}

bool ScriptEditorWindow::DriveRunnerPausedHere(int command)
{
    // The runner's script paused at a line of this window's file takes the window's
    // run, step and stop commands: a second run of the same text never starts beside
    // it.
    if (!RunnerPausedHere()) return false;
    switch (command)
    {
    case StepInto:
        m_Runner->StepScript();
        break;
    case StepOver:
        m_Runner->StepOverScript();
        break;
    case Stop:
    case DebugStop:
        m_Runner->ResetScript();
        break;
    default:
        m_Runner->ContinueScript();
        break;
    }
    return true;
}

bool ScriptEditorWindow::RunnerPausedHere() const
{
    return m_Runner && m_RunnerPausedLine > 0;
}

bool ScriptEditorWindow::RunnerScriptShownHereRuns() const
{
    // The runner's script this window showed paused and sent on still runs (no other
    // script was taken since), and the window still holds its file.
    return m_Runner && m_RunnerScriptShown > 0 && m_Runner->ScriptsTaken() == m_RunnerScriptShown &&
           HoldsFile(m_RunnerScriptFile) && m_Runner->HasScript();
}

bool ScriptEditorWindow::OwnRunPaused() const
{
    return m_Module && !m_Running && m_PausedLine > 0;
}

void ScriptEditorWindow::ShowMarks()
{
    QList<QTextEdit::ExtraSelection> marks;
    const auto mark = [&](int line, const QColor& colour)
    {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(m_Edit->document()->findBlockByNumber(line - 1));
        s.format.setBackground(colour);
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << s;
    };
    for (int line : m_Breakpoints)
        mark(line, QColor(255, 200, 200));
    if (m_PausedLine > 0) mark(m_PausedLine, QColor(255, 255, 150));
    if (m_RunnerPausedLine > 0) mark(m_RunnerPausedLine, QColor(255, 255, 150));
    m_Edit->setExtraSelections(marks);
}

bool ScriptEditorWindow::CreateModule()
{
    auto object = std::make_unique<scripting::ScriptObject>(&m_Engine);
    auto module = std::make_unique<basic::Module>(ModuleCaption);
    int32_t status = scripting::PrepareModule(*module, *object, [this] { return m_StopAsked.load(); });
    // The signal constants come first, as in the runner's modules, in a piece of their
    // own: breakpoints and error lines count from the edited text's first line.
    if (status >= 0) status = module->AddCode(scripting::ScriptPrelude());
    if (status >= 0) status = module->AddCode(m_Text->Text());
    if (status >= 0)
    {
        // Print asks the operator in a box; Debug.Print stops nothing: its lines go to the
        // output under the text (and, as the runner's, to the program's standard error).
        module->SetMessageCallback(
            [this](std::string_view text, int kind)
            {
                if (kind == basic::MessageDebug)
                {
                    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
                    const QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
                    HandOver(&line, nullptr, 0);
                    return;
                }
                platform::MessageBox(std::string(text), ModuleCaption,
                                     kind == 0 ? platform::MB_OK : platform::MB_OK | platform::MB_ICONWARNING);
            });
        module->SetResolver(scripting::ExternalFunctionResolver());
        status = module->Compile();
    }
    if (status < 0)
    {
        const std::string& why = module->LastError().Description;
        platform::MessageBox(why.empty() ? "Error running script" : why, ModuleCaption, platform::MB_OK);
        return false;
    }
    module->BindText("sX", &m_BoundText);
    module->BindWideText("wsX", &m_BoundWide);
    module->BindVariant("MyVar", m_BoundVariant.get());
    for (int line : m_Breakpoints)
        module->SetBreakpoint(line, true);
    m_Object = std::move(object);
    m_Module = std::move(module);
    return true;
}

void ScriptEditorWindow::RunModule(int command)
{
    if (m_Running) return;
    if (m_Worker.joinable()) m_Worker.join();
    const bool fresh = !m_Module;
    if (fresh && !CreateModule()) return;
    m_StopAsked = false;
    m_Running = true;
    m_PausedLine = 0;
    ShowOwnPause();
    basic::Module* module = m_Module.get();
    m_Worker = std::thread(
        [this, module, command, fresh]
        {
            int32_t status = 0;
            if (command == StepInto)
                status = module->StepInto();
            else if (command == StepOver)
                status = module->StepOver();
            else
                status = fresh ? module->Run() : module->Continue();
            const bool paused = status == basic::StatusPaused;
            // A run that ended is done once the files it left open are on the disk at their names.
            if (!paused && module->CloseFiles() < 0)
            {
                const basic::ErrorInfo& error = module->LastError();
                platform::MessageBox("Error " + std::to_string(error.Number) + ": " + error.Description,
                                     ModuleCaption, platform::MB_OK | platform::MB_ICONWARNING);
            }
            HandOver(nullptr, &status, paused ? module->PausedLine() : 0);
        });
}

// The window outlives its run's thread (its end joins it), and a call posted to a window
// that is gone is dropped, so the thread may name the window. What it hands over passes
// under the lock, not inside the posted call.
void ScriptEditorWindow::HandOver(const QString* line, const int32_t* status, int pausedLine)
{
    {
        std::lock_guard<std::mutex> guard(m_HandOverLock);
        if (line) m_HandedLines.push_back(*line);
        if (status)
        {
            m_HandedEnd = true;
            m_HandedStatus = *status;
            m_HandedLine = pausedLine;
        }
    }
    QMetaObject::invokeMethod(this, "TakeHandOver", Qt::QueuedConnection);
}

void ScriptEditorWindow::TakeHandOver()
{
    std::vector<QString> lines;
    bool ended = false;
    int32_t status = 0;
    int line = 0;
    {
        std::lock_guard<std::mutex> guard(m_HandOverLock);
        lines.swap(m_HandedLines);
        std::swap(ended, m_HandedEnd);
        status = m_HandedStatus;
        line = m_HandedLine;
    }
    for (const QString& l : lines)
        AppendOutput(l);
    if (!ended) return;
    m_PausedLine = line;
    RunEnded(status);
}

void ScriptEditorWindow::RunEnded(int32_t status)
{
    if (m_Worker.joinable()) m_Worker.join();
    m_Running = false;
    // A pause keeps the module: the next step or continue resumes it as compiled,
    // edits made since included only after Stop.
    if (status != basic::StatusPaused || m_StopAsked)
    {
        m_Module.reset();
        m_Object.reset();
        m_PausedLine = 0;
    }
    ShowOwnPause();
}

void ScriptEditorWindow::ShowOwnPause()
{
    // The window's own run waits at a line: the cursor (and so the line pane) goes to
    // it, and the status bar says how to go on.
    if (m_PausedLine > 0)
    {
        m_Edit->setTextCursor(QTextCursor(m_Edit->document()->findBlockByNumber(m_PausedLine - 1)));
        m_OwnPauseNotice =
            QString("Paused at line %1: Debug > Run (F5) goes on, F7 and F8 step, Stop ends it")
                .arg(m_PausedLine);
        statusBar()->showMessage(m_OwnPauseNotice);
    }
    else if (!m_OwnPauseNotice.isEmpty())
    {
        if (statusBar()->currentMessage() == m_OwnPauseNotice) statusBar()->clearMessage();
        m_OwnPauseNotice.clear();
    }
    ShowMarks();
}

void ScriptEditorWindow::StopModule()
{
    if (m_Running)
    {
        // The run ends at its next statement; its end releases the module.
        m_StopAsked = true;
        if (m_Module) m_Module->Stop();
        return;
    }
    m_Module.reset();
    m_Object.reset();
    m_PausedLine = 0;
    ShowOwnPause();
}

bool ScriptEditorWindow::WaitForRun(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_Running && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !m_Running;
}

void ScriptEditorWindow::SavePosition()
{
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    XmlProfile& p = m_Engine.Profile;
    p.WriteInt(PositionSection, "WPVL", r.left());
    p.WriteInt(PositionSection, "WPVT", r.top());
    p.WriteInt(PositionSection, "WPVR", r.left() + r.width());
    p.WriteInt(PositionSection, "WPVB", r.top() + r.height());
}

bool ScriptEditorWindow::KeepEditsBeforeEnd()
{
    return m_Files.AskSaveChanges(*m_Text) != platform::IDCANCEL;
}

bool ScriptEditorWindow::HasUnsavedEdits() const
{
    return m_Text->Modified();
}

void ScriptEditorWindow::closeEvent(QCloseEvent* e)
{
    if (m_Files.AskSaveChanges(*m_Text) == platform::IDCANCEL)
    {
        e->ignore();
        return;
    }
    // Closing ends the editor's run and the runner script paused for it.
    StopModule();
    WaitForRun(60000);
    if (m_Runner && m_Runner->PausedLine() > 0) m_Runner->ResetScript();
    m_Engine.Scripting.EditedButton = nullptr;
    SavePosition();
    e->accept();
}

bool ScriptEditorWindow::HoldsFile(const std::string& path) const
{
    if (path.empty() || m_Files.CurrentFile.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(m_Files.CurrentFile, path, ec)) return true;
    return std::filesystem::path(m_Files.CurrentFile).lexically_normal() ==
           std::filesystem::path(path).lexically_normal();
}

void ScriptEditorWindow::ReadAgain()
{
    if (!m_Files.CurrentFile.empty()) m_Files.ReadFile(m_Files.CurrentFile, *m_Text);
}

void ScriptEditorWindow::ShowRunnerPause(int line)
{
    // The script ran from its file as it is on disk: a window showing other text reads
    // the file again.
    scripting::PlainEditorText disk;
    scripting::ScriptEditorFiles().ReadFile(m_Files.CurrentFile, disk);
    const auto bare = [](std::string text)
    {
        std::erase(text, '\r');
        return text;
    };
    if (bare(disk.Text()) != bare(m_Text->Text())) m_Files.ReadFile(m_Files.CurrentFile, *m_Text);
    m_RunnerPausedLine = line;
    m_RunnerScriptShown = m_Runner ? m_Runner->ScriptsTaken() : 0;
    m_RunnerScriptFile = m_Files.CurrentFile;
    if (line > 0) m_Edit->setTextCursor(QTextCursor(m_Edit->document()->findBlockByNumber(line - 1)));
    ShowMarks();
    m_RunnerPauseNotice =
        QString("Script paused at line %1: Debug > Run (F5) goes on, F7 and F8 step, Debug > Reset ends it")
            .arg(line);
    statusBar()->showMessage(m_RunnerPauseNotice);
}

void ScriptEditorWindow::ClearRunnerPause()
{
    m_RunnerPausedLine = 0;
    ShowMarks();
    // A message shown since stays.
    if (!m_RunnerPauseNotice.isEmpty() && statusBar()->currentMessage() == m_RunnerPauseNotice)
        statusBar()->clearMessage();
    m_RunnerPauseNotice.clear();
}

ScriptEditorWindow* OpenScriptEditor(MotionEngine& engine, scripting::ScriptRunner* runner,
                                     const scripting::DebuggerRequest* request)
{
    if (request && request->PauseOver)
    {
        g_RunnerPauseFile.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w)) editor->ClearRunnerPause();
        return nullptr;
    }
    if (request && request->Paused)
    {
        g_RunnerPauseFile = request->File;
        // The runner's script waits: it is shown in an editor holding its file and no
        // edits of its own (stepping it pauses it at every line there), else in a new
        // one opened on the file. Editors of other files keep their text.
        ScriptEditorWindow* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w); editor && editor->isVisible() &&
                                                                     editor->HoldsFile(request->File) &&
                                                                     !editor->HasUnsavedEdits())
                window = editor;
        if (!window)
        {
            window = new ScriptEditorWindow(engine, runner);
            window->setAttribute(Qt::WA_DeleteOnClose, true);
        }
        window->ShowRunnerPause(request->Line);
        window->show();
        window->raise();
        return window;
    }
    ScriptEditorWindow* window = nullptr;
    if (request && request->Failed)
    {
        // A script that fails again is shown in the editor already holding its file, never
        // in one more window per failing run: read again when it holds no edits of its own
        // (the file is what ran), else left with its edits and told the error.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<ScriptEditorWindow*>(w);
                editor && editor->isVisible() && editor->HoldsFile(request->File))
                window = editor;
        if (window && !window->HasUnsavedEdits()) window->ReadAgain();
    }
    if (!window)
    {
        window = new ScriptEditorWindow(engine, runner);
        window->setAttribute(Qt::WA_DeleteOnClose, true);
    }
    if (request && request->Failed)
    {
        // What failed and where, with the cursor on that line.
        const std::string text = "Error " + std::to_string(request->ErrorNumber) + " in line " +
                                 std::to_string(request->Line) + ": " + request->Description;
        window->statusBar()->showMessage(QString::fromStdString(text));
        if (request->Line > 0)
        {
            QTextCursor c(window->Edit().document()->findBlockByNumber(request->Line - 1));
            window->Edit().setTextCursor(c);
        }
    }
    else if (const int line = runner ? runner->PausedLine() : 0;
             line > 0 && window->HoldsFile(g_RunnerPauseFile))
        window->ShowRunnerPause(line); // opened on the file of the script that waits
    window->show();
    window->raise();
    return window;
}

void InstallScriptEditor()
{
    scripting::SetDebuggerLauncher(
        [](MotionEngine& engine, const scripting::DebuggerRequest& request)
        {
            // The runner of the engine asking, whichever engine that is.
            auto* threads = dynamic_cast<scripting::ScriptThreads*>(engine.Scripting.Services());
            OpenScriptEditor(engine, threads ? &threads->Runner() : nullptr, &request);
        });
}

void ScriptEditorWindow::ApplyEditorOptions()
{
    XmlProfile& p = m_Engine.Profile;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QString family = QString::fromStdString(p.GetString(PositionSection, FontKey, ""));
    if (!family.isEmpty()) font.setFamily(family);
    const int size = p.GetInt(PositionSection, FontSizeKey, 0);
    // A size or tab width out of range (a hand-edited profile) falls back to the default.
    if (size >= MinFontSize && size <= MaxFontSize) font.setPointSize(size);
    m_Edit->setFont(font);
    int tab = p.GetInt(PositionSection, TabWidthKey, DefaultTabWidth);
    if (tab < MinTabWidth || tab > MaxTabWidth) tab = DefaultTabWidth;
    m_Edit->setTabStopDistance(tab * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
}

void ScriptEditorWindow::ShowOptions()
{
    QDialog dialog(this);
    dialog.setObjectName("EditorOptions");
    dialog.setWindowTitle("Editor Options");
    auto* family = new QFontComboBox(&dialog);
    family->setObjectName("Font");
    family->setFontFilters(QFontComboBox::MonospacedFonts);
    family->setCurrentFont(m_Edit->font());
    auto* size = new QSpinBox(&dialog);
    size->setObjectName("Size");
    size->setRange(MinFontSize, MaxFontSize);
    size->setValue(std::clamp(m_Edit->font().pointSize(), MinFontSize, MaxFontSize));
    auto* tab = new QSpinBox(&dialog);
    tab->setObjectName("Tab");
    tab->setRange(MinTabWidth, MaxTabWidth);
    const double space = QFontMetricsF(m_Edit->font()).horizontalAdvance(QLatin1Char(' '));
    tab->setValue(std::clamp(int(std::lround(m_Edit->tabStopDistance() / std::max(space, 1.0))), MinTabWidth,
                             MaxTabWidth));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow("Font", family);
    form->addRow("Size", size);
    form->addRow("Tab width", tab);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return;
    XmlProfile& p = m_Engine.Profile;
    p.WriteString(PositionSection, FontKey, family->currentFont().family().toStdString());
    p.WriteInt(PositionSection, FontSizeKey, size->value());
    p.WriteInt(PositionSection, TabWidthKey, tab->value());
    ApplyEditorOptions();
}
