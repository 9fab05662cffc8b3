// The platform helpers of the Qt side: system colours, fonts, image lists, key codes, prompts.
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/HelpBalloon.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/SystemColours.h"
#include "platform/core/HelpContext.h"

#include <QApplication>
#include <QFont>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace platform::ui;

namespace
{
// Creates the application on the first call and returns the same one afterwards, since Qt allows
// one per process. It is never deleted. QApplication keeps references to argc and argv, so these
// are static and live as long as it does.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
} // namespace

TEST(SystemColours, ComeFromTheApplicationPalette)
{
    App();
    const QPalette saved = QApplication::palette();
    // The fixed palette makes the expected values independent of the desktop theme the tests run
    // under.
    QApplication::setPalette(ClassicPalette());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), RGB(64, 64, 64));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
    // The number falls in the gap between COLOR_INFOBK (24) and COLOR_HOTLIGHT (26), so the table
    // search finds no row and returns 0.
    EXPECT_EQ(GetSysColor(25), 0u) << "a number Windows does not use";

    QPalette changed = ClassicPalette();
    // Without a group argument setColor changes the Active, Inactive and Disabled entries
    // together, so the Active entry that COLOR_BTNFACE reads is among them.
    changed.setColor(QPalette::Button, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
    // The palette belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which let a failing run still reach this line.
    QApplication::setPalette(saved);
}

TEST(Fonts, DescriptionsTravelToQFontAndBack)
{
    App();
    platform::LOGFONT lf;
    // A negative height is the character height in pixels, so -13 must become a pixel size of 13
    // and come back as -13.
    lf.lfHeight = -13;
    lf.lfWeight = platform::FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.SetFaceName("Arial");
    const QFont font = ToQFont(lf);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.family(), "Arial");
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());

    const platform::LOGFONT back = FromQFont(font);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(back.lfUnderline, 1);
    EXPECT_EQ(back.FaceName(), "Arial");

    // A font sized in points takes its pixels from the resolution: 10 pt at 96 dpi.
    EXPECT_EQ(FromQFont(QFont("Arial", 10), 96).lfHeight, -13);
    // 10 pt is 10 * 120 / 72 = 16.67 pixels, which rounds to 17; at 96 dpi it is 13.33, which
    // rounds to 13.
    EXPECT_EQ(FromQFont(QFont("Arial", 10), 120).lfHeight, -17);

    // A positive height is the whole line: the character comes out smaller, the line as asked.
    platform::LOGFONT cell = lf;
    cell.lfHeight = 20;
    const QFont byCell = ToQFont(cell);
    EXPECT_LE(byCell.pixelSize(), 20);
    // The line height depends on the font the machine supplies for Arial, so anything from 18 to
    // 22 passes.
    EXPECT_NEAR(QFontMetrics(byCell).height(), 20, 2);

    platform::LOGFONT huge;
    // The magnitude 2147483648 does not fit in a signed 32-bit integer, so the sign cannot simply
    // be flipped as it can for -13.
    huge.lfHeight = INT32_MIN; // nonsense from a file still gives a usable font
    EXPECT_GT(ToQFont(huge).pixelSize(), 0);
}

