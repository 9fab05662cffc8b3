#pragma once
// An image list in the Windows manner: a row of pictures of one size, cut from a strip bitmap
// of equal widths, with one colour of the strip standing for "transparent". Grids draw their
// check-box ticks from one, buttons their faces.

#include "platform/ui/GdiTypes.h"

#include <vector>

#include <QImage>

class QPainter;

namespace platform::ui
{

// The mask colour meaning "no colour is transparent".
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

class ImageList
{
  public:
    ImageList() = default;
    ImageList(int width, int height) { Create(width, height); }

    // Empties the list and sets the size of its pictures; false (and no size) for a size
    // that is not positive.
    bool Create(int width, int height);
    bool IsCreated() const { return m_Width > 0 && m_Height > 0; }

    // Cuts `strip` from the left into pictures of the list's width (a part narrower than a
    // picture is dropped) and appends them; pixels of colour `mask` become transparent
    // (CLR_NONE: none). Returns the number of the first new picture, -1 when none was added.
    int Add(const QImage& strip, COLORREF mask = CLR_NONE);
    // The same from an image file (BMP, PNG ...); -1 when it cannot be read.
    int Load(const QString& path, COLORREF mask = CLR_NONE);
    bool Remove(int index); // -1 removes every picture
    void Clear() { m_Images.clear(); }

    int Count() const { return int(m_Images.size()); }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // The picture's place in the strip: (index x width, 0) to ((index + 1) x width, height),
    // right and bottom exclusive. False for a number not in the list.
    bool GetImageRect(int index, RECT* rect) const;
    // The picture with its transparent pixels cleared; a null image for a number not in the list.
    QImage Image(int index) const;

    // Draws the picture with its top-left corner at (x, y); transparent pixels leave what is
    // underneath. False for a number not in the list.
    bool Draw(QPainter& painter, int index, int x, int y) const;

  private:
    int m_Width = 0;
    int m_Height = 0;
    std::vector<QImage> m_Images; // ARGB32 premultiplied, m_Width by m_Height
};

} // namespace platform::ui
