// The cell types a program registers itself, on a grid that registers them all: push buttons,
// the drop-down grid, the date picker, multi-font tags, notes, the marquee, pie charts, progress
// bars, option buttons, sliders, spin buttons and the ellipsis button.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGaugeTypes.h"
#include "sheetgrid/SheetPopupTypes.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>

#include <cmath>

using namespace sheet_test;

namespace
{

// A grid that registers each optional type, records what the types report and plays the owner's
// part where a type needs an answer. Tests steer those answers through the public fields and read
// the results from Events and ChosenDate.
class OptionalGrid : public RecordingGrid
{
  public:
    CSheetAutoFontType AutoFont;
    CSheetAutoSizeType AutoSize;
    CSheetButtonType Button;
    CSheetDropGridType DropGrid;
    CSheetDateTimeType Date;
    CSheetMultiFontType MultiFont;
    CSheetNoteType Note;
    CSheetEllipsisType Ellipsis;
    CSheetLabeledType Labeled;
    CSheetMarqueeType Marquee;
    CSheetPieChartType Pie;
    CSheetAdvProgressType Advanced;
    CSheetProgressType Progress;
    CSheetRadioType Radio;
    CSheetSortArrowType Sort;
    CSheetSliderType Slider;
    CSheetSpinType Spin;
    // The order here is the order of registration and so decides the type indices: the first entry
    // gets 4 and the next 5. NamesAndIndices lists its names in the same order, so a change here
    // has to be made there too.
    std::vector<CSheetCellType*> All{&AutoFont, &AutoSize, &Button,  &DropGrid, &Date, &MultiFont,
                                     &Note,     &Ellipsis, &Labeled, &Marquee,  &Pie,  &Advanced,
                                     &Progress, &Radio,    &Sort,    &Slider,   &Spin};
    // What the types reported: "code col row", with the type's name where codes are shared.
    std::vector<std::string> Events;
    // The answer to the drop-down grid's message 100: 1 lets it open and 0 keeps it closed.
    int ShowDropGrid = 1;
    // Handed to the date picker when it asks for its settings with message 201.
    int MonthsAcross = 1;
    std::string ChosenDate;

