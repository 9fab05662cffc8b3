// The general logic dialog: which options are stored at the click, which at OK, which by
// the engine's shutdown save, and the checked numbers (LookAhead, shuttle acceleration).

#include "dialogs/LogicControl.h"

#include <QCheckBox>
#include <QRadioButton>

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

// The shuttle's seconds to full speed become the driver's word 2048 / seconds: from 2048 s
// (a word of 1) to 0.0001 s, the quickest the four decimals show. Seconds outside that are
// refused aloud, never stored as another value (0 is no longer 0.0001 s, 10000 s no
// longer 2048 s).
TEST(LogicControlDialog, ShuttleIsCheckedAtOk)
{
    struct
    {
        const char* shuttle;
        int word; // 0: refused, the word before stays
    } cases[] = {{"1", 2048},  {"2048", 1}, {"0,5", 4096}, {"0.0001", 20480000},
                 {"10000", 0}, {"1e-9", 0}, {"0", 0}};
    Machine m;
    for (const auto& c : cases)
    {
        const int32_t before = m.B().ShuttleAccel;
        platform::ScriptedResponder r;
        LogicControl d(m.E());
        Control<QLineEdit>(d, "794")->setText(c.shuttle);
        Click(d, "554");
        EXPECT_EQ(m.B().ShuttleAccel, c.word ? c.word : before) << c.shuttle;
        EXPECT_EQ(r.Texts().size(), c.word ? 0u : 1u) << c.shuttle;
        EXPECT_EQ(d.result() == QDialog::Accepted, c.word != 0) << c.shuttle;
    }
    LogicControl shown(m.E());
    EXPECT_EQ(Control<QLineEdit>(shown, "794")->text(), "0.0001") << "2048 / 20480000 s, cut to 4 decimals";

    // OK on an untouched shuttle keeps the word the four decimals cannot show.
    m.B().ShuttleAccel = 500000;
    LogicControl untouched(m.E());
    EXPECT_EQ(Control<QLineEdit>(untouched, "794")->text(), "0.0040");
    Click(untouched, "554");
    EXPECT_EQ(m.B().ShuttleAccel, 500000) << "not 2048 / 0.004 = 512000";
}

// Numbers the engine could not use are refused aloud, as the edit is left and again at
// OK: the box names the field, what was typed and the range; the edit shows the value it
// had, nothing is stored and the next start runs on what the profile held.
TEST(LogicControlDialog, NumbersOutsideWhatTheEngineTakesAreRefusedAloud)
{
    struct
    {
        const char* id;
        const char* typed;
        const char* key;
        const char* said; // the field and its range in the box
    } cases[] = {
        {"578", "abc", "BaudRate",
         "波特率: \"abc\" is refused; it must be a whole number from 50 to 4000000"},
        {"577", "--", "ComPort", "通讯端口 #: \"--\" is refused; it must be a whole number from 1 to 255"},
        {"426", "0", "LookAhead",
         "LookAhead (Lines): \"0\" is refused; it must be a whole number from 1 to 100000"},
        {"426", "99999999999", "LookAhead", "from 1 to 100000"},
        {"573", "12x", "Debounce", "a whole number from 0 to 65535"},
        {"1253", "-3", "CVDegrees", "it must be a number from 0 to 180"},
        {"604", "x", "JogInc0",
         "位置 1: \"x\" is refused; it must be a number from -1000000 to 1000000. The stored value 0.5 "
         "stays."},
        {"604", "1e300", "JogInc0",
         "位置 1: \"1e300\" is refused; it must be a number from -1000000 to 1000000."},
        {"794", "-1", "ShuttleAccel",
         "Shuttle Accel. (Seconds): \"-1\" is refused; it must be a number from 0.0001 to 2048. The stored "
         "value 0.5000 stays."},
        {"794", "0", "ShuttleAccel", "Shuttle Accel. (Seconds): \"0\""},
        {"794", "nan", "ShuttleAccel", "Shuttle Accel. (Seconds): \"nan\""},
        {"794", "2s", "ShuttleAccel", "Shuttle Accel. (Seconds): \"2s\""},
    };
    for (const auto& c : cases)
    {
        Machine m({{"BaudRate", "19200"},
                   {"ComPort", "3"},
                   {"LookAhead", "30"},
                   {"Debounce", "4"},
                   {"CVDegrees", "20"},
                   {"JogInc0", "0.5"},
                   {"ShuttleAccel", "4096"}});
        const double before = platform::LeadingDouble(m.FileKey(c.key));
        platform::ScriptedResponder r;
        {
            LogicControl d(m.E());
            ShowActive(d);
            QLineEdit* edit = Control<QLineEdit>(d, c.id);
            const QString opened = edit->text();
            TypeAndLeave(edit, c.typed, Control<QLineEdit>(d, "463"));
            ASSERT_EQ(r.Boxes().size(), 1u) << c.typed;
            EXPECT_NE(r.Boxes()[0].Text.find(c.said), std::string::npos) << r.Boxes()[0].Text;
            EXPECT_EQ(edit->text(), opened);
            // Typed again and OK pressed at once: refused there too, and the dialog stays.
            edit->setText(c.typed);
            Click(d, "554");
            EXPECT_EQ(r.Boxes().size(), 2u) << c.typed;
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(edit->text(), opened);
            Click(d, "554");
            EXPECT_FALSE(d.isVisible());
        }
        m.Restart();
        EXPECT_EQ(platform::LeadingDouble(m.FileKey(c.key)), before) << c.key;
    }
    Machine m;
    LogicControl d(m.E());
    platform::ScriptedResponder r;
    Control<QLineEdit>(d, "578")->setText(" 38400 ");
    Control<QLineEdit>(d, "577")->setText("4");
    Click(d, "554");
    EXPECT_TRUE(r.Texts().empty());
    EXPECT_EQ(m.E().BaudRate, 38400);
    EXPECT_EQ(m.E().ComPort, 4);
}

