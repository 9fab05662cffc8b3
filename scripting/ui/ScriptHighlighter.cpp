/*
 * Colours Basic source one line at a time. The constructor fills a format for each role and three
 * lower-case name sets, from the keyword list here and from the script method and external
 * function tables. Qt then calls highlightBlock for a line that needs colouring, which splits it
 * into tokens and looks names up in those sets. No state passes from one line to the next.
 */
#include "scripting/ui/ScriptHighlighter.h"

#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptMethods.h"
#include "scripting/basic/BasicHost.h"

namespace
{
// Entries must be lower case: highlightBlock lowers each word before it looks it up, so an entry
// with a capital would never match.
const char* const KeywordList[] = {
    "and",    "as",      "boolean", "byref", "byval",  "call",     "case",   "const", "dim",   "do",
    "double", "each",    "else",    "elseif", "end",   "exit",     "false",  "for",   "function", "global",
    "goto",   "if",      "in",      "integer", "is",   "long",     "loop",   "mod",   "next",  "not",
    "nothing", "on",     "option",  "or",    "private", "public",  "redim",  "rem",   "resume", "return",
    "select", "set",     "single",  "step",  "stop",   "string",   "sub",    "then",  "to",    "true",
    "until",  "variant", "wend",    "while", "with",   "xor",      "declare", "lib",  "static", "object",
};

bool IsNameStart(QChar c)
{
    return c.isLetter() || c == '_';
}
} // namespace

QColor ScriptHighlighter::ColourOf(Role role)
{
    // The lowest byte is red: 0x00FF0000 gives (0, 0, 255), blue, while 0xFF676983 has the high
    // byte 0xFF and gives black.
    const uint32_t c = Colours[role];
    if ((c >> 24) == 0xFF) return QColor(0, 0, 0);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

ScriptHighlighter::ScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    for (int r = 0; r < RoleCount; ++r)
        m_Formats[r].setForeground(ColourOf(Role(r)));
    for (const char* k : KeywordList)
        m_Keywords.insert(QString::fromLatin1(k));
    for (const auto& m : scripting::ScriptMethods())
        m_Methods.insert(QString::fromLatin1(m.Name().data(), int(m.Name().size())).toLower());
    for (const auto& e : scripting::ExternalFunctions())
        m_Externals.insert(QString::fromLatin1(e.Name.data(), int(e.Name.size())).toLower());
}

void ScriptHighlighter::highlightBlock(const QString& text)
{
    const int n = int(text.size());
    int i = 0;
    while (i < n)
    {
        const QChar c = text[i];
        if (c == '\'')
        {
            setFormat(i, n - i, m_Formats[Comment]);
            return;
        }
        if (c == '"')
        {
            // A string without a closing quote runs to the end of the line. A doubled quote ends
            // one string and starts the next, so "a""b" is still coloured throughout.
            int j = text.indexOf('"', i + 1);
            j = j < 0 ? n : j + 1;
            setFormat(i, j - i, m_Formats[String]);
            i = j;
        }
        else if (c.isDigit())
        {
            int j = i;
            while (j < n && (text[j].isDigit() || text[j] == '.'))
                ++j;
            setFormat(i, j - i, m_Formats[Number]);
            i = j;
        }
        else if (IsNameStart(c))
        {
            int j = i;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == '_'))
                ++j;
            const QString word = text.mid(i, j - i).toLower();
            if (word == "rem")
            {
                setFormat(i, n - i, m_Formats[Comment]);
                return;
            }
            // The first set that holds the word wins, so a method named like a keyword takes the
            // keyword colour. Other names keep the default format.
            if (m_Keywords.contains(word))
                setFormat(i, j - i, m_Formats[Keyword]);
            else if (m_Methods.contains(word))
                setFormat(i, j - i, m_Formats[Method]);
            else if (m_Externals.contains(word))
                setFormat(i, j - i, m_Formats[External]);
            i = j;
        }
        else
        {
            if (QStringLiteral("+-*/\\^&=<>(),:").contains(c)) setFormat(i, 1, m_Formats[Operator]);
            ++i;
        }
    }
}
