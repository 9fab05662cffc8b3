// What an owner may do while it hears its grid: empty it, delete it or close its dialog inside
// any notification, however the operator brought the notification about.

#include "WidgetsTestSupport.h"

#include <QClipboard>
#include <QScrollBar>

using namespace widgets_test;

namespace
{
// Keys and clicks that go on only while their widget is still there: the owner may delete the
// grid between a press and its release.
void Click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // QPointer becomes null when the widget is destroyed. The press may run the owner's reaction,
    // so the pointer is tested again before the release.
    QPointer<QWidget> w(widget);
    QTest::mousePress(w, button, {}, at);
    if (w) QTest::mouseRelease(w, button, {}, at);
}

// The first click is sent whole, then the double click and its release. Each may find the widget
// gone, so the pointer is tested between the steps.
void DoubleClickGuarded(QWidget* widget, QPoint at)
{
    QPointer<QWidget> w(widget);
    Click(w, at);
    if (w) QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    if (w) QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// Accepts null, because the callers pass whatever has the focus and that can be nothing.
void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QPointer<QWidget> w(widget);
    if (!w) return;
    QTest::keyPress(w, key, modifiers);
    if (w) QTest::keyRelease(w, key, modifiers);
}

// The widget with the keyboard focus: the grid, or the editor open in it.
QWidget* Typed()
{
    return QApplication::focusWidget();
}

// How the owner answers the notification; the test runs each case with each of these.
enum class Reaction
{
    DeleteTheGrid,
    EmptyTheGrid,
    CloseTheDialog,
};

// One thing the operator can do, and the notification during which the owner reacts. `act` gets a
// QPointer because the grid may vanish halfway through it.
struct Case
{
    const char* what;
    int code; // the notification the owner reacts to; 0 for the click command
    std::function<void(QPointer<CGridCtrl>)> act;
};

// Opens an editor on (1, 1) and types a digit into it.
bool TypeIntoACell(QPointer<CGridCtrl> g)
{
    g->SetFocusCell(1, 1);
    Key(g, Qt::Key_7);
    // False when the owner deleted the grid on the way, or when the focus is still on the grid and
    // so no editor opened. Callers must test it before they touch the grid again.
    return g && Typed() != g;
}
} // namespace

