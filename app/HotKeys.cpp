#include "app/HotKeys.h"

#include "engine/MotionEngine.h"

#include <string>

namespace corvane
{
namespace
{
enum : int
{
    VkBack = 0x08,
    VkTab = 0x09,
    VkReturn = 0x0D,
    VkShift = 0x10,
    VkControl = 0x11,
    VkAlt = 0x12,
    VkEscape = 0x1B,
    VkLeft = 0x25,
    VkUp = 0x26,
    VkRight = 0x27,
    VkDown = 0x28,
    VkInsert = 0x2D,
    VkGrave = 0xC0,
    KeyShiftAlone = KeyShiftBit | VkShift,       // 0x410
    KeyControlAlone = KeyControlBit | VkControl, // 0x8011
    KeyControlN = KeyControlBit | 'N',
    KeyControlV = KeyControlBit | 'V',
    KeyShiftInsert = KeyShiftBit | VkInsert,
};
constexpr int DroHotKey = 0, MdiHotKey = 1, GCodeHotKey = 2, ListHotKey = 3;
} // namespace

char EntryCharOfKey(int keyCode)
{
    const int vk = keyCode & 0xFF;
    if (keyCode & (KeyControlBit | KeyAltBit)) return 0;
    if (vk >= '0' && vk <= '9' && !(keyCode & KeyShiftBit)) return char(vk);
    if (vk >= 0x60 && vk <= 0x69) return char('0' + vk - 0x60); // keypad digits
    if (vk == 0x6E || vk == 0xBE) return '.';
    // The comma key: a DRO takes it as the decimal point.
    if (vk == 0xBC && !(keyCode & KeyShiftBit)) return ',';
    if (vk == 0x6D || vk == 0xBD) return '-';
    if (vk == VkReturn) return '\r';
    if (vk == VkBack) return '\b';
    if (vk >= 'A' && vk <= 'Z') return char(keyCode & KeyShiftBit ? vk : vk + 32);
    if (vk == 0x20) return ' ';
    return 0;
}

int HotKeys::KeyCode(int virtualKey, bool alt) const
{
    return virtualKey + (control_ ? KeyControlBit : 0) + (shift_ ? KeyShiftBit : 0) + (alt ? KeyAltBit : 0);
}

// The first axis key (0-11) bound to the key whose axis is enabled; -1 for none.
int HotKeys::AxisKeyIndex(int keyCode) const
{
    for (int i = 0; i < 12; ++i)
        if (engine_.AxisKeys[i] == (keyCode & 0xFF) && engine_.Block.Axes[i / 2].Enabled) return i;
    return -1;
}

// Esc stops everything that moves and ends keyboard entry; the key still reaches the
// focused widget.
void HotKeys::Escape()
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    b.StopAllRequest = 1;
    view_.EndEntryAndForget();
    b.ProbeMoveActive = 0;
    for (int i = 0; i < PluginTableState::MaxSlots && i < g_Plugins.Count; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(-1);
    e.Run.MdiLineRunning = 0;
    for (int axis = 0; axis < 6; ++axis)
    {
        b.Axes[axis].Homing = 0;
        b.Axes[axis].HomingBackOff = 0;
        e.JogOff(axis);
    }
    e.EmptyCommandList();
    e.Cursors.CommandPending = 0;
    e.Lines.Read = e.Lines.Write;
    if (e.Scripting.RunningScripts() > 0) e.TerminateScript();
}

bool HotKeys::SetEmulatedInputs(int code, bool pressed)
{
    bool any = false;
    for (DriverInput& in : engine_.Block.Inputs)
        if (in.EmuKey == code && in.Emulated && in.Active)
        {
            in.State = pressed ? 1 : 0;
            any = true;
        }
    return any;
}

bool HotKeys::DialogKeyDown(int keyCode)
{
    const DriverBlock& b = engine_.Block;
    if (!view_.Ready()) return false;
    if (engine_.Run.PrepPanelOpen && view_.StoppingHotKey(keyCode)) return true;
    if (b.DialogOpen && RingEmpty(b)) return false;
    SetEmulatedInputs(keyCode, true);
    return false;
}

void HotKeys::LetGoOfEmulatedInputs(int vk)
{
    // Whatever modifiers were held with it: a key that is up presses nothing.
    for (DriverInput& in : engine_.Block.Inputs)
        if (in.Emulated && in.Active && in.EmuKey != 0 && (in.EmuKey & 0xFF) == (vk & 0xFF)) in.State = 0;
}

bool HotKeys::KeyDown(int vk, bool alt)
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    if (!view_.Ready()) return false;
    // A dialog holds the machine; the key pipe still stops it while the preparation panel
    // stands.
    if (b.DialogOpen && RingEmpty(b)) return e.Run.PrepPanelOpen && view_.StoppingHotKey(KeyCode(vk, alt));
    // The key click: only while an entry control takes the keys, and only with "KeyClick" on.
    if (e.KeyClick && view_.EntryActive()) view_.KeyClick();
    if (e.Run.DebugThisRun) e.SetStatus("KeyDown : " + std::to_string(vk) + " ");
    if (vk == VkTab)
    {
        view_.ToggleSidePanel();
        return false;
    }
    bool handled = vk == VkAlt || vk == VkControl;
    if (vk == VkShift) shift_ = true;
    if (vk == VkControl) control_ = true;
    e.Jog.ShiftHeld = shift_;
    e.Jog.CtrlHeld = control_;
    const int code = KeyCode(vk, alt);
    if (code == KeyShiftAlone || code == KeyControlAlone) return true;

