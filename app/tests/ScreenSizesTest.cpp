// The texts of the shipped mill and lathe screen sets at every size the main window takes (the
// smallest it accepts, 800 x 600, 1024 x 768, 1280 x 1024, 1920 x 1080), with the side panel
// hidden and shown and the splitter at both ends of its range: every control lies wholly in its
// pane and the window, every DRO shows every character of the longest values it can hold, every
// button and label its caption whole or visibly shortened, every emergency button its whole
// picture, and no LED draws past its own rectangle. Judged on the painted widgets, offscreen:
// the ink a control paints for its text against the ink of the whole text drawn alone.
#include "app/EmergButton.h"
#include "app/MainFrame.h"
#include "app/ScreenLed.h"
#include "app/Vexa4View.h"
#include "ScriptedView.h"
#include "UiTestSupport.h"

#include "platform/core/MessageBox.h"
#include "platform/core/MessageLibrary.h"
#include "platform/core/NumberText.h"

#include <QApplication>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
// Texts are painted in this colour for the judgement: no face, edge or ground of the screens is
// red.
const QColor Ink(255, 0, 0);
constexpr uint32_t InkBgr = 0x0000FF;

bool Inked(QRgb px)
{
    return qRed(px) - std::max(qGreen(px), qBlue(px)) > 80;
}

// The box of the red pixels of an image (empty when there are none).
QRect InkBox(const QImage& image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
    {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (Inked(row[x]))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// What the whole text paints in the font, drawn alone on the ground with room all round.
QSize WholeInk(const QFont& font, const QString& text, const QColor& ground)
{
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text) + 4 * fm.height() + 8, h = 3 * fm.height() + 8;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Ink);
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.end();
    return InkBox(img).size();
}

// A control painted whole: the ink it paints is the ink of its whole text, and lies inside it.
void ExpectWhole(QWidget* w, const QFont& font, const QString& text, const QColor& ground,
                 const std::string& what)
{
    const QRect ink = InkBox(w->grab().toImage());
    const QSize whole = WholeInk(font, text, ground);
    if (whole.isEmpty())
    {
        EXPECT_TRUE(ink.isEmpty()) << what;
        return;
    }
    // Glyphs placed on whole pixels one by one may add a pixel in a dozen to the line drawn alone;
    // a line cut short paints less.
    EXPECT_GE(ink.width(), whole.width() - 1)
        << what << ": \"" << text.toStdString() << "\" in " << w->width() << "x" << w->height() << " paints "
        << ink.width() << " of " << whole.width() << " pixels across";
    EXPECT_LE(ink.width(), whole.width() + 1 + int(text.size()) / 12)
        << what << ": \"" << text.toStdString() << "\" in " << w->width() << "x" << w->height() << " paints "
        << ink.width() << " of " << whole.width() << " pixels across";
    EXPECT_NEAR(ink.height(), whole.height(), 1)
        << what << ": \"" << text.toStdString() << "\" in " << w->width() << "x" << w->height();
}

// The longest texts the DROs' values come to: a position of five whole digits and four decimals
// (-99999.9999), a program line of seven digits, a feed of 600000000 a minute (the fastest motor
// of the settings), the offsets the fixture table holds (a million either way) and the lowest
// whole number a count holds. Every DRO is shown each.
const double LongValues[] = {-99999.9999, 9999999, 600000000, -1e6, -2147483648.0};
// The longest clock a run shows: 99 days.
constexpr int64_t LongestClock = 99 * 86400 + 23 * 3600 + 59 * 60 + 59;

// The screens of a shop, and the main window maximised on each: as large as the screen. The
// sweep adds the smallest window the program accepts.
const QSize Screens[] = {{800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};

struct ShippedSet
{
    const char* file;
    bool mill;
};

struct Framed
{
    Framed()
    {
        TestApp();
        platform::Messages().Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + platform::MessageLibraryFile);
        view = ShowScriptedFrame(folder, machine, frame, 1024, 768);
        machine->Cycle = machine->Simulated = LongestClock;
        machine->File = "/home/operator/jobs/customer-1047/second-operation/bracket-left-hand-finish.tap";
        view->OnInitialUpdate(false);
    }
    ~Framed() { frame->ExitConfirmed = true; }
    void Tick()
    {
        view->ServiceTick();
        QApplication::processEvents();
    }

    ScratchProgramFolder folder{"sizes"};
    platform::ScriptedResponder boxes;
    FakeMachine* machine = nullptr;
    std::unique_ptr<CMainFrame> frame;
    CVexa4View* view = nullptr;
};

