// The small prompts and the password prompt, driven as the operator drives them.

#include "dialogs/PasswordDialog.h"
#include "dialogs/PromptDialogs.h"
#include "dialogs/tests/ConfigTestSupport.h"

#include "platform/core/MessageBox.h"
#include "platform/core/Prompts.h"
#include "widgets/controls/FontPickerButton.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using config_test::Click;
using config_test::Control;

namespace
{
// Runs action once the dialog's modal loop is running.
template <class Dialog, class F> int RunWith(Dialog& d, F action)
{
    // A zero timer fires only when an event loop spins, so the action queued here runs inside the
    // exec below, with the dialog already open. The action has to end the dialog itself, by a
    // button or Esc, because exec returns only then.
    QTimer::singleShot(0, &d, [&d, action] { action(d); });
    return d.exec();
}

// Selecting everything first makes the keystrokes replace the old content: "99" typed over "1.5"
// gives "99", not a mix of both. Real key events are sent, where setText would bypass the key
// handling.
void Type(QWidget& w, const char* id, const QString& text)
{
    auto* edit = Control<QLineEdit>(w, id);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}
} // namespace

// Runs one dialog object twice, first cancelled and then accepted, so the second run also shows
// that the cancelled one left the members usable.
TEST(GetCoordsPrompt, OkReadsTheFieldsCancelKeepsWhatWasPutIn)
{
    config_test::EnsureApp();
    prompts::GetCoords d;
    d.Prompt = "Enter Midpoint Coords";
    d.X = 1.5;
    d.Y = -2;
    d.Z = 0.1;
    // Fifteen significant digits, so a field that formatted with the usual six would fail the text
    // check below.
    d.A = 123456.789012345;
    RunWith(d,
            [](prompts::GetCoords& d)
            {
                EXPECT_EQ(Control<QLabel>(d, "624")->text(), "Enter Midpoint Coords");
                EXPECT_EQ(Control<QLineEdit>(d, "620")->text(), "1.5");
                EXPECT_EQ(Control<QLineEdit>(d, "622")->text(), "0.1");
                EXPECT_EQ(Control<QLineEdit>(d, "623")->text(), "123456.789012345");
                Type(d, "620", "99");
                // Leaves by Cancel with "99" still in the X field; X must read 1.5 afterwards, as
                // the edits are copied to the members only on OK.
                Click(d, "547");
            });
    EXPECT_EQ(d.X, 1.5);
    EXPECT_EQ(d.A, 123456.789012345);

    // Has to exist before the refused OK, since it takes the message box that the bad number
    // raises and keeps its text for the check below.
    platform::ScriptedResponder boxes;
    bool stayedOpen = false;
    const int result = RunWith(d,
                               [&stayedOpen](prompts::GetCoords& d)
                               {
                                   Type(d, "621", "abc");
                                   Click(d, "1");
                                   // Visibility is sampled inside the loop, because the dialog is
                                   // hidden by the time exec has returned.
                                   stayedOpen = d.isVisible();
                                   Type(d, "621", "-7.25");
                                   // Exponent notation counts as a number: "1e3" is read as 1000.
                                   Type(d, "622", "1e3");
                                   Click(d, "1");
                               });
    EXPECT_TRUE(stayedOpen);
    // Exactly one text, so the refused "abc" raised one box and the corrected second OK raised
    // none.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter a number."});
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(d.Y, -7.25);
    EXPECT_EQ(d.Z, 1000.0);
}

TEST(QuestionPrompt, EscLeavesZeroOkStoresTheNumber)
{
    config_test::EnsureApp();
    prompts::QuestionDialog d;
    d.Prompt = "How many parts?";
    RunWith(d,
            [](prompts::QuestionDialog& d)
            {
                auto* edit = Control<QLineEdit>(d, "504");
                EXPECT_EQ(edit->text(), "0");
                EXPECT_EQ(edit->selectedText(), "0");
                // No select-all is needed here: the opening "0" is already selected, so typing
                // replaces it.
                QTest::keyClicks(edit, "42");
                QTest::keyClick(&d, Qt::Key_Escape);
            });
    // The typed 42 is dropped by Esc and Answer keeps its zero.
    EXPECT_EQ(d.Answer, 0.0);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);

    RunWith(d,
            [](prompts::QuestionDialog& d)
            {
                EXPECT_EQ(Control<QLabel>(d, "505")->text(), "How many parts?");
                Type(d, "504", "12.5");
                Click(d, "1");
            });
    EXPECT_EQ(d.Answer, 12.5);
}

