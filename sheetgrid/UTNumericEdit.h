#pragma once
// Number and money fields on the affix edit control. The data is reformatted after every change:
// the decimal separator, a fixed number of decimal places, digit groups, a leading zero and a
// limit on whole digits, from settings that follow the user's locale until the program sets
// them. The sign shows through a positive and a negative pattern in which "1.1" stands for the
// number ("-1.1", "(1.1)"; "$" for the currency symbol in money patterns); a minus typed
// anywhere toggles it. The value is kept as a double, read in the C locale.

#include "sheetgrid/UTEdit.h"

class CUTNumericEdit : public CUTEdit
{
  public:
    // The number in the patterns.
    static constexpr const char* kNumber = "1.1";

    explicit CUTNumericEdit(QWidget* parent = nullptr);

    std::string GetEntry() const override;
    bool ReadLocale() override;
    bool Initialise() override;
    int Reformat() override;
    void ClearAll() override;
    bool IsDataPosition(int pos) const override;
    int DeleteRange(int* start, int* end, bool noReformat) override;
    int InsertChar(int pos, QChar c) override;
    int ReplaceChar(int pos, QChar c) override;
    virtual bool SetPositivePattern(const char* pattern);
    virtual bool SetNegativePattern(const char* pattern);
    // Shows the sign through its pattern; the change in the prefix's length.
    virtual int SetNegative(bool negative);
    virtual int TypeChar(int pos, QChar c, bool overwrite);

    bool SetDecimalPlaces(int places);
    bool SetGroupSize(int size);
    bool SetMaxWholeDigits(int digits);
    void SetLeadingZero(bool on);
    bool SetThousandsSeparator(QChar c);
    bool SetDecimalSeparator(QChar c);
    void SetNegativeTextColour(COLORREF colour, bool redraw);
    bool SetValue(double value);
    double GetValue() const { return m_Value; }

    QChar GetDecimalSeparator() const { return m_Current.Decimal; }
    QChar GetThousandsSeparator() const { return m_Current.Thousands; }
    int GetGroupSize() const { return m_Current.Group; }
    bool GetLeadingZero() const { return m_Current.LeadingZero; }
    int GetDecimalPlaces() const { return m_Current.Places; }
    int GetMaxWholeDigits() const { return m_Current.MaxWhole; }
    bool IsNegative() const { return m_Negative; }
    COLORREF GetNegativeTextColour() const { return m_NegativeColour; }
    std::string GetPositivePattern() const { return m_Current.Positive.toStdString(); }
    std::string GetNegativePattern() const { return m_Current.Negative.toStdString(); }

  protected:
    struct Settings
    {
        QChar Thousands{','};
        int Group = 3;
        QChar Decimal{'.'};
        bool LeadingZero = true;
        int Places = 2;
        int MaxWhole = -1;
        QString Negative{"-1.1"};
        QString Positive{"1.1"};
        QString Symbol{"$"};
    };

    void CurrentColours(COLORREF* text, COLORREF* back) const override;
    // Takes the entry, lets the change happen and enters it again, reformatted.
    template <class Change> void Reenter(Change change)
    {
        const std::string kept = GetEntry();
        change();
        m_Data.clear();
        SetEntry(kept.c_str(), 0);
    }
    // The locale's value, unless the program changed the setting: a setting that still equals
    // the locale's last report follows the new one.
    template <class T> void Follow(T Settings::*field, const T& reported)
    {
        const bool following = m_Current.*field == m_Locale.*field;
        m_Locale.*field = reported;
        if (following) m_Current.*field = reported;
    }
    // The pattern shown now, by the sign.
    const QString& Pattern() const { return m_Negative ? m_Current.Negative : m_Current.Positive; }
    int DecimalIndex() const { return int(m_Data.lastIndexOf(m_Current.Decimal)); }

    Settings m_Current;
    Settings m_Locale;
    COLORREF m_NegativeColour;
    double m_Value = 0;
    bool m_Negative = false;
};

class CUTCurrencyEdit : public CUTNumericEdit
{
  public:
    explicit CUTCurrencyEdit(QWidget* parent = nullptr);

    bool ReadLocale() override;
    void AdjustAffixes() override;
    bool SetPositivePattern(const char* pattern) override;
    bool SetNegativePattern(const char* pattern) override;
    bool SetCurrencySymbol(const char* symbol);
    std::string GetCurrencySymbol() const { return m_Current.Symbol.toStdString(); }

    // The patterns of the Windows currency modes.
    static QString PositivePatternOfMode(int mode);
    static QString NegativePatternOfMode(int mode);
};