    void OnSetup() override
    {
        for (CSheetCellType* type : All)
            RegisterCellType(type);
    }
    // The message codes belong to each type separately; 100, for instance, is used by the
    // drop-down grid, the option button, the slider and the ellipsis button. Each branch therefore
    // checks the type before it casts param to the structure that goes with the message.
    int OnCellTypeEvent(int type, int col, long row, long message, std::intptr_t param) override
    {
        // param is added to the text only for option buttons and sliders, where it is the new
        // value. For other types it can be a pointer, which no test could compare with a fixed
        // text.
        Events.push_back(std::string(GetCellTypeObject(type)->GetTypeName()) + " " + std::to_string(message) +
                         " " + std::to_string(col) + " " + std::to_string(row) +
                         (type == Radio.GetTypeIndex() || type == Slider.GetTypeIndex()
                              ? " " + std::to_string(param)
                              : std::string()));
        if (type == DropGrid.GetTypeIndex() && message == 100)
        {
            // The owner fills the drop grid with the choices.
            CSheetDropGrid* grid = reinterpret_cast<SheetDropGridOpen*>(param)->Grid;
            grid->SetColumnCount(1);
            grid->SetRowCount(3);
            for (long r = 0; r < 3; ++r)
                grid->SetCellText(0, r, ("Tool " + std::to_string(r + 1)).c_str());
            // The first choice is made current, so that one press of the down key in the popup
            // reaches the second.
            grid->GotoCell(0, 0);
            return ShowDropGrid;
        }
        if (type == Date.GetTypeIndex() && message == 201)
            reinterpret_cast<SheetCalendarSettings*>(param)->MonthsAcross = MonthsAcross;
        // The text is copied into a string of the grid's own, so it can be read after the event is
        // over.
        if (type == Date.GetTypeIndex() && message == 200)
            ChosenDate = reinterpret_cast<SheetChosenDate*>(param)->Text;
        return 1;
    }
};

// The fixture for the optional types. It makes cells of a type, finds points to click in them,
// reads their contents and draws a single cell into a picture.
class OptionalTypes : public ShownGridOf<OptionalGrid>
{
  protected:
    void SetUp() override
    {
        // The base builds the grid and has to run first. The events are cleared last, so a test
        // sees only what it caused itself. If the locale is missing, the failed assertion keeps
        // the test body from running.
        ShownGridOf<OptionalGrid>::SetUp();
        ASSERT_TRUE(m_Locale.Ok()) << "the locale en_US.UTF-8 is missing: run scripts/install-deps.sh";
        m_Grid.Events.clear();
    }
    int Index(CSheetCellType& type) const { return type.GetTypeIndex(); }
    // Without a text the cell's content is left alone, for types that work from a number or a
    // label.
    void Make(int col, long row, CSheetCellType& type, const char* text = nullptr)
    {
        m_Grid.SetCellType(col, row, Index(type));
        if (text) m_Grid.SetCellText(col, row, text);
    }
    QWidget* Area() { return m_Grid.Area(); }
    QPoint Centre(int col, long row)
    {
        const RECT r = Rect(col, row);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The right end of a cell, where its button is.
    QPoint ButtonAt(int col, long row, int dy = 0)
    {
        const RECT r = Rect(col, row);
        return QPoint(r.right - 5, (r.top + r.bottom) / 2 + dy);
    }
    double Number(int col, long row)
    {
        CSheetCell cell;
        m_Grid.GetCell(col, row, &cell);
        return cell.GetNumber();
    }
    std::string Text(int col, long row)
    {
        // An empty cell can give a null pointer, from which no std::string may be built, so it is
        // turned into an empty text.
        const char* t = m_Grid.GetCellText(col, row);
        return t ? t : "";
    }
    // One cell drawn by its type into a picture of the cell's size.
    QImage Draw(int col, long row)
    {
        const RECT r = Rect(col, row);
        QImage image(r.right - r.left, r.bottom - r.top, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(m_Grid.font());
        CSheetDC dc(painter);
        CSheetCell cell;
        m_Grid.GetCell(col, row, &cell);
        RECT rect{0, 0, r.right - r.left, r.bottom - r.top};
        m_Grid.GetCellTypeObject(cell.GetCellType())->Draw(&dc, &rect, col, row, &cell, 0, 0);
        return image;
    }

    // Dates are read and written in the locale's format, and the expected texts are in
    // month/day/year. As a member it is in force before SetUp runs and until the fixture is
    // destroyed.
    LocaleScope m_Locale{"en_US.UTF-8"};
};

TEST_F(OptionalTypes, NamesAndIndices)
{
    // The second and third entries, the auto-size type and the push button, both report the
    // default name. That is why the events of a push button carry "Normal Cell Type (default)".
    const char* names[] = {"Auto Font",
                           "Normal Cell Type (default)",
                           "Normal Cell Type (default)",
                           "Drop down grid",
                           "Date-Time Picker",
                           "Multi-Font",
                           "Note",
                           "Ellipsis Text",
                           "Labeled",
                           "Marquee Text",
                           "Pie Chart",
                           "Advanced Progress Bar",
                           "Progress Bar",
                           "Radio Button",
                           "Sort Arrow",
                           "Slider Control",
                           "Spin Button"};
    for (size_t i = 0; i < m_Grid.All.size(); ++i)
    {
        EXPECT_EQ(m_Grid.All[i]->GetTypeIndex(), int(4 + i));
        EXPECT_STREQ(m_Grid.GetCellTypeObject(int(4 + i))->GetTypeName(), names[i]);
    }
    // Names may be shared, as above, but the 16-byte ids of two types have to differ.
    EXPECT_NE(std::memcmp(m_Grid.Pie.GetTypeId(), m_Grid.Spin.GetTypeId(), 16), 0);
}

TEST_F(OptionalTypes, PushButtonsReportPressReleaseAndClick)
{
    Make(1, 1, m_Grid.Button, "Go");
    Make(2, 1, m_Grid.Button, "Stop");
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, Centre(1, 1));
    // One click gives three events in a fixed order: 2 for the press, 3 for the release and 1 for
    // the click.
    EXPECT_EQ(m_Grid.Events, (std::vector<std::string>{"Normal Cell Type (default) 2 1 1",
                                                       "Normal Cell Type (default) 3 1 1",
                                                       "Normal Cell Type (default) 1 1 1"}));
    // Pressed, dragged off onto the next button and released there: no click.
    m_Grid.Events.clear();
    QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, Centre(1, 1));
    EXPECT_TRUE(m_Grid.Button.IsPressed());
    QTest::mouseMove(Area(), Centre(2, 1));
    EXPECT_FALSE(m_Grid.Button.IsPressed()) << "drawn raised off the button";
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, Centre(2, 1));
    // The release names the cell under the mouse, column 2, and not the button that was pressed.
    // Code 1 is missing because the two differ.
    EXPECT_EQ(m_Grid.Events, (std::vector<std::string>{"Normal Cell Type (default) 2 1 1",
                                                       "Normal Cell Type (default) 3 2 1"}));
    // Enter clicks the current button.
    m_Grid.Events.clear();
    m_Grid.GotoCell(1, 1);
    Press(Qt::Key_Return);
    // The key gives the click alone, with no press or release around it.
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"Normal Cell Type (default) 1 1 1"});
}

