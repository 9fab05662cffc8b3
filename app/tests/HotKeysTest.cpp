// The key handling before any widget sees a key, on a real engine with a scripted view.
#include "app/HotKeys.h"
#include "engine/tests/RunRig.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace corvane;
using testing_support::RunRig;

namespace
{
struct ScriptedView : HotKeyView
{
    std::vector<std::string> Calls;
    bool Entry = false, Arrows = false, Jog = true;
    bool EntryActive() const override { return Entry; }
    bool EntryTakesArrows() const override { return Arrows; }
    void ToggleDroEntry() override { Calls.push_back("DroEntry"); }
    void EnterMdi() override { Calls.push_back("Mdi"); }
    void EnterGCodeList() override { Calls.push_back("List"); }
    void EndEntryAndForget() override
    {
        Calls.push_back("EndEntry");
        Entry = false;
    }
    bool EntryKeyChar(char c) override
    {
        Calls.push_back(std::string("char ") + c);
        return true;
    }
    void Navigate(int how) override { Calls.push_back("nav " + std::to_string(how)); }
    bool JogPage() const override { return Jog; }
    bool ControlHotKey(int code) override
    {
        Calls.push_back("hot " + std::to_string(code));
        return code == 'K';
    }
    void ControlHotKeyUp(int code) override { Calls.push_back("hot up " + std::to_string(code)); }
    void KeyClick() override { Calls.push_back("click"); }
};

struct KeyRig
{
    KeyRig()
    {
        for (int a = 0; a < 6; ++a)
            rig.E().Homing.JogVelocity[a] = 4000;
        rig.E().AxisKeys[0] = 0x27; // Right: X+
        rig.E().AxisKeys[1] = 0x25; // Left: X-
        rig.E().Encoders.JogActive = 1;
        rig.E().Jog.Mode = 0;
    }
    RunRig rig;
    ScriptedView view;
    HotKeys keys{rig.E(), view};
};
using V = std::vector<std::string>;
} // namespace

// Shift and Control alone are handled; modifiers form the key code that emulated inputs
// are bound to (Shift+F1 is 0x470, Control+A 0x8041).
TEST(HotKeys, ModifiersAndEmulatedInputs)
{
    KeyRig k;
    DriverInput& shiftF1 = k.rig.B().Inputs[InInput1];
    DriverInput& ctrlA = k.rig.B().Inputs[InInput2];
    for (DriverInput* in : {&shiftF1, &ctrlA})
        in->Active = 1, in->Emulated = 1;
    shiftF1.EmuKey = 0x470;
    ctrlA.EmuKey = 0x8041;
    EXPECT_TRUE(k.keys.KeyDown(0x10));
    EXPECT_TRUE(k.keys.ShiftDown());
    EXPECT_TRUE(k.keys.KeyDown(0x70));
    EXPECT_EQ(shiftF1.State.Load(), 1);
    EXPECT_FALSE(k.keys.KeyUp(0x70)); // a release goes on
    EXPECT_EQ(shiftF1.State.Load(), 0);
    EXPECT_FALSE(k.keys.KeyUp(0x10));
    EXPECT_TRUE(k.keys.KeyDown(0x11));
    EXPECT_TRUE(k.keys.KeyDown('A'));
    EXPECT_EQ(ctrlA.State.Load(), 1);
    k.keys.KeyUp('A');
    EXPECT_EQ(ctrlA.State.Load(), 0);
    // The controls' hot keys see the full key codes.
    EXPECT_EQ(k.view.Calls, (V{"hot 1136", "hot up 1136", "hot up 16", "hot 32833", "hot up 32833"}));
}

// Grave accent directly followed by Backspace asks for a driver restart; anything
// between, a second grave accent included, disarms.
TEST(HotKeys, DriverRestartSequence)
{
    struct Case
    {
        std::vector<int> keys;
        bool restart;
    } cases[] = {
        {{0xC0, 0x08}, true}, {{0xC0, 0xC0, 0x08}, false},      {{0xC0, 'A', 0x08}, false},
        {{0x08}, false},      {{0xC0, 0xC0, 0xC0, 0x08}, true},
    };
    for (const Case& c : cases)
    {
        KeyRig k;
        for (int key : c.keys)
            k.keys.KeyDown(key);
        EXPECT_EQ(k.rig.B().DriverStartPending != 0, c.restart) << c.keys.size();
    }
}

