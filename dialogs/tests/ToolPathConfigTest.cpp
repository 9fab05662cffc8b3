// The tool-path settings dialog over a real engine and profile: OK puts the colours into the
// engine and the profile in the settings' round-trip text, a colour outside 0..1 (the
// highlight row's too) or text that is no number keeps the dialog open and writes nothing.

#include "dialogs/ToolPathConfig.h"

#include "engine/SettingsTable.h"
#include "engine/tests/RunRig.h"
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using testing_support::RunRig;

namespace
{
void ToolPathConfigApp()
{
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

void Set(ToolPathConfig& d, const char* name, const char* text)
{
    auto* edit = d.findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(QString::fromUtf8(text));
}

// A key of the saved profile as xmllint reads it from the file.
std::string Saved(const std::string& file, const std::string& key)
{
    const std::string command = "xmllint --xpath 'string(//Preferences/" + key + ")' '" + file + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
} // namespace

TEST(ToolPathConfig, OkWritesTheColoursToEngineAndProfile)
{
    ToolPathConfigApp();
    RunRig m;
    MotionEngine& e = m.E();
    ToolPathConfig d(e);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("刀具轨迹设置"));
    Set(d, "BR", "0.333");
    Set(d, "BG", "0.25");
    Set(d, "BB", "1");
    Set(d, "FR", "0.5");
    Set(d, "ER", "0.5");
    Set(d, "MatGreen", "0.75");
    d.findChild<QCheckBox*>("Boundries")->setChecked(true);
    d.findChild<QCheckBox*>("JogFollow")->setChecked(true);
    QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);

    EXPECT_DOUBLE_EQ(e.BackColour[0], 0.333);
    EXPECT_DOUBLE_EQ(e.BackColour[2], 1.0);
    EXPECT_DOUBLE_EQ(e.FeedColour[0], 0.5);
    EXPECT_DOUBLE_EQ(e.EnhanceColour[0], 0.5);
    EXPECT_DOUBLE_EQ(e.MaterialColour[1], 0.75);
    EXPECT_TRUE(e.Boundaries);
    EXPECT_EQ(e.Setup.JogFollow, 1);

    e.Profile.Save();
    const std::string file = e.Profile.Path();
    e.Profile.Reload();
    EXPECT_EQ(Saved(file, "BR"), "0.333");
    EXPECT_EQ(Saved(file, "BG"), "0.25");
    EXPECT_EQ(Saved(file, "BB"), "1.");
    EXPECT_EQ(Saved(file, "ER"), "0.5");
    // The material colour too: the colours read again later (the general configuration's OK
    // reads them) keep it.
    EXPECT_EQ(Saved(file, "MatGreen"), "0.75");
    e.LoadToolPathColours();
    EXPECT_DOUBLE_EQ(e.MaterialColour[1], 0.75);
    EXPECT_EQ(Saved(file, "JogFollow"), "1");
    EXPECT_EQ(Saved(file, "Boxed"), e.Boxed ? "1" : "0");
}

TEST(ToolPathConfig, ARefusedColourKeepsTheDialogAndWritesNothing)
{
    ToolPathConfigApp();
    RunRig m;
    MotionEngine& e = m.E();
    std::vector<std::string> messages;
    const auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned flags)
        {
            messages.push_back(text);
            return platform::SafeAnswer(flags);
        });
    const double feed[3] = {e.FeedColour[0], e.FeedColour[1], e.FeedColour[2]};
    const std::string savedFeed = e.Profile.GetString("Preferences", "FR", "none");
    struct Case
    {
        const char* key;
        const char* text;
    };
    for (const Case c : {Case{"FR", "1.5"}, Case{"RB", "-0.1"}, Case{"MatRed", "abc"}, Case{"BG", ""}})
    {
        ToolPathConfig d(e);
        Set(d, "BR", "0.5"); // a sound value beside the refused one is not taken either
        Set(d, c.key, c.text);
        EXPECT_FALSE(d.OnOK()) << c.key << " " << c.text;
        EXPECT_EQ(d.result(), 0);
        EXPECT_NE(e.BackColour[0], 0.5);
    }
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(messages.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.FeedColour[i], feed[i]);
    EXPECT_EQ(e.Profile.GetString("Preferences", "FR", "none"), savedFeed);
}

// Each of the three rotation axes is kept as chosen: in the engine, in the profile the
// shutdown writes, and in the dialog opened again.
TEST(ToolPathConfig, EveryRotationAxisRoundTrips)
{
    ToolPathConfigApp();
    RunRig m;
    MotionEngine& e = m.E();
    const char* names[3] = {"AxisX", "AxisY", "AxisZ"};
    for (int axis : {2, 1, 0, 2})
    {
        {
            ToolPathConfig d(e);
            d.findChild<QRadioButton*>(names[axis])->setChecked(true);
            ASSERT_TRUE(d.OnOK());
        }
        EXPECT_EQ(e.AParallel, axis);
        SaveEngineSettings(e, SettingSave::Complete);
        EXPECT_EQ(e.Profile.GetInt("Preferences", "AParallel", -1), axis);
        ToolPathConfig again(e);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(again.findChild<QRadioButton*>(names[i])->isChecked(), i == axis) << axis << " " << i;
    }
    // Read back by the start-up; a stored value no axis has is X.
    e.AParallel = 0;
    ReadEngineSetting(e, "AParallel");
    EXPECT_EQ(e.AParallel, 2);
    e.Profile.WriteInt("Preferences", "AParallel", 5);
    ReadEngineSetting(e, "AParallel");
    EXPECT_EQ(e.AParallel, 0);
}

// A colour is refused as its edit is left, as in the other set-up dialogs: the box names
// the colour, what was typed and what it takes, and the edit shows its value again. A
// decimal comma is a point.
TEST(ToolPathConfig, AColourIsRefusedAloudAsItsEditIsLeft)
{
    ToolPathConfigApp();
    RunRig m;
    MotionEngine& e = m.E();
    platform::ScriptedResponder r;
    ToolPathConfig d(e);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    struct Case
    {
        const char* key;
        const char* typed;
        const char* said; // nullptr: taken
    } cases[] = {
        {"FR", "1.5", "进给率 G1 颜色 红: \"1.5\" is refused; it must be a number from 0 to 1."},
        {"MatBlue", "abc", "材料颜 蓝: \"abc\" is refused; it must be a number from 0 to 1."},
        {"ER", "x2", "Enhance Color 红: \"x2\" is refused; it must be a number from 0 to 1."},
        {"ER", "1e300", "Enhance Color 红: \"1e300\" is refused; it must be a number from 0 to 1."},
        {"FG", "0,5", nullptr},
        {"ER", "0,25", nullptr},
    };
    for (const Case& c : cases)
    {
        auto* edit = d.findChild<QLineEdit*>(c.key);
        const QString before = edit->text();
        const size_t boxes = r.Texts().size();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        QTest::keyClick(edit, Qt::Key_Tab);
        if (c.said)
        {
            ASSERT_EQ(r.Texts().size(), boxes + 1) << c.typed;
            EXPECT_EQ(r.Texts().back().rfind(c.said, 0), 0u) << r.Texts().back();
            EXPECT_EQ(edit->text(), before) << c.typed;
        }
        else
            EXPECT_EQ(r.Texts().size(), boxes) << c.typed;
    }
    QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(e.FeedColour[1], 0.5);
    EXPECT_EQ(e.EnhanceColour[0], 0.25);
}
