// Context help on the demo machine, offscreen: a right click on each kind of control shows
// its text in the balloon beside that control (never beside the one asked before), the MDI
// line shows its help and no editing menu, and the help window names each row by the caption
// the screen shows.
#include "app/EmergButton.h"
#include "app/FrameDialogs.h"
#include "app/GCodeList.h"
#include "app/MainApp.h"
#include "app/MdiLine.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "platform/core/HelpContext.h"
#include "platform/ui/HelpBalloon.h"
#include "ScriptStart.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QtTest/QTest>

#include <fstream>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
// The whole program on the demo profile, and the visible controls of a kind.
struct HelpMachine : ScriptStart
{
    template <class T> T* Find(const std::function<bool(T*)>& match = nullptr)
    {
        for (auto& c : view->Controls)
            if (auto* w = c->As<T>(); w && w->isVisible() && (!match || match(w))) return w;
        return nullptr;
    }
    void Click(int code)
    {
        if (Vexa1Button* b = Button(code)) QTest::mouseClick(b, Qt::LeftButton);
    }
};

// The text of one help number as the shipped file holds it.
QString ShippedHelp(int number)
{
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/resources/Help/help.txt");
    std::string line;
    const std::string tag = "[" + std::to_string(number) + "]";
    while (std::getline(file, line))
        if (line.rfind(tag, 0) == 0) return QString::fromStdString(line.substr(tag.size()));
    return {};
}
} // namespace

TEST(ContextHelp, EachBalloonStandsBesideTheControlClicked)
{
    HelpMachine m;
    ASSERT_TRUE(m.Start());
    auto* cycleStart =
        m.Find<Vexa1Button>([](Vexa1Button* b) { return b->Command.FunctionCode == CodeCycleStart; });
    auto* list = m.Find<CGodeList>();
    auto* emergency = m.Find<EmergButton>();
    auto* led = m.Find<ScreenLed>([](ScreenLed* l) { return l->Code() == 800; });
    auto* mdi = m.Find<MDI>();
    auto* dro = m.Find<DROEdit>([](DROEdit* d) { return d->DroNumber() == 800; });
    ASSERT_TRUE(cycleStart && list && emergency && led && mdi && dro);
    platform::ui::HelpBalloon& balloon = platform::ui::HelpBalloon::Instance();
    const struct
    {
        const char* what;
        QWidget* control;
        int number;
    } controls[] = {
        {"Cycle Start", cycleStart, 6000},
        {"G-code list", list, 9000},
        {"emergency button", emergency, 6021},
        {"emergency LED", led, 5800},
        {"MDI line", mdi->Edit(), 6},
        {"X DRO", dro, 2000},
        {"Cycle Start again", cycleStart, 6000},
    };
    for (const auto& c : controls)
    {
        SCOPED_TRACE(c.what);
        balloon.HideBalloon();
        QTest::mouseClick(c.control, Qt::RightButton, {}, c.control->rect().center());
        QApplication::processEvents();
        ASSERT_TRUE(balloon.isVisible()) << "no balloon";
        EXPECT_EQ(balloon.text(), ShippedHelp(c.number));
        // The balloon points where the control was clicked, its corner just below and right
        // of it unless the screen's edge pushed it back.
        const QRect on(c.control->mapToGlobal(QPoint(0, 0)), c.control->size());
        const platform::HelpPoint at = platform::CurrentHelpPoint();
        EXPECT_TRUE(on.contains(QPoint(at.X, at.Y))) << at.X << "," << at.Y << " outside the control";
        const QPoint corner = QPoint(at.X, at.Y) + QPoint(12, 16);
        EXPECT_LE(std::abs(balloon.x() - corner.x()), balloon.width());
        EXPECT_LE(std::abs(balloon.y() - corner.y()), balloon.height());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMenu*>(w) && w->isVisible()) << "a menu opened";
    }
    balloon.HideBalloon();

    // The help window's rows, named as the screen names the controls.
    EXPECT_EQ(HelpTextsWindow::ControlOf(6000), "Cycle Start");
    EXPECT_EQ(HelpTextsWindow::ControlOf(6021), "Reset");
    EXPECT_EQ(HelpTextsWindow::ControlOf(5800), "LED Emergency");
    EXPECT_EQ(HelpTextsWindow::ControlOf(6), "MDI line");
    m.app.ExitInstance();
}

// The status line shows a text too long for it whole: smaller and wrapped inside the label,
// and whole in its tip. While a modal dialog is open (a file prompt) it goes on following
// the engine: a text whose state ended goes at once, not when the dialog closes.
TEST(StatusLine, ShowsLongTextsWholeAndFollowsTheEngineUnderADialog)
{
    HelpMachine m;
    ASSERT_TRUE(m.Start());
    Labels* status = m.Find<Labels>([](Labels* l) { return l->ShowsStatus(); });
    ASSERT_NE(status, nullptr);
    MachineLink& machine = m.view->Machine();
    // Out of the emergency the start leaves, whose text would take the line again.
    m.Click(CodeReset);
    ASSERT_TRUE(m.TickUntil([&] { return m.view->Machine().EngineOrNull()->Block.Emergency == 0; }));
    for (int i = 0; i < 5; ++i)
        m.Tick();
    const std::string long_ =
        "Jog step 0.0001 is less than one motor step of X (0.00125): nothing moves. Choose a "
        "larger increment, or set the motor's steps per unit in Motor Tuning and try again.";
    machine.SetStatus(long_);
    m.view->ServiceTick();
    ASSERT_EQ(status->Text().toStdString(), long_);
    EXPECT_TRUE(status->Fitted());
    const QRect needed =
        QFontMetrics(status->ShownFont())
            .boundingRect(status->rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          status->Text());
    EXPECT_LE(needed.width(), status->width());
    EXPECT_LE(needed.height(), status->height());
    EXPECT_EQ(status->toolTip().toStdString(), long_);
    machine.SetStatus("Done.");
    m.view->ServiceTick();
    EXPECT_FALSE(status->Fitted());
    EXPECT_TRUE(status->toolTip().isEmpty());

    machine.SetDialogOpen(true);
    machine.SetStatus("Modbus link lost: no answer");
    m.view->ServiceTick();
    EXPECT_EQ(status->Text(), "Modbus link lost: no answer");
    machine.SetStatus("Modbus link restored");
    m.view->ServiceTick();
    EXPECT_EQ(status->Text(), "Modbus link restored") << "the dialog held the old text";
    machine.SetDialogOpen(false);
    m.app.ExitInstance();
}