TEST(ImageList, CutsAStripIntoEqualPicturesWithOneTransparentColour)
{
    App();
    // Three 4x4 pictures: red, green, blue, each with a white corner pixel; 2 columns too many.
    QImage strip(14, 4, QImage::Format_RGB32);
    // Columns 0-3 are red, 4-7 green and 8-11 blue. Columns 12 and 13 would give index 3, past the
    // end of the array, so std::min holds them at blue.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int x = 0; x < 14; ++x)
        for (int y = 0; y < 4; ++y)
            strip.setPixel(x, y, colours[std::min(x / 4, 2)]);
    for (int i = 0; i < 3; ++i)
        strip.setPixel(i * 4, 0, qRgb(255, 255, 255));

    ImageList list(4, 4);
    // 14 / 4 gives three whole pictures and the two columns left over are dropped. The result is
    // the index of the first picture added, here 0.
    EXPECT_EQ(list.Add(strip, RGB(255, 255, 255)), 0);
    EXPECT_EQ(list.Count(), 3);
    // Eight columns hold two pictures, which take indices 3 and 4. No transparent colour is passed
    // this time, which matters for the Image(3) check further down.
    EXPECT_EQ(list.Add(strip.copy(0, 0, 8, 4)), 3) << "later strips are appended";
    EXPECT_EQ(list.Count(), 5);
    // Three columns hold no whole picture, so nothing is added and -1 is returned in place of an
    // index.
    EXPECT_EQ(list.Add(strip.copy(0, 0, 3, 4)), -1) << "narrower than one picture";

    RECT r;
    // Pictures lie side by side in the list, so picture 2 spans 2 * 4 = 8 up to 12, with the right
    // edge exclusive.
    ASSERT_TRUE(list.GetImageRect(2, &r));
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 12);
    EXPECT_EQ(r.bottom, 4);
    // Five pictures were added, so 4 is the last valid index; 5 and -1 are the nearest values
    // outside the range.
    EXPECT_FALSE(list.GetImageRect(5, &r));
    EXPECT_FALSE(list.GetImageRect(-1, &r));

    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(qRgb(10, 20, 30));
    {
        // The inner block ends the painter before the canvas pixels are read.
        QPainter p(&canvas);
        // Picture 1 is the green one. Drawn at 2,2 it covers columns and rows 2 to 5: pixel 2,2 is
        // its masked corner, 3,2 is plain green, and 1,1 lies just outside.
        EXPECT_TRUE(list.Draw(p, 1, 2, 2));
        EXPECT_FALSE(list.Draw(p, 9, 0, 0));
    }
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(10, 20, 30)) << "the white corner is transparent";
    EXPECT_EQ(canvas.pixel(3, 2), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(10, 20, 30));
    EXPECT_EQ(list.Image(3).pixel(0, 0), qRgb(255, 255, 255)) << "added without a mask: kept";

    ImageList empty;
    // A zero width is refused, and the list is then still without a picture size, so the Add that
    // follows has nothing to cut by and returns -1.
    EXPECT_FALSE(empty.Create(0, 16));
    EXPECT_EQ(empty.Add(strip), -1);
}

TEST(KeyCodes, QtKeysMapToWindowsCodes)
{
    // A Qt key with its modifiers and the Windows code expected for it; a code of 0 means the key
    // has no counterpart in the mapping.
    struct Row
    {
        int qt;
        Qt::KeyboardModifiers mods;
        int vk;
    };
    // The Windows code names the key and not the character typed: '%' with Shift is still the '5'
    // key. The keypad modifier separates keys that share a Qt code, so Key_5 gives '5' or
    // VK_NUMPAD0 + 5, and Key_Plus gives VK_OEM_PLUS or VK_ADD. Both Enter keys give VK_RETURN.
    const Row rows[] = {
        {Qt::Key_A, Qt::NoModifier, 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_5, Qt::NoModifier, '5'},
        {Qt::Key_Percent, Qt::ShiftModifier, '5'},
        {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD0 + 5},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD},
        {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN},
        {Qt::Key_Return, Qt::NoModifier, VK_RETURN},
        {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
        {Qt::Key_F2, Qt::NoModifier, VK_F2},
        {Qt::Key_F12, Qt::NoModifier, 0x7B},
        {Qt::Key_PageUp, Qt::NoModifier, VK_PRIOR},
        {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT},
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT},
        {Qt::Key_Down, Qt::NoModifier, VK_DOWN},
        {Qt::Key_Delete, Qt::NoModifier, VK_DELETE},
        {Qt::Key_Insert, Qt::NoModifier, VK_INSERT},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE},
        {Qt::Key_Control, Qt::ControlModifier, VK_CONTROL},
        {Qt::Key_Semicolon, Qt::NoModifier, VK_OEM_1},
        {Qt::Key_BracketLeft, Qt::NoModifier, VK_OEM_4},
        {Qt::Key_VolumeUp, Qt::NoModifier, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(WindowsKeyCode(r.qt, r.mods), r.vk) << std::hex << r.qt;

    // The overload for events must take the modifiers from the event as well as the key; from the
    // key alone this would be the '7' of the main block.
    QKeyEvent keypad(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, "7");
    EXPECT_EQ(WindowsKeyCode(keypad), VK_NUMPAD0 + 7);

    // Round trip: each Windows code goes to a Qt key and must come back unchanged.
    for (int vk : {int('A'), int('0'), int(VK_F1), int(VK_TAB), int(VK_RETURN), int(VK_SPACE), int(VK_HOME),
                   int(VK_DELETE), int(VK_OEM_COMMA), int(VK_MULTIPLY)})
    {
        const int qt = QtKeyFromWindows(vk);
        // The Qt key alone does not say that it came from the keypad, so the modifier is supplied
        // again for codes in the keypad range. Of the codes listed, VK_MULTIPLY is the one that
        // needs it.
        const Qt::KeyboardModifiers mods =
            vk >= VK_NUMPAD0 && vk <= VK_DIVIDE ? Qt::KeypadModifier : Qt::NoModifier;
        EXPECT_EQ(WindowsKeyCode(qt, mods), vk) << std::hex << vk;
    }
    EXPECT_EQ(QtKeyFromWindows(0xFF), int(Qt::Key_unknown));
}

