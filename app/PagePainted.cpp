#include "app/PagePainted.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <vector>

namespace corvane
{

void PagePaintedWidget::Redraw()
{
    if (byPage_ && parentWidget())
        parentWidget()->update(geometry());
    else
        update();
}

void PagePaintedWidget::SetOpaque(bool opaque)
{
    opaque_ = opaque;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_ && !byPage_);
}

void PagePaintedWidget::SetPage(ControlPage* page, bool byPage)
{
    page_ = page;
    if (byPage == byPage_) return;
    byPage_ = byPage;
    // Drawn by the page, the control is never opaque: the page's own paint event must
    // reach under it. With its updates off, Qt leaves it out when it paints the page.
    setAttribute(Qt::WA_OpaquePaintEvent, opaque_ && !byPage_);
    setUpdatesEnabled(!byPage_); // turned back on, it asks for its own paint
    if (byPage_ && parentWidget()) parentWidget()->update(geometry());
}

void PagePaintedWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Paint(p);
}

bool PagePaintedWidget::event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        // Its page looks again at what lies below it.
        if (page_) page_->ChooseLater();
        break;
    case QEvent::ParentChange:
        // Taken into another widget, the control paints itself there; its old page
        // looks again at what it shows.
        if (ControlPage* old = page_)
        {
            SetPage(nullptr, false);
            old->ChooseLater();
        }
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void ControlPage::Choose()
{
    choosePending_ = false;
    std::vector<QRect> selfPainted; // the shown widgets below, that paint themselves
    for (QObject* child : page_.children())
    {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        auto* control = qobject_cast<PagePaintedWidget*>(w);
        if (w->isHidden())
        {
            if (control) control->SetPage(this, false);
            continue;
        }
        const QRect r = w->geometry();
        const bool byPage =
            control && std::none_of(selfPainted.begin(), selfPainted.end(), [&](const QRect& s) { return s.intersects(r); });
        if (control) control->SetPage(this, byPage);
        if (!byPage) selfPainted.push_back(r);
    }
}

void ControlPage::ChooseLater()
{
    if (choosePending_) return;
    choosePending_ = true;
    QMetaObject::invokeMethod(
        &page_,
        [this]
        {
            if (!choosePending_) return;
            Choose();
            page_.update();
        },
        Qt::QueuedConnection);
}

void ControlPage::Paint(QPainter& p, const QRegion& region) const
{
    const QRect bounds = region.boundingRect();
    const QTransform base = p.worldTransform();
    for (QObject* child : page_.children())
    {
        auto* control = qobject_cast<PagePaintedWidget*>(child);
        if (!control || control->page_ != this || !control->byPage_ || control->isHidden()) continue;
        const QRect r = control->geometry();
        if (!bounds.intersects(r) || !region.intersects(r)) continue;
        p.setWorldTransform(QTransform::fromTranslate(r.x(), r.y()) * base);
        control->Paint(p);
    }
    p.setWorldTransform(base);
}

} // namespace corvane
