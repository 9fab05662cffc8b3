#include "app/Vexa4View.h"

#include "app/JogPad.h"

#include "app/EmergButton.h"
#include "app/FlashView.h"
#include "app/FrameDialogs.h"
#include "app/MainFrame.h"
#include "app/OperatorLock.h"
#include "app/ScreenLed.h"
#include "app/ViewKeys.h"
#include "dialogs/PasswordDialog.h"

#include "platform/core/MessageLibrary.h"
#include "platform/core/CrashHandler.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvane
{

namespace
{
// The dialog-open flag stops the engine's run service and the refresh while the
// screen set is replaced or written; it is cleared on every way out.
struct DialogOpenWhileHere
{
    MachineLink& machine;
    explicit DialogOpenWhileHere(MachineLink& m) : machine(m) { machine.SetDialogOpen(true); }
    ~DialogOpenWhileHere() { machine.SetDialogOpen(false); }
    DialogOpenWhileHere(const DialogOpenWhileHere&) = delete;
    DialogOpenWhileHere& operator=(const DialogOpenWhileHere&) = delete;
};
} // namespace

CVexa4View::CVexa4View(std::unique_ptr<MachineLink> machine, const QString& programFolder, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)), folder_(programFolder)
{
    context_.Machine = machine_.get();
    platform::SetProgress(0);
    MachineLink& m = *machine_;
    Units = int(platform::LeadingInt(m.Setting("Units", "0")));
    Locked = m.Setting("Locked", "0") == "1";
    AutoScreens = m.Setting("AutoScreens", "0") == "1";
    AutoCalcs = m.Setting("AutoCalcs", "0") == "1";
    context_.AutoScreens = AutoScreens;
    context_.DroFont = QString::fromStdString(m.Setting("DROFont", "Arial"));
    context_.LabelFont = QString::fromStdString(m.Setting("LabelFont", "Arial"));
    context_.ButtonFont = QString::fromStdString(m.Setting("ButtonFont", "Arial"));
    context_.HiRes = m.Setting("HiRes", "0") == "1";
    context_.ProgramFolder = folder_.toStdString();
    context_.Colours = DefaultScreenColours;
    ViewReady = true;
    m.CurrentPage = 1;
    m.PreviousPage = 1;
    context_.Buttons.AskPassword = [this]() -> std::optional<std::string>
    { return PasswordDialog::Ask(this).toStdString(); };
    m.ButtonScriptSaved = [this](const void* button, const std::string& text)
    { WriteBackButtonScript(button, text); };
    m.StartMacroPump();
    platform::SetProgress(3);

    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    Timer.setInterval(100);
    connect(&Timer, &QTimer::timeout, this, &CVexa4View::OnTimer);
    if (MotionEngine* engine = m.EngineOrNull())
    {
        keys_ = std::make_unique<ViewKeys>(*this, *engine);
        m.SetCodeServices(keys_.get());
    }
    HelpTextsWindow::SetCaptionSource([this](int number) { return HelpCaption(number); });
}

CVexa4View::~CVexa4View()
{
    HelpTextsWindow::SetCaptionSource(nullptr);
    machine_->SetCodeServices(nullptr);
    keys_.reset();
    ViewReady = false;
    Timer.stop();
    machine_->SetDialogOpen(true);
    ClearScreenControls();
}

bool CVexa4View::BindMessageLibrary()
{
    const std::string path = platform::JoinPath(folder_.toStdString(), platform::MessageLibraryFile);
    switch (platform::Messages().Bind(platform::FindFileNoCase(path)))
    {
    case platform::MessageLibrary::BindResult::Ok:
        return true;
    case platform::MessageLibrary::BindResult::LibraryMissing:
        // Without the library the export cannot be bound either.
        platform::MessageBox("Missing Vexa4Strings.dll. Reinstall.", "", platform::MB_OK);
        [[fallthrough]];
    case platform::MessageLibrary::BindResult::ExportMissing:
        platform::MessageBox("InValid Vexa4Strings.dll. Reinstall.", "", platform::MB_OK);
        return false;
    }
    return false;
}

