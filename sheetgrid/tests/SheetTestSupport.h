#pragma once
// What the grid's tests share: the application on the offscreen platform in fixed colours, the
// user's locale by name, outside programs the tests compare with, and a grid that records its
// notifications.

#include "platform/core/UserLocale.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/SystemColours.h"
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"
#include "sheetgrid/SheetGridParts.h"

#include <QApplication>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sheet_test
{

inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "sheetgrid_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        auto* a = new QApplication(argc, argv);
        QApplication::setPalette(platform::ui::ClassicPalette());
        return a;
    }();
    return app;
}

// A base for fixtures whose members are widgets: the application comes first.
struct WithApp
{
    WithApp() { App(); }
};

// Makes the named locale current for the test's lifetime; false when the system lacks it.
class LocaleScope
{
  public:
    explicit LocaleScope(const std::string& name) : m_Ok(platform::UserLocale::SetCurrent(name)) {}
    ~LocaleScope() { platform::UserLocale::SetCurrent("C"); }
    bool Ok() const { return m_Ok; }

  private:
    bool m_Ok;
};

// Runs a shell command and gives its standard output; the exit status in *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// True when the program runs; otherwise the test fails naming the Debian package.
inline bool HaveProgram(const std::string& program, const std::string& package)
{
    int status = 0;
    RunCommand("command -v " + program + " >/dev/null 2>&1", &status);
    if (status != 0) ADD_FAILURE() << program << " is missing: install the Debian package " << package;
    return status == 0;
}

// A scratch folder inside the test's own temporary folder, removed at the end.
class Scratch
{
  public:
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sheetgrid-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) m_Path = made;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }

  private:
    std::string m_Path;
};

// A printer writing a PDF file of whole A4 pages, without margins of its own.
inline void ToA4Pdf(QPrinter& printer, const std::string& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFullPage(true);
}

// A grid that writes down the notifications tests look at, in order.
class RecordingGrid : public CSheetGrid
{
  public:
    std::vector<std::string> Log;
    int VetoMove = 0;   // CanMoveCurrentCell answers 0
    int VetoScroll = 0; // CanScrollView answers 0

    void OnColumnChanged(int o, int n) override
    {
        Log.push_back("col " + std::to_string(o) + ">" + std::to_string(n));
    }
    void OnRowChanged(long o, long n) override
    {
        Log.push_back("row " + std::to_string(o) + ">" + std::to_string(n));
    }
    void OnCellChanged(int, int, long, long) override { Log.push_back("cell"); }
    void OnLeftColumnChanged(int o, int n) override
    {
        Log.push_back("left " + std::to_string(o) + ">" + std::to_string(n));
    }
    void OnTopRowChanged(long o, long n) override
    {
        Log.push_back("top " + std::to_string(o) + ">" + std::to_string(n));
    }
    void OnViewScrolled(int section, long o, long n) override
    {
        Log.push_back("scrolled " + std::to_string(section) + " " + std::to_string(o) + ">" +
                      std::to_string(n));
    }
    void OnRowsExhausted(long count, long past, long) override
    {
        Log.push_back("exhausted " + std::to_string(count) + " " + std::to_string(past));
    }
    int CanMoveCurrentCell(int, long, int, long) override
    {
        Log.push_back("can move");
        return !VetoMove;
    }
    int CanScrollView(int, long, int, long) override
    {
        Log.push_back("can scroll");
        return !VetoScroll;
    }
    void OnSheetSetup(int sheet) override { Log.push_back("sheet setup " + std::to_string(sheet)); }
    void Clear() { Log.clear(); }
    bool Has(const std::string& entry) const
    {
        for (const std::string& e : Log)
            if (e == entry) return true;
        return false;
    }
};

// A memory data source that writes down what the grid asks it, into a grid's log.
class RecordingSource : public CSheetMemDataSource
{
  public:
    std::vector<std::string>* Log = nullptr;
    int VetoMove = 0;
    int CanMoveCurrentCell(int, long, int, long) override
    {
        Log->push_back("ds can move");
        return VetoMove ? 0 : 1;
    }
    void OnColumnChanged(int o, int n) override
    {
        Log->push_back("ds col " + std::to_string(o) + ">" + std::to_string(n));
    }
    void OnRowChanged(long o, long n) override
    {
        Log->push_back("ds row " + std::to_string(o) + ">" + std::to_string(n));
    }
    int OnRowsExhausted(long count, long past, long* added) override
    {
        Log->push_back("ds exhausted " + std::to_string(count) + " " + std::to_string(past));
        *added = 0;
        return 0;
    }
};

// A grid in a shown, active window, laid out with 20-pixel scroll bars: 440 x 340 pixels with a
// side heading 40 wide and a top heading 20 high leave a cell area of 380 x 300 once both bars
// show (10 columns of 75, 100 rows of 20).
template <class Grid> class ShownGridOf : public ::testing::Test, protected WithApp
{
  protected:
    void SetUp() override
    {
        m_Window = new QWidget;
        m_Window->resize(900, 600);
        m_Source.Log = &m_Grid.Log;
        m_Grid.SetDataSource(m_Grid.AddDataSource(&m_Source));
        m_Grid.SetVScrollWidth(20);
        m_Grid.SetHScrollHeight(20);
        const RECT place{0, 0, 440, 340};
        m_Grid.CreateGrid(0, &place, m_Window, 100);
        m_Grid.SetColumnCount(10);
        m_Grid.SetRowCount(100);
        m_Window->show();
        m_Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window));
        m_Grid.setFocus();
        m_Grid.Clear();
    }
    void TearDown() override
    {
        m_Grid.setParent(nullptr);
        delete m_Window;
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    RECT Rect(int col, long row)
    {
        RECT r{};
        m_Grid.GetCellRect(&col, &row, &r);
        return r;
    }

    QWidget* m_Window = nullptr;
    RecordingSource m_Source;
    Grid m_Grid;
};
using ShownGrid = ShownGridOf<RecordingGrid>;

// A colour of an image as a COLORREF.
inline COLORREF PixelAt(const QImage& image, int x, int y)
{
    return platform::ui::FromQColor(image.pixelColor(x, y));
}

} // namespace sheet_test
