/*
 * Turns the syntax tree of one module into a Program, the instruction arrays that a stack machine
 * runs. It first collects the types, the module-level variables and constants and the procedure
 * headers, then emits code, the module-level statements ahead of the procedures. Expressions leave
 * one value on the machine's stack and report its static type, references leave a Ref, and
 * statements consume what they pushed, so a running depth count gives the stack a procedure needs.
 * Forward jumps are emitted without a target and patched once it is known. The first error throws
 * a CompileError and ends the compilation.
 */
#include "scripting/basic/BasicCompiler.h"

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicLibrary.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

namespace basic
{

namespace
{

// A variable, constant or procedure of the script.
struct Symbol
{
    // A Var owns a slot, a Const lives only in this table and is pushed as a constant wherever it
    // is used, and a Proc is reached through ProcIndex. Test the kind before reading the other
    // fields, since those that don't apply keep their defaults.
    enum Kind : uint8_t
    {
        Var,
        Const,
        Proc,
    } Kind = Var;
    // For a Var this decides which array Slot indexes: Program::Globals when true, the Slots of
    // the procedure being compiled when false.
    bool Global = false;
    bool Param = false;          // a parameter slot: may hold a Ref
    bool FunctionResult = false; // the function's own name inside it
    bool IsArray = false;
    // Declared with bounds, as in "Dim a(10)". Assigning to such an array as a whole and using
    // ReDim on it both fail with ErrArrayLocked.
    bool Fixed = false;
    int32_t Slot = 0;
    DeclType Type;
    // Already converted to the declared type by DeclareConsts, so a use pushes it as it is.
    Value Constant;
    int32_t ProcIndex = -1;
};

// What a name means, in lookup order.
struct Resolved
{
    enum Kind : uint8_t
    {
        Unknown,
        Script, // Sym
        Host,   // Index into Program::Hosts
        Library,
        LibraryConstant,
        External, // Index into Program::Externals
    } Kind = Unknown;
    // Points into m_Globals or m_Locals. An unordered_map keeps its elements in place when it
    // grows, so the pointer survives new declarations; BeginProc clears m_Locals, which ends the
    // life of a pointer to a local.
    Symbol* Sym = nullptr;
    // Meaningful for Host and External, each counting in its own list, so Kind must be checked
    // before it is used.
    int32_t Index = -1;
    const BuiltinInfo* Builtin = nullptr;
    Value Constant;
};

// What a reference expression points at, as far as the compiler knows.
struct RefInfo
{
    // For an array this is the type of its elements. A base of Type::Empty means a Variant or
    // something reached through one: the compile-time checks let it pass and the type is settled
    // when the code runs.
    DeclType Type;
    bool IsArray = false;
};

// Type::Empty stands for "no type character", and callers read it as a Variant: "n%" gives
// Integer, plain "n" gives Empty.
Type SuffixType(char suffix)
{
    switch (suffix)
    {
    case '%':
        return Type::Integer;
    case '&':
        return Type::Long;
    case '!':
        return Type::Single;
    case '#':
        return Type::Double;
    case '$':
        return Type::String;
    default:
        return Type::Empty;
    }
}

// Keeps the base type and drops the string length and the record id. Two equal static types can
// therefore still be different Types or strings of different fixed length, which is why EmitStore
// and EmitArgument treat those cases apart.
Type StaticType(const DeclType& t)
{
    return t.Base;
}

// The static type the compiler assumes for a host method's result. UShort maps to Long because
// values up to 65535 don't fit a signed 16-bit Integer. A host type without a case here gives
// Type::Empty, so operators applied to the result are emitted with the widening flag.
Type HostResultType(HostType t)
{
    switch (t)
    {
    case HostType::Short:
    case HostType::Byte:
        return Type::Integer;
    case HostType::UShort:
        return Type::Long;
    case HostType::Double:
        return Type::Double;
    case HostType::Bool:
        return Type::Boolean;
    case HostType::Text:
        return Type::String;
    default:
        return Type::Empty;
    }
}

// A jump whose label may come later in the procedure. At is the pc of the instruction whose A
// EndProc fills in, and Line is kept so that an undefined label is reported where it was used and
// not at the end of the procedure.
struct LabelFixup
{
    uint32_t At;
    std::string Label;
    int32_t Line;
};

// The compiler's state falls into two parts. Types, globals, outside names and the Program grow
// for the whole module; locals, labels, fixup lists and the depth count belong to the procedure
// between BeginProc and EndProc. Emit, Patch and Pc work on whichever procedure m_ProcIndex
// selects, so procedures are compiled one at a time.
class Compiler
{
  public:
    Compiler(ModuleAst& ast, const std::vector<HostObject*>& objects, const Resolver& resolver)
        : m_Ast(ast), m_Objects(objects), m_Resolver(resolver), m_P(std::make_unique<Program>())
    {
    }

    // The order of the steps carries meaning. Types come first because declarations refer to them,
    // module-level Dim and Const next, and the procedure headers before any code, so that a call
    // can be checked against a procedure written further down. Code follows last. Run gives the
    // Program away at its end, so a Compiler serves for one run.
    std::unique_ptr<Program> Run()
    {
        DeclareTypes();
        for (StmtPtr& s : m_Ast.Main)
            DeclareModuleLevel(*s);
        DeclareProcs();

        // The module-level statements first: the names they bring in are globals that
        // the procedures see.
        Procedure main;
        main.Name = "(main)";
        main.EndLine = LastLine();
        m_P->Procs.push_back(std::move(main));
        // The main code is appended after the script's procedures, so procedure i of the tree is
        // also entry i of Procs. With three procedures in the script they are 0 to 2 and the main
        // code is 3.
        const int32_t mainIndex = int32_t(m_P->Procs.size() - 1);
        bool hasCode = false;
        // Declarations and labels alone don't make a module runnable by its own statements. A
        // module of a few Dims and a Sub Main then starts directly in Main, while a single
        // assignment at module level makes the main code the entry.
        for (const StmtPtr& s : m_Ast.Main)
            if (s->Kind != StmtKind::Dim && s->Kind != StmtKind::Const && s->Kind != StmtKind::Label)
                hasCode = true;
        // A module with statements of its own and a Sub Main runs the statements, then
        // Main, unless the statements call Main themselves.
        m_SubMain = -1;
        // Only a Main without parameters qualifies, because the call made for it passes no
        // arguments.
        if (auto it = m_Globals.find("main"); it != m_Globals.end() && it->second.Kind == Symbol::Proc &&
                                              m_P->Procs[size_t(it->second.ProcIndex)].Params.empty())
            m_SubMain = it->second.ProcIndex;
        // The null declaration marks module-level code for the rest of the class: DeclareImplicit
        // then creates globals, and Exit Sub and Exit Function are refused.
        BeginProc(mainIndex, nullptr);
        EmitBlock(m_Ast.Main);
        // Placed after the last module-level statement and before the closing Return.
        // m_SubMainCalled is known by now because EmitBlock has just compiled those statements. A
        // Function named Main is not called here.
        if (hasCode && m_SubMain >= 0 && !m_SubMainCalled && !m_P->Procs[size_t(m_SubMain)].IsFunction)
            Emit(Op::Call, m_SubMain, 0, 0, 0);
        EndProc(m_P->Procs[size_t(mainIndex)].EndLine, false);

        for (size_t i = 0; i < m_Ast.Procs.size(); ++i)
        {
            BeginProc(int32_t(i), &m_Ast.Procs[i]);
            EmitBlock(m_Ast.Procs[i].Body);
            EndProc(m_Ast.Procs[i].EndLine, true);
        }

        // If the module has neither statements of its own nor a Main that qualifies, MainProc
        // keeps its -1: the Program then holds procedures but no entry point.
        if (hasCode)
            m_P->MainProc = mainIndex;
        else if (m_SubMain >= 0)
            m_P->MainProc = m_SubMain;
        return std::move(m_P);
    }

  private:
    // Being noreturn, it lets a switch case end in Fail without a break, and code after a failed
    // check may rely on the checked condition.
    [[noreturn]] static void Fail(int32_t number, int32_t line) { throw CompileError{number, line}; }

    int32_t LastLine() const
    {
        // The main code has no closing line of its own, so it borrows the last line known: the
        // greater of the last module-level statement's line and the end lines of the procedures,
        // or 0 for an empty module.
        int32_t line = 0;
        if (!m_Ast.Main.empty()) line = m_Ast.Main.back()->Line;
        for (const ProcDecl& p : m_Ast.Procs)
            line = std::max(line, p.EndLine);
        return line;
    }

    // ---------------------------------------------------------------------------
    // Declarations
    // ---------------------------------------------------------------------------
    DeclType TypeOf(const TypeSpec& spec, char suffix, int32_t line)
    {
        DeclType t;
        if (spec.Base == Type::Record)
        {
            // m_Types holds the Types declared so far, so while DeclareTypes runs, a field can
            // name an earlier Type only; a later one fails with ErrTypeNotDefined.
            auto it = m_Types.find(spec.RecordName);
            if (it == m_Types.end()) Fail(ErrTypeNotDefined, line);
            t.Base = Type::Record;
            t.RecordId = it->second;
            return t;
        }
        // A type given with As takes precedence over the type character. With neither, the base
        // stays Empty and the variable is a Variant.
        t.Base = spec.Base != Type::Empty ? spec.Base : SuffixType(suffix);
        t.Length = spec.Length;
        return t;
    }

    // What a store instruction carries in B besides the type: a Type's record id, or
    // the length of a fixed-length string.
    static uint32_t StoreAux(const DeclType& t)
    {
        // "String * 10" gives 10 and a variable of record 3 gives 3. A type without a record has a
        // negative id, which is raised to 0: cast to unsigned it would exceed 16 bits and make
        // Emit fail with ErrTooComplex.
        if (t.Base == Type::String) return t.Length;
        return uint32_t(std::max(t.RecordId, 0));
    }

    // An assignment to a name of the library ("Time = 5", "Replace = ..."), written
    // before the library had the function: the script's own variable, as it was.
    bool ShadowsLibrary(const Expr& e)
    {
        // Entries whose name starts with "(" are the members of Err, and Err itself is excluded
        // through its id, so neither can be turned into a variable by an assignment. A host
        // method, external or library constant of that name gives false as well, and the caller
        // reports an error.
        const Resolved r = ResolveOutside(e);
        return r.Kind == Resolved::Library && r.Builtin && r.Builtin->Name.front() != '(' &&
               r.Builtin->Id != Builtin::ErrNumber;
    }