TEST_F(OptionalTypes, TheDropDownGridOffersAGridOfChoices)
{
    Make(1, 2, m_Grid.DropGrid, "Tool 1");
    m_Grid.GotoCell(1, 2);
    Press(Qt::Key_Return);
    CSheetDropGrid* drop = m_Grid.DropGrid.DropGrid();
    ASSERT_NE(drop, nullptr);
    QWidget* popup = m_Grid.DropGrid.Popup();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->size(), QSize(100, 100));
    // The object name is the number written in decimal, 3551512.
    EXPECT_EQ(drop->objectName(), QString::number(0x363118));
    EXPECT_EQ(drop->GetRowCount(), 3);
    // The next keys are meant for the popup, so it has to be the active window first. The same
    // wait is needed for the main window after each closing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    Press(Qt::Key_Down);
    EXPECT_EQ(drop->GetCurrentRow(), 1);
    Press(Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Text(1, 2), "Tool 2");
    // Over one opening and choice the codes come as 100, 102 and 101. Code 100 has to be the
    // first, since its handler fills the grid and decides whether it opens.
    EXPECT_EQ(m_Grid.Events, (std::vector<std::string>{"Drop down grid 100 1 2", "Drop down grid 102 1 2",
                                                       "Drop down grid 101 1 2"}));
    // Escape closes without a change; an owner that answers 100 with 0 keeps it closed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window));
    Press(Qt::Key_Return);
    // The popup is hidden and not destroyed when it closes, so the pointer taken at the first
    // opening still serves here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup));
    Press(Qt::Key_Escape);
    EXPECT_EQ(Text(1, 2), "Tool 2");
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window));
    m_Grid.ShowDropGrid = 0;
    Press(Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(OptionalTypes, TheDatePicker)
{
    // A second widget that can take the focus, placed beside the grid. It belongs to m_Window,
    // which deletes it.
    auto* other = new QLineEdit(m_Window);
    other->setGeometry(600, 10, 100, 24);
    other->show();
    Make(1, 3, m_Grid.Date, "03/15/2024");
    m_Grid.GotoCell(1, 3);
    Press(Qt::Key_Return);
    QCalendarWidget* calendar = m_Grid.Date.Calendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 15)) << "the cell's date";
    // A press elsewhere closes it without a change and still reaches its target.
    QTest::mouseClick(other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Calendar() is null as soon as the picker closes, so the pointer has to be fetched again
    // after each opening.
    EXPECT_EQ(m_Grid.Date.Calendar(), nullptr);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(Text(1, 3), "03/15/2024");

    // A day clicked is stored in the short date format.
    m_Grid.setFocus();
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 3));
    calendar = m_Grid.Date.Calendar();
    ASSERT_NE(calendar, nullptr);
    // QCalendarWidget offers no way to ask where a day is drawn, so the test looks for the table
    // view inside it and searches the view's model.
    auto* view = calendar->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    QModelIndex day;
    // Row 0 of the model holds the names of the weekdays, so the search starts at 1. In March 2024
    // the 21st lies in the fourth week, the last row that r < 5 admits.
    for (int r = 1; r < view->model()->rowCount() && !day.isValid(); ++r)
        for (int c = 0; c < view->model()->columnCount(); ++c)
        {
            const QModelIndex i = view->model()->index(r, c);
            if (i.data().toInt() == 21 && r < 5) day = i;
        }
    ASSERT_TRUE(day.isValid());
    // An item view gets its mouse events through its viewport, and visualRect is in the viewport's
    // coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(day).center());
    EXPECT_EQ(m_Grid.Date.Calendar(), nullptr);
    EXPECT_EQ(Text(1, 3), "03/21/2024");
    EXPECT_EQ(m_Grid.ChosenDate, "03/21/2024");

    // Enter takes the selected day; 13 months or more show one.
    m_Grid.MonthsAcross = 13;
    m_Grid.GotoCell(1, 3);
    Press(Qt::Key_Return);
    calendar = m_Grid.Date.Calendar();
    ASSERT_NE(calendar, nullptr);
    // For one month the calendar has exactly its minimum size, which shows that the request for 13
    // was not followed.
    EXPECT_EQ(calendar->size(), calendar->minimumSizeHint());
    // Selecting a day from code stores nothing yet; the Enter that follows writes it to the cell.
    calendar->setSelectedDate(QDate(2025, 1, 2));
    Press(Qt::Key_Return);
    EXPECT_EQ(Text(1, 3), "01/02/2025");
}

