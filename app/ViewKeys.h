#pragma once
// The main view's side of the keys and the codes: the hot-key handling over the view's
// entry controls, the screen services the code runners reach, and the key-commands
// pipe whose messages are handed to the user-interface thread in order.

#include "app/CodeServices.h"
#include "app/HotKeys.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

#include <map>
#include <memory>

namespace platform
{
class KeyPipeClient;
namespace ui
{
class KeyRepeatFolder;
}
} // namespace platform

namespace corvane
{

class CVexa4View;

// The window system's key events for the key handling: X11's auto-repeat folded, a press
// from before its key's release dropped, and every held key let go when the keys stop
// reaching the view (the focus went to a dialog, a menu or another window, where the
// releases will go), so that no released key leaves an axis running.
class KeyEventFeed
{
  public:
    explicit KeyEventFeed(HotKeys& keys);
    ~KeyEventFeed();
    // One key event: press or release of the Qt key, the Windows code it gives, Alt held,
    // the auto-repeat mark and the window system's time of it (0 when unknown). True when
    // the key was handled.
    bool Key(bool press, int qtKey, int virtualKey, bool alt, bool autoRepeat, unsigned long time);
    // The keys no longer reach the view: every held key comes up, but the emulated inputs
    // on them stay pressed until their key is seen coming up.
    void LetGoOfAll();
    bool AnyHeld() const { return !held_.empty(); }

  private:
    struct Held
    {
        int virtualKey;
        bool alt;
    };
    HotKeys& keys_;
    std::unique_ptr<platform::ui::KeyRepeatFolder> folder_;
    std::map<int, Held> held_; // by Qt key, what its press gave
};

class ViewKeys : public QObject, public HotKeyView, public CodeServices
{
    Q_OBJECT
  public:
    // The view's machine must be the engine.
    ViewKeys(CVexa4View& view, MotionEngine& engine);
    // Connects to the key-commands pipe, once the engine has started: a pipe that cannot
    // be reached says so on the status line, which the status label logs.
    void StartPipe();
    ~ViewKeys() override;

    HotKeys& Keys() { return keys_; }

    // HotKeyView
    bool Ready() const override;
    bool EntryActive() const override;
    bool EntryTakesArrows() const override;
    void ToggleDroEntry() override;
    void EnterMdi() override;
    void EnterGCodeList() override;
    void EndEntryAndForget() override;
    bool EntryKeyChar(char c) override;
    bool EntryPaste() override;
    void Navigate(int how) override;
    bool JogPage() const override;
    bool FlashShown() const override;
    bool ControlHotKey(int keyCode) override;
    void ControlHotKeyUp(int keyCode) override;
    bool StoppingHotKey(int keyCode) override;
    void KeyClick() override;

    // CodeServices
    bool OpenDialog(CodeDialog dialog) override;
    std::optional<std::array<double, 4>> AskCoordinates(const std::string& title,
                                                        const std::array<double, 4>& start) override;
    void EndEntry() override { EndEntryAndForget(); }
    void CloseFrame() override;
    void RequestStandardLayout() override;
    void ToggleScreenSet() override;
    bool ShiftHeld() const override { return keys_.ShiftDown(); }
    bool CtrlHeld() const override { return keys_.ControlDown(); }
    bool HotKeysActive() const override;
    bool AllNormal() const override;

  protected:
    // Every key for the view and its widgets passes here first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A key event the focused widget leaves unhandled is offered to each of its parents
    // in turn, and the application-wide filter sees every offer: the key handling takes
    // the first. The event last offered to it, and the widget it was offered at.
    struct KeyOffer
    {
        const QEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat = false;
        quint64 time = 0;
        QPointer<QWidget> at;
    };
    // True when the event is the one last taken, now offered to a widget enclosing the
    // one it was taken at.
    bool OfferedAgain(const QKeyEvent& key, QWidget* at) const;

    CVexa4View& view_;
    MotionEngine& engine_;
    HotKeys keys_;
    KeyEventFeed feed_;
    KeyOffer lastOffer_;
    std::unique_ptr<platform::KeyPipeClient> pipe_;
};

} // namespace corvane
