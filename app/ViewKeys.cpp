#include "app/ViewKeys.h"

#include "platform/core/Sound.h"

#include "app/AddonChooser.h"
#include "app/KeyCommands.h"
#include "app/MenuCommands.h"
#include "app/OperatorPrompts.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/ServoTune.h"
#include "app/EmergButton.h"
#include "app/FlashView.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "platform/core/KeyPipe.h"
#include "platform/core/UiThread.h"
#include "platform/ui/KeyCodes.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>

#include <utility>

namespace corvane
{

KeyEventFeed::KeyEventFeed(HotKeys& keys) : keys_(keys), folder_(std::make_unique<platform::ui::KeyRepeatFolder>())
{
}

KeyEventFeed::~KeyEventFeed() = default;

bool KeyEventFeed::Key(bool press, int qtKey, int virtualKey, bool alt, bool autoRepeat, unsigned long time)
{
    using T = platform::ui::KeyRepeatFolder::Transition;
    switch (folder_->Classify(press, qtKey, autoRepeat, time))
    {
    case T::Down:
    case T::Repeat:
        held_[qtKey] = {virtualKey, alt};
        return virtualKey != 0 && keys_.KeyDown(virtualKey, alt);
    case T::Up:
    {
        // The release lets go of what the press took, whatever the modifiers say now.
        const auto it = held_.find(qtKey);
        const Held was = it != held_.end() ? it->second : Held{virtualKey, alt};
        if (it != held_.end()) held_.erase(it);
        return was.virtualKey != 0 && keys_.KeyUp(was.virtualKey, was.alt);
    }
    case T::Ignore:
        return true; // the release half of an auto-repeat pair, or a stale press
    }
    return false;
}

void KeyEventFeed::LetGoOfAll()
{
    const std::map<int, Held> held = std::exchange(held_, {});
    folder_->Reset();
    // An emulated input on a key still held stays pressed: its release is seen wherever in
    // the program it comes up, and one the program cannot see leaves it pressed, never
    // free while the probe or switch behind the key is pressed.
    for (const auto& [qtKey, h] : held)
        if (h.virtualKey != 0) keys_.KeyUp(h.virtualKey, h.alt, false);
}

ViewKeys::ViewKeys(CVexa4View& view, MotionEngine& engine)
    : view_(view), engine_(engine), keys_(engine, *this), feed_(keys_)
{
    qApp->installEventFilter(this);
}

void ViewKeys::StartPipe()
{
    if (pipe_) return;
    QPointer<CVexa4View> guard(&view_);
    pipe_ = std::make_unique<platform::KeyPipeClient>(
        "",
        [guard, this](int32_t command, int32_t value)
        {
            // The user-interface thread serves the messages in the order they came; the
            // pipe never waits for it.
            platform::PostToUiThread(
                [guard, this, command, value]
                {
                    if (!guard) return;
                    ServeKeyCommand(engine_, command, value,
                                    [this](bool down, int key)
                                    { down ? keys_.KeyDown(key) : keys_.KeyUp(key); });
                });
        },
        [] { QApplication::beep(); });
    pipe_->SetProblemReport(
        [guard, this](const std::string& text)
        {
            platform::PostToUiThread(
                [guard, this, text]
                {
                    // The status label writes each new status text into the error log:
                    // a line of our own as well would log the one event twice.
                    if (guard) engine_.SetStatus(text);
                });
        });
    pipe_->Start();
}

ViewKeys::~ViewKeys()
{
    if (pipe_) pipe_->Stop();
    qApp->removeEventFilter(this);
}

bool ViewKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    auto* w = qobject_cast<QWidget*>(watched);
    auto inView = [this](const QWidget* widget) { return widget && (widget == &view_ || view_.isAncestorOf(widget)); };
    // Where the keys go next decides: a dialog, a menu, another window or a widget outside
    // the view gets the releases of the keys held now, so they come up here at once.
    if (feed_.AnyHeld() && ((t == QEvent::FocusOut && inView(w)) || (t == QEvent::WindowDeactivate && w == view_.window())))
    {
        const bool popup = t == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
        if (popup || t == QEvent::WindowDeactivate || !inView(QApplication::focusWidget())) feed_.LetGoOfAll();
        return false;
    }
    // A new key press is about to be delivered: nothing before it is offered again.
    if (t == QEvent::ShortcutOverride) lastOffer_ = {};
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The emulated inputs follow their keys while one of the program's modal dialogs holds
    // the keyboard (the start box that asks to press the probe's tip); a key that comes up
    // lets go of them wherever it went. The dialog still gets the key. A key held since
    // before the dialog took the keyboard was let go of then: its repeats press it again,
    // as they do in the view.
    if (const int vk = platform::ui::WindowsKeyCode(*key); vk != 0)
    {
        QWidget* modal = HoldingDialog();
        if (t == QEvent::KeyRelease)
        {
            if (!key->isAutoRepeat()) keys_.LetGoOfEmulatedInputs(vk);
        }
        else if (!inView(w) && modal && w && (w == modal || modal->isAncestorOf(w)))
        {
            const Qt::KeyboardModifiers m = key->modifiers();
            if (keys_.DialogKeyDown(vk + (m & Qt::ControlModifier ? KeyControlBit : 0) +
                                    (m & Qt::ShiftModifier ? KeyShiftBit : 0) +
                                    (m & Qt::AltModifier ? KeyAltBit : 0)))
            {
                key->accept();
                return true;
            }
        }
    }
    if (!inView(w)) return false;
    if (OfferedAgain(*key, w))
    {
        // The widget it was taken at left it unhandled: it goes on to this one untouched.
        lastOffer_.at = w;
        return false;
    }
    const bool handled = feed_.Key(t == QEvent::KeyPress, key->key(), platform::ui::WindowsKeyCode(*key),
                                   key->modifiers() & Qt::AltModifier, key->isAutoRepeat(), key->timestamp());
    if (handled)
    {
        // Taken here: accepted, so no parent is offered it.
        key->accept();
        lastOffer_ = {};
    }
    else
        lastOffer_ = {event, t, key->key(), key->modifiers(), key->isAutoRepeat(), key->timestamp(), w};
    return handled;
}

