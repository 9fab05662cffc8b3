/*
 * Holds a Windows device-independent bitmap in one memory block (header, palette, pixel rows) and
 * generates the shaded button faces from such bitmaps. Create has to come first; on an empty
 * bitmap the drawing and palette methods do nothing and Bits gives null. GenerateFaces builds a
 * palette running from shadow through face colour to highlight, FillFace writes the shading as
 * indices into it, and the other button states are clones that differ at most in their palette.
 * Rows lie bottom-up in memory: SetPixelIndex turns y over, while FillFace counts its rows from
 * the bottom.
 */
#include "app/ShadeDib.h"

#include <algorithm>
#include <cstring>

namespace corvane
{

namespace
{
constexpr int HeaderSize = 40;

// Written byte by byte, lowest first, so the header comes out the same whatever the byte order of
// the machine.
void Put32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
void Put16(uint8_t* p, int16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
} // namespace

// Returns the start of the header, not of the pixels. The old content is dropped first, so a width
// or height of 0 or less leaves an empty bitmap and returns null. Depths are rounded up to 1, 4 or
// 8, and anything above 8 becomes 24, which has no palette.
uint8_t* ShadeDib::Create(int width, int height, int bits)
{
    block_.clear();
    width_ = height_ = stride_ = bits_ = paletteEntries_ = 0;
    if (width <= 0 || height <= 0) return nullptr;
    bits_ = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    paletteEntries_ = bits_ == 1 ? 2 : bits_ == 4 ? 16 : bits_ == 8 ? 256 : 0;
    width_ = width;
    height_ = height;
    // Rows are padded to whole 4-byte units: 5 pixels of 8 bits give (40 + 31) / 32 = 2 units, a
    // stride of 8. The 64-bit product keeps a large width from overflowing.
    stride_ = int(((int64_t(width) * bits_ + 31) / 32) * 4);
    const size_t image = size_t(stride_) * size_t(height);
    // The zero fill also sets the header fields not written below, among them the compression,
    // where 0 means uncompressed.
    block_.assign(HeaderSize + 4 * size_t(paletteEntries_) + image, 0);
    uint8_t* h = block_.data();
    Put32(h, HeaderSize);
    Put32(h + 4, width);
    Put32(h + 8, height);
    Put16(h + 12, 1);
    Put16(h + 14, int16_t(bits_));
    Put32(h + 20, int32_t(image));
    return block_.data();
}

uint8_t* ShadeDib::Bits()
{
    return block_.empty() ? nullptr : block_.data() + HeaderSize + 4 * paletteEntries_;
}
const uint8_t* ShadeDib::Bits() const
{
    return block_.empty() ? nullptr : block_.data() + HeaderSize + 4 * paletteEntries_;
}

void ShadeDib::SetPaletteIndex(int index, uint8_t red, uint8_t green, uint8_t blue)
{
    if (block_.empty() || index < 0 || index >= paletteEntries_) return;
    // Palette entries are stored blue, green, red and a zero byte.
    uint8_t* e = block_.data() + HeaderSize + 4 * index;
    e[0] = blue;
    e[1] = green;
    e[2] = red;
    e[3] = 0;
}

uint32_t ShadeDib::PaletteColour(int index) const
{
    if (block_.empty() || index < 0 || index >= paletteEntries_) return 0;
    const uint8_t* e = block_.data() + HeaderSize + 4 * index;
    // Red goes into the low byte, the order BlendPalette takes its colour in.
    return uint32_t(e[2]) | (uint32_t(e[1]) << 8) | (uint32_t(e[0]) << 16);
}

// Moves each palette entry towards the colour and leaves the pixels alone. At 25 percent a channel
// of 200 blended with 100 becomes (200 * 75 + 100 * 25) / 100 = 175; 0 percent changes nothing and
// 100 replaces the entry.
void ShadeDib::BlendPalette(uint32_t colour, int percent)
{
    if (block_.empty()) return;
    percent = std::clamp(percent, 0, 100);
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    for (int i = 0; i < paletteEntries_; ++i)
    {
        uint8_t* e = block_.data() + HeaderSize + 4 * i;
        e[0] = uint8_t((e[0] * (100 - percent) + b * percent) / 100);
        e[1] = uint8_t((e[1] * (100 - percent) + g * percent) / 100);
        e[2] = uint8_t((e[2] * (100 - percent) + r * percent) / 100);
    }
}

void ShadeDib::SetPixelIndex(int x, int y, uint8_t index)
{
    if (block_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // y counts from the top but the bottom row is stored first: with a height of 10, y = 0 is row
    // 9 in memory.
    uint8_t* row = Bits() + size_t(stride_) * size_t(height_ - y - 1);
    switch (bits_)
    {
    case 8:
        row[x] = index;
        break;
    case 4:
    {
        // Two pixels share a byte, the even x in the high half; the other half must be kept.
        uint8_t& b = row[x / 2];
        b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
        break;
    }
    case 1:
    {
        // The leftmost pixel is the top bit: x = 10 lies in byte 1 under mask 0x20.
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        row[x / 8] = (index & 1) ? uint8_t(row[x / 8] | mask) : uint8_t(row[x / 8] & ~mask);
        break;
    }
    default:
        break;
    }
}

void ShadeDib::Clone(const ShadeDib& source)
{
    if (this == &source) return;
    block_ = source.block_;
    width_ = source.width_;
    height_ = source.height_;
    stride_ = source.stride_;
    bits_ = source.bits_;
    paletteEntries_ = source.paletteEntries_;
}

void ShadeDib::Clear(uint8_t value)
{
    if (!block_.empty()) std::memset(Bits(), value, size_t(stride_) * size_t(height_));
}

// ---- face generation ----

namespace
{

// Scales random draws, taken to lie in 0..32767, to the granularity. With g = 10, d is 32767 / 20
// = 1638, so Plain gives 0..20 and the call operator -10..10. The lower limit of 1 avoids a
// division by zero when g is 0. The random source is held by reference and must outlive this
// object.
struct Noise
{
    const FaceRandom& random;
    int g;
    int d;
    Noise(const FaceRandom& r, int granularity)
        : random(r), g(granularity), d(32767 / std::max(1, 2 * granularity))
    {
    }
    int operator()() const { return random() / d - g; }
    int Plain() const { return random() / d; }
};

// A cubic curve that keeps the sign: 127 gives 125, -127 gives -125, and everything from -25 to 25
// gives 0, which makes the middle of a bump flat.
int Cube(int t)
{
    return (t * t * t / 128) / 128;
}

// Needs a bitmap of 8 bits with a size above zero, since it writes one byte per pixel and divides
// by W and H. GenerateFaces checks this before the call.
void FillFace(ShadeDib& dib, int shadeType, int g, const FaceRandom& random)
{
    const int W = dib.Width(), H = dib.Height(), stride = dib.Stride();
    uint8_t* bits = dib.Bits();
    Noise noise(random, g);
    auto at = [&](int i, int j) -> uint8_t& { return bits[size_t(i) * size_t(stride) + size_t(j)]; };
    auto fill = [&](auto value)
    {
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j)
                at(i, j) = uint8_t(value(i, j) + noise());
    };
    auto bump = [&](int t, int amplitude) { return amplitude * Cube(t) / 128 + 128; };

    switch (shadeType)
    {
    case 1:
    {
        // Two ramps are added, so each gets half the range left between the noise margins.
        const int k = (255 - 2 * g) / 2;
        fill([&](int i, int j) { return g + k * i / H + (W - j) * k / W; });
        break;
    }
    case 2:
    {
        // The ramp leaves g free at both ends for the noise: with g = 10 it starts at 10 and stays
        // below 245.
        const int k = 255 - 2 * g;
        fill([&](int i, int) { return g + k * i / H; });
        break;
    }
    case 3:
    {
        const int k = 255 - 2 * g;
        fill([&](int, int j) { return g + (W - j) * k / W; });
        break;
    }
    case 4:
        fill([&](int i, int) { return bump(i * 255 / H - 127, 128 - g); });
        break;
    case 5:
        fill([&](int, int j) { return bump((W - j) * 255 / W - 127, 128 - g); });
        break;
    case 6:
        fill(
            [&](int i, int j)
            {
                const int u = Cube(i * 255 / H - 127) + Cube((W - j) * 255 / W - 127);
                // The two curves together can pass the range: with g = 10, u = -250 gives -102,
                // which is held at 10.
                return std::clamp((128 - g) * u / 128 + 128, g, 255 - g);
            });
        break;
    case 7:
    {
        // The amplitude gives up 2 * g because noise is added twice here, once by fill and once in
        // the last loop. The ends overwrite the first noise and get only the second.
        fill([&](int i, int) { return bump(i * 255 / H - 127, 128 - 2 * g); });
        // Rounded ends: on faces too small for them the plain bump stays.
        const int r = std::min(W / 6, 16);
        const int K = H * H / 4;
        if (r > 0 && K > 0)
        {
            for (int i = 0; i < H; ++i)
                for (int j = 0; j < W; ++j)
                {
                    const int y = i - H / 2, x = j - W / 2;
                    // The border of the end is a parabola. With W = 60 and H = 20, r is 10 and K
                    // is 100: in the middle row e = 20, so the end is about 10 pixels wide, and at
                    // y = -10 e = 30 leaves none.
                    const int e = W / 2 - r + y * y * r / K;
                    if (x > e) at(i, j) = uint8_t(uint8_t((W - j) * 128 / r) + g);
                    if (x + e < 0) at(i, j) = uint8_t((255 - g) - uint8_t(j * 128 / r));
                }
        }
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j)
                at(i, j) = uint8_t(at(i, j) + noise());
        break;
    }
    case 8:
    {
        // The gradient below is added to what is already there, so the streaks need a ground of 0.
        dib.Clear(0);
        const int sx = std::max(1, 32767 / W), sy = std::max(1, 32767 / H);
        const int sn = std::max(1, 32767 / std::min(W, H)), sc = 32767 / 40;
        for (int n = 0; n < 200; ++n)
        {
            const int x = random() / sx, y = random() / sy;
            const int len = (random() / sn) / 2;
            const uint8_t c = uint8_t(random() / sc);
            for (int s = 0; s < len; ++s)
            {
                if (x - s > 0 && y + s < H) dib.SetPixelIndex(x - s, y + s, c);
                if (x + s < W && y - s > 0) dib.SetPixelIndex(W - x + s, y - s, c);
            }
        }
        // 40 is kept back for the streaks, whose values reach 40. With g = 10, k is 97, and
        // streak, both ramps and noise reach at most 40 + 97 + 97 + 20 = 254.
        const int k = (255 - 2 * g - 40) / 2;
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < W; ++j)
                at(i, j) = uint8_t(at(i, j) + k * i / H + (W - j) * k / W + noise.Plain());
        break;
    }
    default:
        fill([&](int, int) { return 128; }); // plus the noise: r / D + 128 - g
        break;
    }
}

} // namespace