// A calendar that cannot be made leaves the cell as it was.
class NoCalendar : public CSheetDateTimeType
{
  protected:
    // Takes the place of the step that makes the widget, so the failure can be brought about at
    // will.
    QCalendarWidget* CreateCalendar() override { return nullptr; }
};

TEST_F(OptionalTypes, ACalendarThatCannotBeMadeDoesNothing)
{
    NoCalendar type;
    // This type is not among those of OptionalGrid and gets its own index when it is registered.
    const int index = m_Grid.RegisterCellType(&type);
    m_Grid.SetCellType(2, 3, index);
    m_Grid.SetCellText(2, 3, "01/01/2020");
    m_Grid.GotoCell(2, 3);
    Press(Qt::Key_Return);
    EXPECT_EQ(type.Calendar(), nullptr);
    EXPECT_EQ(Text(2, 3), "01/01/2020");
    // The type is a local variable and the grid outlives it. Unless it is removed here, the grid
    // would be left with a type that no longer exists.
    m_Grid.RemoveCellType(index);
}

TEST(MultiFont, Tags)
{
    // This test has no fixture, and a QFont needs a running Qt application.
    WithApp app;
    const QFont base("DejaVu Sans", 10);
    struct Case
    {
        const char* Text;
        const char* Shown;
    };
    // Each case pairs a tagged text with the characters that remain to be drawn. A tag that is
    // recognized vanishes, even when it is empty or of an unknown kind.
    const Case cases[] = {
        {"<:F,Arial,20,700>Bold<:C,255,0,0>Red", "BoldRed"},
        {"<:f,arial,20,700>x<:c,0,255,0>y", "xy"},           // lower-case tags
        {"<:F,Arial,20,700><:C,255,0,0>z", "<:C,255,0,0>z"}, // back to back: the second is text
        {"ab<:F,Arial", "ab"},                               // an unclosed tag runs to the end
        {"<:>q", "q"},                                       // an empty tag
        {"<:X,1>w", "w"},                                    // a tag of no kind
    };
    for (const Case& c : cases)
    {
        QString shown;
        // Each piece holds a single character with its font and colour, so joining the characters
        // gives the visible text.
        for (const auto& piece : CSheetMultiFontType::Pieces(QString::fromUtf8(c.Text), base, 0))
            shown += piece.Character;
        EXPECT_EQ(shown.toStdString(), c.Shown) << c.Text;
    }
    const auto pieces = CSheetMultiFontType::Pieces("<:F,Arial,20,700>Bold<:C,255,0,0>Red", base, 0);
    // "Bold" and "Red" have 4 + 3 characters. Pieces 0 to 3 therefore come under the font tag and
    // pieces 4 to 6 under the colour tag.
    ASSERT_EQ(pieces.size(), 7u);
    EXPECT_EQ(pieces[0].Font.family().toLower(), "arial");
    EXPECT_EQ(pieces[0].Font.pixelSize(), 20);
    EXPECT_EQ(pieces[0].Font.weight(), QFont::Bold);
    EXPECT_EQ(pieces[0].Colour, 0u);
    EXPECT_EQ(pieces[4].Font, base) << "the colour tag ends the font tag";
    EXPECT_EQ(pieces[4].Colour, RGB(255, 0, 0));
    // Defaults: height 12, weight 400, colour parts 255.
    const auto plain = CSheetMultiFontType::Pieces("<:F,Arial>a<:C>b", base, 0);
    EXPECT_EQ(plain[0].Font.pixelSize(), 12);
    EXPECT_EQ(plain[0].Font.weight(), QFont::Normal);
    // A colour tag without values is not ignored: each missing part counts as 255, which gives
    // white.
    EXPECT_EQ(plain[1].Colour, RGB(255, 255, 255));
}

TEST_F(OptionalTypes, MultiFontTextIsDrawnInItsColours)
{
    Make(1, 4, m_Grid.MultiFont, "<:C,255,0,0>WWW");
    const QImage image = Draw(1, 4);
    int red = 0;
    // Only strongly red pixels count. The smoothed edges of the letters mix with the white ground
    // and have more green. The limit is low because the number depends on the font.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 80;
    EXPECT_GT(red, 5);
}

