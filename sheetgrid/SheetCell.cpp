/*
 * Holds one grid cell as a value plus a set of optional properties, with m_PropertyMask recording
 * which of them the cell has set for itself. A setter typically stores its field and raises a bit;
 * the matching getter tests that bit and falls back to a default or a failure code when it is
 * down. The same bits steer merging, so a cell laid over another replaces what it has set and
 * leaves the rest. The value lives in m_Text, m_Number or both, depending on m_DataType: a number
 * cell has its text built when FormattedText is called, while other types hand out the stored
 * text. Numbers and dates are read from text by the rules of the user's locale.
 */
#include "sheetgrid/SheetCell.h"

#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"
#include "platform/core/UserLocale.h"
#include "platform/ui/SystemColours.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using platform::UserLocale;
namespace ui = platform::ui;

namespace
{
// The number in fixed notation with six decimals (printf's "%f"), or with the given number of
// decimals; always in the C locale, whatever the C library's locale is.
std::string PrintFixed(double value, int decimals)
{
    // With the sign, the point and the 15 decimals that SetDecimals allows at most, the longest
    // text is 326 characters, so it fits.
    char buffer[400]; // the largest double has 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals < 0 ? 6 : decimals);
    if (result.ec != std::errc()) return std::string("0");
    // to_chars writes no terminating null, so the end pointer alone tells where the text stops.
    return std::string(buffer, result.ptr);
}

std::tm MakeTm(int second, int minute, int hour, int day, int month, int year)
{
    // Starts zeroed so that the fields not filled below, such as tm_yday and tm_isdst, have a
    // defined value.
    std::tm tm{};
    tm.tm_sec = second;
    tm.tm_min = minute;
    tm.tm_hour = hour;
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    // The day of the week, which some date formats show.
    const double serial = platform::DateToSerial(year, month, day, 0, 0, 0);
    const long long days = std::llround(std::floor(serial));
    // The remainder can be negative for earlier dates, hence the added 7. Serial 0 gives 13 % 7 =
    // 6, Saturday in tm_wday; serial 1 gives 0, Sunday; serial -1 gives 12 % 7 = 5, Friday.
    tm.tm_wday = int(((days % 7) + 7 + 6) % 7); // 30 December 1899 was a Saturday
    return tm;
}
} // namespace

CSheetCell::CSheetCell()
{
    Clear();
}

CSheetCell::CSheetCell(const CSheetCell& other)
{
    *this = other;
}

// Makes a full copy, unlike CopyProperties: each field listed here is taken whatever the mask
// says. The list is kept by hand and the copy constructor relies on it, so a new field must be
// added here too. Hook, linked cell, pen, font and bitmap are copied as bare pointers, so both
// cells then refer to the same objects; the extra data gets a block of its own.
CSheetCell& CSheetCell::operator=(const CSheetCell& other)
{
    // Without this test, assigning a cell to itself would free its extra data before copying it.
    if (this == &other) return *this;
    m_PropertyMask = other.m_PropertyMask;
    m_Hook = other.m_Hook;
    m_Linked = other.m_Linked;
    m_Number = other.m_Number;
    m_Text = other.m_Text;
    m_Label = other.m_Label;
    m_EditMask = other.m_EditMask;
    m_DataType = other.m_DataType;
    m_ReadOnly = other.m_ReadOnly;
    m_TypeState = other.m_TypeState;
    m_ListIndex = other.m_ListIndex;
    m_Decimals = other.m_Decimals;
    m_CellType = other.m_CellType;
    m_TypeStyle = other.m_TypeStyle;
    m_TextColour = other.m_TextColour;
    m_BackColour = other.m_BackColour;
    m_HighlightTextColour = other.m_HighlightTextColour;
    m_HighlightBackColour = other.m_HighlightBackColour;
    m_Border = other.m_Border;
    m_BorderPen = other.m_BorderPen;
    m_Font = other.m_Font;
    m_Bitmap = other.m_Bitmap;
    m_Alignment = other.m_Alignment;
    m_Extra.reset();
    m_ExtraSize = 0;
    if (other.m_Extra && other.m_ExtraSize > 0)
    {
        m_Extra = std::make_unique<uint8_t[]>(size_t(other.m_ExtraSize));
        std::memcpy(m_Extra.get(), other.m_Extra.get(), size_t(other.m_ExtraSize));
        m_ExtraSize = other.m_ExtraSize;
    }
    m_JoinOrigin = other.m_JoinOrigin;
    m_JoinCol = other.m_JoinCol;
    m_JoinRow = other.m_JoinRow;
    return *this;
}

