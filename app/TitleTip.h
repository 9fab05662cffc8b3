#pragma once
// A small pop-up that shows a text over a screen rectangle in the style of a tooltip:
// the MDI line's history and the normal-conditions LED's report. Its owner makes it
// once and shows and hides it with a new text and rectangle; it never takes the focus
// or the mouse, it only paints its text.

#include <QRect>
#include <QString>
#include <QWidget>

namespace corvane
{

class TitleTip : public QWidget
{
    Q_OBJECT
  public:
    TitleTip();

    // Shows text over rect (screen coordinates), moved right by xOffset; at most
    // maxChars average characters wide when maxChars > 0; measured with font when one is
    // given. Does nothing while the tip is shown, for an empty rect, or while no window
    // of the program has the keyboard focus.
    void Show(const QRect& rect, const QString& text, int xOffset = 0, int maxChars = -1,
              const QFont* font = nullptr);
    void Hide();

    const QString& TipText() const { return text_; }
    // Where the text goes, in screen coordinates.
    const QRect& TextRect() const { return rect_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QRect rect_;
    QString text_;
};

} // namespace corvane