    std::vector<ArrayBound> ConstantBounds(const std::vector<BoundSpec>& specs, int32_t line)
    {
        std::vector<ArrayBound> bounds;
        if (specs.size() > size_t(MaxArrayDims)) Fail(ErrSubscript, line);
        for (const BoundSpec& b : specs)
        {
            // A missing lower bound takes the module's Option Base. With base 0, "Dim a(10)"
            // becomes {0, 11}, the lower bound and the element count; "Dim a(5 To 7)" becomes {5,
            // 3}.
            int32_t lower = m_Ast.OptionBase, upper = 0;
            Value v;
            if (b.Lower)
            {
                if (!TryConstant(*b.Lower, v) || ToLong(v, lower) != 0) Fail(ErrExpectedConstant, line);
            }
            if (!TryConstant(*b.Upper, v) || ToLong(v, upper) != 0) Fail(ErrExpectedConstant, line);
            if (upper < lower) Fail(ErrSubscript, line);
            // Worked out in 64 bits, because the distance between two 32-bit bounds can exceed 32
            // bits. The limit check that follows then makes the cast back to int32_t lossless.
            const int64_t count = int64_t(upper) - lower + 1;
            if (count > int64_t(MaxArrayElements)) Fail(ErrOutOfMemory, line);
            bounds.push_back({lower, int32_t(count)});
        }
        return bounds;
    }

    void DeclareTypes()
    {
        for (const TypeDecl& t : m_Ast.Types)
        {
            // Type names and variable names are kept in separate tables, so a Type may share its
            // name with a variable or a procedure.
            if (m_Types.count(t.Name)) Fail(ErrNameRedefined, t.Line);
            RecordDef def;
            def.Name = t.Spelling;
            for (const VarDecl& f : t.Fields)
            {
                for (const RecordField& other : def.Fields)
                    if (other.Name == f.Name) Fail(ErrNameRedefined, f.Line);
                RecordField field;
                field.Name = f.Name;
                field.Type = TypeOf(f.Type, f.Suffix, f.Line);
                if (f.IsArray)
                {
                    // The shape of an array field is part of the Type, so its bounds must be
                    // constant and present; "a()" is refused inside a Type.
                    if (f.Bounds.empty()) Fail(ErrExpectedConstant, f.Line);
                    field.Bounds = ConstantBounds(f.Bounds, f.Line);
                }
                def.Fields.push_back(std::move(field));
            }
            // A Type holds only Types declared before it, so none can hold itself.
            m_Types[t.Name] = int32_t(m_P->Records->size());
            // The id stored just above is the index this push creates, so nothing may be added to
            // Records between the two statements.
            m_P->Records->push_back(std::move(def));
        }
    }

    // Creates the symbol and its slot together, so that the slot number is the position just
    // appended. A local may hide a global, but may not repeat a local or take the name of the
    // procedure it is in. The returned reference stays valid while further names are declared, and
    // EmitFor depends on that for its loop variable.
    Symbol& NewVar(const std::string& name, int32_t line, bool global)
    {
        auto& scope = global ? m_Globals : m_Locals;
        if (scope.count(name) || (!global && name == m_CurrentName)) Fail(ErrNameRedefined, line);
        Symbol& s = scope[name];
        s.Kind = Symbol::Var;
        s.Global = global;
        SlotInit init;
        if (global)
        {
            s.Slot = int32_t(m_P->Globals.size());
            m_P->Globals.push_back(init);
            // Kept in step with Globals: entry i names global slot i.
            m_P->GlobalNames.push_back(name);
        }
        else
        {
            s.Slot = int32_t(Proc().Slots.size());
            Proc().Slots.push_back(init);
        }
        return s;
    }

    // The result refers into a vector, so it must not be kept across a call that adds a slot to
    // the same list, such as NewVar or NewHidden.
    SlotInit& InitOf(const Symbol& s)
    {
        return s.Global ? m_P->Globals[size_t(s.Slot)] : Proc().Slots[size_t(s.Slot)];
    }

    // Makes the compiler's view of the variable and the slot's starting state agree: Symbol guides
    // code generation, SlotInit travels in the Program. An array with bounds becomes Fixed; with
    // empty parentheses it is dynamic and waits for a ReDim or an assignment.
    void DeclareVar(const VarDecl& d, bool global)
    {
        Symbol& s = NewVar(d.Name, d.Line, global);
        s.Type = TypeOf(d.Type, d.Suffix, d.Line);
        SlotInit& init = InitOf(s);
        init.Type = s.Type;
        if (d.IsArray)
        {
            s.IsArray = true;
            if (d.Bounds.empty())
                init.Kind = SlotInit::DynamicArray;
            else
            {
                s.Fixed = true;
                init.Kind = SlotInit::FixedArray;
                init.Bounds = ConstantBounds(d.Bounds, d.Line);
            }
        }
    }

    // Works through the list in order, so a constant may use one declared before it: "Const A = 2,
    // B = A * 3" finds A when it reaches B and stores 6. No slot is used and no code is emitted
    // here.
    void DeclareConsts(const Stmt& s, bool global)
    {
        for (const ConstDecl& c : s.Consts)
        {
            Value v;
            if (!TryConstant(*c.Value, v)) Fail(ErrExpectedConstant, c.Line);
            const DeclType t = TypeOf(c.Type, c.Suffix, c.Line);
            if (t.Base == Type::Record) Fail(ErrExpectedConstant, c.Line);
            // The conversion happens at compile time, so a value that doesn't fit its declared
            // type is reported at the declaration and not when the script runs.
            if (int err = Coerce(v, t)) Fail(err, c.Line);
            auto& scope = global ? m_Globals : m_Locals;
            if (scope.count(c.Name) || (!global && c.Name == m_CurrentName)) Fail(ErrNameRedefined, c.Line);
            Symbol& sym = scope[c.Name];
            sym.Kind = Symbol::Const;
            sym.Global = global;
            sym.Constant = std::move(v);
        }
    }

    // Dim and Const anywhere in a block, in order of appearance.
    template <typename Fn> void ForEachNested(Stmt& s, Fn&& fn)
    {
        // The statement itself comes before its nested blocks, and If branches come before Body,
        // which holds the Else part. This matches the source order, on which both slot numbers and
        // constants built from earlier constants depend.
        fn(s);
        auto walk = [&](Block& b)
        {
            for (StmtPtr& inner : b)
                ForEachNested(*inner, fn);
        };
        for (IfBranch& br : s.Branches)
            walk(br.Body);
        walk(s.Body);
        for (CaseClause& c : s.Cases)
            walk(c.Body);
    }

    void DeclareModuleLevel(Stmt& top)
    {
        // Dims inside an If or a loop at module level are globals too, and they exist for the
        // whole module whichever branch runs.
        ForEachNested(top,
                      [&](Stmt& s)
                      {
                          if (s.Kind == StmtKind::Dim)
                              for (const VarDecl& d : s.Vars)
                                  DeclareVar(d, true);
                          else if (s.Kind == StmtKind::Const)
                              DeclareConsts(s, true);
                      });
    }

    // Fills in what a caller needs to know, the parameters, the result type and the slots, before
    // code is emitted. ProcIndex is the position in the tree, so Procs must still be empty on
    // entry. A name already used by a module-level variable, constant or procedure is refused.
    void DeclareProcs()
    {
        for (size_t i = 0; i < m_Ast.Procs.size(); ++i)
        {
            const ProcDecl& d = m_Ast.Procs[i];
            if (m_Globals.count(d.Name)) Fail(ErrNameRedefined, d.Line);
            Procedure p;
            p.Name = d.Spelling;
            p.IsFunction = d.IsFunction;
            p.Result = TypeOf(d.Result, d.Suffix, d.Line);
            p.EndLine = d.EndLine;
            p.Slots.emplace_back(); // the result
            p.Slots[0].Type = p.Result;
            for (const ParamDecl& pd : d.Params)
            {
                ParamInfo info;
                info.ByRef = !pd.ByVal;
                info.IsArray = pd.IsArray;
                info.Type = TypeOf(pd.Type, pd.Suffix, pd.Line);
                // An array parameter is passed as a reference to the caller's array, so combining
                // it with ByVal is a syntax error.
                if (info.IsArray && !info.ByRef) Fail(ErrSyntax, pd.Line);
                p.Params.push_back(info);
                SlotInit init;
                init.Type = info.Type;
                init.Kind = info.IsArray ? SlotInit::DynamicArray : SlotInit::Scalar;
                p.Slots.push_back(init);
            }
            m_P->Procs.push_back(std::move(p));
            Symbol& s = m_Globals[d.Name];
            s.Kind = Symbol::Proc;
            s.Global = true;
            s.ProcIndex = int32_t(i);
        }
    }

    // ---------------------------------------------------------------------------
    // Procedures
    // ---------------------------------------------------------------------------
    Procedure& Proc() { return m_P->Procs[size_t(m_ProcIndex)]; }

    // Clears what belonged to the previous procedure, then declares the names of the new one.
    // Parameters and result get no new slots here: DeclareProcs has laid those out, and the
    // symbols only point at them. In "Function F(a, b)", F is slot 0, a is 1, b is 2 and the first
    // Dim takes 3.
    void BeginProc(int32_t index, ProcDecl* decl)
    {
        m_ProcIndex = index;
        m_Decl = decl;
        m_Locals.clear();
        m_Labels.clear();
        m_LabelFixups.clear();
        m_ExitFixups.clear();
        m_ForExits.clear();
        m_DoExits.clear();
        m_Depth = m_MaxDepth = 0;
        m_CurrentName.clear();
        if (!decl)
        {
            Proc().Slots.emplace_back(); // slot 0, unused by the main code
            return;
        }
        m_CurrentName = decl->Name;
        for (size_t i = 0; i < decl->Params.size(); ++i)
        {
            const ParamDecl& pd = decl->Params[i];
            if (m_Locals.count(pd.Name) || pd.Name == decl->Name) Fail(ErrNameRedefined, pd.Line);
            Symbol& s = m_Locals[pd.Name];
            s.Kind = Symbol::Var;
            s.Param = true;
            s.Slot = int32_t(i + 1);
            s.Type = Proc().Params[i].Type;
            s.IsArray = Proc().Params[i].IsArray;
        }
        if (decl->IsFunction)
        {
            // Inside a function its own name is a variable: "F = 5" and a plain "F" use slot 0,
            // while "F(4)" is a recursive call, which EmitApply tells apart by FunctionResult.
            Symbol& s = m_Locals[decl->Name];
            s.Kind = Symbol::Var;
            s.FunctionResult = true;
            s.Slot = 0;
            s.Type = Proc().Result;
        }
        // The variables and constants of the whole body are declared before its code is emitted,
        // so a use above the Dim line finds the declared variable and doesn't create an implicit
        // one.
        for (StmtPtr& s : decl->Body)
            ForEachNested(*s,
                          [&](Stmt& st)
                          {
                              if (st.Kind == StmtKind::Dim)
                                  for (const VarDecl& d : st.Vars)
                                      DeclareVar(d, false);
                              else if (st.Kind == StmtKind::Const)
                                  DeclareConsts(st, false);
                          });
    }

