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

void HelpBalloon::ShowAt(QPoint at, const QString& text)
{
    setText(text);
    adjustSize();
    // Below and right of the point, moved back onto the screen it lies on.
    QPoint corner = at + QPoint(12, 16);
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen)
    {
        const QRect area = screen->availableGeometry();
        corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() - width())));
        corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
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
