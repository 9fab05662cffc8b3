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
#include "engine/XmlProfile.h"
#include "platform/core/HelpContext.h"
#include "platform/ui/HelpBalloon.h"
#include "ScriptStart.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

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

// A balloon stands beside a point: its frame comes within a few pixels of it.
bool Beside(const QRect& balloon, QPoint point)
{
    return balloon.adjusted(-24, -24, 24, 24).contains(point);
}

// Sends a control the right click that asks for its help, at a point of its own, whether
// its page is shown or not.
void RightClick(QWidget* w, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
}

// The widget of a control that takes the right click for help; none for the kinds that
// only show (labels, pictures, the jog pad, the tool-path view).
QWidget* HelpTaker(ScreenControl& c)
{
    if (auto* mdi = c.As<MDI>()) return mdi->Edit();
    if (c.As<Vexa1Button>() || c.As<DROEdit>() || c.As<ScreenLed>() || c.As<EmergButton>() ||
        c.As<CGodeList>())
        return c.Widget;
    return nullptr;
}

// A tip taken down fades out within a moment.
bool TipGoes()
{
    for (int i = 0; i < 200 && QToolTip::isVisible(); ++i)
        QTest::qWait(10);
    return !QToolTip::isVisible();
}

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
        // The balloon points where the control was clicked and stands beside that point.
        const QRect on(c.control->mapToGlobal(QPoint(0, 0)), c.control->size());
        const platform::HelpPoint at = platform::CurrentHelpPoint();
        EXPECT_TRUE(on.contains(QPoint(at.X, at.Y))) << at.X << "," << at.Y << " outside the control";
        EXPECT_TRUE(Beside(balloon.frameGeometry(), QPoint(at.X, at.Y)));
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

// Every control of the shipped screen sets that takes a right click, on every page and the
// side panel, of the mill and of the lathe, has a help text of its own in the shipped help
// file: none answers that it has no help, nor with the catch-all of other buttons unless it
// runs a line or a script of its own.
TEST(ContextHelp, EveryControlOfTheShippedScreenSetsHasItsHelp)
{
    for (const char* profile : {"Vexa3Mill", "Vexa3Lathe"})
    {
        SCOPED_TRACE(profile);
        HelpMachine m;
        // The screen set as shipped, without the test's script button.
        std::filesystem::copy_file(std::filesystem::path(CORVANE_PROGRAM_DIR) / "1024.set",
                                   m.folder.dir / "1024.set",
                                   std::filesystem::copy_options::overwrite_existing);
        m.Profile = profile;
        ASSERT_TRUE(m.Start());
        const QString catchAll = ShippedHelp(99999);
        ASSERT_FALSE(catchAll.isEmpty());
        int asked = 0;
        std::set<int> pages;
        for (auto& c : m.view->Controls)
        {
            QWidget* w = HelpTaker(*c);
            if (!w) continue;
            const auto* b = c->As<Vexa1Button>();
            const auto* d = c->As<DROEdit>();
            const std::string caption = b   ? b->LabelText.toStdString()
                                        : d ? "DRO " + std::to_string(d->DroNumber())
                                            : RecordText(c->Record.LabelText).toStdString();
            SCOPED_TRACE("page " + std::to_string(c->Page()) + ", kind " + std::to_string(c->Kind()) + " \"" +
                         caption + "\"");
            m.engine->LastHelpText.clear();
            RightClick(w, w->rect().center());
            const QString text = QString::fromStdString(m.engine->LastHelpText);
            EXPECT_FALSE(text.isEmpty()) << "no help came";
            EXPECT_FALSE(text.startsWith("No Help Available")) << text.toStdString();
            const bool ownCode =
                b && (b->Command.FunctionCode == CodeGCode || b->Command.FunctionCode == CodeScript);
            if (!ownCode)
            {
                EXPECT_NE(text, catchAll) << "only the catch-all";
            }
            ++asked;
            pages.insert(c->Page());
        }
        platform::ui::HelpBalloon::Instance().HideBalloon();
        // The sweep reached the controls of every page the set has.
        EXPECT_GE(asked, 40);
        EXPECT_TRUE(pages.count(0) && pages.count(1) && pages.count(2) && pages.count(50));
        m.app.ExitInstance();
    }
}

