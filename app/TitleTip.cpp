/*
 * Sizes a tooltip window to its text, places it by a screen rectangle and paints the text there.
 * Show measures and keeps the text and its rectangle in screen coordinates; paintEvent later turns
 * that rectangle into window coordinates. Show returns early while the tip is visible, so Hide has
 * to come before a new text or place can take effect.
 */
#include "app/TitleTip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace corvane
{

namespace
{
// Shared by measuring and drawing, so that the lines wrap in the same places in both.
constexpr int TextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
}

TitleTip::TitleTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("ZTitleTip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The background is filled with the Window role, which is why the tooltip colours are copied
    // into the roles below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    setStyleSheet("QWidget#ZTitleTip { border: 1px solid palette(shadow); }");
}

void TitleTip::Show(const QRect& r, const QString& text, int xOffset, int maxChars, const QFont* font)
{
    if (r.isEmpty() || isVisible()) return;
    if (QApplication::focusWidget() == nullptr && QApplication::activeWindow() == nullptr) return;
    text_ = " " + text + " ";
    const QFontMetrics fm(font ? *font : this->font());
    // The width of the whole text on one line; the height of three lines to start with.
    QString oneLine = text_;
    oneLine.remove('\n');
    // Line breaks are left out of the width only; text_ keeps them, and they add to the measured
    // height.
    const int w = fm.horizontalAdvance(oneLine) + fm.averageCharWidth() / 4;
    const int h = fm.height();
    int left = r.left() + xOffset - 1;
    int top = r.top() + 2;
    int right = left + w + xOffset;
    if (maxChars > 0)
    {
        const int limit = std::abs(fm.averageCharWidth() * maxChars);
        // With an average width of 7 and maxChars 40 the limit is 280, so a text 500 wide is
        // narrowed to 280 and wraps.
        if (right - left > limit) right = left + limit;
    }
    // The height of the text wrapped to that width.
    const QRect measured = fm.boundingRect(QRect(left, top + 1, right - left, 3 * h), TextFlags, text_);
    int bottom = top + measured.height();
    // Ends no lower than the rectangle it was given.
    const int rBottom = r.top() + r.height();
    if (bottom > rBottom)
    {
        // For r at top 100 with height 20, a text 32 high runs from 102 to 134; it moves up 14, to
        // 88 to 120.
        const int up = bottom - rBottom;
        top -= up;
        bottom -= up;
    }
    rect_ = QRect(left, top, right - left, bottom - top);
    // The window starts 3 pixels left of the text and 1 above it, and paintEvent gets this margin
    // back by subtracting the window's position.
    setGeometry(left - 3, top - 1, rect_.width() + 3, bottom - top);
    show();
}

void TitleTip::Hide()
{
    // Releases the mouse only if this widget holds the grab, leaving another widget's grab alone.
    if (QWidget::mouseGrabber() == this) releaseMouse();
    hide();
}

void TitleTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // The remembered rectangle in the tip's own coordinates.
    const QRect client(rect_.left() - (geometry().left()), rect_.top() - geometry().top(), rect_.width(),
                       rect_.height());
    p.drawText(client, TextFlags, text_);
}

} // namespace corvane
