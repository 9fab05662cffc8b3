// The hot-key dialog, and the key capture against a real X server with keys typed by
// xdotool.

#include "dialogs/KeyCapture.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

TEST(HotKeysDialog, CapturedJogKeysAreStoredTypedOnesAreNot)
{
    Machine m({{"AxisKeys0", "100"}, {"AxisKeys1", "101"}, {"DROHotKey", "65"}});
    {
        HotKeysDialog d(m.E());
        EXPECT_EQ(Control<QLineEdit>(d, "558")->text(), "100");
        Control<QLineEdit>(d, "558")->setText("123"); // typed X++: not taken
        d.CaptureKey = [] { return 32880; };
        Click(d, "259"); // X-- captured
        EXPECT_EQ(Control<QLineEdit>(d, "565")->text(), "32880");
        d.CaptureKey = [] { return 0; }; // the prompt closed without a key
        Click(d, "265");
        EXPECT_EQ(Control<QLineEdit>(d, "559")->text(), "999");
        Control<QLineEdit>(d, "553")->setText("66");
        Control<QLineEdit>(d, "616")->setText("70000"); // OEM trigger 7
        Control<QLineEdit>(d, "610")->setText("abc");
        Click(d, "1");
    }
    EXPECT_EQ(m.FileKey("AxisKeys0"), "100");
    EXPECT_EQ(m.FileKey("AxisKeys1"), "32880");
    EXPECT_EQ(m.FileKey("DROHotKey"), "66");
    EXPECT_EQ(m.E().HotKeys[0], 66);
    EXPECT_EQ(m.E().OemTrigCode[6], 4464);
    EXPECT_EQ(m.E().OemTrigCode[0], 0);
    EXPECT_EQ(m.FileKey("OEM7"), "<none>") << "left to the engine's save";
    {
        HotKeysDialog d(m.E());
        Control<QLineEdit>(d, "553")->setText("1");
        Click(d, "2");
    }
    EXPECT_EQ(m.FileKey("DROHotKey"), "66") << "Cancel stores nothing";
    m.Restart();
    EXPECT_EQ(m.E().OemTrigCode[6], 4464);
    EXPECT_EQ(m.E().AxisKeys[1], 32880);
}

// Run under an X server of its own with the xcb platform (see CMakeLists.txt).
TEST(X11KeyCapture, KeysTypedOnTheDisplayAreCaptured)
{
    EnsureApp();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    struct
    {
        const char* keys;
        int code;
    } cases[] = {
        {"shift+a", 1089}, {"ctrl+F1", 32880}, {"Escape", 27}, {"Return", 13}, {"alt+x", 0x800 | 'X'}};
    for (const auto& c : cases)
    {
        KeyCaptureDialog prompt;
        ShowActive(prompt);
        QProcess::execute("xdotool", {"key", "--clearmodifiers", c.keys});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt.isVisible(); }, 10000)) << c.keys;
        EXPECT_EQ(prompt.Code(), c.code) << c.keys;
    }
}
