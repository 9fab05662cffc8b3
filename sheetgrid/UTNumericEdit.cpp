/*
 * Keeps the digits of a number in m_Data and its sign apart in m_Negative, where it shows through
 * the prefix and suffix. Typing and deleting change m_Data and then call DataChanged, which runs
 * Reformat: it brings the digits into the form the settings ask for, lets SetNegative build the
 * text around them from the mask and the sign pattern, and reads m_Value back from the result.
 * Reformatting can shift characters, so the typing methods correct the positions they return by
 * the change in length. The money variant builds on this with the monetary locale settings and
 * puts the currency symbol in place of a pattern's "$".
 */
#include "sheetgrid/UTNumericEdit.h"

#include "platform/core/UserLocale.h"
#include "sheetgrid/detail/LocaleText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using sheetgrid::detail::FirstChar;

namespace
{
// QChar::isDigit would also take digits of other scripts, which std::from_chars in Reformat cannot
// read.
bool IsDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

// The digits of a group from POSIX grouping bytes; -1 when the locale gives none.
int GroupSizeOf(const std::string& grouping)
{
    if (grouping.empty()) return -1;
    // Only the first byte is used, so a first byte of 3 means groups of three throughout.
    // CHAR_MAX, the POSIX mark for no grouping, gives 0, which turns the groups off.
    const int first = static_cast<unsigned char>(grouping[0]);
    return first > 0 && first < CHAR_MAX ? first : 0;
}

// The Windows negative number mode for a POSIX sign position; -1 for one it has none for.
int NumberNegativeMode(int signPosition)
{
    switch (signPosition)
    {
    case 0:
        return 0; // (1.1)
    case 1:
    case 3:
        return 1; // -1.1
    case 2:
    case 4:
        return 3; // 1.1-
    default:
        return -1;
    }
}

// The index in each of these tables is the Windows mode number, so the order is fixed. The bounds
// 4 and 16 in the two PatternOfMode methods have to match the currency tables.
const char* const kNumberNegativePatterns[] = {"(1.1)", "-1.1", "- 1.1", "1.1-", "1.1 -"};
const char* const kCurrencyPositivePatterns[] = {"$1.1", "1.1$", "$ 1.1", "1.1 $"};
const char* const kCurrencyNegativePatterns[] = {"($1.1)", "-$1.1",  "$-1.1",   "$1.1-",  "(1.1$)", "-1.1$",
                                                 "1.1-$",  "1.1$-",  "-1.1 $",  "-$ 1.1", "1.1 $-", "$ 1.1-",
                                                 "$ -1.1", "1.1- $", "($ 1.1)", "(1.1 $)"};

// The Windows currency modes for POSIX symbol precedence, spacing and sign position.
int CurrencyPositiveMode(int symbolFirst, int space)
{
    // A symbol in front with a space is mode 2, "$ 1.1"; a symbol behind without one is mode 1,
    // "1.1$".
    return symbolFirst ? (space ? 2 : 0) : (space ? 3 : 1);
}

int CurrencyNegativeMode(int symbolFirst, int space, int signPosition)
{
    // Rows: sign position 0 to 4; columns: symbol after or before, each without and with a space.
    static const int modes[5][4] = {
        {4, 15, 0, 14}, // in parentheses
        {5, 8, 1, 9},   // sign before all
        {7, 10, 3, 11}, // sign after all
        {6, 13, 1, 9},  // sign right before the symbol
        {7, 10, 2, 12}, // sign right after the symbol
    };
    // CHAR_MAX, the value of a locale that names no sign position, ends here as well; ReadLocale
    // then leaves the pattern as it is.
    if (signPosition < 0 || signPosition > 4) return -1;
    // A symbol in front (2) with a space (1) is column 3; with sign position 1 that is mode 9, "-$
    // 1.1".
    return modes[signPosition][(symbolFirst ? 2 : 0) + (space ? 1 : 0)];
}
} // namespace

// ---- Numbers ----

CUTNumericEdit::CUTNumericEdit(QWidget* parent) : CUTEdit(parent), m_NegativeColour(m_TextColour) {}

