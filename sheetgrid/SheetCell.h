#pragma once
// One cell of the sheet grid as a set of properties: its value (text, number, boolean, date or
// currency), how it is typed and formatted, and how it looks and behaves. Every property has a
// bit in the property mask and counts only while its bit is set, so one object can hold a whole
// cell, a few properties to merge into another, or a default. Copies go by mask.
//
// The cell owns its strings and its extra data; fonts, bitmaps, pens, the linked cell and the
// hook are borrowed (the grid owns fonts and bitmaps). Numbers are shown in the user's locale
// (platform::UserLocale::Current()).

#include "sheetgrid/SheetTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class CSheetCell;

// An object that sees every cell it is attached to at the end of each full read.
class CSheetCellHook
{
  public:
    virtual ~CSheetCellHook() = default;
    virtual void OnCellRead(CSheetCell* cell) = 0;
};

class CSheetCell
{
  public:
    CSheetCell();
    CSheetCell(const CSheetCell& other);
    CSheetCell& operator=(const CSheetCell& other);
    virtual ~CSheetCell();

    // Everything back to a text cell in the present system colours; the list index stays.
    void Clear();

    // Copying by mask.
    void CopyFrom(const CSheetCell* src); // this becomes exactly src's set properties
    void CopyTo(CSheetCell* dst) const;   // the same the other way
    static void Copy(const CSheetCell* src, CSheetCell* dst);
    void MergeInto(CSheetCell* dst) const; // this cell's set properties over dst
    void MergeFrom(const CSheetCell* src); // src's set properties over this cell

    int IsPropertySet(uint32_t bits) const { return (m_PropertyMask & bits) != 0; }
    uint32_t GetPropertyMask() const { return m_PropertyMask; }
    void SetPropertyMask(uint32_t mask) { m_PropertyMask = mask; }
    int ClearProperties(uint32_t bits);

    // Value
    void AssignText(const char* text);
    int AppendText(const char* text);
    // The text, number cells formatted (locale grouping unless PropPlainNumber); null without
    // a text. Valid until the cell changes.
    const char* FormattedText();
    int GetText(std::string& text);
    int GetTextLength() const;
    void AssignNumber(double value);
    double GetNumber();
    // Truncated toward zero, held at the ends of the type, NaN as 0; 1 without a value.
    int NumberAsInt(int* value);
    int NumberAsLong(long* value);
    int NumberAsFloat(float* value);
    int NumberAsDouble(double* value);
    void AssignBool(int value);
    int IsTrue();
    // Seconds first, year last.
    void SetDateTime(int second, int minute, int hour, int day, int month, int year);
    int GetDateTime(int* second, int* minute, int* hour, int* day, int* month, int* year);
    void SetDataType(short type);
    short GetDataType() const;
    // Below 0: no fixed decimals (the property is removed); above 15: 15.
    void SetDecimals(int decimals);
    int GetDecimals() const;

    // Appearance and behaviour
    void SetMask(const char* mask);
    const char* GetMask() const;
    int GetMask(std::string& mask) const;
    void SetLabel(const char* label);
    const char* GetLabel() const;
    int GetLabel(std::string& label) const;
    void SetTextColour(COLORREF colour);
    COLORREF GetTextColour() const;
    void SetBackColour(COLORREF colour);
    COLORREF GetBackColour() const;
    void SetHighlightTextColour(COLORREF colour);
    COLORREF GetHighlightTextColour() const;
    void SetHighlightBackColour(COLORREF colour);
    COLORREF GetHighlightBackColour() const;
    void SetAlignment(short alignment);
    short GetAlignment() const;
    void SetBorder(short border);
    short GetBorder() const;
    void SetBorderPen(const CPen* pen);
    const CPen* GetBorderPen() const;
    void SetFont(const CFont* font);
    const CFont* GetFont() const;
    void SetBitmap(const CBitmap* bitmap); // null removes the property
    const CBitmap* GetBitmap() const;
    void SetReadOnly(int readOnly);
    int IsReadOnly() const;
    void SetCellType(int index);
    int GetCellType() const;
    void SetCellTypeStyle(int style);
    int GetCellTypeStyle() const;
    void SetTypeState(int state);
    int GetTypeState() const;
    // The origin of a joined block holds its width and height minus one; the other cells the
    // (zero or negative) offsets to the origin.
    void SetJoin(int origin, int colValue, long rowValue);
    int GetJoin(int* origin, int* colValue, long* rowValue) const;
    void SetLinkedCell(CSheetCell* linked);
    CSheetCell* GetLinkedCell() const;
    int SetHookObject(CSheetCellHook* hook);
    CSheetCellHook* GetHookObject() const;
    void* AllocExtraData(int size);
    void* GetExtraData() const;
    int GetExtraDataSize() const;
    int FreeExtraData();

    // A value the owner keeps with the cell, copied with every copy and kept by Clear.
    uint16_t GetListIndex() const { return m_ListIndex; }
    void SetListIndex(uint16_t index) { m_ListIndex = index; }

    // Parsing helpers, in the user's locale.
    static int ParseNumber(const char* text, double* value);
    static int ParseBool(const std::string& text, int* value);
    static int ParseDateTime(const char* text, int* second, int* minute, int* hour, int* day, int* month,
                             int* year);

  private:
    // Copies src's set properties over this cell; the mask grows by src's.
    void CopyProperties(const CSheetCell& src);
    bool HasValue() const { return (m_PropertyMask & PropText) != 0; }
    void FormatNumberText();

    uint32_t m_PropertyMask = kDefaultCellMask;
    CSheetCellHook* m_Hook = nullptr;
    CSheetCell* m_Linked = nullptr;
    double m_Number = 0.0;
    std::string m_Text;
    std::string m_Label;
    std::string m_EditMask;
    short m_DataType = DataText;
    int m_ReadOnly = 0;
    int m_TypeState = -1;
    uint16_t m_ListIndex = 0;
    int m_Decimals = 0;
    int m_CellType = -1;
    int m_TypeStyle = -1;
    COLORREF m_TextColour = 0;
    COLORREF m_BackColour = 0;
    COLORREF m_HighlightTextColour = 0;
    COLORREF m_HighlightBackColour = 0;
    short m_Border = 0;
    const CPen* m_BorderPen = nullptr;
    const CFont* m_Font = nullptr;
    const CBitmap* m_Bitmap = nullptr;
    short m_Alignment = AlignLeft;
    std::unique_ptr<uint8_t[]> m_Extra;
    int m_ExtraSize = 0;
    int m_JoinOrigin = 0;
    int m_JoinCol = -1;
    long m_JoinRow = -1;
};
