#pragma once
// The syntax tree the parser builds and the compiler turns into code. Names are in
// lower case; nothing here is resolved yet (whether "a(1)" indexes an array or calls
// a function is the compiler's decision).

#include "scripting/basic/BasicLexer.h"
#include "scripting/basic/BasicOps.h"

#include <memory>
#include <string>
#include <vector>

namespace basic
{

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

enum class ExprKind : uint8_t
{
    Literal,
    Name,   // a bare name
    Apply,  // Base(Args): an array element or a call
    Member, // Base.Name: a record field or Err's property
    Unary,
    Binary,
    Paren, // (Base): a value, never a reference
};

struct Expr
{
    ExprKind Kind = ExprKind::Literal;
    int32_t Line = 0;
    int32_t Depth = 1;
    Value Literal;
    std::string Name; // lower case
    std::string Spelling;
    char Suffix = 0;
    BinaryOp Bin = BinaryOp::Add;
    UnaryOp Un = UnaryOp::Neg;
    ExprPtr Base; // Apply, Member, Unary, Paren; the left operand of Binary
    ExprPtr Right;
    std::vector<ExprPtr> Args;
};

// "As Integer", "As Point", or nothing (Variant, or the name's type character).
struct TypeSpec
{
    Type Base = Type::Empty;
    std::string RecordName; // lower case, when the type is a user-defined Type
    int32_t Line = 0;
    uint16_t Length = 0; // "As String * n"
};

// A declared name: lower case, as written, its type character, its line.
struct NamedDecl
{
    std::string Name;
    std::string Spelling;
    char Suffix = 0;
    int32_t Line = 0;
    void SetName(const Token& t) { Name = t.Text, Spelling = t.Spelling, Suffix = t.Suffix, Line = t.Line; }
};

struct BoundSpec
{
    ExprPtr Lower; // null: Option Base
    ExprPtr Upper;
};

struct VarDecl : NamedDecl
{
    TypeSpec Type;
    bool IsArray = false;          // declared with parentheses
    std::vector<BoundSpec> Bounds; // empty with IsArray: a dynamic array
};

struct ConstDecl : NamedDecl
{
    TypeSpec Type;
    ExprPtr Value;
};

enum class CaseKind : uint8_t
{
    Equal, // Case x
    Range, // Case a To b
    Is,    // Case Is > x
};

struct CaseItem
{
    CaseKind Kind = CaseKind::Equal;
    BinaryOp Compare = BinaryOp::Eq;
    ExprPtr A, B;
};

struct CaseClause
{
    int32_t Line = 0;
    bool IsElse = false;
    std::vector<CaseItem> Items;
    Block Body;
};

struct IfBranch
{
    int32_t Line = 0;
    ExprPtr Condition;
    Block Body;
};

struct ReDimItem
{
    ExprPtr Target;
    std::vector<BoundSpec> Bounds;
    TypeSpec Type;
};

struct PrintItem
{
    ExprPtr Value;
    char Separator = 0; // ';', ',' or 0 after the item
};

enum class StmtKind : uint8_t
{
    Assign,
    Call,
    If,
    For,
    Do,
    While,
    Select,
    GoTo,
    Label,
    OnError,
    Resume,
    Exit,
    End,
    Stop,
    Dim,
    Const,
    ReDim,
    Print,
    Open,
    Close,
    LineInput,
    GoSub,     // GoSub label
    Return,    // back after the last GoSub
    Write,     // Write #n, values: quoted, comma-separated fields
    InputFile, // Input #n, variables: the next fields of the file
    FileGet,   // Get #n, [position], variable: bytes of a binary file into the variable
    FilePut,   // Put #n, [position], value: the value's bytes into a binary file
    FileSeek,  // Seek #n, position: where the next read or write of the file starts
};

enum class LoopTest : uint8_t
{
    None,
    While,
    Until,
};

enum class ExitKind : uint8_t
{
    Sub,
    Function,
    For,
    Do,
};

enum class OnErrorKind : uint8_t
{
    GoTo,       // On Error GoTo label
    ResumeNext, // On Error Resume Next
    Off,        // On Error GoTo 0
};

enum class ResumeKind : uint8_t
{
    Same,  // Resume
    Next,  // Resume Next
    Label, // Resume label
};

enum class FileMode : uint8_t
{
    Input,
    Output,
    Append,
    Binary,
    Random, // records of a fixed length, by number
};

// The Access clause of Open: bits of what the script may do with the file (none
// given: read and write, or whichever of them the file allows).
enum FileAccess : uint8_t
{
    AccessAny = 0,
    AccessRead = 1,
    AccessWrite = 2,
};

struct Stmt
{
    StmtKind Kind = StmtKind::Call;
    int32_t Line = 0;
    int32_t EndLine = 0; // the closing line of a block statement (Next, Loop, End If...)

    ExprPtr Target;  // Assign, Call, For, ReDim, LineInput: the variable or the callee
    ExprPtr A, B, C; // For: start, end, step; Do: pre and post tests; Select, Open: path and number

    std::vector<IfBranch> Branches; // If: each If/ElseIf
    Block Body;                     // For, Do, While, If's Else part
    bool HasElse = false;
    LoopTest Pre = LoopTest::None, Post = LoopTest::None;

    std::vector<CaseClause> Cases;
    std::string Label; // GoTo, Label, OnError, Resume
    OnErrorKind OnError = OnErrorKind::Off;
    ResumeKind Resume = ResumeKind::Same;
    ExitKind Exit = ExitKind::Sub;

    std::vector<VarDecl> Vars;
    std::vector<ConstDecl> Consts;
    std::vector<ReDimItem> ReDims;
    bool Preserve = false;

    ExprPtr File;       // Print #, Line Input #, Write #, Input #
    bool Debug = false; // Debug.Print
    std::vector<PrintItem> Items;
    FileMode Mode = FileMode::Input;
    uint8_t Access = AccessAny; // Open: FileAccess bits
    std::vector<ExprPtr> Files; // Close; Input #'s variables
};

struct ParamDecl : NamedDecl
{
    bool ByVal = false;
    bool IsArray = false;
    TypeSpec Type;
};

struct ProcDecl : NamedDecl
{
    int32_t EndLine = 0;
    bool IsFunction = false;
    std::vector<ParamDecl> Params;
    TypeSpec Result;
    Block Body;
};

struct TypeDecl : NamedDecl
{
    std::vector<VarDecl> Fields;
};

struct ModuleAst
{
    std::vector<ProcDecl> Procs;
    std::vector<TypeDecl> Types;
    Block Main; // the module-level statements, declarations included
    bool OptionExplicit = false;
    int32_t OptionBase = 0;
};

struct CompileError
{
    int32_t Number = 0;
    int32_t Line = 0;
};

// Parses a module's tokens. Throws CompileError.
ModuleAst Parse(std::vector<Token>& tokens);

// Limits on nesting, so that no text can exhaust the stack of the thread compiling it.
inline constexpr int MaxExprDepth = 256;
inline constexpr int MaxBlockDepth = 96;

} // namespace basic