bool ViewKeys::OfferedAgain(const QKeyEvent& key, QWidget* at) const
{
    // Events are often built on the stack, so a later event may sit where an earlier one
    // did: it counts as the same only with all it carries equal, and only at a widget
    // enclosing the one the earlier was taken at, where Qt offers an ignored key next.
    const KeyOffer& o = lastOffer_;
    return o.event == &key && o.type == key.type() && o.key == key.key() && o.modifiers == key.modifiers() &&
           o.autoRepeat == key.isAutoRepeat() && o.time == key.timestamp() && o.at && at != o.at &&
           at->isAncestorOf(o.at);
}

void ViewKeys::KeyClick()
{
    platform::PlaySamples(platform::KeyClickSound());
}

bool ViewKeys::Ready() const
{
    return view_.ViewReady;
}

bool ViewKeys::EntryActive() const
{
    // A control that began entry by itself (a click into the MDI line) counts at once,
    // not only from the view's next tick.
    if (!view_.EntryActive)
        for (size_t i = 0; i < view_.Controls.size(); ++i)
            if (view_.Controls[i]->IsInEntry())
            {
                view_.EntryControl = view_.Controls[i].get();
                view_.EntryIndex = int(i);
                view_.EntryActive = true;
                break;
            }
    return view_.EntryActive;
}

bool ViewKeys::EntryTakesArrows() const
{
    const ScreenControl* c = view_.EntryControl;
    return c && (c->Kind() == KindMdi || c->Kind() == KindGCodeList);
}

void ViewKeys::ToggleDroEntry()
{
    if (view_.EntryActive && view_.EntryControl)
    {
        view_.EntryControl->EndEntry();
        view_.EntryActive = false;
        return;
    }
    if (!view_.EntryControl)
        for (size_t i = 0; i < view_.Controls.size(); ++i)
        {
            ScreenControl& c = *view_.Controls[i];
            if (c.Kind() == KindDro && c.IsVisible())
            {
                view_.EntryControl = &c;
                view_.EntryIndex = int(i);
                break;
            }
        }
    view_.EntryActive = view_.EntryControl != nullptr;
    if (view_.EntryControl) view_.EntryControl->BeginEntry();
}