// The balloon stays in the window that was clicked, and on the screen, for the controls at
// each edge of the Program Run page: beside the point clicked, turned above or left of it
// where there is no room below or right.
TEST(ContextHelp, BalloonsOfControlsAtTheEdgesStayInTheWindow)
{
    HelpMachine m;
    {
        // The screens stretched to the window, which stands inside the screen with room
        // beyond each of its edges, where a balloon must not go.
        XmlProfile profile((m.folder.dir / "Vexa3Mill.xml").string());
        profile.WriteString("Preferences", "AutoScreens", "1");
    }
    ASSERT_TRUE(m.Start());
    QApplication::processEvents();
    QWidget* window = m.view->window();
    ASSERT_TRUE(window->isVisible());
    const QRect screen = window->screen()->availableGeometry();
    window->showNormal();
    window->setGeometry(screen.adjusted(screen.width() / 10, screen.height() / 10, -screen.width() / 10,
                                        -screen.height() / 10));
    QTest::qWait(50);
    const QRect frame = window->frameGeometry();
    ASSERT_TRUE(screen.contains(frame) && frame != screen);
    // The visible controls that take a right click, as much of each as the view shows, and
    // the one farthest to each side.
    const QRect view(m.view->mapToGlobal(QPoint(0, 0)), m.view->size());
    struct Shown
    {
        QWidget* control;
        QRect on; // global
    };
    std::vector<Shown> shown;
    for (auto& c : m.view->Controls)
        if (QWidget* w = HelpTaker(*c); w && w->isVisible())
            if (const QRect on = QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersected(view);
                !on.isEmpty())
                shown.push_back({w, on});
    ASSERT_FALSE(shown.empty());
    auto farthest = [&](auto key)
    {
        return *std::max_element(shown.begin(), shown.end(),
                                 [&](const Shown& a, const Shown& b) { return key(a.on) < key(b.on); });
    };
    struct Edge
    {
        const char* name;
        Shown control;
        QPoint at; // global
    };
    const Shown left = farthest([](const QRect& r) { return -r.left(); });
    const Shown right = farthest([](const QRect& r) { return r.right(); });
    const Shown top = farthest([](const QRect& r) { return -r.top(); });
    const Shown bottom = farthest([](const QRect& r) { return r.bottom(); });
    const Edge edges[] = {
        {"left", left, QPoint(left.on.left() + 1, left.on.center().y())},
        {"right", right, QPoint(right.on.right() - 1, right.on.center().y())},
        {"top", top, QPoint(top.on.center().x(), top.on.top() + 1)},
        {"bottom", bottom, QPoint(bottom.on.center().x(), bottom.on.bottom() - 1)},
        {"bottom right", bottom, QPoint(bottom.on.right() - 1, bottom.on.bottom() - 1)},
    };
    platform::ui::HelpBalloon& balloon = platform::ui::HelpBalloon::Instance();
    for (const Edge& e : edges)
    {
        SCOPED_TRACE(e.name);
        balloon.HideBalloon();
        RightClick(e.control.control, e.control.control->mapFromGlobal(e.at));
        ASSERT_TRUE(balloon.isVisible());
        const QRect shownAt = balloon.frameGeometry();
        EXPECT_TRUE(frame.intersected(screen).contains(shownAt))
            << shownAt.x() << "," << shownAt.y() << " " << shownAt.width() << "x" << shownAt.height()
            << " outside the window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height();
        EXPECT_TRUE(Beside(shownAt, e.at));
    }
    balloon.HideBalloon();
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
    EXPECT_EQ(QTextDocumentFragment::fromHtml(status->toolTip()).toPlainText().toStdString(), long_);
    // The tip as the mouse resting on the line shows it: wrapped onto lines of a readable width.
    QToolTip::showText(status->mapToGlobal(status->rect().center()), status->toolTip(), status);
    QApplication::processEvents();
    ASSERT_TRUE(QToolTip::isVisible());
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QLabel") && w->isVisible() && w->windowType() == Qt::ToolTip &&
            w->objectName() != "HelpBalloon")
            tip = w;
    ASSERT_NE(tip, nullptr);
    const QFontMetrics tipFont(tip->font());
    EXPECT_LT(tip->width(), tipFont.horizontalAdvance(QString::fromStdString(long_)) / 2) << "one long line";
    EXPECT_GT(tip->height(), 2 * tipFont.height());
    // Another long text takes the tip shown over; a text that fits, or the end of the run's
    // text, takes it down.
    const std::string other =
        "Tool change: T5 is not in the tool table. Load it, enter its length and diameter in the "
        "tool table, and press Cycle Start to go on with the program from the next line.";
    machine.SetStatus(other);
    m.view->ServiceTick();
    QApplication::processEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), other);
    machine.SetStatus("Done.");
    m.view->ServiceTick();
    QApplication::processEvents();
    EXPECT_FALSE(status->Fitted());
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_TRUE(TipGoes()) << "the tip kept the text before";
    machine.SetStatus(long_);
    m.view->ServiceTick();
    QToolTip::showText(status->mapToGlobal(status->rect().center()), status->toolTip(), status);
    QApplication::processEvents();
    machine.SetStatus(" ");
    m.view->ServiceTick();
    QApplication::processEvents();
    EXPECT_TRUE(TipGoes()) << "the line was cleared and the tip kept the text";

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