// Runs each action with each reaction on a new dialog. The reaction happens inside the
// notification, while the grid's own code is still on the call stack, so the grid must not use its
// cells or itself afterwards without checking.
TEST(GridOwner, MayEmptyDeleteOrCloseInsideEveryNotification)
{
    const auto cell = [](QPointer<CGridCtrl> g, int row, int col) { return CellCentre(*g, row, col); };
    const Case cases[] = {
        {"a click, selection changing", GridSelectionChanging,
         [&](QPointer<CGridCtrl> g) { Click(g->viewport(), cell(g, 2, 2)); }},
        {"a click, selection changed", GridSelectionChanged,
         [&](QPointer<CGridCtrl> g) { Click(g->viewport(), cell(g, 2, 2)); }},
        {"a click", GridClick, [&](QPointer<CGridCtrl> g) { Click(g->viewport(), cell(g, 2, 2)); }},
        {"the click command", 0, [&](QPointer<CGridCtrl> g) { Click(g->viewport(), cell(g, 2, 2)); }},
        {"a heading click that sorts", GridSelectionChanging,
         [&](QPointer<CGridCtrl> g)
         {
             g->SetHeaderSort(true);
             Click(g->viewport(), cell(g, 0, 2));
         }},
        {"a double click", GridDoubleClick,
         [&](QPointer<CGridCtrl> g) { DoubleClickGuarded(g->viewport(), cell(g, 2, 2)); }},
        {"a right click", GridRightClick,
         [&](QPointer<CGridCtrl> g) { Click(g->viewport(), cell(g, 2, 2), Qt::RightButton); }},
        {"Ctrl+A", GridSelectionChanging,
         [&](QPointer<CGridCtrl> g)
         {
             g->SetFocusCell(1, 1);
             Key(g, Qt::Key_A, Qt::ControlModifier);
         }},
        {"an edit about to start", GridBeginEdit, [&](QPointer<CGridCtrl> g) { TypeIntoACell(g); }},
        {"an edit ended by Tab", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             // The key goes to the editor, which has the focus, and not to the grid.
             if (TypeIntoACell(g)) Key(Typed(), Qt::Key_Tab);
         }},
        {"an edit ended by Ctrl+Down", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             if (TypeIntoACell(g)) Key(Typed(), Qt::Key_Down, Qt::ControlModifier);
         }},
        {"an edit ended by a press on another cell", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             // The press on (3, 3) ends the edit, so the grid can be gone before the release.
             if (TypeIntoACell(g)) Click(g->viewport(), cell(g, 3, 3));
         }},
        {"an edit ended by a right click", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             if (TypeIntoACell(g)) Click(g->viewport(), cell(g, 3, 3), Qt::RightButton);
         }},
        {"an edit ended by the scroll bar's arrow", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             if (!TypeIntoACell(g)) return;
             QScrollBar* bar = g->verticalScrollBar();
             // Four pixels above the lower end of the bar is where its down arrow lies.
             Click(bar, QPoint(bar->width() / 2, bar->height() - 4));
         }},
        {"an edit ended by the dialog growing", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             if (TypeIntoACell(g)) g->window()->resize(560, 360);
         }},
        {"a paste", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             // Several values on two lines, so the owner can react while part of the text is still
             // to be written.
             QApplication::clipboard()->setText("1,2\n3,4");
             g->SetFocusCell(1, 1);
             Key(g, Qt::Key_V, Qt::ControlModifier);
         }},
        {"a cut", GridBeginEdit,
         [&](QPointer<CGridCtrl> g)
         {
             g->SetFocusCell(1, 1);
             // More than one cell is selected, so the owner's reaction to the first can come with
             // others still to be cut.
             g->SetSelectedRange(1, 1, 2, 2);
             Key(g, Qt::Key_X, Qt::ControlModifier);
         }},
        {"the Delete key", GridEndEdit,
         [&](QPointer<CGridCtrl> g)
         {
             g->SetFocusCell(1, 1);
             Key(g, Qt::Key_Delete);
         }},
    };
    for (Reaction reaction : {Reaction::DeleteTheGrid, Reaction::EmptyTheGrid, Reaction::CloseTheDialog})
        for (const Case& c : cases)
        {
            OwnerDialog dlg;
            // Forty rows are more than the dialog shows; the scroll bar case needs a bar to click
            // on.
            SetUpLikeFixtures(*dlg.grid, 40, 12);
            // The dialog must be active, or the key presses would find no focus widget.
            dlg.ShowActive();
            QPointer<CGridCtrl> grid(dlg.grid);
            bool reacted = false;
            const auto react = [&]
            {
                // Reacts once per run. One action can send the same code several times, and
                // emptying or closing may itself raise notifications, so the flag is set before
                // the reaction starts.
                if (reacted) return;
                reacted = true;
                if (reaction == Reaction::DeleteTheGrid) delete dlg.grid;
                if (reaction == Reaction::EmptyTheGrid) dlg.grid->DeleteAllItems();
                if (reaction == Reaction::CloseTheDialog) dlg.reject();
            };
            dlg.answer = [&](const GridNotify& n)
            {
                if (n.hdr.code == c.code) react();
                return 0;
            };
            // The click command reaches the owner as the `clicked` signal, so code 0 is hooked up
            // here as well as through `answer`.
            if (c.code == 0) QObject::connect(grid, &CGridCtrl::clicked, &dlg, [&](int) { react(); });
            c.act(grid);
            // The click command is queued, so it arrives only when events are processed.
            QApplication::processEvents();
            const int how = int(reaction);
            // Without this check, an action that never brought about its notification could pass
            // unnoticed.
            EXPECT_TRUE(reacted) << c.what << ", reaction " << how;
            // The grid is gone exactly when the owner deleted it; emptying it or closing the
            // dialog must leave it alive.
            EXPECT_EQ(grid.isNull(), reaction == Reaction::DeleteTheGrid) << c.what << ", reaction " << how;
            if (reaction == Reaction::EmptyTheGrid && grid)
            {
                EXPECT_EQ(grid->GetRowCount(), 0) << c.what;
            }
            EXPECT_EQ(dlg.isVisible(), reaction != Reaction::CloseTheDialog)
                << c.what << ", reaction " << how;
        }
}
