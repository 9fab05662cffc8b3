#pragma once
// The main view's key handling before any widget sees a key: emulated inputs, the
// driver-restart sequence (grave accent, then Backspace), Esc, the four entry hot
// keys, keys for the control in keyboard entry, the twelve axis jog keys and the
// hot keys of the screen controls. Keys come as Windows key codes, from the screens
// and from the key-commands pipe alike. No Qt.

#include <array>
#include <cstdint>

class MotionEngine;

namespace corvane
{

// A key code: the virtual-key code plus these while the modifier is held.
enum KeyCodeBits : int
{
    KeyControlBit = 0x8000,
    KeyShiftBit = 0x400,
    KeyAltBit = 0x800,
};

// What the key handling asks of the view.
class HotKeyView
{
  public:
    virtual ~HotKeyView() = default;
    virtual bool Ready() const { return true; }
    virtual bool EntryActive() const = 0;
    // The control in entry is an MDI line or a G-code list (arrows are theirs).
    virtual bool EntryTakesArrows() const = 0;
    virtual void ToggleDroEntry() = 0;
    virtual void EnterMdi() = 0;
    virtual void EnterGCodeList() = 0;
    virtual void GCodeHotKey() {}
    // Esc: entry ends on the entry control, which is forgotten.
    virtual void EndEntryAndForget() = 0;
    // A character for the entry control; true when the key is used up.
    virtual bool EntryKeyChar(char c) = 0;
    // A paste key (Ctrl+V, Shift+Insert) in entry: true when the entry control took the
    // clipboard's text; an MDI line pastes for itself, and is left the key.
    virtual bool EntryPaste() { return false; }
    // Arrow navigation among entry controls: 0 down, 1 up, 2 previous group, 3 next group.
    virtual void Navigate(int how) = 0;
    // The current page jogs with the axis keys (or a Flash screen shows).
    virtual bool JogPage() const = 0;
    virtual bool FlashShown() const { return false; }
    // The first screen control on the page whose hot key this is acts; true when one did.
    virtual bool ControlHotKey(int keyCode) = 0;
    // The key of a control's hot key came up: a press-and-release jog it started stops.
    virtual void ControlHotKeyUp(int keyCode) { (void)keyCode; }
    // While the preparation panel stands: the control on the page whose hot key this is
    // acts when it stops the machine or the run (Stop, Rewind, Reset, the emergency
    // button); true when one did.
    virtual bool StoppingHotKey(int keyCode)
    {
        (void)keyCode;
        return false;
    }
    virtual void ToggleSidePanel() {}
    // Plays the key click (asynchronously).
    virtual void KeyClick() {}
};

class HotKeys
{
  public:
    HotKeys(MotionEngine& engine, HotKeyView& view) : engine_(engine), view_(view) {}

    // A key went down or up; alt: the Alt key was held. True: the key was handled and
    // goes no further (Esc and Tab always go on). inputs false: the key is only no longer
    // seen (the keyboard went elsewhere), so the emulated inputs on it stay as they are.
    bool KeyDown(int virtualKey, bool alt = false);
    bool KeyUp(int virtualKey, bool alt = false, bool inputs = true);
    // A key of a modal dialog that holds the keyboard: only the emulated inputs follow it
    // (a probe tested in a start box, an E-stop on a key), and, while the preparation panel
    // stands, the hot keys that stop the machine or the run. keyCode carries its modifier
    // bits. True when a hot key took it.
    bool DialogKeyDown(int keyCode);
    // Any key that came up, wherever it went: the emulated inputs on it let go.
    void LetGoOfEmulatedInputs(int virtualKey);

    bool ShiftDown() const { return shift_; }
    bool ControlDown() const { return control_; }
    bool RestartArmed() const { return restartArmed_; }

  private:
    int KeyCode(int virtualKey, bool alt) const;
    // The emulated inputs on the key code take its state; true when there was one.
    bool SetEmulatedInputs(int keyCode, bool pressed);
    int AxisKeyIndex(int keyCode) const;
    void Escape();

    MotionEngine& engine_;
    HotKeyView& view_;
    bool shift_ = false, control_ = false;
    bool restartArmed_ = false;
    std::array<uint8_t, 12> jogActive_{};
};

// The character a key code gives in keyboard entry (digits, the keypad, '.', ',', '-',
// letters, Enter); 0 for none.
char EntryCharOfKey(int keyCode);

} // namespace corvane
