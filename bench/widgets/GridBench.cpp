// The fixture table's size (254 rows, 8 columns, one fixed row and column) in the grid: filling
// it, repainting it at 1024 x 768, paging down, auto-sizing, sorting and selecting all. A
// QTableWidget of the same size is filled and repainted the same way in the same run.
// Runs on Qt's offscreen platform: no display needed.

#include "platform/core/NumberText.h"
#include "platform/ui/KeyCodes.h"
#include "widgets/grid/GridCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include <memory>

using namespace corvane;

namespace
{
constexpr int kRows = 254;
constexpr int kCols = 8;

QApplication* App()
{
    static int argc = 1;
    static char name[] = "widgets_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// The text of a fixture cell: a name in column 0, offsets elsewhere.
QString CellText(int row, int col)
{
    if (col == 0) return row == 0 ? QString("Fixture") : QString("G59 P%1").arg(row);
    if (row == 0) return QString("Axis %1").arg(col);
    return QString::fromStdString(
        platform::FormatFixed((row * 7919 + col * 104729) % 100000 / 100.0 - 500.0, 4));
}

void FillGrid(CGridCtrl& grid)
{
    grid.SetColumnCount(kCols);
    grid.SetRowCount(kRows);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            grid.SetItemText(r, c, CellText(r, c));
}

void FillTable(QTableWidget& table)
{
    table.setRowCount(kRows - 1);
    table.setColumnCount(kCols - 1);
    for (int c = 1; c < kCols; ++c)
        table.setHorizontalHeaderItem(c - 1, new QTableWidgetItem(CellText(0, c)));
    for (int r = 1; r < kRows; ++r)
    {
        table.setVerticalHeaderItem(r - 1, new QTableWidgetItem(CellText(r, 0)));
        for (int c = 1; c < kCols; ++c)
            table.setItem(r - 1, c - 1, new QTableWidgetItem(CellText(r, c)));
    }
}

// A grid on screen at 1024 x 768, filled.
std::unique_ptr<CGridCtrl> ShownGrid()
{
    App();
    auto grid = std::make_unique<CGridCtrl>();
    grid->resize(1024, 768);
    FillGrid(*grid);
    grid->show();
    QApplication::processEvents();
    return grid;
}

void BM_Fill_254x8_CGridCtrl(benchmark::State& state)
{
    App();
    for (auto _ : state)
    {
        CGridCtrl grid;
        FillGrid(grid);
        benchmark::DoNotOptimize(grid.GetRowCount());
    }
}

void BM_Fill_254x8_QTableWidget(benchmark::State& state)
{
    App();
    for (auto _ : state)
    {
        QTableWidget table;
        FillTable(table);
        benchmark::DoNotOptimize(table.rowCount());
    }
}

void BM_Repaint_1024x768_CGridCtrl(benchmark::State& state)
{
    auto grid = ShownGrid();
    for (auto _ : state)
        grid->viewport()->repaint();
}

void BM_Repaint_1024x768_QTableWidget(benchmark::State& state)
{
    App();
    QTableWidget table;
    table.resize(1024, 768);
    FillTable(table);
    table.show();
    QApplication::processEvents();
    for (auto _ : state)
        table.viewport()->repaint();
}

// One Page Down with the repaint it leads to; back at the top when the table ends.
void BM_PageDownAndRepaint_1024x768_CGridCtrl(benchmark::State& state)
{
    auto grid = ShownGrid();
    grid->SetFocusCell(1, 1);
    for (auto _ : state)
    {
        grid->OnKeyDown(platform::ui::VK_NEXT, false, false);
        grid->viewport()->repaint();
        if (grid->GetFocusCell().row == kRows - 1)
        {
            state.PauseTiming();
            grid->OnKeyDown(platform::ui::VK_HOME, false, true);
            state.ResumeTiming();
        }
    }
}

void BM_AutoSizeColumns_254x8_CGridCtrl(benchmark::State& state)
{
    auto grid = ShownGrid();
    for (auto _ : state)
        grid->AutoSizeColumns();
}

// Sorting by an offset column, up and down in turn, so every run sorts rows out of order.
void BM_SortItems_254x8_CGridCtrl(benchmark::State& state)
{
    auto grid = ShownGrid();
    bool ascending = true;
    for (auto _ : state)
    {
        grid->SortItems(3, ascending);
        ascending = !ascending;
    }
}

void BM_SelectAllCells_254x8_CGridCtrl(benchmark::State& state)
{
    auto grid = ShownGrid();
    for (auto _ : state)
    {
        grid->SelectAllCells();
        state.PauseTiming();
        grid->SetSelectedRange(-1, -1, -1, -1);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Fill_254x8_CGridCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill_254x8_QTableWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_1024x768_CGridCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint_1024x768_QTableWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDownAndRepaint_1024x768_CGridCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSizeColumns_254x8_CGridCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortItems_254x8_CGridCtrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllCells_254x8_CGridCtrl)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
