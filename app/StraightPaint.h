#pragma once
// Pixels written straight into the image a painter draws on. The raster engine spends
// more on each call (state, clip, span set-up) than on the few hundred pixels a DRO's
// text or box covers; when the painter draws on a plain 32-bit image, moved by whole
// pixels and clipped only by the region being painted, the page writes such pixels
// itself, exactly as the engine would.

#include <QColor>
#include <QVarLengthArray>

class QImage;
class QPainter;
class QPaintEngine;
class QRect;

namespace corvane
{

class StraightTarget
{
  public:
    // False when p is not a painter whose pixels can be written straight.
    bool Open(QPainter& p);

    // A device rectangle, inclusive of its edges.
    struct Part
    {
        int left, top, right, bottom;
    };
    // The parts of the device rectangle that the painter would paint: inside the image
    // and the region being painted (several when that region is).
    void Parts(Part box, QVarLengthArray<Part, 8>& parts) const;

    quint32* Row(int y) const { return reinterpret_cast<quint32*>(bits_ + qsizetype(y) * stride_); }
    int dx = 0, dy = 0; // from the painter's coordinates to the image's

  private:
    QPaintEngine* engine_ = nullptr;
    const QImage* image_ = nullptr;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
};

// p.fillRect(r, colour), written straight where it can be.
void FillRect(QPainter& p, const QRect& r, const QColor& colour);

} // namespace corvane
