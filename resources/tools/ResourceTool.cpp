// corvane-resources: builds the program folder's generated files.
//   corvane-resources screenset SOURCE OUT   the readable screen source into a ".set" file
//   corvane-resources text SET               a ".set" file back into readable source (stdout)
//   corvane-resources splash N OUT           splash picture N (0, 1 or 2)
//   corvane-resources led COLOUR OUT         an LED picture: off frame left, lit frame right;
//                                            COLOUR is green, red, yellow or redgreen
//   corvane-resources estop OUT              the emergency button's picture: a red mushroom
//                                            head on a yellow plate, and the word RESET

#include "app/ScreenSetFile.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

int Fail(const std::string& why)
{
    std::fprintf(stderr, "corvane-resources: %s\n", why.c_str());
    return 1;
}

struct Rgb
{
    int r, g, b;
};

// One round LED frame of size x size into a bottom-up 24-bit pixel buffer.
void DrawLed(std::string& pixels, int stride, int x0, int size, Rgb colour, bool lit)
{
    const double c = (size - 1) / 2.0, radius = size / 2.0 - 1.5;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
            Rgb p{192, 192, 192}; // the button-face grey around the lamp
            if (d <= radius + 1.0)
            {
                // Dome shading: bright toward the upper left, a dark rim.
                const double light =
                    std::clamp(1.0 - std::hypot(dx + c * 0.35, dy + c * 0.35) / (2.0 * radius), 0.0, 1.0);
                const double level = lit ? 0.55 + 0.45 * light : 0.18 + 0.22 * light;
                auto ch = [&](int v)
                { return std::clamp(int(v * level + (lit ? 255 * light * light * 0.5 : 0)), 0, 255); };
                p = {ch(colour.r), ch(colour.g), ch(colour.b)};
                if (d > radius) p = {64, 64, 64};
            }
            // Rows are stored bottom-up; y counts from the top here.
            const size_t at = size_t(size - 1 - y) * size_t(stride) + size_t(x0 + x) * 3;
            pixels[at] = char(p.b);
            pixels[at + 1] = char(p.g);
            pixels[at + 2] = char(p.r);
        }
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

// A 24-bit bottom-up bitmap file of the given pixels.
int WriteBmp24(int width, int height, const std::string& pixels, const std::string& out)
{
    std::string bmp = "BM";
    Put32(bmp, uint32_t(54 + pixels.size()));
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, uint32_t(width));
    Put32(bmp, uint32_t(height));
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, uint32_t(pixels.size()));
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    bmp += pixels;
    std::string error;
    return platform::WriteFileWhole(out, bmp, &error) ? 0 : Fail(error);
}

int WriteLed(const std::string& name, const std::string& out)
{
    Rgb off, on;
    if (name == "green")
        off = on = {40, 230, 40};
    else if (name == "red")
        off = on = {240, 30, 30};
    else if (name == "yellow")
        off = on = {250, 220, 30};
    else if (name == "redgreen")
        off = {240, 30, 30}, on = {40, 230, 40};
    else
        return Fail("unknown LED colour " + name);
    const int size = 32, width = 2 * size, stride = (width * 3 + 3) & ~3;
    std::string pixels(size_t(stride) * size, '\0');
    // The two-colour picture shows both colours lit: red for off, green for on.
    DrawLed(pixels, stride, 0, size, off, name == "redgreen");
    DrawLed(pixels, stride, size, size, on, true);
    return WriteBmp24(width, size, pixels, out);
}