TEST_F(OptionalTypes, ANoteShowsBesideItsCell)
{
    Make(3, 4, m_Grid.Note, "x");
    // The note shows the cell's label. The text "x" stays the content of the cell itself.
    m_Grid.SetCellLabel(3, 4, "Check the coolant");
    m_Grid.RedrawAll();
    QApplication::processEvents();
    const QImage image = Area()->grab().toImage();
    const RECT r = Rect(3, 4);
    EXPECT_EQ(PixelAt(image, r.right - 3, r.top + 1), RGB(255, 0, 0)) << "the red corner";
    QTest::mouseMove(Area(), Centre(3, 4));
    CSheetNoteEdit* note = m_Grid.Note.Note();
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->x(), r.right + 5);
    EXPECT_EQ(note->y(), r.top - 15);
    EXPECT_EQ(note->Text(), "Check the coolant");
    EXPECT_EQ(note->objectName(), "300");
    // The mouse leaves: the next tick of the hover timer hides the note.
    QTest::mouseMove(Area(), Centre(6, 6));
    QCursor::setPos(Area()->mapToGlobal(Centre(6, 6)));
    m_Grid.Note.HoverTick();
    EXPECT_FALSE(note->isVisible());
    // A width of 0 is refused.
    EXPECT_EQ(m_Grid.Note.SetNoteSize(0, 10), 1);
}

TEST_F(OptionalTypes, MarqueeTextWraps)
{
    Make(1, 5, m_Grid.Marquee, "Hi");
    const int w = QFontMetrics(m_Grid.font()).horizontalAdvance("Hi");
    const int inner = m_Grid.GetColumnWidth(1) - 1; // inside the grid line
    CSheetCell cell;
    m_Grid.ReadCell(1, 5, &cell);
    // The offset runs from 0 to inner + w - 1 and then starts again. With the 75-pixel column
    // inner is 74; for a text 12 pixels wide that makes 86 steps, 0 to 85. The test starts on the
    // last one, so a single tick shows the wrap.
    cell.SetTypeState(inner + w - 1);
    // ReadCell fills a copy, so the new offset counts only once it is written back.
    m_Grid.WriteCell(1, 5, &cell);
    m_Grid.RedrawAll();
    QApplication::processEvents();
    EXPECT_TRUE(m_Grid.Marquee.IsRunning()) << "the first drawing starts it";
    m_Grid.ReadCell(1, 5, &cell);
    EXPECT_EQ(cell.GetTypeState(), inner + w - 1) << "the last offset";
    // The ticks are called by hand, so the test knows exactly how many steps were taken.
    m_Grid.Marquee.Tick();
    m_Grid.ReadCell(1, 5, &cell);
    EXPECT_EQ(cell.GetTypeState(), 0) << "wrapped";
    m_Grid.Marquee.Tick();
    m_Grid.ReadCell(1, 5, &cell);
    EXPECT_EQ(cell.GetTypeState(), 1);
    // A period of 0 is refused, as it would leave no time between two steps.
    EXPECT_EQ(m_Grid.Marquee.SetPeriod(0), 1);
    EXPECT_EQ(m_Grid.Marquee.SetPeriod(100), 0);
}

TEST_F(OptionalTypes, PieSlices)
{
    // The ends are running sums in degrees: of a total of 4, the shares 1, 1 and 2 end at 90, 180
    // and 360.
    EXPECT_EQ(CSheetPieChartType::SliceEnds({1, 1, 2}), (std::vector<int>{90, 180, 360}));
    // A total of 0 cannot be divided by. The last slice still ends at 360, so the circle is always
    // closed.
    EXPECT_EQ(CSheetPieChartType::SliceEnds({0, 0}), (std::vector<int>{0, 360}));
    const COLORREF colours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (long r = 1; r <= 3; ++r)
    {
        // The values 1, 1 and 2 are those checked above, so the slices again end at 90, 180 and
        // 360. Each slice takes the highlight back colour of its cell.
        m_Grid.SetCellNumber(1, r, r == 3 ? 2 : 1);
        m_Grid.SetCellHighlightBackColour(1, r, colours[r - 1]);
    }
    m_Grid.SetRowHeight(6, 80);
    m_Grid.SetColumnWidth(2, 80);
    Make(2, 6, m_Grid.Pie, nullptr);
    // The text names the block with the values as first column, first row, last column and last
    // row: here column 1, rows 1 to 3.
    m_Grid.SetCellText(2, 6, "1\n1\n1\n3\n");
    const QImage image = Draw(2, 6);
    const QPointF centre((image.width() - 1) / 2.0, (image.height() - 1) / 2.0);
    auto at = [&](double degrees)
    {
        // Pixel rows count downwards, so the angle is negated to run counter-clockwise. A radius
        // of 18 stays well inside the pie in a cell of 80 x 80.
        const double a = -degrees * 3.14159265 / 180;
        return PixelAt(image, int(centre.x() + 18 * std::cos(a)), int(centre.y() + 18 * std::sin(a)));
    };
    EXPECT_EQ(at(45), colours[0]) << "first slice, counter-clockwise from three o'clock";
    EXPECT_EQ(at(135), colours[1]);
    EXPECT_EQ(at(225), colours[2]);
    EXPECT_EQ(at(315), colours[2]);
    // A text that names no block of four draws only the background.
    for (const char* broken : {"1\n1\n1\n", "1\n1\n1\n3\n4\n", "a\nb\nc\nd\n", "1\n3\n1\n1\n", "1\n1\n1\n3"})
    {
        m_Grid.SetCellText(2, 6, broken);
        const QImage plain = Draw(2, 6);
        // This point lies at 45 degrees, about 14 pixels from the centre, where a valid text gives
        // the first slice's red. White therefore means that no pie was drawn.
        EXPECT_EQ(PixelAt(plain, int(centre.x()) + 10, int(centre.y()) - 10), RGB(255, 255, 255)) << broken;
    }
}