CSheetCell::~CSheetCell() = default;

// Puts the cell back to its starting state and frees the extra data. The objects behind the other
// pointers are merely forgotten, not deleted, because the cell doesn't own them.
void CSheetCell::Clear()
{
    m_PropertyMask = kDefaultCellMask;
    m_Text.clear();
    m_Label.clear();
    m_EditMask.clear();
    m_Hook = nullptr;
    m_Linked = nullptr;
    m_Number = 0.0;
    m_Decimals = 0;
    m_DataType = DataText;
    m_TypeState = -1;
    m_ReadOnly = 0;
    m_TextColour = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    m_BackColour = ui::GetSysColor(ui::COLOR_WINDOW);
    m_HighlightTextColour = ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT);
    m_HighlightBackColour = ui::GetSysColor(ui::COLOR_HIGHLIGHT);
    m_Alignment = AlignLeft;
    m_Border = 0;
    m_BorderPen = nullptr;
    m_Font = nullptr;
    m_Bitmap = nullptr;
    m_CellType = -1;
    m_TypeStyle = -1;
    m_JoinOrigin = 0;
    m_JoinCol = -1;
    m_JoinRow = -1;
    m_Extra.reset();
    m_ExtraSize = 0;
}

// Lays the source over this cell: a property whose bit is set in the source replaces the one here,
// and the others stay. If this cell has a font and the source has just a back colour, the result
// has both. CopyFrom and the two merge methods end up here.
void CSheetCell::CopyProperties(const CSheetCell& src)
{
    const uint32_t m = src.m_PropertyMask;
    // Bits are added, never removed. Flags without a field of their own, such as PropPlainNumber,
    // are passed on by this line alone.
    m_PropertyMask |= m;
    // The list index is copied without a test of the mask, so a merge always overwrites it.
    m_ListIndex = src.m_ListIndex;
    if (m & PropText)
    {
        // Text and number travel together under one bit, since a number cell may have an empty
        // text and a text cell a number that means nothing.
        m_Text = src.m_Text;
        m_Number = src.m_Number;
    }
    if (m & PropMask) m_EditMask = src.m_EditMask;
    if (m & PropLabel) m_Label = src.m_Label;
    if (m & PropHook) m_Hook = src.m_Hook;
    if (m & PropLinkedCell) m_Linked = src.m_Linked;
    if (m & PropDataType) m_DataType = src.m_DataType;
    if (m & PropTypeState) m_TypeState = src.m_TypeState;
    if (m & PropCellType) m_CellType = src.m_CellType;
    if (m & PropTypeStyle) m_TypeStyle = src.m_TypeStyle;
    if (m & PropTextColour) m_TextColour = src.m_TextColour;
    if (m & PropBackColour) m_BackColour = src.m_BackColour;
    if (m & PropHighlightTextColour) m_HighlightTextColour = src.m_HighlightTextColour;
    if (m & PropHighlightBackColour) m_HighlightBackColour = src.m_HighlightBackColour;
    if (m & PropBorder) m_Border = src.m_Border;
    if (m & PropBorderPen) m_BorderPen = src.m_BorderPen;
    if (m & PropFont) m_Font = src.m_Font;
    if (m & PropBitmap) m_Bitmap = src.m_Bitmap;
    if (m & PropAlignment) m_Alignment = src.m_Alignment;
    // Merging a cell with itself must skip this block, as the reset would destroy the source.
    if ((m & PropExtraData) && this != &src)
    {
        m_Extra.reset();
        m_ExtraSize = 0;
        if (src.m_Extra && src.m_ExtraSize > 0)
        {
            // An allocation that fails raises no exception here, unlike in operator=. The cell is
            // then left without a block, so GetExtraData returns null and GetExtraDataSize 0
            // although the bit is set.
            m_Extra.reset(new (std::nothrow) uint8_t[size_t(src.m_ExtraSize)]);
            if (m_Extra)
            {
                std::memcpy(m_Extra.get(), src.m_Extra.get(), size_t(src.m_ExtraSize));
                m_ExtraSize = src.m_ExtraSize;
            }
        }
    }
    if (m & PropJoin)
    {
        m_JoinOrigin = src.m_JoinOrigin;
        m_JoinCol = src.m_JoinCol;
        m_JoinRow = src.m_JoinRow;
    }
    if (m & PropDecimals) m_Decimals = src.m_Decimals;
    if (m & PropReadOnly) m_ReadOnly = src.m_ReadOnly;
}

