#pragma once
// The screen-set file (".set", ".sset", ".lset"): the control count, the control
// records in file order and the ten screen colours. Fields stored as int32 keep
// their whole value here so that a file read and written back is byte-identical;
// the screens use only the low 16 bits of most of them (Use16).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane
{

struct ScreenRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect&) const = default;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// Kinds of control as the file stores them.
enum ScreenControlKind : int
{
    KindDro = 1,
    KindPicture = 3,
    KindButton = 4,
    KindJogPad = 5,
    KindLed = 6,
    KindLabel = 7,
    KindEmergency = 8,
    KindMdi = 9,
    KindGCodeList = 10,
    KindToolPath = 11,
};

// The file keeps int32 values of which most uses take only the low 16 bits
// (-1 becomes 65535).
inline int Use16(int32_t v)
{
    return int(uint32_t(v) & 0xFFFF);
}

struct ScreenControlRecord
{
    int32_t Number = -1;
    int32_t Kind = 0;
    int32_t Page = 0;
    std::string Caption = "None";
    std::string CodeText = "None";
    std::string PictureFile = "None";
    int32_t AxisH = 0;
    int32_t AxisV = 0;
    std::string LabelText = "Label";
    int32_t LedColour = 0;
    int32_t Code = 0;
    int32_t HotKey = 0;
    int32_t Reserved = 0;
    int32_t LedStyle = 0;
    std::string Format;
    int32_t NavGroup = 0;
    ScreenRect Rect;

    bool operator==(const ScreenControlRecord&) const = default;
};

// Colours as stored: red in the lowest byte, then green, then blue.
constexpr uint32_t ScreenRgb(int r, int g, int b)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// Page background, DRO background, DRO in entry, MDI background, MDI active, label
// text, DRO text, MDI text, G-code list background, G-code list text.
constexpr std::array<uint32_t, 10> DefaultScreenColours = {
    ScreenRgb(240, 240, 240), ScreenRgb(160, 255, 160), ScreenRgb(224, 255, 224), ScreenRgb(176, 176, 255),
    ScreenRgb(224, 224, 255), ScreenRgb(0, 0, 0),       ScreenRgb(0, 0, 0),       ScreenRgb(0, 0, 0),
    ScreenRgb(255, 255, 128), ScreenRgb(0, 0, 0)};

enum ScreenColour
{
    ColourPage = 0,
    ColourDroBack,
    ColourDroEntry,
    ColourMdiBack,
    ColourMdiActive,
    ColourLabelText,
    ColourDroText,
    ColourMdiText,
    ColourListBack,
    ColourListText,
};

constexpr int MaxScreenControls = 2000;

// Screen coordinates are 16-bit: a rectangle reaching beyond -32768..32767 is cut to that
// range, so that its width and height are always sizes a widget can take.
ScreenRect ClampScreenRect(const ScreenRect& r);

struct ScreenSetFile
{
    std::vector<ScreenControlRecord> Records;
    std::array<uint32_t, 10> Colours = DefaultScreenColours;
    // How many of the colours the file held (a file may end right after the records).
    int ColoursRead = 10;
    // Bytes after the colours, kept so that writing back changes nothing.
    std::string Tail;
};

enum class ScreenSetStatus
{
    Ok,
    ColoursMissing, // records complete, the file ended inside the colours
    BadCount,       // the control count is not 1 to 2000
    Malformed,      // a record is short or holds a string longer than the bytes left
};

// Reads a whole screen-set file. On BadCount and Malformed, out.Records is empty.
ScreenSetStatus ReadScreenSet(std::string_view bytes, ScreenSetFile& out);
std::string WriteScreenSet(const ScreenSetFile& file);
// What the operator is told when a screen set does not load.
const char* ScreenSetStatusText(ScreenSetStatus status);

// Writes a screen set whole or not at all: a crash while saving leaves the old file
// or the new one, never a mix. error (when given) says why it failed.
bool SaveScreenSetFile(const std::string& path, const ScreenSetFile& file, std::string* error = nullptr);

// ---- the companion ".def" file of an add-on screen ----
// 255 records of an OEM DRO value (double), an OEM LED byte and a user label.

struct UserValueRecord
{
    double Value = 0.0;
    uint8_t Led = 0;
    std::string Label;
    bool operator==(const UserValueRecord&) const = default;
};

constexpr int UserValueRecords = 255;

std::string WriteUserValues(const std::vector<UserValueRecord>& records);
// Reads up to maxRecords records into out (resized to what was read). False when
// the file ends inside a record or holds a damaged string: the records before it
// are kept.
bool ReadUserValues(std::string_view bytes, int maxRecords, std::vector<UserValueRecord>& out);
bool SaveUserValues(const std::string& path, const std::vector<UserValueRecord>& records,
                    std::string* error = nullptr);

// The readable source of a screen set (resources/*.screen): blocks of "Key = value"
// lines, one block per control, opened by "[control]"; a "[colours]" block holds
// "ColourN = r g b". Values of text fields take \n and \\ escapes.
bool ParseScreenSource(std::string_view text, ScreenSetFile& out, std::string& error);
std::string FormatScreenSource(const ScreenSetFile& file);

} // namespace corvane