TEST(KeyCodes, AutoRepeatPairsFoldIntoOneHeldKey)
{
    using T = KeyRepeatFolder::Transition;
    // One folder serves the whole test and remembers held keys and release times, so the steps
    // below depend on their order.
    KeyRepeatFolder folder;
    // X11 with detectable repeat: the pairs carry the auto-repeat mark.
    EXPECT_EQ(folder.Classify(true, Qt::Key_Left, false), T::Down);
    // A release marked as auto-repeat is not a real one: the key stays held, and the press that
    // follows it is therefore a Repeat and not a second Down.
    EXPECT_EQ(folder.Classify(false, Qt::Key_Left, true), T::Ignore);
    EXPECT_EQ(folder.Classify(true, Qt::Key_Left, true), T::Repeat);
    EXPECT_TRUE(folder.IsHeld(Qt::Key_Left));
    EXPECT_EQ(folder.Classify(false, Qt::Key_Left, false), T::Up);
    EXPECT_FALSE(folder.IsHeld(Qt::Key_Left));
    // A second press without a release between counts as a repeat; a stray release is dropped.
    EXPECT_EQ(folder.Classify(true, Qt::Key_Up, false), T::Down);
    EXPECT_EQ(folder.Classify(true, Qt::Key_Up, false), T::Repeat);
    // Key_Right was never pressed, so there is nothing to release. Key_Up is still held at this
    // point.
    EXPECT_EQ(folder.Classify(false, Qt::Key_Right, false), T::Ignore);
    // Reset forgets that Key_Up is held, which turns its release into a stray one.
    folder.Reset();
    EXPECT_EQ(folder.Classify(false, Qt::Key_Up, false), T::Ignore);

    // A press from before the key's last release (its repeat pair split and overtaken) is
    // dropped; the halves of one pair share their time; the times wrap.
    EXPECT_EQ(folder.Classify(true, Qt::Key_Down, false, 0xFFFFFF00ul), T::Down);
    EXPECT_EQ(folder.Classify(false, Qt::Key_Down, false, 0xFFFFFF40ul), T::Up);
    // The key is already up, so this release is ignored, yet its time still counts as the key's
    // last release. That is why the press at 0xFFFFFF40 on the next line is too old, while the
    // later one at 0xFFFFFF80, equal to the last release, is accepted.
    EXPECT_EQ(folder.Classify(false, Qt::Key_Down, false, 0xFFFFFF80ul), T::Ignore);
    EXPECT_EQ(folder.Classify(true, Qt::Key_Down, false, 0xFFFFFF40ul), T::Ignore);
    EXPECT_FALSE(folder.IsHeld(Qt::Key_Down));
    EXPECT_EQ(folder.Classify(true, Qt::Key_Down, false, 0xFFFFFF80ul), T::Down);
    // On a clock that wraps at 32 bits, 0x20 is 0xA0 = 160 ticks after 0xFFFFFF80, although it is
    // the smaller number. The press at the same time 0x20 must then count as new.
    EXPECT_EQ(folder.Classify(false, Qt::Key_Down, false, 0x20ul), T::Up);
    EXPECT_EQ(folder.Classify(true, Qt::Key_Down, false, 0x20ul), T::Down);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    // The last argument sets the auto-repeat mark, which the event overload has to pass on for
    // this release to be ignored.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QString(), true);
    EXPECT_EQ(folder.Classify(press), T::Down);
    EXPECT_EQ(folder.Classify(repeatRelease), T::Ignore);
}

