/*
 * Drives the tests' drawing and checks it from both sides. Case and NumpyReference turn operations
 * into text lines, run them through a Python script in a child process and parse its output back
 * into numbers. The set-up helpers put a view's OpenGL context into a known state for plain
 * drawing, and the pixel helpers work on the grabbed images, predicting where a point lands and
 * finding or counting colours there.
 */
#include "ToolpathTestSupport.h"

#include "platform/core/NumberText.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace corvane::test
{

QApplication* App()
{
    // QApplication keeps references to argc and argv, so both must live as long as it does. The
    // application is built on the first call and never deleted.
    static int argc = 1;
    static char name[] = "toolpath_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

std::string Case(const std::string& operation, const std::vector<double>& numbers)
{
    std::string line = operation;
    for (double n : numbers)
        line += " " + platform::FormatShortest(n);
    return line;
}

std::vector<std::vector<double>> NumpyReference(const std::vector<std::string>& cases)
{
    std::vector<std::vector<double>> rows;
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
    {
        ADD_FAILURE() << "numpy is missing: install the Debian package python3-numpy";
        return rows;
    }
    // A file of its own: the tests of this program may run side by side.
    std::string input = ScratchFolder() + "/math3d_cases_XXXXXX";
    // mkstemp replaces the X's in place, so from here on input holds the real file name.
    const int fd = mkstemp(input.data());
    if (fd < 0)
    {
        ADD_FAILURE() << "cannot make " << input;
        return rows;
    }
    close(fd);
    {
        // The inner block closes the stream, which flushes every case to disk before the script
        // reads the file.
        std::ofstream out(input);
        for (const std::string& c : cases)
            out << c << '\n';
    }
    // Error output is merged into the pipe so that a Python traceback shows up in the failure
    // message.
    const std::string command = "/usr/bin/python3 " CORVANE_SOURCE_DIR
                                "/toolpath/tests/data/math3d_reference.py '" +
                                input + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        ADD_FAILURE() << "cannot run " << command;
        return rows;
    }
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    // Removed before the status is looked at, so a failed run leaves no case file behind.
    std::remove(input.c_str());
    if (status != 0)
    {
        ADD_FAILURE() << "the numpy reference failed:\n" << output;
        return rows;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::vector<double> row;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
        {
            double value = 0.0;
            EXPECT_TRUE(platform::ParseDouble(word, value)) << word;
            row.push_back(value);
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), cases.size()) << output;
    // Callers may index one row per case even after a count mismatch; rows that never came are
    // empty.
    rows.resize(cases.size());
    return rows;
}

std::vector<double> Elements(const Matrix4& m)
{
    return std::vector<double>(m.Data(), m.Data() + 16);
}

void SetUpOrtho(COpenGLView& view, double left, double right, double bottom, double top, double near,
                double far)
{
    // A failed ASSERT returns from this function only; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(view.MakeCurrent());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, near, far);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
}

void SetUpPixelProjection(COpenGLView& view)
{
    SetUpOrtho(view, 0.0, view.ClientRect().width(), 0.0, view.ClientRect().height(), -1.0, 1.0);
}

void FillRect(int x0, int y0, int x1, int y1, float r, float g, float b)
{
    glColor3f(r, g, b);
    glRecti(x0, y0, x1, y1);
}

QRect InkBox(const QImage& image, QRgb background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

QPointF TopViewPixel(double x, double y, double x0, double x1, double y0, double y1, int width, int height)
{
    // The longer window side shows more of the world, which keeps the scale equal on both axes.
    // For the box 125 x 50 in 800 x 600, ax is 0.75, X spans -20.83 to 145.83 and Y -37.5 to 87.5,
    // and the point (125, 25) lands on pixel (640, 300). The box needs an extent in X or Y, since
    // span ends up as a divisor.
    const double bX = (x0 + x1) / 2, bY = (y0 + y1) / 2, span = std::max(x1 - x0, y1 - y0), zoom = 0.8;
    const double ax = width > height ? double(height) / width : 1.0,
                 ay = height > width ? double(width) / height : 1.0;
    const double left = bX - span / 2 / ax, right = bX + span / 2 / ax;
    const double bottom = bY - span / 2 / ay, top = bY + span / 2 / ay;
    const double px = (x - bX) * zoom + bX, py = (y - bY) * zoom + bY;
    return {(px - left) / (right - left) * width, height - (py - bottom) / (top - bottom) * height};
}

QRgb Rgb(const double c[3])
{
    // Rounds to the nearest step, halves upwards: 0.5 gives 127.5 and so 128.
    return qRgb(int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255)));
}

int CountNear(const QImage& image, QPointF at, QRgb colour, int reach)
{
    int n = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
            const int x = int(at.x()) + dx, y = int(at.y()) + dy;
            // Near an edge the square is clipped to the image, so fewer pixels can count.
            if (!image.rect().contains(x, y)) continue;
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= 1 && std::abs(qGreen(p) - qGreen(colour)) <= 1 &&
                std::abs(qBlue(p) - qBlue(colour)) <= 1)
                ++n;
        }
    return n;
}

} // namespace corvane::test
