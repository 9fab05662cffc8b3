#include "platform/ui/DeviceContext.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace platform::ui;

TEST(DeviceContext, ColorrefIsRedInTheLowByte)
{
    const QColor c = ToQColor(RGB(10, 20, 30));
    EXPECT_EQ(c.red(), 10);
    EXPECT_EQ(c.green(), 20);
    EXPECT_EQ(c.blue(), 30);
    EXPECT_EQ(ToQColor(0x00FF0000).blue(), 255);
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), COLORREF(0x030201));
}

TEST(DeviceContext, ClipBoxFollowsIntersectAndUnite)
{
    QImage surface(100, 50, QImage::Format_RGB32);
    DeviceContext dc(surface);
    RECT box = dc.GetClipBox();
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 50);
    dc.IntersectClipRect(RECT{10, 5, 30, 20});
    box = dc.GetClipBox();
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 20);
    dc.UniteClipRect(RECT{0, 0, 100, 50});
    box = dc.GetClipBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 100);
}

TEST(DeviceContext, DibRowsArePaintedTopDownInsideTheClip)
{
    QImage surface(4, 4, QImage::Format_RGB32);
    surface.fill(Qt::white);
    DeviceContext dc(surface);
    dc.IntersectClipRect(RECT{0, 0, 4, 1});
    // A 2 x 2 24-bit DIB: bottom row red, top row blue (rows padded to 8 bytes).
    const BYTE bits[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0};
    BITMAPINFOHEADER h{40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0};
    dc.SetDIBitsToDevice(0, 0, 2, 2, h, nullptr, bits);
    EXPECT_EQ(surface.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(surface.pixel(1, 0), qRgb(0, 0, 255));
    // Row 1 is outside the clip region: untouched.
    EXPECT_EQ(surface.pixel(0, 1), qRgb(255, 255, 255));

    BYTE back[8 * 2] = {};
    dc.ReadBgr24(RECT{0, 0, 2, 2}, back, 8);
    EXPECT_EQ(back[8 + 0], 255); // top row is the last row of the buffer: blue
    EXPECT_EQ(back[0], 255);     // bottom row white
    EXPECT_EQ(back[2], 255);
}

TEST(DeviceContext, MappedFilledRectangle)
{
    QImage surface(20, 20, QImage::Format_RGB32);
    surface.fill(Qt::white);
    DeviceContext dc(surface);
    // Logical units of 1/10 pixel.
    dc.SetMapping(POINT{0, 0}, POINT{200, 200}, POINT{0, 0}, POINT{20, 20});
    dc.SetPen(PS_NULL, 0, 0);
    dc.SetBrush(BS_SOLID, RGB(255, 0, 0));
    dc.Rectangle(0, 0, 101, 101);
    EXPECT_EQ(surface.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(surface.pixel(15, 15), qRgb(255, 255, 255));
}
