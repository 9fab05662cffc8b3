/*
 * A plain text edit that colours its text by scanning it, without a highlighter. SetText replaces
 * the text and calls Colour, which cuts it into comments, strings, numbers and names and passes
 * the stretches to Apply; NumberLength measures the numbers. The colours are stored in the
 * document as character formats, so typing does not work them out again.
 */
#include "scripting/ui/SyntaxEdit.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>

namespace
{
bool IsDigit(QChar c)
{
    return c >= '0' && c <= '9';
}
bool IsHex(QChar c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLineEnd(QChar c)
{
    return c == '\r' || c == '\n' || c == QChar::ParagraphSeparator;
}
} // namespace

int NumberLength(const QString& text, int at)
{
    const int n = int(text.size());
    int i = at;
    // Without a hexadecimal digit after it, "0x" is no prefix: "0xg" gives 1, for the zero alone,
    // and "0x1F" gives 4.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && IsHex(text[i + 2]))
    {
        i += 2;
        while (i < n && IsHex(text[i]))
            ++i;
        return i - at;
    }
    while (i < n && IsDigit(text[i]))
        ++i;
    if (i < n && text[i] == '.')
    {
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        // The exponent counts only with a digit after it: "1.5e+3" gives 6, but "12e" and "12e+"
        // give 2.
        int j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && IsDigit(text[j]))
        {
            while (j < n && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i - at;
}

SyntaxEdit::SyntaxEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setObjectName("1005");
}

void SyntaxEdit::SetText(const QString& text)
{
    setPlainText(text);
    // The length is taken from the document, which holds a CR LF pair as one line end and so may
    // be shorter than text.
    Colour(0, int(toPlainText().size()));
}

QString SyntaxEdit::Text() const
{
    QString text = toPlainText();
    text.replace('\n', "\r\n");
    return text;
}

void SyntaxEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ControlModifier))
    {
        textCursor().insertText("\t");
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void SyntaxEdit::Apply(int from, int to, const Style& style)
{
    if (from >= to) return;
    QTextCursor c(document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(style.Colour);
    f.setFontWeight(style.Bold ? QFont::Bold : QFont::Normal);
    c.mergeCharFormat(f);
}

void SyntaxEdit::Colour(int start, int end)
{
    const QString all = toPlainText();
    end = std::min(end, int(all.size()));
    if (start < 0 || start >= end) return;
    const QString text = all.mid(start, end - start);
    const int n = int(text.size());

    // One edit block, no signals: the colouring is not a change the operator made.
    const QSignalBlocker quiet(document());
    QTextCursor block(document());
    block.beginEditBlock();
    int segment = 0;
    int i = 0;
    // Positions are relative to start, and segment is where the last token ended. In x="b" 12 the
    // string takes 2 to 5 and the number 6 to 8, while the gaps 0 to 2 and 5 to 6 turn plain.
    const auto token = [&](int from, int to, const Style& style)
    {
        Apply(start + segment, start + from, Plain);
        Apply(start + from, start + to, style);
        segment = to;
    };
    while (i < n)
    {
        const QChar c = text[i];
        if (c == CommentMarker)
        {
            int j = i;
            while (j < n && !IsLineEnd(text[j]))
                ++j;
            token(i, j, Comment);
            i = j;
        }
        else if (StringDelimiters.contains(c))
        {
            int j = i + 1;
            while (j < n && text[j] != c && !IsLineEnd(text[j]))
                ++j;
            if (j < n && text[j] == c) ++j;
            token(i, j, String);
            i = j;
        }
        else if (IsDigit(c))
        {
            // At least one character is taken, so the loop cannot stall.
            const int j = i + std::max(1, NumberLength(text, i));
            token(i, j, Number);
            i = j;
        }
        else if (c.isLetter() || c == '_')
        {
            // A name: digits inside it are no numbers.
            while (i < n && (text[i].isLetterOrNumber() || text[i] == '_'))
                ++i;
        }
        else
            ++i;
    }
    // The text after the last token, or all of it when there was none.
    Apply(start + segment, start + n, Plain);
    block.endEditBlock();
    document()->markContentsDirty(start, end - start);
}