// Gives the digits with the current decimal separator but without group separators. The sign is
// not part of it, because Reformat takes a minus out of the data.
std::string CUTNumericEdit::GetEntry() const
{
    if (m_Current.Group <= 0) return m_Data.toStdString();
    QString entry = m_Data;
    entry.remove(m_Current.Thousands);
    return entry.toStdString();
}

bool CUTNumericEdit::ReadLocale()
{
    const platform::UserLocale& locale = platform::UserLocale::Current();
    if (const QChar c = FirstChar(locale.DecimalPoint()); !c.isNull()) Follow(&Settings::Decimal, c);
    if (const QChar c = FirstChar(locale.ThousandsSeparator()); !c.isNull()) Follow(&Settings::Thousands, c);
    // POSIX has no leading-zero setting: always on.
    Follow(&Settings::LeadingZero, true);
    if (const int group = GroupSizeOf(locale.Grouping()); group >= 0) Follow(&Settings::Group, group);
    // POSIX describes the sign position only for money, so plain numbers borrow it from there. A
    // position without a Windows mode leaves the pattern alone.
    if (const int mode = NumberNegativeMode(locale.Currency().NegativeSignPosition); mode >= 0)
        Follow(&Settings::Negative, QString(kNumberNegativePatterns[mode]));
    return true;
}

bool CUTNumericEdit::Initialise()
{
    return CUTEdit::Initialise() ? 1 : 0;
}

void CUTNumericEdit::ClearAll()
{
    CUTEdit::ClearAll();
    m_Value = 0;
}

bool CUTNumericEdit::IsDataPosition(int pos) const
{
    // This test comes first because it keeps the index into m_Data below within range.
    if (!CUTEdit::IsDataPosition(pos)) return false;
    const QChar c = m_Data[pos - DataStart()];
    // Separators stand inside the data but do not count as data characters.
    return c != m_Current.Decimal && c != m_Current.Thousands;
}

int CUTNumericEdit::Reformat()
{
    const Settings& s = m_Current;
    const int oldLength = int(m_Data.size());
    // 1: digits and the last decimal separator; a leading minus makes the number negative.
    const bool minus = m_Data.startsWith('-');
    QString d;
    bool separatorKept = false;
    // Read from the end so that the last decimal separator is the one kept: "1.2.3" becomes
    // "12.3". Group separators drop out here and are set afresh in step 7.
    for (qsizetype i = m_Data.size() - 1; i >= 0; --i)
    {
        const QChar c = m_Data[i];
        if (IsDigit(c))
            d.prepend(c);
        else if (c == s.Decimal && !separatorKept)
        {
            d.prepend(c);
            separatorKept = true;
        }
    }
    // 2
    qsizetype separator = d.indexOf(s.Decimal);
    qsizetype whole = separator < 0 ? d.size() : separator;
    qsizetype fraction = separator < 0 ? 0 : d.size() - separator - 1;
    bool changed = false;
    // 3: no leading zeros before other whole digits.
    while (d.startsWith('0') && whole >= 2)
    {
        // "007" becomes "7" and "00.5" becomes "0.5"; a single zero stays because the loop needs
        // two whole digits.
        d.remove(0, 1);
        --whole;
    }
    // 4: no more fraction digits than places.
    if (fraction > s.Places)
    {
        // Digits are cut off, not rounded: with two places "1.239" becomes "1.23".
        d.chop(fraction - s.Places);
        fraction = s.Places;
        changed = true;
    }
    // 5: no more whole digits than allowed, cut from the front.
    if (s.MaxWhole >= 0 && !d.isEmpty() && !d.startsWith('0') && whole > s.MaxWhole)
    {
        // With a maximum of four, "12345" becomes "2345". A negative maximum means no limit, and a
        // lone zero is spared even when the maximum is 0.
        d.remove(0, whole - s.MaxWhole);
        whole = s.MaxWhole;
    }
    // 6: the fixed places and the leading zero.
    separator = d.indexOf(s.Decimal);
    if (s.Places > 0)
    {
        // With two places ".5" is filled up to ".50" and then gets its zero, "0.50". Empty data
        // becomes "0.00", or ".00" when the leading zero is off.
        if (separator < 0) d.append(s.Decimal);
        d.append(QString(std::max<qsizetype>(0, s.Places - fraction), '0'));
        if (whole == 0 && s.LeadingZero)
            d.prepend('0');
        else if (whole == 1 && d.startsWith('0') && !s.LeadingZero)
            d.remove(0, 1);
    }
    else
    {
        if (separator >= 0) d.remove(separator, 1);
        if (whole == 0 && s.LeadingZero) d.prepend('0');
    }
    // 7: the digit groups.
    if (s.Group > 0)
    {
        separator = d.indexOf(s.Decimal);
        const qsizetype end = separator < 0 ? d.size() : separator;
        // Working from right to left keeps the indices still to come valid: for "1234567" the
        // separators go in at 4 and then at 1, giving "1,234,567". The test k > 0 prevents one at
        // the very front.
        for (qsizetype k = end - s.Group; k > 0; k -= s.Group)
        {
            d.insert(k, s.Thousands);
            changed = true;
        }
    }
    changed = changed || d != m_Data;
    m_Data = d;
    // 8-9
    SetNegative(minus || m_Negative);
    if (changed) Redisplay(-1);
    // 10: the value, read in the C locale.
    QString plain = QString::fromStdString(GetEntry());
    // std::from_chars knows only "." as the decimal point, whatever the locale.
    plain.replace(s.Decimal, '.');
    const std::string entry = plain.toStdString();
    double value = 0;
    // Text without a digit and a number too large for a double both give 0.
    if (std::from_chars(entry.data(), entry.data() + entry.size(), value).ec != std::errc()) value = 0;
    m_Value = m_Negative ? -value : value;
    // 11
    return int(m_Data.size()) - oldLength;
}