void CVexa4View::OnInitialUpdate(bool startTimer)
{
    if (firstUpdateDone_) return;
    firstUpdateDone_ = true;
    ViewReady = true;
    setFocus();
    machine_->WriteSetting("Profile", machine_->ProfileName());
    // The engine start-up loads the I/O configuration (which starts the main loop
    // through the view's timer hook), starts the motion output and loads the program
    // named on the command line; the screen set follows once it returns.
    // An absolute path is taken as it stands; a relative one lies in the program folder.
    const std::string named = StartupGCodeFile.toStdString();
    const std::string program =
        named.empty() || named.front() == '/' ? named : platform::JoinPath(folder_.toStdString(), named);
    machine_->StartUp(program);
    if (keys_) keys_->StartPipe();
    startingUp_ = true;
    LoadScreenSet("default");
    startingUp_ = false;
    RefreshAddonList();
    // "MenuOff": a machine builder's screen without the menu bar.
    if (machine_->Setting("MenuOff", "0") == "1") HideMenuBar();
    if (startTimer && !Timer.isActive()) Timer.start();
}

void CVexa4View::OnTimer()
{
    platform::SetProgress(9988);
    ServiceTick();
    platform::SetProgress(9991);
}

int CVexa4View::KeepTicking(const std::function<int()>& wait)
{
    if (ticking_ == 0) return wait();
    // The pass that asked stands still until the answer; this timer runs the passes
    // meanwhile (Qt never delivers a timer's expiry inside its own handler).
    QTimer relay;
    relay.setInterval(Timer.interval());
    connect(&relay, &QTimer::timeout, this, &CVexa4View::OnTimer);
    relay.start();
    return wait();
}

void CVexa4View::ServiceTick()
{
    struct Pass
    {
        int& Depth;
        explicit Pass(int& depth) : Depth(depth) { ++Depth; }
        ~Pass() { --Depth; }
    } pass(ticking_);
    MachineLink& m = *machine_;
    if (MenuRequest != 0 && MainFrame())
    {
        MainFrame()->SetMenuBar(MenuRequest == 1);
        MenuRequest = 0;
    }
    if (AddonScreenRequest || m.TakeAddonScreenRequest())
    {
        AddonScreenRequest = false;
        LoadAddonScreen();
    }
    if (m.TakeSaveWizardRequest()) SaveAddonValues();
    m.Tick();
    if (m.DialogOpen())
    {
        // A modal dialog holds the screens, but the status line goes on saying what is
        // true now: a text whose state ended while the dialog is open goes at once.
        RefreshStatusLines();
        return;
    }
    m.ServeDriverRestart();

    ButtonState& requests = context_.Buttons;
    if (requests.EndEntryRequest)
    {
        if (EntryControl) EntryControl->EndEntry();
        requests.EndEntryRequest = false;
        EntryActive = false;
    }
    if (m.RequestedPage() != 0)
    {
        m.CurrentPage = m.RequestedPage();
        m.SetRequestedPage(0);
        ShowPage();
    }
    if (requests.BeginEntryRequest)
    {
        if (EntryActive && EntryControl) EntryControl->EndEntry();
        requests.BeginEntryRequest = false;
        if (Flash && Flash->FlashActive)
        {
            platform::SetProgress(2782);
            EntryControl = Flash->ControlInEntry();
            EntryActive = EntryControl != nullptr;
            EntryIndex = 0;
        }
        else
            for (size_t i = 0; i < Controls.size(); ++i)
                if (Controls[i]->IsInEntry())
                {
                    platform::SetProgress(2600 + int(i));
                    EntryControl = Controls[i].get();
                    EntryActive = true;
                    EntryIndex = int(i);
                    break;
                }
    }
    const int page = m.CurrentPage;
    // A control whose refresh throws ends the refresh of this tick; the next tick
    // starts again from the first control.
    try
    {
        for (size_t i = 0; i < Controls.size(); ++i)
        {
            ScreenControl& c = *Controls[i];
            if (c.Page() == page || c.Page() == 0 || c.Page() == 50)
            {
                platform::SetProgress(2200 + int(i));
                c.Update();
            }
        }
    }
    catch (...)
    {
    }
}

