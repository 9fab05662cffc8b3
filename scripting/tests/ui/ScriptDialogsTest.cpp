// The operator dialogs scripts open, offscreen, from a script the runner runs on its
// own thread: the test's thread is the user-interface thread, where the dialogs show,
// and answers them as an operator would.

#include "UiTestApp.h"

#include "../ScriptMachine.h"

#include "platform/core/MessageBox.h"
#include "scripting/ScriptScreens.h"
#include "dialogs/PromptDialogs.h"
#include "scripting/ui/ScriptDialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace scripting::test
{
namespace
{

// The runner's real script object on a real engine, with the dialogs the program
// opens for scripts.
struct DialogFixture : ::testing::Test
{
    // Installs hooks that each build a dialog, run it modally and hand back its result. The hooks
    // that were in place are kept in `previous`, for the destructor to put back.
    DialogFixture()
    {
        App();
        ScriptScreenHooks h;
        h.AskNumber = [](const std::string& prompt)
        {
            prompts::QuestionDialog d;
            d.Prompt = QString::fromStdString(prompt);
            // The result of exec is ignored: a cancelled question still returns whatever Answer
            // the dialog holds.
            d.exec();
            return d.Answer;
        };
        h.AskText = [](const std::string& prompt) -> std::optional<std::string>
        {
            TextQuestion d;
            d.Prompt = prompt;
            // Here cancelling is told apart from an empty text; the script then receives an empty
            // string.
            if (d.exec() != QDialog::Accepted) return std::nullopt;
            return d.Answer;
        };
        h.AskCoordinates = [](const std::string& title)
        {
            prompts::GetCoords d;
            d.Prompt = QString::fromStdString(title);
            // Cancelling needs no case of its own, because the dialog clears its coordinates and
            // the script reads zeros.
            d.exec();
            return std::array<double, 4>{d.X, d.Y, d.Z, d.A};
        };
        previous = SetScriptScreens(std::move(h));
    }
    // Hooks are global, so they are restored for later tests. This body runs before the members
    // are destroyed, while the machine still exists.
    ~DialogFixture() override { SetScriptScreens(std::move(previous)); }

    // Runs the script through the runner; `answer` acts on each modal dialog that shows.
    int RunAnswering(const std::string& script, const std::function<void(QDialog&)>& answer)
    {
        // Counts the timer ticks that found a visible modal dialog. That equals the number of
        // dialogs only while `answer` closes each one at once; a dialog left open would be
        // answered and counted again at the next tick.
        int shown = 0;
        QTimer work;
        QObject::connect(&work, &QTimer::timeout,
                         [&]
                         {
                             auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                             if (!d || !d->isVisible()) return;
                             ++shown;
                             answer(*d);
                         });
        // The timer has to be running before the script starts: exec blocks this thread in an
        // event loop of its own, and only a timer firing inside that loop can reach the dialog to
        // answer it.
        work.start(5);
        m.E().RunButtonScript(script);
        // `runs` goes on counting over the calls within a test, to match the runner's running
        // total: the second script waits for ScriptsTaken to reach 2.
        const int target = ++runs;
        EXPECT_TRUE(m.RunUntil(
            [&]
            {
                // Lets this thread handle its events between checks; a dialog requested by the
                // script's thread could not show here otherwise.
                QApplication::processEvents();
                // Both conditions are needed. Not being busy is also true before the runner has
                // picked the script up, and the taken count alone may be reached while the script
                // is still running.
                return m.threads->Runner().ScriptsTaken() >= target && !m.Host().Busy();
            },
            true));
        return shown;
    }

    ScriptMachine m{ScriptMachineOptions{.RecordRunner = false}};
    ScriptScreenHooks previous;
    int runs = 0;
};

TEST_F(DialogFixture, QuestionReturnsTheTypedNumberWhileTheMachineWaits)
{
    // Starts at -1, a value the flag does not take, so a dialog that never showed cannot pass for
    // one that did.
    int flagSeen = -1;
    const int shown = RunAnswering("SetUserDRO 1000, Question(\"Depth?\")",
                                   [&](QDialog& d)
                                   {
                                       EXPECT_EQ(d.objectName(), "257");
                                       EXPECT_EQ(d.findChild<QLabel*>("505")->text(), "Depth?");
                                       // Read while the dialog is up: the question holds the
                                       // machine through DialogOpen, which must be 0 again once
                                       // the script has its answer.
                                       flagSeen = m.B().DialogOpen;
                                       m.E().Update(); // the tick goes on meanwhile
                                       d.findChild<QLineEdit*>("504")->setText("-12.75");
                                       d.findChild<QPushButton*>("1")->click();
                                   });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(flagSeen, 1);
    EXPECT_EQ(m.B().DialogOpen, 0);
    // User DRO 1000 is element 0 of UserValues. -12.75 has an exact binary form, so comparing for
    // equality is sound.
    EXPECT_EQ(m.E().UserValues[0], -12.75);
}

TEST_F(DialogFixture, AskTextQuestionAnswersTheTextOrNothingOnCancel)
{
    int flagSeen = -1;
    RunAnswering("SetUserLabel 1, AskTextQuestion(\"Tool name?\")",
                 [&](QDialog& d)
                 {
                     EXPECT_EQ(d.objectName(), "169");
                     EXPECT_EQ(d.windowTitle(), QString::fromUtf8("问题?"));
                     EXPECT_EQ(d.findChild<QLabel*>("624")->text(), "Tool name?");
                     flagSeen = m.B().DialogOpen;
                     d.findChild<QLineEdit*>("504")->setText("T5 drill");
                     d.findChild<QPushButton*>("1")->click();
                 });
    EXPECT_EQ(m.E().ScriptKept.UserLabel(1), "T5 drill");
    EXPECT_EQ(flagSeen, 0) << "the text question holds no machine";
    // The brackets make an empty answer visible: "[]" replaces the earlier "T5 drill", which shows
    // that the script went on after the cancel and that the typed text was dropped.
    RunAnswering("SetUserLabel 1, \"[\" & AskTextQuestion(\"Tool name?\") & \"]\"",
                 [](QDialog& d)
                 {
                     d.findChild<QLineEdit*>("504")->setText("typed, then closed");
                     d.reject();
                 });
    EXPECT_EQ(m.E().ScriptKept.UserLabel(1), "[]");
}

TEST_F(DialogFixture, GetCoordKeepsXYZAndA)
{
    // Each coordinate gets its own decimal digit, so a swapped or lost axis shows in the sum: 1 +
    // 2 * 10 + 3 * 100 + 4 * 1000 = 4321.
    RunAnswering(
        "GetCoord \"Hole centre\"\nSetUserDRO 1000, GetXCoor() + GetYCoor() * 10 + GetZCoor() * 100 + "
        "GetACoor() * 1000",
        [](QDialog& d)
        {
            EXPECT_EQ(d.objectName(), "305");
            EXPECT_EQ(d.windowTitle(), "Enter Coordinates");
            EXPECT_EQ(d.findChild<QLabel*>("624")->text(), "Hole centre");
            // The edits 620 to 623 are X, Y, Z and A in that order and receive 1, 2, 3 and 4.
            for (int i = 0; i < 4; ++i)
                d.findChild<QLineEdit*>(QString::number(620 + i))->setText(QString::number(i + 1));
            d.findChild<QPushButton*>("1")->click();
        });
    EXPECT_EQ(m.E().UserValues[0], 4321.0);
    // Cancelled: the dialog's cleared values.
    RunAnswering("GetCoord \"Again\"\nSetUserDRO 1000, GetXCoor() + GetACoor()",
                 [](QDialog& d)
                 {
                     d.findChild<QLineEdit*>("620")->setText("9");
                     d.reject();
                 });
    // Zero rules out both leftovers: the 9 just typed into X, and the first run's X and A, which
    // would add up to 1 + 4 = 5.
    EXPECT_EQ(m.E().UserValues[0], 0.0);
}

TEST_F(DialogFixture, HelpAboutShowsItsText)
{
    platform::ScriptedResponder boxes;
    // The text appears in a message box, which the responder answers and records, so the callback
    // has nothing to do.
    RunAnswering("HelpAbout", [](QDialog&) {});
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Vexa1 Script Engine Implementation 1.0"});
}

} // namespace
} // namespace scripting::test