// Sets the sign and builds the text around the number: the pattern's parts stand next to the
// digits, the mask's parts outside them. The mask "a#b" with the pattern "(1.1)" gives the prefix
// "a(" and the suffix ")b". The result is the change in the prefix length, by which the data has
// moved.
int CUTNumericEdit::SetNegative(bool negative)
{
    m_Negative = negative;
    const int oldPrefix = int(m_Prefix.size());
    // The mask around its "#", the pattern around its number.
    const qsizetype hash = m_Mask.indexOf('#');
    const QString left = hash > 0 ? m_Mask.left(hash) : QString();
    const QString right = hash >= 0 ? m_Mask.mid(hash + 1) : QString();
    const QString& pattern = Pattern();
    const qsizetype number = pattern.indexOf(kNumber);
    m_Prefix = left + (number >= 0 ? pattern.left(number) : QString());
    m_Suffix = (number >= 0 ? pattern.mid(number + 3) : QString()) + right;
    // AdjustAffixes edits the prefix and suffix just built, so it runs before they are shown and
    // before the prefix is measured.
    AdjustAffixes();
    Redisplay(-1);
    // TypeChar can change the sign without a Reformat, so the value has to follow here.
    m_Value = negative ? -std::fabs(m_Value) : std::fabs(m_Value);
    ApplyColours();
    return int(m_Prefix.size()) - oldPrefix;
}

int CUTNumericEdit::DeleteRange(int* start, int* end, bool noReformat)
{
    // The decimal separator always stays: a range over it is deleted on both sides of it.
    const int index = DecimalIndex();
    const int separator = index < 0 ? -1 : DataStart() + index;
    if (separator < 0 || separator < *start || separator > *end)
    {
        const int removed = CUTEdit::DeleteRange(start, end, noReformat);
        if (removed > 0 && !noReformat) DataChanged();
        return removed;
    }
    int afterStart = separator + 1, afterEnd = *end;
    // The part behind the separator goes first, so the positions in front of it stay valid.
    // Without a prefix, deleting 1 to 4 in "12.34" removes the 3 and then the 2; "1.4" is left,
    // which two places turn into "1.40".
    int removed = CUTEdit::DeleteRange(&afterStart, &afterEnd, true);
    int beforeEnd = separator;
    removed += CUTEdit::DeleteRange(start, &beforeEnd, true);
    if (removed > 0) DataChanged();
    return removed;
}

int CUTNumericEdit::InsertChar(int pos, QChar c)
{
    return TypeChar(pos, c, false);
}

