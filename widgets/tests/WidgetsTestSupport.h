#pragma once
// What the widget tests share: one application with a fixed palette, style and font, a dialog
// that owns a grid and records every notification, and a grid set up as the fixture table is.

#include "platform/ui/SystemColours.h"
#include "widgets/grid/GridCtrl.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace widgets_test
{

using namespace corvane;

inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "widgets_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(platform::ui::ClassicPalette());
        QFont font("Liberation Sans");
        font.setPixelSize(13);
        QApplication::setFont(font);
        return a;
    }();
    return app;
}

// One notification as the owner heard it, with the cell's text at that moment.
struct Heard
{
    int code;
    int row;
    int col;
    QString text;
};

// Makes the application before any widget of a class that lists it first among its bases.
struct ApplicationFirst
{
    ApplicationFirst() { App(); }
};

// A dialog holding a grid, as the configuration dialogs do; it answers the notifications with
// `answer` (0 when unset) and keeps them in `heard`, the click command included (code 0).
class OwnerDialog : private ApplicationFirst, public QDialog, public GridOwner
{
  public:
    OwnerDialog()
    {
        resize(480, 300);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* placeholder = new QWidget(this);
        placeholder->setObjectName("1001");
        layout->addWidget(placeholder);
        grid = new CGridCtrl;
        grid->Attach(placeholder);
        QObject::connect(grid, &CGridCtrl::clicked, this,
                         [this](int id) {
                             heard.push_back({0, id, -1, QString()});
                         });
    }

    LRESULT OnGridNotify(int, NMHDR* header) override
    {
        if (header->code == GridCacheHintCode || header->code == GridGetDisplayInfo) return 0;
        const auto* n = reinterpret_cast<GridNotify*>(header);
        heard.push_back({n->hdr.code, n->row, n->col, grid->GetItemText(n->row, n->col)});
        return answer ? answer(*n) : 0;
    }

    // The codes heard, in order.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const Heard& h : heard)
            codes.push_back(h.code);
        return codes;
    }

    // Shows the dialog with the keyboard focus in it.
    void ShowActive()
    {
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        grid->setFocus();
    }

    CGridCtrl* grid;
    std::vector<Heard> heard;
    std::function<LRESULT(const GridNotify&)> answer;
};

// The fixture table's set-up, made small: one fixed row of headings, one fixed column of
// names, columns 60 pixels wide, rows 20 high, Tab taken by the grid, cells (r, c) holding
// "r.c".
inline void SetUpLikeFixtures(CGridCtrl& grid, int rows = 6, int cols = 5)
{
    grid.SetColumnCount(cols);
    grid.SetRowCount(rows);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    for (int c = 0; c < cols; ++c)
        grid.SetColumnWidth(c, 60);
    for (int r = 0; r < rows; ++r)
        grid.SetRowHeight(r, 20);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid.SetItemText(r, c, QString("%1.%2").arg(r).arg(c));
    grid.SetSingleRowSelection(true);
    grid.EnableSelection(true);
    grid.SetFixedRowSelection(true);
    grid.SetFixedColumnSelection(true);
    grid.SetRowResize(false);
    grid.SetHandleTabKey(true);
    grid.SetHeaderSort(false);
}

// The rig of most grid tests: a shown dialog, with the keyboard focus, whose grid is set up as
// the fixture table.
class FixtureTable : public testing::Test
{
  protected:
    void SetUp() override
    {
        SetUpLikeFixtures(grid);
        dlg.ShowActive();
    }

    OwnerDialog dlg;
    CGridCtrl& grid = *dlg.grid;
};

// The centre of a cell in the grid's client (viewport) coordinates.
inline QPoint CellCentre(CGridCtrl& grid, int row, int col)
{
    RECT r;
    if (!grid.GetCellRect(row, col, &r)) return QPoint(-1, -1);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A double click as the desktop delivers it: press, release, double click, release.
inline void DoubleClick(QWidget* widget, QPoint point, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, point);
    QTest::mouseDClick(widget, Qt::LeftButton, modifiers, point);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, point);
}

// The widget that has the keyboard focus now (the grid or its in-place editor).
inline QWidget* Focused()
{
    return QApplication::focusWidget();
}

} // namespace widgets_test
