// The engine-configuration sheet driven as a machine builder drives it: clicks and typing
// on controls and grid cells found by their numbers, then OK, Apply, Cancel or a page
// change; what the profile file then holds, and what a new engine built from that file
// (a restart) holds in its records.

#include "dialogs/ConfigSheet.h"
#include "dialogs/KeyCapture.h"
#include "dialogs/MachineDialogs.h"
#include "dialogs/PortsPage.h"
#include "dialogs/SignalPages.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

#include <initializer_list>
#include <memory>
#include <utility>

using namespace config;
using corvane::CGridCtrl;

using namespace config_test;

namespace
{
// The sheet with the five pages, shown and active, on the page given.
struct Sheet
{
    // With a font, the sheet and its pages are shown in it.
    explicit Sheet(Machine& m, int page = 0, const QFont* font = nullptr)
    {
        // The order of adding fixes the page numbers used by the tests: 0 ports, 1 motor outputs,
        // 2 inputs, 3 outputs, 4 encoders.
        sheet.AddPage(new PropPorts(m.E()));
        sheet.AddPage(new MotorOuts(m.E()));
        sheet.AddPage(new InputSignals(m.E()));
        sheet.AddPage(new OutputSignals(m.E()));
        sheet.AddPage(new Encoders(m.E()));
        // The font is set once the pages are in and before the sheet is shown, so that they are
        // laid out with it.
        if (font) sheet.setFont(*font);
        ShowActive(sheet);
        sheet.Tabs()->setCurrentIndex(page);
    }
    ConfigPage& Page(int i) { return *sheet.Page(i); }
    // The cast is not checked, so the number must be that of a grid page; the tests pass 1 to 4
    // and reach page 0 through Page().
    CGridCtrl& Grid(int page) { return static_cast<GridPage&>(Page(page)).Grid(); }
    void Ok() { Click(sheet, "Ok"); }
    void Cancel() { Click(sheet, "Cancel"); }
    MyConfSheet sheet;
};
} // namespace

TEST(ConfigText, AddressesBytesAndDecimalsAreReadOrRefused)
{
    // Addresses are hexadecimal with or without 0x: 378 is 3*256 + 7*16 + 8 = 888. Blanks around
    // the number and leading zeros are accepted, but a blank or a stray letter inside it refuses
    // the whole text.
    struct
    {
        const char* text;
        int address; // -1 refused
    } addresses[] = {{"378", 888}, {"0x378", 888}, {"0X378", 888}, {" 0x3bc ", 956}, {"ffff", 0xFFFF},
                     {"0", 0},     {"00378", 888}, {"37G8", -1},   {"", -1},         {"x1", -1},
                     {"0x", -1},   {"10000", -1},  {"123456", -1}, {"-1", -1},       {"3 78", -1}};
    // An accepted address lies between 0 and 65535, so -1 can stand for a refusal.
    for (const auto& c : addresses)
        EXPECT_EQ(ParsePortAddress(c.text).value_or(-1), c.address) << c.text;

    // Unlike an address, a byte is taken from the digits at the front: "17abc" gives 17, "1e999"
    // stops at the e and gives 1, and text without digits gives 0. A number outside 0 to 255 is
    // refused.
    struct
    {
        const char* text;
        int byte; // -1 refused
    } bytes[] = {{"17abc", 17},
                 {"abc", 0},
                 {"", 0},
                 {"255", 255},
                 {"256", -1},
                 {"-1", -1},
                 {"99999999999999999999999", -1},
                 {"nan", 0},
                 {"1e999", 1},
                 {" 15 ", 15}};
    for (const auto& c : bytes)
    {
        auto v = ByteFromText(c.text);
        // The cast to int lets the byte be compared with -1, which no byte can equal.
        EXPECT_EQ(v ? int(*v) : -1, c.byte) << c.text;
    }

    // Comma and point both serve as the decimal sign, and trailing text is ignored. What is
    // refused is a result that is not finite, such as "1e999", which overflows a double.
    struct
    {
        const char* text;
        double value; // NaN refused
    } decimals[] = {
        {"2540", 2540},   {"1,5", 1.5},          {"1.5", 1.5},          {"2000abc", 2000},      {"abc", 0},
        {"-3.25", -3.25}, {"nan", std::nan("")}, {"inf", std::nan("")}, {"1e999", std::nan("")}};
    for (const auto& c : decimals)
    {
        auto v = DecimalFromText(c.text);
        // NaN equals nothing, not even itself, so the expected refusals need their own branch.
        if (std::isnan(c.value))
            EXPECT_FALSE(v.has_value()) << c.text;
        else
            EXPECT_EQ(v.value_or(-999), c.value) << c.text;
    }
    // A number too large for 32 bits stops at the upper limit instead of wrapping.
    EXPECT_EQ(IntFromText("99999999999"), INT32_MAX);

    // The stored form keeps a point after a whole number, uses three exponent digits, and has
    // enough digits to read the same double back: 1000/60 becomes 16.666666666666668. NaN is
    // stored as zero.
    struct
    {
        double value;
        const char* text;
    } settings[] = {{20, "20."}, {0.0025, "2.5e-003"}, {1000.0 / 60, "16.666666666666668"},
                    {0, "0."},   {std::nan(""), "0."}, {-1.5, "-1.5"}};
    for (const auto& c : settings)
        EXPECT_EQ(SettingText(c.value), c.text) << c.value;
}