// What the sweep judges of a kind of control, or why it has no text of its own to judge.
const char* NotSwept(int kind)
{
    switch (kind)
    {
    case KindPicture:
    case KindJogPad:
    case KindToolPath:
        return "a picture";
    case KindMdi:
        return "an edit line, whose text scrolls under the cursor";
    case KindGCodeList:
        return "the lines of the program loaded, as a list shows them";
    default:
        return nullptr;
    }
}

struct Tally
{
    std::set<const ScreenControl*> judged;
    int shrunk = 0; // DRO texts drawn smaller than the DRO's own font
};

// An LED draws nothing outside its own rectangle: what its page shows around it is the same with
// the LED on and off, and its pictures are of its size.
void ExpectLedInside(ScreenLed* led, const std::string& what)
{
    EXPECT_EQ(led->OffPicture().size(), led->size()) << what;
    EXPECT_EQ(led->OnPicture().size(), led->size()) << what;
    QWidget* page = led->parentWidget();
    const QRect around = led->geometry().adjusted(-24, -24, 24, 24).intersected(page->rect());
    auto shot = [&](bool on)
    {
        led->SetState(on);
        return page->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage off = shot(false), on = shot(true);
    const QRect own = led->geometry().translated(-around.topLeft());
    int outside = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            if (off.pixel(x, y) != on.pixel(x, y) && !own.contains(x, y)) ++outside;
    EXPECT_EQ(outside, 0) << what << ": the LED of " << led->width() << "x" << led->height()
                          << " changes pixels outside its rectangle";
}

// Every control shown lies wholly in its pane, and the pane in the window: the operator reaches
// each of them, and none is cut at an edge.
void ExpectReachable(Framed& f, ScreenControl& c, const std::string& what)
{
    QWidget* w = c.Widget;
    QWidget* pane = w->parentWidget();
    EXPECT_TRUE(pane->rect().contains(w->geometry()))
        << what << ": " << w->x() << "," << w->y() << " " << w->width() << "x" << w->height()
        << " in a pane of " << pane->width() << "x" << pane->height();
    const QRect inFrame(pane->mapTo(f.frame.get(), QPoint(0, 0)), pane->size());
    EXPECT_TRUE(f.frame->rect().contains(inFrame)) << what << ": its pane reaches past the window";
}

// Every control of the set shown now (the page, and the side panel when it is out), judged.
void JudgeShown(Framed& f, Tally& tally, const std::string& where)
{
    ScreenContext& context = f.view->Context();
    for (auto& c : f.view->Controls)
    {
        QWidget* w = c->Widget;
        if (!w || !w->isVisible() || w->width() <= 0) continue;
        // In the side pane only while the panel is out.
        if (c->Page() == 50 && !f.frame->SidePanelShown()) continue;
        const std::string what = where + ", control at " + std::to_string(c->DesignRect.left) + "," +
                                 std::to_string(c->DesignRect.top) + " of page " + std::to_string(c->Page());
        ExpectReachable(f, *c, what);
        if (auto* led = c->As<ScreenLed>())
        {
            ExpectLedInside(led, what + " LED");
            tally.judged.insert(c.get());
        }
        else if (auto* d = c->As<DROEdit>())
        {
            const QColor ground = ScreenColour(context.Colours[ColourDroBack]);
            std::vector<double> values(std::begin(LongValues), std::end(LongValues));
            if (d->DroNumber() == 814 || d->DroNumber() == 815) values = {0.0};
            for (double v : values)
            {
                f.machine->Dros[d->DroNumber()] = v;
                d->Update();
                const FittedLine& line = d->ShownLine();
                // The text drawn is the value in the DRO's format, nothing left out.
                const std::string expected = d->DroNumber() == 814 || d->DroNumber() == 815
                                                 ? platform::FormatClock(LongestClock)
                                                 : d->Format().Format(v);
                EXPECT_EQ(line.Text.toStdString(), expected) << what;
                EXPECT_FALSE(line.Shortened) << what;
                ExpectWhole(w, line.Font, line.Text, ground, what + " DRO " + std::to_string(d->DroNumber()));
                if (line.Shrunk) ++tally.shrunk;
            }
            tally.judged.insert(c.get());
        }
        else if (auto* b = c->As<Vexa1Button>())
        {
            b->TextColour = Ink;
            // Whole, or shortened only where the caption does not fit at the smallest size.
            if (b->Shortened())
            {
                QFont smallest = b->font();
                smallest.setPixelSize(Vexa1Button::SmallestCaptionPixels);
                EXPECT_GE(WholeInk(smallest, b->LabelText, b->palette().color(QPalette::Button)).width(),
                          b->TextRect().width() - 1)
                    << what;
                EXPECT_TRUE(b->ShownText().endsWith(QChar(0x2026)))
                    << what << " shows \"" << b->ShownText().toStdString() << "\" in "
                    << b->TextRect().width() << "x" << b->TextRect().height();
            }
            else
                EXPECT_EQ(b->ShownText(), b->LabelText) << what;
            ExpectWhole(w, b->font(), b->ShownText(), b->palette().color(QPalette::Button),
                        what + " button \"" + b->LabelText.toStdString() + "\"");
            tally.judged.insert(c.get());
        }
        else if (auto* e = c->As<EmergButton>())
        {
            // Its picture is its face and caption ("RESET"): scaled to the whole button, never
            // cut (the shipped sets give each its picture).
            EXPECT_TRUE(e->HasPicture()) << what;
            EXPECT_EQ(e->PictureSize(), e->size()) << what << " emergency button";
            tally.judged.insert(c.get());
        }
        else if (auto* l = c->As<Labels>())
        {
            if (l->ShowsStatus()) continue; // wraps its text whole (the status line's own tests)
            const FittedLine& line = l->ShownLine();
            if (line.Shortened)
                EXPECT_TRUE(line.Text.contains(QChar(0x2026))) << what;
            else
                EXPECT_EQ(line.Text, l->Text()) << what;
            ExpectWhole(w, line.Font, line.Text, ScreenColour(context.Colours[ColourPage]),
                        what + " label \"" + l->Text().toStdString() + "\"");
            tally.judged.insert(c.get());
        }
        else if (!NotSwept(c->Kind()))
            ADD_FAILURE() << what << ": a control of kind " << c->Kind() << " is neither swept nor named";
    }
}

// Drags the splitter's handle by dx pixels, as the operator does with the mouse.
void DragSplitter(CMainFrame& frame, int dx)
{
    QSplitterHandle* handle = frame.Splitter->handle(1);
    const QPoint from(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(dx, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
    QApplication::processEvents();
}
} // namespace

// The shipped mill and lathe screen sets, every page with the side panel hidden and shown, on the
// smallest window the program accepts and on screens of 800 x 600 to 1920 x 1080, and with the
// side panel out the splitter dragged to either end of its range: the page is drawn smaller to
// fit whatever its pane is, down to half its design, and the window and the splitter refuse to
// go smaller, saying so. Every control lies wholly in its pane; each DRO, shown the longest values
// a DRO comes to, paints every character of the value in its format; each button and label paints
// its caption whole, or shortened with an ellipsis where it cannot be read smaller; no LED paints
// outside its rectangle (over the text beside it).
TEST(ScreenSizes, EveryDroButtonAndLabelOfTheShippedSetsIsPaintedWhole)
{
    Framed f;
    ScreenContext& context = f.view->Context();
    context.Colours[ColourDroText] = InkBgr;
    context.Colours[ColourLabelText] = InkBgr;
    const std::string floorText = "The screen is drawn no smaller than half its design";
    for (const ShippedSet set : {ShippedSet{"1024.set", true}, ShippedSet{"1024.lset", false}})
    {
        SCOPED_TRACE(set.file);
        ASSERT_TRUE(f.view->LoadScreenSet(set.file)) << f.view->LoadError.toStdString();
        context.Colours[ColourDroText] = InkBgr;
        context.Colours[ColourLabelText] = InkBgr;
        std::set<int> pages;
        for (auto& c : f.view->Controls)
            if (c->Page() != 0 && c->Page() != 50 && c->Page() < 50) pages.insert(c->Page());
        ASSERT_GE(pages.size(), 2u);
        const QSize floor = f.view->PageFloor();
        const QSize design = f.view->DesignExtent();
        ASSERT_EQ(floor, QSize((design.width() + 1) / 2, (design.height() + 1) / 2));

        // The smallest window the program accepts: asked for less, it stays at its minimum, and
        // its page at half its design.
        f.frame->showNormal();
        f.frame->resize(100, 100);
        QApplication::processEvents();
        const QSize smallest = f.frame->size();
        ASSERT_GT(smallest.width(), 100);
        EXPECT_EQ(f.view->size(), floor) << "the page at the smallest window";

        Tally tally;
        int narrowest = 1 << 20;
        std::vector<QSize> windows{smallest};
        windows.insert(windows.end(), std::begin(Screens), std::end(Screens));
        for (const QSize window : windows)
        {
            f.frame->setGeometry(0, 0, window.width(), window.height());
            QApplication::processEvents();
            for (int page : pages)
            {
                f.machine->SetRequestedPage(page);
                f.Tick();
                // Panel hidden, shown, then the splitter dragged all the way left and right (on the
                // screens a shop has; at the smallest window there is nothing to drag).
                for (int layout = 0; layout < (window == smallest ? 2 : 4); ++layout)
                {
                    if (layout == 1)
                    {
                        f.frame->SidePanelWidth = 350; // as it first comes out
                        f.view->ToggleSidePanel();
                    }
                    f.machine->Status = " ";
                    if (layout == 2) DragSplitter(*f.frame, -window.width());
                    if (layout == 3) DragSplitter(*f.frame, 2 * window.width());
                    QApplication::processEvents();
                    ASSERT_EQ(f.frame->SidePanelShown(), layout > 0);
                    const std::string where = std::to_string(f.frame->width()) + "x" +
                                              std::to_string(f.frame->height()) +
                                              (layout == 0   ? ""
                                               : layout == 1 ? ", side panel out"
                                               : layout == 2 ? ", splitter dragged left"
                                                             : ", splitter dragged right") +
                                              ", page " + std::to_string(page);
                    SCOPED_TRACE(where);
                    // Never narrower than half the design, nor the side panel than its controls.
                    EXPECT_GE(f.view->width(), floor.width());
                    EXPECT_GE(f.view->height(), floor.height());
                    if (layout > 0)
                    {
                        EXPECT_GE(f.frame->Splitter->sizes().value(1), f.frame->SidePanelFloor().width());
                    }
                    // A drag against either floor is said on the status line.
                    if (layout >= 2)
                    {
                        const int atFloor =
                            layout == 2 ? f.view->width() : f.frame->Splitter->sizes().value(1);
                        EXPECT_EQ(atFloor, layout == 2 ? floor.width() : f.frame->SidePanelFloor().width());
                        EXPECT_EQ(f.machine->Status.rfind(floorText, 0), 0u) << f.machine->Status;
                    }
                    narrowest = std::min(narrowest, f.view->width());
                    JudgeShown(f, tally, where);
                }
                f.view->HideSidePanel();
            }
        }
        // The sweep met the narrowest page and the long values that do not fit at the DROs' own
        // size, and judged every DRO, button, label and LED of the set.
        EXPECT_EQ(narrowest, floor.width());
        EXPECT_GT(tally.shrunk, 0);
        for (auto& c : f.view->Controls)
        {
            const auto* l = c->As<Labels>();
            if (c->As<DROEdit>() || c->As<Vexa1Button>() || c->As<EmergButton>() || c->As<ScreenLed>() ||
                (l && !l->ShowsStatus()))
            {
                EXPECT_TRUE(tally.judged.count(c.get()))
                    << "the control at " << c->DesignRect.left << "," << c->DesignRect.top << " of page "
                    << c->Page() << " was never shown";
            }
        }
    }
}

// Texts too long for the controls a screen set gives them: a DRO far too narrow for its value
// draws every character smaller; a caption that cannot be read at 8 pixels is shortened with an
// ellipsis, its whole text in its tip; a file's name keeps its end, other labels their start; a
// caption a script sets is fitted as the screen set's own.
TEST(ScreenSizes, TextsTooLongForTheirControlsAreSmallerOrShortenedVisibly)
{
    ScratchProgramFolder folder{"long-texts"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view = ShowScriptedView(folder, machine, 1024, 768);
    platform::ScriptedResponder boxes;
    ScreenContext& context = view->Context();
    const QString path = "/home/operator/jobs/customer-1047/bracket-left-hand-finish.tap";
    machine->File = path.toStdString();
    ScreenControlRecord dro, button, file, label;
    dro.Kind = KindDro;
    dro.Number = 0; // DRO 800
    dro.Format = "%+.4f";
    button.Kind = KindButton;
    button.Caption = "Spindle Feedback Sim";
    file.Kind = label.Kind = KindLabel;
    file.LabelText = "File";
    label.LabelText = "Offset in force for the second operation";
    const auto load = [&](ScreenControlRecord r, ScreenRect rect) -> QWidget*
    {
        if (!LoadOneControl(*view, folder, r, rect)) return nullptr;
        context.Colours[ColourDroText] = context.Colours[ColourLabelText] = InkBgr;
        machine->SetRequestedPage(1);
        view->ServiceTick();
        QApplication::processEvents();
        return view->Controls.at(0)->Widget;
    };

    machine->Dros[800] = -99999.9999;
    auto* d = qobject_cast<DROEdit*>(load(dro, {10, 10, 70, 30}));
    ASSERT_NE(d, nullptr);
    d->Update();
    EXPECT_EQ(d->ShownLine().Text, "-99999.9999");
    EXPECT_TRUE(d->ShownLine().Shrunk);
    ExpectWhole(d, d->ShownLine().Font, d->ShownLine().Text, ScreenColour(context.Colours[ColourDroBack]),
                "DRO");

    auto* b = qobject_cast<Vexa1Button*>(load(button, {10, 10, 60, 40}));
    ASSERT_NE(b, nullptr);
    b->TextColour = Ink;
    EXPECT_TRUE(b->Shortened());
    EXPECT_EQ(b->font().pixelSize(), Vexa1Button::SmallestCaptionPixels);
    EXPECT_TRUE(b->ShownText().endsWith(QChar(0x2026))) << b->ShownText().toStdString();
    EXPECT_EQ(b->toolTip(), "Spindle Feedback Sim");
    ExpectWhole(b, b->font(), b->ShownText(), b->palette().color(QPalette::Button), "button");
    // Wide enough again (a larger window), the caption is whole and the tip goes.
    b->resize(260, 30);
    EXPECT_FALSE(b->Shortened());
    EXPECT_EQ(b->ShownText(), "Spindle Feedback Sim");
    EXPECT_TRUE(b->toolTip().isEmpty());
    // A caption a script gives it is fitted as well.
    b->resize(60, 30);
    b->SetCaption("Go");
    EXPECT_FALSE(b->Shortened());
    EXPECT_EQ(b->ShownText(), "Go");

    for (const auto& [record, keepsEnd] : {std::pair{file, true}, std::pair{label, false}})
    {
        auto* l = qobject_cast<Labels*>(load(record, {10, 10, 170, 30}));
        ASSERT_NE(l, nullptr);
        l->Update();
        const FittedLine& line = l->ShownLine();
        SCOPED_TRACE(l->Text().toStdString());
        EXPECT_TRUE(line.Shortened);
        EXPECT_EQ(line.Text.startsWith(QChar(0x2026)), keepsEnd) << line.Text.toStdString();
        EXPECT_EQ(line.Text.endsWith(QChar(0x2026)), !keepsEnd) << line.Text.toStdString();
        EXPECT_EQ(l->toolTip(), l->Text());
        ExpectWhole(l, line.Font, line.Text, ScreenColour(context.Colours[ColourPage]), "label");
    }
}
