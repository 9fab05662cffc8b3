#pragma once
// What the tool-path tests share: the Qt application, the scratch folder the rendered images
// are saved in, the numpy reference and a view set up for drawing in pixels.

#include "toolpath/Math3D.h"
#include "toolpath/OpenGLView.h"
#include "toolpath/ToolPathSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointF>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test
{

// The size of the views the tests draw.
inline constexpr int kViewWidth = 800, kViewHeight = 600;

// Whether a pixel of the colour lies within radius pixels (a square) of a point.
inline bool ColourNear(const QImage& image, QPointF at, QRgb colour, int radius = 2)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const int x = int(at.x()) + dx, y = int(at.y()) + dy;
            if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    return false;
}

// A machine filled by hand: the inputs and records a view reads.
struct FakeToolPathSource : ToolPathSource
{
    ToolPathInputs In;
    std::vector<DisplayRecord> Recs;
    int Requested = 0;
    bool Repaint = false;

    void Read(ToolPathInputs& in) override { in = In; }
    std::span<const DisplayRecord> Records() override { return Recs; }
    int32_t FirstRecordOfLine(int32_t line) override
    {
        for (std::size_t i = 0; i < Recs.size(); ++i)
            if (Recs[i].LineNumber == line) return int32_t(i);
        return -1;
    }
    bool TakeRepaintRequest() override { return std::exchange(Repaint, false); }
    void RaiseRepaintRequest() override { Repaint = true; }
    int RequestedLine() override { return Requested; }
    void ClearRequestedLine() override { Requested = 0; }
};

QApplication* App();

// The images folder of the test's scratch folder (kept until the scratch folder goes), made
// when missing.
inline std::string ScratchFolder()
{
    const char* root = std::getenv("CORVANE_TEST_SCRATCH");
    const std::string folder = std::string(root ? root : "/tmp/corvane-tests") + "/images";
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

// Saves `image` as NAME.png in that folder and returns the path; a file it cannot write fails
// the test.
inline std::string SaveImage(const QImage& image, const std::string& name)
{
    const std::string path = ScratchFolder() + "/" + name + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

// Runs the numpy reference over the cases (one "operation numbers..." line each) and returns a
// row of numbers per case. Adds a test failure naming the Debian package when numpy is missing.
std::vector<std::vector<double>> NumpyReference(const std::vector<std::string>& cases);
// A case line from an operation and its numbers, written in the C locale.
std::string Case(const std::string& operation, const std::vector<double>& numbers);

// The sixteen floats of a matrix as doubles.
std::vector<double> Elements(const Matrix4& m);

// Makes the view's context current with an orthographic projection of the box, an identity
// model-view matrix and depth test off.
void SetUpOrtho(COpenGLView& view, double left, double right, double bottom, double top, double near,
                double far);
// The same with the box 0..width, 0..height in pixels (OpenGL's y upwards).
void SetUpPixelProjection(COpenGLView& view);
// Fills the pixel rectangle [x0, x1) x [y0, y1) in OpenGL's coordinates (y upwards).
void FillRect(int x0, int y0, int x1, int y1, float r, float g, float b);

// Where the mill view's camera puts a world point (x, y) in its top view at zoom 0.8, unpanned,
// framing the box X x0..x1, Y y0..y1 in a window of width x height (window pixels, y downwards).
QPointF TopViewPixel(double x, double y, double x0, double x1, double y0, double y1, int width, int height);

// A colour of the engine's (red, green and blue from 0 to 1) as a pixel.
QRgb Rgb(const double c[3]);

// The pixels within `reach` of the point that have the colour (OpenGL rounds a colour's 8 bits
// its own way: one step either side per channel is the same colour).
int CountNear(const QImage& image, QPointF at, QRgb colour, int reach = 1);

// The box around every pixel that differs from `background`; empty when none does.
QRect InkBox(const QImage& image, QRgb background);

} // namespace corvane::test
