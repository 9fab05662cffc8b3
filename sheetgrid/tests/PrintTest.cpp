// Printing: the range cut into pages on an A4 PDF, read back with pdfinfo and pdftotext, and
// the page arithmetic on other devices.
#include "SheetTestSupport.h"

#include "sheetgrid/SheetGridPrinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

using namespace sheet_test;

namespace
{

// Fills a grid of 8 columns, each 100 wide, and 100 rows with text that names its own cell, then
// checks how the printer cuts it into pages. PreparePages works out the page list and returns its
// length, and PrintPage then draws one page, counted from 1. The tests read the results back from
// a finished PDF, from the pixels of an image, or from the page list itself.
class Printing : public ::testing::Test, protected WithApp
{
  protected:
    void SetUp() override
    {
        m_Grid.SetColumnCount(8);
        m_Grid.SetRowCount(100);
        for (int c = 0; c < 8; ++c)
            m_Grid.SetColumnWidth(c, 100);
        for (long r = 0; r < 100; ++r)
            for (int c = 0; c < 8; ++c)
                m_Grid.SetCellText(c, r, ("c" + std::to_string(c) + "r" + std::to_string(r)).c_str());
    }

    // Every test gets a new grid. WithApp is a base class, so it is constructed before this member
    // and destroyed after it.
    CSheetGrid m_Grid;
    Scratch m_Scratch;
};

TEST_F(Printing, AnA4PageHoldsSixColumnsAndFortySixRows)
{
    if (!HaveProgram("pdfinfo", "poppler-utils") || !HaveProgram("pdftotext", "poppler-utils")) return;
    const std::string pdf = m_Scratch.File("grid.pdf");
    QPrinter printer(QPrinter::HighResolution);
    ToA4Pdf(printer, pdf);
    QPainter painter(&printer);
    // Six columns take 600 of the 606 units, so 8 columns need two pages across. 100 rows at 46 a
    // page need three down (46, 46 and 8), which makes 6. Pages run across before down, so index 1
    // holds columns 6 and 7 of the first rows.
    ASSERT_EQ(m_Grid.PreparePages(&painter, 0, 0, 0, 7, 99), 6);
    const CSheetGridPrinter& p = *m_Grid.Printer();
    EXPECT_EQ(p.PrintableWidth(), 606);
    EXPECT_EQ(p.PrintableHeight(), 933);
    ASSERT_EQ(p.Pages().size(), 6u);
    EXPECT_EQ(std::make_tuple(p.Pages()[1].FirstCol, p.Pages()[1].LastCol, p.Pages()[1].FirstRow,
                              p.Pages()[1].LastRow),
              std::make_tuple(6, 7, 0L, 45L));
    EXPECT_EQ(std::make_tuple(p.Pages()[2].FirstCol, p.Pages()[2].LastCol, p.Pages()[2].FirstRow,
                              p.Pages()[2].LastRow),
              std::make_tuple(0, 5, 46L, 91L));
    for (int page = 1; page <= 6; ++page)
    {
        // The printer is already on its first page when the painter begins, so a new page is
        // started only from the second on.
        if (page > 1) printer.newPage();
        ASSERT_EQ(m_Grid.PrintPage(&painter, page), 0);
    }
    EXPECT_EQ(m_Grid.PrintPage(&painter, 7), 1);
    // Ending the painter finishes the PDF, which has to be complete before the tools read it.
    painter.end();

    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           6"), std::string::npos) << info;
    const std::string page2 = RunCommand("pdftotext -f 2 -l 2 '" + pdf + "' -");
    for (const char* shown : {"c6r0", "c7r0", "c6r45", "c7r45"})
        EXPECT_NE(page2.find(shown), std::string::npos) << shown << " on page 2:\n" << page2;
    for (const char* elsewhere : {"c5r0", "c6r46", "c0r0"})
        EXPECT_EQ(page2.find(elsewhere), std::string::npos) << elsewhere << " is not on page 2";
}

TEST_F(Printing, PageArithmeticOnOtherDevices)
{
    // A device 2400 pixels wide for 210 mm: five pixels a unit.
    QImage page(2400, 3394, QImage::Format_RGB32);
    page.setDotsPerMeterX(2400 * 1000 / 210);
    page.setDotsPerMeterY(3394 * 1000 / 297);
    // A new QImage has undefined pixels, so the check for a white margin needs this fill.
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        EXPECT_EQ(m_Grid.PreparePages(&painter, 0, 0, 0, 7, 99), 6);
        EXPECT_EQ(m_Grid.Printer()->UnitFactor(), 5);
        EXPECT_EQ(m_Grid.PrintPage(&painter, 1), 0);
    }
    // Something was printed inside the margins, nothing in them.
    bool inked = false;
    // Looks for one dark pixel in a patch about 52 mm from the top and left edges, and stops at
    // the first.
    for (int y = 600; y < 700 && !inked; ++y)
        for (int x = 600; x < 900 && !inked; ++x)
            inked = qGray(page.pixel(x, y)) < 128;
    EXPECT_TRUE(inked);
    EXPECT_EQ(page.pixel(100, 100), qRgb(255, 255, 255));

    // A device too narrow for a unit factor gets 1; a column wider than a page gets one alone.
    QImage narrow(300, 420, QImage::Format_RGB32);
    narrow.setDotsPerMeterX(300 * 1000 / 210);
    narrow.setDotsPerMeterY(420 * 1000 / 297);
    QPainter painter(&narrow);
    m_Grid.SetColumnWidth(3, 2000);
    // One row only, so the three pages come from the columns alone: 0 to 2, then 3, then 4 to 7.
    EXPECT_EQ(m_Grid.PreparePages(&painter, 0, 0, 0, 7, 0), 3);
    EXPECT_EQ(m_Grid.Printer()->UnitFactor(), 1);
    const auto& pages = m_Grid.Printer()->Pages();
    EXPECT_EQ(std::make_pair(pages[1].FirstCol, pages[1].LastCol), std::make_pair(3, 3));
    EXPECT_EQ(m_Grid.PreparePages(&painter, 0, 5, 0, 4, 0), 0) << "an empty range";
}

TEST_F(Printing, Options)
{
    int value = -1;
    EXPECT_EQ(m_Grid.GetPrintOption(3, &value), 0);
    EXPECT_EQ(value, 25);
    m_Grid.SetPrintOption(10, 7);
    m_Grid.GetPrintOption(10, &value);
    // The 7 is not kept as given but reads back as 1.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(m_Grid.GetPrintOption(99, &value), 1);
    // An unknown option fails and still overwrites the caller's value, which was 1 before the
    // call.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m_Grid.SetPrintScale(0), 1);
    EXPECT_EQ(m_Grid.SetPrintScale(5000), 0);
}

} // namespace