    // The procedure's end: "End Sub" is a statement a step stops at; the module-level
    // code ends without one.
    void EndProc(int32_t endLine, bool endStatement)
    {
        // Exit Sub and Exit Function land before the End line's own Line instruction, so leaving
        // early passes the same stop as running off the end.
        const uint32_t exitPc = Pc();
        for (uint32_t at : m_ExitFixups)
            Patch(at, exitPc);
        if (endStatement)
            MarkStatement(endLine);
        else
        {
            Proc().StmtPc.push_back(Pc());
            Proc().StmtLine.push_back(endLine);
        }
        Emit(Op::Return);
        // Labels are settled here because a GoTo may jump forward; by now the whole body has been
        // emitted. The table covers one procedure, so a jump to a label of another fails with
        // ErrLabelNotDefined.
        for (const LabelFixup& f : m_LabelFixups)
        {
            auto it = m_Labels.find(f.Label);
            if (it == m_Labels.end()) Fail(ErrLabelNotDefined, f.Line);
            Patch(f.At, it->second);
        }
        Proc().MaxStack = uint32_t(m_MaxDepth) + 1;
    }

    // ---------------------------------------------------------------------------
    // Code
    // ---------------------------------------------------------------------------
    uint32_t Pc() const { return uint32_t(m_P->Procs[size_t(m_ProcIndex)].Code.size()); }

    // Appends one instruction and returns its pc, which Patch can use later. delta is the
    // instruction's net effect on the stack and must be right, since MaxStack comes from the
    // highest count reached. The count follows the code's order and ignores jumps; this holds
    // because the code places that a jump connects have the same depth.
    uint32_t Emit(Op op, int32_t a = 0, uint32_t b = 0, uint32_t f = 0, int delta = 0)
    {
        // B is 16 bits wide in Instr. Slots, argument counts and string lengths beyond 65535 are
        // refused, because the cast below would cut them to a different, valid-looking number.
        if (b > 0xFFFF) Fail(ErrTooComplex, m_Line);
        Proc().Code.push_back({op, uint8_t(f), uint16_t(b), a});
        m_Depth += delta;
        if (m_Depth > m_MaxDepth) m_MaxDepth = m_Depth;
        return uint32_t(Proc().Code.size() - 1);
    }

    void Patch(uint32_t at, uint32_t target) { Proc().Code[at].A = int32_t(target); }

    // StmtPc and StmtLine grow as a pair, with the pc being that of the Line instruction itself.
    // Since code is only appended, the pcs rise. m_Line is set first so that an error raised in
    // Emit names this statement.
    void MarkStatement(int32_t line)
    {
        m_Line = line;
        Proc().StmtPc.push_back(Pc());
        Proc().StmtLine.push_back(line);
        Emit(Op::Line, line);
    }

    int32_t AddConstant(Value v)
    {
        m_P->Constants.push_back(std::move(v));
        return int32_t(m_P->Constants.size() - 1);
    }

    // Small whole values travel inside the instruction, so 5 becomes a PushInt with A = 5 and its
    // type in F; text, floating point numbers and Null go to the constant table. The returned type
    // is what callers compare to decide whether a Coerce can be left out.
    Type EmitConst(const Value& v)
    {
        switch (v.GetType())
        {
        case Type::Empty:
            Emit(Op::PushEmpty, 0, 0, 0, 1);
            break;
        case Type::Boolean:
        case Type::Integer:
        case Type::Long:
            Emit(Op::PushInt, v.Int(), 0, uint32_t(v.GetType()), 1);
            break;
        default:
            Emit(Op::PushConst, AddConstant(v), 0, 0, 1);
            break;
        }
        return v.IsNull() ? Type::Empty : v.GetType(); // Null lives only in Variants
    }

    // ---------------------------------------------------------------------------
    // Names
    // ---------------------------------------------------------------------------
    Symbol* FindScript(const std::string& name)
    {
        // Locals come first, so a parameter or a local Dim hides a global, constant or procedure
        // of the same name.
        if (auto it = m_Locals.find(name); it != m_Locals.end()) return &it->second;
        if (auto it = m_Globals.find(name); it != m_Globals.end()) return &it->second;
        return nullptr;
    }

    // Looks a name up outside the script: host methods, then library functions, library constants
    // and finally externals. A host method thus wins over a library function of the same name,
    // except where EmitApply decides by argument count. The first use of a host method or external
    // also adds its entry to the Program.
    Resolved ResolveOutside(const Expr& e)
    {
        const std::string key = e.Suffix ? e.Name + e.Suffix : e.Name;
        // Outcomes are cached for the module, Unknown included, so repeated uses share one entry
        // in Hosts or Externals. Script names are left out of this cache because they change from
        // procedure to procedure and as implicit variables appear.
        if (auto it = m_Outside.find(key); it != m_Outside.end()) return it->second;
        Resolved r;
        for (HostObject* obj : m_Objects)
        {
            // A type character belongs to script variables and library functions such as "Left$",
            // so a name that carries one is not looked for among host methods, library constants
            // or externals.
            if (e.Suffix) break;
            if (const HostMethod* m = obj->FindMethod(e.Spelling))
            {
                r.Kind = Resolved::Host;
                r.Index = int32_t(m_P->Hosts.size());
                m_P->Hosts.push_back({obj, m});
                break;
            }
        }
        if (r.Kind == Resolved::Unknown)
        {
            if (const BuiltinInfo* b = FindBuiltin(e.Name, e.Suffix))
            {
                r.Kind = Resolved::Library;
                r.Builtin = b;
            }
            else if (!e.Suffix && FindLibraryConstant(e.Name, r.Constant))
                r.Kind = Resolved::LibraryConstant;
            else if (m_Resolver && !e.Suffix)
            {
                if (const External* ext = m_Resolver(e.Spelling); ext && ext->Function)
                {
                    r.Kind = Resolved::External;
                    r.Index = int32_t(m_P->Externals.size());
                    m_P->Externals.push_back(ext);
                }
            }
        }
        m_Outside[key] = r;
        return r;
    }

    Resolved Resolve(const Expr& e)
    {
        if (Symbol* s = FindScript(e.Name))
        {
            Resolved r;
            r.Kind = Resolved::Script;
            r.Sym = s;
            return r;
        }
        return ResolveOutside(e);
    }

    // A name in call position: a constant cannot be called, so a method, library
    // function or external of the same name is meant ("THCOn" beside the signal
    // constant THCON). As a value the constant still holds.
    Resolved ResolveCall(const Expr& e)
    {
        Resolved r = Resolve(e);
        if (r.Kind == Resolved::Script && r.Sym->Kind == Symbol::Const)
        {
            Resolved outside = ResolveOutside(e);
            if (outside.Kind == Resolved::Host || outside.Kind == Resolved::Library ||
                outside.Kind == Resolved::External)
                return outside;
        }
        return r;
    }

    // An unknown name used as a variable: a new Variant (or the type its character
    // gives), global in the module-level code, local in a procedure.
    Symbol& DeclareImplicit(const Expr& e, bool isArray = false)
    {
        // ReDim passes isArray and may bring in a new array even under Option Explicit, because
        // there the statement itself is the declaration.
        if (m_Ast.OptionExplicit && !isArray) Fail(ErrVariableUndefined, e.Line);
        // A name first used in module-level code becomes a global that the procedures, compiled
        // afterwards, can see. The same name first used inside a procedure is local to it.
        Symbol& s = NewVar(e.Name, e.Line, m_Decl == nullptr);
        s.Type.Base = SuffixType(e.Suffix);
        SlotInit& init = InitOf(s);
        init.Type = s.Type;
        if (isArray)
        {
            s.IsArray = true;
            init.Kind = SlotInit::DynamicArray;
        }
        return s;
    }

    bool IsErrObject(const Expr& e)
    {
        // A variable, constant or procedure that the script itself calls "err" hides the Err
        // object.
        return e.Kind == ExprKind::Name && e.Name == "err" && !e.Suffix && !FindScript(e.Name);
    }

    // ---------------------------------------------------------------------------
    // Constant expressions
    // ---------------------------------------------------------------------------
    bool TryConstant(const Expr& e, Value& out)
    {
        // Tries to work the expression out at compile time and emits no code. False just means
        // "not constant", which covers an operation that reports an error and a ScriptError thrown
        // on the way. EmitExpr then compiles ordinary code, so that the error appears when the
        // line runs, while bounds and Const declarations report ErrExpectedConstant.
        try
        {
            switch (e.Kind)
            {
            case ExprKind::Literal:
                out = e.Literal;
                return true;
            case ExprKind::Paren:
                return TryConstant(*e.Base, out);
            case ExprKind::Unary:
            {
                Value a;
                return TryConstant(*e.Base, a) && Unary(e.Un, a, out, false) == 0;
            }
            case ExprKind::Binary:
            {
                Value a, b;
                return TryConstant(*e.Base, a) && TryConstant(*e.Right, b) &&
                       Binary(e.Bin, a, b, out, false) == 0;
            }
            case ExprKind::Name:
            {
                // A script variable or procedure that hides a library constant makes the name
                // non-constant, so the lookup must not go on to ResolveOutside in that case.
                if (Symbol* s = FindScript(e.Name))
                {
                    if (s->Kind != Symbol::Const) return false;
                    out = s->Constant;
                    return true;
                }
                Resolved r = ResolveOutside(e);
                if (r.Kind != Resolved::LibraryConstant) return false;
                out = r.Constant;
                return true;
            }
            default:
                return false;
            }
        }
        catch (const ScriptError&)
        {
            return false;
        }
    }

