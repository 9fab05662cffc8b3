// The main loop's refresh repaints what changed and nothing else: a page of every
// refreshed kind at rest gets no paint event at all, tick after tick, and one changed
// value repaints the controls that show it.
#include "app/GCodeList.h"
#include "app/PagePainted.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "BusyPage.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <QCoreApplication>
#include <QRegion>

#include <functional>
#include <gtest/gtest.h>

using namespace corvane;

namespace
{

class TickRefresh : public ::testing::Test
{
  public:
    void SetUp() override
    {
        TestApp();
        auto m = std::make_unique<FakeMachine>();
        machine = m.get();
        for (int i = 0; i < 1000; ++i)
            machine->Program.push_back("G1 X" + std::to_string(i));
        machine->Dros[816] = 500;
        machine->UserLabels[3] = "coolant";
        view = std::make_unique<CVexa4View>(std::move(m), folder.Path());
        view->resize(1024, 768);
        view->show();
        ASSERT_TRUE(view->LoadScreenSet("busy.set"));
        // The status label blinks a while after a change: the page comes to rest first.
        Tick(30);
    }
    static BusyPageContents Contents()
    {
        BusyPageContents c;
        c.Dros = 60;
        c.DroNumbers = {800, 801, 802, 1003, 1004, 814};
        c.Leds = 30;
        c.LedCodes = {1000, 1001, 1002};
        c.Labels = 20;
        c.LabelTexts = {"Caption", "UserLabel3", "Mode",  "INMM",     "Error",
                        "File",    "COSYS",      "RADDIA", "TOOLDESC", "UNITREVMIN"};
        c.Buttons = 10;
        return c;
    }
    // One pass of the main loop, then what it asked to be painted.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            view->ServiceTick();
            QCoreApplication::processEvents();
        }
    }
    template <class T> std::vector<const QWidget*> Widgets(const std::function<bool(const ScreenControl&)>& which)
    {
        std::vector<const QWidget*> found;
        for (auto& c : view->Controls)
            if (c->As<T>() && which(*c)) found.push_back(c->Widget.data());
        return found;
    }

    BusyPageFolder folder{"refresh", BusyPage(Contents(), 1024)};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
};

TEST_F(TickRefresh, APageAtRestIsNotRepainted)
{
    PaintCounter paints(QCoreApplication::instance());
    Tick(20);
    EXPECT_EQ(paints.Total(), 0);
}