TEST(PortsPage, ShowsTheProfileAndWritesItOnOk)
{
    // The profile holds addresses in decimal and the page shows them in hexadecimal: 956 is 0x3bc
    // and 632 is 0x278.
    Machine m({{"Port1Add", "956"},
               {"Port2Add", "632"},
               {"Port2On", "0"},
               {"Serial", "1"},
               {"SerialServo", "1"},
               {"ModPlug", "1"},
               {"USBINPUTS", "7"},
               {"PulseSpeed", "2"}});
    Sheet s(m);
    auto& page = s.Page(0);
    EXPECT_EQ(Control<QLineEdit>(page, "568")->text(), "0x3bc");
    EXPECT_EQ(Control<QLineEdit>(page, "569")->text(), "0x278");
    EXPECT_TRUE(Control<QRadioButton>(page, "327")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(page, "1040")->isChecked());
    // Filling the controls from the profile must not count as an edit, or Apply would be enabled
    // on an untouched page.
    EXPECT_FALSE(s.sheet.ApplyButton()->isEnabled());

    // Max-CL while MaxNC-10 is on: only Max-CL stays, and the bytes change at the click.
    Click(page, "678");
    EXPECT_EQ(m.B().MaxNC10, 1);
    Click(page, "660");
    EXPECT_EQ(m.B().MaxCL, 1);
    EXPECT_EQ(m.B().MaxNC10, 0);
    EXPECT_FALSE(Control<QCheckBox>(page, "678")->isChecked());
    EXPECT_TRUE(s.sheet.ApplyButton()->isEnabled());

    // Blanks and a capital X are accepted; 0X37 is stored as 55.
    Control<QLineEdit>(page, "569")->setText(" 0X37 ");
    Click(page, "1252");
    s.Ok();
    EXPECT_EQ(m.P().GetInt("Preferences", "Port1Add", 0), 956);
    EXPECT_EQ(m.P().GetInt("Preferences", "Port2Add", 0), 0x37);
    // The starting profile has both serial modes on, a state the page does not let stand when it
    // saves.
    EXPECT_EQ(m.FileKey("SerialServo"), "0") << "both serial modes on: servo feedback goes";
    EXPECT_EQ(m.FileKey("Serial"), "1");
    EXPECT_EQ(m.FileKey("PulseSpeed"), "1");
    EXPECT_EQ(m.FileKey("MaxCL"), "1");
    EXPECT_EQ(m.FileKey("MaxNC10"), "0");
    // A key set in the profile and not touched here comes through the save unchanged.
    EXPECT_EQ(m.FileKey("USBINPUTS"), "7");
    // GeckoMode was not in the starting profile, so its 0 shows that the save writes unticked
    // boxes too.
    EXPECT_EQ(m.FileKey("GeckoMode"), "0");
    EXPECT_EQ(m.E().PulseSpeed, 2) << "the running kernel keeps its speed";

    // The restart reads the new speed and the addresses into the driver block.
    m.Restart();
    EXPECT_EQ(m.P().GetInt("Preferences", "PulseSpeed", -1), 1);
    // The driver block gets the typed address from the profile as the engine starts.
    EXPECT_EQ(m.B().Port2Address, 0x37);
    EXPECT_EQ(m.B().MaxCL, 1);
}

TEST(PortsPage, EqualAddressesWriteNothingAndAnUnofferedSpeedIsKept)
{
    // Both ports have address 888. Port 2 is off, yet the page still refuses the pair.
    Machine m({{"Port1Add", "888"}, {"Port2Add", "888"}, {"Port2On", "0"}, {"PulseSpeed", "5"}});
    {
        platform::ScriptedResponder boxes;
        Sheet s(m);
        // "Port1On" missing: the page offers port 1 on, while the reload reads it as off.
        EXPECT_TRUE(Control<QCheckBox>(s.Page(0), "1039")->isChecked());
        EXPECT_EQ(m.B().Port1On, 0);
        // These are the three speed choices. The stored index 5 matches none of them, so none may
        // be checked.
        for (const char* id : {"570", "1252", "327"})
            EXPECT_FALSE(Control<QRadioButton>(s.Page(0), id)->isChecked()) << id;
        s.Ok();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please make Port 1 address differant from Port2"});
        EXPECT_TRUE(s.sheet.isVisible()) << "a refused page keeps the sheet open";
        EXPECT_EQ(m.FileKey("Serial"), "<none>");
        EXPECT_EQ(m.FileKey("Port1On"), "<none>");
    }
    {
        Sheet s(m);
        // With 0x278, which is 632, the addresses differ and the same page can be saved.
        Control<QLineEdit>(s.Page(0), "569")->setText("0x278");
        s.Ok();
        EXPECT_EQ(m.FileKey("PulseSpeed"), "5") << "no radio checked: the stored index stays, never -1";
        EXPECT_EQ(m.FileKey("Port2Add"), "632");
    }
}

