#pragma once
// Turns module text into tokens. Names are case-insensitive and kept in lower case
// beside their spelling; keywords are recognised once here. Lines end in LF or CR LF;
// " _" at the end of a line joins the next one to it.

#include "scripting/basic/BasicValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace basic
{

// ASCII letters in the other case; every other byte as it is (names compare case-blind).
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

enum class Tok : uint8_t
{
    EndOfText,
    Newline,
    Colon,
    Name,
    Number,
    Text, // a string literal
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Ampersand,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    LParen,
    RParen,
    Comma,
    Semicolon,
    Dot,
    Hash,
    Date, // a date literal, "#3/5/2024 14:30#": its value in Number
};

// Reserved words. Words that only mean something in one place (Base, Explicit,
// Input, Output, Append, Preserve, Line...) stay names and are checked where they
// may appear.
enum class Kw : uint8_t
{
    None,
    And,
    As,
    ByRef,
    ByVal,
    Call,
    Case,
    Const,
    Dim,
    Do,
    Else,
    ElseIf,
    End,
    EndIf,
    Eqv,
    Exit,
    False,
    For,
    Function,
    Global,
    GoTo,
    If,
    Imp,
    Is,
    Let,
    Like,
    Loop,
    Mod,
    Next,
    Not,
    On,
    Option,
    Or,
    Private,
    Public,
    ReDim,
    Rem,
    Resume,
    Select,
    Set,
    Step,
    Stop,
    Sub,
    Then,
    To,
    True,
    Type,
    Until,
    Wend,
    While,
    Xor,
};

struct Token
{
    Tok Kind = Tok::EndOfText;
    Kw Keyword = Kw::None;
    char Suffix = 0;        // a name's or number's type character: % & ! # $ or 0
    bool LineStart = false; // first token of a physical line (labels)
    int32_t Line = 0;       // line id over all the module's code
    std::string Text;       // a name in lower case, a literal's text
    std::string Spelling;   // a name as written
    Value Number;           // a number literal's value
};

struct LexError
{
    int32_t Number = 0;
    int32_t Line = 0;
};

// Appends the tokens of one piece of code; its first line has the id firstLine.
// Answers false and fills error at the first character it cannot read.
bool Tokenise(std::string_view text, int32_t firstLine, std::vector<Token>& out, LexError& error);

// Identifiers longer than this are refused.
inline constexpr size_t MaxNameLength = 255;

} // namespace basic