void ViewKeys::EnterMdi()
{
    if (view_.EntryActive && view_.EntryControl) view_.EntryControl->EndEntry();
    view_.EntryActive = false;
    view_.EntryControl = nullptr;
    for (size_t i = 0; i < view_.Controls.size(); ++i)
    {
        ScreenControl& c = *view_.Controls[i];
        if (c.Kind() == KindMdi && c.IsVisible())
        {
            view_.EntryControl = &c;
            view_.EntryIndex = int(i);
            view_.EntryActive = true;
            c.BeginEntry();
            return;
        }
    }
}

void ViewKeys::EnterGCodeList()
{
    if (view_.EntryActive && view_.EntryControl) view_.EntryControl->EndEntry();
    view_.EntryActive = false;
    view_.EntryControl = nullptr;
    for (size_t i = 0; i < view_.Controls.size(); ++i)
    {
        ScreenControl& c = *view_.Controls[i];
        if (c.Kind() == KindGCodeList && c.IsVisible())
        {
            view_.EntryControl = &c;
            view_.EntryIndex = int(i);
            view_.EntryActive = true;
            c.BeginEntry();
            return;
        }
    }
}

void ViewKeys::EndEntryAndForget()
{
    if (view_.EntryControl) view_.EntryControl->EndEntry();
    view_.EntryControl = nullptr;
    view_.EntryActive = false;
}

bool ViewKeys::EntryKeyChar(char c)
{
    ScreenControl* control = view_.EntryControl;
    if (!control) return false;
    const bool used = control->KeyChar(c);
    if (c == '\r' && control->Kind() != KindMdi)
    {
        control->EndEntry();
        view_.EntryActive = false;
    }
    return used;
}

bool ViewKeys::EntryPaste()
{
    DROEdit* dro = view_.EntryControl ? view_.EntryControl->As<DROEdit>() : nullptr;
    if (!dro) return false;
    dro->Paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
    return true;
}

void ViewKeys::Navigate(int how)
{
    // Groups of DROs on the page, ascending; down and up stay in the group, left and
    // right move to the previous and next group.
    ScreenControl* from = view_.EntryControl;
    if (!from) return;
    std::vector<int> groups;
    for (auto& c : view_.Controls)
        if (c->Kind() == KindDro && c->IsVisible() &&
            std::find(groups.begin(), groups.end(), int(c->Record.NavGroup)) == groups.end())
            groups.push_back(int(c->Record.NavGroup));
    std::sort(groups.begin(), groups.end());
    if (groups.empty()) return;
    auto at = std::find(groups.begin(), groups.end(), int(from->Record.NavGroup));
    int index = at == groups.end() ? 0 : int(at - groups.begin());
    const int n = int(groups.size());
    if (how == 2) index = (index + n - 1) % n;
    if (how == 3) index = (index + 1) % n;
    const int group = groups[size_t(index)];
    const int count = int(view_.Controls.size());
    from->EndEntry();
    const int step = how == 1 ? -1 : 1;
    for (int k = 1; k <= count; ++k)
    {
        const int i = ((view_.EntryIndex + step * k) % count + count) % count;
        ScreenControl& c = *view_.Controls[size_t(i)];
        const int kind = c.Kind();
        if ((kind == KindDro || kind == KindMdi || kind == KindGCodeList) && c.IsVisible() &&
            int(c.Record.NavGroup) == group)
        {
            view_.EntryControl = &c;
            view_.EntryIndex = i;
            break;
        }
    }
    view_.EntryControl->BeginEntry();
}

bool ViewKeys::JogPage() const
{
    const int page = view_.Machine().CurrentPage;
    return page >= 0 && page < int(view_.JogPages.size()) && view_.JogPages[size_t(page)];
}

bool ViewKeys::ControlHotKey(int keyCode)
{
    const int page = view_.Machine().CurrentPage;
    for (ScreenControl* c : view_.HotKeyControls)
    {
        const int p = c->Page();
        if ((p == page || p == 0 || p == 50) && c->HotKey(keyCode)) return true;
    }
    return false;
}

