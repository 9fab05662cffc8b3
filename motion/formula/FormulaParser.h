#pragma once
// The formula evaluator of the formula axes: a recursive-descent parser over
// one-character tokens that evaluates while it parses. It never stops at the first
// problem: it records a message and carries on, and a formula that produced any
// message evaluates to 0. Numbers are read in the C locale. Not re-entrant: one
// evaluation at a time, on the user-interface thread.

#include "motion/formula/PhysConstants.h"

#include <string>
#include <vector>

class FormulaParser
{
  public:
    static constexpr int VariableCount = 10; // indexes 1..9 are used
    static constexpr int MaxNesting = 200;   // deeper formulas are refused, not recursed into

    FormulaParser();
    virtual ~FormulaParser() = default;

    // Value of the formula; errorText empty on success. The caller's text is not changed.
    double Evaluate(std::string formula, int* errorPosition, std::string* errorText, bool simplify);
    // Whether the formula can be read at all, whatever values its variables take: false,
    // with the parser's message, for text the grammar cannot use ("x+*", an unknown name)
    // and for an empty formula, which would send its axis to 0. A division by zero or a root
    // of a negative number depends on the point and is no reason to refuse the text.
    bool Readable(const std::string& formula, std::string* errorText);
    // Variable 1..9 (X, Y, Z, A, B, C, T, D; 9 has no letter).
    void SetFunctConst(int index, double value);
    double Variable(int index) const { return index >= 1 && index <= 9 ? variables_[index] : 0.0; }

    // Kept for the formula-axes dialog; the evaluator does not use them.
    void SetSpareText(const std::string& text) { spare_ = text; }
    const std::string& GetSpareText() const { return spare_; }
    static double SinDegrees(double degrees);
    static double CosDegrees(double degrees);
    static double ArcothHalfLog(double x);
    static std::string SplitAt(std::string& text, const std::string& delimiters);

    // The simplified form of a formula, as Evaluate reads it.
    static std::string Simplify(std::string text);

  private:
    void NextToken();
    double ParseExpression();
    double ParseTerm();
    double ParsePower();
    double ParseSignedFactor();
    double ParseFactor();
    double ApplyName(int index, double argument);
    static char CharToken(char c) { return c; }

    PhysConstants constants_;
    std::string spare_;
    std::string text_;
    std::string error_;
    double variables_[VariableCount] = {};
    std::vector<std::string> names_;
    int position_ = 0; // 1-based index of the current token
    char token_ = 0;   // 0 is the end-of-text token
    int depth_ = 0;
    bool syntaxOnly_ = false; // Readable: errors of the values are not recorded
};

// The one evaluator of the program, shared by the planners, the views and the dialog.
FormulaParser& SharedFormulaParser();

// Where the formula axes send a point: formula i (X..C) gives axis i, each evaluated with the
// point as given as X..C and the tool offsets as T (X offset) and D (length). False when a
// formula fails or gives no number, with that axis (0..5) and its message; the point is then
// left as it was.
bool ApplyAxisFormulas(FormulaParser& parser, const std::string formulas[6], double toolX, double toolZ,
                       double point[6], int* failedAxis = nullptr, std::string* error = nullptr);
