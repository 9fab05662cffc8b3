#pragma once
// A font description in the shape Windows gives it (LOGFONT): what grid cells, labels and the
// font prompt store and hand around. It keeps the Windows layout of 60 bytes, so a cell copies
// it whole. No Qt here: platform/ui turns it into a QFont and back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform
{

constexpr int LF_FACESIZE = 32;

// Weights as Windows numbers them (the same scale as Qt's).
enum FontWeight : int32_t
{
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_HEAVY = 900,
};

// Character sets, pitch and family bits, quality.
enum FontByteValues : uint8_t
{
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SYMBOL_CHARSET = 2,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
    DEFAULT_QUALITY = 0,
    NONANTIALIASED_QUALITY = 3,
    ANTIALIASED_QUALITY = 4,
};

struct LOGFONT
{
    // Negative: the character (em) height in pixels; positive: the cell height, internal
    // leading included; 0: a default size.
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;      // average character width, 0 for the face's own
    int32_t lfEscapement = 0; // tenths of a degree; 900 writes bottom to top
    int32_t lfOrientation = 0;
    int32_t lfWeight = FW_DONTCARE;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = DEFAULT_CHARSET;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = DEFAULT_QUALITY;
    uint8_t lfPitchAndFamily = DEFAULT_PITCH;
    char lfFaceName[LF_FACESIZE] = {}; // UTF-8, always ends in a NUL

    // The face name as text, and set from text (cut on a character boundary to fit).
    std::string FaceName() const { return std::string(lfFaceName, strnlen(lfFaceName, LF_FACESIZE)); }
    void SetFaceName(const std::string& name)
    {
        size_t n = name.size() < size_t(LF_FACESIZE - 1) ? name.size() : size_t(LF_FACESIZE - 1);
        // Never end inside a UTF-8 sequence: back off over continuation bytes.
        if (n < name.size())
            while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
                --n;
        std::memset(lfFaceName, 0, sizeof lfFaceName);
        std::memcpy(lfFaceName, name.data(), n);
    }
};
static_assert(sizeof(LOGFONT) == 60);
static_assert(offsetof(LOGFONT, lfWeight) == 16);
static_assert(offsetof(LOGFONT, lfItalic) == 20);
static_assert(offsetof(LOGFONT, lfPitchAndFamily) == 27);
static_assert(offsetof(LOGFONT, lfFaceName) == 28);

inline bool operator==(const LOGFONT& a, const LOGFONT& b)
{
    return std::memcmp(&a, &b, sizeof(LOGFONT)) == 0;
}

} // namespace platform