TEST_F(OptionalTypes, ProgressBars)
{
    Make(1, 7, m_Grid.Progress, nullptr);
    struct Case
    {
        double Number;
        const char* Caption;
    };
    // The number is held to 0 to 100 and cut to a whole one: 150 gives 100, -5 gives 0 and 42.9
    // gives 42, not 43.
    for (const Case& c : {Case{150, "% 100"}, Case{-5, "% 0"}, Case{42.9, "% 42"}})
    {
        m_Grid.SetCellNumber(1, 7, c.Number);
        CSheetCell cell;
        m_Grid.GetCell(1, 7, &cell);
        // Measuring draws nothing, so one pixel is enough; the painter only has to supply a font
        // to measure with.
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter painter(&scratch);
        CSheetDC dc(painter);
        SIZE size{75, 20};
        m_Grid.Progress.MeasureCell(&dc, &size, &cell);
        // MeasureCell writes the caption into the cell as its formatted text.
        EXPECT_STREQ(cell.FormattedText(), c.Caption) << c.Number;
    }
    // A full bar is the highlight colour to its end; an empty one the back colour.
    m_Grid.SetCellNumber(1, 7, 150);
    const COLORREF highlight = platform::ui::GetSysColor(platform::ui::COLOR_HIGHLIGHT);
    QImage full = Draw(1, 7);
    EXPECT_EQ(PixelAt(full, full.width() - 4, 3), highlight);
    m_Grid.SetCellNumber(1, 7, -5);
    QImage empty = Draw(1, 7);
    EXPECT_EQ(PixelAt(empty, 3, 3), RGB(255, 255, 255));

    // The advanced bar at 70 percent with the default levels.
    m_Grid.SetColumnWidth(2, 200);
    Make(2, 7, m_Grid.Advanced, nullptr);
    m_Grid.SetCellNumber(2, 7, 70);
    const QImage levels = Draw(2, 7);
    const int y = levels.height() / 2 - 3;
    const int width = levels.width() - 1;
    // At 70 percent the bar changes colour along its length: green at 25, yellow at 60. 85 lies
    // beyond the filled part and shows the background.
    EXPECT_EQ(PixelAt(levels, width * 25 / 100, y), RGB(0, 128, 0));
    EXPECT_EQ(PixelAt(levels, width * 60 / 100, y), RGB(200, 200, 0));
    EXPECT_EQ(PixelAt(levels, width * 85 / 100, y), RGB(255, 255, 255));
    EXPECT_EQ(m_Grid.Advanced.SetLevelCount(0), 0);
    EXPECT_EQ(m_Grid.Advanced.LevelCount(), 0) << "no levels";
    EXPECT_EQ(m_Grid.Advanced.SetLevelCount(101), 1);
    ASSERT_EQ(m_Grid.Advanced.SetLevelCount(2), 0);
    // Thresholds must rise from level to level, so 0 is refused for level 1 while 80 is accepted.
    EXPECT_EQ(m_Grid.Advanced.SetLevelThreshold(1, 0), 1) << "not above the level before";
    EXPECT_EQ(m_Grid.Advanced.SetLevelThreshold(1, 80), 0);
    // Two levels have the indices 0 and 1, so 2 is refused.
    EXPECT_EQ(m_Grid.Advanced.SetLevelColour(2, 0), 1);

    // A click at 99 percent snaps to 100; a drag to the same point does not.
    const RECT r = Rect(2, 7);
    const QPoint ninetyNine(r.left + (r.right - r.left) * 99 / 100, (r.top + r.bottom) / 2);
    QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, ninetyNine);
    // Only the press rounds to the end, so that a full bar can be set without hitting its last
    // pixel. During a drag the value follows the mouse exactly, which gives 99 for the same point.
    EXPECT_EQ(Number(2, 7), 100);
    POINT p{ninetyNine.x(), ninetyNine.y()};
    // The handler is called directly, so the drag can be given the very point of the press.
    m_Grid.Advanced.OnMouseMove(2, 7, &p, MK_LBUTTON);
    EXPECT_EQ(Number(2, 7), 99);
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, ninetyNine);
}