    // ---------------------------------------------------------------------------
    // Expressions
    // ---------------------------------------------------------------------------
    Type EmitExpr(const Expr& e)
    {
        // Folds a compound expression into a single push where it can: "2 * 3 + 1" becomes one
        // constant 7. Literals and names skip the attempt because the cases below push constants
        // directly for them.
        if (e.Kind != ExprKind::Literal && e.Kind != ExprKind::Name)
        {
            Value folded;
            if (TryConstant(e, folded)) return EmitConst(folded);
        }
        switch (e.Kind)
        {
        case ExprKind::Literal:
            return EmitConst(e.Literal);
        case ExprKind::Paren:
            return EmitExpr(*e.Base);
        case ExprKind::Unary:
        {
            const Type t = EmitExpr(*e.Base);
            // An operand of unknown type sets F, so a Variant's Integer or Long result widens,
            // while a value of declared type keeps to its range and overflows.
            Emit(e.Un == UnaryOp::Neg ? Op::Neg : Op::Not, 0, 0, t == Type::Empty);
            return ResultType(e.Un, t);
        }
        case ExprKind::Binary:
        {
            const Type l = EmitExpr(*e.Base);
            const Type r = EmitExpr(*e.Right);
            // Two operands are replaced by one result, hence -1. One operand of unknown type is
            // enough to set the widening flag: with Integer i and j, "i + j" can overflow, but
            // with a Variant v, "i + v" widens.
            Emit(OpOf(e.Bin), 0, 0, l == Type::Empty || r == Type::Empty, -1);
            return ResultType(e.Bin, l, r);
        }
        case ExprKind::Name:
            return EmitName(e);
        case ExprKind::Apply:
            return EmitApply(e, true);
        case ExprKind::Member:
            return EmitMember(e);
        }
        return Type::Empty;
    }

    // Parameters need their own instruction because the slot may hold the value or a Ref to the
    // caller's variable, and F then tells which type to read through it. For an array F is 0, as
    // the declared type is that of its elements.
    Type EmitLoad(const Symbol& s)
    {
        if (s.Global)
            Emit(Op::LoadGlobal, s.Slot, 0, 0, 1);
        else if (s.Param)
            Emit(Op::LoadParam, s.Slot, 0, s.IsArray ? 0 : uint32_t(s.Type.Base), 1);
        else
            Emit(Op::LoadLocal, s.Slot, 0, 0, 1);
        return s.IsArray ? Type::Array : StaticType(s.Type);
    }

    // Compiles a name that stands alone as a value. Procedures, host methods, library functions
    // and externals are called with an empty argument list, so one that needs arguments fails its
    // count check. A function's own name reads its result slot, and an unknown name becomes a new
    // variable.
    Type EmitName(const Expr& e)
    {
        if (IsErrObject(e)) return EmitLibraryCall(*FindBuiltin("err", 0), e, {}, true);
        Resolved r = Resolve(e);
        switch (r.Kind)
        {
        case Resolved::Script:
            switch (r.Sym->Kind)
            {
            case Symbol::Var:
                return EmitLoad(*r.Sym);
            case Symbol::Const:
                return EmitConst(r.Sym->Constant);
            case Symbol::Proc:
                return EmitProcCall(r.Sym->ProcIndex, e, {}, true);
            }
            break;
        case Resolved::Host:
            return EmitHostCall(r.Index, e, {}, true);
        case Resolved::Library:
            return EmitLibraryCall(*r.Builtin, e, {}, true);
        case Resolved::LibraryConstant:
            return EmitConst(r.Constant);
        case Resolved::External:
            return EmitExternalCall(r.Index, e, {}, true);
        case Resolved::Unknown:
            return EmitLoad(DeclareImplicit(e));
        }
        return Type::Empty;
    }

    // Compiles "name(...)", which may be a call or an array element; what the name resolves to
    // decides. want is false when the line is a statement of its own: a call then leaves nothing
    // on the stack, and an element, having no effect, is refused with ErrExpectedStatement.
    Type EmitApply(const Expr& e, bool want)
    {
        const Expr& base = *e.Base;
        const std::vector<ExprPtr>& args = e.Args;
        if (base.Kind == ExprKind::Member)
        {
            if (IsErrObject(*base.Base)) return EmitErrMember(base, args, want);
            if (!want) Fail(ErrExpectedStatement, e.Line);
            const RefInfo ri = EmitRef(e);
            Emit(Op::LoadRef);
            return StaticType(ri.Type);
        }
        if (base.Kind != ExprKind::Name) Fail(ErrSyntax, e.Line);
        Resolved r = ResolveCall(base);
        switch (r.Kind)
        {
        case Resolved::Script:
        {
            Symbol& s = *r.Sym;
            if (s.Kind == Symbol::Proc) return EmitProcCall(s.ProcIndex, e, args, want);
            // A function's name with parentheses inside the function is recursion and not an index
            // into its result.
            if (s.Kind == Symbol::Var && s.FunctionResult) return EmitProcCall(m_ProcIndex, e, args, want);
            if (s.Kind != Symbol::Var) Fail(ErrNotAnArray, e.Line);
            if (!want) Fail(ErrExpectedStatement, e.Line);
            const RefInfo ri = EmitRef(e);
            Emit(Op::LoadRef);
            return StaticType(ri.Type);
        }
        case Resolved::Host:
            // A script object method and a library function of one name (Round): a
            // call with an argument count only the library function takes is its.
            if (const BuiltinInfo* b = base.Suffix ? nullptr : FindBuiltin(base.Name, 0);
                b && args.size() != m_P->Hosts[size_t(r.Index)].Method->Params.size() &&
                args.size() >= b->MinArgs && args.size() <= b->MaxArgs)
                return EmitLibraryCall(*b, e, args, want);
            return EmitHostCall(r.Index, e, args, want);
        case Resolved::Library:
            return EmitLibraryCall(*r.Builtin, e, args, want);
        case Resolved::External:
            return EmitExternalCall(r.Index, e, args, want);
        case Resolved::LibraryConstant:
            Fail(ErrNotAnArray, e.Line);
        case Resolved::Unknown:
            // An unknown name with parentheses is not declared implicitly. It could be an array or
            // a misspelt call, so it is an error, unlike a bare unknown name in EmitName.
            Fail(ErrNotDefined, e.Line);
        }
        return Type::Empty;
    }

    Type EmitMember(const Expr& e)
    {
        if (IsErrObject(*e.Base)) return EmitErrMember(e, {}, true);
        const RefInfo ri = EmitRef(e);
        Emit(Op::LoadRef);
        return ri.IsArray ? Type::Array : StaticType(ri.Type);
    }

    Type EmitErrMember(const Expr& member, const std::vector<ExprPtr>& args, bool want)
    {
        // Members of Err are compiled as library calls, so argument counts and results follow the
        // usual path. "Err.Number" uses the same entry as a bare "Err"; a member without an entry
        // here fails with ErrNotSupported.
        const BuiltinInfo* b = nullptr;
        if (member.Name == "number")
            b = FindBuiltin("err", 0);
        else if (member.Name == "description")
            b = FindBuiltin("(err.description)", 0);
        else if (member.Name == "source")
            b = FindBuiltin("(err.source)", 0);
        else if (member.Name == "raise")
            b = FindBuiltin("(err.raise)", 0);
        else if (member.Name == "clear")
            b = FindBuiltin("(err.clear)", 0);
        if (!b) Fail(ErrNotSupported, member.Line);
        return EmitLibraryCall(*b, member, args, want);
    }

    void CheckArgCount(size_t given, size_t min, size_t max, int32_t line)
    {
        if (given < min || given > max) Fail(ErrArgumentCount, line);
    }

    // Arguments are pushed left to right in the form their parameters ask for, and Call replaces
    // them with one result or none: with two arguments the depth changes by -1 if the result is
    // used and by -2 if not. The count must match exactly, as parameters can't be left out.
    Type EmitProcCall(int32_t index, const Expr& at, const std::vector<ExprPtr>& args, bool want)
    {
        const Procedure& callee = m_P->Procs[size_t(index)];
        if (want && !callee.IsFunction) Fail(ErrSyntax, at.Line);
        // Only a call made from module-level code counts, which is what the null m_Decl checks. It
        // keeps Run from adding a second call to Main.
        if (index == m_SubMain && !m_Decl) m_SubMainCalled = true;
        CheckArgCount(args.size(), callee.Params.size(), callee.Params.size(), at.Line);
        const std::vector<ParamInfo> params = callee.Params; // Emit may grow Procs' storage
        const DeclType result = callee.Result;
        for (size_t i = 0; i < args.size(); ++i)
            EmitArgument(params[i], *args[i]);
        Emit(Op::Call, index, uint32_t(args.size()), want, -int(args.size()) + (want ? 1 : 0));
        return StaticType(result);
    }

    // Arguments to ByRef parameters pass the variable itself when there is one.
    void EmitArgument(const ParamInfo& p, const Expr& arg)
    {
        // An array parameter needs a variable to refer to. A Variant is let through, since whether
        // it holds an array is known only at run time.
        if (p.IsArray)
        {
            if (!IsLValue(arg)) Fail(ErrByRefMismatch, arg.Line);
            const RefInfo ri = EmitRef(arg);
            if (!ri.IsArray && ri.Type.Base != Type::Empty) Fail(ErrByRefMismatch, arg.Line);
            return;
        }
        // The reference lets the procedure change the caller's variable, so two declared types
        // must be equal, including record and length; with a Variant on either side the check is
        // skipped. "f(x)" passes x itself, while "f((x))" is no lvalue and passes a copy of the
        // value through the code below.
        if (p.ByRef && IsLValue(arg))
        {
            const RefInfo ri = EmitRef(arg);
            if (ri.IsArray && p.Type.Base != Type::Empty) Fail(ErrByRefMismatch, arg.Line);
            if (p.Type.Base != Type::Empty && ri.Type.Base != Type::Empty && !(ri.Type == p.Type))
                Fail(ErrByRefMismatch, arg.Line);
            return;
        }
        const Type t = EmitExpr(arg);
        // The conversion is left out when the static type already matches. Records are converted
        // in any case, because a static type of Record doesn't say which Type it is; A carries
        // that id.
        if (p.Type.Base != Type::Empty && (t != p.Type.Base || p.Type.Base == Type::Record))
            Emit(Op::Coerce, p.Type.RecordId, 0, uint32_t(p.Type.Base));
    }

