#pragma once
// Printing a range of cells: the range is cut into pages that fit the printable area between
// the margins, across first and then down, and each page is printed by letting every cell's
// type draw it for the device. Cell sizes are screen pixels, scaled to the device; any
// QPainter device prints (a QPrinter, a PDF writer, an image).

#include "sheetgrid/SheetTypes.h"

#include <vector>

class QPainter;
class CSheetGrid;
struct CSheetGridState;

class CSheetGridPrinter
{
  public:
    enum Option : int
    {
        PrintTopHeading = 1,
        PrintSideHeading = 2,
        LeftMargin = 3,
        TopMargin = 4,
        RightMargin = 5,
        BottomMargin = 6,
        FrameLines = 10,
    };

    explicit CSheetGridPrinter(CSheetGrid* grid) : m_Grid(grid) {}
    void SetSheet(CSheetGridState* sheet) { m_Sheet = sheet; }

    // Lays out the pages of the range on the device; the number of pages.
    int PreparePages(QPainter* dc, int reserved, int startCol, long startRow, int endCol, long endRow);
    // Prints page 1..n; 1 for a page that was not laid out.
    int PrintPage(QPainter* dc, int page);
    int SetOption(int option, int value);
    int GetOption(int option, int* value) const;
    int SetScale(int percent);

    // What cell types read while a cell is printed.
    bool IsPrinting() const { return m_Printing; }
    float VerticalScale() const { return m_VScale; }
    float HorizontalScale() const { return m_HScale; }
    int SideHeadingPrinted() const { return m_PrintSide; }
    // The left and right x of each column printed on the page last printed, in printing order.
    const std::vector<RECT>& ColumnExtents() const { return m_ColumnExtents; }
    // The grid column of each entry of ColumnExtents.
    const std::vector<int>& ExtentColumns() const { return m_ExtentColumns; }
    int UnitFactor() const { return m_UnitFactor; }
    int PrintableWidth() const { return m_PrintableWidth; }
    int PrintableHeight() const { return m_PrintableHeight; }

    struct Page
    {
        int Number;
        int FirstCol, LastCol;
        long FirstRow, LastRow;
    };
    const std::vector<Page>& Pages() const { return m_Pages; }

  private:
    void PrintOneCell(QPainter* dc, int col, long row, RECT rect, const Page& page);
    int HeadingRowHeight(long row) const;
    int SideColumnWidth(int col) const;

    CSheetGrid* m_Grid;
    CSheetGridState* m_Sheet = nullptr;
    std::vector<Page> m_Pages;
    int m_ColumnPages = 0;
    int m_RowPages = 0;
    float m_VScale = 1.0f;
    float m_HScale = 1.0f;
    int m_LeftMargin = 0, m_TopMargin = 0, m_RightEdge = 0, m_BottomEdge = 0;
    int m_DeviceWidth = 0, m_DeviceHeight = 0;
    int m_UnitFactor = 7;
    bool m_CallerMapping = false;
    int m_Scale = 100;
    int m_MarginMm[4] = {25, 25, 25, 25}; // left, top, right, bottom
    int m_FrameLines = 1;
    int m_PrintTop = 0;
    int m_PrintSide = 0;
    int m_PrintableWidth = 0;
    int m_PrintableHeight = 0;
    bool m_Printing = false;
    std::vector<RECT> m_ColumnExtents;
    std::vector<int> m_ExtentColumns;
};