// The untouched dialog stores what the machine runs on: OK writes "AutoScreens" 0 when
// the profile has none (the view's default), a blank initialisation string stays blank,
// and the tool-change choice shows and writes the engine's meaning of "IGNORETOOL" (0
// ignores tool changes, 1 stops the spindle and waits for Cycle Start).
TEST(LogicControlDialog, ShowsAndStoresWhatTheMachineRunsOn)
{
    {
        Machine m;
        LogicControl d(m.E());
        EXPECT_FALSE(Control<QCheckBox>(d, "673")->isChecked());
        Click(d, "554");
        EXPECT_EQ(m.FileKey("AutoScreens"), "0");
    }
    {
        Machine m({{"INIT", "G80 G40"}});
        {
            LogicControl d(m.E());
            Control<QLineEdit>(d, "642")->setText("   ");
            Click(d, "554");
        }
        EXPECT_EQ(m.E().ResetInitLine, "");
        m.Restart();
        LogicControl d(m.E());
        EXPECT_EQ(Control<QLineEdit>(d, "642")->text(), "") << "not the default G80";
        EXPECT_EQ(m.E().ResetInitLine.find_first_not_of(' '), std::string::npos) << m.E().ResetInitLine;
    }
    struct
    {
        const char* stored;
        const char* shown; // the radio checked at open
        const char* click;
        const char* written;
        bool ignores;
    } cases[] = {
        {"1", "408", "407", "0", true},  // the demo profile's: stop and wait; then ignore
        {"0", "407", "408", "1", false}, // ignore; then stop and wait
    };
    for (const auto& c : cases)
    {
        Machine m({{"IGNORETOOL", c.stored}});
        m.E().LoadIoConfig();
        LogicControl d(m.E());
        EXPECT_TRUE(Control<QRadioButton>(d, c.shown)->isChecked()) << c.stored;
        Click(d, c.click);
        EXPECT_EQ(m.FileKey("IGNORETOOL"), c.written);
        EXPECT_EQ(m.E().IgnoreToolChange, c.ignores);
        m.Restart();
        m.E().LoadIoConfig();
        EXPECT_EQ(m.E().IgnoreToolChange, c.ignores) << "the next start reads it the same way";
    }
}

TEST(LogicControlDialog, ClicksActAtOnceOkKeepsThemAndStoresTheRestAndTheEngineSavesItsShare)
{
    Machine m({{"Editor", "/usr/bin/vi"}, {"INIT", "G80 G40"}});
    MotionEngine& e = m.E();
    const int pathMode = e.Setup.PathMode;
    ASSERT_NE(pathMode, 1);
    {
        LogicControl d(e);
        EXPECT_EQ(Control<QLineEdit>(d, "463")->text(), "/usr/bin/vi");
        Click(d, "292"); // Exact Stop
        EXPECT_EQ(m.FileKey("PathMode"), "1") << "written at the click";
        EXPECT_EQ(e.Setup.PathMode, 1);
        EXPECT_EQ(e.Planner.GetPathMode(), 1);
        Click(d, "655"); // sounds
        EXPECT_TRUE(e.Sounds);
        Control<QLineEdit>(d, "463")->setText("/opt/typed/editor");
        Control<QLineEdit>(d, "642")->setText("G17");
        Control<QCheckBox>(d, "722")->setChecked(true); // Z 2.5D, saved by the engine
        platform::ScriptedResponder r;
        r.Answer(platform::IDNO);
        d.reject(); // the close box, the edits dropped
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"});
    }
    // Dropped, the clicks are taken back: in the engine and in the profile.
    EXPECT_EQ(m.FileKey("Sounds"), "<none>");
    EXPECT_FALSE(e.Sounds);
    EXPECT_EQ(m.FileKey("PathMode"), "<none>");
    EXPECT_EQ(e.Setup.PathMode, pathMode);
    EXPECT_EQ(e.Planner.GetPathMode(), pathMode);
    EXPECT_EQ(m.FileKey("Editor"), "/usr/bin/vi") << "a typed path is not stored";
    EXPECT_EQ(m.FileKey("INIT"), "G80 G40") << "OK options: nothing at the close box";
    EXPECT_FALSE(e.Z25D);

    {
        LogicControl d(e);
        EXPECT_FALSE(Control<QRadioButton>(d, "292")->isChecked());
        Click(d, "292");
        d.ChooseEditor = [](const QString& start)
        {
            EXPECT_EQ(start, "/usr/bin/vi");
            return QString("/opt/a very long folder name/that is kept whole/editor");
        };
        Click(d, "462");
        EXPECT_EQ(m.FileKey("Editor"), "/opt/a very long folder name/that is kept whole/editor");
        Control<QLineEdit>(d, "642")->setText("G17");
        Control<QCheckBox>(d, "722")->setChecked(true);
        Control<QLineEdit>(d, "573")->setText("12");
        Click(d, "554");
    }
    EXPECT_EQ(m.FileKey("INIT"), "G17");
    EXPECT_EQ(e.ResetInitLine, "G17");
    EXPECT_EQ(m.FileKey("Debounce"), "12");
    EXPECT_EQ(m.B().Debounce, 12);
    EXPECT_TRUE(e.Z25D);
    EXPECT_EQ(m.FileKey("Z25D"), "<none>") << "left to the engine's save";
    m.Restart();
    EXPECT_TRUE(m.E().Z25D);
    EXPECT_EQ(m.E().Setup.PathMode, 1);
}

