// The parser: tokens in, syntax tree out. Statements are read line by line; block
// statements read their bodies until their closing words. Every failure is thrown as
// the language's error number with the line it was found on.

#include "scripting/basic/BasicAst.h"
#include "scripting/basic/BasicErrors.h"

#include <utility>

namespace basic
{

namespace
{

// A recursive-descent parser over a token list, with one method for each construct. The methods
// share the cursor m_Pos: each starts on the first token of its construct and leaves the cursor on
// the first token after it. The other fields count nesting or tell a nested method where its
// statement ends. An error throws at once and the object is not used again, so counters need no
// repair after a failure.
class Parser
{
  public:
    // Makes sure that the list ends in EndOfText, which Peek and Next depend on. This may change
    // the caller's vector, which must outlive the parser. Nothing is added later, so references to
    // tokens stay valid while the cursor moves on.
    explicit Parser(std::vector<Token>& tokens) : m_Tokens(tokens)
    {
        if (m_Tokens.empty() || m_Tokens.back().Kind != Tok::EndOfText)
        {
            Token end;
            end.Kind = Tok::EndOfText;
            end.Line = m_Tokens.empty() ? 1 : m_Tokens.back().Line;
            m_Tokens.push_back(std::move(end));
        }
    }

    // Sorts the module into procedures, types and everything else. Loose statements, constants and
    // module-level variables go into Main in the order of the source, wherever procedures stand
    // between them.
    ModuleAst ParseModule()
    {
        ModuleAst m;
        for (;;)
        {
            SkipSeparators();
            if (At(Tok::EndOfText)) break;
            if (AtKw(Kw::Option))
            {
                ParseOption(m);
                EndStatement();
                continue;
            }
            size_t save = m_Pos;
            // The word is only stepped over: whether it was Public or Private is not recorded.
            bool scoped = AcceptKw(Kw::Public) || AcceptKw(Kw::Private);
            if (AtKw(Kw::Sub) || AtKw(Kw::Function))
            {
                // ParseProc and ParseType check the end of their closing line themselves, so no
                // EndStatement follows them here.
                m.Procs.push_back(ParseProc());
                continue;
            }
            if (AtKw(Kw::Type))
            {
                m.Types.push_back(ParseType());
                continue;
            }
            if (scoped && AtKw(Kw::Const))
            {
                m.Main.push_back(ParseConst());
                EndStatement();
                continue;
            }
            if (scoped)
            {
                // "Public x As Integer": a module-level variable.
                StmtPtr s = NewStmt(StmtKind::Dim);
                s->Vars = ParseVarList();
                m.Main.push_back(std::move(s));
                EndStatement();
                continue;
            }
            m_Pos = save;
            ParseLine(m.Main);
        }
        return m;
    }

  private:
    // ---------------------------------------------------------------------------
    // Tokens
    // ---------------------------------------------------------------------------
    const Token& Peek(size_t ahead = 0) const
    {
        // Looking beyond the list gives its last token, EndOfText, so callers can look ahead
        // without checking the length.
        const size_t i = m_Pos + ahead;
        return i < m_Tokens.size() ? m_Tokens[i] : m_Tokens.back();
    }
    // Returns the current token and then advances, but does not step past EndOfText; called at the
    // end it returns that token again and again.
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_Pos < m_Tokens.size() - 1) ++m_Pos;
        return t;
    }
    bool At(Tok k) const { return Peek().Kind == k; }
    bool AtKw(Kw k) const { return Peek().Kind == Tok::Name && Peek().Keyword == k; }
    // For words that are not reserved, such as print, explicit or preserve. They arrive as plain
    // names and gain a meaning only where a method asks for them, so they remain usable as
    // variable names.
    bool AtWord(std::string_view w, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.Kind == Tok::Name && t.Keyword == Kw::None && t.Suffix == 0 && t.Text == w;
    }
    bool Accept(Tok k)
    {
        if (!At(k)) return false;
        Next();
        return true;
    }
    bool AcceptKw(Kw k)
    {
        if (!AtKw(k)) return false;
        Next();
        return true;
    }
    [[noreturn]] void Fail(int32_t number) const { throw CompileError{number, Peek().Line}; }
    // For errors that belong to another line than the cursor's: a token already stepped over, or
    // the opening line of a block that was not closed.
    [[noreturn]] void FailAt(int32_t number, int32_t line) const { throw CompileError{number, line}; }
    void Expect(Tok k, int32_t number)
    {
        if (!Accept(k)) Fail(number);
    }
    void ExpectKw(Kw k, int32_t number)
    {
        if (!AcceptKw(k)) Fail(number);
    }
    // Besides the separators, Else ends a statement inside a one-line If, and a pending "Next j,
    // i" ends every statement up to the For loop that the comma closes.
    bool AtStatementEnd() const
    {
        return At(Tok::Newline) || At(Tok::Colon) || At(Tok::EndOfText) ||
               (m_OneLineIf > 0 && AtKw(Kw::Else)) || m_PendingNext;
    }
    // Checks only and consumes nothing; SkipSeparators steps over the separators later. Otherwise
    // an Else or a pending comma that ends a statement would be lost to the method that needs it.
    void EndStatement()
    {
        if (!AtStatementEnd()) Fail(ErrExpectedEndOfStatement);
    }
    void SkipSeparators()
    {
        while (At(Tok::Newline) || At(Tok::Colon))
            Next();
    }
    const Token& ExpectName()
    {
        if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
        return Next();
    }

    // Takes the line from the cursor, so it has to be called before the statement's first word is
    // stepped over.
    StmtPtr NewStmt(StmtKind kind)
    {
        auto s = std::make_unique<Stmt>();
        s->Kind = kind;
        s->Line = Peek().Line;
        return s;
    }

    // ---------------------------------------------------------------------------
    // Module level
    // ---------------------------------------------------------------------------
    void ParseOption(ModuleAst& m)
    {
        ExpectKw(Kw::Option, ErrSyntax);
        if (AtWord("explicit"))
        {
            Next();
            m.OptionExplicit = true;
        }
        else if (AtWord("base"))
        {
            Next();
            const Token& n = Next();
            // The type is tested before the value is read; the only bases accepted are 0 and 1.
            if (n.Kind != Tok::Number || !(n.Number.GetType() == Type::Integer) || n.Number.Int() < 0 ||
                n.Number.Int() > 1)
                FailAt(ErrExpectedIntegerConstant, n.Line);
            m.OptionBase = n.Number.Int();
        }
        else if (AtWord("compare"))
        {
            Next();
            // Binary is what Compare does with strings anyway, so there is nothing to store.
            // Another mode is refused rather than ignored.
            if (!AtWord("binary")) Fail(ErrSyntax);
            Next();
        }
        else
            Fail(ErrSyntax);
    }