    // Host methods receive plain values and no references, so they can't assign to a script
    // variable through an argument. The argument count must equal the method's parameter count.
    Type EmitHostCall(int32_t index, const Expr& at, const std::vector<ExprPtr>& args, bool want)
    {
        const HostMethod& m = *m_P->Hosts[size_t(index)].Method;
        CheckArgCount(args.size(), m.Params.size(), m.Params.size(), at.Line);
        for (const ExprPtr& a : args)
            EmitExpr(*a);
        Emit(Op::CallHost, index, uint32_t(args.size()), want, -int(args.size()) + (want ? 1 : 0));
        return HostResultType(m.Result);
    }

    Type EmitExternalCall(int32_t index, const Expr&, const std::vector<ExprPtr>& args, bool want)
    {
        // An external receives a Ref for an argument that is a variable, element or field, and a
        // value otherwise. Nothing declares its parameters or result, so there is no count check
        // and the result type is unknown.
        for (const ExprPtr& a : args)
        {
            if (IsLValue(*a))
                EmitRef(*a);
            else
                EmitExpr(*a);
        }
        Emit(Op::CallExt, index, uint32_t(args.size()), want, -int(args.size()) + (want ? 1 : 0));
        return Type::Empty;
    }

    Type EmitLibraryCall(const BuiltinInfo& b, const Expr& at, const std::vector<ExprPtr>& args, bool want)
    {
        // With the count checked first, the special cases below may read args[0] directly.
        CheckArgCount(args.size(), b.MinArgs, b.MaxArgs, at.Line);
        switch (b.Id)
        {
        case Builtin::UBound:
        case Builtin::LBound:
        {
            if (IsLValue(*args[0]))
            {
                const RefInfo ri = EmitRef(*args[0]);
                if (!ri.IsArray && ri.Type.Base != Type::Empty) Fail(ErrNotAnArray, at.Line);
            }
            else
            {
                // An array a function gives ("UBound(Split(s))"): held in a hidden slot.
                const int32_t held = NewHidden(1);
                EmitExpr(*args[0]);
                Emit(Op::StoreLocal, held, 0, 0, -1);
                Emit(Op::RefLocal, held, 0, 0, 1);
            }
            if (args.size() == 2) EmitExpr(*args[1]);
            // B is the argument count less one, so 1 means that a dimension was given. The
            // reference and the dimension give way to one Long; "UBound(a, 2)" takes the depth
            // from 2 to 1.
            Emit(Op::Bound, 0, uint32_t(args.size() - 1), b.Id == Builtin::UBound, -int(args.size()) + 1);
            if (!want) Emit(Op::Pop, 0, 0, 0, -1);
            return Type::Long;
        }
        case Builtin::Erase:
            for (const ExprPtr& a : args)
            {
                if (!IsLValue(*a)) Fail(ErrNotAnArray, at.Line);
                EmitRef(*a);
                Emit(Op::Erase, 0, 0, 0, -1);
            }
            // Erase gives no result of its own. An Empty keeps the promise that an expression
            // leaves exactly one value.
            if (want) Emit(Op::PushEmpty, 0, 0, 0, 1);
            return Type::Empty;
        default:
            break;
        }
        Type first = Type::Empty;
        for (const ExprPtr& a : args)
        {
            const Type t = EmitExpr(*a);
            if (a == args.front()) first = t;
        }
        Emit(Op::CallLib, int32_t(b.Id), uint32_t(args.size()), want, -int(args.size()) + (want ? 1 : 0));
        if (!PassesNull(b.Id)) return b.Result;
        // Len, Left, UCase, Format and the like give Null for Null; their "$" forms
        // give text, and so error 94 for Null.
        const Expr& name = at.Kind == ExprKind::Apply ? *at.Base : at;
        if (name.Suffix == '$')
        {
            if (want) Emit(Op::Coerce, 0, 0, uint32_t(Type::String));
            return Type::String;
        }
        // With a first argument of known type the result type is known too. If it may hold Null,
        // the result may be Null as well and is reported as unknown: "Left(s, 2)" with a String s
        // has the library's type, with a Variant it has Type::Empty.
        return first == Type::Empty || first == Type::Null ? Type::Empty : b.Result;
    }

    static bool PassesNull(Builtin id)
    {
        // Functions that can answer Null with Null. One missing from this list would be given its
        // fixed result type, and stores or arguments could then skip a conversion that a Null
        // needs.
        switch (id)
        {
        case Builtin::Len:
        case Builtin::Left:
        case Builtin::Right:
        case Builtin::Mid:
        case Builtin::LCase:
        case Builtin::UCase:
        case Builtin::Trim:
        case Builtin::LTrim:
        case Builtin::RTrim:
        case Builtin::Format:
            return true;
        default:
            return false;
        }
    }

    // "Mid(s, start[, length]) = text": the library overwrites part of s in place.
    bool EmitMidStatement(const Expr& target, const Expr& value)
    {
        // Returns false while nothing has been emitted if the target is not this form, and
        // EmitAssign goes on as usual. A script variable or procedure called "mid" takes the name
        // away from the library, so "mid(3) = x" can still set an array element.
        if (target.Kind != ExprKind::Apply || target.Base->Kind != ExprKind::Name) return false;
        const Expr& name = *target.Base;
        if (name.Name != "mid" || (name.Suffix != 0 && name.Suffix != '$') || FindScript(name.Name))
            return false;
        const Resolved r = ResolveOutside(name);
        if (r.Kind != Resolved::Library || r.Builtin->Id != Builtin::Mid) return false;
        const std::vector<ExprPtr>& args = target.Args;
        CheckArgCount(args.size(), 2, 3, target.Line);
        if (!IsLValue(*args[0])) Fail(ErrTypeMismatch, target.Line);
        const RefInfo ri = EmitRef(*args[0]);
        if (ri.IsArray || (ri.Type.Base != Type::Empty && ri.Type.Base != Type::String))
            Fail(ErrTypeMismatch, target.Line);
        // The library function expects four values in a fixed order: reference, start, length,
        // text. A missing length is pushed as Empty to keep the places, which is why the count and
        // the depth change are 4 in both forms.
        EmitExpr(*args[1]);
        if (args.size() == 3)
            EmitExpr(*args[2]);
        else
            Emit(Op::PushEmpty, 0, 0, 0, 1);
        EmitExpr(value);
        Emit(Op::CallLib, int32_t(Builtin::MidStatement), 4, 0, -4);
        return true;
    }

    // ---------------------------------------------------------------------------
    // References: variables, elements and fields as places to store into or pass
    // ByRef.
    // ---------------------------------------------------------------------------
    bool IsLValue(const Expr& e)
    {
        // Tells whether EmitRef can be used on the expression; the two must agree. It emits and
        // declares nothing itself. An unknown name counts as an lvalue because EmitRef will create
        // the variable, whereas a parenthesised expression doesn't and is therefore treated as a
        // value.
        switch (e.Kind)
        {
        case ExprKind::Name:
        {
            if (IsErrObject(e)) return false;
            Symbol* s = FindScript(e.Name);
            if (s) return s->Kind == Symbol::Var;
            return ResolveOutside(e).Kind == Resolved::Unknown;
        }
        case ExprKind::Apply:
        {
            if (e.Base->Kind == ExprKind::Member) return !IsErrObject(*e.Base->Base) && IsLValue(*e.Base);
            if (e.Base->Kind != ExprKind::Name) return false;
            Symbol* s = FindScript(e.Base->Name);
            // "x(...)" is an element only if x is an array or a Variant that may hold one. A
            // function's own name is excluded, since there it means a recursive call.
            return s && s->Kind == Symbol::Var && !s->FunctionResult &&
                   (s->IsArray || s->Type.Base == Type::Empty);
        }
        case ExprKind::Member:
            return !IsErrObject(*e.Base) && IsLValue(*e.Base);
        default:
            return false;
        }
    }

    // Pushes one Ref and describes what it points at, working from the variable outwards. For
    // "r.a(2)" it pushes the variable's Ref, turns it into the field's, pushes the index, and
    // turns both into the element's. An undeclared variable at the root is created on the way.
    RefInfo EmitRef(const Expr& e)
    {
        switch (e.Kind)
        {
        case ExprKind::Name:
        {
            Symbol* s = FindScript(e.Name);
            if (!s)
            {
                if (ResolveOutside(e).Kind != Resolved::Unknown) Fail(ErrArgumentCount, e.Line);
                s = &DeclareImplicit(e);
            }
            if (s->Kind != Symbol::Var) Fail(ErrArgumentCount, e.Line);
            Emit(s->Global ? Op::RefGlobal : Op::RefLocal, s->Slot, 0, 0, 1);
            return {s->Type, s->IsArray};
        }
        case ExprKind::Apply:
        {
            RefInfo base;
            if (e.Base->Kind == ExprKind::Name)
            {
                Symbol* s = FindScript(e.Base->Name);
                if (!s || s->Kind != Symbol::Var || s->FunctionResult) Fail(ErrNotAnArray, e.Line);
                if (!s->IsArray && s->Type.Base != Type::Empty) Fail(ErrNotAnArray, e.Line);
                base = EmitRef(*e.Base);
            }
            else if (e.Base->Kind == ExprKind::Member)
            {
                base = EmitRef(*e.Base);
                if (!base.IsArray && base.Type.Base != Type::Empty) Fail(ErrNotAnArray, e.Line);
            }
            else
                Fail(ErrSyntax, e.Line);
            if (e.Args.empty() || e.Args.size() > size_t(MaxArrayDims)) Fail(ErrSubscript, e.Line);
            for (const ExprPtr& a : e.Args)
                EmitExpr(*a);
            // The indexes are consumed and the Ref stays in its place, now pointing at the
            // element. For "a(i, j)" the depth goes 1, 2, 3 and back to 1.
            Emit(Op::RefElem, 0, uint32_t(e.Args.size()), 0, -int(e.Args.size()));
            // An element of a declared array has the array's type. One reached through a Variant
            // is unknown, so a field of it must be found by name at run time.
            return {base.IsArray ? base.Type : DeclType{}, false};
        }
        case ExprKind::Member:
        {
            if (IsErrObject(*e.Base)) Fail(ErrArgumentCount, e.Line);
            const RefInfo base = EmitRef(*e.Base);
            if (base.IsArray) Fail(ErrTypeMismatch, e.Line);
            if (base.Type.Base == Type::Record)
            {
                // With the record's type known, the field becomes an index now and a wrong name is
                // a compile error. For a Variant the name goes along as a constant and is looked
                // up when the code runs.
                const RecordDef& def = (*m_P->Records)[size_t(base.Type.RecordId)];
                for (size_t i = 0; i < def.Fields.size(); ++i)
                {
                    if (def.Fields[i].Name == e.Name)
                    {
                        Emit(Op::RefField, int32_t(i));
                        return {def.Fields[i].Type, !def.Fields[i].Bounds.empty()};
                    }
                }
                Fail(ErrNotSupported, e.Line);
            }
            if (base.Type.Base != Type::Empty) Fail(ErrTypeMismatch, e.Line);
            Emit(Op::RefFieldNamed, AddConstant(Value::String(e.Name)));
            return {};
        }
        default:
            Fail(ErrArgumentCount, e.Line);
        }
    }

