#include "app/ShadeDib.h"

#include <gtest/gtest.h>
#include <random>

using namespace corvane;

TEST(ShadeDib, CreateChoosesDepthStrideAndPalette)
{
    struct Case
    {
        int bits, depth, stride, palette;
    } cases[] = {{5, 8, 12, 256}, {2, 4, 8, 16}, {1, 1, 4, 2}, {12, 24, 32, 0}};
    for (const auto& c : cases)
    {
        ShadeDib d;
        ASSERT_NE(d.Create(10, 3, c.bits), nullptr);
        EXPECT_EQ(d.BitsPerPixel(), c.depth);
        EXPECT_EQ(d.Stride(), c.stride);
        EXPECT_EQ(d.PaletteEntries(), c.palette);
        EXPECT_EQ(d.Block().size(), 40u + 4u * c.palette + 3u * c.stride);
    }
    ShadeDib empty;
    EXPECT_EQ(empty.Create(0, 5, 8), nullptr);
    EXPECT_FALSE(empty.IsValid());
}

TEST(ShadeDib, PixelsPaletteAndBlend)
{
    ShadeDib d;
    d.Create(4, 2, 8);
    d.SetPixelIndex(1, 0, 7); // top row is the last row stored
    d.SetPixelIndex(-1, 0, 9);
    d.SetPixelIndex(4, 0, 9);
    d.SetPixelIndex(0, 2, 9);
    EXPECT_EQ(d.Bits()[d.Stride() * 1 + 1], 7);
    int nonzero = 0;
    for (int i = 0; i < d.Stride() * 2; ++i)
        nonzero += d.Bits()[i] != 0;
    EXPECT_EQ(nonzero, 1);

    d.SetPaletteIndex(3, 10, 20, 30);
    EXPECT_EQ(d.PaletteColour(3), 0x1E140Au);
    d.BlendPalette(0x00FF00FF, 150); // above 100 counts as 100
    EXPECT_EQ(d.PaletteColour(3), 0x00FF00FFu);
    EXPECT_EQ(d.PaletteColour(200), 0x00FF00FFu);
}

TEST(ShadeDib, FacesForButtonsOfAnySize)
{
    const FaceColours sys{0x808080, 0xC0C0C0, 0xFFFFFF};
    auto zero = [] { return 0; };
    ShadeDib faces[FaceCount];
    GenerateFaces(faces, 10, 20, 4, 1, 8, 10, 5, 0x191919, sys, zero);
    EXPECT_EQ(faces[FaceEdgeH].Width(), 1); // 10 - 8 - 1
    EXPECT_EQ(faces[FaceEdgeV].Height(), 12);
    EXPECT_EQ(faces[FaceNormal].Width(), 10);
    // Palette: entry 0 the shadow, 255 the highlight (before colouring).
    EXPECT_EQ(faces[FaceEdgeH].PaletteColour(0), 0x808080u);
    EXPECT_EQ(faces[FaceEdgeH].PaletteColour(255), 0xFFFFFFu);
    // Hover is the normal face brightened; pressed repeats hover.
    EXPECT_EQ(faces[FacePressed].Block(), faces[FaceHover].Block());
    EXPECT_NE(faces[FaceHover].Block(), faces[FaceNormal].Block());

    // With granularity 0 the noise is r / 32767; with r = 0 type 1 is the plain ramp.
    GenerateFaces(faces, 8, 4, 4, 1, 0, 10, 5, 0, sys, zero);
    const int k = 127;
    EXPECT_EQ(faces[FaceNormal].Bits()[0], uint8_t(k * 0 / 4 + 8 * k / 8));

    // Every shade type on tiny and empty faces must not fail.
    std::minstd_rand rng(1);
    FaceRandom random = [&] { return int(rng() % 32768); };
    for (int type = 0; type <= 9; ++type)
        for (auto [w, h] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{5, 1}, std::pair{100, 30}})
            GenerateFaces(faces, w, h, 4, type, 8, 10, 5, 0, sys, random);
}
