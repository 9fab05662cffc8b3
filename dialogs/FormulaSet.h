#pragma once
// The formula-axes dialog ("公式化轴的修正"): the six axis formulas, the switch that turns the
// formula axes on, and a Test beside each formula that evaluates the text in its box with the
// eight test values (X, Y, Z, A, B, C, T, D) and shows the result. Only OK changes the
// formulas and the switch. A formula the axis cannot read ("x+*", an empty box) is refused
// aloud as its box is left and again at OK, which then stays open; the box shows the
// formula before it again. Esc and the close box ask "Save changes?" when a formula or the
// switch differs from what is stored.
//
// Control names: "On" (the check box), "Formula0" .. "Formula5" (edits), "Test0" .. "Test5"
// (buttons), "TestX", "TestY", "TestZ", "TestA", "TestB", "TestC", "TestT", "TestD" (test
// values), "Result", "OK".

#include "dialogs/ConfigSheet.h"

#include <QDialog>

#include <string>

class MotionEngine;
class QCheckBox;
class QLineEdit;

class FormulaSet : public config::SetUpDialog
{
    Q_OBJECT
  public:
    static constexpr const char* Caption = "公式化轴的修正";
    static constexpr const char* ErrorCaption = "Error in Formula";

    // The dialog edits the engine's formulas and switch, which it is given.
    FormulaSet(std::string (&formulas)[6], bool& formulasOn, QWidget* parent = nullptr);

    void OnInitDialog();
    // Evaluates formula i (0 X .. 5 C) as its box holds it; the result box shows the value, 0
    // and a message when the formula fails.
    void OnTestFormula(int i);
    void OnOK();

  protected:
    bool Store() override;

  private:
    // Whether formula i as its box holds it can be read; else the refusal, naming what
    // the box keeps.
    bool CheckFormula(int i, const QString& kept);
    // Hands the test values to the evaluator; false when a box holds no number (the values
    // held before are kept for it).
    bool LoadTestVariables();

    std::string (&formulas_)[6];
    bool& formulasOn_;
    QCheckBox* on_ = nullptr;
    QLineEdit* formula_[6] = {};
    QLineEdit* test_[8] = {};
    QLineEdit* result_ = nullptr;
    double testValues_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// Runs the dialog modally on the engine's formulas and switch, with the engine's dialog-open
// flag raised while it is open. 1 after OK, 2 when closed otherwise.
int ShowFormulas(MotionEngine& engine, QWidget* parent = nullptr);