QString CVexa4View::HelpCaption(int number)
{
    for (auto& c : Controls)
    {
        QString caption;
        if (auto* b = c->As<Vexa1Button>(); b && ButtonHelpNumber(b->Command) == number)
            caption = b->LabelText;
        else if (auto* e = c->As<EmergButton>(); e && ButtonHelpNumber(e->Command) == number)
        {
            // Drawn by its picture alone, it mostly has no caption of its own.
            caption = RecordText(c->Record.Caption).trimmed();
            if (caption.isEmpty() || caption == "None") caption = "Emergency button";
        }
        else if (auto* led = c->As<ScreenLed>(); led && led->HelpNumber() == number)
            caption = "LED " + RecordText(c->Record.LabelText).trimmed();
        caption = caption.trimmed();
        if (!caption.isEmpty() && caption != "None" && caption != "Label" && caption != "LED") return caption;
    }
    return {};
}

void CVexa4View::RefreshStatusLines()
{
    const int page = machine_->CurrentPage;
    for (auto& c : Controls)
        if (auto* label = c->As<Labels>();
            label && label->ShowsStatus() && (c->Page() == page || c->Page() == 0 || c->Page() == 50))
            label->Update();
}

void CVexa4View::ShowMenuBar()
{
    if (MainFrame())
        MainFrame()->SetMenuBar(true);
    else
        MenuRequest = 1;
}

void CVexa4View::HideMenuBar()
{
    if (MainFrame())
        MainFrame()->SetMenuBar(false);
    else
        MenuRequest = 2;
}

void CVexa4View::ToggleSidePanel()
{
    if (MainFrame()) MainFrame()->ToggleSidePanel();
}

void CVexa4View::HideSidePanel()
{
    if (MainFrame()) MainFrame()->HideSidePanel();
}

void CVexa4View::ShowPage()
{
    EntryControl = nullptr;
    HideSidePanel();
    if (Controls.empty()) return;
    const int page = machine_->CurrentPage;
    auto shownHere = [&](const ScreenControl& c) { return c.Page() == page || c.Page() == 0; };
    for (auto& c : Controls)
        if (c->Widget && !shownHere(*c) && c->Page() != 50) c->Widget->hide();
    // Pictures at the bottom, the other kinds over them, emergency buttons on top.
    for (auto& c : Controls)
        if (c->Widget && shownHere(*c) && c->Kind() == KindPicture)
        {
            c->Widget->show();
            c->Widget->lower();
        }
    for (auto& c : Controls)
        if (c->Widget && shownHere(*c) && c->Kind() != KindPicture && c->Kind() != KindEmergency)
            c->Widget->show();
    for (auto& c : Controls)
        if (c->Widget && shownHere(*c) && c->Kind() == KindEmergency)
        {
            c->Widget->show();
            c->Widget->raise();
        }
    page_.Choose();
    update();
}

void CVexa4View::SaveScreenSetCommand()
{
    ScreenSetModified = false;
    machine_->SetStatus(platform::Messages().Text(215));
    if (!Locked) SaveScreenSet();
}

void CVexa4View::ClearScreenControls()
{
    if (ScreenSetModified) SaveScreenSetCommand();
    // Nothing may point into the screen set that goes.
    for (auto& c : Controls)
        if (auto* b = c->As<Vexa1Button>())
        {
            if (context_.Buttons.CurrentButton == &b->Command) context_.Buttons.CurrentButton = nullptr;
            if (machine_->EditedButton == &b->Command) machine_->EditedButton = nullptr;
        }
    EntryControl = nullptr;
    EntryActive = false;
    HotKeyControls.clear();
    Controls.clear();
    setMinimumSize(0, 0);
}

void CVexa4View::WriteBackButtonScript(const void* button, const std::string& text)
{
    for (auto& c : Controls)
        if (auto* b = c->As<Vexa1Button>(); b && &b->Command == button)
        {
            b->Command.CodeText = text;
            c->Record.CodeText = text;
            ScreenSetModified = true;
        }
}