// Replaces the mask first, so properties that the source lacks count as unset here, where a merge
// would keep them. Their old field contents stay behind, hidden from the getters that test the
// mask. A null source leaves the cell as it was.
void CSheetCell::CopyFrom(const CSheetCell* src)
{
    if (!src || src == this) return;
    m_PropertyMask = src->m_PropertyMask;
    CopyProperties(*src);
}

void CSheetCell::CopyTo(CSheetCell* dst) const
{
    if (dst) dst->CopyFrom(this);
}

void CSheetCell::Copy(const CSheetCell* src, CSheetCell* dst)
{
    if (dst) dst->CopyFrom(src);
}

void CSheetCell::MergeInto(CSheetCell* dst) const
{
    if (dst && dst != this) dst->CopyProperties(*this);
}

void CSheetCell::MergeFrom(const CSheetCell* src)
{
    if (src && src != this) CopyProperties(*src);
}

// Takes away the bits only. The fields keep their contents and extra data stays allocated;
// FreeExtraData is the call that releases the memory.
int CSheetCell::ClearProperties(uint32_t bits)
{
    m_PropertyMask &= ~bits;
    return 0;
}

// ---- Value ----

void CSheetCell::AssignText(const char* text)
{
    // A null text is treated as empty. An empty text takes the PropText bit down, so merging this
    // cell into another leaves the other's text alone.
    m_Text = text ? text : "";
    m_DataType = DataText;
    if (!m_Text.empty())
        m_PropertyMask |= PropText | PropDataType;
    else
        m_PropertyMask &= ~uint32_t(PropText);
}

// Adds to an existing value only: without one it returns 1 and changes nothing. The result is a
// text cell, whatever the type was before.
int CSheetCell::AppendText(const char* text)
{
    if (!HasValue()) return 1;
    m_Text += text ? text : "";
    m_DataType = DataText;
    m_PropertyMask |= PropText | PropDataType;
    return 0;
}

// Rebuilds m_Text from m_Number. Without fixed decimals, 12.5 is printed as 12.500000 and trimmed
// to 12.5, and 0 goes from 0.000000 through a lone point to an empty text, which becomes 0. With
// two fixed decimals nothing is trimmed and 12.5 stays 12.50.
void CSheetCell::FormatNumberText()
{
    // 1-2: printed with six decimals, or with the fixed decimals.
    const bool fixed = (m_PropertyMask & PropDecimals) != 0;
    std::string text = PrintFixed(m_Number, fixed ? m_Decimals : -1);
    // Trimming needs a point in the text, otherwise the zeros of a whole number such as 100 would
    // be cut off.
    if (!fixed && text.find('.') != std::string::npos)
    {
        // 3-4: leading zeros, then trailing zeros and a trailing point go (0.500000 is .5).
        const size_t first = text.find_first_not_of('0');
        text.erase(0, first == std::string::npos ? text.size() : first);
        const size_t last = text.find_last_not_of('0');
        text.erase(last == std::string::npos ? 0 : last + 1);
    }
    if (!text.empty() && text.back() == '.') text.pop_back();
    // 5: nothing left is a zero.
    if (text.empty()) text = "0";
    // 6: shaped for the user's locale unless the number is being edited.
    if (!(m_PropertyMask & PropPlainNumber))
    {
        int decimals = m_Decimals;
        if (!fixed)
        {
            const size_t point = text.find('.');
            // Counts the digits left after the trimming, so that the locale formatting shows as
            // many: 12.5 has 4 characters with the point at index 2, which gives 4 - 2 - 1 = 1.
            decimals = point == std::string::npos ? 0 : int(text.size() - point - 1);
        }
        text = UserLocale::Current().FormatNumber(text, decimals);
    }
    else if (const size_t point = text.find('.'); point != std::string::npos)
    {
        // Plain for editing, without grouping, but with the locale's decimal separator: what
        // the operator types back is read in the same locale, and an unchanged text keeps the
        // number it showed.
        text.replace(point, 1, UserLocale::Current().DecimalPoint());
    }
    m_Text = std::move(text);
}