TEST(PortsPage, AnAddressThatIsNoHexNumberIsRefusedAndTheStoredOneStays)
{
    Machine m({{"Port1Add", "888"}, {"Port2Add", "632"}, {"Port2On", "0"}});
    // Each text breaks the address rule in its own way: a letter that is no hex digit, nothing
    // typed, a prefix without digits, a value above FFFF, a sign, or a blank inside.
    for (const char* typed : {"37Z", "", "xyz", "0x", "12345", "-378", "3 78"})
    {
        platform::ScriptedResponder boxes;
        Sheet s(m);
        auto& page = s.Page(0);
        auto* address = Control<QLineEdit>(page, "568");
        address->setText(typed);
        // Port 2 goes from off to on, which shows later that the refusal of one field does not
        // hold back the others.
        Click(page, "1040"); // the rest of the page is stored
        s.Ok();
        // Exactly one box must have come, and this is asserted before its text is read.
        ASSERT_EQ(boxes.Boxes().size(), 1u) << typed;
        EXPECT_EQ(boxes.Boxes()[0].Text, std::string("端口 #1: \"") + typed +
                                             "\" is refused; it must be a hexadecimal number from 0 to FFFF. "
                                             "The stored value 0x378 stays.");
        EXPECT_EQ(boxes.Boxes()[0].Caption, " 端口设置和轴向选择");
        EXPECT_EQ(address->text(), "0x378");
        EXPECT_EQ(m.FileKey("Port1Add"), "888") << typed;
        EXPECT_EQ(m.FileKey("Port2On"), "1") << typed;
        // The next start drives port 1 at its stored address.
        m.Restart();
        EXPECT_EQ(m.B().Port1Address, 888) << typed;
        EXPECT_EQ(m.B().Port2On, 1);
        // Port 2 is turned off again in the profile, so that the click in the next round turns it
        // on. Left at 1, that click would turn it off.
        m.P().WriteInt("Preferences", "Port2On", 0);
    }
    // "278Q" is not port 2's 0x278 cut short: the stored 0x378 stays, so the addresses
    // differ and the page is stored.
    {
        platform::ScriptedResponder boxes;
        Sheet s(m);
        Control<QLineEdit>(s.Page(0), "568")->setText("278Q");
        Click(s.Page(0), "1040");
        s.Ok();
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(m.FileKey("Port1Add"), "888");
        EXPECT_EQ(m.FileKey("Port2Add"), "632");
        EXPECT_EQ(m.FileKey("Port2On"), "1");
    }
}

TEST(PortsPage, ServoFeedbackNeedsTheAccessCode)
{
    Machine m({{"Serial", "1"}});
    Sheet s(m);
    auto& page = s.Page(0);
    auto* servo = Control<QCheckBox>(page, "1140");
    auto* serial = Control<QCheckBox>(page, "1081");
    // The first code differs from the accepted one in case alone, so the comparison must heed
    // case. The accepted code comes last and leaves servo feedback on for the check after the
    // loop.
    struct
    {
        const char* code; // nullptr: the prompt is cancelled
        bool on;
    } cases[] = {{"qm5830", false}, {nullptr, false}, {"QM5830", true}};
    for (const auto& c : cases)
    {
        // The password prompt answers once it shows: the code and OK, or Cancel.
        QTimer::singleShot(0,
                           [c]
                           {
                               QWidget* prompt = QApplication::activeModalWidget();
                               ASSERT_NE(prompt, nullptr);
                               ASSERT_EQ(prompt->objectName(), "267");
                               if (c.code) Control<QLineEdit>(*prompt, "541")->setText(c.code);
                               Click(*prompt, c.code ? "1" : "639");
                           });
        // setChecked gives the starting state without the clicked signal; the real click on 1140
        // then opens the prompt.
        serial->setChecked(true);
        servo->setChecked(false);
        Click(page, "1140");
        EXPECT_EQ(servo->isChecked(), c.on) << (c.code ? c.code : "cancelled");
        EXPECT_FALSE(serial->isChecked()) << "servo feedback clears event-driven serial in every case";
    }
    // After the accepted code servo feedback is on and serial is off, so this click tests the
    // exclusion the other way round.
    Click(page, "1081");
    EXPECT_FALSE(servo->isChecked()) << "event-driven serial clears servo feedback";
}

