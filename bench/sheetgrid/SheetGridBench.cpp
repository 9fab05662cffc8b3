// The sheet grid at the size of a large sheet: 100,000 rows of 50 columns, every cell holding a
// text, in the grid's own memory source. The grid is 1920 x 1080 pixels on the offscreen
// platform, scrolled to the end of the sheet.
//
// Goals: a full repaint under 16 ms, a one-row scroll under 4 ms; a read of a far row costs the
// same as a read of the next row.
//
// The same repaint on a sheet of mixed cell types (check boxes, drop lists with their buttons,
// bordered cells, side arrows and text), and one tick of the marquee with every visible cell a
// marquee: goals 16 ms and 10 ms (a fifth of its 50 ms period).
#include "sheetgrid/SheetGaugeTypes.h"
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
// ---- Mixed cell types and the marquee ----

constexpr long kMixedRows = 1000;

// A grid of 1000 x 50 cells on 1920 x 1080 pixels whose columns cycle through the types.
class MixedGrid : public CSheetGrid
{
  public:
    CSheetMarqueeType Marquee;
    void OnSetup() override { RegisterCellType(&Marquee); }
};

std::unique_ptr<MixedGrid> MakeMixedGrid(bool allMarquee)
{
    auto g = std::make_unique<MixedGrid>();
    const RECT place{0, 0, 1920, 1080};
    g->CreateGrid(0, &place, nullptr, 2);
    g->SetColumnCount(kCols);
    g->SetRowCount(kMixedRows);
    CSheetDataSource* ds = g->GetDataSource(0);
    CSheetCell cell;
    for (long r = 0; r < kMixedRows; ++r)
        for (int c = 0; c < kCols; ++c)
        {
            cell.Clear();
            if (allMarquee)
            {
                cell.SetCellType(g->Marquee.GetTypeIndex());
                cell.AssignText(("Moving " + std::to_string(r)).c_str());
            }
            else
                switch (c % 5)
                {
                case 0: // a check box with its label
                    cell.SetCellType(2);
                    cell.SetLabel("On");
                    cell.AssignNumber(r % 3 == 0 ? 1 : 0);
                    break;
                case 1: // a drop list showing its button
                    cell.SetCellType(1);
                    cell.SetLabel("Input Reg\nOutput-Coils\n");
                    cell.AssignText("Output-Coils");
                    break;
                case 2: // a raised frame or thin lines
                    cell.SetBorder(short(r % 2 ? BorderRaised : BorderThinLeft | BorderThinTop));
                    cell.AssignText(std::to_string(r * kCols + c).c_str());
                    break;
                case 3: // side arrows
                    cell.SetCellType(3);
                    cell.SetCellTypeStyle(r % 2 ? ArrowsRight : ArrowLeft);
                    break;
                default:
                    cell.AssignText(("R" + std::to_string(r) + "C" + std::to_string(c)).c_str());
                }
            ds->SetCell(c, r, &cell);
        }
    g->show();
    g->GotoCell(0, 0);
    QApplication::processEvents();
    return g;
}

void FullRepaint_1920x1080_MixedTypes_1000x50(benchmark::State& state)
{
    auto grid = MakeMixedGrid(false);
    grid->Area()->ResetCellsDrawn();
    for (auto _ : state)
        grid->Area()->repaint();
    state.counters["cells"] = double(grid->Area()->CellsDrawn()) / double(state.iterations());
}
BENCHMARK(FullRepaint_1920x1080_MixedTypes_1000x50)->Unit(benchmark::kMillisecond);

void MarqueeTick_1920x1080_EveryVisibleCellMarquee(benchmark::State& state)
{
    auto grid = MakeMixedGrid(true);
    grid->Area()->ResetCellsDrawn();
    for (auto _ : state)
        grid->Marquee.Tick();
    state.counters["cells"] = double(grid->Area()->CellsDrawn()) / double(state.iterations());
}
BENCHMARK(MarqueeTick_1920x1080_EveryVisibleCellMarquee)->Unit(benchmark::kMillisecond);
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