// Returns null when there is no value. The pointer leads into m_Text, so it holds only until the
// text changes, and for a number cell each call rebuilds that text. GetText makes a copy instead.
const char* CSheetCell::FormattedText()
{
    if (!HasValue()) return nullptr;
    if (m_DataType == DataNumber) FormatNumberText();
    return m_Text.c_str();
}

int CSheetCell::GetText(std::string& text)
{
    const char* t = FormattedText();
    if (!t) return 1;
    text = t;
    return 0;
}

int CSheetCell::GetTextLength() const
{
    return HasValue() ? int(m_Text.size()) : 0;
}

void CSheetCell::AssignNumber(double value)
{
    // The old text no longer matches the number; FormattedText builds the new one when it is asked
    // for.
    m_Text.clear();
    m_Number = value;
    m_DataType = DataNumber;
    m_PropertyMask |= PropText | PropDataType;
}

// Number, date and currency cells answer from m_Number; text and boolean cells have their text
// parsed at each call. Without a value the answer is 0, so callers that must tell the two apart
// use the NumberAs methods, which return 1 in that case.
double CSheetCell::GetNumber()
{
    if (!HasValue()) return 0.0;
    if (m_DataType == DataNumber || m_DataType == DataDateTime || m_DataType == DataCurrency) return m_Number;
    double value = 0;
    ParseNumber(m_Text.c_str(), &value);
    return value;
}

// Returns 1 and leaves the target alone when there is no value. The target may be null if the
// caller just wants that answer. A return of 0 doesn't mean that the text was numeric, because
// parsing reports no failure.
int CSheetCell::NumberAsInt(int* value)
{
    if (!HasValue()) return 1;
    if (value) *value = platform::SaturatedCast<int>(GetNumber());
    return 0;
}

int CSheetCell::NumberAsLong(long* value)
{
    if (!HasValue()) return 1;
    if (value) *value = platform::SaturatedCast<long>(GetNumber());
    return 0;
}

int CSheetCell::NumberAsFloat(float* value)
{
    if (!HasValue()) return 1;
    if (value)
    {
        const double v = GetNumber();
        // Converting a double outside the range of float is undefined, so it is limited first:
        // 1e39 becomes the largest float. NaN passes neither comparison and is turned into 0
        // beforehand.
        const double big = std::numeric_limits<float>::max();
        *value = std::isnan(v) ? 0.0f : float(v > big ? big : v < -big ? -big : v);
    }
    return 0;
}

int CSheetCell::NumberAsDouble(double* value)
{
    if (!HasValue()) return 1;
    if (value) *value = GetNumber();
    return 0;
}

void CSheetCell::AssignBool(int value)
{
    // A boolean is stored as text, any nonzero value as 1. m_Number isn't touched, and GetNumber
    // parses the text for this type.
    m_Text = value ? "1" : "0";
    m_DataType = DataBool;
    m_PropertyMask |= PropText | PropDataType;
}

// True for a number above zero or a text starting with T or t. A negative number such as -1 is not
// true.
int CSheetCell::IsTrue()
{
    if (GetNumber() > 0) return 1;
    if (HasValue() && !m_Text.empty() && (m_Text[0] == 'T' || m_Text[0] == 't')) return 1;
    return 0;
}

void CSheetCell::SetDateTime(int second, int minute, int hour, int day, int month, int year)
{
    const std::tm tm = MakeTm(second, minute, hour, day, month, year);
    // AssignText must come first: it sets the type to DataText, and for an empty text it takes the
    // PropText bit down. The lines after it set the type, the number and both bits as a date needs
    // them.
    AssignText(UserLocale::Current().FormatDateTime(tm).c_str());
    m_Number = platform::DateToSerial(year, month, day, hour, minute, second);
    m_DataType = DataDateTime;
    m_PropertyMask |= PropText | PropDataType;
}

int CSheetCell::GetDateTime(int* second, int* minute, int* hour, int* day, int* month, int* year)
{
    // These defaults are serial 0, midnight on 30 December 1899. They are what the caller gets
    // when there is no value or no readable date, since the method returns 0 in any case.
    int s = 0, mi = 0, h = 0, d = 30, mo = 12, y = 1899;
    if (m_DataType == DataDateTime && HasValue())
    {
        if (!platform::SerialToDate(m_Number, y, mo, d, h, mi, s))
        {
            s = mi = h = 0;
            d = 30;
            mo = 12;
            y = 1899;
        }
    }
    else
    {
        // ParseDateTime writes its results only on success, so a text that can't be read leaves
        // the defaults in place.
        ParseDateTime(HasValue() ? m_Text.c_str() : "", &s, &mi, &h, &d, &mo, &y);
    }
    if (second) *second = s;
    if (minute) *minute = mi;
    if (hour) *hour = h;
    if (day) *day = d;
    if (month) *month = mo;
    if (year) *year = y;
    return 0;
}