void GenerateFaces(ShadeDib (&faces)[FaceCount], int width, int height, int border, int shadeType,
                   uint8_t granularity, int highlightPercent, int colouringPercent, uint32_t colour,
                   const FaceColours& system, const FaceRandom& random)
{
    for (auto& f : faces)
        f = ShadeDib{};
    ShadeDib& edgeH = faces[FaceEdgeH];
    ShadeDib& edgeV = faces[FaceEdgeV];
    ShadeDib& normal = faces[FaceNormal];
    // At least one pixel is kept, so the edges exist even when the borders use up the whole
    // button.
    edgeH.Create(std::max(1, width - 2 * border - 1), 1, 8);
    edgeV.Create(1, std::max(1, height - 2 * border), 8);
    normal.Create(width, height, 8);

    // Palette from shadow through face to highlight.
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    const uint32_t S = system.shadow, F = system.face, L = system.highlight;
    for (ShadeDib* dib : {&edgeH, &edgeV, &normal})
    {
        for (int k = 0; k <= 128; ++k)
            dib->SetPaletteIndex(k, uint8_t(((128 - k) * channel(S, 0) + k * channel(F, 0)) / 128),
                                 uint8_t(((128 - k) * channel(S, 8) + k * channel(F, 8)) / 128),
                                 uint8_t(((128 - k) * channel(S, 16) + k * channel(F, 16)) / 128));
        // Starts at index 128 and so replaces the pure face colour written there by one step
        // towards the highlight; index 255 is the full highlight.
        for (int k = 1; k <= 128; ++k)
            dib->SetPaletteIndex(k + 127, uint8_t(((128 - k) * channel(F, 0) + k * channel(L, 0)) / 128),
                                 uint8_t(((128 - k) * channel(F, 8) + k * channel(L, 8)) / 128),
                                 uint8_t(((128 - k) * channel(F, 16) + k * channel(L, 16)) / 128));
    }
    // Done before the cloning so that every state takes on the colour; the focus edges keep the
    // plain system colours.
    normal.BlendPalette(colour, colouringPercent);

    // Dotted focus edges of shadow and highlight.
    for (int i = 0; i < edgeH.Width(); ++i)
        edgeH.Bits()[i] = (i & 1) ? 255 : 0;
    for (int i = 0; i < edgeV.Height(); ++i)
        edgeV.Bits()[size_t(i) * size_t(edgeV.Stride())] = (i & 1) ? 255 : 0;

    // Without a valid size only the edges are made, and the other faces stay empty.
    if (!normal.IsValid()) return;
    FillFace(normal, shadeType, granularity, random);
    faces[FaceDisabled].Clone(normal);
    faces[FaceHover].Clone(normal);
    // Only the palette is brightened, so the hover face shows exactly the same noise as the normal
    // one.
    faces[FaceHover].BlendPalette(L, highlightPercent);
    faces[FacePressed].Clone(faces[FaceHover]);
}

} // namespace corvane
