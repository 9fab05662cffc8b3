/*
 * Fills rectangles by writing pixels into a painter's image, and hands the work to QPainter when
 * the painter or colour does not allow that. FillRect opens a StraightTarget, moves the rectangle
 * by its dx and dy, has Parts cut it to the paintable area and writes each part through Row. Parts
 * and Row need an Open that returned true, and what Open stored holds only while the painter's
 * state and image stay the same.
 */
#include "app/StraightPaint.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace corvane
{

bool StraightTarget::Open(QPainter& p)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    const auto* img = static_cast<const QImage*>(device);
    // In both formats an opaque pixel is one 32-bit value with alpha 255, so a colour can be
    // stored without conversion.
    if ((img->format() != QImage::Format_ARGB32_Premultiplied && img->format() != QImage::Format_RGB32) ||
        img->devicePixelRatio() != 1.0)
        return false;
    const QTransform& t = p.deviceTransform();
    // Only a shift by whole pixels passes: 12.0 is accepted, 12.5 is not. The size limit keeps the
    // conversion to int in range.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
        std::abs(t.dx()) > 1e6 || std::abs(t.dy()) > 1e6)
        return false;
    // Parts knows the engine's system clip but not a clip set on the painter, so a painter with
    // one is refused.
    if (p.hasClipping() || p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    engine_ = engine;
    image_ = img;
    // The painter's engine writes these very pixels; a shared image is never detached.
    bits_ = const_cast<uchar*>(img->constBits());
    stride_ = img->bytesPerLine();
    dx = int(t.dx());
    dy = int(t.dy());
    return true;
}

void StraightTarget::Parts(Part box, QVarLengthArray<Part, 8>& parts) const
{
    parts.clear();
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, image_->width() - 1);
    box.bottom = std::min(box.bottom, image_->height() - 1);
    if (box.left > box.right || box.top > box.bottom) return;
    const QRegion system = engine_->systemClip();
    // An empty system clip means that none is set, not that nothing may be painted.
    if (system.isEmpty())
    {
        parts.append(box);
        return;
    }
    // The region's rectangles run in bands from the top, each band's left to right.
    const QRect* c =
        std::partition_point(system.begin(), system.end(), [&](const QRect& r) { return r.bottom() < box.top; });
    // For a box from y 10 to 20 and bands 0-9, 10-14, 15-30 and 31-40, the search skips the first
    // band, the loop takes the next two and the fourth ends it.
    for (; c != system.end() && c->top() <= box.bottom; ++c)
    {
        const Part part{std::max(box.left, c->left()), std::max(box.top, c->top()), std::min(box.right, c->right()),
                        std::min(box.bottom, c->bottom())};
        // A rectangle in a matching band can still lie left or right of the box.
        if (part.left <= part.right && part.top <= part.bottom) parts.append(part);
    }
}

void FillRect(QPainter& p, const QRect& r, const QColor& colour)
{
    StraightTarget target;
    // An opaque colour replaces what lies below it; the engine's other fills blend.
    if (colour.alpha() != 255 || colour.spec() != QColor::Rgb || !target.Open(p))
    {
        p.fillRect(r, colour);
        return;
    }
    if (r.isEmpty()) return;
    const quint32 pixel = colour.rgba();
    QVarLengthArray<StraightTarget::Part, 8> parts;
    // QRect's right() and bottom() are the last pixels inside, which matches Part's inclusive
    // edges; the fill below adds 1 because std::fill stops before its end.
    target.Parts({r.left() + target.dx, r.top() + target.dy, r.right() + target.dx, r.bottom() + target.dy}, parts);
    for (const StraightTarget::Part& c : parts)
        for (int y = c.top; y <= c.bottom; ++y)
            std::fill(target.Row(y) + c.left, target.Row(y) + c.right + 1, pixel);
}

} // namespace corvane
