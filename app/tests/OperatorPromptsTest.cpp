// The prompts the engine reaches through its hooks, and the utility windows by name.

#include "app/MenuCommands.h"
#include "app/OperatorPrompts.h"
#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
// Puts an engine behind the real prompts for one test: the constructor installs the hooks on it
// and the destructor takes them away. `rig` is declared before the references because members
// initialise in declaration order and each reference binds to something it owns.
struct Rig
{
    Rig()
    {
        // QApplication keeps using argc and argv for as long as it lives, and it outlives each
        // Rig, so these are static rather than locals.
        static int argc = 1;
        static char name[] = "app_ui_tests";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process; the first Rig creates it and later ones
        // find it.
        if (!QApplication::instance()) new QApplication(argc, argv);
        InstallOperatorPrompts(engine);
    }
    // The body runs before the members are destroyed, so the hooks go while the engine still
    // exists.
    ~Rig() { RemoveOperatorPrompts(); }
    // The engine's files (curves, tables) go to the rig's folder, never the test's own.
    testing_support::EngineRig rig;
    DriverBlock& block = *rig.block;
    InterpSetup& setup = *rig.setup;
    XmlProfile& profile = *rig.profile;
    MotionEngine& engine = rig.E();
};

// Acts on the dialog `id` that holds the program (a modal one, or the standing preparation
// panel) once it shows; notes whether the dialog-open flag was up.
void WhenShown(const char* id, std::function<void(QWidget&)> act)
{
    // The timer fires only once an event loop runs, which here is while the prompt waits. So this
    // must be called before the call that opens the dialog; afterwards nothing would answer it.
    QTimer::singleShot(0,
                       [id, act]
                       {
                           QWidget* modal = HoldingDialog();
                           ASSERT_NE(modal, nullptr);
                           ASSERT_EQ(modal->objectName(), id);
                           act(*modal);
                       });
}

// The ASSERT leaves this function before a missing button is dereferenced; the caller carries on.
void Click(QWidget& w, const char* id)
{
    auto* b = w.findChild<QAbstractButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}
} // namespace

TEST(OperatorPrompts, ThePreparationMoveGoesOnOnlyAfterOk)
{
    Rig r;
    r.engine.SetSafeZHeight(2.0);
    bool flagged = false;
    WhenShown("289",
              [&](QWidget& d)
              {
                  // Read while the panel stands, since the flag is back at 0 once PreparationMove
                  // returns.
                  flagged = r.block.DialogOpen == 1;
                  // Typing 9 over the height of 2 first makes the Cancel check meaningful: a value
                  // taken by mistake would show as 9.
                  d.findChild<QLineEdit*>("402")->setText("9");
                  Click(d, "2");
              });
    EXPECT_EQ(r.engine.PreparationMove(), MotionEngine::PanelAnswer::Cancelled);
    EXPECT_TRUE(flagged);
    EXPECT_EQ(r.block.DialogOpen, 0);
    EXPECT_EQ(r.engine.SafeZHeight, 2.0) << "Cancel: nothing taken, nothing moves";

    WhenShown("289",
              [](QWidget& d)
              {
                  d.findChild<QLineEdit*>("402")->setText("9");
                  Click(d, "1");
              });
    EXPECT_EQ(r.engine.PreparationMove(), MotionEngine::PanelAnswer::Moved);
    EXPECT_EQ(r.engine.SafeZHeight, 9.0);

    // Stop while it stands closes it as Cancel does: nothing taken, nothing moves.
    WhenShown("289",
              [&](QWidget& d)
              {
                  d.findChild<QLineEdit*>("402")->setText("4");
                  // Stop comes from inside the panel's own wait, and the answer is TakenAway,
                  // distinct from the operator's Cancelled. The height stays 9, not the typed 4.
                  r.engine.Stop();
              });
    EXPECT_EQ(r.engine.PreparationMove(), MotionEngine::PanelAnswer::TakenAway);
    EXPECT_EQ(r.engine.SafeZHeight, 9.0);
    EXPECT_EQ(HoldingDialog(), nullptr);
}

TEST(OperatorPrompts, ResetWarningAnswersItsDoNotShowBox)
{
    Rig r;
    // Checks that the hook is set, without calling it.
    ASSERT_TRUE(r.engine.ShowResetWarning);
    WhenShown("171", [](QWidget& d) { Click(d, "1"); });
    EXPECT_FALSE(r.engine.ShowResetWarning());
    WhenShown("171",
              [](QWidget& d)
              {
                  // The hook returns the box's state: false above with it unticked, true here.
                  d.findChild<QCheckBox*>("1207")->setChecked(true);
                  Click(d, "1");
              });
    EXPECT_TRUE(r.engine.ShowResetWarning());
    for (const char* name : {"FontSelect", "DoHelp", "BugReport", "HomanConf", "Vexa3Video"})
        EXPECT_TRUE(DialogRegistered(name)) << name;
}

// The scripts' prompts by name: the prompt in, the answer back as text.
TEST(OperatorPrompts, ScriptPromptsAnswerThroughTheirText)
{
    Rig r;
    // One string carries the prompt in and the answer out, so it is refilled before the next
    // dialog.
    std::string io = "How deep?";
    WhenShown("257",
              [](QWidget& d)
              {
                  d.findChild<QLineEdit*>("504")->setText("-1.25");
                  Click(d, "1");
              });
    int answer = 0;
    ASSERT_TRUE(RunRegisteredDialog("QuestionDialog", &answer, &io));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(io, "-1.25");

    io = "Corner?";
    WhenShown("305",
              [](QWidget& d)
              {
                  // The typed 4.5 must not appear in the result, which stays four zeros, each
                  // followed by a space.
                  d.findChild<QLineEdit*>("621")->setText("4.5");
                  Click(d, "547");
              });
    ASSERT_TRUE(RunRegisteredDialog("GetCoords", &answer, &io));
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(io, "0 0 0 0 ") << "Cancel: the values as they were put in";
}

TEST(OperatorPrompts, RemovedWithTheEngine)
{
    {
        // The inner scope runs the destructor before the names are looked up.
        Rig r;
    }
    for (const char* name : {"FontSelect", "DoHelp", "BugReport", "HomanConf", "Vexa3Video", "GetCoords",
                             "QuestionDialog"})
        EXPECT_FALSE(DialogRegistered(name)) << name;
}
