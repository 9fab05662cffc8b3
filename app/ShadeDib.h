#pragma once
// The generated faces of the screen buttons: small palette images in the DIB
// layout (40-byte header, palette of blue-green-red-0 entries, bottom-up rows),
// filled with a shaded, slightly noisy texture in the button colours.

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane
{

class ShadeDib
{
  public:
    // Frees the old image; bits per pixel becomes 1, 4, 8 or 24. A size without
    // width or height makes no image and answers null.
    uint8_t* Create(int width, int height, int bits);
    bool IsValid() const { return !block_.empty(); }
    uint8_t* Bits();
    const uint8_t* Bits() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    int BitsPerPixel() const { return bits_; }
    int PaletteEntries() const { return paletteEntries_; }

    void SetPaletteIndex(int index, uint8_t red, uint8_t green, uint8_t blue);
    // Colour as 0x00BBGGRR. Percent above 100 counts as 100.
    void BlendPalette(uint32_t colour, int percent);
    // y counts from the top.
    void SetPixelIndex(int x, int y, uint8_t index);
    void Clone(const ShadeDib& source);
    void Clear(uint8_t value);
    // Palette entry as 0x00BBGGRR; 0 outside the palette.
    uint32_t PaletteColour(int index) const;
    const std::vector<uint8_t>& Block() const { return block_; }

  private:
    std::vector<uint8_t> block_;
    int width_ = 0, height_ = 0, stride_ = 0, bits_ = 0, paletteEntries_ = 0;
};

// The six faces of a screen button, in this order.
enum ButtonFace
{
    FaceNormal,
    FacePressed,
    FaceDisabled,
    FaceHover,
    FaceEdgeH,
    FaceEdgeV,
    FaceCount
};

struct FaceColours
{
    uint32_t shadow, face, highlight; // 0x00BBGGRR
};

// A source of pseudo-random integers 0..32767.
using FaceRandom = std::function<int()>;

// Fills the faces for a button of width x height with focus border width border.
void GenerateFaces(ShadeDib (&faces)[FaceCount], int width, int height, int border, int shadeType,
                   uint8_t granularity, int highlightPercent, int colouringPercent, uint32_t colour,
                   const FaceColours& system, const FaceRandom& random);

} // namespace corvane
