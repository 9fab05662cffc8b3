#pragma once
// The video window's picture work on QImages: edges by Sobel magnitude or direction, motion
// as the difference from the frame before, flipping, and a cross-hair with its scale ticks.
// No widgets here: the worker thread of the video window runs it, and so do the benchmarks.

#include <QImage>
#include <QRgb>

namespace video
{

// What the window shows of each frame.
enum Mode
{
    ModeOriginal = -1,  // the camera picture unchanged
    ModeEdgeMagnitude = 0,
    ModeEdgeDirection = 1,
    ModeMotion = 2,     // frame to frame
};

constexpr QRgb CrossHairColour = qRgb(255, 255, 255);
constexpr QRgb TickColour = qRgb(128, 255, 255);

// 8-bit grey of a picture (the luma of each pixel).
QImage Grey(const QImage& picture);
// The Sobel gradient magnitude of a grey picture, clamped to 255; the border pixels are 0.
QImage SobelMagnitude(const QImage& grey);
// Stretches the grey levels low..high to 0..255 (below low 0, above high 255) as a colour
// picture for showing.
QImage Stretch(const QImage& grey, int low, int high);
// Edges coloured by their direction (hue = the gradient's angle) where the gradient is
// strong; black elsewhere.
QImage SobelDirection(const QImage& grey);
// Draws a cross-hair through (x, y) across the whole picture.
void CrossHair(QImage& picture, int x, int y, QRgb colour);
void Line(QImage& picture, int x1, int y1, int x2, int y2, QRgb colour);
// The cross-hair's scale: ten short ticks across the horizontal line at each tenth of the
// height, and ten across the vertical line at each tenth of the width.
void Ticks(QImage& picture, QRgb colour);
// Upside down.
void Flip(QImage& picture);

// One frame through the window's steps: the mode's filter, then the cross-hair and its
// ticks, then the flip. Keeps the grey of the frame before for motion.
class Pipeline
{
  public:
    QImage Process(const QImage& frame, int mode, bool flip, bool crossHairs);
    void Reset() { m_Previous = QImage(); }

  private:
    QImage m_Previous; // grey of the frame before, for motion
};

} // namespace video
