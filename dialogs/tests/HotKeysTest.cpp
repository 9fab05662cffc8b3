// The hot-key dialog, and the key capture against a real X server with keys typed by
// xdotool.

#include "dialogs/KeyCapture.h"

#include "platform/core/MessageBox.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

TEST(HotKeysDialog, CapturedAndTypedKeysAreStored)
{
    Machine m({{"AxisKeys0", "100"}, {"AxisKeys1", "101"}, {"DROHotKey", "65"}});
    {
        HotKeysDialog d(m.E());
        EXPECT_EQ(Control<QLineEdit>(d, "558")->text(), "100");
        Control<QLineEdit>(d, "558")->setText("123"); // typed X++
        d.CaptureKey = [] { return 32880; };
        Click(d, "259"); // X-- captured
        EXPECT_EQ(Control<QLineEdit>(d, "565")->text(), "32880");
        d.CaptureKey = [] { return 0; }; // the prompt closed without a key
        Click(d, "265");
        EXPECT_EQ(Control<QLineEdit>(d, "559")->text(), "999");
        Control<QLineEdit>(d, "553")->setText("66");
        Control<QLineEdit>(d, "616")->setText("-32768"); // OEM trigger 7
        Control<QLineEdit>(d, "610")->setText(" 240 ");
        Click(d, "1");
    }
    EXPECT_EQ(m.FileKey("AxisKeys0"), "123");
    EXPECT_EQ(m.FileKey("AxisKeys1"), "32880");
    EXPECT_EQ(m.FileKey("DROHotKey"), "66");
    EXPECT_EQ(m.E().HotKeys[0], 66);
    EXPECT_EQ(m.E().OemTrigCode[6], -32768);
    EXPECT_EQ(m.E().OemTrigCode[0], 240);
    EXPECT_EQ(m.FileKey("OEM1"), "240");
    EXPECT_EQ(m.FileKey("OEM7"), "<none>") << "left to the engine's save";
    {
        HotKeysDialog d(m.E());
        Control<QLineEdit>(d, "553")->setText("1");
        Click(d, "2");
    }
    EXPECT_EQ(m.FileKey("DROHotKey"), "66") << "Cancel stores nothing";
    m.Restart();
    EXPECT_EQ(m.E().OemTrigCode[6], -32768);
    EXPECT_EQ(m.E().AxisKeys[0], 123);
    EXPECT_EQ(m.E().AxisKeys[1], 32880);
}

// A code the engine cannot hold is refused aloud, as its edit is left and again at OK,
// which then stays open: an OEM code beyond 16 bits is not cut onto another code (70000
// would run 4464, 66536 function code 0), a key code is a whole number from 0 to 65535.
// Nothing is stored while one is refused.
TEST(HotKeysDialog, CodesTheEngineCannotHoldAreRefusedAloud)
{
    struct
    {
        const char* id;
        const char* typed;
        const char* said;
    } cases[] = {
        {"616", "70000",
         "激发 #7: \"70000\" is refused; it must be a whole number from -32768 to 32767. "
         "The stored value -1 stays."},
        {"617", "66536", "激发 #10: \"66536\""},
        {"610", "abc", "激发 #1: \"abc\""},
        {"553", "12abc",
         "DRO选择: \"12abc\" is refused; it must be a whole number from 0 to 65535. "
         "The stored value 65 stays."},
        {"555", "-1", "MDI选择: \"-1\""},
        {"558", "1.5", "X++: \"1.5\" is refused"},
        {"570", "99999", "C / W--: \"99999\""},
    };
    for (const auto& c : cases)
    {
        Machine m({{"DROHotKey", "65"}});
        platform::ScriptedResponder r;
        {
            HotKeysDialog d(m.E());
            ShowActive(d);
            QLineEdit* edit = Control<QLineEdit>(d, c.id);
            const QString opened = edit->text();
            TypeAndLeave(edit, c.typed, Control<QLineEdit>(d, "557"));
            ASSERT_EQ(r.Texts().size(), 1u) << c.typed;
            EXPECT_NE(r.Texts()[0].find(c.said), std::string::npos) << r.Texts()[0];
            EXPECT_EQ(r.Boxes()[0].Caption, "系统热键设置");
            EXPECT_EQ(edit->text(), opened);
            Control<QLineEdit>(d, "553")->setText("66");
            edit->setText(c.typed);
            Click(d, "1");
            EXPECT_EQ(r.Texts().size(), 2u);
            EXPECT_TRUE(d.isVisible()) << c.typed;
            EXPECT_EQ(edit->text(), opened);
            EXPECT_EQ(m.FileKey("DROHotKey"), "65") << "nothing stored";
        }
        m.Restart();
        EXPECT_EQ(m.E().HotKeys[0], 65) << c.typed;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(m.E().OemTrigCode[i], -1) << c.typed;
        EXPECT_EQ(m.FileKey("AxisKeys11"), "<none>") << c.typed;
    }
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
