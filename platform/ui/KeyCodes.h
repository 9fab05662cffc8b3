#pragma once
// Windows virtual-key codes, the numbers profiles, screen sets and Corvane's key handling use,
// from Qt's keys and back; and the folding of X11's key auto-repeat into Windows' pattern.

#include <map>
#include <set>

#include <Qt>

class QKeyEvent;

namespace platform::ui
{

// The virtual-key codes that have names in Corvane's code.
enum VirtualKey : int
{
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F2 = 0x71,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA,      // ;:
    VK_OEM_PLUS = 0xBB,   // =+
    VK_OEM_COMMA = 0xBC,  // ,<
    VK_OEM_MINUS = 0xBD,  // -_
    VK_OEM_PERIOD = 0xBE, // .>
    VK_OEM_2 = 0xBF,      // /?
    VK_OEM_3 = 0xC0,      // `~
    VK_OEM_4 = 0xDB,      // [{
    VK_OEM_5 = 0xDC,      // \|
    VK_OEM_6 = 0xDD,      // ]}
    VK_OEM_7 = 0xDE,      // '"
};

// The virtual-key code of a Qt key; `modifiers` tells keypad keys (Qt::KeypadModifier) from
// the main block's. Shifted symbols give their key's code ('!' is the key of '1'); letters
// give their capital. 0 for a key Windows has no code for.
int WindowsKeyCode(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
int WindowsKeyCode(const QKeyEvent& event);

// The Qt key of a virtual-key code (keypad codes give the plain digit or sign; the caller adds
// Qt::KeypadModifier); Qt::Key_unknown for a code without one.
int QtKeyFromWindows(int virtualKey);

// X11 repeats a held key as release-press pairs; Windows repeats the press alone. The folder
// turns a stream of key events into Windows' pattern: one Down, Repeats while held, one Up.
// X11 gives both halves of a repeat pair the same time; a loaded event loop may see the
// release before the press has arrived, so the release counts as Up and the press as a
// new Down. A press older than the key's last release is left over from before that
// release and is dropped, so a key that came up stays up.
class KeyRepeatFolder
{
  public:
    enum class Transition
    {
        Down,   // the key went down
        Repeat, // the key is held and repeats
        Up,     // the key came up
        Ignore, // the release half of an auto-repeat pair, a release of a key never pressed,
                // or a press from before the key's last release
    };

    Transition Classify(const QKeyEvent& event);
    // The same from the event's parts; time: the window system's time of the event in
    // milliseconds (wrapping), 0 when unknown.
    Transition Classify(bool press, int qtKey, bool autoRepeat, unsigned long time = 0);
    // Forgets every held key (the window lost the keyboard).
    void Reset() { m_Held.clear(); }
    bool IsHeld(int qtKey) const { return m_Held.count(qtKey) != 0; }
    const std::set<int>& Held() const { return m_Held; }

  private:
    std::set<int> m_Held;
    std::map<int, unsigned long> m_LastRelease; // by key, the time of its last Up
};

} // namespace platform::ui
