/*
 * Decodes Windows and enhanced metafiles by replaying their drawing records into a memory device
 * context and copying the pixels into the image. Decode tries a placeable header first and falls
 * back to the enhanced header, then settles the size in pixels, creates the image and hands the
 * records to WmfPlayer or EmfPlayer. Each player walks its records by their stated sizes and turns
 * them into calls on the context, with pens and brushes kept in the object table of Player.
 * Records that set the window or viewport change the mapping for the records after them, so order
 * matters throughout.
 */
#include "imaging/codecs/CxMetafileDecoder.h"
#include "imaging/detail/LittleEndian.h"
#include "platform/ui/DeviceContext.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace imaging
{

using detail::Le16;
using detail::Le32;
using detail::S16;
using detail::S32;

using platform::ui::DeviceContext;
using platform::ui::MemoryDC;
using platform::ui::POINT;

namespace
{
constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
// Longest side, in pixels, that ShrinkToLimit lets through.
constexpr int kSizeLimit = 4000;
// The window background the picture is played onto (white, as a Windows window is by default).
constexpr COLORREF kWindowColour = platform::ui::RGB(255, 255, 255);

// Reads the two bytes as signed: FF FF gives -1 where Le16 gives 65535. Inside this unnamed
// namespace it hides the imported S16.
int16_t S16(const BYTE* p)
{
    return int16_t(Le16(p));
}

// One pen or brush of a metafile's object table; other kinds (fonts, palettes, regions) hold a
// slot but draw nothing.
struct GdiObject
{
    // Other is the default, so an object made with {} takes up a slot but leaves pen and brush
    // alone when selected.
    enum Kind
    {
        Other,
        Pen,
        Brush
    } kind = Other;
    int style = 0;
    int width = 0;
    COLORREF colour = 0;
};

// The object table and drawing state both metafile kinds share.
class Player
{
  public:
    // Records may draw before they select anything, so a black pen and a white brush are set up
    // first. Only a reference to the context is kept; it must outlive the player.
    explicit Player(DeviceContext& dc) : dc_(dc)
    {
        dc_.SetPen(platform::ui::PS_SOLID, 0, 0);
        dc_.SetBrush(platform::ui::BS_SOLID, kWindowColour);
    }

    // Windows metafiles put a new object in the lowest free slot.
    void AddToFirstFree(const GdiObject& object)
    {
        // Later records name objects by slot number, so the search has to start at the bottom.
        // With slots 0 to 2 filled and 1 deleted, the next object goes into 1, not 3. Once all
        // 4096 slots are taken, a new object is dropped.
        for (auto& slot : objects_)
            if (!slot)
            {
                slot = object;
                return;
            }
        if (objects_.size() < kMaxObjects) objects_.push_back(object);
    }
    // Enhanced metafiles name the slot.
    void AddAt(uint32_t index, const GdiObject& object)
    {
        // The index comes from the file, and this bound keeps it from growing the table without
        // limit. Index 10 on an empty table makes 11 slots, ten of them empty; an object already
        // in the slot is replaced.
        if (index >= kMaxObjects) return;
        if (objects_.size() <= index) objects_.resize(index + 1);
        objects_[index] = object;
    }
    void Select(uint32_t index)
    {
        // An index past the table or an empty slot leaves the current pen and brush in place.
        if (index < objects_.size() && objects_[index]) Apply(*objects_[index]);
    }
    void Delete(uint32_t index)
    {
        // The slot is emptied, not erased, so the objects above it keep their numbers.
        if (index < objects_.size()) objects_[index].reset();
    }
    void Apply(const GdiObject& o)
    {
        // The low four bits of a pen style hold the line pattern; the higher ones describe caps,
        // joins and the pen type and are dropped here.
        if (o.kind == GdiObject::Pen) dc_.SetPen(o.style & 0x0F, o.width, o.colour);
        if (o.kind == GdiObject::Brush) dc_.SetBrush(o.style, o.colour);
    }

  protected:
    static constexpr size_t kMaxObjects = 4096;
    DeviceContext& dc_;
    // An empty optional is a free slot, which differs from a slot holding an object of kind Other.
    std::vector<std::optional<GdiObject>> objects_;
};

// Plays the records of a Windows metafile (after its placeable header) into the picture.
class WmfPlayer : public Player
{
  public:
    WmfPlayer(DeviceContext& dc, const CxPlaceableHeader& h, int cx, int cy) : Player(dc), cx_(cx), cy_(cy)
    {
        // The box of the placeable header serves as the window until a record sets another, so a
        // file without window records still fills the picture.
        windowOrg_ = {h.left, h.top};
        windowExt_ = {h.right - h.left, h.bottom - h.top};
        Map();
    }

    // Needs at least 18 bytes, which Decode makes sure of. Each record is a 32-bit size in words,
    // a 16-bit function and its parameters. Damage ends the playback quietly, and what was drawn
    // up to then stays.
    void Play(const std::vector<BYTE>& bytes)
    {
        // The 18-byte metafile header gives its own size in 16-bit words.
        size_t pos = size_t(Le16(bytes.data() + 2)) * 2;
        // A smaller stated size would have the loop read header bytes as records. The usual 9
        // words give exactly 18.
        pos = std::max<size_t>(pos, 18);
        while (pos + 6 <= bytes.size())
        {
            // Widened before doubling, since 0x80000000 words would wrap to 0 in 32 bits.
            const uint64_t size = uint64_t(Le32(bytes.data() + pos)) * 2;
            const uint16_t function = Le16(bytes.data() + pos + 4);
            // Function 0 ends the file. A size under 6 could not cover the record's own head, and
            // 0 would keep the loop in place forever. The size is compared with the bytes left, so
            // no sum can overflow.
            if (function == 0 || size < 6 || size > bytes.size() - pos) return;
            Record(function, bytes.data() + pos + 6, size_t(size - 6));
            pos += size_t(size);
        }
    }

  private:
    // Stretches the window over the whole picture. With a window 1000 units wide and cx at 200,
    // five units make one pixel.
    void Map() { dc_.SetMapping(windowOrg_.x, windowOrg_.y, windowExt_.x, windowExt_.y, 0, 0, cx_, cy_); }

    // Points of a polygon or polyline: x, y pairs of 16-bit values.
    static std::vector<POINT> Points(const BYTE* p, size_t count)
    {
        // Checks no bounds: the caller must have made sure of 4 * count bytes at p.
        std::vector<POINT> pts(count);
        for (size_t i = 0; i < count; ++i)
            pts[i] = {S16(p + 4 * i), S16(p + 4 * i + 2)};
        return pts;
    }

    // Here p points past the 6-byte record head and n counts the parameter bytes. Most calls store
    // their arguments last first, so y comes before x and bottom before left. A record too short
    // for its function draws nothing.
    void Record(uint16_t function, const BYTE* p, size_t n)
    {
        auto has = [n](size_t bytes) { return n >= bytes; };
        switch (function)
        {
        case 0x020B: // SetWindowOrg: y, x
            // The comma puts the assignment and Map under the same condition. Without Map the new
            // origin would not reach the context.
            if (has(4)) windowOrg_ = {S16(p + 2), S16(p)}, Map();
            break;
        case 0x020C: // SetWindowExt: y, x
            if (has(4)) windowExt_ = {S16(p + 2), S16(p)}, Map();
            break;
        case 0x02FA: // CreatePenIndirect: style, width (x, y), colour
            // A record too short to read still takes a slot, since the numbers of all later
            // objects depend on it. The second width value, at offset 4, is not used.
            if (has(10))
                AddToFirstFree({GdiObject::Pen, Le16(p), S16(p + 2), Le32(p + 6) & 0xFFFFFF});
            else
                AddToFirstFree({});
            break;
        case 0x02FC: // CreateBrushIndirect: style, colour, hatch
            if (has(6))
                AddToFirstFree({GdiObject::Brush, Le16(p), 0, Le32(p + 2) & 0xFFFFFF});
            else
                AddToFirstFree({});
            break;
        case 0x02FB: // CreateFontIndirect
        case 0x00F7: // CreatePalette
        case 0x01F9: // CreatePatternBrush
        case 0x0142: // DibCreatePatternBrush
        case 0x06FF: // CreateRegion
            // Without this placeholder, a pen created after a font would land in slot 0 instead of
            // 1, and SelectObject would pick the wrong object.
            AddToFirstFree({});
            break;
        case 0x012D: // SelectObject
            if (has(2)) Select(Le16(p));
            break;
        case 0x01F0: // DeleteObject
            if (has(2)) Delete(Le16(p));
            break;
        case 0x0106: // SetPolyFillMode
            if (has(2)) dc_.SetPolyFillMode(Le16(p));
            break;
        case 0x0209: // SetTextColor
            if (has(4)) dc_.SetTextColor(Le32(p) & 0xFFFFFF);
            break;
        case 0x0214: // MoveTo: y, x
            if (has(4)) dc_.MoveTo(S16(p + 2), S16(p));
            break;
        case 0x0213: // LineTo: y, x
            if (has(4)) dc_.LineTo(S16(p + 2), S16(p));
            break;
        case 0x041B: // Rectangle: bottom, right, top, left
            // Reading from the back restores the order left, top, right, bottom.
            if (has(8)) dc_.Rectangle(S16(p + 6), S16(p + 4), S16(p + 2), S16(p));
            break;
        case 0x0418: // Ellipse: bottom, right, top, left
            if (has(8)) dc_.Ellipse(S16(p + 6), S16(p + 4), S16(p + 2), S16(p));
            break;
        case 0x061C: // RoundRect: height, width, bottom, right, top, left
            if (has(12)) dc_.RoundRect(S16(p + 10), S16(p + 8), S16(p + 6), S16(p + 4), S16(p + 2), S16(p));
            break;
        case 0x0324: // Polygon: count, points
        case 0x0325: // Polyline
            if (has(2))
            {
                const size_t count = Le16(p);
                // A triangle needs 2 + 4 * 3 = 14 bytes. This check is what allows Points to read
                // without one.
                if (!has(2 + 4 * count)) break;
                const auto pts = Points(p + 2, count);
                if (function == 0x0324)
                    dc_.Polygon(pts);
                else
                    dc_.Polyline(pts);
            }
            break;
        case 0x0538: // PolyPolygon: polygon count, point counts, points
        {
            if (!has(2)) break;
            const size_t polys = Le16(p);
            if (!has(2 + 2 * polys)) break;
            // The counts are added up first so that the points of all polygons can be checked at
            // once. Polygons of 3 and 4 points need 2 + 4 + 28 = 34 bytes.
            size_t total = 0;
            for (size_t i = 0; i < polys; ++i)
                total += Le16(p + 2 + 2 * i);
            if (!has(2 + 2 * polys + 4 * total)) break;
            std::vector<std::vector<POINT>> shapes;
            const BYTE* pts = p + 2 + 2 * polys;
            for (size_t i = 0; i < polys; ++i)
            {
                const size_t count = Le16(p + 2 + 2 * i);
                shapes.push_back(Points(pts, count));
                pts += 4 * count;
            }
            // All shapes go in one call, so that the fill mode can treat overlapping outlines as
            // holes.
            dc_.PolyPolygon(shapes);
            break;
        }
        case 0x0521: // TextOut: length, text (padded to even), y, x
        {
            if (!has(2)) break;
            const size_t length = Le16(p);
            // Rounds up to even: 5 characters take 6 bytes, 6 take 6. The position follows the
            // padding, so using the bare length would read it one byte early for odd lengths.
            const size_t padded = (length + 1) & ~size_t(1);
            if (!has(2 + padded + 4)) break;
            // The text has no terminator of its own, so its unpadded length goes along.
            dc_.TextOut(S16(p + 2 + padded + 2), S16(p + 2 + padded), reinterpret_cast<const char*>(p + 2),
                        int(length), 0);
            break;
        }
        default:
            break;
        }
    }

    int cx_, cy_;
    // Without initial values here; the constructor sets both before its first Map.
    POINT windowOrg_, windowExt_;
};

// Plays the records of an enhanced metafile into the picture.
class EmfPlayer : public Player
{
  public:
    EmfPlayer(DeviceContext& dc, const RECT& bounds, int cx, int cy)
        : Player(dc), bounds_(bounds), cx_(cx), cy_(cy)
    {
        // At this point the window and viewport are still zero, and Map's fallbacks make one
        // logical unit one device unit.
        Map();
    }

    // Sizes here are in bytes and include the 8-byte record head. The walk begins at the header
    // record, which Record ignores like any other type it does not know.
    void Play(const std::vector<BYTE>& bytes)
    {
        size_t pos = 0;
        while (pos + 8 <= bytes.size())
        {
            const uint32_t type = Le32(bytes.data() + pos);
            const uint32_t size = Le32(bytes.data() + pos + 4);
            // Enhanced records are multiples of four bytes long. A size below 8 would wrap the
            // subtraction in the Record call, and 0 would never advance.
            if (size < 8 || size % 4 || size > bytes.size() - pos) return;
            if (type == 14) return; // end of file
            Record(type, bytes.data() + pos + 8, size - 8);
            pos += size;
        }
    }

  private:
    // Logical units map to the reference device through the window and viewport; the bounds of
    // the reference device then fill the picture.
    // Bounds and origins are 32-bit and may lie anywhere in that range: their differences are
    // taken in doubles.
    void Map()
    {
        // Picture pixels per device unit: bounds from 100 to 300 on a picture 400 wide give 2. The
        // lower limit of 1.0 keeps an empty or reversed box from dividing by zero or flipping the
        // scale.
        const double sx = double(cx_) / std::max(1.0, double(bounds_.right) - bounds_.left);
        const double sy = double(cy_) / std::max(1.0, double(bounds_.bottom) - bounds_.top);
        // An extent of 0 means that no record has set it. The window then counts as 1, and the
        // viewport takes the window's extent, which gives a scale of 1 before sx and sy.
        const double wex = windowExt_.x ? windowExt_.x : 1, wey = windowExt_.y ? windowExt_.y : 1;
        const double vex = viewportExt_.x ? viewportExt_.x : wex, vey = viewportExt_.y ? viewportExt_.y : wey;
        // The viewport origin is measured from the corner of the bounds: with left at 100 and sx
        // at 2, an origin of 150 lands on pixel 100.
        dc_.SetMapping(windowOrg_.x, windowOrg_.y, wex, wey, (double(viewportOrg_.x) - bounds_.left) * sx,
                       (double(viewportOrg_.y) - bounds_.top) * sy, vex * sx, vey * sy);
    }

    // Builds the predefined object a handle with its top bit set stands for. The mask removes that
    // bit, so 0x80000007 gives the black pen.
    static GdiObject Stock(uint32_t index)
    {
        switch (index & 0x7FFFFFFF)
        {
        case 0:
            return {GdiObject::Brush, platform::ui::BS_SOLID, 0, platform::ui::RGB(255, 255, 255)};
        case 1:
            return {GdiObject::Brush, platform::ui::BS_SOLID, 0, platform::ui::RGB(192, 192, 192)};
        case 2:
            return {GdiObject::Brush, platform::ui::BS_SOLID, 0, platform::ui::RGB(128, 128, 128)};
        case 3:
            return {GdiObject::Brush, platform::ui::BS_SOLID, 0, platform::ui::RGB(64, 64, 64)};
        case 4:
            return {GdiObject::Brush, platform::ui::BS_SOLID, 0, 0};
        case 5:
            return {GdiObject::Brush, platform::ui::BS_NULL, 0, 0};
        case 6:
            return {GdiObject::Pen, platform::ui::PS_SOLID, 0, platform::ui::RGB(255, 255, 255)};
        case 7:
            return {GdiObject::Pen, platform::ui::PS_SOLID, 0, 0};
        case 8:
            return {GdiObject::Pen, platform::ui::PS_NULL, 0, 0};
        default:
            // Other stock objects, such as fonts, become kind Other, and Apply then changes
            // nothing.
            return {};
        }
    }

    // Only the size of Coord matters: 2 bytes select 4-byte points, otherwise a point takes 8. The
    // caller checks that they fit.
    template <class Coord> static std::vector<POINT> Points(const BYTE* p, size_t count)
    {
        std::vector<POINT> pts(count);
        for (size_t i = 0; i < count; ++i)
            if constexpr (sizeof(Coord) == 2)
                pts[i] = {S16(p + 4 * i), S16(p + 4 * i + 2)};
            else
                pts[i] = {S32(p + 8 * i), S32(p + 8 * i + 4)};
        return pts;
    }

    template <class Coord> void Poly(uint32_t type, const BYTE* p, size_t n, bool polygon)
    {
        // Bounds (16 bytes), point count, points.
        if (n < 20) return;
        const size_t count = Le32(p + 16);
        // Dividing the space left avoids a product that a huge count could overflow. With n at 44
        // and 16-bit coordinates, (44 - 20) / 4 allows 6 points. The test on n above keeps the
        // subtraction from wrapping.
        if (count > (n - 20) / (2 * sizeof(Coord))) return;
        const auto pts = Points<Coord>(p + 20, count);
        (void)type;
        if (polygon)
            dc_.Polygon(pts);
        else
            dc_.Polyline(pts);
    }

    template <class Coord> void PolyPolygon(const BYTE* p, size_t n)
    {
        // Bounds (16 bytes), polygon count, total point count, point counts, points.
        if (n < 24) return;
        const size_t polys = Le32(p + 16), total = Le32(p + 20);
        // The order counts: only when the point counts are known to fit can 4 * polys be
        // subtracted without wrapping. Two polygons in a record of 60 bytes leave 28 bytes, or 7
        // points of 16-bit coordinates.
        if (polys > (n - 24) / 4 || total > (n - 24 - 4 * polys) / (2 * sizeof(Coord))) return;
        std::vector<std::vector<POINT>> shapes;
        const BYTE* pts = p + 24 + 4 * polys;
        size_t used = 0;
        for (size_t i = 0; i < polys; ++i)
        {
            const size_t count = Le32(p + 24 + 4 * i);
            // The single counts need not agree with the total, and only the total was checked
            // against the record. As used never exceeds total, the subtraction cannot wrap. One
            // count too large drops the whole record, as nothing has been drawn yet.
            if (count > total - used) return;
            shapes.push_back(Points<Coord>(pts, count));
            pts += 2 * sizeof(Coord) * count;
            used += count;
        }
        dc_.PolyPolygon(shapes);
    }

    // Unlike in Windows metafiles, the parameters stand in call order, x before y and left before
    // bottom, and the values outside the 16-bit point records have 32 bits.
    void Record(uint32_t type, const BYTE* p, size_t n)
    {
        auto has = [n](size_t bytes) { return n >= bytes; };
        switch (type)
        {
        case 9: // SetWindowExtEx
            if (has(8)) windowExt_ = {S32(p), S32(p + 4)}, Map();
            break;
        case 10: // SetWindowOrgEx
            if (has(8)) windowOrg_ = {S32(p), S32(p + 4)}, Map();
            break;
        case 11: // SetViewportExtEx
            if (has(8)) viewportExt_ = {S32(p), S32(p + 4)}, Map();
            break;
        case 12: // SetViewportOrgEx
            if (has(8)) viewportOrg_ = {S32(p), S32(p + 4)}, Map();
            break;
        case 19: // SetPolyFillMode
            if (has(4)) dc_.SetPolyFillMode(int(Le32(p)));
            break;
        case 24: // SetTextColor
            if (has(4)) dc_.SetTextColor(Le32(p) & 0xFFFFFF);
            break;
        case 27: // MoveToEx
            if (has(8)) dc_.MoveTo(S32(p), S32(p + 4));
            break;
        case 54: // LineTo
            if (has(8)) dc_.LineTo(S32(p), S32(p + 4));
            break;
        case 37: // SelectObject
            if (has(4))
            {
                const uint32_t index = Le32(p);
                // The top bit marks a stock object, which never sits in the table.
                if (index & 0x80000000u)
                    Apply(Stock(index));
                else
                    Select(index);
            }
            break;
        case 38: // CreatePen: index, style, width (x, y), colour
            // A short record can be skipped without a placeholder, because the slot number is
            // stated and no other object shifts.
            if (has(20))
                AddAt(Le32(p), {GdiObject::Pen, int(Le32(p + 4)), S32(p + 8), Le32(p + 16) & 0xFFFFFF});
            break;
        case 39: // CreateBrushIndirect: index, style, colour, hatch
            if (has(16)) AddAt(Le32(p), {GdiObject::Brush, int(Le32(p + 4)), 0, Le32(p + 8) & 0xFFFFFF});
            break;
        case 40: // DeleteObject
            // A stock handle lies far beyond the 4096 slots, so deleting one has no effect.
            if (has(4)) Delete(Le32(p));
            break;
        case 42: // Ellipse: box
            if (has(16)) dc_.Ellipse(S32(p), S32(p + 4), S32(p + 8), S32(p + 12));
            break;
        case 43: // Rectangle: box
            if (has(16)) dc_.Rectangle(S32(p), S32(p + 4), S32(p + 8), S32(p + 12));
            break;
        case 44: // RoundRect: box, corner
            if (has(24)) dc_.RoundRect(S32(p), S32(p + 4), S32(p + 8), S32(p + 12), S32(p + 16), S32(p + 20));
            break;
        case 3: // Polygon
            Poly<int32_t>(type, p, n, true);
            break;
        case 4: // Polyline
            Poly<int32_t>(type, p, n, false);
            break;
        case 86: // Polygon16
            Poly<int16_t>(type, p, n, true);
            break;
        case 87: // Polyline16
            Poly<int16_t>(type, p, n, false);
            break;
        case 8: // PolyPolygon
            PolyPolygon<int32_t>(p, n);
            break;
        case 91: // PolyPolygon16
            PolyPolygon<int16_t>(p, n);
            break;
        default:
            break;
        }
    }

    RECT bounds_;
    int cx_, cy_;
    // The zeros matter: Map takes them as extents not yet set.
    POINT windowOrg_{}, windowExt_{}, viewportOrg_{}, viewportExt_{};
};

// Takes the fields from their byte offsets, so neither struct padding nor the machine's byte order
// plays a part. It moves the stream on even when it fails, so the caller has to seek back.
bool ReadPlaceable(CxFileStream& stream, CxPlaceableHeader& h)
{
    BYTE raw[22];
    if (stream.Read(raw, 1, 22) != 22) return false;
    h.key = Le32(raw);
    h.handle = Le16(raw + 4);
    h.left = S16(raw + 6);
    h.top = S16(raw + 8);
    h.right = S16(raw + 10);
    h.bottom = S16(raw + 12);
    h.unitsPerInch = Le16(raw + 14);
    h.reserved = Le32(raw + 16);
    h.checksum = Le16(raw + 20);
    // The checksum is the XOR of the ten words before it.
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= Le16(raw + 2 * i);
    return sum == h.checksum;
}
} // namespace

// Works the checksum out again from the fields, so it needs no raw bytes. The two halves of the
// key give 0x5711; with 1440 units per inch and all else zero the sum is 0x52B1. Decode divides by
// unitsPerInch, so 0 must fail here.
bool CxMetafileDecoder::CheckPlaceableHeader(const CxPlaceableHeader& h)
{
    uint16_t sum = uint16_t(h.key & 0xFFFF) ^ uint16_t(h.key >> 16) ^ h.handle ^ uint16_t(h.left) ^
                   uint16_t(h.top) ^ uint16_t(h.right) ^ uint16_t(h.bottom) ^ h.unitsPerInch ^
                   uint16_t(h.reserved & 0xFFFF) ^ uint16_t(h.reserved >> 16);
    return h.key == kPlaceableKey && sum == h.checksum && h.unitsPerInch >= 1 && h.unitsPerInch <= 2540;
}

// Keeps the proportions while bringing both sides to at most 4000. 5000 by 10000 first becomes
// 4000 by 8000, then 2000 by 4000; the second step only narrows the width, so the first limit
// still holds. A very flat picture can round to 0: 100000 by 10 gives a height of 0.
void CxMetafileDecoder::ShrinkToLimit(int64_t& width, int64_t& height)
{
    if (width > kSizeLimit)
    {
        height = height * kSizeLimit / width;
        width = kSizeLimit;
    }
    if (height > kSizeLimit)
    {
        width = width * kSizeLimit / height;
        height = kSizeLimit;
    }
}

// A width or height of 0 keeps that side from the metafile. Each replaces its own side alone, so
// giving just one changes the proportions.
bool CxMetafileDecoder::Decode(CxFileStream& stream, int width, int height)
{
    const long start = stream.Tell();
    const long total = stream.Size();
    const long available = total > start ? total - start : 0;

    // A Windows metafile behind a placeable header.
    CxPlaceableHeader placeable{};
    std::vector<BYTE> records;
    bool wmf = false;
    int64_t cx = 0, cy = 0;
    if (ReadPlaceable(stream, placeable) && CheckPlaceableHeader(placeable))
    {
        BYTE header[18];
        if (stream.Read(header, 1, 18) == 18)
        {
            const uint16_t type = Le16(header);
            const uint64_t bytes = uint64_t(Le32(header + 6)) * 2;
            // The size is compared with the stream before memory is taken for it, and the minimum
            // of 18 gives WmfPlayer::Play the header it reads.
            if ((type == 1 || type == 2) && bytes >= 18 && bytes <= uint64_t(available))
            {
                records.resize(size_t(bytes));
                // Goes back over the 18 bytes just read, because the player expects the records to
                // begin with that header.
                stream.Seek(start + 22, SEEK_SET);
                wmf = stream.Read(records.data(), 1, records.size()) == records.size();
            }
        }
        if (wmf)
        {
            // Units over units per inch give inches: 2880 units at 1440 per inch are 2 inches, or
            // twice kScreenDpi pixels. Multiplying first keeps the fraction of an inch.
            cx = (int64_t(placeable.right) - placeable.left) * kScreenDpi / placeable.unitsPerInch;
            cy = (int64_t(placeable.bottom) - placeable.top) * kScreenDpi / placeable.unitsPerInch;
        }
    }

    // Otherwise an enhanced metafile: a header record with the " EMF" signature.
    RECT bounds{};
    if (!wmf)
    {
        // The attempt above has moved the stream, and the enhanced header starts where the
        // placeable one would.
        stream.Seek(start, SEEK_SET);
        bool emf = false;
        // The header fields read below reach up to byte 44, so this minimum also covers them.
        if (available >= 88)
        {
            records.resize(size_t(available));
            if (stream.Read(records.data(), 1, records.size()) == records.size())
            {
                const BYTE* h = records.data();
                const uint32_t headerSize = Le32(h + 4);
                emf = Le32(h) == 1 && Le32(h + 40) == 0x464D4520 && headerSize >= 88 &&
                      headerSize <= records.size();
                bounds = RECT{S32(h + 8), S32(h + 12), S32(h + 16), S32(h + 20)};
            }
        }
        if (!emf)
        {
            SetLastError("corrupted WMF");
            return false;
        }
        // Widened first, as the difference of two 32-bit edges may not fit in 32 bits. Each device
        // unit becomes one pixel.
        cx = int64_t(bounds.right) - bounds.left;
        cy = int64_t(bounds.bottom) - bounds.top;
    }

    if (state_.escape)
    {
        SetLastError("Cancelled");
        return false;
    }
    // Tested before the caller's size is applied, so a metafile with an empty box fails even when
    // a size is asked for.
    if (cx <= 0 || cy <= 0)
    {
        SetLastError("empty WMF");
        return false;
    }
    if (width) cx = width;
    if (height) cy = height;
    ShrinkToLimit(cx, cy);
    // Needed again, since shrinking can round a side to 0 and the caller may have passed a
    // negative size.
    if (cx <= 0 || cy <= 0)
    {
        SetLastError("empty WMF");
        return false;
    }
    if (!CheckSizeLimit(uint64_t(cx), uint64_t(cy))) return false;

    // Play the picture onto the window colour in a memory context, then take its pixels (a
    // true-colour screen: 24-bit pixels).
    if (!Create(DWORD(cx), DWORD(cy), 32, CXIMAGE_FORMAT_WMF)) return false;
    MemoryDC memory{int(cx), int(cy)};
    if (!memory.IsValid())
    {
        // The image has been created by now, so it is given up before the error is reported.
        Destroy();
        SetLastError("CxImage::Create can't allocate memory");
        return false;
    }
    DeviceContext& dc = *memory.Dc();
    // Records paint only what they cover, so the background has to be laid down before playing.
    dc.FillRect(RECT{0, 0, int32_t(cx), int32_t(cy)}, kWindowColour);
    if (wmf)
        WmfPlayer(dc, placeable, int(cx), int(cy)).Play(records);
    else
        EmfPlayer(dc, bounds, int(cx), int(cy)).Play(records);
    if (state_.escape)
    {
        SetLastError("Cancelled");
        return false;
    }
    dc.ReadBgr24(RECT{0, 0, int32_t(cx), int32_t(cy)}, GetBits(0), int(RowBytes()));
    return true;
}

} // namespace imaging