// The main window on a screen smaller than the screen set's design (the shipped sets are laid
// out for a 1016 x 760 view; a 1024 x 768 screen leaves less below the menu bar, the tests'
// own screen of 800 x 800 less across): every control
// of every page, the status line at the foot above all, stands wholly on the screen and inside
// the view, on the mill's set and on the lathe's. The run under a 1024 x 768 screen names it
// in CORVANE_TEST_SCREEN, so that it checks what it was started for.
TEST(StatusLine, EveryControlOfTheScreenSetIsWhollyOnAScreenSmallerThanItsDesign)
{
    TestApp();
    if (const char* expected = std::getenv("CORVANE_TEST_SCREEN"))
    {
        const QSize size = QGuiApplication::primaryScreen()->size();
        ASSERT_EQ(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString(), expected);
    }
    for (const char* profile : {"Vexa3Mill", "Vexa3Lathe"})
    {
        SCOPED_TRACE(profile);
        HelpMachine m;
        m.Profile = profile;
        ASSERT_TRUE(m.Start());
        QApplication::processEvents();
        const QRect screen = m.view->screen()->availableGeometry();
        int32_t designRight = 0, designBottom = 0;
        for (auto& c : m.view->Controls)
        {
            designRight = std::max(designRight, c->DesignRect.right);
            designBottom = std::max(designBottom, c->DesignRect.bottom);
        }
        ASSERT_TRUE(designRight > m.view->width() || designBottom > m.view->height())
            << "the view is smaller than the design";
        Labels* status = nullptr;
        int checked = 0;
        for (int page : {1, 2, 3})
        {
            m.machine->SetRequestedPage(page);
            m.Tick();
            for (auto& c : m.view->Controls)
            {
                QWidget* w = c->Widget;
                if (!w || !w->isVisible() || w->parentWidget() != m.view) continue;
                if (auto* l = c->As<Labels>(); l && l->ShowsStatus()) status = l;
                const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
                EXPECT_TRUE(screen.contains(global))
                    << "page " << page << " control at " << global.x() << "," << global.y() << " "
                    << global.width() << "x" << global.height() << " off the screen " << screen.width() << "x"
                    << screen.height();
                EXPECT_TRUE(m.view->rect().contains(w->geometry())) << "page " << page << " cut by the view";
                ++checked;
            }
        }
        ASSERT_NE(status, nullptr);
        EXPECT_GE(checked, 60);
        m.app.ExitInstance();
    }
}