    // The clause is optional: without As the spec comes back with its line set and its type as
    // constructed.
    TypeSpec ParseAsType()
    {
        TypeSpec t;
        t.Line = Peek().Line;
        if (!AcceptKw(Kw::As)) return t;
        const Token& n = Next();
        // n has been consumed already, hence FailAt with its own line; a suffix on a type name is
        // refused.
        if (n.Kind != Tok::Name || n.Keyword != Kw::None || n.Suffix) FailAt(ErrSyntax, n.Line);
        if (n.Text == "string" && Accept(Tok::Star))
        {
            // A fixed-length string: "As String * 10".
            const Token& len = Next();
            if (len.Kind != Tok::Number || len.Number.GetType() == Type::Double || len.Number.Int() < 1 ||
                len.Number.Int() > MaxFixedLength)
                FailAt(ErrExpectedIntegerConstant, len.Line);
            t.Base = Type::String;
            // The length is stored in 16 bits, so MaxFixedLength must not be raised above 65535.
            t.Length = uint16_t(len.Number.Int());
            return t;
        }
        if (n.Text == "integer")
            t.Base = Type::Integer;
        else if (n.Text == "long")
            t.Base = Type::Long;
        else if (n.Text == "single")
            t.Base = Type::Single;
        else if (n.Text == "double")
            t.Base = Type::Double;
        else if (n.Text == "string")
            t.Base = Type::String;
        else if (n.Text == "boolean")
            t.Base = Type::Boolean;
        else if (n.Text == "date")
            t.Base = Type::Date;
        else if (n.Text == "variant")
            t.Base = Type::Empty;
        else
        {
            // Any other name is taken for a record type. Whether it exists is not checked here, as
            // its Type block may stand further down.
            t.Base = Type::Record;
            t.RecordName = n.Text;
        }
        return t;
    }

    // Reads from Sub or Function to the end of the closing line. Procedures cannot nest: a Sub
    // inside the body reaches ParseStatement, which has no case for it and fails.
    ProcDecl ParseProc()
    {
        ProcDecl p;
        p.IsFunction = AtKw(Kw::Function);
        p.Line = Peek().Line;
        Next();
        const Token& name = ExpectName();
        p.SetName(name);
        if (Accept(Tok::LParen))
        {
            if (!Accept(Tok::RParen))
            {
                do
                    p.Params.push_back(ParseParam());
                while (Accept(Tok::Comma));
                Expect(Tok::RParen, ErrExpectedCloseParen);
            }
        }
        if (p.IsFunction) p.Result = ParseAsType();
        EndStatement();
        const Kw closing = p.IsFunction ? Kw::Function : Kw::Sub;
        // Only the matching word closes the body. An "End Sub" inside a Function is not taken as
        // the end and fails in ParseStatement as a closer without its block.
        p.Body = ParseBlockUntil(
            [&] { return AtKw(Kw::End) && Peek(1).Kind == Tok::Name && Peek(1).Keyword == closing; }, p.Line);
        // Read while the cursor is still on End; the two calls of Next after it step over End and
        // the closing word.
        p.EndLine = Peek().Line;
        Next();
        Next();
        EndStatement();
        return p;
    }

    ParamDecl ParseParam()
    {
        ParamDecl d;
        d.Line = Peek().Line;
        if (AcceptKw(Kw::ByVal))
            d.ByVal = true;
        else
            AcceptKw(Kw::ByRef);
        const Token& name = ExpectName();
        d.SetName(name);
        // Empty parentheses mark an array parameter; bounds inside them are an error.
        if (Accept(Tok::LParen))
        {
            Expect(Tok::RParen, ErrExpectedCloseParen);
            d.IsArray = true;
        }
        d.Type = ParseAsType();
        return d;
    }

    TypeDecl ParseType()
    {
        TypeDecl t;
        t.Line = Peek().Line;
        ExpectKw(Kw::Type, ErrSyntax);
        const Token& name = ExpectName();
        t.SetName(name);
        EndStatement();
        for (;;)
        {
            SkipSeparators();
            // Reported at the opening line, since the end of the text says nothing about which
            // block was left open.
            if (At(Tok::EndOfText)) FailAt(ErrExpectedEnd, t.Line);
            if (AtKw(Kw::End) && Peek(1).Keyword == Kw::Type)
            {
                Next();
                Next();
                EndStatement();
                return t;
            }
            // One field for each statement: a comma after the field fails in EndStatement.
            t.Fields.push_back(ParseVarDecl());
            EndStatement();
        }
    }

    // ---------------------------------------------------------------------------
    // Blocks and statements
    // ---------------------------------------------------------------------------
    template <typename Done> Block ParseBlockUntil(Done done, int32_t openLine)
    {
        // The limit keeps deeply nested source from exhausting the C++ stack, as each block
        // recurses through ParseLine and ParseStatement.
        if (++m_BlockDepth > MaxBlockDepth) Fail(ErrOutOfStack);
        Block b;
        for (;;)
        {
            SkipSeparators();
            if (At(Tok::EndOfText)) FailAt(ErrExpectedEnd, openLine);
            // Asked only at the start of a statement, after the separators. The cursor stays on
            // the closing word, which the caller reads and steps over, so one closer can serve
            // Else, ElseIf and End If alike.
            if (done()) break;
            ParseLine(b);
        }
        --m_BlockDepth;
        return b;
    }

    // One statement (with a label before it) and its separator.
    void ParseLine(Block& b)
    {
        const Token& t = Peek();
        // A whole number at the start of a line is a label, and a statement may follow it
        // directly: "100 Print x" adds a Label and then a Print.
        if (t.LineStart && t.Kind == Tok::Number && t.Number.GetType() != Type::Double && t.Suffix == 0)
        {
            StmtPtr s = NewStmt(StmtKind::Label);
            s->Label = t.Text;
            Next();
            b.push_back(std::move(s));
            // A number alone on its line is complete as it is.
            if (AtStatementEnd()) return;
        }
        else if (t.LineStart && t.Kind == Tok::Name && t.Keyword == Kw::None && t.Suffix == 0 &&
                 Peek(1).Kind == Tok::Colon)
        {
            // A name counts as a label only at the start of a line and directly before a colon. In
            // "Foo: Bar: Baz" Foo is a label, while Bar is a call, because it does not start the
            // line.
            StmtPtr s = NewStmt(StmtKind::Label);
            s->Label = t.Text;
            Next();
            Next();
            b.push_back(std::move(s));
            return;
        }
        ParseStatement(b);
        if (m_OneLineIf == 0 && !AtStatementEnd()) Fail(ErrExpectedEndOfStatement);
    }

    // Tells "End If", "End Sub" and the like from a plain End, which is a statement of its own.
    bool AtBlockCloser() const
    {
        if (AtKw(Kw::End))
        {
            const Kw k = Peek(1).Keyword;
            return Peek(1).Kind == Tok::Name &&
                   (k == Kw::If || k == Kw::Select || k == Kw::Sub || k == Kw::Function || k == Kw::Type);
        }
        return AtKw(Kw::EndIf) || AtKw(Kw::Else) || AtKw(Kw::ElseIf) || AtKw(Kw::Next) || AtKw(Kw::Loop) ||
               AtKw(Kw::Wend) || AtKw(Kw::Case) || m_PendingNext;
    }

