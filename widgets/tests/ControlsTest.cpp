// The bitmap button, its tooltip window, the text label and the font chooser.

#include "WidgetsTestSupport.h"

#include "platform/core/Prompts.h"
#include "platform/ui/Fonts.h"
#include "widgets/controls/BitmapButton.h"
#include "widgets/controls/FontPickerButton.h"
#include "widgets/controls/Static.h"
#include "widgets/controls/TipWindow.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>
#include <QTemporaryDir>

using namespace widgets_test;

namespace
{
// A dialog that hears its buttons' notifications with the check state at that moment.
class ButtonDialog : private ApplicationFirst, public QWidget, public ButtonOwner
{
  public:
    // ApplicationFirst is the first base and so is constructed before QWidget, which needs an
    // application object to exist.
    ButtonDialog() { resize(300, 200); }
    LRESULT OnButtonNotify(int, NMHDR* header) override
    {
        // The cast holds only while the sender is a COXBitmapButton. The state is read during the
        // call, so a test can see one that the button gives up as soon as its owner has answered.
        auto* button = static_cast<COXBitmapButton*>(header->hwndFrom);
        heard.push_back({header->code, button->GetCheckState()});
        return 1;
    }
    std::vector<std::pair<int, int>> heard; // code, check state
};

// Buttons made here share one place and the id 3001. The drawing tests rely on the 80 x 30 size:
// (0, 15) is halfway down the left edge and (40, 0) is in the middle of the top edge.
COXBitmapButton* MakeButton(ButtonDialog& dlg, unsigned extended, const QString& text = "Jog")
{
    auto* button = new COXBitmapButton;
    button->Create(text, 0, QRect(10, 10, 80, 30), &dlg, 3001);
    button->SetExtendedStyle(extended);
    return button;
}
} // namespace

// Walks the check state through mouse and keyboard, and checks at which half of a press the step
// happens.
TEST(BitmapButton, ToggleAndThreeStateCycleOnReleaseInsideEnterDownAndSpaceUp)
{
    ButtonDialog dlg;
    COXBitmapButton* toggle = MakeButton(dlg, COXBitmapButton::Toggle);
    dlg.show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->GetCheckState(), COXBitmapButton::CheckDown);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->GetCheckState(), 0);

    // Released outside: no step.
    QTest::mousePress(toggle, Qt::LeftButton, {}, QPoint(5, 5));
    // The button is 80 x 30, so (200, 150) lies well outside it although the press began inside.
    QTest::mouseRelease(toggle, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(toggle->GetCheckState(), 0);

    QTest::keyPress(toggle, Qt::Key_Return);
    EXPECT_EQ(toggle->GetCheckState(), COXBitmapButton::CheckDown) << "Enter steps on its way down";
    QTest::keyRelease(toggle, Qt::Key_Return);
    QTest::keyPress(toggle, Qt::Key_Space);
    // Still down after two more events: neither the release of Enter nor the press of Space has
    // made a step.
    EXPECT_EQ(toggle->GetCheckState(), COXBitmapButton::CheckDown) << "Space waits for its way up";
    QTest::keyRelease(toggle, Qt::Key_Space);
    EXPECT_EQ(toggle->GetCheckState(), 0);

    COXBitmapButton* three = MakeButton(dlg, COXBitmapButton::Toggle | COXBitmapButton::ThreeState);
    std::vector<int> states;
    for (int i = 0; i < 4; ++i)
    {
        QTest::mouseClick(three, Qt::LeftButton);
        states.push_back(three->GetCheckState());
    }
    // Four clicks run through the cycle of three and one step into the next: from 0 to 1, to 3,
    // back to 0 and again to 1.
    EXPECT_EQ(states, (std::vector<int>{1, 3, 0, 1}));
    ASSERT_FALSE(dlg.heard.empty());
    // The list holds the notices of both buttons, so only its last entry is sure to come from the
    // three-state one.
    EXPECT_EQ(dlg.heard.back().first, COXBitmapButton::ToggleClicked);
}