// Changes the type and converts the present value to suit; a cell without a value just gets the
// new type. FormattedText must run while m_DataType still holds the old type, because that decides
// whether the text is built from the number. The type is therefore set last.
void CSheetCell::SetDataType(short type)
{
    // The type alone is not enough for an early return: while the PropDataType bit is down,
    // GetDataType reports DataText whatever the field holds.
    if (type == m_DataType && (m_PropertyMask & PropDataType)) return;
    if (HasValue())
    {
        if (type == DataNumber)
        {
            const char* text = FormattedText();
            double value = 0;
            ParseNumber(text, &value);
            m_Number = value;
            // The text pointer leads into m_Text, so clearing has to wait until the parse is done.
            m_Text.clear();
        }
        else if (type == DataDateTime)
        {
            const char* text = FormattedText();
            int s = 0, mi = 0, h = 0, d = 0, mo = 0, y = 0;
            m_Number = ParseDateTime(text, &s, &mi, &h, &d, &mo, &y) == 0
                           ? platform::DateToSerial(y, mo, d, h, mi, s)
                           : 0.0;
        }
        else if (type == DataCurrency)
        {
            if (m_DataType == DataNumber)
            {
                // The number keeps its full precision; only the text is set to two decimals, so
                // 2.5 reads 2.50.
                m_Text = PrintFixed(m_Number, 2);
            }
            else
            {
                // A currency amount is kept in ten-thousandths of the unit, as the operator's
                // currency cells hold it; the fraction stays.
                double value = 0;
                ParseNumber(FormattedText(), &value);
                // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, and is stored as
                // 1.2346. A value so large that the multiplication overflows is stored as 0.
                const double scaled = std::round(value * 10000.0);
                m_Number = std::isfinite(scaled) ? scaled / 10000.0 : 0.0;
            }
        }
    }
    m_DataType = type;
    m_PropertyMask |= PropDataType;
}

short CSheetCell::GetDataType() const
{
    return (m_PropertyMask & PropDataType) ? m_DataType : short(DataText);
}

// A negative count removes the setting, so numbers are trimmed again; 0 is a real setting that
// shows no decimals. Counts above 15 are cut to 15. GetDecimals returns 0 for both "unset" and
// "none".
void CSheetCell::SetDecimals(int decimals)
{
    if (decimals < 0)
    {
        m_PropertyMask &= ~uint32_t(PropDecimals);
        return;
    }
    m_Decimals = decimals > 15 ? 15 : decimals;
    m_PropertyMask |= PropDecimals;
}

int CSheetCell::GetDecimals() const
{
    return (m_PropertyMask & PropDecimals) ? m_Decimals : 0;
}

// ---- Appearance and behaviour ----

void CSheetCell::SetMask(const char* mask)
{
    m_EditMask = mask ? mask : "";
    m_PropertyMask |= PropMask;
}

// Null means that no mask was set, while a mask set to an empty text comes back as an empty
// string. The other overload makes the same distinction with its return code and leaves its
// argument alone on failure. The label getters work alike.
const char* CSheetCell::GetMask() const
{
    return (m_PropertyMask & PropMask) ? m_EditMask.c_str() : nullptr;
}

int CSheetCell::GetMask(std::string& mask) const
{
    if (!(m_PropertyMask & PropMask)) return 1;
    mask = m_EditMask;
    return 0;
}

void CSheetCell::SetLabel(const char* label)
{
    m_Label = label ? label : "";
    m_PropertyMask |= PropLabel;
}

const char* CSheetCell::GetLabel() const
{
    return (m_PropertyMask & PropLabel) ? m_Label.c_str() : nullptr;
}

int CSheetCell::GetLabel(std::string& label) const
{
    if (!(m_PropertyMask & PropLabel)) return 1;
    label = m_Label;
    return 0;
}

