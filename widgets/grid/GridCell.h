#pragma once
// The cells of a grid. Every cell knows its text, image, state bits, colours, font, format and
// margin, paints itself on screen and on paper, measures itself and opens its in-place editor.
// An attribute a cell leaves at its default is taken from one of the grid's four default cells
// (ordinary, fixed row, fixed column, corner). A grid can be told to make its cells of any
// class of this family (CGridCtrl::SetDefaultCellType, SetCellType).

#include "widgets/grid/GridTypes.h"

#include <memory>
#include <optional>

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;

namespace corvane
{

class CGridCellBase;

// What a grid needs to make cells of a class: its name and a factory.
struct GridCellClass
{
    const char* name;
    CGridCellBase* (*create)();
};

// The class record of a cell class: CellClassOf<MyCell>().
template <class Cell> const GridCellClass* CellClassOf()
{
    static_assert(std::is_base_of_v<CGridCellBase, Cell>, "grid cells derive from CGridCellBase");
    static const GridCellClass record{typeid(Cell).name(), []() -> CGridCellBase* { return new Cell; }};
    return &record;
}

class CGridCellBase
{
  public:
    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase& operator=(const CGridCellBase& other)
    {
        if (this != &other) CopyFrom(other);
        return *this;
    }

    // Attributes. The base class keeps only the state; its other setters do nothing and its
    // getters give the neutral values.
    virtual void SetText(const QString&) {}
    virtual void SetImage(int) {}
    virtual void SetData(LPARAM) {}
    virtual void SetState(unsigned state) { m_State = state; }
    virtual void SetFormat(unsigned) {}
    virtual void SetTextClr(COLORREF) {}
    virtual void SetBackClr(COLORREF) {}
    virtual void SetFont(const platform::LOGFONT*) {}
    virtual void SetMargin(unsigned) {}
    virtual void SetGrid(CGridCtrl*) {}
    virtual void SetCoords(int, int) {}

    virtual QString GetText() const { return QString(); }
    virtual QString GetTipText() const { return GetText(); }
    virtual int GetImage() const { return -1; }
    virtual LPARAM GetData() const { return 0; }
    virtual unsigned GetState() const { return m_State; }
    virtual unsigned GetFormat() const { return 0; }
    virtual COLORREF GetTextClr() const { return 0; }
    virtual COLORREF GetBackClr() const { return 0; }
    virtual const platform::LOGFONT* GetFont() const { return nullptr; }
    // The font to draw with; none when neither the cell nor a default cell has one.
    virtual std::optional<QFont> GetFontObject() const { return std::nullopt; }
    virtual CGridCtrl* GetGrid() const { return nullptr; }
    virtual QWidget* GetEditWnd() const { return nullptr; }
    virtual unsigned GetMargin() const { return 0; }
    // The grid's default cell for this cell's position; null without a grid.
    virtual CGridCellBase* GetDefaultCell() const;
    virtual bool IsDefaultFont() const { return false; }
    virtual bool IsEditing() const { return false; }

    bool IsFocused() const { return m_State & CellStateFocused; }
    bool IsFixed() const { return m_State & CellStateFixed; }
    bool IsFixedCol() const { return m_State & CellStateFixedColumn; }
    bool IsFixedRow() const { return m_State & CellStateFixedRow; }
    bool IsSelected() const { return m_State & CellStateSelected; }
    bool IsReadOnly() const { return m_State & CellStateReadOnly; }
    bool IsModified() const { return m_State & CellStateModified; }
    bool IsDropHighlighted() const { return m_State & CellStateDropHighlighted; }

    virtual void CopyFrom(const CGridCellBase& source);
    virtual void Reset() { m_State = 0; }

    // Paints the cell into `rect` (right and bottom are the cell's last pixel). False, with
    // nothing painted, without a grid, a painter, a default cell or room.
    virtual bool Draw(QPainter* painter, int row, int col, RECT rect, bool eraseBackground = true);
    // Narrows a cell rectangle to where the text goes (past the image).
    virtual bool GetTextRect(RECT* rect);
    virtual bool GetTipTextRect(RECT* rect) { return GetTextRect(rect); }
    // The room `text` needs in this cell's font, margins included.
    virtual QSize GetTextExtent(const QString& text) const;
    // The room the cell's text and image need.
    virtual QSize GetCellExtent() const;