    // Appends one statement to b. Reserved words are settled by the switch; after it come the
    // words that are statements only in the right surroundings, judged by the tokens that follow,
    // and whatever is left is an assignment or a call.
    void ParseStatement(Block& b)
    {
        const Token& t = Peek();
        if (t.Kind != Tok::Name) Fail(ErrExpectedStatement);
        switch (t.Keyword)
        {
        case Kw::Dim:
        case Kw::Global:
        case Kw::Public:
        case Kw::Private:
        {
            StmtPtr s = NewStmt(StmtKind::Dim);
            Next();
            s->Vars = ParseVarList();
            b.push_back(std::move(s));
            return;
        }
        case Kw::Const:
            b.push_back(ParseConst());
            return;
        case Kw::ReDim:
            b.push_back(ParseReDim());
            return;
        case Kw::If:
            b.push_back(ParseIf());
            return;
        case Kw::For:
            b.push_back(ParseFor());
            return;
        case Kw::Do:
            b.push_back(ParseDo());
            return;
        case Kw::While:
            b.push_back(ParseWhile());
            return;
        case Kw::Select:
            b.push_back(ParseSelect());
            return;
        case Kw::GoTo:
        {
            StmtPtr s = NewStmt(StmtKind::GoTo);
            Next();
            s->Label = ParseLabelName();
            b.push_back(std::move(s));
            return;
        }
        case Kw::On:
            b.push_back(ParseOnError());
            return;
        case Kw::Resume:
        {
            StmtPtr s = NewStmt(StmtKind::Resume);
            Next();
            if (AcceptKw(Kw::Next))
                s->Resume = ResumeKind::Next;
            else if (!AtStatementEnd())
            {
                s->Resume = ResumeKind::Label;
                s->Label = ParseLabelName();
                // "Resume 0" does not jump to a line labelled 0; it resumes at the failed
                // statement, so the kind set just above is replaced.
                if (s->Label == "0") s->Resume = ResumeKind::Same;
            }
            b.push_back(std::move(s));
            return;
        }
        case Kw::Exit:
        {
            StmtPtr s = NewStmt(StmtKind::Exit);
            Next();
            if (AcceptKw(Kw::Sub))
                s->Exit = ExitKind::Sub;
            else if (AcceptKw(Kw::Function))
                s->Exit = ExitKind::Function;
            else if (AcceptKw(Kw::For))
                s->Exit = ExitKind::For;
            else if (AcceptKw(Kw::Do))
                s->Exit = ExitKind::Do;
            else
                Fail(ErrInvalidExit);
            b.push_back(std::move(s));
            return;
        }
        case Kw::End:
        {
            // Blocks consume their own closers, so one that arrives here has no matching block
            // open.
            if (AtBlockCloser()) Fail(ErrExpectedStatement);
            b.push_back(NewStmt(StmtKind::End));
            Next();
            return;
        }
        case Kw::Stop:
            b.push_back(NewStmt(StmtKind::Stop));
            Next();
            return;
        case Kw::Call:
        {
            StmtPtr s = NewStmt(StmtKind::Call);
            Next();
            // ParsePostfix takes its first token unseen, so the name has to be checked before the
            // call.
            if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
            s->Target = ParsePostfix();
            b.push_back(std::move(s));
            return;
        }
        case Kw::Let:
        case Kw::Set:
        {
            // Let and Set are only stepped over. Both are read as the plain assignment, and a call
            // after them is an error.
            Next();
            StmtPtr s = ParseNameStatement();
            if (s->Kind != StmtKind::Assign) FailAt(ErrExpectedEquals, s->Line);
            b.push_back(std::move(s));
            return;
        }
        case Kw::None:
            break;
        // For and Do read their own closing words, so a Next or Loop found here has no loop to
        // close and gets an error of its own.
        case Kw::Next:
            Fail(ErrUnexpectedNext);
        case Kw::Loop:
            Fail(ErrLoopWithoutDo);
        default:
            Fail(ErrExpectedStatement);
        }
        if (t.Suffix == 0)
        {
            // "print = 5" assigns to a variable called print. An opening parenthesis does not
            // count against it, as "Print (a) + 1" is a valid Print.
            if (t.Text == "print" && !(Peek(1).Kind == Tok::Equal)) return b.push_back(ParsePrint());
            // With = or ( behind it, the word is a variable, an array or a procedure of the
            // user's; the same test guards Close and GoSub.
            if (t.Text == "open" && Peek(1).Kind != Tok::Equal && Peek(1).Kind != Tok::LParen)
                return b.push_back(ParseOpen());
            if (t.Text == "close" && Peek(1).Kind != Tok::Equal && Peek(1).Kind != Tok::LParen)
                return b.push_back(ParseClose());
            if (t.Text == "line" && AtWord("input", 1)) return b.push_back(ParseLineInput());
            if (t.Text == "gosub" && Peek(1).Kind != Tok::Equal && Peek(1).Kind != Tok::LParen)
            {
                StmtPtr s = NewStmt(StmtKind::GoSub);
                Next();
                s->Label = ParseLabelName();
                return b.push_back(std::move(s));
            }
            // Return stands alone, so it is recognised only when the statement ends right after
            // it; "return = 1" remains an assignment.
            if (t.Text == "return" && (Peek(1).Kind == Tok::Newline || Peek(1).Kind == Tok::Colon ||
                                       Peek(1).Kind == Tok::EndOfText || Peek(1).Keyword == Kw::Else))
            {
                b.push_back(NewStmt(StmtKind::Return));
                Next();
                return;
            }
            // Name is a likely name for a variable or a record, so an =, a ( or a . after it, or
            // nothing at all, leaves it to ParseNameStatement.
            if (t.Text == "name" && Peek(1).Kind != Tok::Equal && Peek(1).Kind != Tok::LParen &&
                Peek(1).Kind != Tok::Dot &&
                !(Peek(1).Kind == Tok::Newline || Peek(1).Kind == Tok::Colon ||
                  Peek(1).Kind == Tok::EndOfText))
                return b.push_back(ParseNameAs());
            if (t.Text == "write" && Peek(1).Kind == Tok::Hash) return b.push_back(ParseWrite());
            if (t.Text == "input" && Peek(1).Kind == Tok::Hash) return b.push_back(ParseInputFile());
            // "Get #1, , x", also "Get 1, , x": a file number and a comma follow the word.
            const bool fileFollows =
                Peek(1).Kind == Tok::Hash || (Peek(1).Kind == Tok::Number && Peek(2).Kind == Tok::Comma);
            if (t.Text == "get" && fileFollows) return b.push_back(ParseGetPut(StmtKind::FileGet));
            if (t.Text == "put" && fileFollows) return b.push_back(ParseGetPut(StmtKind::FilePut));
            if (t.Text == "seek" && fileFollows) return b.push_back(ParseSeek());
            if (t.Text == "debug" && Peek(1).Kind == Tok::Dot && AtWord("print", 2))
            {
                Next(); // "Debug", then Print reads ".Print" as its own word
                StmtPtr s = ParsePrint();
                s->Debug = true;
                return b.push_back(std::move(s));
            }
        }
        b.push_back(ParseNameStatement());
    }