    // target := the value emitValue pushes.
    void EmitStore(const Expr& target, const std::function<Type()>& emitValue)
    {
        // A plain variable is stored by slot after its value; an element or field pushes its
        // reference first and the value second, so its index expressions run before the right-hand
        // side. The callback runs once, and its returned type decides whether the store must
        // convert.
        if (target.Kind == ExprKind::Name && !IsErrObject(target))
        {
            Symbol* s = FindScript(target.Name);
            if (!s)
            {
                if (ResolveOutside(target).Kind != Resolved::Unknown && !ShadowsLibrary(target))
                    Fail(ErrArgumentCount, target.Line);
                // Created before the value is compiled, so an undeclared name that also appears on
                // the right-hand side refers to this same variable.
                s = &DeclareImplicit(target);
            }
            if (s->Kind == Symbol::Const) Fail(ErrAssignToConstant, target.Line);
            if (s->Kind != Symbol::Var) Fail(ErrArgumentCount, target.Line);
            if (s->Fixed) Fail(ErrArrayLocked, target.Line);
            const Type t = emitValue();
            const uint32_t declared = s->IsArray ? uint32_t(Type::Array) : uint32_t(s->Type.Base);
            // F = 0 marks a value that already has the declared type. Records are left out because
            // two different Types share the base Record, and fixed-length strings because the
            // store still needs the length in B.
            const bool same = !s->IsArray && t == s->Type.Base && t != Type::Record && s->Type.Length == 0;
            const uint32_t f = same ? 0 : declared;
            const Op op = s->Global ? Op::StoreGlobal : (s->Param ? Op::StoreParam : Op::StoreLocal);
            Emit(op, s->Slot, StoreAux(s->Type), f, -1);
            return;
        }
        const RefInfo ri = EmitRef(target);
        if (ri.IsArray) Fail(ErrArrayLocked, target.Line);
        emitValue();
        Emit(Op::StoreRef, 0, StoreAux(ri.Type), uint32_t(ri.Type.Base), -2);
    }

    // target := what op reads from the file (Line Input #, Input #), of type t.
    void EmitFileRead(const Expr& target, const Expr& file, Op op, Type t)
    {
        EmitStore(target,
                  [&]
                  {
                      // The read instruction takes the file number off the stack and puts what it
                      // read there, so the depth change is 0. Line Input gives a String; Input #
                      // reports Type::Empty, which makes a store to a typed variable convert the
                      // field.
                      EmitExpr(file);
                      Emit(op);
                      return t;
                  });
    }

    // The byte position of a Get or Put, or Empty where it was left out.
    void EmitFilePosition(const Stmt& s)
    {
        if (s.A)
            EmitExpr(*s.A);
        else
            Emit(Op::PushEmpty, 0, 0, 0, 1);
    }

    // ---------------------------------------------------------------------------
    // Statements
    // ---------------------------------------------------------------------------
    void EmitBlock(Block& b)
    {
        for (StmtPtr& s : b)
            EmitStmt(*s);
    }

    void EmitStmt(Stmt& s)
    {
        switch (s.Kind)
        {
        case StmtKind::Label:
            if (m_Labels.count(s.Label)) Fail(ErrDuplicateLabel, s.Line);
            // The label marks the place where the next instruction goes, so a jump runs into the
            // Line of the statement that follows.
            m_Labels[s.Label] = Pc();
            // A label of at most nine digits is at most 999999999 and fits int32_t, so stoi can't
            // overflow. A longer number still works as a jump target but isn't recorded as a line
            // number.
            if (!s.Label.empty() && s.Label.size() <= 9 &&
                s.Label.find_first_not_of("0123456789") == std::string::npos)
                Proc().NumberedLines.push_back({Pc(), std::stoi(s.Label)});
            return;
        case StmtKind::Dim:
        case StmtKind::Const:
            // The names were declared before any code was emitted. Returning ahead of
            // MarkStatement means that a step or breakpoint doesn't stop on these lines.
            return;
        default:
            break;
        }
        // Must come directly before the statement's own code: EmitDo relies on the last
        // instruction being this Line.
        MarkStatement(s.Line);
        switch (s.Kind)
        {
        case StmtKind::Assign:
            EmitAssign(s);
            break;
        case StmtKind::Call:
            EmitCallStatement(*s.Target);
            break;
        case StmtKind::If:
            EmitIf(s);
            break;
        case StmtKind::For:
            EmitFor(s);
            break;
        case StmtKind::Do:
        case StmtKind::While:
            EmitDo(s);
            break;
        case StmtKind::Select:
            EmitSelect(s);
            break;
        case StmtKind::GoTo:
            m_LabelFixups.push_back({Emit(Op::Jump), s.Label, s.Line});
            break;
        case StmtKind::OnError:
        {
            const uint32_t at = Emit(Op::OnError, 0, 0, uint32_t(s.OnError));
            // Only this form has a label to fill in; the others leave A at 0 and are told apart by
            // F.
            if (s.OnError == OnErrorKind::GoTo) m_LabelFixups.push_back({at, s.Label, s.Line});
            break;
        }
        case StmtKind::Resume:
        {
            const uint32_t at = Emit(Op::Resume, 0, 0, uint32_t(s.Resume));
            if (s.Resume == ResumeKind::Label) m_LabelFixups.push_back({at, s.Label, s.Line});
            break;
        }
        case StmtKind::Exit:
            EmitExit(s);
            break;
        case StmtKind::End:
            Emit(Op::End);
            break;
        case StmtKind::Stop:
            Emit(Op::Break);
            break;
        case StmtKind::ReDim:
            EmitReDim(s);
            break;
        case StmtKind::Print:
            EmitPrint(s);
            break;
        case StmtKind::Open:
            EmitExpr(*s.A);
            EmitExpr(*s.B);
            if (s.C)
                EmitExpr(*s.C);
            else
                Emit(Op::PushEmpty, 0, 0, 0, 1);
            Emit(Op::FileOpen, s.Access, 0, uint32_t(s.Mode), -3);
            break;
        case StmtKind::FileGet:
        {
            // Through a reference: what is read depends on the variable (its type, the
            // length of the string it holds, the shape of its array or record).
            const RefInfo ri = EmitRef(*s.Target);
            EmitExpr(*s.File);
            EmitFilePosition(s);
            Emit(Op::FileGet, 0, StoreAux(ri.Type), uint32_t(ri.Type.Base), -3);
            break;
        }
        case StmtKind::FilePut:
        {
            EmitExpr(*s.File);
            EmitFilePosition(s);
            // A variable's value is written as it is declared (a Variant with its type
            // descriptor); an expression's as the value it gives.
            if (IsLValue(*s.Target))
            {
                const RefInfo ri = EmitRef(*s.Target);
                Emit(Op::FilePut, 1, StoreAux(ri.Type), uint32_t(ri.Type.Base), -3);
            }
            else
            {
                EmitExpr(*s.Target);
                Emit(Op::FilePut, 0, 0, 0, -3);
            }
            break;
        }
        case StmtKind::FileSeek:
            EmitExpr(*s.File);
            EmitExpr(*s.A);
            Emit(Op::FileSeek, 0, 0, 0, -2);
            break;
        case StmtKind::Close:
            for (const ExprPtr& f : s.Files)
                EmitExpr(*f);
            // A Close without numbers pushes nothing and gives a count of 0, which stands for all
            // files.
            Emit(Op::FileClose, 0, uint32_t(s.Files.size()), 0, -int(s.Files.size()));
            break;
        case StmtKind::LineInput:
            EmitFileRead(*s.Target, *s.File, Op::FileLineInput, Type::String);
            break;
        case StmtKind::InputFile:
            // Each target gets its own read and store, so the variables are filled from left to
            // right and an index in a later target can use an earlier one.
            for (const ExprPtr& target : s.Files)
                EmitFileRead(*target, *s.File, Op::FileInput, Type::Empty);
            break;
        case StmtKind::Write:
        {
            EmitExpr(*s.File);
            for (const PrintItem& item : s.Items)
                EmitExpr(*item.Value);
            const int n = int(s.Items.size());
            // Joins the n fields into one text and leaves the file number below it. For "Write #1,
            // a, b" the depth is 3 after the pushes, 2 after this call and 0 after FilePrint;
            // without fields the call adds a text of its own, hence -n + 1.
            Emit(Op::CallLib, int32_t(Builtin::WriteFields), uint32_t(n), 1, -n + 1);
            Emit(Op::FilePrint, 0, 0, 1, -2);
            break;
        }
        case StmtKind::GoSub:
            m_LabelFixups.push_back({Emit(Op::GoSub), s.Label, s.Line});
            break;
        case StmtKind::Return:
            Emit(Op::GoSubReturn);
            break;
        default:
            break;
        }
    }