    // Opens the in-place editor (CGridCell), or feeds a character to the open one.
    virtual bool Edit(int, int, RECT, POINT, unsigned, unsigned) { return false; }
    virtual bool ValidateEdit(const QString&) { return true; }
    virtual void EndEdit() {}
    virtual bool PrintCell(QPainter* painter, int row, int col, RECT rect);
    virtual void OnEndEdit() {}

    // Event hooks for cell classes that react to the mouse; points are relative to the cell.
    virtual void OnMouseOver() {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    // Sets the cursor the mouse shows over this cell; true when it did.
    virtual bool OnSetCursor(QWidget* over);

    LRESULT NotifyGridOwner(int row, int col, int code);

    // The text colour a two-colour printer gets: each channel weighted in its own place
    // (red x 0.30, green x 0.59, blue x 0.11), as the print path has always done.
    static COLORREF MonochromePrintColour(COLORREF colour);

  protected:
    unsigned m_State = 0;
};

class CGridCell : public CGridCellBase
{
  public:
    CGridCell();
    ~CGridCell() override;

    void SetText(const QString& text) override { m_Text = text; }
    void SetImage(int image) override { m_Image = image; }
    void SetData(LPARAM data) override { m_Data = data; }
    void SetFormat(unsigned format) override { m_Format = format; }
    void SetTextClr(COLORREF colour) override { m_TextColour = colour; }
    void SetBackClr(COLORREF colour) override { m_BackColour = colour; }
    void SetFont(const platform::LOGFONT* font) override;
    void SetMargin(unsigned margin) override { m_Margin = margin; }
    void SetGrid(CGridCtrl* grid) override { m_Grid = grid; }

    QString GetText() const override { return m_Text; }
    int GetImage() const override { return m_Image; }
    LPARAM GetData() const override { return m_Data; }
    unsigned GetFormat() const override;
    COLORREF GetTextClr() const override { return m_TextColour; }
    COLORREF GetBackClr() const override { return m_BackColour; }
    const platform::LOGFONT* GetFont() const override;
    std::optional<QFont> GetFontObject() const override;
    CGridCtrl* GetGrid() const override { return m_Grid; }
    QWidget* GetEditWnd() const override;
    unsigned GetMargin() const override;
    bool IsDefaultFont() const override { return !m_Font; }
    bool IsEditing() const override { return m_Editing; }

    void Reset() override;
    bool Edit(int row, int col, RECT rect, POINT point, unsigned id, unsigned firstChar) override;
    void EndEdit() override;
    void OnEndEdit() override;

  protected:
    QString m_Text;
    LPARAM m_Data = 0;
    int m_Image = -1;
    unsigned m_Format = 0xFFFFFFFF; // take the default cell's
    COLORREF m_TextColour = DefaultColour;
    COLORREF m_BackColour = DefaultColour;
    std::unique_ptr<platform::LOGFONT> m_Font; // none: the default cell's
    mutable std::optional<QFont> m_FontObject;
    unsigned m_Margin = 0xFFFFFFFF; // take the default cell's
    bool m_Editing = false;
    CGridCtrl* m_Grid = nullptr;
    class CGridCellEdit* m_Editor = nullptr; // not owned: it deletes itself
};

class CGridDefaultCell : public CGridCell
{
  public:
    CGridDefaultCell();

    // A default cell's data and state cannot be changed; it counts as read-only.
    void SetData(LPARAM) override {}
    void SetState(unsigned) override {}
    unsigned GetState() const override { return m_State | CellStateReadOnly; }
    // A new font also sets the margin (one blank) and the default size (a blank, twelve X and
    // a blank wide, one and a half lines high).
    void SetFont(const platform::LOGFONT* font) override;
    const platform::LOGFONT* GetFont() const override { return m_Font.get(); }
    std::optional<QFont> GetFontObject() const override;

    virtual unsigned GetStyle() const { return m_Style; }
    virtual void SetStyle(unsigned style) { m_Style = style; }
    virtual int GetWidth() const { return m_Size.width(); }
    virtual int GetHeight() const { return m_Size.height(); }
    virtual void SetWidth(int width) { m_Size.setWidth(width); }
    virtual void SetHeight(int height) { m_Size.setHeight(height); }

  private:
    QSize m_Size{30, 10};
    QFont m_DefaultFont;
    unsigned m_Style = 0;
};

} // namespace corvane