TEST(QtPrompts, TheFontDialogGivesBackFontColourAndSize)
{
    App();
    platform::FontChoice start;
    start.Flags = platform::CF_SCREENFONTS | platform::CF_EFFECTS | platform::CF_INITTOLOGFONTSTRUCT;
    start.Font.lfHeight = -13;
    start.Font.SetFaceName("Arial");
    start.Colour = RGB(0, 0, 255);
    FontColourDialog dialog(start);
    // The colour button is found by its object name, so the dialog must keep the name "colour" for
    // this check and the one at the end of the test.
    EXPECT_NE(dialog.findChild<QWidget*>("colour"), nullptr);
    platform::FontChoice c = dialog.Choice();
    EXPECT_EQ(c.Colour, RGB(0, 0, 255));
    // The caller's flags come back unchanged with the choice.
    EXPECT_EQ(c.Flags, start.Flags);
    dialog.SetSelectedColour(QColor(255, 0, 0));
    QFont f("Arial");
    f.setPixelSize(16);
    dialog.SetSelectedFont(f);
    c = dialog.Choice();
    EXPECT_EQ(c.Colour, RGB(255, 0, 0));
    EXPECT_EQ(c.Font.lfHeight, -16);
    // Tenths of a point: pixels * 720 / dpi, in whole numbers. At 96 dpi, 16 pixels give 120,
    // which is 12 pt. The dialog's own resolution is used because it differs between screens.
    EXPECT_EQ(c.PointSizeTenths, 16 * 720 / dialog.logicalDpiY());

    platform::FontChoice plain;
    plain.Flags = platform::CF_SCREENFONTS; // no effects: no colour button
    FontColourDialog noColour(plain);
    EXPECT_EQ(noColour.findChild<QWidget*>("colour"), nullptr);
}

// Esc anywhere in the font window closes it as Cancel does; the chooser inside it stays whole.
TEST(QtPrompts, EscInTheFontDialogClosesItAsCancel)
{
    App();
    platform::FontChoice start;
    start.Flags = platform::CF_SCREENFONTS | platform::CF_EFFECTS;
    FontColourDialog dialog(start);
    // Neither Rejected (0) nor Accepted (1), so the check below also proves that the finished
    // signal arrived.
    int result = -1;
    QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
    dialog.show();
    // The key goes to a line edit inside the nested QFontDialog, the deepest place it can start
    // from. A QDialog rejects itself on Esc, so the nested one could otherwise take the key and
    // vanish while the outer window stayed open.
    auto* inner = dialog.findChild<QFontDialog*>()->findChild<QLineEdit*>();
    ASSERT_NE(inner, nullptr);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(inner, &esc);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(result, QDialog::Rejected);
    // With the outer window closed isVisible would be false in any case. isVisibleTo asks whether
    // the chooser would show if its window did, so it detects a chooser that was hidden on its
    // own.
    EXPECT_TRUE(dialog.findChild<QFontDialog*>()->isVisibleTo(&dialog));
}

