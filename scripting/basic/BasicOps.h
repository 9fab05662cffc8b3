#pragma once
// The language's operators on values, shared by the compiler (for constants) and the
// run loop. Each returns 0 or an error number.
//
// Arithmetic takes the wider of its operands' types (Integer < Long < Single < Double;
// Long with Single gives Double). An Integer or Long result that leaves its range is
// error 6, unless an operand is a Variant ("promote"): then the result widens, as the
// language does for Variants.

#include "scripting/basic/BasicValue.h"

namespace basic
{

enum class BinaryOp : uint8_t
{
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    Like, // text against a pattern
};

enum class UnaryOp : uint8_t
{
    Neg,
    Not,
};

int Binary(BinaryOp op, const Value& a, const Value& b, Value& out, bool promote);

inline bool IsComparison(BinaryOp op)
{
    return op >= BinaryOp::Eq && op <= BinaryOp::Ge;
}
// The answer of a comparison operator for a three-way comparison result.
bool ComparisonHolds(BinaryOp op, int cmp);
int Unary(UnaryOp op, const Value& a, Value& out, bool promote);

// Three-way comparison as the comparison operators do it: strings byte by byte,
// numbers by value, a number against a string by value when the string reads as a
// number and below it otherwise. cmp is -1, 0 or 1.
int Compare(const Value& a, const Value& b, int& cmp);

// The type an operator gives for operands of known types; Empty when it depends on
// the values (an operand is a Variant or a String).
Type ResultType(BinaryOp op, Type a, Type b);
Type ResultType(UnaryOp op, Type a);

} // namespace basic
