// Printing to PDF, read back with pdfinfo and pdftotext (poppler-utils).

#include "WidgetsTestSupport.h"

#include "platform/core/Prompts.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace widgets_test;

namespace
{
// A missing tool fails the test here, yet the empty string returned lets the caller run on:
// PdfPages then finds no page line and gives -1.
QString RunTool(const QString& program, const QStringList& args)
{
    const QString path = QStandardPaths::findExecutable(program);
    EXPECT_FALSE(path.isEmpty()) << program.toStdString()
                                 << " is missing: install the Debian package poppler-utils";
    if (path.isEmpty()) return QString();
    QProcess p;
    p.start(path, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from the line of pdfinfo's output that starts with "Pages:", so "Pages:   3"
// gives 3. Without such a line the result is -1, which no expected count equals.
int PdfPages(const QString& file)
{
    const QString info = RunTool("pdfinfo", {file});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

// The page count the layout rules give: the page is as wide as the grid and its margins,
// scaled to the paper; each page holds the rows that fit below the headings, header and footer.
int ExpectedPages(CGridCtrl& grid, QPrinter& printer)
{
    QFont font("Arial");
    font.setPixelSize(10);
    const QFontMetrics metrics(font, &printer);
    const int cx = metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ") / 52;
    const int cy = metrics.height();
    const int width = grid.GetTotalWidth() + 8 * cx;
    // Scales the paper's height to grid units, rounded to nearest by adding half the divisor: a
    // width of 400 on paper 1000 by 1414 gives 566, not 565. The product is taken in 64 bits so
    // that it cannot overflow an int.
    const int height = int((int64_t(width) * printer.height() + printer.width() / 2) / printer.width());
    const int room = height - grid.GetFixedRowHeight() - 6 * cy;
    int pages = 1, sum = 0;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
    {
        sum += grid.GetRowHeight(r);
        // A row that exactly fills the room stays; one that passes it opens the next page and is
        // the first height counted there. With room for 50 and rows of 20 the sums run 20, 40, 60,
        // so the third row starts page 2 with a sum of 20.
        if (sum > room)
        {
            ++pages;
            sum = grid.GetRowHeight(r);
        }
    }
    return pages;
}

// Row 0 holds the headings, so data row r is also tool number r. Row 100 reads T100, 50.000,
// 200.000, 0.000, which the page test looks for.
void SetUpToolTable(CGridCtrl& grid, int rows)
{
    grid.SetColumnCount(4);
    grid.SetRowCount(rows + 1);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    const char* headings[] = {"Tool", "Diameter", "Length", "Wear"};
    for (int c = 0; c < 4; ++c)
    {
        grid.SetItemText(0, c, headings[c]);
        grid.SetColumnWidth(c, 80);
    }
    for (int r = 1; r <= rows; ++r)
    {
        grid.SetRowHeight(r, 20);
        grid.SetItemText(r, 0, QString("T%1").arg(r));
        grid.SetItemTextFmt(r, 1, "%.3f", r * 0.5);
        grid.SetItemTextFmt(r, 2, "%.3f", 100.0 + r);
        grid.SetItemText(r, 3, "0.000");
    }
}
} // namespace

TEST(GridPrint, AHundredRowsPrintOnThePagesTheLayoutGivesWithTitlesAndHeadingsOnEach)
{
    // Comes first because its base class makes the application, which the fonts and the printer
    // below need.
    OwnerDialog dlg;
    dlg.setWindowTitle("Tool table");
    QApplication::setApplicationDisplayName("Corvane");
    CGridCtrl& grid = *dlg.grid;
    SetUpToolTable(grid, 100);
    QTemporaryDir scratch;
    const QString file = scratch.filePath("tools.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Called only after the format and page size are set, since it measures with the printer's own
    // width, height and font metrics.
    const int expected = ExpectedPages(grid, printer);
    ASSERT_GT(expected, 1) << "the table needs more than one page";

    grid.Print(&printer);
    EXPECT_EQ(grid.GetPrintPageCount(), expected);
    EXPECT_EQ(PdfPages(file), expected);

    // The "-" sends the text to standard output, where RunTool reads it. pdftotext ends each page
    // with a form feed, so the empty piece after the last one is skipped.
    const QStringList pages = RunTool("pdftotext", {"-layout", file, "-"}).split('\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), expected);
    bool rowsShown = false;
    for (int i = 0; i < pages.size(); ++i)
    {
        const QString& page = pages[i];
        EXPECT_TRUE(page.contains(QString("Page %1 of %2").arg(i + 1).arg(expected))) << "page " << i + 1;
        EXPECT_TRUE(page.contains("Tool table")) << "the window title on page " << i + 1;
        EXPECT_TRUE(page.contains("Corvane")) << "the application title on page " << i + 1;
        for (const char* heading : {"Diameter", "Length", "Wear"})
            EXPECT_TRUE(page.contains(heading)) << heading << " on page " << i + 1;
        rowsShown |= page.contains("T100") && page.contains("200.000");
    }
    // The trailing space keeps T10 or T100 from passing for T1.
    EXPECT_TRUE(pages.first().contains("T1 ")) << "the first page starts with the first row";
    EXPECT_TRUE(rowsShown) << "the last row is printed";
    // The display name belongs to the whole application, so it is cleared for the tests that
    // follow.
    QApplication::setApplicationDisplayName(QString());
}

TEST(GridPrint, ThePrintPromptChoosesTheFileAndACancelPrintsNothing)
{
    OwnerDialog dlg;
    CGridCtrl& grid = *dlg.grid;
    SetUpToolTable(grid, 5);
    QTemporaryDir scratch;
    const QString file = scratch.filePath("prompted.pdf");
    platform::ScriptedPrompts prompts;
    prompts.CancelPrint();
    grid.Print();
    EXPECT_FALSE(QFileInfo::exists(file));
    // Stops the test here if the count is off, as the next line indexes the first prompt.
    ASSERT_EQ(prompts.PrintPrompts().size(), 1u);
    EXPECT_TRUE(prompts.PrintPrompts()[0].Flags & platform::PD_NOPAGENUMS);

    platform::PrintChoice choice;
    choice.OutputFile = file.toStdString();
    prompts.ConfirmPrint(choice);
    grid.Print();
    EXPECT_EQ(PdfPages(file), 1) << "five rows fit one page";
    EXPECT_TRUE(RunTool("pdftotext", {"-layout", file, "-"}).contains("Page 1 of 1"));
}
