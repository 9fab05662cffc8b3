/*
 * Turns key presses into a number and hands its text to a callback. The core works on two numbers,
 * the entry being typed and the accumulator with the result so far; entryActive_ says which one is
 * shown. An operator waits in pending_ until the next operator or Equals calls Compute, which
 * combines both numbers into the accumulator, so a chain runs from left to right without
 * precedence: 2 + 3 * 4 = gives 20. In the dialog a click runs through Press into the core, and
 * Shown then passes on the display text.
 */
#include "app/DroCalc.h"

#include "widgets/controls/BitmapButton.h"
#include "widgets/controls/Static.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvane
{

namespace
{
// Digits, then point, then fraction: as many decimals as the number has, up to max,
// trailing zeros dropped (0 when it has none).
int SignificantDecimals(double value, int max)
{
    // The largest double has 309 digits before the point, so with the 13 decimals asked for at
    // most the text fits.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", max, std::fabs(value));
    const char* point = std::strchr(text, '.');
    if (point == nullptr) return 0;
    int n = int(std::strlen(point + 1));
    while (n > 0 && point[n] == '0')
        --n;
    return n;
}

int IntegerDigits(double value)
{
    double whole = std::trunc(std::fabs(value));
    int n = 0;
    // The limit on n ends the loop for infinity, which stays infinite when divided by 10. The zero
    // in 0.5 does not count as a digit.
    while (whole >= 1.0 && n < 400)
    {
        whole = std::trunc(whole / 10.0);
        ++n;
    }
    return n;
}
} // namespace

std::string DroCalcCore::MakeText(double value, int decimals)
{
    if (!std::isfinite(value)) return "Error";
    decimals = std::clamp(decimals, 0, 13);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    std::string digits = text;
    // A number that rounds to zero has no sign.
    bool negative = value < 0;
    if (digits.find_first_not_of("0.") == std::string::npos) negative = false;
    if (decimals == 0) digits += '.';
    return negative ? "-" + digits : digits;
}

void DroCalcCore::Open(double value)
{
    *this = DroCalcCore{};
    SetAccumulator(value);
}

void DroCalcCore::Show()
{
    // An entry keeps the decimals typed, so "1.50" stays as it is; a result drops its trailing
    // zeros.
    display_ = entryActive_ ? MakeText(entry_, decimals_) : MakeText(accumulator_, SignificantDecimals(accumulator_, 13));
}

void DroCalcCore::SetEntry(double value, bool recount)
{
    entry_ = value;
    entryActive_ = true;
    if (recount)
    {
        decimals_ = std::isfinite(value) ? SignificantDecimals(value, 12) : 0;
        pointMode_ = decimals_ > 0;
    }
    Show();
}

void DroCalcCore::SetAccumulator(double value)
{
    accumulator_ = value;
    entryActive_ = false;
    decimals_ = 0;
    entry_ = 0.0;
    Show();
}

void DroCalcCore::Digit(int d)
{
    if (fresh_)
    {
        fresh_ = false;
        accumulator_ = entry_ = 0.0;
        pointMode_ = entryActive_ = false;
    }
    if (!entryActive_)
    {
        entry_ = 0.0;
        pointMode_ = false;
        entryActive_ = true;
        decimals_ = 0;
    }
    // At most 13 digits are typed.
    if (IntegerDigits(entry_) + decimals_ < 13)
    {
        // The digit takes the entry's sign, so the number grows away from zero: -1 then 2 is -10 -
        // 2 = -12. signbit also sees the minus of a negated zero.
        const double digit = std::signbit(entry_) ? -d : d;
        if (pointMode_)
        {
            entry_ += digit * std::pow(10.0, -(decimals_ + 1));
            ++decimals_;
        }
        else
            entry_ = entry_ * 10.0 + digit;
        // No recount: a typed trailing zero must stay counted, or the next digit would land one
        // place too far left.
        SetEntry(entry_, false);
    }
    Show();
}

void DroCalcCore::Point()
{
    if (!entryActive_)
    {
        entry_ = 0.0;
        entryActive_ = true;
    }
    pointMode_ = true;
    Show();
}

void DroCalcCore::Binary(Op k)
{
    fresh_ = false;
    // The old operator is finished before the new one is stored. Without a typed entry nothing is
    // computed, so a second operator in a row just replaces the first.
    if (entryActive_) Compute();
    pending_ = k;
    // The number shown serves as the second operand until digits are typed: 4 + = gives 8.
    if (!entryActive_) entry_ = accumulator_;
    Show();
}

// Works at once on the number shown, typed or computed. 9 with SquareRoot leaves 3 in the
// accumulator and no operator for Equals to repeat.
void DroCalcCore::Unary(Op k)
{
    pending_ = k;
    if (!entryActive_) entry_ = accumulator_;
    Compute();
    pending_ = last_ = None;
    Show();
}

// Compute leaves entry_ and last_ in place for a repeat: after 2 + 3 = shows 5, the next =
// computes 5 + 3 = 8.
void DroCalcCore::Equals()
{
    fresh_ = false;
    // "=" again repeats the last operation with the same second operand.
    if (!entryActive_ && pending_ == None) pending_ = last_;
    if (pending_ == None) entry_ = accumulator_;
    Compute();
    pending_ = None;
    Show();
}

void DroCalcCore::Compute()
{
    const double a = accumulator_, e = entry_;
    // Sine, cosine and tangent take the entry in degrees: 90 / 360 * 6.283185307 is about 1.5708,
    // a quarter turn.
    const double radians = e / 360.0 * 6.283185307;
    double r = a;
    switch (pending_)
    {
    case None:
        r = e;
        break;
    case Add:
        r = a + e;
        break;
    case Subtract:
        r = a - e;
        break;
    case Multiply:
        r = a * e;
        break;
    case Divide:
        r = a / e;
        break;
    case Modulus:
        r = std::fmod(a, e);
        break;
    case Power:
    {
        // The whole part of the exponent; below 1 the power is 1.
        const double n = std::trunc(e);
        r = n < 1.0 ? 1.0 : std::pow(a, n);
        break;
    }
    case Sine:
        r = std::sin(radians);
        break;
    case Cosine:
        r = std::cos(radians);
        break;
    case Tangent:
        r = std::tan(radians);
        break;
    case HyperbolicTangent:
        r = std::tanh(radians);
        break;
    case Factorial:
    {
        const double n = std::trunc(e);
        if (n == 0.0)
            r = 0.0;
        else if (n < 0.0)
            r = 1.0;
        else if (n > 170.0 || std::isnan(n))
            r = n > 170.0 ? HUGE_VAL : n; // beyond any double: no loop runs
        else
        {
            // n is between 1 and 170 here, so the product stays finite; 4.9 is cut to 4 and gives
            // 4 * 3 * 2 = 24.
            r = 1.0;
            for (int i = int(n); i > 1; --i)
                r *= i;
        }
        break;
    }
    case Log10:
        r = std::log10(e);
        break;
    case NaturalLog:
        r = std::log(e);
        break;
    case Reciprocal:
        r = 1.0 / e;
        break;
    case SquareRoot:
        r = std::sqrt(e);
        break;
    }
    // A result that is not finite, such as 1 / 0 or the root of -1, is stored as it is, and
    // MakeText shows it as "Error".
    accumulator_ = r;
    last_ = pending_;
    entryActive_ = false;
    Show();
}

void DroCalcCore::Backspace()
{
    if (!entryActive_) return;
    if (!pointMode_)
        entry_ = (entry_ - std::fmod(entry_, 10.0)) / 10.0;
    else if (decimals_ > 0)
    {
        const double whole = std::trunc(entry_);
        const double scale = std::pow(10.0, decimals_);
        // Rounding is needed because a fraction such as 0.34 times 100 may come out just beside
        // 34. From 12.34 the digits are 34, kept is 30 / 10 * 0.1 = 0.3, and entry_ becomes 12.3
        // with one decimal.
        const double digits = std::round(std::fabs(entry_ - whole) * scale);
        const double kept = (digits - std::fmod(digits, 10.0)) / 10.0 * std::pow(10.0, -(decimals_ - 1));
        entry_ = whole + (std::signbit(entry_) ? -kept : kept);
        if (--decimals_ == 0) pointMode_ = false;
    }
    SetEntry(entry_, false);
}

void DroCalcCore::Sign()
{
    if (entryActive_)
        SetEntry(-entry_, false);
    else
        SetAccumulator(-accumulator_);
}

void DroCalcCore::Clear()
{
    SetAccumulator(0.0);
}

void DroCalcCore::ClearEntry()
{
    // pending_ stays, so a wrong operand can be typed again: 5 + 3, ClearEntry, 4 = gives 9.
    if (entryActive_)
        SetEntry(0.0, true);
    else
        SetAccumulator(0.0);
}

void DroCalcCore::Pi()
{
    SetEntry(3.14159265359, true);
}

ScreenRect PlaceCalculator(const ScreenRect& dro, int width, int height, const ScreenRect& client)
{
    ScreenRect r{dro.left, dro.bottom, dro.left + width, dro.bottom + height};
    if (r.right > client.right)
    {
        const int excess = r.right - client.right;
        r.left -= excess;
        r.right -= excess;
    }
    // Moving up by both heights puts the bottom edge on the DRO's top: with the DRO at 400 to 430,
    // a height of 200 and a view ending at 600, 430 to 630 becomes 200 to 400.
    if (r.bottom > client.bottom)
    {
        const int up = dro.Height() + height;
        r.top -= up;
        r.bottom -= up;
    }
    return r;
}

namespace
{
struct KeyDef
{
    int Id;
    const char* Caption;
};

// The keys by rows from the top; row 1 has four, rows 2-5 seven each.
constexpr KeyDef Row1[] = {{26475, "PI"}, {26453, "<-"}, {26452, "CE "}, {26451, "C"}};
constexpr KeyDef Rows[4][7] = {
    {{26477, "sin "}, {26476, "cos "}, {26454, "7 "}, {26455, "8 "}, {26456, "9 "}, {26463, "/ "}, {26471, "sqr "}},
    {{26478, "tan "}, {26479, "tanh "}, {26457, "4 "}, {26458, "5 "}, {26459, "6 "}, {26464, "* "}, {26472, "mod "}},
    {{26481, "n! "}, {26483, "x^y "}, {26460, "1 "}, {26461, "2 "}, {26462, "3 "}, {26465, "- "}, {26473, "1/x "}},
    {{26484, "ln "}, {26485, "log "}, {26468, "0 "}, {26469, "+/- "}, {26470, "."}, {26466, "+ "}, {26467, "= "}},
};
// Indexed by the digit: DigitIds[7] is 26454. The identifiers follow the key rows, 7 8 9 first, so
// a digit cannot be had from them by subtraction.
constexpr int DigitIds[10] = {26468, 26460, 26461, 26462, 26457, 26458, 26459, 26454, 26455, 26456};

// Dialog units of the template's font in pixels.
constexpr double UnitX = 1.5, UnitY = 1.625;
} // namespace

DROCalc::DROCalc(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("DROCalc");
    setStyleSheet("QDialog#DROCalc { border: 1px solid palette(dark); }");
    static_ = new COXStatic(this);
    static_->hide();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(3);
    const int keyHeight = int(16 * UnitY);
    // keys_ has room for exactly these 4 + 28 keys, so a key added to the tables needs a larger
    // array.
    size_t n = 0;
    auto addKey = [&](QBoxLayout* row, const KeyDef& k, QGridLayout* grid = nullptr, int r = 0, int c = 0)
    {
        // The template's button, then the calculator key attached in its place.
        auto* item = new QPushButton(QString::fromUtf8(k.Caption), this);
        item->setObjectName(QString::number(k.Id));
        item->setFixedHeight(keyHeight);
        if (grid)
            grid->addWidget(item, r, c);
        else
            row->addWidget(item);
        auto* key = new COXBitmapButton(this);
        key->Attach(item);
        // Otherwise Enter would press the key that has the focus instead of OK, the default
        // button.
        key->setAutoDefault(false);
        key->setFixedHeight(keyHeight);
        connect(key, &QPushButton::clicked, this, [this, id = k.Id] { Press(id); });
        keys_[n++] = key;
    };
    auto* top = new QHBoxLayout;
    for (const KeyDef& k : Row1)
        addKey(top, k);
    outer->addLayout(top);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 7; ++c)
            addKey(nullptr, Rows[r][c], grid, r, c);
    outer->addLayout(grid);
    auto* bottom = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("555");
    ok->setDefault(true);
    ok->setFixedHeight(int(14 * UnitY));
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("639");
    cancel->setAutoDefault(false);
    cancel->setFixedHeight(int(14 * UnitY));
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(int(192 * UnitX), int(146 * UnitY));
}