// The record taken inside OnButtonNotify and the state read after the click are compared: the
// first is down, the second is 0 again.
TEST(BitmapButton, ADropDownClickNotifiesWhileDownAndSpringsBack)
{
    ButtonDialog dlg;
    COXBitmapButton* arrow = MakeButton(dlg, COXBitmapButton::DropDown);
    dlg.show();
    QTest::mouseClick(arrow, Qt::LeftButton);
    // One click must give exactly one notice, so nothing is sent again when the button springs
    // back.
    ASSERT_EQ(dlg.heard.size(), 1u);
    EXPECT_EQ(dlg.heard[0].first, COXBitmapButton::ArrowClicked);
    EXPECT_EQ(dlg.heard[0].second, COXBitmapButton::CheckDown) << "shown pressed while the owner answers";
    EXPECT_EQ(arrow->GetCheckState(), 0);
}

// Runs the same checks on a button made by Create and on one that takes over an ordinary
// QPushButton through Attach, since the two differ in who draws them.
TEST(BitmapButton, ADisabledButtonSwallowsClicksAndADoubleClickIsTwoClicks)
{
    ButtonDialog dlg;
    COXBitmapButton* drawn = MakeButton(dlg, COXBitmapButton::Toggle);
    auto* placeholder = new QPushButton("7", &dlg);
    // The object name carries the control id; the last check of this test reads 3002 back from the
    // button that took over the placeholder.
    placeholder->setObjectName("3002");
    placeholder->setGeometry(100, 10, 40, 30);
    auto* plain = new COXBitmapButton;
    ASSERT_TRUE(plain->Attach(placeholder));
    EXPECT_FALSE(plain->IsOwnerDrawn()) << "a dialog's button keeps its plain look";
    EXPECT_TRUE(drawn->IsOwnerDrawn());
    dlg.show();

    for (COXBitmapButton* button : {drawn, plain})
    {
        int clicks = 0;
        // The lambda refers to this pass's counter, so the button must not be clicked once the
        // pass has ended.
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        DoubleClick(button, QPoint(5, 5));
        EXPECT_EQ(clicks, 2) << button->GetDlgCtrlID();

        clicks = 0;
        // The override disables the button without touching Qt's own enabled flag. Mouse, Space
        // and a call to Click must each be swallowed.
        button->SetEnableOverride(true, false);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        button->Click();
        EXPECT_EQ(clicks, 0) << button->GetDlgCtrlID();
        // The override is lifted first, so the next click is stopped by Qt's enabled flag alone.
        button->SetEnableOverride(false, false);
        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, 0);
        button->setEnabled(true);
        // The count is still 0 here, so a result of 1 shows that the button works again after both
        // ways of disabling it and that no swallowed click was saved up.
        button->Click();
        EXPECT_EQ(clicks, 1);
    }
    EXPECT_EQ(plain->GetDlgCtrlID(), 3002);
}