TEST_F(OptionalTypes, RadioButtonsWrapWithTheSpaceKey)
{
    Make(1, 8, m_Grid.Radio, nullptr);
    m_Grid.SetCellLabel(1, 8, "Off\nLow\nHigh\n");
    // Each line of the label is an option, counted from 0. The number 2 chooses "High", the last
    // one, so the next step has to wrap to 0.
    m_Grid.SetCellNumber(1, 8, 2);
    m_Grid.SetRowHeight(8, 60);
    m_Grid.GotoCell(1, 8);
    m_Grid.Events.clear();
    Press(Qt::Key_Space);
    EXPECT_EQ(Number(1, 8), 0);
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"Radio Button 100 1 8 0"});
    // A click on the second option's row chooses it.
    const RECT r = Rect(1, 8);
    const int h = QFontMetrics(m_Grid.font()).height();
    // Each option takes one line of the font's height h. The point h + h / 2 below the top is the
    // middle of the second line, option 1.
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 8, r.top + h + h / 2));
    EXPECT_EQ(Number(1, 8), 1);
}

TEST_F(OptionalTypes, SliderThumbAndDrag)
{
    // The track leaves 3 pixels free at each end: a width of 106 gives 100 pixels, one for each
    // percent. A value of 50 therefore lies at 3 + 50 = 53 from the left edge, 10.
    EXPECT_EQ(CSheetSliderType::ThumbX(RECT{10, 0, 116, 20}, 50), 10 + 53);
    m_Grid.SetColumnWidth(1, 107); // 106 inside the grid line
    Make(1, 9, m_Grid.Slider, "50");
    const QImage image = Draw(1, 9);
    // The thumb is centred on 53, and 2 pixels to the left of that its outline is met.
    EXPECT_EQ(PixelAt(image, 53 - 2, 10), RGB(100, 100, 100)) << "the thumb's outline";
    const RECT r = Rect(1, 9);
    const QPoint thumb(r.left + 53, (r.top + r.bottom) / 2);
    // The drag begins with a press on the thumb at 50. The events are cleared after it, so only
    // what the move reports is compared.
    QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, thumb);
    POINT p{r.left + 3 + 25, thumb.y()};
    m_Grid.Events.clear();
    m_Grid.Slider.OnMouseMove(1, 9, &p, MK_LBUTTON);
    // The track begins 3 pixels in from the left edge; the point 25 pixels along it reads as 24.
    EXPECT_EQ(Number(1, 9), 24);
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"Slider Control 100 1 9 24"});
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, thumb);
    // A cell too narrow for a track takes no drag.
    m_Grid.SetColumnWidth(1, 6);
    m_Grid.Slider.OnMouseMove(1, 9, &p, MK_LBUTTON);
    EXPECT_EQ(Number(1, 9), 24);
}

