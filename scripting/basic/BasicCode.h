#pragma once
// The compiled form of a module: one code array per procedure for a stack machine,
// with every name already resolved to a slot, a procedure, a host method, a library
// function or an external. Nothing is looked up by name while a script runs.

#include "scripting/basic/BasicHost.h"
#include "scripting/basic/BasicOps.h"
#include "scripting/basic/BasicValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace basic
{

enum class Op : uint8_t
{
    Nop,
    Line,      // A: line id. A statement starts: stop, step and breakpoint checks
    PushConst, // A: constant index
    PushInt,   // A: value, F: Type (Integer, Long, Boolean)
    PushEmpty,
    Pop,
    LoadLocal,   // A: slot
    LoadGlobal,  // A: slot
    LoadParam,   // A: slot that may hold a Ref; F: declared Type to read it as
    StoreLocal,  // A: slot, F: declared Type, B: record id
    StoreGlobal, // A: slot, F: declared Type, B: record id
    StoreParam,  // A: slot that may hold a Ref, F, B as above
    AppendLocal, // A: slot, B: count. slot := slot & the count values on the stack, in order
    AppendGlobal,
    RefLocal,      // A: slot. Pushes a Ref to the variable
    RefGlobal,     // A: slot
    RefElem,       // B: index count. [ref, i1..in] -> ref to the element
    RefField,      // A: field index. [ref] -> ref to the record's field
    RefFieldNamed, // A: constant index of the field name, for records held in Variants
    LoadRef,       // [ref] -> value
    StoreRef,      // F: declared Type, B: record id. [ref, value] ->
    Coerce,        // F: Type (Array: must be an array), A: record id
    // Operators; F = 1 widens Integer and Long results instead of overflowing.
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
    Like,
    Neg,
    Not,
    Jump,      // A: pc
    JumpFalse, // A: pc. Pops a condition
    JumpTrue,  // A: pc
    ForInit,   // A: exit pc, B: variable slot, F: VarScope; the next instruction carries A: limit slot
               // (the step follows it) and B: the variable's declared Type
    ForNext,   // A: body pc, B, F and the next instruction as ForInit
    Call,      // A: procedure, B: argument count, F: 1 when the result is used
    CallHost,  // A: host binding
    CallExt,   // A: external binding
    CallLib,   // A: Builtin
    Return,
    End,
    Break,         // Stop: pauses like a breakpoint
    OnError,       // F: OnErrorKind, A: handler pc
    Resume,        // F: ResumeKind, A: pc for a label
    Print,         // F: 1 ends the line. [text] ->
    FileOpen,      // F: FileMode, A: FileAccess. [path, number, record length or Empty] ->
    FileClose,     // B: count (0: all). [numbers] ->
    FilePrint,     // F: 1 ends the line. [number, text] ->
    FileLineInput, // [number] -> [text]
    ReDim,         // A: ReDimInfo, B: dimension count, F: 1 preserve. [ref, lower1, upper1, ...] ->
    Erase,         // [ref] ->
    Bound,         // F: 0 lower, 1 upper; B: 1 with a dimension. [ref, (dim)] -> Long
    GoSub,         // A: pc. Remembers the next instruction for Return, then jumps
    GoSubReturn,   // back after the last GoSub of this procedure
    FileInput,     // [number] -> [the next field of the file, as Input # reads it]
    // F: the declared Type of a variable (its Ref to a variable slot knows none), B: as
    // a store's. [ref, number, position or Empty] ->
    FileGet,
    // A: 1 when the value is a variable's (Ref; F and B as FileGet), 0 for the value of
    // an expression. [number, position or Empty, ref or value] ->
    FilePut,
    FileSeek, // [number, position] ->
};

// The operator instructions run in BinaryOp's order.
constexpr Op OpOf(BinaryOp op)
{
    return Op(int(Op::Add) + int(op));
}
constexpr BinaryOp BinaryOpOf(Op op)
{
    return BinaryOp(int(op) - int(Op::Add));
}
static_assert(OpOf(BinaryOp::Eq) == Op::Eq && OpOf(BinaryOp::Imp) == Op::Imp &&
              OpOf(BinaryOp::Like) == Op::Like && BinaryOpOf(Op::Concat) == BinaryOp::Concat);

// Where a For loop's variable lives.
enum class VarScope : uint8_t
{
    Local,
    Global,
    Param, // a local slot that may hold a Ref
};

struct Instr
{
    Op Code = Op::Nop;
    uint8_t F = 0;
    uint16_t B = 0;
    int32_t A = 0;
};
static_assert(sizeof(Instr) == 8);

// B of a Concat that adds an item of a Print line: a Null item prints as "Null".
inline constexpr uint16_t PrintItemMark = 1;

// How a variable slot starts: its declared type, and for arrays their shape.
struct SlotInit
{
    DeclType Type;
    enum Kind : uint8_t
    {
        Scalar,
        DynamicArray, // Dim a() or a parameter
        FixedArray,   // Dim a(10): Bounds
        Hidden,       // a loop's limit and step, a Select's value: Empty
    } Kind = Scalar;
    std::vector<ArrayBound> Bounds;
};

struct ParamInfo
{
    bool ByRef = true;
    bool IsArray = false;
    DeclType Type;
};

struct Procedure
{
    std::string Name;
    bool IsFunction = false;
    DeclType Result;
    std::vector<ParamInfo> Params;
    std::vector<SlotInit> Slots; // 0: the result, 1..n: parameters, then locals
    uint32_t MaxStack = 0;
    std::vector<Instr> Code;
    // Statement starts in code order, for error lines and Resume Next.
    std::vector<uint32_t> StmtPc;
    std::vector<int32_t> StmtLine;
    // Numbered lines ("100 x = 1"): where each starts and its number, for Erl.
    std::vector<std::pair<uint32_t, int32_t>> NumberedLines;
    int32_t EndLine = 0;
};

struct HostBinding
{
    HostObject* Object = nullptr;
    const HostMethod* Method = nullptr;
};

struct ReDimInfo
{
    DeclType Elem;
    bool ElemGiven = false; // "ReDim v(5) As Double"
};

struct Program
{
    std::vector<Procedure> Procs;
    int32_t MainProc = -1; // the module-level statements, or Sub Main
    std::vector<SlotInit> Globals;
    std::vector<std::string> GlobalNames; // lower case, for binding host storage
    std::vector<Value> Constants;
    std::shared_ptr<std::vector<RecordDef>> Records = std::make_shared<std::vector<RecordDef>>();
    std::vector<HostBinding> Hosts;
    std::vector<const External*> Externals;
    std::vector<ReDimInfo> ReDims;
};

} // namespace basic
