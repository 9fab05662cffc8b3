#pragma once
// The macro text edit of the macro dialog: it keeps every key for itself, types a real
// tab on Tab, and colours strings, numbers and comments whenever its text is set as a
// whole (SetText). Text typed afterwards keeps the colour of where it was typed.

#include <QPlainTextEdit>

class SyntaxEdit : public QPlainTextEdit
{
    Q_OBJECT

  public:
    struct Style
    {
        QColor Colour;
        bool Bold = false;
    };

    explicit SyntaxEdit(QWidget* parent = nullptr);

    // The whole text; colours it anew.
    void SetText(const QString& text);
    // The text as the dialog saves it, every line ending in CR LF.
    QString Text() const;

    // Colours [start, end) of the text.
    void Colour(int start, int end);

    QString StringDelimiters = "\"";
    QChar CommentMarker = QChar(1);
    Style Plain{QColor(0, 0, 0)};
    Style String{QColor(255, 0, 255)};
    Style Number{QColor(255, 0, 255)};
    Style Comment{QColor(0, 128, 0)};

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

  private:
    void Apply(int from, int to, const Style& style);
};

// The length of the number that starts text at `at` (a digit there), as the C
// library's decimal conversion reads it: digits, a fraction, an exponent with digits,
// or a hexadecimal number after "0x".
int NumberLength(const QString& text, int at);
