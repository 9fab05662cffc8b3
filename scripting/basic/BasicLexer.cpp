/*
 * Cuts the source text of a module into tokens for the compiler in one pass from left to right. A
 * loop hands the character at the current position to the reader for its kind, and each reader
 * moves the position past what it took and appends at most one token. Line breaks become tokens
 * too, but blank lines, comments and continued lines leave none. The first error stops the pass
 * and is reported with its line; tokens already appended stay in the caller's vector, so they are
 * of use only after a success.
 */
#include "scripting/basic/BasicLexer.h"

#include "scripting/basic/BasicErrors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace basic
{

namespace
{
struct KeywordEntry
{
    // In lower case, since the lookup compares bytes exactly.
    std::string_view Word;
    Kw Keyword;
};

// Sorted by word.
constexpr std::array Keywords = {
    KeywordEntry{"and", Kw::And},         KeywordEntry{"as", Kw::As},
    KeywordEntry{"byref", Kw::ByRef},     KeywordEntry{"byval", Kw::ByVal},
    KeywordEntry{"call", Kw::Call},       KeywordEntry{"case", Kw::Case},
    KeywordEntry{"const", Kw::Const},     KeywordEntry{"dim", Kw::Dim},
    KeywordEntry{"do", Kw::Do},           KeywordEntry{"else", Kw::Else},
    KeywordEntry{"elseif", Kw::ElseIf},   KeywordEntry{"end", Kw::End},
    KeywordEntry{"endif", Kw::EndIf},     KeywordEntry{"eqv", Kw::Eqv},
    KeywordEntry{"exit", Kw::Exit},       KeywordEntry{"false", Kw::False},
    KeywordEntry{"for", Kw::For},         KeywordEntry{"function", Kw::Function},
    KeywordEntry{"global", Kw::Global},   KeywordEntry{"goto", Kw::GoTo},
    KeywordEntry{"if", Kw::If},           KeywordEntry{"imp", Kw::Imp},
    KeywordEntry{"is", Kw::Is},           KeywordEntry{"let", Kw::Let},
    KeywordEntry{"like", Kw::Like},       KeywordEntry{"loop", Kw::Loop},
    KeywordEntry{"mod", Kw::Mod},         KeywordEntry{"next", Kw::Next},
    KeywordEntry{"not", Kw::Not},         KeywordEntry{"on", Kw::On},
    KeywordEntry{"option", Kw::Option},   KeywordEntry{"or", Kw::Or},
    KeywordEntry{"private", Kw::Private}, KeywordEntry{"public", Kw::Public},
    KeywordEntry{"redim", Kw::ReDim},     KeywordEntry{"rem", Kw::Rem},
    KeywordEntry{"resume", Kw::Resume},   KeywordEntry{"select", Kw::Select},
    KeywordEntry{"set", Kw::Set},         KeywordEntry{"step", Kw::Step},
    KeywordEntry{"stop", Kw::Stop},       KeywordEntry{"sub", Kw::Sub},
    KeywordEntry{"then", Kw::Then},       KeywordEntry{"to", Kw::To},
    KeywordEntry{"true", Kw::True},       KeywordEntry{"type", Kw::Type},
    KeywordEntry{"until", Kw::Until},     KeywordEntry{"wend", Kw::Wend},
    KeywordEntry{"while", Kw::While},     KeywordEntry{"xor", Kw::Xor},
};

// Expects a word already in lower case and searches by halves, so a keyword added out of
// alphabetical order may be taken for an ordinary name.
Kw KeywordOf(std::string_view lower)
{
    auto it = std::lower_bound(Keywords.begin(), Keywords.end(), lower,
                               [](const KeywordEntry& e, std::string_view w) { return e.Word < w; });
    return (it != Keywords.end() && it->Word == lower) ? it->Keyword : Kw::None;
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Answers 99 for anything that is no digit, which is above every radix, so one "less than the
// radix" test both recognises a digit and ends a number.
int DigitValue(char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Holds the state of one pass: the position, the line and whether the next token starts a line.
// The readers return 0 or an error number, and those that may decline answer false without having
// moved the position.
class Lexer
{
  public:
    // Keeps a view of the text and a reference to the vector, so both must outlive the lexer.
    Lexer(std::string_view text, int32_t firstLine, std::vector<Token>& out)
        : m_Text(text), m_Line(firstLine), m_Out(out)
    {
    }

    bool Run(LexError& error)
    {
        while (m_Pos < m_Text.size())
        {
            // Each step that returns 0 must have moved the position forward, or this loop would
            // not end.
            if (int err = Step())
            {
                error = {err, m_Line};
                return false;
            }
        }
        // Ends a last line that has no line break of its own, so the tokens always finish with a
        // Newline unless there are none.
        NewLine();
        return true;
    }

  private:
    // The order of the tests matters: continuation, prefixed numbers and dates are tried before
    // the operators, which would otherwise take their first character as a token of its own.
    int Step()
    {
        const char c = m_Text[m_Pos];
        if (c == ' ' || c == '\t') return ++m_Pos, 0;
        if (c == '\n' || c == '\r')
        {
            // A carriage return with a line feed is one line break; counting it twice would shift
            // every later line number.
            if (c == '\r' && m_Pos + 1 < m_Text.size() && m_Text[m_Pos + 1] == '\n') ++m_Pos;
            ++m_Pos;
            // Before the line count goes up, so the Newline carries the number of the line it
            // ends. The flag is set after it, because Emit clears the flag.
            NewLine();
            ++m_Line;
            m_LineStart = true;
            return 0;
        }
        if (c == '\'') return SkipComment(), 0;
        // An underscore that continues no line falls through to the operators and is an invalid
        // character there, as no name starts with one.
        if (c == '_' && ContinuesLine()) return 0;
        if (IsAlpha(c)) return LexName();
        // ".5" is a number, while a point without a digit after it is the Dot operator.
        if (IsDigit(c) || (c == '.' && m_Pos + 1 < m_Text.size() && IsDigit(m_Text[m_Pos + 1])))
            return LexNumber();
        if (c == '"') return LexString();
        // "&H1F" and "&O17" are numbers only if a digit of their radix follows the letter. In
        // "&Host" the "o" is no such digit, so the "&" stays an operator.
        if (c == '&' && m_Pos + 2 < m_Text.size())
        {
            const char k = LowerAscii(m_Text[m_Pos + 1]);
            const char d = m_Text[m_Pos + 2];
            if ((k == 'h' && DigitValue(d) < 16) || (k == 'o' && DigitValue(d) < 8))
                return LexPrefixed(k == 'h' ? 16 : 8);
        }
        if (c == '#' && LexDate()) return 0;
        return LexOperator();
    }

    // "#3/5/2024#", "#2024-03-05#", "#14:30:00#", "#3/5/2024 2:30 PM#": a date written
    // month first whatever the desktop's order. A "#" whose text up to the next "#" on
    // the line reads as no date is a file number's.
    bool LexDate()
    {
        // Works on a local index, so a refusal leaves the position on the "#" and LexOperator can
        // take it. "#1, x" has no second "#" on its line and is refused here.
        size_t end = m_Pos + 1;
        while (end < m_Text.size() && m_Text[end] != '#' && m_Text[end] != '\n' && m_Text[end] != '\r')
            ++end;
        if (end >= m_Text.size() || m_Text[end] != '#') return false;
        double serial = 0;
        if (!ParseDate(m_Text.substr(m_Pos + 1, end - m_Pos - 1), serial)) return false;
        Token& t = Emit(Tok::Date);
        // The text keeps both "#" signs; only what stands between them was given to ParseDate.
        t.Text = std::string(m_Text.substr(m_Pos, end + 1 - m_Pos));
        t.Number = Value::Date(serial);
        m_Pos = end + 1;
        return true;
    }

    // The reference points into the vector and holds only until the next token is appended, so
    // callers fill in the token at once.
    Token& Emit(Tok kind)
    {
        Token& t = m_Out.emplace_back();
        t.Kind = kind;
        t.Line = m_Line;
        t.LineStart = m_LineStart;
        // Only the first token of a line carries the mark; those after a colon or on a continued
        // line do not.
        m_LineStart = false;
        return t;
    }

    void NewLine()
    {
        // The only place that emits a Newline, and it never puts two in a row, so blank and
        // comment lines add nothing.
        if (!m_Out.empty() && m_Out.back().Kind != Tok::Newline) Emit(Tok::Newline);
    }

    void SkipComment()
    {
        // Stops before the line break, which Step then handles as the end of the line.
        while (m_Pos < m_Text.size() && m_Text[m_Pos] != '\n' && m_Text[m_Pos] != '\r')
            ++m_Pos;
    }

    // " _" at the end of a line: the next line goes on this statement.
    bool ContinuesLine()
    {
        // Needs a blank before the underscore. One that touches a name, as in "a_", never gets
        // here, since LexName has taken it as part of the name.
        if (m_Pos > 0 && m_Text[m_Pos - 1] != ' ' && m_Text[m_Pos - 1] != '\t') return false;
        size_t p = m_Pos + 1;
        while (p < m_Text.size() && (m_Text[p] == ' ' || m_Text[p] == '\t'))
            ++p;
        // Anything but blanks between the underscore and the line break, even a comment, means
        // this is no continuation.
        if (p < m_Text.size() && m_Text[p] != '\n' && m_Text[p] != '\r') return false;
        if (p < m_Text.size() && m_Text[p] == '\r' && p + 1 < m_Text.size() && m_Text[p + 1] == '\n') ++p;
        // Counts the line for later error messages but leaves the line-start flag alone, as the
        // statement goes on. At the end of the text there is no line to count.
        if (p < m_Text.size()) ++p, ++m_Line;
        m_Pos = p;
        return true;
    }

    int LexName()
    {
        const size_t start = m_Pos;
        while (m_Pos < m_Text.size() &&
               (IsAlpha(m_Text[m_Pos]) || IsDigit(m_Text[m_Pos]) || m_Text[m_Pos] == '_'))
            ++m_Pos;
        const std::string_view spelling = m_Text.substr(start, m_Pos - start);
        if (spelling.size() > MaxNameLength) return ErrIdentifierTooLong;
        std::string lower(spelling);
        for (char& ch : lower)
            ch = LowerAscii(ch);
        const Kw kw = KeywordOf(lower);
        // Checked before a token is emitted, so the comment leaves no trace. Only the whole word
        // counts: "remark" is an ordinary name.
        if (kw == Kw::Rem) return SkipComment(), 0;
        Token& t = Emit(Tok::Name);
        t.Keyword = kw;
        t.Spelling = spelling;
        t.Text = std::move(lower);
        // Keywords take no suffix, so the sign after one is left to be read as a token of its own.
        if (kw == Kw::None && m_Pos < m_Text.size())
        {
            const char s = m_Text[m_Pos];
            if (s == '%' || s == '&' || s == '!' || s == '#' || s == '$')
            {
                // "a&" is a Long name, but "a &H10" and "a & b" are not.
                const bool hexAfter =
                    s == '&' && m_Pos + 1 < m_Text.size() &&
                    (LowerAscii(m_Text[m_Pos + 1]) == 'h' || LowerAscii(m_Text[m_Pos + 1]) == 'o');
                // With "a&H10" the "&" is left in place, and the next step reads "&H10" as a
                // number.
                if (!hexAfter) t.Suffix = s, ++m_Pos;
            }
        }
        return 0;
    }

    // Finds the extent of the number first, then its value, then the type from the suffix or,
    // without one, from the size. A sign is never part of it, so only upper limits are checked
    // below.
    int LexNumber()
    {
        const size_t start = m_Pos;
        bool isFloat = false;
        while (m_Pos < m_Text.size() && IsDigit(m_Text[m_Pos]))
            ++m_Pos;
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == '.')
        {
            isFloat = true;
            ++m_Pos;
            while (m_Pos < m_Text.size() && IsDigit(m_Text[m_Pos]))
                ++m_Pos;
        }
        if (m_Pos < m_Text.size() && (LowerAscii(m_Text[m_Pos]) == 'e' || LowerAscii(m_Text[m_Pos]) == 'd'))
        {
            size_t p = m_Pos + 1;
            if (p < m_Text.size() && (m_Text[p] == '+' || m_Text[p] == '-')) ++p;
            // The exponent is taken only if a digit follows. In "1e+" the position stays on the
            // "e", and the check for a letter after the number rejects it.
            if (p < m_Text.size() && IsDigit(m_Text[p]))
            {
                isFloat = true;
                m_Pos = p;
                while (m_Pos < m_Text.size() && IsDigit(m_Text[m_Pos]))
                    ++m_Pos;
            }
        }
        std::string digits(m_Text.substr(start, m_Pos - start));
        char suffix = 0;
        if (m_Pos < m_Text.size())
        {
            const char s = m_Text[m_Pos];
            if (s == '%' || s == '&' || s == '!' || s == '#') suffix = s, ++m_Pos;
        }
        if (m_Pos < m_Text.size() && (IsAlpha(m_Text[m_Pos]) || m_Text[m_Pos] == '_'))
            return ErrInvalidNumber;
        double d = 0;
        if (int err = ParseNumberText(digits, d)) return err == ErrOverflow ? ErrOverflow : ErrInvalidNumber;
        Token& t = Emit(Tok::Number);
        t.Suffix = suffix;
        t.Text = std::move(digits);
        // Goes by the spelling as well as the value: "5.0" has a point and becomes a Double, while
        // "5" becomes an Integer.
        const bool whole = !isFloat && d == std::floor(d);
        switch (suffix)
        {
        case '%':
            // This and the other range errors return after the token was emitted, which leaves a
            // token without its number in the vector.
            if (!whole || d > 32767) return ErrOverflow;
            t.Number = Value::Integer(int32_t(d));
            break;
        case '&':
            if (!whole || d > 2147483647.0) return ErrOverflow;
            t.Number = Value::Long(int32_t(d));
            break;
        case '!':
            // The largest finite Single; a greater value has to be stopped before the conversion
            // to float.
            if (d > 3.4028234663852886e38) return ErrOverflow;
            t.Number = Value::Single(float(d));
            break;
        case '#':
            t.Number = Value::Double(d);
            break;
        default:
            // The smallest type that fits: 32767 is an Integer, 32768 a Long and 2147483648 a
            // Double.
            if (whole && d <= 32767)
                t.Number = Value::Integer(int32_t(d));
            else if (whole && d <= 2147483647.0)
                t.Number = Value::Long(int32_t(d));
            else
                t.Number = Value::Double(d);
        }
        return 0;
    }

    int LexPrefixed(int radix)
    {
        const size_t start = m_Pos;
        m_Pos += 2;
        uint64_t value = 0;
        while (m_Pos < m_Text.size() && DigitValue(m_Text[m_Pos]) < radix)
        {
            value = value * uint64_t(radix) + uint64_t(DigitValue(m_Text[m_Pos++]));
            // Tested after every digit, so the value going into the next multiplication fits 32
            // bits and the 64-bit product cannot wrap. Leading zeros do no harm.
            if (value > 0xFFFFFFFFull) return ErrOverflow;
        }
        char suffix = 0;
        if (m_Pos < m_Text.size() && (m_Text[m_Pos] == '&' || m_Text[m_Pos] == '%')) suffix = m_Text[m_Pos++];
        // Digits count here too: "&O18" stops at the 8, which is no octal digit, and is refused
        // instead of being split into two numbers.
        if (m_Pos < m_Text.size() &&
            (IsAlpha(m_Text[m_Pos]) || IsDigit(m_Text[m_Pos]) || m_Text[m_Pos] == '_'))
            return ErrInvalidNumber;
        Token& t = Emit(Tok::Number);
        // The bits are kept and the sign follows from the width: "&H8000" is the Integer -32768,
        // "&H10000" the Long 65536 and "&HFFFFFFFF" the Long -1. "&H10000%" overflows, as it does
        // not fit 16 bits.
        t.Suffix = suffix;
        t.Text = std::string(m_Text.substr(start, m_Pos - start));
        // "&HFFFF" is the Integer -1; "&HFFFF&" the Long 65535.
        if (suffix == '&')
            t.Number = Value::Long(int32_t(uint32_t(value)));
        else if (value <= 0xFFFF)
            t.Number = Value::Integer(int16_t(uint16_t(value)));
        else if (suffix == '%')
            return ErrOverflow;
        else
            t.Number = Value::Long(int32_t(uint32_t(value)));
        return 0;
    }

    int LexString()
    {
        std::string s;
        ++m_Pos;
        for (;;)
        {
            // A string ends on its own line; without this test a forgotten quote would swallow the
            // lines below it.
            if (m_Pos >= m_Text.size() || m_Text[m_Pos] == '\n' || m_Text[m_Pos] == '\r')
                return ErrUnterminatedString;
            const char c = m_Text[m_Pos++];
            if (c == '"')
            {
                // Two quotes stand for one inside a string, so "a""b" reads as a"b; a single one
                // ends it.
                if (m_Pos < m_Text.size() && m_Text[m_Pos] == '"')
                {
                    s += '"', ++m_Pos;
                    continue;
                }
                break;
            }
            s += c;
        }
        if (s.size() > MaxStringBytes) return ErrOutOfMemory;
        Token& t = Emit(Tok::Text);
        t.Text = std::move(s);
        return 0;
    }

    int LexOperator()
    {
        const char c = m_Text[m_Pos];
        // A zero at the end of the text matches none of the second characters tested below.
        const char n = m_Pos + 1 < m_Text.size() ? m_Text[m_Pos + 1] : '\0';
        // Both helpers move the position, append the token and return 0 through the comma
        // operator, dropping the reference Emit gives.
        auto one = [&](Tok t) { return ++m_Pos, Emit(t), 0; };
        auto two = [&](Tok t) { return m_Pos += 2, Emit(t), 0; };
        switch (c)
        {
        case '+':
            return one(Tok::Plus);
        case '-':
            return one(Tok::Minus);
        case '*':
            return one(Tok::Star);
        case '/':
            return one(Tok::Slash);
        case '\\':
            return one(Tok::Backslash);
        case '^':
            return one(Tok::Caret);
        case '&':
            return one(Tok::Ampersand);
        case '(':
            return one(Tok::LParen);
        case ')':
            return one(Tok::RParen);
        case ',':
            return one(Tok::Comma);
        case ';':
            return one(Tok::Semicolon);
        case '.':
            return one(Tok::Dot);
        case '#':
            return one(Tok::Hash);
        case ':':
            return one(Tok::Colon);
        case '=':
            // Both orders of the signs are accepted: "=<" gives the same token as "<=", and "=>"
            // the same as ">=".
            if (n == '<') return two(Tok::LessEqual);
            if (n == '>') return two(Tok::GreaterEqual);
            return one(Tok::Equal);
        case '<':
            if (n == '>') return two(Tok::NotEqual);
            if (n == '=') return two(Tok::LessEqual);
            return one(Tok::Less);
        case '>':
            if (n == '=') return two(Tok::GreaterEqual);
            return one(Tok::Greater);
        default:
            // Also reached by any byte outside ASCII that is not in a string or a comment.
            return ErrInvalidCharacter;
        }
    }

    std::string_view m_Text;
    size_t m_Pos = 0;
    int32_t m_Line;
    bool m_LineStart = true;
    std::vector<Token>& m_Out;
};

} // namespace

// Appends to the vector without clearing it, so a caller can add several pieces of text, each with
// its own first line.
bool Tokenise(std::string_view text, int32_t firstLine, std::vector<Token>& out, LexError& error)
{
    try
    {
        Lexer lexer(text, firstLine, out);
        return lexer.Run(error);
    }
    catch (const ScriptError& e)
    {
        // The lexer is gone once the handler runs, and its line with it, so the error is placed on
        // the first line of the text.
        error = {e.Number, firstLine};
        return false;
    }
}

} // namespace basic