int CUTNumericEdit::ReplaceChar(int pos, QChar c)
{
    return TypeChar(pos, c, true);
}

int CUTNumericEdit::TypeChar(int pos, QChar c, bool overwrite)
{
    const Settings& s = m_Current;
    auto finish = [this](int at)
    {
        // Moves the position by what reformatting added or took away. Without decimal places, a 4
        // typed behind "123" gives "1,234": one character was added, so position 3 becomes 4 and
        // the caret goes behind it.
        const int change = DataChanged();
        Redisplay(-1);
        return at + change;
    };
    // 1
    const bool digit = IsDigit(c);
    // "." is taken as the decimal point even where the separator is another character.
    if (!digit && c != s.Decimal && c != '.' && c != '-') return -1;
    // 2: a minus toggles the sign; the caret stays on its digit.
    if (c == '-') return pos + SetNegative(!m_Negative) - 1;
    // 3: the decimal point is typed once; typed again the caret jumps behind it.
    if (!digit)
    {
        // Without decimal places there is no fraction to go to.
        if (s.Places == 0) return -1;
        if (const int index = DecimalIndex(); index >= 0) return NextCaretPosition(DataStart() + index);
        const int at = DataEnd();
        m_Data.append(s.Decimal);
        return finish(at);
    }
    const int index = pos - DataStart();
    // 4: a zero in front of other digits.
    if (c == '0' && index == 0 && !m_Data.isEmpty() && IsDigit(m_Data[0]))
    {
        // Inserting is refused because Reformat would strip the zero again.
        if (!overwrite) return -1;
        // Overwriting removes the digit and leaves the zero to Reformat: "5.00" becomes ".00" and
        // then, with the leading zero on, "0.00".
        m_Data.remove(0, 1);
        DataChanged();
        Redisplay(-1);
        return m_Data.startsWith('0') || m_Data.startsWith(s.Decimal) ? pos : -1;
    }
    // 5: at the front, a lone zero gives way and a leading separator gets a digit before it.
    if (index == 0 && !m_Data.isEmpty())
    {
        if (overwrite && m_Data[0] == s.Decimal)
        {
            // Overwriting the separator would lose it, so the digit goes in front: ".50" and 7
            // give "7.50".
            m_Data.insert(0, c);
            return finish(pos);
        }
        if (!overwrite && m_Data[0] == '0')
        {
            // After Reformat a zero at the front is the only whole digit, so "0.50" and 7 give
            // "7.50" and not "70.50".
            m_Data[0] = c;
            return finish(pos);
        }
    }
    // 6
    if (overwrite)
    {
        if (index < 0 || index >= m_Data.size()) return -1;
        m_Data[index] = c;
        return finish(pos);
    }
    const int separator = DecimalIndex();
    // Counts digits only, so that group separators do not use up the maximum.
    const auto digitsIn = [this](qsizetype from, qsizetype to)
    {
        int n = 0;
        for (qsizetype i = from; i < to; ++i)
            n += IsDigit(m_Data[i]);
        return n;
    };
    // When the part is full, the digit at the caret is overwritten even in insert mode: with a
    // maximum of three, a 9 typed at index 1 of "123" gives "193". With no digit there the input
    // is refused.
    const auto insertOrReplace = [&](bool room)
    {
        if (room)
        {
            m_Data.insert(index, c);
            return finish(pos);
        }
        if (index >= m_Data.size() || !IsDigit(m_Data[index])) return -1;
        m_Data[index] = c;
        return finish(pos);
    };
    // A caret directly in front of the separator still belongs to the whole part.
    if (separator < 0 || separator >= index)
    {
        // The whole part: a lone "0" is replaced; digits are added up to the maximum.
        const int whole = digitsIn(0, separator < 0 ? m_Data.size() : separator);
        if (separator < 0 && whole == 1 && index >= 1 && m_Data[index - 1] == '0')
        {
            // The digit takes the place of the zero before the caret, one position back, hence pos
            // - 1.
            m_Data[index - 1] = c;
            return finish(pos - 1);
        }
        return insertOrReplace(s.MaxWhole < 0 || whole < s.MaxWhole);
    }
    // The fraction: digits are added up to the places.
    return insertOrReplace(digitsIn(separator + 1, m_Data.size()) < s.Places);
}