void CSheetCell::SetTextColour(COLORREF colour)
{
    m_TextColour = colour;
    m_PropertyMask |= PropTextColour;
}

COLORREF CSheetCell::GetTextColour() const
{
    // Without a colour of its own the cell asks for the system colour at each call and doesn't use
    // the one stored by Clear. The other three colour getters do the same.
    return (m_PropertyMask & PropTextColour) ? m_TextColour : ui::GetSysColor(ui::COLOR_WINDOWTEXT);
}

void CSheetCell::SetBackColour(COLORREF colour)
{
    m_BackColour = colour;
    m_PropertyMask |= PropBackColour;
}

COLORREF CSheetCell::GetBackColour() const
{
    return (m_PropertyMask & PropBackColour) ? m_BackColour : ui::GetSysColor(ui::COLOR_WINDOW);
}

void CSheetCell::SetHighlightTextColour(COLORREF colour)
{
    m_HighlightTextColour = colour;
    m_PropertyMask |= PropHighlightTextColour;
}

COLORREF CSheetCell::GetHighlightTextColour() const
{
    return (m_PropertyMask & PropHighlightTextColour) ? m_HighlightTextColour
                                                      : ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT);
}

void CSheetCell::SetHighlightBackColour(COLORREF colour)
{
    m_HighlightBackColour = colour;
    m_PropertyMask |= PropHighlightBackColour;
}

COLORREF CSheetCell::GetHighlightBackColour() const
{
    return (m_PropertyMask & PropHighlightBackColour) ? m_HighlightBackColour
                                                      : ui::GetSysColor(ui::COLOR_HIGHLIGHT);
}

void CSheetCell::SetAlignment(short alignment)
{
    m_Alignment = alignment;
    m_PropertyMask |= PropAlignment;
}

short CSheetCell::GetAlignment() const
{
    return (m_PropertyMask & PropAlignment) ? m_Alignment : short(0);
}

void CSheetCell::SetBorder(short border)
{
    m_Border = border;
    m_PropertyMask |= PropBorder;
}

short CSheetCell::GetBorder() const
{
    return (m_PropertyMask & PropBorder) ? m_Border : short(0);
}

void CSheetCell::SetBorderPen(const CPen* pen)
{
    m_BorderPen = pen;
    m_PropertyMask |= PropBorderPen;
}

const CPen* CSheetCell::GetBorderPen() const
{
    return (m_PropertyMask & PropBorderPen) ? m_BorderPen : nullptr;
}

// The font isn't owned and must outlive its use by the cell and by copies of it. Null counts as a
// set value here: the bit goes up, and a merge then overwrites the target's font with null.
void CSheetCell::SetFont(const CFont* font)
{
    m_Font = font;
    m_PropertyMask |= PropFont;
}

const CFont* CSheetCell::GetFont() const
{
    return (m_PropertyMask & PropFont) ? m_Font : nullptr;
}

void CSheetCell::SetBitmap(const CBitmap* bitmap)
{
    m_Bitmap = bitmap;
    // Null means "no bitmap of its own" here, so a merge leaves the target's bitmap in place.
    if (bitmap)
        m_PropertyMask |= PropBitmap;
    else
        m_PropertyMask &= ~uint32_t(PropBitmap);
}

const CBitmap* CSheetCell::GetBitmap() const
{
    return (m_PropertyMask & PropBitmap) ? m_Bitmap : nullptr;
}

void CSheetCell::SetReadOnly(int readOnly)
{
    m_ReadOnly = readOnly ? 1 : 0;
    // The bit goes up for 0 as well, so a cell explicitly made writable overrides a read-only one
    // when merged over it.
    m_PropertyMask |= PropReadOnly;
}

int CSheetCell::IsReadOnly() const
{
    return (m_PropertyMask & PropReadOnly) ? m_ReadOnly : 0;
}

void CSheetCell::SetCellType(int index)
{
    m_CellType = index;
    m_PropertyMask |= PropCellType;
}

int CSheetCell::GetCellType() const
{
    // An unset type reads as 0, not as the -1 that Clear stores; style and state follow the same
    // rule.
    return (m_PropertyMask & PropCellType) ? m_CellType : 0;
}

void CSheetCell::SetCellTypeStyle(int style)
{
    m_TypeStyle = style;
    m_PropertyMask |= PropTypeStyle;
}

int CSheetCell::GetCellTypeStyle() const
{
    return (m_PropertyMask & PropTypeStyle) ? m_TypeStyle : 0;
}