TEST(PrepMovePrompt, OnlySafeZAndTheSpindleAreEditable)
{
    config_test::EnsureApp();
    prompts::PrepMoveDialog d;
    // Gives each axis its own value, 0.5, 1.5, 2.5 and so on, so a field wired to the wrong axis
    // shows up: "559" must read 2.5, which is Target[2].
    for (int i = 0; i < 6; ++i)
        d.Target[i] = i + 0.5;
    d.SafeZ = 1;
    d.XName = "X (radius)"; // a lathe's, as its DROs show X
    RunWith(d,
            [](prompts::PrepMoveDialog& d)
            {
                const auto* form = d.findChild<QFormLayout*>();
                ASSERT_NE(form, nullptr);
                // The form layout pairs each edit with its label, so the X caption is reached
                // through its edit.
                const auto* x = qobject_cast<QLabel*>(form->labelForField(Control<QLineEdit>(d, "557")));
                ASSERT_NE(x, nullptr);
                EXPECT_EQ(x->text(), "X (radius)");
                EXPECT_EQ(Control<QLineEdit>(d, "559")->text(), "2.5");
                EXPECT_TRUE(Control<QLineEdit>(d, "557")->isReadOnly());
                EXPECT_FALSE(Control<QLineEdit>(d, "402")->isReadOnly());
                Type(d, "402", "3");
                Control<QCheckBox>(d, "529")->setChecked(true);
                // Cancelled with both editable controls changed, so neither SafeZ nor StartSpindle
                // may move from its starting value.
                Click(d, "2");
            });
    EXPECT_EQ(d.SafeZ, 1.0);
    EXPECT_EQ(d.StartSpindle, 0);
    EXPECT_EQ(RunWith(d,
                      [](prompts::PrepMoveDialog& d)
                      {
                          // Repeats the same changes, this time ending with OK, so the button
                          // alone accounts for the different outcome.
                          Type(d, "402", "3");
                          Control<QCheckBox>(d, "529")->setChecked(true);
                          Click(d, "1");
                      }),
              QDialog::Accepted);
    EXPECT_EQ(d.SafeZ, 3.0);
    EXPECT_EQ(d.StartSpindle, 1);
}

TEST(ResetWarningPrompt, FixItFlipsOnlyEnabledActiveInputs)
{
    config_test::Machine m;
    // A reference into the engine's own driver block, so flips made by the dialog are visible here
    // without reading anything back.
    DriverBlock& b = m.B();
    // E-stop active and asserted (flips), limit enabled but quiet (stays), input 1 asserted
    // but disabled (stays), probe active-low and asserted (flips back to high).
    b.Inputs[InEStop].Active = 1;
    b.Inputs[InEStop].State = 1;
    b.Inputs[0].Active = 1;
    b.Inputs[0].State = 0;
    b.Inputs[18].Active = 0;
    b.Inputs[18].State = 1;
    b.Inputs[22].Active = 1;
    b.Inputs[22].ActiveLow = 1;
    b.Inputs[22].State = 1;
    platform::ScriptedResponder boxes;
    prompts::ResetWarning d(m.E());
    RunWith(d,
            [](prompts::ResetWarning& d)
            {
                // The fix-it button acts at once and keeps the window open; the checkbox is stored
                // by the OK that follows.
                Click(d, "1268");
                EXPECT_TRUE(d.isVisible());
                Control<QCheckBox>(d, "1207")->setChecked(true);
                Click(d, "1");
            });
    EXPECT_EQ(d.DontShow, 1);
    EXPECT_EQ(b.Inputs[InEStop].ActiveLow, 1);
    EXPECT_EQ(b.Inputs[22].ActiveLow, 0);
    // The default "none" tells a key never written from one written as "0": input 22 flipped back
    // to high reads "0", while the untouched inputs read "none".
    EXPECT_EQ(m.P().GetString("Preferences", "Input25Neg", "none"), "1");
    EXPECT_EQ(m.P().GetString("Preferences", "Input22Neg", "none"), "0");
    EXPECT_EQ(m.P().GetString("Preferences", "Input0Neg", "none"), "none"); // untouched
    EXPECT_EQ(m.P().GetString("Preferences", "Input18Neg", "none"), "none");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              " You should now be able to reset. Test all your Estop buttons to make sure they still work.");

    // Nothing active: nothing written, the message all the same.
    for (DriverInput& in : b.Inputs)
        in.State = 0;
    // Called directly without opening the window. The E-stop and input 22 are still enabled, so
    // clearing State alone is what leaves nothing to flip.
    prompts::ResetWarning quiet(m.E());
    EXPECT_EQ(quiet.FlipActiveInputs(), 0);
}

