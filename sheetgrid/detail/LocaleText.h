#pragma once
// The single characters the edit controls take from the user's locale: the first character of
// a separator string, and the date and time separators as the locale's date and time formats
// show them.

#include "platform/core/UserLocale.h"

#include <QChar>
#include <QString>

#include <string>

namespace sheetgrid::detail
{

// The first character of a locale string; a null character for an empty one.
inline QChar FirstChar(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    return s.isEmpty() ? QChar() : s.front();
}

// The first character written between two fields of a strftime format ("%d.%m.%Y" gives '.');
// %D, %F, %T, %R and %r stand for their own separators. A null character when there is none.
inline QChar FormatSeparator(const std::string& format)
{
    const QString f = QString::fromStdString(format);
    bool afterField = false;
    for (qsizetype i = 0; i < f.size(); ++i)
    {
        if (f[i] != '%')
        {
            if (afterField && !f[i].isSpace()) return f[i];
            continue;
        }
        if (++i >= f.size()) break;
        if (f[i] == 'E' || f[i] == 'O')
            if (++i >= f.size()) break;
        switch (f[i].unicode())
        {
        case 'D':
            return QChar('/');
        case 'F':
            return QChar('-');
        case 'T':
        case 'R':
        case 'r':
            return QChar(':');
        case '%':
        case 'n':
        case 't':
            afterField = false;
            break;
        default:
            afterField = true;
        }
    }
    return QChar();
}

} // namespace sheetgrid::detail