void CSheetCell::SetTypeState(int state)
{
    m_TypeState = state;
    m_PropertyMask |= PropTypeState;
}

int CSheetCell::GetTypeState() const
{
    return (m_PropertyMask & PropTypeState) ? m_TypeState : 0;
}

void CSheetCell::SetJoin(int origin, int colValue, long rowValue)
{
    m_JoinOrigin = origin;
    m_JoinCol = colValue;
    m_JoinRow = rowValue;
    m_PropertyMask |= PropJoin;
}

// Returns 1 and writes nothing if no join was set. Each pointer may be null when the caller
// doesn't need that part.
int CSheetCell::GetJoin(int* origin, int* colValue, long* rowValue) const
{
    if (!(m_PropertyMask & PropJoin)) return 1;
    if (origin) *origin = m_JoinOrigin;
    if (colValue) *colValue = m_JoinCol;
    if (rowValue) *rowValue = m_JoinRow;
    return 0;
}

void CSheetCell::SetLinkedCell(CSheetCell* linked)
{
    m_Linked = linked;
    m_PropertyMask |= PropLinkedCell;
}

CSheetCell* CSheetCell::GetLinkedCell() const
{
    return (m_PropertyMask & PropLinkedCell) ? m_Linked : nullptr;
}

int CSheetCell::SetHookObject(CSheetCellHook* hook)
{
    // A null hook is refused and the present one stays. Clearing the PropHook bit with
    // ClearProperties is the way to detach it.
    if (!hook) return 1;
    m_Hook = hook;
    m_PropertyMask |= PropHook;
    return 0;
}

CSheetCellHook* CSheetCell::GetHookObject() const
{
    return (m_PropertyMask & PropHook) ? m_Hook : nullptr;
}

// Gives the cell a zero-filled block of the given size and returns it. The cell keeps ownership:
// callers may write to the block but must not free it, and the pointer ends with the next
// AllocExtraData, FreeExtraData or Clear. The old block is released first, so its contents are
// lost even when the new request fails or the size is zero or less.
void* CSheetCell::AllocExtraData(int size)
{
    m_Extra.reset();
    m_ExtraSize = 0;
    m_PropertyMask &= ~uint32_t(PropExtraData);
    if (size <= 0) return nullptr;
    m_Extra.reset(new (std::nothrow) uint8_t[size_t(size)]());
    if (!m_Extra) return nullptr;
    m_ExtraSize = size;
    m_PropertyMask |= PropExtraData;
    return m_Extra.get();
}

void* CSheetCell::GetExtraData() const
{
    return (m_PropertyMask & PropExtraData) ? m_Extra.get() : nullptr;
}

int CSheetCell::GetExtraDataSize() const
{
    return (m_PropertyMask & PropExtraData) ? m_ExtraSize : 0;
}

int CSheetCell::FreeExtraData()
{
    m_PropertyMask &= ~uint32_t(PropExtraData);
    m_Extra.reset();
    m_ExtraSize = 0;
    return 0;
}

// ---- Parsing helpers ----

int CSheetCell::ParseNumber(const char* text, double* value)
{
    if (value) *value = UserLocale::Current().ParseNumber(text ? text : "");
    return 0;
}

int CSheetCell::ParseBool(const std::string& text, int* value)
{
    // Only the first character counts: "0", "False" and also "0.5" give 0. Everything else gives
    // 1, an empty text included.
    if (value) *value = !text.empty() && (text[0] == '0' || text[0] == 'F' || text[0] == 'f') ? 0 : 1;
    return 0;
}

int CSheetCell::ParseDateTime(const char* text, int* second, int* minute, int* hour, int* day, int* month,
                              int* year)
{
    std::tm tm{};
    // Returning before any output is written is what GetDateTime relies on to keep its defaults.
    if (!text || !UserLocale::Current().ParseDateTime(text, tm)) return 1;
    if (second) *second = tm.tm_sec;
    if (minute) *minute = tm.tm_min;
    if (hour) *hour = tm.tm_hour;
    if (day) *day = tm.tm_mday;
    // std::tm counts months from 0 and years from 1900, so March 2024 arrives as 2 and 124. MakeTm
    // makes the opposite shift.
    if (month) *month = tm.tm_mon + 1;
    if (year) *year = tm.tm_year + 1900;
    return 0;
}
