#pragma once
// The DRO calculator: a pocket calculator that pops up under a DRO and works out the
// DRO's new value. It has no display of its own: every change of its display text is
// written at once into the DRO that opened it, through the DRO's own format. OK commits
// the DRO's text, Cancel leaves the DRO's value alone.
//
// DroCalcCore is the arithmetic and the display text, without Qt; DROCalc is the dialog
// with its 32 keys.

#include "app/ScreenSetFile.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>

class QPushButton;

namespace corvane
{

class COXBitmapButton;
class COXStatic;

class DroCalcCore
{
  public:
    // Operators and functions share one numbering.
    enum Op
    {
        None = 0,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulus,
        Power,
        Sine,
        Cosine,
        Tangent,
        HyperbolicTangent,
        Factorial,
        Log10,
        NaturalLog,
        Reciprocal,
        SquareRoot,
    };

    // Opens on the DRO's value.
    void Open(double value);
    void Digit(int d);
    void Point();
    void Binary(Op k);
    void Unary(Op k);
    void Equals();
    void Backspace();
    void Sign();
    void Clear();
    void ClearEntry();
    void Pi();

    // What the display shows: "12." for 12, "Error" when the number has no finite value.
    const std::string& Display() const { return display_; }
    // The number on the display.
    double Shown() const { return entryActive_ ? entry_ : accumulator_; }
    double Accumulator() const { return accumulator_; }

    // Writes value with decimals places the calculator's way: the point always shown,
    // at least one digit before it, "-" in front of a negative number.
    static std::string MakeText(double value, int decimals);

  private:
    void SetEntry(double value, bool recount);
    void SetAccumulator(double value);
    void Compute();
    void Show();

    bool fresh_ = true;
    double accumulator_ = 0.0;
    double entry_ = 0.0;
    bool entryActive_ = false;
    bool pointMode_ = false;
    int pending_ = None;
    int last_ = None;
    int decimals_ = 0;
    std::string display_ = "0.";
};

// Where the calculator goes: below the DRO, moved left when it passes the view's
// right edge and put above the DRO when it passes the bottom (all in view coordinates).
ScreenRect PlaceCalculator(const ScreenRect& dro, int width, int height, const ScreenRect& client);

class DROCalc : public QDialog
{
    Q_OBJECT
  public:
    explicit DROCalc(QWidget* parent = nullptr);
    ~DROCalc() override;

    DroCalcCore& Core() { return core_; }
    // Called with the display text after every key: the DRO writes it into itself.
    std::function<void(const std::string&)> OnDisplay;

    // The key with this command identifier (26451-26485, 555 OK, 639 Cancel).
    QPushButton* Key(int id) const;

  private:
    void Press(int id);
    void Shown();

    DroCalcCore core_;
    std::array<COXBitmapButton*, 32> keys_{};
    COXStatic* static_ = nullptr; // held and never shown
};

} // namespace corvane