DROCalc::~DROCalc() = default;

// keys_ holds only the calculator keys; OK and Cancel are found by object name among the direct
// children. An unknown identifier gives null.
QPushButton* DROCalc::Key(int id) const
{
    const QString name = QString::number(id);
    for (COXBitmapButton* key : keys_)
        if (key && key->objectName() == name) return key;
    return findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
}

void DROCalc::Press(int id)
{
    DroCalcCore& c = core_;
    for (int d = 0; d < 10; ++d)
        if (DigitIds[d] == id)
        {
            c.Digit(d);
            Shown();
            return;
        }
    switch (id)
    {
    case 26466: c.Binary(DroCalcCore::Add); break;
    case 26465: c.Binary(DroCalcCore::Subtract); break;
    case 26464: c.Binary(DroCalcCore::Multiply); break;
    case 26463: c.Binary(DroCalcCore::Divide); break;
    case 26472: c.Binary(DroCalcCore::Modulus); break;
    case 26483: c.Binary(DroCalcCore::Power); break;
    case 26477: c.Unary(DroCalcCore::Sine); break;
    case 26476: c.Unary(DroCalcCore::Cosine); break;
    case 26478: c.Unary(DroCalcCore::Tangent); break;
    case 26479: c.Unary(DroCalcCore::HyperbolicTangent); break;
    case 26481: c.Unary(DroCalcCore::Factorial); break;
    case 26485: c.Unary(DroCalcCore::Log10); break;
    case 26484: c.Unary(DroCalcCore::NaturalLog); break;
    case 26473: c.Unary(DroCalcCore::Reciprocal); break;
    case 26471: c.Unary(DroCalcCore::SquareRoot); break;
    case 26467: c.Equals(); break;
    case 26453: c.Backspace(); break;
    case 26469: c.Sign(); break;
    case 26451: c.Clear(); break;
    case 26452: c.ClearEntry(); break;
    case 26470: c.Point(); break;
    case 26475: c.Pi(); break;
    default: return;
    }
    Shown();
}

void DROCalc::Shown()
{
    // An empty std::function throws when called, hence the test. Opening the core through Core()
    // does not lead here and reports nothing.
    if (OnDisplay) OnDisplay(core_.Display());
}

} // namespace corvane