    handled = SetEmulatedInputs(code, true) || handled;
    // Grave accent, then Backspace: the view's tick repeats the driver handshake and start.
    if (code == VkBack && restartArmed_) b.DriverStartPending = 1;
    restartArmed_ = code == VkGrave && !restartArmed_;

    if (code == VkEscape)
    {
        Escape();
        return false;
    }
    auto entryKey = [&](void (HotKeyView::*enter)())
    {
        (view_.*enter)();
        shift_ = control_ = false;
        e.Jog.ShiftHeld = e.Jog.CtrlHeld = 0;
        return true;
    };
    if (code == e.HotKeys[DroHotKey]) return entryKey(&HotKeyView::ToggleDroEntry);
    if (code == e.HotKeys[ListHotKey]) return entryKey(&HotKeyView::EnterGCodeList);
    // Enter outside keyboard entry opens the MDI line, whatever its hot key.
    int mdiCode = code;
    if (!view_.EntryActive() && code == VkReturn && !view_.FlashShown()) mdiCode = e.HotKeys[MdiHotKey];
    if (mdiCode == e.HotKeys[MdiHotKey]) return entryKey(&HotKeyView::EnterMdi);
    if (code == e.HotKeys[GCodeHotKey]) return entryKey(&HotKeyView::GCodeHotKey);

    if (view_.EntryActive())
    {
        if ((code == KeyControlV || code == KeyShiftInsert) && view_.EntryPaste()) return true;
        if (control_) return handled;
        if (!view_.EntryTakesArrows())
        {
            const int nav = code == VkDown    ? 0
                            : code == VkUp    ? 1
                            : code == VkLeft  ? 2
                            : code == VkRight ? 3
                                              : -1;
            if (nav >= 0)
            {
                view_.Navigate(nav);
                return true;
            }
        }
        const char c = EntryCharOfKey(code);
        return c != 0 && view_.EntryKeyChar(c);
    }

    // Axis keys jog while held; a repeated key-down of a running jog does nothing.
    const int32_t state = b.RunState;
    if (state != 1 && state != 3 && state != 5 && (view_.JogPage() || view_.FlashShown()) &&
        e.Encoders.JogActive)
    {
        const int i = AxisKeyIndex(code);
        if (i >= 0)
        {
            if (!jogActive_[size_t(i)])
            {
                e.JogOn(i / 2, i % 2);
                jogActive_[size_t(i)] = 1;
            }
            return true;
        }
    }
    if (view_.ControlHotKey(code)) handled = true;
    if (code == KeyControlN) handled = true;
    return handled;
}

bool HotKeys::KeyUp(int vk, bool alt, bool inputs)
{
    MotionEngine& e = engine_;
    DriverBlock& b = e.Block;
    // A release always lets go of what its press held, dialog or not; it is only not
    // counted as handled then.
    const bool takes = view_.Ready() && !(b.DialogOpen && RingEmpty(b));
    if (vk == VkControl) control_ = false;
    if (vk == VkShift) shift_ = false;
    e.Jog.ShiftHeld = shift_;
    e.Jog.CtrlHeld = control_;
    const int code = KeyCode(vk, alt);
    if (code == KeyShiftAlone || code == KeyControlAlone) return takes;
    if (inputs) SetEmulatedInputs(code, false);
    // Releasing an axis key stops its jog on any page and in any run state, and whatever
    // became of its axis since the press.
    for (int k = 0; k < 12; ++k)
        if (jogActive_[size_t(k)] && e.AxisKeys[k] == (code & 0xFF))
        {
            e.JogOff(k / 2);
            jogActive_[size_t(k)] = 0;
        }
    const int i = AxisKeyIndex(code);
    if (i < 0)
    {
        view_.ControlHotKeyUp(code);
        return false;
    }
    e.JogOff(i / 2);
    jogActive_[size_t(i)] = 0;
    return takes;
}

} // namespace corvane
