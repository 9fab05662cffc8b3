/*
 * Splits a block of a sheet into pages and draws them one at a time on a QPainter. PreparePages
 * measures the painter's device, stores margins, scales and the page list, and returns the page
 * count; PrintPage then finds a page by its number, lays out its columns and rows, and passes each
 * visible cell to PrintOneCell, which draws it through its cell type. PreparePages has to run
 * first, and again after a change of margins or heading options: the margins are worked into its
 * stored results, while PrintPage reads the heading options anew and would draw headings for which
 * no room was kept.
 */
#include "sheetgrid/SheetGridPrinter.h"
#include "sheetgrid/detail/TypeDrawing.h"

#include "sheetgrid/SheetCellType.h"
#include "sheetgrid/SheetDC.h"
#include "sheetgrid/SheetGrid.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

using sheetgrid::detail::Truncate;

int CSheetGridPrinter::SetOption(int option, int value)
{
    switch (option)
    {
    case PrintTopHeading:
        m_PrintTop = value;
        break;
    case PrintSideHeading:
        m_PrintSide = value;
        break;
    case LeftMargin:
    case TopMargin:
    case RightMargin:
    case BottomMargin:
        // The four margin options have to stay consecutive and in the order left, top, right,
        // bottom, because their distance from LeftMargin is the array index.
        m_MarginMm[option - LeftMargin] = value;
        break;
    case FrameLines:
        m_FrameLines = value ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

// An unknown option stores 0 and returns 1; the value pointer may be null when only the result
// matters.
int CSheetGridPrinter::GetOption(int option, int* value) const
{
    int v = 0;
    int result = 0;
    switch (option)
    {
    case PrintTopHeading:
        v = m_PrintTop;
        break;
    case PrintSideHeading:
        v = m_PrintSide;
        break;
    case LeftMargin:
    case TopMargin:
    case RightMargin:
    case BottomMargin:
        v = m_MarginMm[option - LeftMargin];
        break;
    case FrameLines:
        v = m_FrameLines;
        break;
    default:
        result = 1;
        break;
    }
    if (value) *value = v;
    return result;
}

int CSheetGridPrinter::SetScale(int percent)
{
    if (percent < 1 || percent > 5000) return 1;
    m_Scale = percent;
    return 0;
}

// Heading rows count down from -1, so row -1 reads entry 0 and row -2 entry 1. The row must be
// negative and within the heading, as nothing checks it here.
int CSheetGridPrinter::HeadingRowHeight(long row) const
{
    return m_Sheet->TopHeadingHeights[size_t(-row - 1)];
}

int CSheetGridPrinter::SideColumnWidth(int col) const
{
    return m_Sheet->SideHeadingWidths[size_t(-col - 1)];
}

// Returns the number of pages, or 0 without a painter, device or sheet or when the range is empty.
// The old list is cleared first, so after such a call PrintPage finds no page and returns 1.
int CSheetGridPrinter::PreparePages(QPainter* dc, int /*reserved*/, int startCol, long startRow, int endCol,
                                    long endRow)
{
    m_Pages.clear();
    m_ColumnPages = m_RowPages = 0;
    if (!dc || !dc->device() || !m_Sheet) return 0;
    // 2: a painter that already maps its coordinates keeps its own mapping.
    m_CallerMapping = !dc->worldTransform().isIdentity() || dc->window() != dc->viewport();

    // 3-4: the device in pixels and millimetres; the printable area in screen pixels.
    const QPaintDevice* device = dc->device();
    const double horzRes = device->width(), vertRes = device->height();
    // At least 1 mm, because both sizes are divisors below.
    const double horzSize = std::max(1, device->widthMM()), vertSize = std::max(1, device->heightMM());
    const int lm = m_MarginMm[0], tm = m_MarginMm[1], rm = m_MarginMm[2], bm = m_MarginMm[3];
    m_PrintableWidth = std::max(1, Truncate((horzSize - lm - rm) * 3.79));
    m_PrintableHeight = std::max(1, Truncate((vertSize - tm - bm) * 3.78));
    // Device pixels per sheet pixel: 4960 pixels over 210 mm with 10 mm margins leave about 4488
    // pixels for some 720 sheet pixels, a scale of about 6.23.
    double vScale = vertRes / vertSize * (vertSize - tm - bm) / m_PrintableHeight;
    double hScale = horzRes / horzSize * (horzSize - lm - rm) / m_PrintableWidth;
    int leftMargin = Truncate(horzRes / horzSize * lm);
    int topMargin = Truncate(vertRes / vertSize * tm);
    int rightEdge = Truncate(horzRes - horzRes / horzSize * rm);
    int bottomEdge = Truncate(vertRes - vertRes / vertSize * bm);
    int deviceWidth = int(horzRes), deviceHeight = int(vertRes);
    // 5: one logical unit is several device pixels; never fewer than one.
    if (!m_CallerMapping)
    {
        // A width of 4960 gives a factor of 11, and the scale of 6.23 becomes about 0.57. Every
        // length is divided by the factor here because PrintPage scales the painter up by it
        // again.
        m_UnitFactor = std::max(1, int(horzRes) / 450);
        const double f = m_UnitFactor;
        vScale /= f;
        hScale /= f;
        leftMargin = Truncate(leftMargin / f);
        topMargin = Truncate(topMargin / f);
        rightEdge = Truncate(rightEdge / f);
        bottomEdge = Truncate(bottomEdge / f);
        deviceWidth = Truncate(deviceWidth / f);
        deviceHeight = Truncate(deviceHeight / f);
    }
    m_VScale = float(vScale);
    m_HScale = float(hScale);
    m_LeftMargin = leftMargin;
    m_TopMargin = topMargin;
    m_RightEdge = rightEdge;
    m_BottomEdge = bottomEdge;
    m_DeviceWidth = deviceWidth;
    m_DeviceHeight = deviceHeight;

    // Clips the range to the sheet's own cells; headings are not part of it, as PrintPage adds
    // them to each page.
    endCol = std::min(endCol, m_Sheet->ColumnCount - 1);
    endRow = std::min(endRow, m_Sheet->RowCount - 1);
    startCol = std::max(startCol, 0);
    startRow = std::max(startRow, 0L);
    if (endCol < startCol || endRow < startRow) return 0;

    // 6: column pages. A column that would overflow a page starts the next one; a column that
    // overflows a page on its own fills that page alone, so a column wider than a page always
    // gets a page of its own.
    struct Span
    {
        long First, Last;
    };
    // Every page starts with the heading's size already used. With room 100, start 20 and sizes
    // 50, 40 and 90, the second item reaches 110 and opens a new page, the third reaches 150 and
    // opens another, where it overflows alone at 110 and still gets that page.
    auto split = [](long first, long last, long long start, long long room, auto sizeOf)
    {
        std::vector<Span> spans;
        long long used = start;
        long pageFirst = first;
        for (long i = first; i <= last; ++i)
        {
            used += sizeOf(i);
            if (used <= room) continue;
            const long pageLast = i > pageFirst ? i - 1 : i;
            spans.push_back({pageFirst, pageLast});
            pageFirst = pageLast + 1;
            used = start;
            // Steps back so that the item that overflowed is measured again on the new page. An
            // item alone on its page is not repeated, which keeps the loop moving forward.
            i = pageLast;
        }
        if (pageFirst <= last) spans.push_back({pageFirst, last});
        return spans;
    };
    // Sizes and room are both in unscaled sheet pixels here; the scale is applied only when a page
    // is drawn.
    const auto columns =
        split(startCol, endCol, m_PrintSide ? m_Sheet->SideHeadingWidth : 0, m_PrintableWidth,
              [this](long c) { return (long long)m_Sheet->ColumnWidth(int(c)); });
    // 7: row strips, each holding one page per column page.
    const auto rows = split(startRow, endRow, m_PrintTop ? m_Sheet->TopHeadingHeight : 0, m_PrintableHeight,
                            [this](long r) { return (long long)m_Sheet->RowHeight(r); });
    m_ColumnPages = int(columns.size());
    m_RowPages = int(rows.size());
    int number = 1;
    // Numbers run from 1 across the column pages, then down: with two column pages, page 3 is the
    // first of the second strip.
    for (const Span& r : rows)
        for (const Span& c : columns)
            m_Pages.push_back({number++, int(c.First), int(c.Last), r.First, r.Last});
    return m_ColumnPages * m_RowPages;
}

int CSheetGridPrinter::PrintPage(QPainter* dc, int pageNumber)
{
    if (!dc || !m_Sheet) return 1;
    const Page* page = nullptr;
    for (const Page& p : m_Pages)
        if (p.Number == pageNumber) page = &p;
    if (!page) return 1;
    dc->save();
    // 1: logical units of unit-factor device pixels.
    if (!m_CallerMapping) dc->scale(m_UnitFactor, m_UnitFactor);

    // 2-3: the columns and rows of the page, headings first when printed.
    std::vector<int> cols;
    // The outermost heading column comes first: with two of them the order is -2, -1, then the
    // page's own columns.
    if (m_PrintSide)
        for (int c = -m_Sheet->SideHeadingCols; c <= -1; ++c)
            cols.push_back(c);
    for (int c = page->FirstCol; c <= page->LastCol; ++c)
        cols.push_back(c);
    std::vector<long> rows;
    if (m_PrintTop)
        for (long r = -m_Sheet->TopHeadingRows; r <= -1; ++r)
            rows.push_back(r);
    for (long r = page->FirstRow; r <= page->LastRow; ++r)
        rows.push_back(r);

    // The two lists run in parallel, one entry per printed column; an extent holds only left and
    // right, and its right is where the next column starts.
    m_ColumnExtents.clear();
    m_ExtentColumns.clear();
    std::vector<int> xs;
    int x = m_LeftMargin;
    for (int c : cols)
    {
        // Each width is rounded by itself and the results are added up, so PrintOneCell must round
        // column by column too, or a joined block could miss its neighbours' edges.
        const int w = Truncate((c < 0 ? SideColumnWidth(c) : m_Sheet->ColumnWidth(c)) * m_HScale);
        xs.push_back(x);
        m_ColumnExtents.push_back({x, 0, x + w, 0});
        m_ExtentColumns.push_back(c);
        x += w;
    }
    const int right = x;
    std::vector<int> ys;
    int y = m_TopMargin;
    for (long r : rows)
    {
        ys.push_back(y);
        y += Truncate((r < 0 ? HeadingRowHeight(r) : m_Sheet->RowHeight(r)) * m_VScale);
    }
    const int bottom = y;

    // 4: each cell, joined blocks once.
    m_Printing = true;
    for (size_t ri = 0; ri < rows.size(); ++ri)
    {
        const int top = ys[ri], rowBottom = ri + 1 < ys.size() ? ys[ri + 1] : bottom;
        for (size_t ci = 0; ci < cols.size(); ++ci)
        {
            const int left = xs[ci], colRight = m_ColumnExtents[ci].right;
            // Columns and rows that come out with no size are skipped.
            if (rowBottom <= top || colRight <= left) continue;
            PrintOneCell(dc, cols[ci], rows[ri], RECT{left, top, colRight, rowBottom}, *page);
        }
    }
    m_Printing = false;

    // 5: the page's left and top border.
    if (m_FrameLines && !rows.empty())
    {
        // A pen of width 0 stays one device pixel wide whatever the painter's scale. The lines
        // come after the cells so that no cell paints over them.
        dc->setPen(QPen(Qt::black, 0));
        dc->drawLine(m_LeftMargin, m_TopMargin, m_LeftMargin, bottom - 1);
        dc->drawLine(m_LeftMargin, m_TopMargin, right - 1, m_TopMargin);
    }
    dc->restore();
    return 0;
}

void CSheetGridPrinter::PrintOneCell(QPainter* dc, int col, long row, RECT rect, const Page& page)
{
    CSheetCell cell;
    int printCol = col;
    long printRow = row;
    // The corner, with both headings printed, is one cell over the heading corner.
    if (col < 0 && row < 0)
    {
        // Only the outermost corner cell, the first one PrintPage reaches, draws; it shows cell
        // -1, -1 over the whole corner, and the others return.
        if (col != -m_Sheet->SideHeadingCols || row != -m_Sheet->TopHeadingRows) return;
        printCol = printRow = -1;
        rect = {m_LeftMargin, m_TopMargin, m_LeftMargin + Truncate(m_Sheet->SideHeadingWidth * m_HScale),
                m_TopMargin + Truncate(m_Sheet->TopHeadingHeight * m_VScale) - 1};
    }
    m_Grid->GetCell(printCol, printRow, &cell);
    // A joined block prints once, from its origin or from its first cell on this page.
    int origin = 0, colValue = 0;
    long rowValue = 0;
    if (m_Sheet->Joins && col >= 0 && row >= 0 && cell.GetJoin(&origin, &colValue, &rowValue) == 0)
    {
        int oc = col, ec = col;
        long orow = row, er = row;
        if (m_Grid->GetJoinedRange(&oc, &orow, &ec, &er) == 0)
        {
            // A block over columns 2 to 6 on a page starting at column 4 is drawn by column 4 and
            // widened over 5 and 6, which then return here. The page before draws its own part
            // from column 2.
            const int firstCol = std::max(oc, page.FirstCol);
            const long firstRow = std::max(orow, page.FirstRow);
            if (col != firstCol || row != firstRow) return;
            // The content comes from the block's origin, while the type is still given this cell's
            // column and row.
            if (!origin) m_Grid->GetCell(oc, orow, &cell);
            // Grown over the block's columns and rows on this page.
            for (int c = col + 1; c <= std::min(ec, page.LastCol); ++c)
                rect.right += Truncate(m_Sheet->ColumnWidth(c) * m_HScale);
            for (long r = row + 1; r <= std::min(er, page.LastRow); ++r)
                rect.bottom += Truncate(m_Sheet->RowHeight(r) * m_VScale);
        }
    }
    dc->save();
    // Replaces any clip already set on the painter while this cell draws; the restore below brings
    // it back.
    dc->setClipRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                    Qt::ReplaceClip);
    CSheetDC sheetDc(*dc, true);
    // A cell without a type of its own is drawn by type 0.
    CSheetCellType* type =
        m_Grid->GetCellTypeObject(cell.IsPropertySet(PropCellType) ? cell.GetCellType() : 0);
    type->PrintCell(&sheetDc, &rect, printCol, printRow, &cell);
    dc->restore();
}