TEST_F(OptionalTypes, SpinAndEllipsisButtons)
{
    Make(1, 10, m_Grid.Spin, "5");
    // The row is made 30 high, so the points 7 above and 7 below the middle fall clearly on the
    // two halves.
    m_Grid.SetRowHeight(10, 30);
    QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 10, -7));
    // The upper half reports 16 and the lower one 17, on the press and not on the click. Changing
    // the value is left to the owner.
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"Spin Button 16 1 10"}) << "at once";
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 10, -7));
    EXPECT_EQ(m_Grid.Events.size(), 1u) << "nothing on release";
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 10, 7));
    EXPECT_EQ(m_Grid.Events.back(), "Spin Button 17 1 10");
    EXPECT_EQ(Text(1, 10), "5") << "the spin button changes nothing itself";

    m_Grid.Events.clear();
    Make(1, 11, m_Grid.Ellipsis, "file.tap");
    QTest::mouseClick(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 11));
    EXPECT_EQ(m_Grid.Events, std::vector<std::string>{"Ellipsis Text 100 1 11"});
    // Pressed, moved off and released: nothing.
    m_Grid.Events.clear();
    QTest::mousePress(Area(), Qt::LeftButton, Qt::NoModifier, ButtonAt(1, 11));
    // The point near the left edge is still in the cell but off the button, so leaving the button
    // is enough to cancel.
    POINT away{Rect(1, 11).left + 2, ButtonAt(1, 11).y()};
    m_Grid.Ellipsis.OnMouseMove(1, 11, &away, MK_LBUTTON);
    QTest::mouseRelease(Area(), Qt::LeftButton, Qt::NoModifier, QPoint(away.x, away.y));
    EXPECT_TRUE(m_Grid.Events.empty());
}

TEST_F(OptionalTypes, AutoFontFillsTheCell)
{
    QImage page(10, 10, QImage::Format_RGB32);
    QPainter painter(&page);
    painter.setFont(QFont("DejaVu Sans", 9));
    CSheetDC dc(painter);
    QFont fitted;
    int tall = 0, low = 0;
    // FitFont looks for the largest font whose text fits the given width and height, and also
    // hands back the height it found. Here the height of 200 leaves room to spare and the width of
    // 116 sets the limit.
    ASSERT_TRUE(CSheetAutoFontType::FitFont(&dc, "W", 116, 200, &fitted, &tall));
    EXPECT_GT(tall, 60) << "one large letter";
    EXPECT_EQ(fitted.weight(), QFont::DemiBold);
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance("W"), 116);
    ASSERT_TRUE(CSheetAutoFontType::FitFont(&dc, "W", 116, 20, &fitted, &low));
    EXPECT_EQ(low, 20) << "held to the row";
    EXPECT_FALSE(CSheetAutoFontType::FitFont(&dc, "", 116, 20, &fitted, &low))
        << "an empty text is drawn plainly";
    // With no width there is no font that fits, so the call fails and gives no size.
    EXPECT_FALSE(CSheetAutoFontType::FitFont(&dc, "W", 0, 20, &fitted, &low));
    // Drawn in a cell: dark pixels fill most of its height.
    m_Grid.SetColumnWidth(1, 120);
    m_Grid.SetRowHeight(12, 60);
    Make(1, 12, m_Grid.AutoFont, "W");
    const QImage image = Draw(1, 12);
    // The search starts with top below bottom, so a picture without dark pixels gives a negative
    // height and fails the check.
    int top = image.height(), bottom = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(bottom - top, 25);
    // An empty text has no fitted font, and the drawing still has to come through it.
    Make(1, 13, m_Grid.AutoFont, "");
    Draw(1, 13);
}

TEST_F(OptionalTypes, AutoSizeCellsGrowTheirColumnAndRow)
{
    m_Grid.SetColumnWidth(1, 20);
    Make(1, 14, m_Grid.AutoSize, "A rather long text");
    m_Grid.RedrawAll();
    // The cell grows its column as a result of being drawn, so the test lets events run until the
    // width has changed or the wait times out.
    QTRY_VERIFY(m_Grid.GetColumnWidth(1) > 60);
    // A column of them cannot be made narrower than its content.
    int width = 10;
    // The handler gets the proposed width by pointer and raises it: the 10 asked for become at
    // least what the text needs. The 1 taken off below allows for the grid line.
    m_Grid.AutoSize.OnCellWidthChanged(1, 14, &width);
    EXPECT_GE(width, m_Grid.GetColumnWidth(1) - 1);
}

TEST_F(OptionalTypes, LabeledAndSortArrowCellsDraw)
{
    m_Grid.SetRowHeight(15, 34);
    Make(1, 15, m_Grid.Labeled, "Value");
    m_Grid.SetCellLabel(1, 15, "Caption");
    QImage labeled = Draw(1, 15);
    int darkTop = 0, darkBottom = 0;
    for (int y = 0; y < labeled.height(); ++y)
        for (int x = 0; x < labeled.width(); ++x)
            (y < 12 ? darkTop : darkBottom) += qGray(labeled.pixel(x, y)) < 128;
    EXPECT_GT(darkTop, 3) << "the caption line";
    EXPECT_GT(darkBottom, 3) << "the text below it";
    Make(2, 15, m_Grid.Sort, "Name");
    m_Grid.SetCellTypeStyle(2, 15, 0x10);
    Draw(2, 15);
}

} // namespace
