/*
 * Slices strip bitmaps into pictures of one fixed size and paints them by number. Create sets that
 * size and must succeed before Add can append; Load reads a file and passes the result to Add. A
 * picture's number is its position in the one vector, so it holds only until an earlier picture is
 * removed.
 */
#include "platform/ui/ImageList.h"

#include "platform/ui/DeviceContext.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

namespace platform::ui
{

bool ImageList::Create(int width, int height)
{
    m_Images.clear();
    if (width <= 0 || height <= 0)
    {
        m_Width = m_Height = 0;
        return false;
    }
    m_Width = width;
    m_Height = height;
    return true;
}

// With a width of 16, a strip 50 pixels wide gives 50 / 16 = 3 pictures; if the list held 4
// already, they become 4 to 6 and 4 is returned.
int ImageList::Add(const QImage& strip, COLORREF mask)
{
    if (!IsCreated() || strip.isNull()) return -1;
    const int pieces = strip.width() / m_Width;
    if (pieces <= 0) return -1;
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const bool masked = mask != CLR_NONE;
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    const int first = Count();
    for (int i = 0; i < pieces; ++i)
    {
        QImage piece(m_Width, m_Height, QImage::Format_ARGB32);
        piece.fill(Qt::transparent);
        // A strip lower than the list leaves the remaining rows transparent; a higher one loses
        // its bottom rows.
        const int rows = std::min(m_Height, source.height());
        for (int y = 0; y < rows; ++y)
        {
            const QRgb* from = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + i * m_Width;
            QRgb* to = reinterpret_cast<QRgb*>(piece.scanLine(y));
            // Alpha is left out of the comparison, so a half-transparent pixel of the mask colour
            // is cleared too.
            for (int x = 0; x < m_Width; ++x)
                to[x] = masked && (from[x] & 0x00FFFFFF) == (key & 0x00FFFFFF) ? 0 : from[x];
        }
        m_Images.push_back(piece.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return first;
}

int ImageList::Load(const QString& path, COLORREF mask)
{
    QImage strip(path);
    if (strip.isNull()) return -1;
    return Add(strip, mask);
}

bool ImageList::Remove(int index)
{
    if (index == -1)
    {
        m_Images.clear();
        return true;
    }
    if (index < 0 || index >= Count()) return false;
    // The pictures behind the removed one move down by one number.
    m_Images.erase(m_Images.begin() + index);
    return true;
}

bool ImageList::GetImageRect(int index, RECT* rect) const
{
    if (index < 0 || index >= Count()) return false;
    if (rect) *rect = RECT{index * m_Width, 0, (index + 1) * m_Width, m_Height};
    return true;
}

QImage ImageList::Image(int index) const
{
    if (index < 0 || index >= Count()) return QImage();
    return m_Images[size_t(index)];
}

bool ImageList::Draw(QPainter& painter, int index, int x, int y) const
{
    if (index < 0 || index >= Count()) return false;
    painter.drawImage(x, y, m_Images[size_t(index)]);
    return true;
}

} // namespace platform::ui
