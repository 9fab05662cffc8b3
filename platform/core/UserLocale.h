#pragma once
// The user's locale for text the operator reads and types: grouped numbers, currency, dates
// and times, as Windows' regional settings gave them to the grid and edit controls. Read through
// POSIX (newlocale, localeconv_l, nl_langinfo_l), never through the process-wide C locale, so
// the G-code, profile and file texts (NumberText.h) keep the C locale whatever this says.
//
// The grid and edit controls ask UserLocale::Current(), which is the locale of the user's
// environment (LC_ALL, LC_NUMERIC ..., LANG) until a test or the program sets another by name.
// UI thread only.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace platform
{

class UserLocale
{
  public:
    // The C locale ("." decimal point, no grouping, no currency symbol).
    UserLocale();
    // The named locale ("de_DE.UTF-8"); "" is the user's environment. A name the system does
    // not have leaves the C locale's conventions, and Valid() false.
    explicit UserLocale(const std::string& name);
    ~UserLocale();
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // The locale in use by the controls; the user's environment until SetCurrent.
    static const UserLocale& Current();
    // Makes the named locale current; false (and the current one kept) when the system lacks it.
    static bool SetCurrent(const std::string& name);

    bool Valid() const { return m_Valid; }
    const std::string& Name() const { return m_Name; }

    // Numbers (LC_NUMERIC). The decimal point is never empty; the separator may be.
    const std::string& DecimalPoint() const { return m_DecimalPoint; }
    const std::string& ThousandsSeparator() const { return m_ThousandsSep; }
    // POSIX grouping bytes ("\3\3": groups of three).
    const std::string& Grouping() const { return m_Grouping; }

    // Currency (LC_MONETARY), as localeconv gives it.
    struct Monetary
    {
        std::string CurrencySymbol;   // "$", "€"
        std::string DecimalPoint;     // mon_decimal_point, "." when the locale gives none
        std::string ThousandsSep;     // mon_thousands_sep
        std::string Grouping;         // mon_grouping
        std::string PositiveSign;     // usually ""
        std::string NegativeSign;     // usually "-"
        int FracDigits = 2;           // frac_digits, 2 when the locale gives none
        int PositiveSymbolFirst = 1;  // p_cs_precedes
        int NegativeSymbolFirst = 1;  // n_cs_precedes
        int PositiveSepBySpace = 0;   // p_sep_by_space
        int NegativeSepBySpace = 0;   // n_sep_by_space
        int PositiveSignPosition = 1; // p_sign_posn: 0 parentheses, 1 before all, 2 after all,
        int NegativeSignPosition = 1; // 3 before the symbol, 4 after the symbol
    };
    const Monetary& Currency() const { return m_Monetary; }

    // Dates and times (LC_TIME): strftime formats and the two day-half strings.
    const std::string& DateFormat() const { return m_DateFormat; } // d_fmt, "%m/%d/%Y"
    const std::string& TimeFormat() const { return m_TimeFormat; } // t_fmt, "%I:%M:%S %p"
    const std::string& AmText() const { return m_Am; }
    const std::string& PmText() const { return m_Pm; }

    // A plain number ("-1234.5", C locale, as printf writes it) in the locale's style: the
    // integer digits grouped by three with the thousands separator, `decimals` digits after
    // the decimal point (rounded half up, padded with zeros), a leading zero before the point,
    // and a leading minus. Text that is not such a number comes back with its '.' replaced by
    // the decimal point.
    std::string FormatNumber(std::string_view plain, int decimals) const;
    // The locale's text of a number back in the C locale: the thousands separators and the
    // currency symbol removed, the decimal point turned into '.'.
    std::string ToCNumber(std::string_view text) const;
    // That text read as C's strtod reads it: leading blanks skipped, stops at the first
    // character that does not fit; 0 when nothing fits.
    double ParseNumber(std::string_view text) const;

    // A date and time in the locale's short date and time formats ("12/25/2023 01:45:30 PM");
    // the time is left out at midnight, as Windows shows dates.
    std::string FormatDateTime(const std::tm& when) const;
    // Reads a date and time (or a date alone, or a time alone on 30 December 1899) in the
    // locale's formats, then the ISO form "2023-12-25 13:45:30"; false when none fits.
    bool ParseDateTime(std::string_view text, std::tm& when) const;
    // strftime with this locale.
    std::string Strftime(const char* format, const std::tm& when) const;

  private:
    void ReadConventions();

    struct Handle;
    std::unique_ptr<Handle> m_Handle;
    bool m_Valid = false;
    std::string m_Name;
    std::string m_DecimalPoint = ".";
    std::string m_ThousandsSep;
    std::string m_Grouping;
    Monetary m_Monetary;
    std::string m_DateFormat = "%m/%d/%y";
    std::string m_TimeFormat = "%H:%M:%S";
    std::string m_Am = "AM";
    std::string m_Pm = "PM";
};

// The process's character type (LC_CTYPE) made UTF-8 where the environment's is not: the C
// locale of a machine without LANG, or a Latin-1 locale. The X library writes a window's
// title into its WM_NAME in the character type's encoding, and Corvane's titles are UTF-8
// text, Chinese ones among them; under the C locale they arrived there as raw bytes. The
// language of the locale is kept where the system has its UTF-8 form, else C.UTF-8 is
// taken; numbers, dates and messages keep the environment's locale. Call it once the GUI
// library has read the environment's locale (after QApplication is made) and before the
// first window. Returns the character locale in force afterwards.
std::string UseUtf8Characters();

// Dates as numbers: days since 30 December 1899, the time of day as the fraction (the
// automation date of Windows). Before that day the whole days count down while the fraction
// still counts the time forward: -1.25 is 29 December 1899, 06:00.
double DateToSerial(int year, int month, int day, int hour, int minute, int second);
// False for a serial outside the years 100 to 9999 or not a number.
bool SerialToDate(double serial, int& year, int& month, int& day, int& hour, int& minute, int& second);

} // namespace platform
