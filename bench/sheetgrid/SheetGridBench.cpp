// The sheet grid at the size of a large sheet: 100,000 rows of 50 columns, every cell holding a
// text, in the grid's own memory source. The grid is 1920 x 1080 pixels on the offscreen
// platform, scrolled to the end of the sheet.
//
// Goals: a full repaint under 16 ms, a one-row scroll under 4 ms; a read of a far row costs the
// same as a read of the next row.
#include "sheetgrid/SheetGrid.h"
#include "sheetgrid/SheetGridArea.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
constexpr long kRows = 100000;
constexpr int kCols = 50;

// One grid for every benchmark, made on first use (filling it takes seconds) and gone before
// the application.
std::unique_ptr<CSheetGrid> g_Grid;

CSheetGrid& BigGrid()
{
    if (!g_Grid)
        g_Grid = []
        {
            auto g = std::make_unique<CSheetGrid>();
            const RECT place{0, 0, 1920, 1080};
            g->CreateGrid(0, &place, nullptr, 1);
            g->SetColumnCount(kCols);
            g->SetRowCount(kRows);
            CSheetDataSource* ds = g->GetDataSource(0);
            CSheetCell cell;
            for (long r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                {
                    cell.AssignText(("R" + std::to_string(r) + "C" + std::to_string(c)).c_str());
                    ds->SetCell(c, r, &cell);
                }
            g->show();
            g->SetTopRow(kRows);
            g->SetLeftColumn(kCols);
            g->GotoCell(kCols - 1, kRows - 1);
            QApplication::processEvents();
            return g;
        }();
    return *g_Grid;
}

void FullRepaint_1920x1080_AtTheEndOf100000x50(benchmark::State& state)
{
    CSheetGrid& grid = BigGrid();
    for (auto _ : state)
        grid.Area()->repaint();
    state.counters["cells"] = double(grid.Area()->CellsDrawn()) / double(state.iterations());
    grid.Area()->ResetCellsDrawn();
}
BENCHMARK(FullRepaint_1920x1080_AtTheEndOf100000x50)->Unit(benchmark::kMillisecond);

void OneRowScroll_1920x1080_In100000x50(benchmark::State& state)
{
    CSheetGrid& grid = BigGrid();
    const long top = kRows / 2;
    grid.SetTopRow(top);
    QApplication::processEvents();
    grid.Area()->ResetCellsDrawn();
    bool down = true;
    for (auto _ : state)
    {
        grid.SetTopRow(down ? top + 1 : top);
        down = !down;
    }
    state.counters["cells"] = double(grid.Area()->CellsDrawn()) / double(state.iterations());
    grid.SetTopRow(kRows);
    QApplication::processEvents();
}
BENCHMARK(OneRowScroll_1920x1080_In100000x50)->Unit(benchmark::kMillisecond);

// Full reads of one cell, alternating between the first and the last row, against the same
// reads alternating between two neighbouring rows.
void ReadCells(benchmark::State& state, long first, long second)
{
    CSheetGrid& grid = BigGrid();
    CSheetCell cell;
    bool which = false;
    for (auto _ : state)
    {
        grid.GetCell(7, which ? first : second, &cell);
        benchmark::DoNotOptimize(cell.FormattedText());
        which = !which;
    }
}

void ReadCell_AlternatingRows0And99999(benchmark::State& state)
{
    ReadCells(state, 0, kRows - 1);
}
BENCHMARK(ReadCell_AlternatingRows0And99999);

void ReadCell_AlternatingRows500And501(benchmark::State& state)
{
    ReadCells(state, 500, 501);
}
BENCHMARK(ReadCell_AlternatingRows500And501);
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_Grid.reset();
    return 0;
}