// Esc ends entry, stops the jogs, empties both queues and still goes on to the widget.
TEST(HotKeys, EscapeStopsEverything)
{
    KeyRig k;
    k.view.Entry = true;
    k.rig.E().JogAxisVelocity(1, 0, 0.5);
    k.rig.E().Lines.Write = 7;
    k.rig.E().Commands.OpCount = 3;
    EXPECT_FALSE(k.keys.KeyDown(0x1B));
    EXPECT_EQ(k.view.Calls, V{"EndEntry"});
    EXPECT_EQ(k.rig.B().Axes[1].StopRequest.Load(), 1);
    EXPECT_EQ(k.rig.E().Lines.Read, 7);
    EXPECT_EQ(k.rig.E().Commands.OpCount, 0);
    EXPECT_EQ(k.rig.B().StopAllRequest, 1);
}

// Enter opens the MDI line outside entry; in entry keys go to the control and arrows
// move between groups of DROs, but belong to an MDI line or G-code list in entry.
TEST(HotKeys, EntryKeys)
{
    KeyRig k;
    EXPECT_TRUE(k.keys.KeyDown(0x0D));
    k.rig.E().HotKeys[0] = 'D';
    EXPECT_TRUE(k.keys.KeyDown('D'));
    EXPECT_EQ(k.view.Calls, (V{"Mdi", "DroEntry"}));
    k.view.Calls.clear();
    k.view.Entry = true;
    k.keys.KeyDown('7');
    k.keys.KeyDown(0x6E);
    k.keys.KeyDown(0x27);
    k.keys.KeyDown(0x0D);
    EXPECT_EQ(k.view.Calls, (V{"char 7", "char .", "nav 3", "char \r"}));
    k.view.Calls.clear();
    k.view.Arrows = true;
    k.keys.KeyDown(0x27);
    EXPECT_EQ(k.rig.B().Axes[0].GeneratorActive.Load(), 0); // no jog while in entry
    // With "KeyClick" on, every key of an entry clicks; out of entry none does.
    k.rig.E().KeyClick = true;
    k.view.Calls.clear();
    k.keys.KeyDown('7');
    EXPECT_EQ(k.view.Calls, (V{"click", "char 7"}));
    k.view.Entry = false;
    k.view.Calls.clear();
    k.keys.KeyDown('7');
    EXPECT_TRUE(std::find(k.view.Calls.begin(), k.view.Calls.end(), "click") == k.view.Calls.end());
}

// A held axis key jogs once however often it repeats and stops at its release; on a page
// that does not jog, the key goes to the controls' hot keys.
TEST(HotKeys, AxisKeysJogWhileHeld)
{
    KeyRig k;
    DriverAxis& x = k.rig.B().Axes[0];
    EXPECT_TRUE(k.keys.KeyDown(0x25));
    EXPECT_EQ(x.GeneratorActive.Load(), 1);
    EXPECT_EQ(x.Direction.Load(), 1);
    x.GeneratorActive = 0; // a second JogOn would start it again
    EXPECT_TRUE(k.keys.KeyDown(0x25));
    EXPECT_EQ(x.GeneratorActive.Load(), 0);
    x.GeneratorActive = 1;
    EXPECT_TRUE(k.keys.KeyUp(0x25));
    EXPECT_EQ(x.StopRequest.Load(), 1);

    k.view.Jog = false;
    x.GeneratorActive = 0;
    x.StopRequest = 0;
    EXPECT_FALSE(k.keys.KeyDown(0x27));
    EXPECT_TRUE(k.keys.KeyDown('K'));
    EXPECT_FALSE(k.keys.KeyUp('K')); // a control's jog stops at its key's release
    EXPECT_EQ(k.view.Calls, (V{"hot 39", "hot 75", "hot up 75"}));
    EXPECT_EQ(x.GeneratorActive.Load(), 0);
    k.rig.B().RunState = RunRunning;
    k.view.Jog = true;
    k.keys.KeyDown(0x27);
    EXPECT_EQ(x.GeneratorActive.Load(), 0); // no jog while a program runs
}