bool CVexa4View::ReadControls(const std::string& bytes, QString& why)
{
    ScreenSetFile file;
    const ScreenSetStatus status = ReadScreenSet(bytes, file);
    if (status == ScreenSetStatus::BadCount || status == ScreenSetStatus::Malformed)
    {
        why = bytes.empty() ? QString("the file is empty") : QString(ScreenSetStatusText(status));
        return false;
    }
    JogPages.fill(0);
    for (const ScreenControlRecord& r : file.Records)
    {
        if (r.CodeText.find("G0X201G90") != std::string::npos && !context_.Buttons.ScriptEditLocked)
        {
            context_.Buttons.ScriptEditLocked = true;
            context_.Buttons.ScriptEditPassword = r.Caption;
        }
        const int kind = Use16(r.Kind), page = Use16(r.Page);
        if (Use16(r.Code) == 103 && (kind == KindButton || kind == KindEmergency) && page < 50)
            JogPages[size_t(page)] = 1;
        // A control far off the page is left out (its record is read all the same).
        if (r.Rect.bottom < 0 || r.Rect.top < -15 || r.Rect.left < -15 || r.Rect.right < 0) continue;
        auto c = std::make_unique<ScreenControl>();
        c->Record = r;
        c->Rect = c->DesignRect = ClampScreenRect(r.Rect);
        Controls.push_back(std::move(c));
    }
    if (status == ScreenSetStatus::ColoursMissing) machine_->SetStatus(platform::Messages().Text(212));
    for (int i = 0; i < file.ColoursRead; ++i)
        context_.Colours[size_t(i)] = file.Colours[size_t(i)];
    return true;
}

void CVexa4View::ReportLoadFailure(const QString& file, const QString& why)
{
    LoadError = QString("Screen set \"%1\" was not loaded: %2.").arg(file, why);
    // Before the main window is up nothing shows the status line yet.
    if (startingUp_)
        platform::MessageBox(LoadError.toStdString(), "Corvane", platform::MB_OK);
    else
        machine_->SetStatus(LoadError.toStdString());
    update();
}

void CVexa4View::LeaveAddonScreen()
{
    if (!Addon.Active) return;
    MachineLink& m = *machine_;
    // The add-on screen keeps the values the operator changed on it.
    if (m.UserValues() != Addon.Loaded) SaveAddonValues();
    m.SetUserValues(Addon.Backup, 200);
    if (Addon.UnitsBefore >= 0 && Addon.UnitsBefore != m.Units()) m.SetUnits(Addon.UnitsBefore);
    // Left once: a later load must not write the main screen's values into the add-on's file.
    Addon = AddonScreen{};
    m.SetAddonScreenShown(false);
}

void CVexa4View::SaveAddonValues()
{
    // Only an add-on screen has values of its own to keep.
    if (!Addon.Active) return;
    MachineLink& m = *machine_;
    const std::vector<UserValueRecord> now = m.UserValues();
    std::string error;
    if (!SaveUserValues(Addon.DefPath, now, &error))
    {
        m.SetStatus("The add-on screen's values were not saved to " + Addon.DefPath + ": " + error);
        return;
    }
    // What the file holds now: leaving the screen unchanged since need not write again.
    Addon.Loaded = now;
}

bool CVexa4View::LoadScreenSet(const QString& name)
{
    MachineLink& m = *machine_;
    context_.Buttons.ScriptEditLocked = false;
    context_.Buttons.ScriptEditPassword = "None";
    const DialogOpenWhileHere dialogOpen{m};
    LeaveAddonScreen();

    QString file;
    if (name == "default")
        file = QString::fromStdString(m.Setting("Layout", "1024.set"));
    else if (name == "dialog")
    {
        const QString chosen = AskScreenFile ? AskScreenFile() : QString();
        if (chosen.isEmpty()) return true;
        file = chosen.section('/', -1);
    }
    else
        file = name;

    if (file.contains(".lset"))
    {
        m.SetMillMode(false);
        m.SetPlane(3);
    }
    else
        m.SetMillMode(true);
    if (file.contains("swf"))
    {
        const QString movie = file.startsWith('/') ? file
                                                   : QString::fromStdString(platform::FindFileNoCase(
                                                         platform::JoinPath(folder_.toStdString(), file.toStdString())));
        if (LoadFlashScreen) return LoadFlashScreen(movie);
        platform::MessageBox(" Error in Flash subsystems. ", "", platform::MB_OK);
        return false;
    }

    ClearScreenControls();
    const std::string path =
        platform::FindFileNoCase(platform::JoinPath(folder_.toStdString(), file.toStdString()));
    // Only a regular file is read: a folder or a pipe would fail or hang the screens.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
    {
        ReportLoadFailure(file, errno == ENOENT
                                    ? QString("the file does not exist")
                                    : QString("it cannot be read (%1)").arg(std::strerror(errno)));
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        ReportLoadFailure(file, "it is not a regular file");
        return false;
    }
    std::string bytes;
    if (!platform::ReadFileWhole(path, bytes))
    {
        ReportLoadFailure(file, QString("it cannot be read (%1)").arg(std::strerror(errno)));
        return false;
    }
    QString why;
    if (!ReadControls(bytes, why))
    {
        ClearScreenControls();
        ReportLoadFailure(file, why);
        return false;
    }
    // "Layout" names a set only once it has loaded: a damaged file never becomes the
    // set the next start opens.
    CurrentScreenFile = file;
    m.WriteSetting("Layout", file.toStdString());
    LoadError.clear();
    ResetStatusLabelState();
    CreateScreenWidgets();
    m.SetRequestedPage(m.PreviousPage == m.CurrentPage ? 1 : m.PreviousPage);
    m.LoadJogIncrements();
    return true;
}