TEST(FontSelectPrompt, KeepsOnlyTheFaceNames)
{
    config_test::Machine m;
    m.E().DroFont = "DejaVu Sans";
    platform::ScriptedPrompts fonts;
    platform::LOGFONT bold;
    // The scripted answer differs from a plain font in face, height and weight, yet only the face
    // name may reach the engine.
    bold.SetFaceName("Liberation Serif");
    bold.lfHeight = -32;
    bold.lfWeight = platform::FW_BOLD;
    fonts.ConfirmFont(bold, 0, 240);
    prompts::FontSelect d(m.E());
    RunWith(d,
            [](prompts::FontSelect& d)
            {
                EXPECT_EQ(Control<QWidget>(d, "1204")->property("text").toString().isEmpty(), false);
                EXPECT_TRUE(d.Picker(0)->GetBuddyFont().has_value());
                // The first picker opens with the engine's current DRO face, before anything is
                // chosen.
                EXPECT_EQ(d.Picker(0)->GetBuddyFont()->FaceName(), "DejaVu Sans");
                Click(d, "1205"); // the Labels picker: the prompt answers bold 24 pt
                Click(d, "1");
            });
    EXPECT_EQ(m.E().LabelFont, "Liberation Serif");
    // Only the Labels picker was used, so OK must write the DRO face back unchanged.
    EXPECT_EQ(m.E().DroFont, "DejaVu Sans");
}

TEST(PasswordPrompt, CancelGivesEmptyBlanksAreKept)
{
    config_test::EnsureApp();
    PasswordDialog d;
    RunWith(d,
            [](PasswordDialog& d)
            {
                QTest::keyClicks(Control<QLineEdit>(d, "541"), "secret");
                Click(d, "639");
            });
    EXPECT_EQ(d.Entered, "");
    RunWith(d,
            [](PasswordDialog& d)
            {
                EXPECT_EQ(d.windowTitle(), QString::fromUtf8(" 密码输入"));
                // Typed without select-all, so the edit must open empty again after the cancelled
                // run; a leftover "secret" would end up in the result. The outer and inner blanks
                // must all survive.
                QTest::keyClicks(Control<QLineEdit>(d, "541"), "  pass word ");
                EXPECT_EQ(Control<QLineEdit>(d, "541")->echoMode(), QLineEdit::Normal);
                Click(d, "1");
            });
    EXPECT_EQ(d.Entered, "  pass word ");

    // A fresh dialog, so the empty result comes from Esc discarding the "x" and not from an
    // earlier run.
    PasswordDialog esc;
    RunWith(esc,
            [](PasswordDialog& d)
            {
                QTest::keyClicks(Control<QLineEdit>(d, "541"), "x");
                QTest::keyClick(&d, Qt::Key_Escape);
            });
    EXPECT_EQ(esc.Entered, "");
}