// Each change repaints the controls that show the value and nothing else: the page
// draws its DROs, LEDs and labels itself, only in the rectangles of those that changed.
TEST_F(TickRefresh, AChangeRepaintsOnlyTheControlsShowingIt)
{
    auto droShowing = [](int number) { return [number](const ScreenControl& c) { return c.Code() == number; }; };
    struct Case
    {
        const char* what;
        std::function<void(FakeMachine&)> change;
        std::function<std::vector<const QWidget*>(TickRefresh&)> shown;
    };
    const Case cases[] = {
        {"DRO 1003", [](FakeMachine& m) { m.Dros[1003] = 7.5; },
         [&](TickRefresh& t) { return t.Widgets<DROEdit>(droShowing(1003)); }},
        {"axis DRO 801", [](FakeMachine& m) { m.Dros[801] = -2; },
         [&](TickRefresh& t) { return t.Widgets<DROEdit>(droShowing(801)); }},
        {"LED 1002", [](FakeMachine& m) { m.Leds[1002] = true; },
         [&](TickRefresh& t) { return t.Widgets<ScreenLed>(droShowing(1002)); }},
        {"G-code list line", [](FakeMachine& m) { m.Dros[816] = 640; },
         [](TickRefresh& t) { return t.Widgets<CGodeList>([](const ScreenControl&) { return true; }); }},
        {"user label 3", [](FakeMachine& m) { m.UserLabels[3] = "flood"; },
         [](TickRefresh& t)
         { return t.Widgets<Labels>([](const ScreenControl& c) { return c.Record.LabelText == "UserLabel3"; }); }},
        {"modes", [](FakeMachine& m) { m.Modes = "G1 G17 G20"; },
         [](TickRefresh& t)
         { return t.Widgets<Labels>([](const ScreenControl& c) { return c.Record.LabelText == "Mode"; }); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PaintCounter paints(QCoreApplication::instance());
        c.change(*machine);
        Tick();
        const std::vector<const QWidget*> shown = c.shown(*this);
        ASSERT_FALSE(shown.empty());
        QRegion showing; // where the controls showing the value lie on the page
        for (const QWidget* w : shown)
            showing += w->geometry();
        const QRegion byPage = paints.Region(view.get());
        for (const QWidget* w : shown)
        {
            // Drawn once, by itself or by its page.
            const bool itself = paints.Painted().count(w) == 1;
            const bool onPage = (QRegion(w->geometry()) - byPage).isEmpty();
            EXPECT_TRUE(itself != onPage) << w->objectName().toStdString();
        }
        // The page draws nothing but the rectangles of the controls showing it.
        EXPECT_TRUE((byPage - showing).isEmpty()) << byPage.rectCount() << " rectangles, bounds "
                                                  << byPage.boundingRect().width() << "x"
                                                  << byPage.boundingRect().height();
        for (const QWidget* painted : paints.Painted())
        {
            bool inside = painted == view.get();
            for (const QWidget* w : shown)
                inside = inside || painted == w || w->isAncestorOf(painted);
            EXPECT_TRUE(inside) << painted->metaObject()->className() << " " << painted->objectName().toStdString();
        }
        // And the page is at rest again at once.
        paints.Clear();
        Tick(3);
        EXPECT_EQ(paints.Total(), 0);
    }
}

// The page draws its DROs, LEDs and labels itself and shows each as the control draws
// itself; a control that a self-painting sibling below it overlaps paints itself, so
// that it stays above that sibling.
TEST_F(TickRefresh, ThePageDrawsItsDisplayControlsAsTheyDrawThemselves)
{
    machine->Dros[1003] = -12.25;
    machine->Leds[1001] = true;
    machine->UserLabels[3] = "mist";
    Tick();
    for (auto& c : view->Controls)
        if (auto* w = qobject_cast<PagePaintedWidget*>(c->Widget.data()))
        {
            EXPECT_TRUE(w->PagePainted()) << w->objectName().toStdString();
        }
    const QImage page = view->grab().toImage();
    auto first = [&](auto which) -> QWidget*
    {
        for (auto& c : view->Controls)
            if (which(*c)) return c->Widget.data();
        return nullptr;
    };
    QWidget* shown[] = {
        first([](const ScreenControl& c) { return c.As<DROEdit>() && c.Code() == 1003; }),
        first([](const ScreenControl& c) { return c.As<ScreenLed>() && c.Code() == 1001; }),
        first([](const ScreenControl& c) { return c.As<Labels>() && c.Record.LabelText == "UserLabel3"; }),
    };
    for (QWidget* w : shown)
    {
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(w->metaObject()->className());
        const QImage alone = w->grab().toImage().convertToFormat(page.format());
        EXPECT_EQ(page.copy(w->geometry()), alone);
    }
    EXPECT_EQ(qobject_cast<DROEdit*>(shown[0])->Text(), "-12.2500");
    // A value too wide for its DRO is cut off at the DRO's edge, as the DRO cuts it.
    machine->Dros[1003] = -123456789012.25;
    Tick();
    const QImage wide = view->grab().toImage();
    EXPECT_EQ(wide.copy(shown[0]->geometry()), shown[0]->grab().toImage().convertToFormat(wide.format()));
    EXPECT_NE(wide.copy(shown[0]->geometry()), page.copy(shown[0]->geometry()));
    // Written straight into an image or drawn through a painter that clips (so cannot
    // write straight), the DRO looks the same: a dark line along its right and bottom
    // sides, a light one inside it.
    {
        auto* w = qobject_cast<DROEdit*>(shown[0]);
        auto drawn = [&](bool clipped)
        {
            QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::magenta);
            QPainter p(&img);
            if (clipped) p.setClipRect(img.rect());
            w->Paint(p);
            return img;
        };
        const QImage straight = drawn(false);
        EXPECT_EQ(straight, drawn(true));
        const int right = w->width() - 1, bottom = w->height() - 1;
        const QRgb dark = w->palette().color(QPalette::Dark).rgb(), light = w->palette().color(QPalette::Light).rgb();
        EXPECT_EQ(straight.pixel(right, 0), dark);
        EXPECT_EQ(straight.pixel(0, bottom), dark);
        EXPECT_EQ(straight.pixel(right, bottom), dark);
        EXPECT_EQ(straight.pixel(right - 1, 0), light);
        EXPECT_EQ(straight.pixel(0, bottom - 1), light);
        EXPECT_EQ(straight.pixel(right - 1, bottom - 1), light);
        EXPECT_NE(straight.pixel(0, 0), light);
    }

    // A DRO moved onto a button that lies below it paints itself; moved off, the page
    // draws it again.
    auto* dro = qobject_cast<DROEdit*>(shown[0]);
    QWidget* button = first([](const ScreenControl& c) { return c.As<Vexa1Button>() != nullptr; });
    ASSERT_NE(button, nullptr);
    const QRect home = dro->geometry();
    button->lower();
    dro->move(button->pos());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dro->PagePainted());
    EXPECT_EQ(view->grab(dro->geometry()).toImage(), dro->grab().toImage().convertToFormat(page.format()));
    dro->move(home.topLeft());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dro->PagePainted());

    // Taken into another widget (as the side panel takes its controls), it paints itself.
    QWidget other;
    dro->setParent(&other);
    EXPECT_FALSE(dro->PagePainted());
    EXPECT_TRUE(dro->updatesEnabled());
    dro->setParent(view.get());
}

} // namespace