bool CVexa4View::SaveScreenSet()
{
    MachineLink& m = *machine_;
    const DialogOpenWhileHere dialogOpen{m};
    const std::string path =
        platform::FindFileNoCase(platform::JoinPath(folder_.toStdString(), CurrentScreenFile.toStdString()));
    // The writer replaces a set that is there; it never makes a new file.
    struct stat st
    {
    };
    if (CurrentScreenFile.isEmpty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        Controls.empty())
        return false;
    ScreenSetFile file;
    file.Records.reserve(Controls.size());
    for (const auto& c : Controls)
    {
        ScreenControlRecord r = c->Record;
        r.Rect = c->DesignRect; // a scaled screen keeps its designed rectangles in the file
        file.Records.push_back(std::move(r));
    }
    file.Colours = context_.Colours;
    std::string error;
    if (!SaveScreenSetFile(path, file, &error))
    {
        m.SetStatus("Screen set " + CurrentScreenFile.toStdString() + " was not saved: " + error);
        return false;
    }
    return true;
}

QSize CVexa4View::DesignExtent() const
{
    int32_t right = 0, bottom = 0;
    // The side panel's controls lie in their own pane.
    for (const auto& c : Controls)
        if (c->Page() != SidePanelPage)
        {
            right = std::max(right, c->DesignRect.right);
            bottom = std::max(bottom, c->DesignRect.bottom);
        }
    return {right, bottom};
}

bool CVexa4View::NoScreensDesign() const
{
    // A design more than twice the size of the screen the window is on is no screen's (a
    // control placed far off): it is left as designed, cut where the view ends.
    const QSize design = DesignExtent();
    const QScreen* s = screen();
    if (!s) return false;
    const QSize room = s->availableGeometry().size();
    return design.width() > 2 * room.width() || design.height() > 2 * room.height();
}

QSize CVexa4View::PageFloor() const
{
    const QSize design = DesignExtent();
    if (design.width() <= 0 || design.height() <= 0 || NoScreensDesign()) return {0, 0};
    return {(design.width() + 1) / 2, (design.height() + 1) / 2};
}

void CVexa4View::ScaleToView()
{
    const QSize design = DesignExtent();
    const int64_t right = design.width(), bottom = design.height();
    // A design without extent is not scaled.
    if (right <= 0 || bottom <= 0) return;
    // The design's extent is laid onto w x h: the view's size when enlarging, the smaller
    // of the two when only shrinking. A view not shown yet has no size of its own, and a
    // design that is no screen's stays as designed. Any other is drawn smaller down to
    // half its size, which the view keeps as its minimum (PageFloor): the window and the
    // splitter refuse to make it narrower, so no page is ever cut at the pane's edge.
    int64_t w = width(), h = height();
    if (!AutoScreens)
    {
        if (!isVisible() || NoScreensDesign()) w = right, h = bottom;
        w = std::min<int64_t>(w, right);
        h = std::min<int64_t>(h, bottom);
    }
    if (w <= 0 || h <= 0) return;
    for (auto& c : Controls)
    {
        const ScreenRect& d = c->DesignRect;
        c->Rect = {int32_t(d.left * w / right), int32_t(d.top * h / bottom), int32_t(d.right * w / right),
                   int32_t(d.bottom * h / bottom)};
        // Controls the side pane has taken keep the pane's place.
        if (c->Widget && c->Widget->parentWidget() == this)
            c->Widget->setGeometry(c->Rect.left, c->Rect.top, std::max(0, c->Rect.Width()),
                                   std::max(0, c->Rect.Height()));
    }
}