    // Accepts the same two forms of label that ParseLine creates, and returns the text for both,
    // so "100" and "again" are handled alike. That the label exists is not checked here.
    std::string ParseLabelName()
    {
        const Token& t = Next();
        if (t.Kind == Tok::Name && t.Keyword == Kw::None && t.Suffix == 0) return t.Text;
        if (t.Kind == Tok::Number && t.Number.GetType() != Type::Double && t.Suffix == 0) return t.Text;
        FailAt(ErrExpectedIdentifier, t.Line);
    }

    // An assignment or a call, both starting with a name.
    StmtPtr ParseNameStatement()
    {
        const int32_t line = Peek().Line;
        if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedStatement);
        // 0 can stand for "no parenthesis", as a name comes before any argument list and its
        // position is therefore at least 1.
        size_t lastParen = 0;
        ExprPtr target = ParsePostfix(&lastParen);
        // The first = assigns, and those after it compare, because ParseExpr reads them: "a = b =
        // c" stores the result of b = c in a.
        if (Accept(Tok::Equal))
        {
            auto s = std::make_unique<Stmt>();
            s->Kind = StmtKind::Assign;
            s->Line = line;
            s->Target = std::move(target);
            s->A = ParseExpr();
            return s;
        }
        auto s = std::make_unique<Stmt>();
        s->Kind = StmtKind::Call;
        s->Line = line;
        // "Foo" or "Foo (1)" and nothing more: the parentheses were an argument list, and the
        // target is used as it was read.
        if (AtStatementEnd())
        {
            s->Target = std::move(target);
            return s;
        }
        // "Code "G0X0"", "Foo (a + b) * 2, 3": arguments without parentheses. What looked
        // like an argument list in parentheses was the start of the first argument.
        if (target->Kind == ExprKind::Apply && lastParen != 0)
        {
            // Goes back to the last "(" and reads from there again. For "Foo (a + b) * 2, 3" the
            // target was Foo(a + b); its base Foo is kept, the old arguments are dropped, and the
            // loop below reads (a + b) * 2 and then 3.
            m_Pos = lastParen;
            ExprPtr callee = std::move(target->Base);
            target = std::make_unique<Expr>();
            target->Kind = ExprKind::Apply;
            target->Line = line;
            target->Base = std::move(callee);
        }
        else
        {
            // No argument list was read, as in "Foo 1, 2": the whole target is the callee.
            ExprPtr callee = std::move(target);
            target = std::make_unique<Expr>();
            target->Kind = ExprKind::Apply;
            target->Line = line;
            target->Base = std::move(callee);
        }
        do
            target->Args.push_back(ParseExpr());
        while (Accept(Tok::Comma));
        s->Target = std::move(target);
        return s;
    }

    std::vector<VarDecl> ParseVarList()
    {
        std::vector<VarDecl> v;
        do
            v.push_back(ParseVarDecl());
        while (Accept(Tok::Comma));
        return v;
    }

    // Serves Dim, module-level variables and the fields of a Type. "a()" gives an array with no
    // bounds, "a(5)" or "a(1 To 5)" one with bounds.
    VarDecl ParseVarDecl()
    {
        VarDecl d;
        d.Line = Peek().Line;
        const Token& name = ExpectName();
        d.SetName(name);
        if (Accept(Tok::LParen))
        {
            d.IsArray = true;
            if (!Accept(Tok::RParen))
            {
                d.Bounds = ParseBounds();
                Expect(Tok::RParen, ErrExpectedCloseParen);
            }
        }
        d.Type = ParseAsType();
        return d;
    }

    std::vector<BoundSpec> ParseBounds()
    {
        std::vector<BoundSpec> bounds;
        do
        {
            BoundSpec b;
            // The first expression is taken for the upper bound until a To shows that it was the
            // lower one. "5" leaves Lower null, "1 To 5" fills both.
            b.Upper = ParseExpr();
            if (AcceptKw(Kw::To))
            {
                b.Lower = std::move(b.Upper);
                b.Upper = ParseExpr();
            }
            bounds.push_back(std::move(b));
        } while (Accept(Tok::Comma));
        return bounds;
    }

    StmtPtr ParseConst()
    {
        StmtPtr s = NewStmt(StmtKind::Const);
        Next();
        do
        {
            ConstDecl c;
            c.Line = Peek().Line;
            const Token& name = ExpectName();
            c.SetName(name);
            c.Type = ParseAsType();
            // The = has to be consumed here: ParseExpr starts with an operand and would fail on
            // it.
            Expect(Tok::Equal, ErrExpectedEquals);
            // Any expression is accepted; that it is constant is not checked at this point.
            c.Value = ParseExpr();
            s->Consts.push_back(std::move(c));
        } while (Accept(Tok::Comma));
        return s;
    }

    StmtPtr ParseReDim()
    {
        StmtPtr s = NewStmt(StmtKind::ReDim);
        Next();
        if (AtWord("preserve"))
        {
            Next();
            s->Preserve = true;
        }
        do
        {
            ReDimItem item;
            if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
            const Token& name = Next();
            // The name node is built by hand because ParsePostfix would read the bounds as an
            // argument list and fail at To. It also means that only a plain name can be
            // redimensioned, not a member of a record.
            item.Target = std::make_unique<Expr>();
            item.Target->Kind = ExprKind::Name;
            item.Target->Line = name.Line;
            item.Target->Name = name.Text;
            item.Target->Spelling = name.Spelling;
            item.Target->Suffix = name.Suffix;
            Expect(Tok::LParen, ErrExpectedOpenParen);
            item.Bounds = ParseBounds();
            Expect(Tok::RParen, ErrExpectedCloseParen);
            item.Type = ParseAsType();
            s->ReDims.push_back(std::move(item));
        } while (Accept(Tok::Comma));
        return s;
    }

    // Reads both forms. What follows Then decides: the end of the line starts a block that needs
    // End If, anything else, a colon included, is a one-line If.
    StmtPtr ParseIf()
    {
        StmtPtr s = NewStmt(StmtKind::If);
        Next();
        IfBranch first;
        first.Line = s->Line;
        first.Condition = ParseExpr();
        ExpectKw(Kw::Then, ErrExpectedThen);
        if (!At(Tok::Newline) && !At(Tok::EndOfText))
        {
            // One-line If: "If a Then b: c Else d".
            ++m_OneLineIf;
            // While the counter is above 0, Else ends a statement. In "If a Then If b Then c Else
            // d" the inner If takes the Else, as its body is finished first.
            first.Body = ParseOneLineBody();
            s->Branches.push_back(std::move(first));
            if (AcceptKw(Kw::Else))
            {
                s->HasElse = true;
                s->Body = ParseOneLineBody();
            }
            --m_OneLineIf;
            s->EndLine = s->Line;
            return s;
        }
        // A block has lines of its own, where an Else belongs to the block and not to a one-line
        // If around it. The count is therefore set to 0 and put back afterwards; the loops and
        // Select do the same.
        const int32_t savedOneLine = m_OneLineIf;
        m_OneLineIf = 0;
        auto closer = [&]
        {
            return AtKw(Kw::ElseIf) || AtKw(Kw::Else) || AtKw(Kw::EndIf) ||
                   (AtKw(Kw::End) && Peek(1).Keyword == Kw::If);
        };
        // The closer stops at all four words, and the loop below looks at which one it was.
        first.Body = ParseBlockUntil(closer, s->Line);
        s->Branches.push_back(std::move(first));
        for (;;)
        {
            if (AtKw(Kw::ElseIf))
            {
                IfBranch br;
                br.Line = Peek().Line;
                Next();
                br.Condition = ParseExpr();
                ExpectKw(Kw::Then, ErrExpectedThen);
                br.Body = ParseBlockUntil(closer, s->Line);
                s->Branches.push_back(std::move(br));
                continue;
            }
            if (AtKw(Kw::Else))
            {
                Next();
                s->HasElse = true;
                // After Else only End If closes the block. A further Else or ElseIf is not a
                // closer here and fails in ParseStatement.
                s->Body = ParseBlockUntil(
                    [&] { return AtKw(Kw::EndIf) || (AtKw(Kw::End) && Peek(1).Keyword == Kw::If); }, s->Line);
            }
            break;
        }
        s->EndLine = Peek().Line;
        // "EndIf" is one token and "End If" two, so the number of tokens to step over differs.
        if (AcceptKw(Kw::EndIf))
            ;
        else
        {
            Next();
            Next();
        }
        m_OneLineIf = savedOneLine;
        return s;
    }

    // The statements of a one-line If's part, up to Else or the end of the line.
    Block ParseOneLineBody()
    {
        Block b;
        if (At(Tok::Number) && Peek().Number.GetType() != Type::Double)
        {
            // "If x Then 100": a jump to the line labelled 100.
            StmtPtr s = NewStmt(StmtKind::GoTo);
            s->Label = Next().Text;
            b.push_back(std::move(s));
            return b;
        }
        for (;;)
        {
            // Colons may stand before the first statement, between two, and before Else.
            while (Accept(Tok::Colon))
                ;
            if (At(Tok::Newline) || At(Tok::EndOfText) || AtKw(Kw::Else)) break;
            ParseStatement(b);
            // Without this test "If a Then b c" style leftovers would be read as a new statement,
            // since the loop starts over at the cursor.
            if (!AtStatementEnd()) Fail(ErrExpectedEndOfStatement);
        }
        return b;
    }

    // Target is the loop variable, A the start, B the limit and C the step, which stays null when
    // no Step is written.
    StmtPtr ParseFor()
    {
        StmtPtr s = NewStmt(StmtKind::For);
        Next();
        if (AtWord("each")) Fail(ErrSyntax);
        const Token& name = ExpectName();
        s->Target = std::make_unique<Expr>();
        s->Target->Kind = ExprKind::Name;
        s->Target->Line = name.Line;
        s->Target->Name = name.Text;
        s->Target->Spelling = name.Spelling;
        s->Target->Suffix = name.Suffix;
        Expect(Tok::Equal, ErrExpectedEquals);
        s->A = ParseExpr();
        ExpectKw(Kw::To, ErrExpectedTo);
        s->B = ParseExpr();
        if (AcceptKw(Kw::Step)) s->C = ParseExpr();
        const int32_t savedOneLine = m_OneLineIf;
        m_OneLineIf = 0;
        // The body ends at a Next of its own, or when an inner loop's Next has a comma and names
        // this loop as well.
        s->Body = ParseBlockUntil([&] { return AtKw(Kw::Next) || m_PendingNext; }, s->Line);
        m_OneLineIf = savedOneLine;
        s->EndLine = Peek().Line;
        // In "Next j, i" the inner loop reads Next and j, sees the comma and sets the flag. This
        // loop finds it set, clears it, steps over the comma and then reads i below; a second
        // comma would set the flag again for the loop outside.
        if (m_PendingNext)
        {
            // "Next j, i": this loop closes at ", i".
            m_PendingNext = false;
            Next();
        }
        else
            Next();
        if (At(Tok::Name) && Peek().Keyword == Kw::None)
        {
            const Token& n = Next();
            // The name after Next may be left out, but when present it must be this loop's
            // variable, which catches loops closed in the wrong order.
            if (n.Text != name.Text) FailAt(ErrInvalidForVariable, n.Line);
            if (At(Tok::Comma)) m_PendingNext = true;
        }
        return s;
    }

    // A test after Do goes into Pre and A, a test after Loop into Post and B; with neither, the
    // loop has no condition.
    StmtPtr ParseDo()
    {
        StmtPtr s = NewStmt(StmtKind::Do);
        Next();
        if (AcceptKw(Kw::While))
            s->Pre = LoopTest::While, s->A = ParseExpr();
        else if (AcceptKw(Kw::Until))
            s->Pre = LoopTest::Until, s->A = ParseExpr();
        const int32_t savedOneLine = m_OneLineIf;
        m_OneLineIf = 0;
        s->Body = ParseBlockUntil([&] { return AtKw(Kw::Loop); }, s->Line);
        m_OneLineIf = savedOneLine;
        s->EndLine = Peek().Line;
        Next();
        if (AcceptKw(Kw::While))
            s->Post = LoopTest::While, s->B = ParseExpr();
        else if (AcceptKw(Kw::Until))
            s->Post = LoopTest::Until, s->B = ParseExpr();
        // Both tests can be read but only one is allowed. The error is given for the Loop line,
        // where the second one stands.
        if (s->Pre != LoopTest::None && s->Post != LoopTest::None)
            FailAt(ErrExpectedEndOfStatement, s->EndLine);
        return s;
    }

    StmtPtr ParseWhile()
    {
        StmtPtr s = NewStmt(StmtKind::While);
        Next();
        s->A = ParseExpr();
        const int32_t savedOneLine = m_OneLineIf;
        m_OneLineIf = 0;
        s->Body = ParseBlockUntil([&] { return AtKw(Kw::Wend); }, s->Line);
        m_OneLineIf = savedOneLine;
        s->EndLine = Peek().Line;
        Next();
        return s;
    }

    StmtPtr ParseSelect()
    {
        StmtPtr s = NewStmt(StmtKind::Select);
        Next();
        ExpectKw(Kw::Case, ErrExpectedCase);
        s->A = ParseExpr();
        EndStatement();
        const int32_t savedOneLine = m_OneLineIf;
        m_OneLineIf = 0;
        SkipSeparators();
        auto closer = [&] { return AtKw(Kw::Case) || (AtKw(Kw::End) && Peek(1).Keyword == Kw::Select); };
        // Each round starts on Case, because the body's closer stops only at Case or "End Select".
        // Before the first Case nothing but separators may stand, and a Select without any Case is
        // accepted.
        while (!(AtKw(Kw::End) && Peek(1).Keyword == Kw::Select))
        {
            // Needed for a Select with no Case at all; after a Case, ParseBlockUntil reports the
            // missing end.
            if (At(Tok::EndOfText)) FailAt(ErrExpectedEnd, s->Line);
            CaseClause c;
            c.Line = Peek().Line;
            ExpectKw(Kw::Case, ErrExpectedCase);
            if (AcceptKw(Kw::Else))
                c.IsElse = true;
            else
            {
                do
                    c.Items.push_back(ParseCaseItem());
                while (Accept(Tok::Comma));
            }
            c.Body = ParseBlockUntil(closer, s->Line);
            s->Cases.push_back(std::move(c));
        }
        m_OneLineIf = savedOneLine;
        s->EndLine = Peek().Line;
        Next();
        Next();
        return s;
    }

    // Reads one of the forms "Is < 5", "1 To 5" and "7". ParseExpr stops at To and at commas, as
    // neither is an operator to Precedence.
    CaseItem ParseCaseItem()
    {
        CaseItem item;
        if (AcceptKw(Kw::Is))
        {
            item.Kind = CaseKind::Is;
            switch (Next().Kind)
            {
            case Tok::Equal:
                item.Compare = BinaryOp::Eq;
                break;
            case Tok::NotEqual:
                item.Compare = BinaryOp::Ne;
                break;
            case Tok::Less:
                item.Compare = BinaryOp::Lt;
                break;
            case Tok::LessEqual:
                item.Compare = BinaryOp::Le;
                break;
            case Tok::Greater:
                item.Compare = BinaryOp::Gt;
                break;
            case Tok::GreaterEqual:
                item.Compare = BinaryOp::Ge;
                break;
            default:
                // Next has already moved past the wrong token, so its line is found one position
                // back. Is was consumed before, so m_Pos is at least 1.
                FailAt(ErrSyntax, m_Tokens[m_Pos - 1].Line);
            }
            item.A = ParseExpr();
            return item;
        }
        item.A = ParseExpr();
        if (AcceptKw(Kw::To))
        {
            item.Kind = CaseKind::Range;
            item.B = ParseExpr();
        }
        return item;
    }

    StmtPtr ParseOnError()
    {
        StmtPtr s = NewStmt(StmtKind::OnError);
        Next();
        if (!AtWord("error")) Fail(ErrSyntax);
        Next();
        if (AcceptKw(Kw::Resume))
        {
            ExpectKw(Kw::Next, ErrSyntax);
            s->OnError = OnErrorKind::ResumeNext;
            return s;
        }
        ExpectKw(Kw::GoTo, ErrSyntax);
        s->Label = ParseLabelName();
        // "On Error GoTo 0" switches the handling off, so a line labelled 0 cannot serve as a
        // handler.
        s->OnError = s->Label == "0" ? OnErrorKind::Off : OnErrorKind::GoTo;
        return s;
    }

    // Entered on Print itself, or on the dot of Debug.Print after ParseStatement has stepped over
    // Debug.
    StmtPtr ParsePrint()
    {
        StmtPtr s = NewStmt(StmtKind::Print);
        Accept(Tok::Dot); // Debug.Print
        Next();
        if (Accept(Tok::Hash))
        {
            s->File = ParseExpr();
            // "Print #1" may end here, with no items; otherwise a comma must part the file number
            // from them.
            if (!AtStatementEnd()) Expect(Tok::Comma, ErrSyntax);
        }
        while (!AtStatementEnd())
        {
            PrintItem item;
            // An item may consist of a separator alone, with a null Value, so "Print , a" works.
            // "Print a; b;" gives two items and keeps the ; of the last one. Every round consumes
            // an expression or a separator, so the loop ends.
            if (!At(Tok::Semicolon) && !At(Tok::Comma)) item.Value = ParseExpr();
            if (Accept(Tok::Semicolon))
                item.Separator = ';';
            else if (Accept(Tok::Comma))
                item.Separator = ',';
            else if (!AtStatementEnd())
                Fail(ErrExpectedEndOfStatement);
            s->Items.push_back(std::move(item));
        }
        return s;
    }

    // A holds the file name, B the file number and C the record length. The clauses must come in
    // this order: For, Access, Shared or Lock, As, Len.
    StmtPtr ParseOpen()
    {
        StmtPtr s = NewStmt(StmtKind::Open);
        Next();
        s->A = ParseExpr();
        ExpectKw(Kw::For, ErrSyntax);
        if (AtWord("input"))
            s->Mode = FileMode::Input;
        else if (AtWord("output"))
            s->Mode = FileMode::Output;
        else if (AtWord("append"))
            s->Mode = FileMode::Append;
        else if (AtWord("binary"))
            s->Mode = FileMode::Binary;
        else if (AtWord("random"))
            s->Mode = FileMode::Random;
        else
            Fail(ErrBadFileMode);
        Next();
        if (AtWord("access"))
        {
            Next();
            s->Access = ParseReadWrite();
        }
        // Locks keep other programs of a desktop out; nothing here shares the files.
        if (AtWord("shared"))
            Next();
        else if (AtWord("lock"))
        {
            Next();
            // The clause is checked for its form and the result is dropped.
            ParseReadWrite();
        }
        ExpectKw(Kw::As, ErrSyntax);
        Accept(Tok::Hash);
        s->B = ParseExpr();
        // "Len = n": a random file's record length, which a binary or sequential file has no
        // use for.
        if (AtWord("len"))
        {
            Next();
            Expect(Tok::Equal, ErrExpectedEquals);
            s->C = ParseExpr();
        }
        return s;
    }

    // "Read", "Write" or "Read Write" of an Open's Access or Lock clause.
    uint8_t ParseReadWrite()
    {
        // AccessAny doubles as "no word read yet", so an empty clause is an error. Read has to
        // come first: after "Write Read" the second word is left over and the caller fails on it.
        uint8_t access = AccessAny;
        if (AtWord("read"))
        {
            Next();
            access |= AccessRead;
        }
        if (AtWord("write"))
        {
            Next();
            access |= AccessWrite;
        }
        if (access == AccessAny) Fail(ErrSyntax);
        return access;
    }

    // Get #n, [position], variable and Put #n, [position], value; the file's "#" may
    // be left out, as may the position (the commas stay).
    StmtPtr ParseGetPut(StmtKind kind)
    {
        StmtPtr s = NewStmt(kind);
        Next();
        Accept(Tok::Hash);
        s->File = ParseExpr();
        Expect(Tok::Comma, ErrSyntax);
        // A stays null when the position is left out, as in "Get #1, , x", where the second comma
        // follows at once.
        if (!At(Tok::Comma)) s->A = ParseExpr();
        Expect(Tok::Comma, ErrSyntax);
        // Get needs something to store into, so it takes only a name and its members or elements;
        // Put takes any expression as its value.
        if (kind == StmtKind::FileGet)
        {
            if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
            s->Target = ParsePostfix();
        }
        else
            s->Target = ParseExpr();
        return s;
    }

    // Seek #n, position.
    StmtPtr ParseSeek()
    {
        StmtPtr s = NewStmt(StmtKind::FileSeek);
        Next();
        Accept(Tok::Hash);
        s->File = ParseExpr();
        Expect(Tok::Comma, ErrSyntax);
        s->A = ParseExpr();
        return s;
    }

    // Name old As new: a call of the library's renaming function.
    StmtPtr ParseNameAs()
    {
        StmtPtr s = NewStmt(StmtKind::Call);
        Next();
        auto callee = std::make_unique<Expr>();
        callee->Kind = ExprKind::Name;
        callee->Line = s->Line;
        // The parentheses keep this name apart from anything a program can declare, since the
        // tokens of a name do not contain them. A user's own procedure called Name is thus not
        // called by mistake.
        callee->Name = "(name)";
        callee->Spelling = "Name";
        auto target = std::make_unique<Expr>();
        target->Kind = ExprKind::Apply;
        target->Line = s->Line;
        target->Base = std::move(callee);
        target->Args.push_back(ParseExpr());
        ExpectKw(Kw::As, ErrSyntax);
        target->Args.push_back(ParseExpr());
        s->Target = std::move(target);
        return s;
    }

    // Close without a list leaves Files empty; the # before each number may be left out.
    StmtPtr ParseClose()
    {
        StmtPtr s = NewStmt(StmtKind::Close);
        Next();
        while (!AtStatementEnd())
        {
            Accept(Tok::Hash);
            s->Files.push_back(ParseExpr());
            if (!Accept(Tok::Comma)) break;
        }
        return s;
    }

    // Write #n, a, b: the values as one line of comma-separated fields.
    StmtPtr ParseWrite()
    {
        StmtPtr s = NewStmt(StmtKind::Write);
        Next();
        Expect(Tok::Hash, ErrSyntax);
        s->File = ParseExpr();
        if (AtStatementEnd()) return s;
        Expect(Tok::Comma, ErrSyntax);
        while (!AtStatementEnd())
        {
            PrintItem item;
            item.Value = ParseExpr();
            s->Items.push_back(std::move(item));
            // A comma and a semicolon mean the same here, so the separator is not recorded, unlike
            // in ParsePrint.
            if (!Accept(Tok::Comma) && !Accept(Tok::Semicolon)) break;
        }
        return s;
    }

    // Input #n, a, b: the next fields of the file into the variables.
    StmtPtr ParseInputFile()
    {
        StmtPtr s = NewStmt(StmtKind::InputFile);
        Next();
        Expect(Tok::Hash, ErrSyntax);
        s->File = ParseExpr();
        Expect(Tok::Comma, ErrSyntax);
        do
        {
            if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
            // Files holds the variables to fill in this statement, not file numbers as in Close;
            // the file number is in File.
            s->Files.push_back(ParsePostfix());
        } while (Accept(Tok::Comma));
        return s;
    }

    StmtPtr ParseLineInput()
    {
        StmtPtr s = NewStmt(StmtKind::LineInput);
        // Two words are stepped over: line and input, both already checked by ParseStatement.
        Next();
        Next();
        Expect(Tok::Hash, ErrSyntax);
        s->File = ParseExpr();
        Expect(Tok::Comma, ErrSyntax);
        if (!At(Tok::Name) || Peek().Keyword != Kw::None) Fail(ErrExpectedIdentifier);
        s->Target = ParsePostfix();
        return s;
    }

    // ---------------------------------------------------------------------------
    // Expressions, by precedence climbing. Binding strength, weakest first:
    // Imp, Eqv, Xor, Or, And, Not, comparisons, &, + -, Mod, \, * /, unary -, ^.
    // ---------------------------------------------------------------------------
    static int Precedence(const Token& t, BinaryOp& op)
    {
        // Gives 0 for a token that is no binary operator, and op is then not set. Levels 6 and 13
        // are free of binary operators: Not and the unary minus take their place there through the
        // limits used in ParseUnary.
        switch (t.Kind)
        {
        case Tok::Caret:
            op = BinaryOp::Pow;
            return 14;
        case Tok::Star:
            op = BinaryOp::Mul;
            return 12;
        case Tok::Slash:
            op = BinaryOp::Div;
            return 12;
        case Tok::Backslash:
            op = BinaryOp::IntDiv;
            return 11;
        case Tok::Plus:
            op = BinaryOp::Add;
            return 9;
        case Tok::Minus:
            op = BinaryOp::Sub;
            return 9;
        case Tok::Ampersand:
            op = BinaryOp::Concat;
            return 8;
        case Tok::Equal:
            op = BinaryOp::Eq;
            return 7;
        case Tok::NotEqual:
            op = BinaryOp::Ne;
            return 7;
        case Tok::Less:
            op = BinaryOp::Lt;
            return 7;
        case Tok::LessEqual:
            op = BinaryOp::Le;
            return 7;
        case Tok::Greater:
            op = BinaryOp::Gt;
            return 7;
        case Tok::GreaterEqual:
            op = BinaryOp::Ge;
            return 7;
        case Tok::Name:
            switch (t.Keyword)
            {
            case Kw::Mod:
                op = BinaryOp::Mod;
                return 10;
            case Kw::Like:
                op = BinaryOp::Like;
                return 7;
            case Kw::And:
                op = BinaryOp::And;
                return 5;
            case Kw::Or:
                op = BinaryOp::Or;
                return 4;
            case Kw::Xor:
                op = BinaryOp::Xor;
                return 3;
            case Kw::Eqv:
                op = BinaryOp::Eqv;
                return 2;
            case Kw::Imp:
                op = BinaryOp::Imp;
                return 1;
            default:
                return 0;
            }
        default:
            return 0;
        }
    }

    ExprPtr MakeNode(ExprKind kind, int32_t line)
    {
        auto e = std::make_unique<Expr>();
        e->Kind = kind;
        e->Line = line;
        return e;
    }

    // Measures the height of the finished tree, which DepthGuard cannot see: "1 + 1 + 1" is built
    // in a loop without recursion, yet each + adds a level, and code that walks the tree
    // recursively would feel it. Call it once the children are attached.
    void SetDepth(Expr& e)
    {
        int d = 0;
        if (e.Base) d = e.Base->Depth;
        if (e.Right) d = std::max(d, e.Right->Depth);
        for (const ExprPtr& a : e.Args)
            d = std::max(d, a->Depth);
        e.Depth = d + 1;
        if (e.Depth > MaxExprDepth) FailAt(ErrTooComplex, e.Line);
    }

    // Counts how deep the parser itself has recursed, for as long as the guard lives. ParseExpr
    // and ParseUnary each hold one, so a pair of parentheses costs two levels.
    struct DepthGuard
    {
        explicit DepthGuard(Parser& p) : P(p)
        {
            if (++P.m_ExprDepth > MaxExprDepth) P.Fail(ErrTooComplex);
        }
        ~DepthGuard() { --P.m_ExprDepth; }
        Parser& P;
    };

    // Reads operators of at least minPrec and stops, without an error, at the first token that is
    // no such operator. Callers rely on this to find Then, To, a comma or a closing parenthesis at
    // the cursor.
    ExprPtr ParseExpr(int minPrec = 1)
    {
        DepthGuard guard(*this);
        ExprPtr left = ParseUnary();
        for (;;)
        {
            BinaryOp op{};
            const int prec = Precedence(Peek(), op);
            if (prec == 0 || prec < minPrec) return left;
            const int32_t line = Next().Line;
            // Asking for prec + 1 makes equal operators group from the left. In 10 - 4 - 3 the
            // right side stops at the second minus, so the tree is (10 - 4) - 3; likewise 2 ^ 3 ^
            // 2 is (2 ^ 3) ^ 2.
            ExprPtr right = ParseExpr(prec + 1);
            ExprPtr node = MakeNode(ExprKind::Binary, line);
            node->Bin = op;
            node->Base = std::move(left);
            node->Right = std::move(right);
            SetDepth(*node);
            left = std::move(node);
        }
    }

    ExprPtr ParseUnary()
    {
        DepthGuard guard(*this);
        const Token& t = Peek();
        if (t.Kind == Tok::Minus || (t.Kind == Tok::Name && t.Keyword == Kw::Not))
        {
            const bool isNot = t.Kind != Tok::Minus;
            const int32_t line = Next().Line;
            ExprPtr node = MakeNode(ExprKind::Unary, line);
            node->Un = isNot ? UnaryOp::Not : UnaryOp::Neg;
            // "-2 ^ 2" is -(2 ^ 2); "Not a = b" is Not (a = b).
            node->Base = ParseExpr(isNot ? 7 : 14);
            SetDepth(*node);
            return node;
        }
        if (t.Kind == Tok::Plus)
        {
            Next();
            // A unary plus binds like the minus but leaves no node: the operand is returned
            // unchanged.
            return ParseExpr(14);
        }
        return ParsePrimary();
    }

    ExprPtr ParsePrimary()
    {
        const Token& t = Peek();
        switch (t.Kind)
        {
        case Tok::Number:
        case Tok::Date:
        {
            // Date tokens carry their value in Number as well, so both kinds share this branch.
            ExprPtr e = MakeNode(ExprKind::Literal, t.Line);
            e->Literal = t.Number;
            Next();
            return e;
        }
        case Tok::Text:
        {
            ExprPtr e = MakeNode(ExprKind::Literal, t.Line);
            e->Literal = Value::String(t.Text);
            Next();
            return e;
        }
        case Tok::LParen:
        {
            const int32_t line = Next().Line;
            // The parentheses keep a node of their own, so "(x)" can still be told from "x" in the
            // tree.
            ExprPtr e = MakeNode(ExprKind::Paren, line);
            e->Base = ParseExpr();
            Expect(Tok::RParen, ErrExpectedCloseParen);
            SetDepth(*e);
            return e;
        }
        case Tok::Name:
            if (t.Keyword == Kw::True || t.Keyword == Kw::False)
            {
                ExprPtr e = MakeNode(ExprKind::Literal, t.Line);
                e->Literal = Value::Boolean(t.Keyword == Kw::True);
                Next();
                return e;
            }
            // Other reserved words cannot start an expression and go on to the failure below.
            if (t.Keyword == Kw::None) return ParsePostfix();
            break;
        default:
            break;
        }
        Fail(ErrExpectedExpression);
    }

    // name, name(args), name.member and their chains. lastParen gets the position of
    // the last argument list's "(" when the expression ends with one.
    ExprPtr ParsePostfix(size_t* lastParen = nullptr)
    {
        // Takes the token without looking at it, so callers make sure first that it is a name and
        // not a reserved word.
        const Token& t = Next();
        ExprPtr e = MakeNode(ExprKind::Name, t.Line);
        e->Name = t.Text;
        e->Spelling = t.Spelling;
        e->Suffix = t.Suffix;
        for (;;)
        {
            if (At(Tok::LParen))
            {
                if (lastParen) *lastParen = m_Pos;
                const int32_t line = Next().Line;
                // A call and an array element look the same, "a(1)", and both become Apply; the
                // parser does not know what the name stands for.
                ExprPtr call = MakeNode(ExprKind::Apply, line);
                call->Base = std::move(e);
                if (!Accept(Tok::RParen))
                {
                    do
                    {
                        // An extra level on top of those of ParseExpr, so nested argument lists
                        // reach the limit sooner than nested parentheses.
                        DepthGuard guard(*this);
                        call->Args.push_back(ParseExpr());
                    } while (Accept(Tok::Comma));
                    Expect(Tok::RParen, ErrExpectedCloseParen);
                }
                SetDepth(*call);
                e = std::move(call);
                continue;
            }
            if (At(Tok::Dot))
            {
                const int32_t line = Next().Line;
                // Only the kind is tested, so a reserved word may be a member name: "item.Next" is
                // accepted.
                if (!At(Tok::Name)) Fail(ErrExpectedIdentifier);
                const Token& m = Next();
                ExprPtr member = MakeNode(ExprKind::Member, line);
                member->Name = m.Text;
                member->Spelling = m.Spelling;
                member->Base = std::move(e);
                SetDepth(*member);
                e = std::move(member);
                // A member after the list means that the expression no longer ends with it:
                // "a(1).b" reports 0, "a(1)(2)" the second parenthesis.
                if (lastParen) *lastParen = 0;
                continue;
            }
            return e;
        }
    }

    std::vector<Token>& m_Tokens;
    // Index of the current token, which stays below the size of m_Tokens.
    size_t m_Pos = 0;
    int m_ExprDepth = 0;
    int m_BlockDepth = 0;
    // Number of one-line Ifs around the cursor whose bodies are being read, 0 inside any block
    // that they contain.
    int32_t m_OneLineIf = 0;
    // Set while the cursor is on the comma of "Next j, i", and cleared by the For loop that this
    // comma closes. If no such loop is open, the next statement starts on the comma and fails.
    bool m_PendingNext = false;
};

} // namespace

// Throws CompileError at the first failure, so a returned tree is complete. The token list may
// come back one EndOfText longer.
ModuleAst Parse(std::vector<Token>& tokens)
{
    Parser p(tokens);
    return p.ParseModule();
}

} // namespace basic