bool CUTNumericEdit::SetPositivePattern(const char* pattern)
{
    const QString p = QString::fromUtf8(pattern ? pattern : "");
    // Without the number placeholder SetNegative could not split the pattern into prefix and
    // suffix.
    if (!p.contains(kNumber)) return false;
    m_Current.Positive = p;
    SetNegative(m_Negative);
    return true;
}

bool CUTNumericEdit::SetNegativePattern(const char* pattern)
{
    const QString p = QString::fromUtf8(pattern ? pattern : "");
    if (!p.contains(kNumber)) return false;
    m_Current.Negative = p;
    SetNegative(m_Negative);
    return true;
}

bool CUTNumericEdit::SetDecimalPlaces(int places)
{
    if (places < 0) return false;
    if (places != m_Current.Places) Reenter([&] { m_Current.Places = places; });
    return true;
}

bool CUTNumericEdit::SetGroupSize(int size)
{
    if (size < 0) return false;
    if (size != m_Current.Group) Reenter([&] { m_Current.Group = size; });
    return true;
}

bool CUTNumericEdit::SetMaxWholeDigits(int digits)
{
    // -1 is allowed and lifts the limit.
    if (digits < -1) return false;
    if (digits != m_Current.MaxWhole) Reenter([&] { m_Current.MaxWhole = digits; });
    return true;
}

void CUTNumericEdit::SetLeadingZero(bool on)
{
    if (on != m_Current.LeadingZero) Reenter([&] { m_Current.LeadingZero = on; });
}

bool CUTNumericEdit::SetThousandsSeparator(QChar c)
{
    // Reformat and TypeChar tell digits, minus and separators apart by the character alone, so no
    // two of them may be equal.
    if (c.isNull() || IsDigit(c) || c == '-' || c == m_Current.Decimal) return false;
    if (c != m_Current.Thousands) Reenter([&] { m_Current.Thousands = c; });
    return true;
}

bool CUTNumericEdit::SetDecimalSeparator(QChar c)
{
    if (c.isNull() || IsDigit(c) || c == '-' || c == m_Current.Thousands) return false;
    // The old separator has to be located before the setting changes, because it is replaced in
    // place.
    const qsizetype index = DecimalIndex();
    m_Current.Decimal = c;
    if (index >= 0)
    {
        m_Data[index] = c;
        // The remembered data follows, so that it does not keep the old separator.
        m_LastData = m_Data;
        Redisplay(-1);
    }
    return true;
}

void CUTNumericEdit::SetNegativeTextColour(COLORREF colour, bool redraw)
{
    if (colour == m_NegativeColour) return;
    m_NegativeColour = colour;
    ApplyColours();
    if (redraw) repaint();
}

void CUTNumericEdit::CurrentColours(COLORREF* text, COLORREF* back) const
{
    CUTEdit::CurrentColours(text, back);
    // Set after the base class's choice, so the negative colour also replaces the disabled and
    // read-only text colours.
    if (m_Negative) *text = m_NegativeColour;
}

bool CUTNumericEdit::SetValue(double value)
{
    m_Value = value;
    const bool negative = value < 0;
    // The fixed-point digits of the value, the decimal point where the places put it.
    QString text;
    // For infinity and NaN the text stays empty.
    if (std::isfinite(value))
    {
        // The largest double has 309 whole digits; 330 leaves room for them and the decimal point,
        // and the places come on top. Places beyond 1000 are not produced here, since Reformat
        // adds the missing zeros.
        std::vector<char> buffer(size_t(330 + std::min(m_Current.Places, 1000)));
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                          std::chars_format::fixed, std::min(m_Current.Places, 1000));
        if (result.ec == std::errc()) text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
        text.replace('.', m_Current.Decimal);
        if (negative) text.prepend('-');
    }
    // Emptied first so that the new text replaces the old number instead of being inserted in
    // front of it.
    m_Data.clear();
    SetEntry(text.toUtf8().constData(), 0);
    // Needed for a positive value that follows a negative one, as Reformat does not take the minus
    // sign away by itself.
    SetNegative(negative);
    return true;
}