// A splash picture: a steel-blue field with a lighter band and a row of tool-path
// marks, in one of three tints.
int WriteSplash(const std::string& which, const std::string& out)
{
    const Rgb tints[] = {{40, 70, 120}, {30, 95, 80}, {90, 60, 110}};
    const int n = which == "1" ? 1 : which == "2" ? 2 : 0;
    const Rgb base = tints[n];
    const int width = 480, height = 280, stride = (width * 3 + 3) & ~3;
    std::string pixels(size_t(stride) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double shade = 0.6 + 0.4 * double(height - y) / height;
            Rgb p{int(base.r * shade), int(base.g * shade), int(base.b * shade)};
            if (y > 110 && y < 170) p = {std::min(255, p.r + 90), std::min(255, p.g + 90), std::min(255, p.b + 90)};
            // The marks: a zig-zag cut across the band.
            const int zig = 140 + int(25.0 * std::sin(x / 18.0));
            if (std::abs(y - zig) <= 1) p = {250, 250, 240};
            const size_t at = size_t(height - 1 - y) * size_t(stride) + size_t(x) * 3;
            pixels[at] = char(p.b);
            pixels[at + 1] = char(p.g);
            pixels[at + 2] = char(p.r);
        }
    return WriteBmp24(width, height, pixels, out);
}

// The emergency button's picture, 140 x 52 pixels as the default screens place it: a yellow
// plate with a black edge, a red mushroom head and RESET in black letters of a 5 x 7 pixel
// font drawn three times as large.
int WriteEmergencyButton(const std::string& out)
{
    const int width = 140, height = 52, stride = (width * 3 + 3) & ~3;
    std::string pixels(size_t(stride) * height, '\0');
    auto put = [&](int x, int y, Rgb p)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const size_t at = size_t(height - 1 - y) * size_t(stride) + size_t(x) * 3;
        pixels[at] = char(p.b);
        pixels[at + 1] = char(p.g);
        pixels[at + 2] = char(p.r);
    };
    const double cx = 26, cy = 25.5, radius = 20;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            Rgb p = edge ? Rgb{20, 20, 20} : Rgb{250, 210, 20};
            const double d = std::hypot(x - cx, y - cy);
            if (d <= radius)
            {
                const double light =
                    std::clamp(1.0 - std::hypot(x - cx + 7, y - cy + 7) / (2 * radius), 0.0, 1.0);
                p = d > radius - 2
                        ? Rgb{90, 0, 0}
                        : Rgb{std::clamp(int(150 + 105 * light), 0, 255), int(30 * light), int(30 * light)};
            }
            put(x, y, p);
        }
    static const char* const glyphs[][7] = {
        {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}, // R
        {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}, // E
        {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}, // S
        {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}, // T
    };
    const int word[] = {0, 1, 2, 1, 3}; // R E S E T
    const int scale = 3, left = 48, top = (height - 7 * scale) / 2;
    for (int letter = 0; letter < 5; ++letter)
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (glyphs[word[letter]][row][column] == '1')
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            put(left + letter * 6 * scale + column * scale + dx, top + row * scale + dy,
                                Rgb{0, 0, 0});
    return WriteBmp24(width, height, pixels, out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "screenset") == 0)
    {
        std::string source, error;
        if (!platform::ReadFileWhole(argv[2], source)) return Fail(std::string("cannot read ") + argv[2]);
        corvane::ScreenSetFile file;
        if (!corvane::ParseScreenSource(source, file, error))
            return Fail(std::string(argv[2]) + ": " + error);
        return platform::WriteFileWhole(argv[3], corvane::WriteScreenSet(file), &error) ? 0 : Fail(error);
    }
    if (argc == 3 && std::strcmp(argv[1], "text") == 0)
    {
        std::string bytes;
        if (!platform::ReadFileWhole(argv[2], bytes)) return Fail(std::string("cannot read ") + argv[2]);
        corvane::ScreenSetFile file;
        auto status = corvane::ReadScreenSet(bytes, file);
        if (status == corvane::ScreenSetStatus::BadCount || status == corvane::ScreenSetStatus::Malformed)
            return Fail(std::string(argv[2]) + ": not a readable screen set");
        std::fputs(corvane::FormatScreenSource(file).c_str(), stdout);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "led") == 0) return WriteLed(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "splash") == 0) return WriteSplash(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "estop") == 0) return WriteEmergencyButton(argv[2]);
    std::fputs(
        "usage: corvane-resources screenset SOURCE OUT | text SET | led COLOUR OUT | splash 0|1|2 OUT | "
        "estop OUT\n",
        stderr);
    return 2;
}