bool ViewKeys::StoppingHotKey(int keyCode)
{
    const int page = view_.Machine().CurrentPage;
    for (ScreenControl* c : view_.HotKeyControls)
    {
        const int p = c->Page();
        if ((p != page && p != 0 && p != 50) || c->HotKeyCode() != keyCode) continue;
        const auto* button = c->As<Vexa1Button>();
        if (c->As<EmergButton>() || (button && StopsTheRun(button->Command))) return c->HotKey(keyCode);
    }
    return false;
}

void ViewKeys::ControlHotKeyUp(int keyCode)
{
    // No released key leaves an axis running: a jog button run by its hot key stops.
    for (ScreenControl* c : view_.HotKeyControls)
    {
        if (c->HotKeyCode() != keyCode) continue;
        const ButtonCommand* command = nullptr;
        if (auto* b = c->As<Vexa1Button>()) command = &b->Command;
        if (auto* e = c->As<EmergButton>()) command = &e->Command;
        if (command && command->FunctionCode == CodeOem && IsJogOemCode(command->OemCode))
            view_.Machine().ReleaseOem(command->OemCode);
    }
}

bool ViewKeys::HotKeysActive() const
{
    return view_.ViewReady;
}

void ViewKeys::RequestStandardLayout()
{
    engine_.RequestStandardLayout();
}

// The other screen set: "Layout" swaps now; the reload waits for the next tick when
// the code came from a control, which the reload would destroy under its own handler.
void ViewKeys::ToggleScreenSet()
{
    engine_.ToggleScreenSet();
}

void ViewKeys::CloseFrame()
{
    if (QWidget* top = view_.window()) top->close();
}

std::optional<std::array<double, 4>> ViewKeys::AskCoordinates(const std::string& title,
                                                              const std::array<double, 4>& start)
{
    prompts::GetCoords dialog(&view_);
    dialog.Prompt = QString::fromStdString(title);
    dialog.X = start[0];
    dialog.Y = start[1];
    dialog.Z = start[2];
    dialog.A = start[3];
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return std::array<double, 4>{dialog.X, dialog.Y, dialog.Z, dialog.A};
}

} // namespace corvane

namespace corvane
{

// LED 166: the engine's normal-conditions monitor takes a snapshot each time.
bool ViewKeys::AllNormal() const
{
    return engine_.Normalcy.AllNormal();
}

// While a Flash screen shows, Enter opens no MDI line and the axis keys jog.
bool ViewKeys::FlashShown() const
{
    return view_.Flash && view_.Flash->FlashActive;
}

// A code opens the same dialog its menu command opens, by the registry's name.
bool ViewKeys::OpenDialog(CodeDialog dialog)
{
    switch (dialog)
    {
    case CodeDialog::ServoTune:
        config::OpenServoGenerator(engine_, QApplication::activeWindow());
        return true;
    // The tables through the engine: it holds the machine while they are open and takes
    // the edited offsets afterwards.
    case CodeDialog::ToolTable:
        if (!g_View.RunToolTableDialog) return false;
        engine_.ShowToolTable();
        return true;
    case CodeDialog::FixtureTable:
        if (!g_View.RunFixtureDialog) return false;
        engine_.ShowFixtureTable();
        return true;
    case CodeDialog::ToolPathConfig:
        return RunRegisteredDialog("ToolPathConfig");
    case CodeDialog::Formulas:
        return RunRegisteredDialog("Formulas");
    case CodeDialog::ScrewMap:
        return RunRegisteredDialog("ScrewMap");
    case CodeDialog::MpgCalibration:
        return RunRegisteredDialog("MPGCalibrate");
    case CodeDialog::MakerWizard:
        StartMakerWizard(view_);
        return true;
    case CodeDialog::WizardChooser:
        // With no add-on at all there is nothing to choose from.
        view_.RefreshAddonList();
        return view_.Addons.Entries.empty() || RunRegisteredDialog("AddonDlg");
    default:
        return false;
    }
}

} // namespace corvane