// Esc and the window's close box with options changed and not stored ask "Save changes?":
// Yes stores them as OK does (the next start runs on them), No drops them (the dialog
// opens again on what was stored), Cancel keeps the dialog open with the edits. Enter in
// an edit closes nothing; a dialog left as it opened closes without a question.
TEST(LogicControlDialog, EscAndTheCloseBoxAskBeforeDroppingEdits)
{
    struct Case
    {
        const char* way;
        int answer;
        bool stored, open;
    } cases[] = {
        {"Esc", platform::IDYES, true, false},       {"Esc", platform::IDNO, false, false},
        {"Esc", platform::IDCANCEL, false, true},    {"close box", platform::IDYES, true, false},
        {"close box", platform::IDNO, false, false}, {"close box", platform::IDCANCEL, false, true},
    };
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.way) + " " + std::to_string(c.answer);
        Machine m({{"INIT", "G80"}, {"ShuttleAccel", "500000"}});
        {
            LogicControl d(m.E());
            ShowActive(d);
            QLineEdit* init = Control<QLineEdit>(d, "642");
            QLineEdit* jog2 = Control<QLineEdit>(d, "605");
            QLineEdit* shuttle = Control<QLineEdit>(d, "794");
            init->setFocus();
            init->selectAll();
            QTest::keyClick(init, Qt::Key_Delete);
            TypeAndLeave(jog2, "12,5", shuttle);
            shuttle->setFocus();
            shuttle->selectAll();
            QTest::keyClicks(shuttle, "0,0001");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ASSERT_TRUE(d.isVisible()) << "Enter in an edit closes nothing";
            platform::ScriptedResponder r;
            r.Answer(c.answer);
            if (std::string(c.way) == "Esc")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                d.close();
            EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"}) << what;
            EXPECT_EQ(d.isVisible(), c.open) << what;
            if (c.open)
            {
                EXPECT_EQ(init->text(), "") << what;
                EXPECT_EQ(jog2->text(), "12,5") << what;
                EXPECT_EQ(shuttle->text(), "0,0001") << what;
            }
        }
        m.Restart();
        EXPECT_EQ(m.E().Jog.IncPresets[1], c.stored ? 12.5 : 0.1) << what;
        EXPECT_EQ(m.B().ShuttleAccel, c.stored ? 20480000 : 500000) << what;
        LogicControl again(m.E());
        EXPECT_EQ(Control<QLineEdit>(again, "642")->text(), c.stored ? "" : "G80") << what;
        EXPECT_EQ(Control<QLineEdit>(again, "605")->text(), c.stored ? "12.5" : "0.1") << what;
        EXPECT_EQ(Control<QLineEdit>(again, "794")->text(), c.stored ? "0.0001" : "0.0040") << what;
    }

    // Nothing changed: Esc asks nothing.
    Machine m;
    LogicControl d(m.E());
    ShowActive(d);
    platform::ScriptedResponder r;
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(r.Texts().empty());
    EXPECT_FALSE(d.isVisible());
}

// "持续DROs" shows and stores the engine's own default: with no key, the box is ticked
// and an untouched OK writes 1, which the next start runs on.
TEST(LogicControlDialog, PersistentDrosHaveTheEnginesDefault)
{
    Machine m;
    ASSERT_EQ(m.FileKey("DROPERSIST"), "<none>");
    {
        LogicControl d(m.E());
        EXPECT_TRUE(Control<QCheckBox>(d, "529")->isChecked());
        Click(d, "554");
    }
    EXPECT_EQ(m.FileKey("DROPERSIST"), "1");
    m.Restart();
    EXPECT_EQ(m.E().DroPersist, 1);
    {
        LogicControl d(m.E());
        Click(d, "529");
        Click(d, "554");
    }
    EXPECT_EQ(m.FileKey("DROPERSIST"), "0");
    m.Restart();
    EXPECT_EQ(m.E().DroPersist, 0);
}