TEST(MotorOutsPage, FlipsAtOnceAndIsStoredByOkOnly)
{
    Machine m({{"Motor0Active", "1"},
               {"Motor0StepPin", "2"},
               {"Motor0DirPin", "3"},
               {"Motor0StepPort", "1"},
               {"Motor0DirPort", "1"},
               {"Motor1DirNeg", "1"}});
    Sheet s(m, 1);
    CGridCtrl& g = s.Grid(1);
    // Row 0 holds the headings, so motor n is in row n + 1. Image 1 is the set mark, image 0 the
    // cleared one.
    EXPECT_EQ(g.GetItemText(1, 2), "2");
    EXPECT_EQ(g.GetItemImage(1, 1), 1);
    EXPECT_EQ(g.GetItemImage(2, 4), 1);

    // The flip below proves something only if the axis starts disabled.
    ASSERT_EQ(m.B().Axes[2].Enabled, 0);
    ClickCell(g, 3, 1); // "Z Axis" enabled
    EXPECT_EQ(m.B().Axes[2].Enabled, 1) << "the record flips at the click";
    EXPECT_EQ(g.GetItemImage(3, 1), 1);
    {
        // A pin that is not a whole number from 0 to 255 is refused aloud, the cell shows
        // what it held (no low-byte wrap of 300 onto pin 44).
        platform::ScriptedResponder r;
        TypeCell(g, 3, 2, "17abc");
        TypeCell(g, 3, 3, "300");
        EXPECT_EQ(g.GetItemText(3, 2), "0");
        EXPECT_EQ(g.GetItemText(3, 3), "0");
        const auto said = r.Texts();
        ASSERT_EQ(said.size(), 2u);
        for (const std::string& t : said)
            EXPECT_NE(
                t.find("is refused; it must be a whole number from 0 to 255. The stored value 0 stays."),
                std::string::npos)
                << t;
        // The message must begin with the name of the row, here without the blanks that pad it in
        // the grid.
        EXPECT_EQ(said[1].find(g.GetItemText(3, 0).trimmed().toStdString()), 0u) << said[1];
        EXPECT_NE(said[1].find("\"300\""), std::string::npos) << said[1];
    }
    TypeCell(g, 3, 2, "17");
    // Column 6 is the step port; the pin 17 above and this port are edits not yet in the file.
    TypeCell(g, 3, 6, "1");
    {
        // A refusal tells the pin typed and not stored yet from the stored one.
        platform::ScriptedResponder r;
        // The cell falls back to the pending 17 and not to the stored 0, and the message names
        // both.
        TypeCell(g, 3, 2, "300");
        EXPECT_EQ(g.GetItemText(3, 2), "17");
        ASSERT_EQ(r.Texts().size(), 1u);
        EXPECT_NE(r.Texts()[0].find("It keeps 17, which is not stored yet; the stored value is 0."),
                  std::string::npos)
            << r.Texts()[0];
    }

    // Leaving the page stores nothing: the sheet's edits are dropped or stored as one.
    s.sheet.Tabs()->setCurrentIndex(2);
    s.sheet.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(m.FileKey("Motor2Active"), "<none>");
    {
        platform::ScriptedResponder r;
        // The answer is queued before Cancel raises the question. No drops the edits, including
        // the axis already flipped in the record.
        r.Answer(platform::IDNO);
        s.Cancel();
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"});
    }
    EXPECT_EQ(m.FileKey("Motor2Active"), "<none>") << "dropped with the sheet";
    // The click changed the engine's record itself, so dropping the sheet is not enough; reading
    // the profile again restores it.
    m.E().LoadIoConfig(); // as the menu command does after the sheet
    EXPECT_EQ(m.B().Axes[2].Enabled, 0) << "the flip is taken back";

    // The same edits are made on a new sheet, this time ended by OK, so the two outcomes can be
    // compared.
    Sheet again(m, 1);
    ClickCell(again.Grid(1), 3, 1);
    TypeCell(again.Grid(1), 3, 2, "17");
    TypeCell(again.Grid(1), 3, 6, "1");
    {
        platform::ScriptedResponder r;
        TypeCell(again.Grid(1), 3, 2, "300");
        ASSERT_EQ(r.Texts().size(), 1u);
        EXPECT_NE(r.Texts()[0].find("It keeps 17, which is not stored yet; the stored value is 0."),
                  std::string::npos)
            << r.Texts()[0];
    }
    Click(again.sheet, "Ok");
    EXPECT_EQ(m.FileKey("Motor2Active"), "1");
    // The pending 17 is stored; the refused 300 typed after it leaves no trace.
    EXPECT_EQ(m.FileKey("Motor2StepPin"), "17");
    // The direction pin was not typed in this sheet, so the record's 0 is written.
    EXPECT_EQ(m.FileKey("Motor2DirPin"), "0");
    EXPECT_EQ(m.FileKey("Motor2StepPort"), "1");

    m.Restart();
    EXPECT_EQ(m.B().Axes[2].Enabled, 1);
    EXPECT_EQ(m.B().Axes[2].StepPin, 17);
    EXPECT_EQ(m.B().Axes[2].StepPort, 1);
    // The motors that were not edited keep the values they had in the starting profile.
    EXPECT_EQ(m.B().Axes[0].DirPin, 3);
    EXPECT_EQ(m.B().Axes[1].DirNeg, 1);
}

TEST(MotorOutsPage, ARefusedPinTypedJustBeforeOkKeepsTheRecord)
{
    Machine m({{"Motor0StepPin", "2"}});
    Sheet s(m, 1);
    CGridCtrl& g = s.Grid(1);
    // Put into the cell directly (a paste): the save refuses it and shows the record again.
    for (const char* bad : {"256", "-1", "99999999999999999999"})
    {
        // Setting the text directly skips the check made when an edit ends, so the save has to
        // catch the bad pin itself. It puts 2 back, which gives the next round the same start.
        g.SetItemText(1, 2, bad);
        s.sheet.OnApply();
        EXPECT_EQ(m.B().Axes[0].StepPin, 2) << bad;
        EXPECT_EQ(g.GetItemText(1, 2), "2") << bad;
        EXPECT_EQ(m.FileKey("Motor0StepPin"), "2") << bad;
    }
}

