#pragma once
// The options the plug-in and add-on choosers give their grid: whole rows selected,
// headings selecting their column or row, rows of fixed height, Tab kept, no sorting.

#include "widgets/grid/GridCtrl.h"

inline void SetChooserOptions(corvane::CGridCtrl& grid)
{
    grid.SetListMode(true);
    grid.EnableSelection(true);
    grid.SetFixedRowSelection(true);
    grid.SetFixedColumnSelection(true);
    grid.SetRowResize(false);
    grid.SetHandleTabKey(true);
    grid.SetHeaderSort(false);
}
