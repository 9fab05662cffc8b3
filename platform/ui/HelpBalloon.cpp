#include "platform/ui/HelpBalloon.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace platform::ui
{

HelpBalloon& HelpBalloon::Instance()
{
    static HelpBalloon* balloon = new HelpBalloon;
    return *balloon;
}

HelpBalloon::HelpBalloon() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName("HelpBalloon");
    // Found by its title on the screen, as the operator's tests find windows.
    setWindowTitle("Corvane Help");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWordWrap(true);
    setMargin(8);
    setMaximumWidth(420);
    setStyleSheet("QLabel { background: #ffffe1; color: black; border: 1px solid #606060; }");
}

namespace
{
// The window the operator clicked in: a shown window of the program's own (not a balloon,
// tip or menu) whose frame holds the point, the active one first.
QRect WindowAround(QPoint at, const QWidget* balloon)
{
    const QWidget* active = QApplication::activeWindow();
    if (active && active != balloon && active->isVisible() && active->frameGeometry().contains(at))
        return active->frameGeometry();
    for (const QWidget* w : QApplication::topLevelWidgets())
    {
        if (w == balloon || !w->isVisible()) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup) continue;
        if (w->frameGeometry().contains(at)) return w->frameGeometry();
    }
    return {};
}

// The corner of a box of the size beside the point and inside the area, as far as it fits:
// below and right of the point, else above or left of it, else pushed back to the edge.
QPoint KeptInside(QPoint at, QSize size, const QRect& area)
{
    QPoint corner = at + QPoint(12, 16);
    if (corner.x() + size.width() > area.right() + 1) corner.setX(at.x() - 4 - size.width());
    if (corner.y() + size.height() > area.bottom() + 1) corner.setY(at.y() - 4 - size.height());
    corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return corner;
}
} // namespace

void HelpBalloon::ShowAt(QPoint at, const QString& text)
{
    setText(text);
    adjustSize();
    // Beside the point, inside the window clicked in where it fits there, and on the screen
    // the point lies on in any case.
    QPoint corner = at + QPoint(12, 16);
    QRect area;
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) area = screen->availableGeometry();
    const QRect window = WindowAround(at, this);
    const QRect inWindow = area.isValid() ? window.intersected(area) : window;
    if (inWindow.width() >= width() && inWindow.height() >= height())
        corner = KeptInside(at, size(), inWindow);
    else if (area.isValid())
        corner = KeptInside(at, size(), area);
    move(corner);
    show();
    if (!watching_ && qApp)
    {
        qApp->installEventFilter(this);
        watching_ = true;
    }
    // The right click that asked for the balloon is still being delivered (to the control's
    // parents too): only what comes after it closes the balloon.
    armed_ = false;
    QTimer::singleShot(0, this, [this] { armed_ = true; });
}

void HelpBalloon::HideBalloon()
{
    if (watching_ && qApp) qApp->removeEventFilter(this);
    watching_ = false;
    hide();
}

bool HelpBalloon::eventFilter(QObject*, QEvent* event)
{
    if (!armed_) return false;
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        HideBalloon();
        break;
    default:
        break;
    }
    return false; // the click or key goes on to where it was meant
}

} // namespace platform::ui