    // Whether evaluating e may call a procedure of the script or an external function,
    // either of which could change the script's variables.
    bool MayCallOut(const Expr& e)
    {
        // Host methods and library functions don't count as calling out here. A function's own
        // name counts only with parentheses, since a bare one reads the result slot. The checks
        // below go through the operands and arguments, so a call nested deep inside is found too.
        if (e.Kind == ExprKind::Name || (e.Kind == ExprKind::Apply && e.Base->Kind == ExprKind::Name))
        {
            const Expr& name = e.Kind == ExprKind::Name ? e : *e.Base;
            if (Symbol* s = FindScript(name.Name))
            {
                if (s->Kind == Symbol::Proc || (s->FunctionResult && e.Kind == ExprKind::Apply)) return true;
            }
            else if (ResolveOutside(name).Kind == Resolved::External)
                return true;
        }
        if (e.Base && MayCallOut(*e.Base)) return true;
        if (e.Right && MayCallOut(*e.Right)) return true;
        for (const ExprPtr& a : e.Args)
            if (MayCallOut(*a)) return true;
        return false;
    }

    void EmitAssign(const Stmt& s)
    {
        const Expr& target = *s.Target;
        const Expr& value = *s.A;
        if (EmitMidStatement(target, value)) return;
        // "s = s & a & b" appends a and b to s in place, so that building a long text
        // stays linear. The appended values are all worked out first, as they would be
        // for the whole expression; a call that could change s keeps the plain way.
        if (target.Kind == ExprKind::Name && value.Kind == ExprKind::Binary && value.Bin == BinaryOp::Concat)
        {
            // "s & a & b" is the tree ((s & a) & b), so walking down the left side collects b,
            // then a, and ends at s. The list is in reverse and is emitted from its end, giving a,
            // b and an append with a count of 2.
            std::vector<const Expr*> tail;
            const Expr* head = &value;
            while (head->Kind == ExprKind::Binary && head->Bin == BinaryOp::Concat)
            {
                tail.push_back(head->Right.get());
                head = head->Base.get();
            }
            Symbol* sym = FindScript(target.Name);
            // The head must be the target itself, held directly in its slot: a parameter may hold
            // a Ref, and the append instructions address a slot. "s = a & s" has a different head
            // and takes the general path.
            const bool appendable =
                head->Kind == ExprKind::Name && head->Name == target.Name && sym &&
                sym->Kind == Symbol::Var && !sym->IsArray && !sym->Param && !sym->FunctionResult &&
                (sym->Type.Base == Type::String || sym->Type.Base == Type::Empty) &&
                std::none_of(tail.begin(), tail.end(), [&](const Expr* e) { return MayCallOut(*e); });
            if (appendable)
            {
                for (auto it = tail.rbegin(); it != tail.rend(); ++it)
                    EmitExpr(**it);
                Emit(sym->Global ? Op::AppendGlobal : Op::AppendLocal, sym->Slot, uint32_t(tail.size()), 0,
                     -int(tail.size()));
                return;
            }
        }
        EmitStore(target, [&] { return EmitExpr(value); });
    }

    void EmitCallStatement(const Expr& target)
    {
        // Compiles a line that is only a call. want is false throughout, so no result is left on
        // the stack. A bare name that isn't callable is an error here and is not declared as a
        // variable, which catches misspelt procedure names.
        switch (target.Kind)
        {
        case ExprKind::Name:
        {
            if (IsErrObject(target)) Fail(ErrExpectedStatement, target.Line);
            Resolved r = ResolveCall(target);
            switch (r.Kind)
            {
            case Resolved::Script:
                if (r.Sym->Kind == Symbol::Proc)
                {
                    EmitProcCall(r.Sym->ProcIndex, target, {}, false);
                    return;
                }
                Fail(ErrExpectedStatement, target.Line);
            case Resolved::Host:
                EmitHostCall(r.Index, target, {}, false);
                return;
            case Resolved::Library:
                EmitLibraryCall(*r.Builtin, target, {}, false);
                return;
            case Resolved::External:
                EmitExternalCall(r.Index, target, {}, false);
                return;
            case Resolved::LibraryConstant:
                Fail(ErrExpectedStatement, target.Line);
            case Resolved::Unknown:
                Fail(ErrNotDefined, target.Line);
            }
            return;
        }
        case ExprKind::Apply:
            EmitApply(target, false);
            return;
        case ExprKind::Member:
            if (IsErrObject(*target.Base))
            {
                EmitErrMember(target, {}, false);
                return;
            }
            Fail(ErrExpectedStatement, target.Line);
        default:
            Fail(ErrExpectedStatement, target.Line);
        }
    }

    void EmitCondition(const Expr& e) { EmitExpr(e); }

    void EmitIf(Stmt& s)
    {
        // A failed condition jumps to the next branch, and a finished body jumps to the end. The
        // first condition belongs to the If line already marked by EmitStmt; an ElseIf gets a mark
        // of its own, and since the skip lands on that mark, stepping stops there before its
        // condition is tested.
        std::vector<uint32_t> toEnd;
        for (size_t i = 0; i < s.Branches.size(); ++i)
        {
            IfBranch& br = s.Branches[i];
            if (i > 0) MarkStatement(br.Line);
            EmitCondition(*br.Condition);
            const uint32_t skip = Emit(Op::JumpFalse, 0, 0, 0, -1);
            EmitBlock(br.Body);
            toEnd.push_back(Emit(Op::Jump));
            Patch(skip, Pc());
        }
        if (s.HasElse) EmitBlock(s.Body);
        for (uint32_t at : toEnd)
            Patch(at, Pc());
        // The jumps to the end land here, so a block If passes its End If line whichever branch
        // ran. A one-line If has no such line and gets no second stop.
        if (s.EndLine != s.Line) MarkStatement(s.EndLine);
    }

    Symbol& LoopVariable(const Expr& e)
    {
        Symbol* s = FindScript(e.Name);
        if (!s)
        {
            if (ResolveOutside(e).Kind != Resolved::Unknown && !ShadowsLibrary(e))
                Fail(ErrInvalidForVariable, e.Line);
            s = &DeclareImplicit(e);
        }
        // The variable must count, so a String, Boolean, record or array is refused; a Variant is
        // allowed. A function's result slot can't be used either.
        if (s->Kind != Symbol::Var || s->IsArray || s->FunctionResult ||
            (s->Type.Base == Type::String || s->Type.Base == Type::Record || s->Type.Base == Type::Boolean))
            Fail(ErrInvalidForVariable, e.Line);
        // The slot number travels in B of ForInit and ForNext, which has 16 bits.
        if (s->Slot > 0xFFFF) Fail(ErrTooComplex, e.Line);
        return *s;
    }

    int32_t NewHidden(int count)
    {
        // Reserves neighbouring slots and returns the first. Slots are not given back, so nested
        // or successive loops and Selects don't share them. Keeping this state in slots and off
        // the stack also means that a jump out of a loop leaves nothing behind.
        const int32_t first = int32_t(Proc().Slots.size());
        for (int i = 0; i < count; ++i)
        {
            SlotInit init;
            init.Kind = SlotInit::Hidden;
            Proc().Slots.push_back(init);
        }
        return first;
    }

    void EmitFor(Stmt& s)
    {
        Symbol& var = LoopVariable(*s.Target);
        const Type vt = var.Type.Base;
        const VarScope scope =
            var.Global ? VarScope::Global : (var.Param ? VarScope::Param : VarScope::Local);
        const int32_t limit = NewHidden(2); // limit, then step
        // Start, limit and step are brought to the loop variable's type, and a missing step is 1.
        // For a Variant they keep their own types.
        auto emitBound = [&](const Expr* e)
        {
            const Type t = e ? EmitExpr(*e) : EmitConst(Value::Integer(1));
            if (vt != Type::Empty && t != vt) Emit(Op::Coerce, 0, 0, uint32_t(vt));
        };
        // The start value is assigned before the limit and step are worked out, so a limit that
        // mentions the loop variable sees its new value. The callback reports vt because emitBound
        // has already converted.
        EmitStore(*s.Target,
                  [&]
                  {
                      emitBound(s.A.get());
                      return vt;
                  });
        emitBound(s.B.get());
        Emit(Op::StoreLocal, limit, 0, 0, -1);
        emitBound(s.C.get());
        Emit(Op::StoreLocal, limit + 1, 0, 0, -1);
        const uint32_t init = Emit(Op::ForInit, 0, uint32_t(var.Slot), uint32_t(scope));
        // Not an operation but the second half of ForInit: it carries the limit slot and the
        // variable's type. The two must stay next to each other, and the body begins after this
        // one.
        Emit(Op::Nop, limit, uint32_t(vt));
        const uint32_t body = Pc();
        m_ForExits.emplace_back();
        EmitBlock(s.Body);
        MarkStatement(s.EndLine);
        Emit(Op::ForNext, int32_t(body), uint32_t(var.Slot), uint32_t(scope));
        Emit(Op::Nop, limit, uint32_t(vt));
        // With an Integer i, Integer bounds and an empty body, the Line is at pc 0, the three
        // pushes and stores fill 1 to 6, ForInit and its operand are 7 and 8, and the body starts
        // at 9. The Next line's mark is 9, ForNext with its operand 10 and 11, so the exit is 12.
        const uint32_t exit = Pc();
        Patch(init, exit);
        for (uint32_t at : m_ForExits.back())
            Patch(at, exit);
        m_ForExits.pop_back();
    }

    void EmitDo(Stmt& s)
    {
        const uint32_t top = Pc() - 1; // the statement's Line: each turn passes it
        std::vector<uint32_t> toExit;
        if (s.Kind == StmtKind::While || s.Pre != LoopTest::None)
        {
            EmitCondition(*s.A);
            const bool whileTest = s.Kind == StmtKind::While || s.Pre == LoopTest::While;
            toExit.push_back(Emit(whileTest ? Op::JumpFalse : Op::JumpTrue, 0, 0, 0, -1));
        }
        m_DoExits.emplace_back();
        // This entry is a marker, not a pc. A While takes part in the nesting, but EmitExit must
        // be able to recognise and pass over it, so the marker has to be first in the list, ahead
        // of the body's code.
        if (s.Kind == StmtKind::While)
            m_DoExits.back().push_back(UINT32_MAX); // Exit Do does not leave a While
        EmitBlock(s.Body);
        MarkStatement(s.EndLine);
        if (s.Post != LoopTest::None)
        {
            EmitCondition(*s.B);
            // The test at the bottom jumps back if the loop goes on: on true for Loop While, on
            // false for Loop Until. That is the reverse of the test at the top, which jumps out.
            Emit(s.Post == LoopTest::While ? Op::JumpTrue : Op::JumpFalse, int32_t(top), 0, 0, -1);
        }
        else
            Emit(Op::Jump, int32_t(top));
        const uint32_t exit = Pc();
        for (uint32_t at : toExit)
            Patch(at, exit);
        // The marker of a While must be skipped, as patching it would write far outside the code.
        for (uint32_t at : m_DoExits.back())
            if (at != UINT32_MAX) Patch(at, exit);
        m_DoExits.pop_back();
    }

