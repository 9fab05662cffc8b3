#pragma once
// The in-place editor of a grid cell: a line edit over the cell's rectangle. It ends when it
// loses the keyboard focus, or on Tab, Enter, Esc (which puts the old text back) and, unless
// the mouse opened it, on the arrow and page keys; it then hands its text and the key that
// ended it to the grid (an end-of-edit record, id 8) and closes. The grid commits the text
// and, for Tab and the movement keys, opens the next cell, so the operator can type through a
// table.

#include "widgets/grid/GridTypes.h"

#include <QLineEdit>
#include <QPointer>

namespace corvane
{

class CGridCtrl;

class CGridCellEdit : public QLineEdit
{
    Q_OBJECT

  public:
    // Text alignment styles of the editor.
    enum Style : unsigned
    {
        ES_LEFT = 0,
        ES_CENTER = 1,
        ES_RIGHT = 2,
    };
    // The editor's control id in its end-of-edit record.
    static constexpr int EditorId = 8;

    // Opens an editor over `rect` (grid client coordinates, right and bottom the cell's last
    // pixel) holding `initialText`; `firstChar` is what started it: 1 for the mouse, a key
    // code for Tab and the movement keys, else a typed character that replaces the text.
    // Null when no editor can be made (the grid is going away).
    static CGridCellEdit* Make(CGridCtrl* grid, const RECT& rect, unsigned style, unsigned id, int row,
                               int col, const QString& initialText, unsigned firstChar);

    // Ends the edit: reports the text to the grid and closes. A second call does nothing.
    void EndEdit();
    // A character as the editor takes it from the keyboard, with the key's modifiers.
    void OnChar(unsigned ch, bool shift, bool control);

    int Row() const { return m_Row; }
    int Col() const { return m_Col; }
    unsigned LastKey() const { return m_LastKey; }
    // The grid no longer hears this editor (it is being deleted).
    void ForgetGrid() { m_Grid = nullptr; }

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    CGridCellEdit(CGridCtrl* grid, const RECT& rect, unsigned style, int row, int col,
                  const QString& initialText, unsigned firstChar);
    // Ends the edit with `key` and gives the focus back to the grid.
    void Leave(unsigned key, bool shift, bool control);
    void Grow();

    QPointer<CGridCtrl> m_Grid;
    int m_Row;
    int m_Col;
    QString m_InitialText;
    unsigned m_LastKey = 0;
    bool m_Shift = false;
    bool m_Control = false;
    bool m_ExitOnArrows;
    QRect m_Rect;
    bool m_Ended = false;
};

} // namespace corvane