TEST(InputSignalsPage, SavesOnOkAndTheReloadKeepsEStopActive)
{
    // Input n is in row n + 1, so input 22 is read from row 23 below.
    Machine m({{"Input22Active", "1"}, {"Input22Port", "1"}, {"Input22Pin", "15"}, {"Input22Neg", "1"}});
    Sheet s(m, 2);
    CGridCtrl& g = s.Grid(2);
    EXPECT_EQ(g.GetItemText(23, 3), "15");
    EXPECT_EQ(g.GetItemImage(23, 4), 1);
    ASSERT_EQ(m.B().Inputs[InEStop].Active, 1);
    // Row 26 is input 25, the EStop signal. The page lets it be switched off; the reload further
    // down is what turns it on again.
    ClickCell(g, 26, 1); // EStop off
    EXPECT_EQ(m.B().Inputs[InEStop].Active, 0);
    ClickCell(g, 1, 5); // X++ emulated
    TypeCell(g, 1, 2, "2");
    TypeCell(g, 1, 3, "12");
    EXPECT_FALSE(g.IsCellEditable(1, 6)) << "the hot key is captured, not typed";

    // The hot-key cell runs the key capture and keeps what it returns.
    s.Page(2).findChild<QWidget*>(); // page alive
    // The capture is a replaceable function. This one returns a fixed code at once, so no prompt
    // has to be answered; 32880 is the code of Ctrl+F1.
    static_cast<InputSignals&>(s.Page(2)).CaptureKey = [] { return 32880; };
    ClickCell(g, 46, 6); // "Jog X++    "
    // Gives the event loop a turn, so that work left over from the click is done before the record
    // is read.
    QTest::qWait(1);
    EXPECT_EQ(m.B().Inputs[45].EmuKey, 32880);
    EXPECT_EQ(g.GetItemText(46, 6), "32880");
    // The captured cell must not stay marked as the focus cell.
    EXPECT_FALSE(g.GetFrameFocusCell());

    EXPECT_EQ(m.FileKey("Input0Pin"), "<none>") << "leaving the page or clicking writes nothing";
    s.Ok();
    EXPECT_EQ(m.FileKey("Input25Active"), "0");
    EXPECT_EQ(m.FileKey("Input0Port"), "2");
    EXPECT_EQ(m.FileKey("Input0Pin"), "12");
    EXPECT_EQ(m.FileKey("Input0Emulated"), "1");
    EXPECT_EQ(m.FileKey("Input45EmuKey"), "32880");
    // The file now holds 0 for EStop, yet the record must come back as 1.
    m.E().LoadIoConfig();
    EXPECT_EQ(m.B().Inputs[InEStop].Active, 1) << "the reload forces EStop on";

    m.Restart();
    EXPECT_EQ(m.B().Inputs[0].Port, 2);
    EXPECT_EQ(m.B().Inputs[0].Pin, 12);
    EXPECT_EQ(m.B().Inputs[45].EmuKey, 32880);
    EXPECT_EQ(m.B().Inputs[22].ActiveLow, 1);
}