// ---- Money ----

CUTCurrencyEdit::CUTCurrencyEdit(QWidget* parent) : CUTNumericEdit(parent)
{
    // Current and locale settings start with the same patterns.
    for (Settings* s : {&m_Current, &m_Locale})
    {
        s->Negative = "($1.1)";
        s->Positive = "$1.1";
    }
}

QString CUTCurrencyEdit::PositivePatternOfMode(int mode)
{
    return mode >= 0 && mode < 4 ? QString(kCurrencyPositivePatterns[mode]) : QString();
}

QString CUTCurrencyEdit::NegativePatternOfMode(int mode)
{
    return mode >= 0 && mode < 16 ? QString(kCurrencyNegativePatterns[mode]) : QString();
}

bool CUTCurrencyEdit::ReadLocale()
{
    const platform::UserLocale::Monetary& m = platform::UserLocale::Current().Currency();
    if (const QChar c = FirstChar(m.DecimalPoint); !c.isNull()) Follow(&Settings::Decimal, c);
    if (const QChar c = FirstChar(m.ThousandsSep); !c.isNull()) Follow(&Settings::Thousands, c);
    Follow(&Settings::LeadingZero, true);
    if (const int group = GroupSizeOf(m.Grouping); group >= 0) Follow(&Settings::Group, group);
    // CHAR_MAX means that the locale gives no number of places.
    if (m.FracDigits >= 0 && m.FracDigits < CHAR_MAX) Follow(&Settings::Places, m.FracDigits);
    if (!m.CurrencySymbol.empty()) Follow(&Settings::Symbol, QString::fromStdString(m.CurrencySymbol));
    Follow(&Settings::Positive,
           PositivePatternOfMode(CurrencyPositiveMode(m.PositiveSymbolFirst, m.PositiveSepBySpace)));
    if (const int mode =
            CurrencyNegativeMode(m.NegativeSymbolFirst, m.NegativeSepBySpace, m.NegativeSignPosition);
        mode >= 0)
        Follow(&Settings::Negative, NegativePatternOfMode(mode));
    return true;
}

void CUTCurrencyEdit::AdjustAffixes()
{
    // The "$" of the pattern becomes the currency symbol, in the prefix or in the suffix.
    const QString& pattern = Pattern();
    // The position of "$" is worked out from the pattern and not searched for in the finished
    // text, since the mask may contain a "$" of its own.
    const qsizetype dollar = pattern.indexOf('$'), number = pattern.indexOf(kNumber);
    if (dollar < 0 || number < 0) return;
    const qsizetype hash = m_Mask.indexOf('#');
    const qsizetype left = hash > 0 ? hash : 0;
    if (dollar < number)
    {
        // The mask's left part comes before the pattern's: the mask "a#" with "($1.1)" gives the
        // prefix "a($" and index 1 + 1 = 2.
        const qsizetype at = left + dollar;
        if (at < m_Prefix.size() && m_Prefix[at] == '$') m_Prefix.replace(at, 1, m_Current.Symbol);
    }
    else
    {
        // The suffix starts behind the three characters of the number: in "1.1 $" the "$" is at 4,
        // which is index 1 of " $".
        const qsizetype at = dollar - number - 3;
        if (at >= 0 && at < m_Suffix.size() && m_Suffix[at] == '$') m_Suffix.replace(at, 1, m_Current.Symbol);
    }
}

bool CUTCurrencyEdit::SetPositivePattern(const char* pattern)
{
    // A pattern without "$" would leave no place for the currency symbol.
    if (!pattern || !std::strchr(pattern, '$')) return false;
    return CUTNumericEdit::SetPositivePattern(pattern);
}

bool CUTCurrencyEdit::SetNegativePattern(const char* pattern)
{
    if (!pattern || !std::strchr(pattern, '$')) return false;
    return CUTNumericEdit::SetNegativePattern(pattern);
}

bool CUTCurrencyEdit::SetCurrencySymbol(const char* symbol)
{
    // An empty symbol is refused and the current one stays.
    if (!symbol || !*symbol) return false;
    Reenter([&] { m_Current.Symbol = QString::fromUtf8(symbol); });
    return true;
}
