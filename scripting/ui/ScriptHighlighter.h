#pragma once
// The colours of the script editor's text: keywords, comments, numbers, operators,
// strings, the script object's methods and the external functions, each in one of the
// editor's eight colours. Names are matched without regard to case, as Basic does.

#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class ScriptHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

  public:
    enum Role
    {
        Text = 0,
        Keyword,
        Comment,
        Number,
        Operator,
        String,
        Method,
        External,
        RoleCount
    };
    // The editor's colour table, 0x00BBGGRR; a high byte of 0xFF means the default colour.
    static constexpr uint32_t Colours[RoleCount] = {0xFF676983, 0x00FF0000, 0x00008000, 0x00008080,
                                                   0xFF676983, 0x00800080, 0x000000FF, 0x00000080};

    explicit ScriptHighlighter(QTextDocument* document);
    // The role a format of the text stands for (tests read the colours back).
    static QColor ColourOf(Role role);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    QTextCharFormat m_Formats[RoleCount];
    QSet<QString> m_Keywords, m_Methods, m_Externals;
};