// Expected sizes are built from the dialog font's own metrics, so the test does not depend on
// which font is installed.
TEST(BitmapButton, ContentSizesFollowImageLabelAlignmentAndArrow)
{
    ButtonDialog dlg;
    const QFontMetrics metrics(dlg.font());
    const int w = metrics.horizontalAdvance("Feed"), h = metrics.height();
    QImage strip(16, 12, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    struct Case
    {
        const char* what;
        QString text;
        bool image;
        unsigned style;
        unsigned extended;
        QSize size;
    };
    // The arrow costs its glyph width plus 2 pixels. The table expects that much more for a
    // drop-down, and nothing more when the arrow is turned off.
    const int arrow = MakeButton(dlg, 0)->ArrowGlyphWidth() + 2;
    // An empty button is 14 x 12 and a label adds its width and height to that. The 16 x 12 image
    // takes 10 more each way, giving 26 x 22. With a font height of 15, image beside label is
    // max(22, 27) = 27 high, and image above label is 15 + 6 + 22 = 43 high.
    const Case cases[] = {
        {"nothing at all", "", false, 0, 0, {14, 12}},
        {"a label", "Feed", false, 0, 0, {w + 14, h + 12}},
        {"an image", "", true, 0, 0, {26, 22}},
        {"image beside label", "Feed", true, 0, 0, {16 + 10 + w + 7, std::max(22, h + 12)}},
        {"image above label", "Feed", true, COXBitmapButton::BS_TOP, 0, {std::max(w + 14, 26), h + 6 + 22}},
        {"a label alone at the top", "Feed", false, COXBitmapButton::BS_TOP, 0, {w + 14, h + 12}},
        {"a drop-down arrow", "Feed", false, 0, COXBitmapButton::DropDown, {w + 14 + arrow, h + 12}},
        {"a drop-down without its arrow",
         "Feed",
         false,
         0,
         COXBitmapButton::DropDown | COXBitmapButton::DropDownNoArrow,
         {w + 14, h + 12}},
        {"the tip text is not measured", "Feed\nA tip", false, 0, 0, {w + 14, h + 12}},
    };
    for (const Case& c : cases)
    {
        COXBitmapButton* b = MakeButton(dlg, c.extended, c.text);
        b->SetButtonStyle(COXBitmapButton::BS_OWNERDRAW | c.style);
        if (c.image)
        {
            b->Images().Create(16, 12);
            b->Images().Add(strip);
        }
        EXPECT_EQ(b->ContentExtent(), c.size) << c.what;
        // The measured extent must also be what the button is resized to, so both are held against
        // the same number.
        b->FitToContent();
        EXPECT_EQ(b->size(), c.size) << c.what;
    }

    // The text is split at line breaks: the first line is the label, the second the tip, and a
    // third is ignored.
    COXBitmapButton* texts = MakeButton(dlg, 0, "OK\nthe tip\nunused");
    EXPECT_EQ(texts->GetLabelText(), "OK");
    EXPECT_EQ(texts->GetTipText(), "the tip");
    ASSERT_TRUE(texts->EnableTip(true));
    EXPECT_EQ(texts->TipWindow()->ToolCount(), 1) << "the button's area is the tip's tool";
    // The new text has no second line, so the tool goes while the tip window stays; only
    // EnableTip(false) removes the window.
    texts->SetWindowText("OK");
    EXPECT_EQ(texts->TipWindow()->ToolCount(), 0) << "no tip text, no tool";
    EXPECT_TRUE(texts->EnableTip(false));
    EXPECT_EQ(texts->TipWindow(), nullptr);

    // A button of no size draws nothing and does not fail.
    COXBitmapButton* empty = MakeButton(dlg, 0);
    empty->resize(0, 0);
    EXPECT_TRUE(empty->DrawItem(0).isNull());
    dlg.show();
    // repaint does nothing on a hidden widget, so the dialog is shown before it.
    empty->repaint();
}

// DrawItem returns the face as an image for the state bits passed in, so the dialog need not be
// shown or hold the real focus.
TEST(BitmapButton, ThePlainOwnerDrawnFaceShowsItsFocusMarks)
{
    ButtonDialog dlg;
    COXBitmapButton* b = MakeButton(dlg, 0, "Go");
    const QImage idle = b->DrawItem(0);
    const QImage focused = b->DrawItem(COXBitmapButton::ODS_FOCUS);
    // With the focus a black frame surrounds the button.
    EXPECT_NE(idle.pixel(0, 15), qRgb(0, 0, 0));
    EXPECT_EQ(focused.pixel(0, 15), qRgb(0, 0, 0));
    EXPECT_EQ(focused.pixel(40, 0), qRgb(0, 0, 0));
    // Disabled, the label is embossed in the 3-D colours, not black.
    b->SetEnableOverride(true, false);
    const QImage disabled = b->DrawItem(0);
    // The scan covers the middle of the 80 x 30 face, where the label sits, and stays clear of the
    // edges. A single black pixel is enough to fail.
    bool black = false;
    for (int y = 5; y < 25; ++y)
        for (int x = 20; x < 60; ++x)
            black |= disabled.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_FALSE(black);
}

namespace
{
const QRgb kFaceColour = qRgb(212, 208, 200);
const QRgb kShadowColour = qRgb(128, 128, 128);

// The bounding box of the pixels of `colour` inside a face, its frame and focus mark left out.
QRect PixelsOf(const QImage& face, QRgb colour)
{
    // Uniting an empty rectangle with a pixel gives that pixel, so the box grows from nothing and
    // stays empty when no pixel matches. The alpha byte is masked out of the comparison.
    QRect box;
    for (int y = 5; y < face.height() - 5; ++y)
        for (int x = 5; x < face.width() - 5; ++x)
            if ((face.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

// The darkest grey level inside a face, its frame and focus mark left out: the full strength of
// its text colour, where the letters' strokes are solid.
int Darkest(const QImage& face)
{
    // Starts at white, so a face of 10 pixels or less in either direction, which has no inside to
    // scan, gives 255.
    int darkest = 255;
    for (int y = 5; y < face.height() - 5; ++y)
        for (int x = 5; x < face.width() - 5; ++x)
            darkest = std::min(darkest, qGray(face.pixel(x, y)));
    return darkest;
}
} // namespace

// Takes three looks in turn, each on its own button: flat with mouse tracking, pressed with the
// focus, and the third state of a toggle.
TEST(BitmapButton, FlatPressedAndThirdStateFacesShowWhatTheyAre)
{
    ButtonDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // Flat at rest: no frame, black text; under the mouse its frame, until the mouse leaves.
    COXBitmapButton* flat = MakeButton(dlg, 0, "Go");
    flat->SetTrackLook(true);
    flat->SetTextColor(platform::ui::RGB(0, 0, 255));
    // The last column at half height belongs to the frame when there is one, and has the plain
    // face colour when there is none.
    const int right = flat->width() - 1;
    EXPECT_EQ(flat->DrawItem(0).pixel(right, 15), kFaceColour);
    EXPECT_FALSE(PixelsOf(flat->DrawItem(0), qRgb(0, 0, 0)).isEmpty()) << "black text at rest";
    QTest::mouseMove(flat, QPoint(40, 15));
    // The move may come only through the event loop, so the test waits for it, up to 10 seconds,
    // instead of reading the flag at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flat->IsMouseOver(); }, 10000));
    const QImage hot = flat->DrawItem(0);
    EXPECT_EQ(hot.pixel(right, 15), qRgb(64, 64, 64)) << "a frame under the mouse";
    EXPECT_FALSE(PixelsOf(hot, qRgb(0, 0, 255)).isEmpty()) << "its own text colour under the mouse";
    QEvent leave(QEvent::Leave);
    // Leave is sent directly, so the result does not depend on where the real cursor is.
    QApplication::sendEvent(flat, &leave);
    EXPECT_FALSE(flat->IsMouseOver());
    EXPECT_EQ(flat->DrawItem(0).pixel(right, 15), kFaceColour) << "flat again";

    // Pressed with the focus: a pushed face, the label 2 pixels right and down, and a shadow
    // frame just inside the black one.
    COXBitmapButton* b = MakeButton(dlg, 0, "Go");
    // Both faces are drawn with the focus, so what differs between them comes from the selected
    // bit alone.
    const QImage up = b->DrawItem(COXBitmapButton::ODS_FOCUS);
    const QImage down = b->DrawItem(COXBitmapButton::ODS_FOCUS | COXBitmapButton::ODS_SELECTED);
    EXPECT_EQ(up.pixel(0, 15), qRgb(0, 0, 0));
    EXPECT_NE(up.pixel(1, 15), kShadowColour);
    EXPECT_EQ(down.pixel(0, 15), qRgb(0, 0, 0));
    EXPECT_EQ(down.pixel(1, 15), kShadowColour);
    EXPECT_EQ(down.pixel(40, 1), kShadowColour);
    // The scan leaves out the outer 5 pixels, so the black focus frame is not taken for text and
    // the boxes hold the label only.
    const QRect textUp = PixelsOf(up, qRgb(0, 0, 0)), textDown = PixelsOf(down, qRgb(0, 0, 0));
    ASSERT_FALSE(textUp.isEmpty());
    EXPECT_EQ(textDown.topLeft() - textUp.topLeft(), QPoint(2, 2));

    // The third state of a three-state toggle: shadow-coloured text and picture 1.
    COXBitmapButton* three = MakeButton(dlg, COXBitmapButton::Toggle | COXBitmapButton::ThreeState, "Go");
    three->SetButtonStyle(COXBitmapButton::BS_OWNERDRAW | COXBitmapButton::BS_TOP);
    // A picture above the label needs the font height plus 28 pixels, 43 for a height of 15, which
    // the usual 30 would not give.
    three->resize(80, 60);
    QImage strip(32, 12, QImage::Format_RGB32);
    strip.fill(QColor(255, 120, 120));
    for (int y = 0; y < 12; ++y)
        for (int x = 16; x < 32; ++x)
            strip.setPixel(x, y, qRgb(120, 255, 120));
    // The list's pictures are 16 wide and the strip 32, so it holds two: the reddish left half is
    // picture 0 and the greenish right half picture 1.
    three->Images().Create(16, 12);
    three->Images().Add(strip);
    const QImage rest = three->DrawItem(0);
    EXPECT_FALSE(PixelsOf(rest, qRgb(255, 120, 120)).isEmpty()) << "picture 0 at rest";
    EXPECT_LT(Darkest(rest), 20) << "black text at rest";
    three->SetCheckState(COXBitmapButton::CheckDown | COXBitmapButton::CheckThird);
    const QImage third = three->DrawItem(0);
    EXPECT_TRUE(PixelsOf(third, qRgb(255, 120, 120)).isEmpty());
    EXPECT_FALSE(PixelsOf(third, qRgb(120, 255, 120)).isEmpty()) << "picture 1";
    // The grey levels are about 208 for the face, 187 for picture 1 and 128 for the shadow colour,
    // so the darkest pixel belongs to the label. The margin of 8 allows for smoothed letter edges.
    EXPECT_NEAR(Darkest(third), qGray(kShadowColour), 8) << "the label in the shadow colour";
}

namespace
{
// A GIF of two 2 x 2 frames, red then blue, 20 ms each, played once.
QByteArray TwoFrameGif()
{
    // The lengths are given because the data contain zero bytes, at which a plain C string would
    // end.
    QByteArray gif("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
    gif += QByteArray("\xFF\x00\x00\x00\x00\xFF", 6); // the colours: red, blue
    // Each frame: its delay, its place, and its four pixels of colour 0 or 1 coded as clear,
    // pixel, pixel, clear, pixel, pixel, end in 3-bit codes.
    const QByteArray delay("\x21\xF9\x04\x04\x02\x00\x00\x00", 8);
    const QByteArray place("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
    gif += delay + place + QByteArray("\x02\x03\x04\x08\x14\x00", 6);
    gif += delay + place + QByteArray("\x02\x03\x4C\x98\x14\x00", 6);
    return gif + ";";
}
} // namespace

// Counts how often the movie starts running, and takes a leave followed by a new move as the next
// visit.
TEST(BitmapButton, ItsAnimationPlaysOnceEachTimeTheMouseComes)
{
    ButtonDialog dlg;
    QTemporaryDir scratch;
    const QString file = scratch.filePath("spin.gif");
    {
        // The inner block closes the file, which writes out its buffer before the button reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(TwoFrameGif());
    }
    COXBitmapButton* b = MakeButton(dlg, 0, "Go");
    // A missing file is refused, and the same button must still accept a good one afterwards.
    EXPECT_FALSE(b->SetAnimation(scratch.filePath("missing.gif")));
    ASSERT_TRUE(b->SetAnimation(file));
    auto* shown = b->findChild<QLabel*>();
    ASSERT_NE(shown, nullptr);
    QMovie* movie = shown->movie();
    int plays = 0;
    QObject::connect(movie, &QMovie::stateChanged,
                     [&](QMovie::MovieState state)
                     {
                         if (state == QMovie::Running) ++plays;
                     });
    dlg.show();
    EXPECT_EQ(plays, 0) << "still until the mouse comes";
    for (int visit = 1; visit <= 2; ++visit)
    {
        QTest::mouseMove(b, QPoint(40, 15));
        // A second move within the same visit must not start the movie again.
        QTest::mouseMove(b, QPoint(41, 15));
        EXPECT_EQ(plays, visit) << "once for each visit";
        // Frames are numbered from 0, so number 1 is the second and last of the two.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return movie->state() != QMovie::Running && movie->currentFrameNumber() == 1; }, 10000))
            << "it stops by itself on its last picture";
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }
}

namespace
{
// The tooltip's owner on screen, with a cursor the test moves.
struct TipFixture : private ApplicationFirst
{
    // The tip asks the fixture for the cursor, not the screen, so the real mouse has no part in
    // the result. The lambda holds this, so the fixture must stay where it was made.
    TipFixture()
    {
        owner.setGeometry(100, 100, 200, 100);
        owner.show();
        tip.Create(&owner);
        tip.SetCursorSource([this] { return cursor; });
    }
    void MoveTo(QPoint global)
    {
        // The cursor is set before the event is relayed, so the position the tip may ask for and
        // the one in the event agree.
        cursor = global;
        QMouseEvent move(QEvent::MouseMove, owner.mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        tip.RelayEvent(&owner, &move);
    }
    QWidget owner;
    // Declared after the owner and so destroyed before it, while the window it was created for
    // still exists.
    COXTipWindow tip;
    QPoint cursor;
};
} // namespace

// The timers are read for their intervals but their ticks are called by hand, so five seconds pass
// without waiting.
TEST(TipWindow, ShowsAfterTheDelayBelowTheCursorAndGoesAfterFiveSecondsOrAKey)
{
    TipFixture f;
    ASSERT_TRUE(f.tip.AddTool(&f.owner, "Spindle speed", nullptr, 7));
    const QPoint at = f.owner.mapToGlobal(QPoint(50, 40));
    f.MoveTo(at);
    EXPECT_TRUE(f.tip.IsTimerActive(COXTipWindow::ShowTimer));
    EXPECT_EQ(f.tip.TimerInterval(COXTipWindow::ShowTimer), 500);
    EXPECT_FALSE(f.tip.IsShown());
    f.tip.OnTimer(COXTipWindow::ShowTimer);
    ASSERT_TRUE(f.tip.IsShown());
    EXPECT_EQ(f.tip.geometry().topLeft(), at + QPoint(0, 20));
    EXPECT_EQ(f.tip.ShownText(), "Spindle speed");
    EXPECT_EQ(f.tip.TimerInterval(COXTipWindow::CheckTimer), 500);
    // Nine ticks of 500 ms make 4.5 s; the tenth reaches the limit.
    for (int i = 0; i < 9; ++i)
        f.tip.OnTimer(COXTipWindow::CheckTimer);
    EXPECT_TRUE(f.tip.IsShown()) << "after 4.5 s";
    f.tip.OnTimer(COXTipWindow::CheckTimer);
    EXPECT_FALSE(f.tip.IsShown()) << "after 5 s";

    // A move of one pixel is enough to bring the tip back after it timed out.
    f.MoveTo(at + QPoint(1, 0));
    f.tip.OnTimer(COXTipWindow::ShowTimer);
    ASSERT_TRUE(f.tip.IsShown());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    f.tip.RelayEvent(&f.owner, &key);
    EXPECT_FALSE(f.tip.IsShown());
    EXPECT_TRUE(f.tip.IsHiddenByAction());
    f.tip.OnTimer(COXTipWindow::CheckTimer);
    EXPECT_FALSE(f.tip.IsShown()) << "a hidden tip stays hidden";

    // Moved off every tool before the delay ran out: nothing shows.
    f.MoveTo(at);
    // Only the cursor changes and no event is relayed, so the tip has to ask for the position
    // again when the delay ends. (500, 500) is outside the 200 x 100 owner.
    f.cursor = f.owner.mapToGlobal(QPoint(500, 500));
    f.tip.OnTimer(COXTipWindow::ShowTimer);
    EXPECT_FALSE(f.tip.IsShown());
}

TEST(TipWindow, StaysInsideTheScreenAndGoesAboveTheToolNearTheBottom)
{
    TipFixture f;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    f.owner.setGeometry(screen.right() - 60, screen.bottom() - 40, 50, 30);
    f.tip.AddTool(&f.owner, "A tip a good deal wider than the room left at the edge", nullptr, 1);
    // The cursor is 20 pixels above the screen's last row, so the usual place 20 below it would
    // start the tip on that row. It must go above the owner instead, ending on the row just over
    // its top edge.
    const QPoint at = f.owner.mapToGlobal(QPoint(40, 20));
    f.MoveTo(at);
    f.tip.OnTimer(COXTipWindow::ShowTimer);
    ASSERT_TRUE(f.tip.IsShown());
    EXPECT_LE(f.tip.geometry().right(), screen.right());
    EXPECT_EQ(f.tip.geometry().bottom(), f.owner.mapToGlobal(QPoint(0, 0)).y() - 1);
}

TEST(TipWindow, AnExpandableTipSwitchesFormsOnAClick)
{
    TipFixture f;
    // The carriage return parts the short form from the long one.
    f.tip.AddTool(&f.owner, "Short\rThe longer explanation", nullptr, 2);
    f.MoveTo(f.owner.mapToGlobal(QPoint(10, 10)));
    f.tip.OnTimer(COXTipWindow::ShowTimer);
    ASSERT_TRUE(f.tip.IsExpandable());
    // The two added spaces make room for the triangle: after the short text, before the long one.
    EXPECT_EQ(f.tip.ShownText(), "Short  ");
    // Taken before the click, which replaces this form with the long one.
    const QImage shortForm = f.tip.grab().toImage();
    QTest::mouseClick(&f.tip, Qt::LeftButton);
    EXPECT_TRUE(f.tip.IsExpanded());
    EXPECT_EQ(f.tip.ShownText(), "  The longer explanation");
    // The triangle: at the right end while short, at the left end when expanded.
    const auto blackNear = [](const QImage& image, int x0, int x1)
    {
        // The top and bottom 3 rows are left out, so a dark border there is not taken for the
        // triangle.
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.pixel(x, y) == qRgb(0, 0, 0)) return true;
        return false;
    };
    EXPECT_TRUE(blackNear(shortForm, shortForm.width() - 12, shortForm.width() - 3));
    const QImage longForm = f.tip.grab().toImage();
    EXPECT_TRUE(blackNear(longForm, 2, 10));
    // Removing the tool whose tip is on screen must also hide the tip.
    f.tip.RemoveTool(&f.owner, 2);
    EXPECT_EQ(f.tip.ToolCount(), 0);
    EXPECT_FALSE(f.tip.IsShown());
}

TEST(FontPicker, ShowsTheFontOnItsLabelAndACancelChangesNothing)
{
    ButtonDialog dlg;
    auto* label = new QLabel("Font", &dlg);
    label->setObjectName("2001");
    auto* picker = new COXFontPickerButton;
    picker->Create("...", 0, QRect(10, 50, 30, 24), &dlg, 2101);

    // Saving before the label is taken over gives no font and no colour.
    std::optional<platform::LOGFONT> saved = platform::LOGFONT();
    // Both variables start with values that differ from the expected ones, so the checks prove
    // that the calls below really cleared them.
    COLORREF colour = 0;
    // With true the exchange goes from the control to the variable; the later call with false goes
    // the other way.
    DDX_FontPickerFont(&dlg, true, 2101, saved);
    DDX_FontPickerColor(&dlg, true, 2101, colour);
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(colour, 0xFFFFFFFFu);

    ASSERT_TRUE(picker->SetBuddy(2001));
    // No label has this id. The refusal must leave the buddy found just before in place, as the
    // next lines use it.
    EXPECT_FALSE(picker->SetBuddy(2999));
    // The point sizes in the label's text depend on this: 13 x 72 / 96 = 9.75, shown as 10.
    ASSERT_EQ(picker->GetBuddy()->logicalDpiY(), 96) << "the offscreen screen's resolution";
    platform::LOGFONT arial;
    arial.lfHeight = -13;
    arial.SetFaceName("Arial");
    saved = arial;
    DDX_FontPickerFont(&dlg, false, 2101, saved);
    EXPECT_EQ(picker->GetBuddy()->text(), "10 pt, Arial");

    struct Size
    {
        int height;
        int dpi;
        int points;
    };
    // The size is the height without its sign, times 72, over the resolution, rounded: 13 at 120
    // gives 7.8 and so 8, and 40 at 72 stays 40.
    for (const Size& s : {Size{-13, 96, 10}, Size{-16, 96, 12}, Size{13, 96, 10}, Size{-13, 120, 8},
                          Size{-40, 72, 40}, Size{0, 96, 0}})
        EXPECT_EQ(COXFontPickerButton::PointSize(s.height, s.dpi), s.points) << s.height << " at " << s.dpi;

    picker->GetBuddy()->SetTextColor(platform::ui::RGB(0, 0, 128));
    platform::ScriptedPrompts prompts;
    // Queues the answer for the next font prompt, so the click below does not wait for an
    // operator.
    prompts.CancelFont();
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_EQ(picker->GetBuddy()->text(), "10 pt, Arial");
    ASSERT_TRUE(picker->GetBuddyFont().has_value());
    EXPECT_EQ(picker->GetBuddyFont()->lfHeight, -13) << "a cancel keeps the font";
    EXPECT_EQ(picker->GetBuddy()->GetTextColor(), platform::ui::RGB(0, 0, 128)) << "and the colour";
    // One recorded prompt shows that the click did open it, so the unchanged label is due to the
    // cancel and not to a dead button.
    ASSERT_EQ(prompts.FontPrompts().size(), 1u);
    EXPECT_EQ(prompts.FontPrompts()[0].Font.FaceName(), "Arial") << "the prompt starts from the label's font";
    EXPECT_TRUE(prompts.FontPrompts()[0].Flags & platform::CF_EFFECTS);

    platform::LOGFONT courier;
    courier.lfHeight = -16;
    courier.SetFaceName("Courier");
    prompts.ConfirmFont(courier, platform::ui::RGB(255, 0, 0));
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_EQ(picker->GetBuddy()->text(), "12 pt, Courier");
    // The confirmed font and colour are saved through the same calls that gave nothing at the
    // start.
    DDX_FontPickerFont(&dlg, true, 2101, saved);
    DDX_FontPickerColor(&dlg, true, 2101, colour);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->lfHeight, -16);
    EXPECT_EQ(colour, platform::ui::RGB(255, 0, 0));
}

// GradientStrips gives one colour for each pixel column and reports through its last argument how
// many neighbouring columns share a colour.
TEST(TextLabel, GradientsFadeInStripsAndNarrowLabelsFillSolid)
{
    App();
    const COLORREF blue = platform::ui::RGB(0, 0, 200);
    int strip = 0;
    std::vector<COLORREF> c = COXStatic::GradientStrips(blue, COXStatic::GradientFromLeft, 100, &strip);
    EXPECT_EQ(strip, 1);
    EXPECT_EQ(c.front(), blue) << "full colour at the left";
    EXPECT_LT(platform::ui::GetBValue(c[99]), platform::ui::GetBValue(c[50]));

    for (int kind : {int(COXStatic::GradientFromRight), int(COXStatic::GradientFromLeft)})
    {
        c = COXStatic::GradientStrips(blue, kind, 512, &strip);
        EXPECT_EQ(strip, 4);
        // Index and step are mirrored for the gradient from the right, so the same checks count
        // from the full-colour end in both directions.
        const int first = kind == COXStatic::GradientFromLeft ? 0 : 511;
        const int step = kind == COXStatic::GradientFromLeft ? 1 : -1;
        EXPECT_EQ(c[size_t(first)], blue);
        EXPECT_EQ(c[size_t(first + 3 * step)], blue) << "one strip of four pixels";
        // Offsets 200 and 204 fall in strips 50 and 51, so neighbouring strips must differ even
        // this far into the fade.
        EXPECT_NE(c[size_t(first + 200 * step)], c[size_t(first + 204 * step)]);
    }
    // An odd width has an exact middle column, 50, equally far from both ends.
    c = COXStatic::GradientStrips(blue, COXStatic::GradientFromEdges, 101, &strip);
    EXPECT_EQ(c[0], blue);
    EXPECT_EQ(c[100], blue);
    EXPECT_EQ(c[50], 0u) << "black in the middle";

    // Wide labels do not overflow, narrow ones are one colour.
    c = COXStatic::GradientStrips(blue, COXStatic::GradientFromRight, 70000, &strip);
    EXPECT_EQ(c.back(), blue);
    EXPECT_LE(platform::ui::GetBValue(c.front()), platform::ui::GetBValue(c[35000]));
    // One pixel has no room to fade and takes the full colour; a width of 0 gives an empty list.
    EXPECT_EQ(COXStatic::GradientStrips(blue, COXStatic::GradientFromLeft, 1, &strip),
              std::vector<COLORREF>{blue});
    EXPECT_TRUE(COXStatic::GradientStrips(blue, COXStatic::GradientFromLeft, 0, &strip).empty());
}

TEST(TextLabel, WithoutABackColourTheParentShowsAndAnEmptyLabelFitsToNothing)
{
    App();
    QWidget parent;
    parent.resize(200, 80);
    parent.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    parent.setPalette(red);
    auto* label = new COXStatic;
    ASSERT_TRUE(label->Create("Feed", COXStatic::SS_LEFT, QRect(10, 10, 100, 30), &parent, 4001));
    label->SetBkColor(COXStatic::NoBackground);
    parent.show();
    const QImage shot = parent.grab().toImage();
    // The label covers columns 10 to 109 and rows 10 to 39, so (100, 35) is inside it but away
    // from the short text at its left.
    EXPECT_EQ(shot.pixel(100, 35), qRgb(255, 0, 0));

    label->SetBkColor(platform::ui::RGB(0, 255, 0));
    EXPECT_EQ(parent.grab().toImage().pixel(100, 35), qRgb(0, 255, 0));

    label->SetFitToText(true);
    label->SetWindowText("");
    EXPECT_EQ(label->width(), 0);
    // The width must grow again from 0, to exactly the text's advance in the label's own font with
    // no margin added.
    label->SetWindowText("Feed rate");
    EXPECT_EQ(label->width(), QFontMetrics(label->font()).horizontalAdvance("Feed rate"));
    label->SetTipOn(true);
    EXPECT_EQ(label->toolTip(), "Feed rate") << "the tip shows the label's own text";
}