    void EmitSelect(Stmt& s)
    {
        // The value is worked out once and kept in a hidden slot. Each comparison loads it again,
        // so a function call in the Select line runs a single time however many cases follow.
        const int32_t test = NewHidden(1);
        EmitExpr(*s.A);
        Emit(Op::StoreLocal, test, 0, 0, -1);
        std::vector<uint32_t> toEnd;
        for (CaseClause& c : s.Cases)
        {
            MarkStatement(c.Line);
            if (c.IsElse)
            {
                EmitBlock(c.Body);
                // Case Else needs no test, so its body follows directly. Reaching it means that
                // the clauses before it have jumped here through their next.
                toEnd.push_back(Emit(Op::Jump));
                continue;
            }
            std::vector<uint32_t> toBody;
            for (const CaseItem& item : c.Items)
            {
                Emit(Op::LoadLocal, test, 0, 0, 1);
                switch (item.Kind)
                {
                case CaseKind::Equal:
                    EmitExpr(*item.A);
                    Emit(Op::Eq, 0, 0, 0, -1);
                    break;
                case CaseKind::Is:
                    EmitExpr(*item.A);
                    Emit(OpOf(item.Compare), 0, 0, 0, -1);
                    break;
                case CaseKind::Range:
                    // "Case 3 To 5" becomes (test >= 3) And (test <= 5), so both ends belong to
                    // the range. Both comparisons run even if the first fails, and a range with
                    // its ends swapped matches nothing.
                    EmitExpr(*item.A);
                    Emit(Op::Ge, 0, 0, 0, -1);
                    Emit(Op::LoadLocal, test, 0, 0, 1);
                    EmitExpr(*item.B);
                    Emit(Op::Le, 0, 0, 0, -1);
                    Emit(Op::And, 0, 0, 0, -1);
                    break;
                }
                toBody.push_back(Emit(Op::JumpTrue, 0, 0, 0, -1));
            }
            // Reached when no item of the clause matched; it leads to the next clause's Line. A
            // match jumps just past it into the body.
            const uint32_t next = Emit(Op::Jump);
            for (uint32_t at : toBody)
                Patch(at, Pc());
            EmitBlock(c.Body);
            toEnd.push_back(Emit(Op::Jump));
            Patch(next, Pc());
        }
        for (uint32_t at : toEnd)
            Patch(at, Pc());
        MarkStatement(s.EndLine);
    }

    void EmitExit(const Stmt& s)
    {
        // Exits are jumps collected in the list of the construct they leave and patched when it
        // ends. Exit Sub and Exit Function must agree with the kind of procedure, and neither
        // works in module-level code.
        switch (s.Exit)
        {
        case ExitKind::Sub:
        case ExitKind::Function:
            if (!m_Decl || m_Decl->IsFunction != (s.Exit == ExitKind::Function)) Fail(ErrInvalidExit, s.Line);
            m_ExitFixups.push_back(Emit(Op::Jump));
            return;
        case ExitKind::For:
            if (m_ForExits.empty()) Fail(ErrInvalidExit, s.Line);
            m_ForExits.back().push_back(Emit(Op::Jump));
            return;
        case ExitKind::Do:
            if (m_DoExits.empty()) Fail(ErrInvalidExit, s.Line);
            // Searches from the innermost loop outwards. In a Do that contains a While, Exit Do
            // inside the While leaves the Do; with nothing but While loops around it, it is an
            // error.
            for (auto it = m_DoExits.rbegin(); it != m_DoExits.rend(); ++it)
            {
                if (!it->empty() && it->front() == UINT32_MAX)
                    continue; // a While loop: Exit Do leaves the Do around it
                it->push_back(Emit(Op::Jump));
                return;
            }
            Fail(ErrInvalidExit, s.Line);
        }
    }

    void EmitReDim(const Stmt& s)
    {
        for (const ReDimItem& item : s.ReDims)
        {
            const Expr& name = *item.Target;
            Symbol* sym = FindScript(name.Name);
            if (!sym)
            {
                if (ResolveOutside(name).Kind != Resolved::Unknown) Fail(ErrNotAnArray, name.Line);
                // ReDim can introduce an array. It gets its element type here, from As or the type
                // character, and starts as a dynamic array without bounds until the instruction
                // below runs.
                sym = &DeclareImplicit(name, true);
                if (item.Type.Base != Type::Empty || !item.Type.RecordName.empty())
                {
                    sym->Type = TypeOf(item.Type, name.Suffix, name.Line);
                    InitOf(*sym).Type = sym->Type;
                }
            }
            if (sym->Kind != Symbol::Var || sym->FunctionResult) Fail(ErrNotAnArray, name.Line);
            if (sym->Fixed) Fail(ErrArrayLocked, name.Line);
            if (!sym->IsArray && sym->Type.Base != Type::Empty) Fail(ErrNotAnArray, name.Line);
            // The element type of a declared array comes from its declaration. A Variant has none,
            // so the type after As is handed over if there is one, with ElemGiven telling a given
            // type from the default.
            ReDimInfo info;
            if (sym->IsArray)
                info.Elem = sym->Type;
            else if (item.Type.Base != Type::Empty || !item.Type.RecordName.empty())
            {
                info.Elem = TypeOf(item.Type, 0, name.Line);
                info.ElemGiven = true;
            }
            m_P->ReDims.push_back(info);
            Emit(sym->Global ? Op::RefGlobal : Op::RefLocal, sym->Slot, 0, 0, 1);
            if (item.Bounds.size() > size_t(MaxArrayDims)) Fail(ErrSubscript, name.Line);
            // Unlike the bounds of a Dim, these are ordinary expressions evaluated at run time,
            // pushed as a lower and upper pair per dimension.
            for (const BoundSpec& b : item.Bounds)
            {
                if (b.Lower)
                    EmitExpr(*b.Lower);
                else
                    EmitConst(Value::Integer(m_Ast.OptionBase));
                EmitExpr(*b.Upper);
            }
            const int n = int(item.Bounds.size());
            // Consumes the reference and two values per dimension. With Option Base 0, "ReDim
            // a(5)" pushes the Ref, 0 and 5 and then takes three values off.
            Emit(Op::ReDim, int32_t(m_P->ReDims.size() - 1), uint32_t(n), s.Preserve, -(1 + 2 * n));
        }
    }

    void EmitPrint(const Stmt& s)
    {
        // The file number goes first so that it lies below the text when FilePrint runs.
        if (s.File) EmitExpr(*s.File);
        // The text starts as a String constant and the items are joined to it one by one, so the
        // statement ends with a single text however many items there are. PrintItemMark sets the
        // items' Concat apart from the one that adds a tab.
        EmitConst(Value::String(std::string()));
        for (const PrintItem& item : s.Items)
        {
            if (item.Value)
            {
                EmitExpr(*item.Value);
                Emit(Op::Concat, 0, PrintItemMark, 0, -1);
            }
            if (item.Separator == ',')
            {
                EmitConst(Value::String("\t"));
                Emit(Op::Concat, 0, 0, 0, -1);
            }
        }
        // A separator after the last item holds the line open: "Print a;" doesn't end it, while
        // "Print a" and a bare "Print" do.
        const bool newline = s.Items.empty() || s.Items.back().Separator == 0;
        // For the Print instruction bit 0 of F is the line end and bit 1 passes on the statement's
        // Debug flag, so an ended Debug line carries 3.
        if (s.File)
            Emit(Op::FilePrint, 0, 0, newline, -2);
        else
            Emit(Op::Print, 0, 0, uint32_t(newline) | (s.Debug ? 2u : 0u), -1);
    }

    // The tree, the object list and the resolver are held by reference, so they must outlive the
    // Compiler.
    ModuleAst& m_Ast;
    const std::vector<HostObject*>& m_Objects;
    const Resolver& m_Resolver;
    std::unique_ptr<Program> m_P;

    std::unordered_map<std::string, Symbol> m_Globals;
    std::unordered_map<std::string, int32_t> m_Types;
    // Keyed by name plus type character, so "left" and "left$" are resolved separately.
    std::unordered_map<std::string, Resolved> m_Outside;

    int32_t m_ProcIndex = 0;
    ProcDecl* m_Decl = nullptr;
    // The name of the procedure being compiled, empty in module-level code. It keeps a Sub from
    // declaring a local of its own name, which m_Locals alone wouldn't catch.
    std::string m_CurrentName;
    std::unordered_map<std::string, Symbol> m_Locals;
    std::unordered_map<std::string, uint32_t> m_Labels;
    std::vector<LabelFixup> m_LabelFixups;
    std::vector<uint32_t> m_ExitFixups;
    // One list of pending Exit jumps per open loop, innermost last. EmitFor and EmitDo push theirs
    // before the body and pop it once the jumps are patched, so an empty outer list means that no
    // such loop is open.
    std::vector<std::vector<uint32_t>> m_ForExits, m_DoExits;
    int m_Depth = 0, m_MaxDepth = 0;
    int32_t m_Line = 0;
    int32_t m_SubMain = -1;       // the procedure of a Sub Main without parameters
    bool m_SubMainCalled = false; // the module-level statements call it themselves
};

} // namespace

// Returns a complete Program or throws CompileError with an error number and a line; a half-built
// Program is destroyed with the Compiler. The Program keeps plain pointers to the host objects,
// their methods and the externals, so these must live as long as it does. The tree is not referred
// to by the result.
std::unique_ptr<Program> CompileModule(ModuleAst& ast, const std::vector<HostObject*>& objects,
                                       const Resolver& resolver)
{
    Compiler c(ast, objects, resolver);
    return c.Run();
}

} // namespace basic