namespace
{
// The test's own font, from its file: the screenshots do not depend on the fonts of the
// machine the test runs on.
QFont TestFont()
{
    // The static id registers the font once for the whole test program, at the first call. A
    // failure gives -1, which the check below reports.
    static const int id =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    EXPECT_GE(id, 0) << "Liberation Sans is missing: install the Debian package fonts-liberation2";
    // value(0) gives an empty name when the list is empty, where plain indexing would run past its
    // end.
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    // A size in pixels does not change with the screen's resolution, so neither do the row
    // heights.
    font.setPixelSize(12);
    return font;
}

// The text of a picture of one line, as the OCR program reads it: the picture on a margin
// of its own ground, enlarged.
std::string ReadText(const QImage& picture, const std::string& folder)
{
    // Ten pixels are added on each side: a 100 by 20 picture becomes 120 by 40, and 480 by 160
    // once enlarged.
    QImage page(picture.width() + 20, picture.height() + 20, QImage::Format_RGB32);
    // The top left pixel is taken as the ground colour, so it must not belong to a letter or a
    // line.
    page.fill(picture.pixel(0, 0));
    // The painter is a temporary and ends with this statement, so the page is finished before it
    // is converted.
    QPainter(&page).drawImage(10, 10, picture);
    // Each call writes over the same file, which is read before the function returns.
    const QString file = QString::fromStdString(folder + "/line.png");
    page.convertToFormat(QImage::Format_Grayscale8)
        .scaled(page.width() * 4, page.height() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(file);
    QProcess ocr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Limits the OCR program to one OpenMP thread.
    env.insert("OMP_THREAD_LIMIT", "1");
    ocr.setProcessEnvironment(env);
    // Mode 7 treats the picture as a single line of text, and "-" sends the result to standard
    // output.
    ocr.start("tesseract", {file, "-", "--psm", "7"});
    // waitForFinished is false after two minutes and also when the program could not be started,
    // so a missing installation ends here too.
    if (!ocr.waitForFinished(120000) || ocr.exitCode() != 0)
    {
        ADD_FAILURE() << "tesseract did not read the picture (install the Debian packages tesseract-ocr "
                         "and tesseract-ocr-eng): "
                      << ocr.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(ocr.readAllStandardOutput()).trimmed().toStdString();
}

// How many pixels of a colour a picture holds.
int CountColour(const QImage& picture, QRgb colour)
{
    int n = 0;
    // The masks below drop the top byte, which is alpha, so colours are compared by red, green and
    // blue. A blended edge pixel of another shade does not count.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

QImage CellPicture(CGridCtrl& g, int row, int col)
{
    // The row may lie outside the view, so it is scrolled in and the pending events are handled
    // before its rectangle is asked for.
    g.EnsureVisible(row, col);
    QApplication::processEvents();
    corvane::RECT r{};
    EXPECT_TRUE(g.GetCellRect(row, col, &r));
    // A QRect made from two points includes both corners, so right and bottom are taken as the
    // last pixels of the cell.
    const QRect cell(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    // A cell cut off by the edge of the view would give a smaller picture and mislead the pixel
    // counts.
    EXPECT_TRUE(g.viewport()->rect().contains(cell)) << "row " << row << " is not in view";
    return g.viewport()->grab().toImage().copy(cell);
}

// The cell's inside, without the lines and edges drawn round it.
QImage CellInside(CGridCtrl& g, int row, int col)
{
    const QImage cell = CellPicture(g, row, col);
    // Two pixels go on every side, because a grid line left in the picture could be read as a
    // letter.
    return cell.copy(cell.rect().adjusted(2, 2, -2, -2));
}
} // namespace

// The 53 inputs do not fit the page: each row keeps the height its text needs, so that its
// name and its marks are read whole, and the page scrolls to the rows below.
TEST(InputSignalsPage, EveryRowIsReadWholeAndThePageScrolls)
{
    Machine m({{"Input22Active", "1"}, {"Input22Neg", "1"}});
    // The font has to exist before the sheet, which takes it by pointer.
    const QFont font = TestFont();
    Sheet s(m, 2, &font);
    CGridCtrl& g = s.Grid(2);
    QApplication::processEvents();
    EXPECT_TRUE(g.verticalScrollBar()->isVisible());

    // The marks: the green tick and the red cross, every pixel of them.
    const QRgb green = qRgb(0, 150, 0), red = qRgb(200, 0, 0);
    // The pixels of the original images are the measure: a cell with the same count shows its mark
    // uncut.
    const int tick = CountColour(BooleanImages().Image(1), green);
    const int cross = CountColour(BooleanImages().Image(0), red);
    // Without a lower bound a wrong colour would give 0 on both sides, and the comparisons below
    // would pass on nothing.
    ASSERT_GT(tick, 10);
    ASSERT_GT(cross, 10);

    const std::string folder = m.dir.Path();
    EXPECT_EQ(ReadText(CellInside(g, 23, 0), folder), "Probe");
    EXPECT_EQ(CountColour(CellPicture(g, 23, 1), green), tick) << "Enabled";
    EXPECT_EQ(CountColour(CellPicture(g, 23, 4), green), tick) << "Active Low";
    // The profile has no emulated key for this input, so the cross is expected.
    EXPECT_EQ(CountColour(CellPicture(g, 23, 5), red), cross) << "Emulated";

    // Far below the first screenful.
    EXPECT_EQ(ReadText(CellInside(g, 45, 0), folder), "Timing");
    EXPECT_EQ(CountColour(CellPicture(g, 45, 1), red), cross);
    // Reading row 45 must have moved the view, which shows that the page scrolled to reach it.
    EXPECT_GT(g.verticalScrollBar()->value(), 0);
}

TEST(InputAutoSet, AChangedBitSetsTheSignalsPortPinAndPolarity)
{
    Machine m;
    // The changed bits choose port and pin, and the direction chooses the polarity: a falling bit
    // is active low. From 0x18 to 0x10000 bits 3, 4 and 16 change; bit 16 is the highest and
    // rises, giving port 2, pin 2, active high.
    struct
    {
        const char* what;
        int32_t before, after;
        int port, pin, activeLow; // port -1: still searching
    } cases[] = {
        {"bit 3 falls", 0x08, 0x00, 1, 15, 1},
        {"bit 6 rises", 0x00, 0x40, 1, 10, 0},
        {"port 2 pin 9", 0x00, 0x800000, 2, 9, 0},
        {"several bits: the highest stays", 0x18, 0x10000, 2, 2, 0},
        {"bits 24-31 are outside the ports", 0, 0x7F000000, -1, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The signal is cleared for each case, so a value left by the one before cannot pass for a
        // new result.
        m.B().Inputs[22] = DriverInput{};
        AutoSetInput dialog(m.E());
        ASSERT_TRUE(dialog.Opened());
        Control<QComboBox>(dialog, "657")->setCurrentIndex(22);
        // The starting bits are in place before the search begins, because it looks for a change
        // against them.
        m.B().InputBits = c.before;
        Click(dialog, "1264");
        EXPECT_EQ(Control<QLabel>(dialog, "1263")->text(),
                  "Searching for Signal Activation. Press switch or cancel.");
        // A tick with unchanged bits must find nothing and go on searching.
        dialog.OnTimer();
        EXPECT_TRUE(dialog.Searching()) << c.what;
        m.B().InputBits = c.after;
        dialog.OnTimer();
        // The field shows the raw input word in decimal, even when the changed bit belongs to no
        // port.
        EXPECT_EQ(Control<QLineEdit>(dialog, "1265")->text(), QString::number(c.after));
        if (c.port < 0)
        {
            EXPECT_TRUE(dialog.Searching()) << c.what;
            EXPECT_EQ(m.B().Inputs[22].Active, 0) << c.what;
            // The search is still running in this case, so it is ended by the cancel button and
            // the remaining checks are skipped.
            Click(dialog, "1262");
            EXPECT_EQ(Control<QLabel>(dialog, "1263")->text(),
                      "Seacrh Cancelled. Select Signal or press AutoSet.");
            continue;
        }
        EXPECT_FALSE(dialog.Searching()) << c.what;
        EXPECT_EQ(m.B().Inputs[22].Active, 1) << c.what;
        EXPECT_EQ(m.B().Inputs[22].Port, c.port) << c.what;
        EXPECT_EQ(m.B().Inputs[22].Pin, c.pin) << c.what;
        EXPECT_EQ(m.B().Inputs[22].ActiveLow, c.activeLow) << c.what;
        EXPECT_EQ(Control<QLabel>(dialog, "1263")->text(),
                  QString("Signal set to Port #%1 Pin %2. Select next signal.").arg(c.port).arg(c.pin));
    }

    // Without the built-in driver the dialog tells why in a box and exec() returns at once, so no
    // queued answer is needed.
    m.E().BuiltInDriver = false;
    platform::ScriptedResponder boxes;
    AutoSetInput refused(m.E());
    EXPECT_EQ(refused.exec(), QDialog::Rejected);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{" This is only for the printer port modes!"});
}

TEST(OutputSignalsPage, ClicksFlipAndOkWritesThirtyOutputs)
{
    Machine m({{"Output1Active", "1"}, {"Output1Port", "1"}, {"Output1Pin", "14"}});
    Sheet s(m, 3);
    CGridCtrl& g = s.Grid(3);
    EXPECT_EQ(g.GetItemText(2, 3), "14");
    EXPECT_FALSE(g.IsCellEditable(14, 1)) << "booleans are clicked, not typed";
    // Row 14 is output 13, by the same shift of one as on the other grids.
    ClickCell(g, 14, 1); // "Charge Pump"
    EXPECT_EQ(m.B().Outputs[13].Active, 1);
    TypeCell(g, 14, 3, "1");
    // Apply stores and leaves the sheet open, so the second click and OK can then show the change
    // from 1 back to 0.
    s.sheet.OnApply();
    EXPECT_EQ(m.FileKey("Output13Active"), "1");
    EXPECT_EQ(m.FileKey("Output13Pin"), "1");
    ClickCell(g, 14, 1);
    s.Ok();
    EXPECT_EQ(m.FileKey("Output13Active"), "0");
    // Outputs 0 to 29 are written, the untouched ones too; the key for 30 must not appear.
    EXPECT_EQ(m.FileKey("Output29Active"), "0");
    EXPECT_EQ(m.FileKey("Output30Active"), "<none>");
    m.Restart();
    EXPECT_EQ(m.B().Outputs[1].Pin, 14);
    EXPECT_EQ(m.B().Outputs[13].Active, 0);
}

TEST(EncodersPage, CountsAreKeptAsTypedAndVelocityIsLeftToTheEngine)
{
    Machine m({{"Encoder0Cal", "100"}, {"MPGVel5", "40"}});
    // German writes a decimal comma. The page must still show and store a point, or the profile
    // would depend on the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Sheet s(m, 4);
    CGridCtrl& g = s.Grid(4);
    EXPECT_EQ(g.GetItemText(1, 6), "100.000000");
    ClickCell(g, 1, 1);
    EXPECT_EQ(m.B().EncoderChannels[0].Active, 1);
    TypeCell(g, 1, 6, "2540");
    // The comma typed here is read as a decimal sign, and 1.5 reaches the file with a point.
    TypeCell(g, 2, 6, "1,5");
    // Row 6 is channel 5, whose velocity the profile gives as 40.
    TypeCell(g, 6, 7, "75");
    TypeCell(g, 1, 2, "1");
    TypeCell(g, 1, 3, "13");
    {
        // Not a number, or more than one: refused aloud as the edit ends, the cell shows
        // what it held ("2000abc" is not kept as typed).
        platform::ScriptedResponder r;
        // Here the whole text must be a number within the limits. Counts may be negative, while a
        // velocity starts at 0, so "-1e300" is refused with a different range.
        TypeCell(g, 3, 6, "nan");
        TypeCell(g, 4, 6, "2000abc");
        TypeCell(g, 7, 7, "75 mm/s");
        TypeCell(g, 3, 6, "1e300");
        TypeCell(g, 7, 7, "-1e300");
        EXPECT_EQ(
            r.Texts(),
            (std::vector<std::string>{
                "Encoder3 Counts/Unit: \"nan\" is refused; it must be a number from -1000000000 to "
                "1000000000. The stored value 1.000000 stays.",
                "Encoder4 Counts/Unit: \"2000abc\" is refused; it must be a number from -1000000000 to "
                "1000000000. The stored value 1.000000 stays.",
                "MPG #3 Velocity: \"75 mm/s\" is refused; it must be a number from 0 to 1000000000. The "
                "stored value 100.000000 stays.",
                "Encoder3 Counts/Unit: \"1e300\" is refused; it must be a number from -1000000000 to "
                "1000000000. The stored value 1.000000 stays.",
                "MPG #3 Velocity: \"-1e300\" is refused; it must be a number from 0 to 1000000000. The "
                "stored value 100.000000 stays."}));
        EXPECT_EQ(g.GetItemText(4, 6), "1.000000");
    }
    s.Ok();
    // The default locale belongs to the whole program and would reach the tests that follow.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(m.E().Encoders.CountsPerUnit[0], 2540);
    EXPECT_EQ(m.E().Encoders.CountsPerUnit[1], 1.5);
    EXPECT_EQ(m.E().Encoders.CountsPerUnit[2], 1.0) << "not a number: the channel keeps its value";
    EXPECT_EQ(m.E().Encoders.CountsPerUnit[3], 1.0);
    EXPECT_EQ(m.E().Encoders.MaxVelocity[6], 100);
    // A cell that was not changed is stored as shown, with six decimals, while an edited one is
    // stored as typed: "2540".
    EXPECT_EQ(m.FileKey("Encoder3Cal"), "1.000000") << "the value shown, with the point";
    EXPECT_EQ(m.E().Encoders.MaxVelocity[5], 75);
    EXPECT_EQ(m.FileKey("Encoder0Cal"), "2540");
    EXPECT_EQ(m.FileKey("Encoder1Cal"), "1.5");
    EXPECT_EQ(m.FileKey("Encoder0APin"), "13");
    // The engine already runs with 75 while the file still has 40, so the two disagree until the
    // engine saves.
    EXPECT_EQ(m.FileKey("MPGVel5"), "40") << "the page leaves the velocity to the engine's save";
    m.Restart();
    EXPECT_EQ(m.E().Encoders.CountsPerUnit[0], 2540);
    EXPECT_EQ(m.E().Encoders.MaxVelocity[5], 75);
    EXPECT_EQ(m.B().EncoderChannels[0].Active, 1);
    EXPECT_EQ(m.B().EncoderChannels[0].APort, 1);
}

TEST(EngineConfigCommand, WritesConfiguredAndReloadsWhateverTheResult)
{
    Machine m;
    int notified = 0;
    // One plugin slot is filled, so that the notification sent by the command can be seen.
    g_Plugins.Count = 1;
    g_Plugins.Slots[0].Notify = [&](int code) { notified = code; };
    // The command runs its sheet as a modal dialog and returns after it closes, so these checks
    // are queued to run while it is open.
    QTimer::singleShot(0,
                       [&]
                       {
                           // qobject_cast gives null for any other window, and the assertion then
                           // stops before the pointer is used.
                           auto* sheet = qobject_cast<MyConfSheet*>(QApplication::activeModalWidget());
                           ASSERT_NE(sheet, nullptr);
                           EXPECT_EQ(m.B().DialogOpen, 1);
                           // The command shows the five pages used above and adds MillOptions as
                           // the sixth, at index 5.
                           EXPECT_EQ(sheet->PageCount(), 6);
                           EXPECT_NE(qobject_cast<MillOptions*>(sheet->Page(5)), nullptr);
                           // Switched off behind the sheet's back: finding it on again after
                           // Cancel proves that the reload took place.
                           m.B().Inputs[InEStop].Active = 0;
                           Click(*sheet, "Cancel");
                       });
    EXPECT_EQ(RunEngineConfig(m.E()), QDialog::Rejected);
    // The callback refers to a local variable of this test, so it is removed before that variable
    // ends.
    g_Plugins.Slots[0].Notify = nullptr;
    g_Plugins.Count = 0;
    EXPECT_EQ(m.P().GetInt("Preferences", "Configured", 0), 1);
    EXPECT_EQ(m.B().Inputs[InEStop].Active, 1);
    EXPECT_EQ(m.B().DialogOpen, 0);
    EXPECT_EQ(notified, 11);
}

TEST(KeyCapture, EveryKeyIsCapturedWithItsModifiers)
{
    EnsureApp();
    // A modifier adds a fixed amount to the key's code: Shift+A is 1024 + 65 = 1089 and Ctrl+F1 is
    // 32768 + 112 = 32880. Alt alone counts itself, 2048 + 18, and closes; Ctrl alone stays 17 and
    // leaves the prompt open for the key that follows.
    struct
    {
        const char* what;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        int code;
        bool closed;
    } cases[] = {
        {"Shift+A", {{Qt::Key_Shift, Qt::ShiftModifier}, {Qt::Key_A, Qt::ShiftModifier}}, 1089, true},
        {"Ctrl+F1", {{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_F1, Qt::ControlModifier}}, 32880, true},
        {"Alt alone", {{Qt::Key_Alt, Qt::AltModifier}}, 2066, true},
        {"Ctrl alone", {{Qt::Key_Control, Qt::ControlModifier}}, 17, false},
        {"Esc", {{Qt::Key_Escape, Qt::NoModifier}}, 27, true},
        {"Enter", {{Qt::Key_Return, Qt::NoModifier}}, 13, true},
    };
    for (const auto& c : cases)
    {
        // A new prompt for each case starts without a code or a result.
        KeyCaptureDialog prompt;
        prompt.show();
        for (const auto& k : c.keys)
            QTest::keyPress(&prompt, k.first, k.second);
        EXPECT_EQ(prompt.Code(), c.code) << c.what;
        // Esc and Enter are keys to capture as well: both close the prompt as accepted, so Esc
        // cannot serve to cancel it.
        EXPECT_EQ(prompt.result() == QDialog::Accepted, c.closed) << c.what;
        EXPECT_EQ(prompt.isVisible(), !c.closed) << c.what;
    }
}