TEST(QtPrompts, APrintChoiceWithAFileSetsUpAPdfPrinter)
{
    App();
    platform::PrintChoice choice;
    // The file name is what selects PDF output; nothing else in the choice asks for it. No
    // painting starts on the printer, so the test leaves no grid.pdf behind.
    choice.OutputFile = "grid.pdf";
    choice.Copies = 3;
    choice.Colour = false;
    QPrinter printer;
    ApplyPrintChoice(choice, printer);
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), "grid.pdf");
    EXPECT_EQ(printer.colorMode(), QPrinter::GrayScale);
    // Reading into a fresh choice shows that the file name and the grey setting come from the
    // printer and not from the choice applied above.
    platform::PrintChoice back;
    ReadPrintChoice(printer, back);
    EXPECT_EQ(back.OutputFile, "grid.pdf");
    EXPECT_FALSE(back.Colour);
}

// The balloon of a right click stays while the mouse moves and goes with the next click or
// key; the right click that asked for it (which the control's parent sees too) does not close
// it, and the click or key that closes it still reaches its widget.
TEST(QtPrompts, TheHelpBalloonStaysUntilTheNextClickOrKey)
{
    App();
    InstallQtPrompts();
    // Stands in for a control that asks for help on a right click, and counts the presses and keys
    // that reach it, so the test can tell whether closing the balloon swallowed the event.
    struct Control : QWidget
    {
        using QWidget::QWidget;
        int presses = 0, keys = 0;
        void mousePressEvent(QMouseEvent* e) override
        {
            ++presses;
            if (e->button() == Qt::RightButton)
                platform::ShowHelpBalloon({40, 50}, "Cycle Start runs the program.");
            e->ignore(); // on to the parent, as a control's default handling does
        }
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    };
    QWidget window;
    // The window owns the control and deletes it. A child made before show() becomes visible
    // together with its parent.
    auto* control = new Control(&window);
    control->resize(50, 20);
    window.show();
    HelpBalloon& balloon = HelpBalloon::Instance();
    // Sends one whole click to the control. sendEvent delivers at once, and processEvents then
    // runs whatever the click posted, so the balloon's state is settled on return. The release
    // carries NoButton as its button state because no button is down any more.
    auto press = [&](Qt::MouseButton button)
    {
        const QPointF at(5, 5);
        QMouseEvent down(QEvent::MouseButtonPress, at, control->mapToGlobal(at), button, button,
                         Qt::NoModifier);
        QApplication::sendEvent(control, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), button, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(control, &up);
        QApplication::processEvents();
    };

    press(Qt::RightButton);
    // An ASSERT, since the later checks that the balloon stays or closes mean nothing unless it
    // was shown first.
    ASSERT_TRUE(balloon.isVisible());
    EXPECT_EQ(balloon.text(), "Cycle Start runs the program.");
    // Still inside the 50 x 20 control, so this is a plain move over the same widget with no
    // button down.
    const QPointF away(30, 15);
    QMouseEvent move(QEvent::MouseMove, away, control->mapToGlobal(away), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &move);
    QApplication::processEvents();
    EXPECT_TRUE(balloon.isVisible()) << "the balloon went with a mouse move";

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(control, &key);
    EXPECT_FALSE(balloon.isVisible()) << "a key did not close the balloon";
    // Exactly one: the key that closed the balloon was passed on to the control, and passed on
    // once.
    EXPECT_EQ(control->keys, 1);

    press(Qt::RightButton);
    ASSERT_TRUE(balloon.isVisible());
    // Taken after the second right click, so the difference below counts the left click alone.
    const int presses = control->presses;
    press(Qt::LeftButton);
    EXPECT_FALSE(balloon.isVisible()) << "a click did not close the balloon";
    EXPECT_EQ(control->presses, presses + 1);
}