void CVexa4View::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ScaleToView();
}

void CVexa4View::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    ScaleToView();
}

void CVexa4View::CreateScreenWidgets()
{
    // "AutoScreens": the whole screen is stretched to the view (and without it shrunk to
    // a view smaller than its design); the designed rectangles stay as they are for the file.
    AutoScreens = machine_->Setting("AutoScreens", "0") == "1";
    context_.AutoScreens = AutoScreens;
    setMinimumSize(PageFloor());
    ScaleToView();
    for (auto& cp : Controls)
    {
        ScreenControl& c = *cp;
        c.CreateWidget(WidgetTypeOfKind(c.Kind()), context_, this, c.Rect);
        if (auto* b = c.As<Vexa1Button>())
        {
            b->Command.FunctionCode = c.Number();
            b->Command.CodeText = c.Record.CodeText;
            b->Command.OemCode = c.Code();
            b->SetCaption(RecordText(c.Record.Caption));
        }
        else if (auto* d = c.As<DROEdit>())
        {
            d->SetFormat(c.Record.Format);
            d->SetDroNumber(c.Code());
            d->SetCode(c.Number());
            d->ResolveNumber();
            if (c.Record.LabelText == "Skinned") d->LoadSkin(c.Record.PictureFile);
        }
        else if (auto* l = c.As<Labels>())
            l->SetCode(c.Record.LabelText);
        else if (auto* led = c.As<ScreenLed>())
            BuildScreenLed(*led, c.Record);
        else if (auto* pad = c.As<VariJogDisplay>())
            pad->SetAxes(c.Record.AxisH, c.Record.AxisV);
        else if (auto* e = c.As<EmergButton>())
        {
            e->Command.FunctionCode = c.Number();
            e->Command.OemCode = c.Code();
            e->Command.CodeText = c.Record.CodeText;
            if (!c.Record.PictureFile.empty()) e->LoadPicture(c.Record.PictureFile);
        }
        if (c.HotKeyCode() != 0) HotKeyControls.push_back(&c);
    }
    if (LeaveFlashScreen) LeaveFlashScreen();
    ShowPage();
}

ScreenControl* CVexa4View::FindControl(const QString& widgetId) const
{
    for (auto& c : Controls)
        if (c->Widget && c->Widget->objectName() == widgetId) return c.get();
    return nullptr;
}

void CVexa4View::PostButtonCode(int functionCode, int oemCode)
{
    auto run = [this, functionCode, oemCode]
    {
        hiddenButton_.FunctionCode = functionCode;
        hiddenButton_.OemCode = oemCode;
        RunButtonCode(hiddenButton_, context_.Buttons, *machine_);
    };
    if (QThread::currentThread() == thread())
        run();
    else
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
}

void CVexa4View::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Tab && e->modifiers() == Qt::NoModifier && !EntryActive)
    {
        ToggleSidePanel();
        return;
    }
    // Typed digits go to the DRO in entry; Enter writes it and ends the entry.
    if (EntryActive && EntryControl)
    {
        const QString t = e->text();
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        {
            EntryControl->KeyChar('\r');
            context_.Buttons.EndEntryRequest = true;
            return;
        }
        if (e->key() == Qt::Key_Escape)
        {
            context_.Buttons.EndEntryRequest = true;
            return;
        }
        if (t.size() == 1 && t[0].unicode() < 128)
        {
            EntryControl->KeyChar(char(t[0].unicode()));
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void CVexa4View::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), ScreenColour(context_.Colours[ColourPage]));
    page_.Paint(p, e->region());
    // An empty screen says why it is empty.
    if (Controls.empty() && !LoadError.isEmpty())
    {
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, LoadError);
    }
}

bool CVexa4View::SetLock(bool lock)
{
    auto ask = [this](const std::string& start) -> std::optional<std::string>
    {
        if (AskPassword) return AskPassword(start);
        // Locking offers the stored password; Cancel changes nothing.
        PasswordDialog prompt(this);
        prompt.Entered = QString::fromStdString(start);
        if (prompt.exec() != QDialog::Accepted) return std::nullopt;
        return prompt.Entered.toStdString();
    };
    return SetOperatorLock(lock, Locked, *machine_, ask);
}

} // namespace corvane
