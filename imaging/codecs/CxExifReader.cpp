/*
 * Reads a JPEG file's marker sections into a table and fills a CxExifInfo record from its frame
 * header, comment and Exif sections. ReadSections drives the work: it stores a section, then
 * passes it to ProcessFrameHeader, ProcessExif or ProcessComment, or drops it again. ProcessExif
 * settles the byte order that Get16 and Get32 depend on, then hands the TIFF block to
 * ProcessDirectory, which calls itself for linked directories. The handlers share the record, so
 * the order of sections in the file decides which comment or value remains. The section memory
 * belongs to the reader until its destructor runs, and the thumbnail pointer in the record points
 * into it.
 */
#include "imaging/codecs/CxExifReader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace imaging
{

namespace
{
// Bytes per component of the TIFF value formats 0 to 12.
constexpr int kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// These codes double as indexes into kBytesPerFormat. FMT_STRING and FMT_UNDEFINED have a width
// there but no numeric reading, so ConvertValue gives 0 for them.
enum : int
{
    FMT_BYTE = 1,
    FMT_STRING = 2,
    FMT_USHORT = 3,
    FMT_ULONG = 4,
    FMT_URATIONAL = 5,
    FMT_SBYTE = 6,
    FMT_UNDEFINED = 7,
    FMT_SSHORT = 8,
    FMT_SLONG = 9,
    FMT_SRATIONAL = 10,
    FMT_SINGLE = 11,
    FMT_DOUBLE = 12,
};

// One set of tags serves directories at any depth, because ProcessDirectory runs the same switch
// for the main directory and the ones it links to.
enum : int
{
    TAG_MAKE = 0x010F,
    TAG_MODEL = 0x0110,
    TAG_ORIENTATION = 0x0112,
    TAG_XRESOLUTION = 0x011A,
    TAG_YRESOLUTION = 0x011B,
    TAG_RESOLUTIONUNIT = 0x0128,
    TAG_THUMBNAIL_OFFSET = 0x0201,
    TAG_THUMBNAIL_LENGTH = 0x0202,
    TAG_EXPOSURETIME = 0x829A,
    TAG_FNUMBER = 0x829D,
    TAG_EXIF_OFFSET = 0x8769,
    TAG_EXPOSURE_PROGRAM = 0x8822,
    TAG_ISO_EQUIVALENT = 0x8827,
    TAG_EXIF_VERSION = 0x9000,
    TAG_DATETIME_ORIGINAL = 0x9003,
    TAG_COMPRESSION_LEVEL = 0x9102,
    TAG_SHUTTERSPEED = 0x9201,
    TAG_APERTURE = 0x9202,
    TAG_BRIGHTNESS = 0x9203,
    TAG_EXPOSURE_BIAS = 0x9204,
    TAG_MAXAPERTURE = 0x9205,
    TAG_SUBJECT_DISTANCE = 0x9206,
    TAG_METERING_MODE = 0x9207,
    TAG_LIGHT_SOURCE = 0x9208,
    TAG_FLASH = 0x9209,
    TAG_FOCALLENGTH = 0x920A,
    TAG_USERCOMMENT = 0x9286,
    TAG_EXIF_IMAGEWIDTH = 0xA002,
    TAG_EXIF_IMAGELENGTH = 0xA003,
    TAG_INTEROP_OFFSET = 0xA005,
    TAG_FOCALPLANEXRES = 0xA20E,
    TAG_FOCALPLANEYRES = 0xA20F,
    TAG_FOCALPLANEUNITS = 0xA210,
};

// Copies at most `limit` characters of a text value, never past its byte count, stopping at a
// NUL; the zeroed record supplies the terminator.
void CopyText(char* dst, size_t limit, const uint8_t* value, uint64_t byteCount)
{
    const size_t n = size_t(std::min<uint64_t>(limit, byteCount));
    for (size_t i = 0; i < n && value[i]; ++i)
        dst[i] = char(value[i]);
}

// Whole-number tags (orientation, flash, ISO, thumbnail offsets, ...) may come in any numeric
// format, floating point included: a value that is not a number, or that the field it goes into
// cannot hold, counts as 0, as an absent tag does.
int32_t WholeValue(double v)
{
    // The open bounds admit fractions that truncate into range, such as -2147483648.5, which
    // becomes -2147483648. A NaN fails both comparisons and so gives 0 before the cast, which
    // would be undefined for it.
    return v > -2147483649.0 && v < 2147483648.0 ? int32_t(v) : 0;
}
uint32_t UnsignedValue(double v)
{
    // Anything above -1 truncates to 0 or more, so -0.5 is accepted and gives 0, while -1 is
    // refused before the cast.
    return v > -1.0 && v < 4294967296.0 ? uint32_t(v) : 0;
}

// Inches per unit of a TIFF resolution unit code; 0 for codes the reader does not know.
float InchesPerUnit(int code)
{
    switch (code)
    {
    // Code 1 is treated like code 2, as a whole inch.
    case 1:
    case 2:
        return 1.0f;
    case 3:
        return float(1 / 2.54);
    case 4:
        return float(1 / 25.4);
    case 5:
        return float(1 / 25400.0);
    default:
        return 0.0f;
    }
}
} // namespace

CxExifReader::CxExifReader(CxExifInfo* info) : info_(info)
{
    if (!info_)
    {
        // The zero fill matters: CopyText relies on it for terminators, and the aperture, exposure
        // and comment code takes 0 to mean "not set yet". A record supplied by the caller has to
        // arrive zeroed for the same reason.
        info_ = static_cast<CxExifInfo*>(std::calloc(1, sizeof(CxExifInfo)));
        ownsInfo_ = true;
    }
}

CxExifReader::~CxExifReader()
{
    for (int i = 0; i < sectionCount_; ++i)
        std::free(sections_[i].data);
    // A record passed in by the caller stays the caller's to release.
    if (ownsInfo_) std::free(info_);
}

// Text longer than the buffer is cut and still terminated. A later error replaces an earlier one,
// and the text may be set even when the walk goes on and succeeds.
void CxExifReader::SetError(const char* text)
{
    std::snprintf(lastError_, sizeof lastError_, "%s", text);
}

// The bytes 01 02 give 0x0102 in Motorola order and 0x0201 in Intel order. Building the value from
// bytes makes it independent of the host and of alignment.
int CxExifReader::Get16(const void* p) const
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return motorolaOrder_ ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0];
}

int32_t CxExifReader::Get32(const void* p) const
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // The bytes are widened to unsigned first, since shifting a promoted int with its top bit set
    // by 24 would reach the sign bit.
    const uint32_t v = motorolaOrder_
                           ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
                           : (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
    return int32_t(v);
}

// Bit 1 of mode asks for Exif and comment data, bit 2 for the image data after the start of scan.
// Success means the start of scan was reached; every other way out returns false. Sections stored
// before a failure stay in the table for the destructor to free.
bool CxExifReader::ReadSections(CxFileStream& stream, int mode)
{
    if (stream.GetC() != 0xFF || stream.GetC() != 0xD8) return false;
    // The table has room for one more section than the walk keeps, for the image data that
    // follows the start of scan.
    while (sectionCount_ < kMaxSections - 1)
    {
        long marker = 0;
        int padding = 0;
        for (;;)
        {
            marker = stream.GetC();
            // Fill bytes of 0xFF may precede a marker, so the first other byte is the marker. Six
            // are accepted and the seventh ends the walk.
            if (marker != 0xFF) break;
            if (++padding >= 7)
            {
                std::printf("too many padding bytes\n");
                return false;
            }
        }
        if (marker < 0)
        {
            SetError("Premature end of file?");
            return false;
        }
        const long high = stream.GetC(), low = stream.GetC();
        // The length counts its own two bytes, so anything below 2 is impossible and would make
        // length - 2 wrap around below.
        if (high < 0 || low < 0 || high * 256 + low < 2)
        {
            SetError("invalid marker");
            return false;
        }
        const uint32_t length = uint32_t(high * 256 + low);
        uint8_t* data = static_cast<uint8_t*>(std::malloc(length));
        if (!data)
        {
            SetError("Could not allocate memory");
            return false;
        }
        data[0] = uint8_t(high);
        data[1] = uint8_t(low);
        if (stream.Read(data + 2, 1, length - 2) != length - 2)
        {
            std::free(data);
            SetError("Premature end of file?");
            return false;
        }
        // From here the table owns the memory. Later error paths therefore leave this block alone,
        // and drop must both free it and take back the slot.
        Section& section = sections_[sectionCount_++];
        section = Section{data, int32_t(marker), length};
        auto drop = [&]
        {
            std::free(data);
            section = Section{};
            --sectionCount_;
        };

        switch (marker)
        {
        // C4, C8 and CC are absent because in this range they do not mark frame headers; C4, for
        // one, carries Huffman tables.
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            ProcessFrameHeader(data, int(length), int(marker));
            break;
        case 0xD9:
            std::printf("No image in jpeg!\n");
            return false;
        case 0xDA:
            if (mode & 2)
            {
                const long here = stream.Tell();
                stream.Seek(0, SEEK_END);
                const long end = stream.Tell();
                stream.Seek(here, SEEK_SET);
                const size_t rest = end > here ? size_t(end - here) : 0;
                // A request for zero bytes may legally return null, which would look like a failed
                // allocation, so at least one byte is asked for.
                uint8_t* image = static_cast<uint8_t*>(std::malloc(rest ? rest : 1));
                if (!image)
                {
                    SetError("could not allocate data for entire image");
                    return false;
                }
                if (stream.Read(image, 1, rest) != rest)
                {
                    std::free(image);
                    SetError("could not read the rest of the image");
                    return false;
                }
                // 0x123 is larger than a byte, so no marker read from a file can be mistaken for
                // this entry. The loop bound leaves its slot free: the count is at most
                // kMaxSections - 1 once the scan header is stored.
                sections_[sectionCount_++] = Section{image, 0x123, uint32_t(rest)};
            }
            return true;
        case 0xE0:
            drop();
            break;
        case 0xE1:
            // The "Exif" tag needs 6 bytes of section, the EXIF and TIFF headers 16.
            if ((mode & 1) && length >= 6 && std::memcmp(data + 2, "Exif", 4) == 0)
            {
                // A block that fails to parse clears isExif but does not stop the walk, and its
                // section stays in the table.
                if (length >= 16)
                    info_->isExif = ProcessExif(data + 2, int(length));
                else
                    SetError("Incorrect Exif header");
            }
            else
                drop();
            break;
        case 0xFE:
            // The first non-empty comment wins. A user comment found in an earlier Exif section
            // also counts, and later comment sections are then dropped.
            if ((mode & 1) && info_->comments[0] == 0)
                ProcessComment(data, int(length));
            else
                drop();
            break;
        default:
            break;
        }
    }
    SetError("Too many sections in jpg file");
    return false;
}

// Tests and records in one step, so a directory whose link leads back to itself is refused the
// second time. ProcessExif empties the list before it starts on a new block.
bool CxExifReader::Visited(const uint8_t* directory)
{
    for (int i = 0; i < visitedCount_; ++i)
        if (visited_[i] == directory) return true;
    if (visitedCount_ < int(sizeof visited_ / sizeof visited_[0])) visited_[visitedCount_++] = directory;
    return false;
}

// The pointer is already past the section's two length bytes, but length still counts them. The
// TIFF block starts 6 bytes into data, 8 into the section, so a section of 100 bytes leaves a
// block of 92.
bool CxExifReader::ProcessExif(const uint8_t* data, int length)
{
    info_->flashUsed = 0;
    // This also discards the text of a comment section that came before the Exif section, and lets
    // a later one be taken.
    info_->comments[0] = 0;
    exifImageWidth_ = 0;
    visitedCount_ = 0;
    if (length < 16 || std::memcmp(data, "Exif\0\0", 6) != 0)
    {
        SetError("Incorrect Exif header");
        return false;
    }
    if (data[6] == 'I' && data[7] == 'I')
        motorolaOrder_ = 0;
    else if (data[6] == 'M' && data[7] == 'M')
        motorolaOrder_ = 1;
    else
    {
        SetError("Invalid Exif alignment marker.");
        return false;
    }
    // This is the first value read in the chosen byte order, so it has to follow the alignment
    // marker test.
    if (Get16(data + 8) != 0x2A)
    {
        SetError("Invalid Exif start (1)");
        return false;
    }
    const int32_t first = Get32(data + 10);
    const unsigned blockLength = unsigned(length - 8);
    // Offsets count from data + 6, so data + 14 is offset 8, right after the TIFF header. That
    // directory is walked whatever the header's link says; a link above 8 adds a second one.
    if (!ProcessDirectory(data + 14, data + 6, blockLength, info_)) return false;
    if (first > 8)
    {
        if (unsigned(first) >= blockLength)
        {
            SetError("Illegal subdirectory link");
            return false;
        }
        if (!ProcessDirectory(data + 6 + first, data + 6, blockLength, info_)) return false;
    }
    // Computed last because the tags may come in any order. Pixels divided by pixels per unit,
    // times inches per unit, give inches: 3000 pixels at 6000 per inch make 0.5.
    if (info_->focalPlaneXRes != 0)
        info_->ccdWidth = float(exifImageWidth_ * info_->focalPlaneUnits / info_->focalPlaneXRes);
    return true;
}

// The caller must make sure that value holds the full width of the format; nothing is checked
// here. A zero denominator gives 0 instead of an infinity.
double CxExifReader::ConvertValue(const uint8_t* value, int format) const
{
    switch (format)
    {
    case FMT_SBYTE:
        return double(int8_t(value[0]));
    case FMT_BYTE:
        return double(value[0]);
    case FMT_USHORT:
        return double(Get16(value));
    case FMT_ULONG:
        return double(uint32_t(Get32(value)));
    case FMT_URATIONAL:
    case FMT_SRATIONAL:
    {
        const int32_t num = Get32(value), den = Get32(value + 4);
        return den == 0 ? 0.0 : double(num) / double(den);
    }
    case FMT_SSHORT:
        return double(int16_t(Get16(value)));
    case FMT_SLONG:
        return double(Get32(value));
    case FMT_SINGLE:
    {
        float f;
        std::memcpy(&f, value, sizeof f);
        return double(f);
    }
    case FMT_DOUBLE:
    {
        double d;
        std::memcpy(&d, value, sizeof d);
        return d;
    }
    default:
        return 0.0;
    }
}

// Offsets are relative to base, and length bounds what may be read from there. Returning false
// abandons this directory, but fields already written stay. The results of nested calls are
// ignored, so a damaged subdirectory does not reject its parent.
bool CxExifReader::ProcessDirectory(const uint8_t* directory, const uint8_t* base, unsigned length,
                                    CxExifInfo* info, int depth)
{
    const uint8_t* end = base + length;
    if (depth > kMaxDepth || Visited(directory)) return false;
    if (directory < base || directory + 2 > end)
    {
        SetError("Illegally sized directory");
        return false;
    }
    const int count = Get16(directory);
    // A directory is a 2-byte count followed by 12-byte entries: with 3 entries it takes 38 bytes.
    // Checking this once covers the fixed part of all entries in the loop.
    if (directory + 2 + 12 * count > end)
    {
        SetError("Illegally sized directory");
        return false;
    }
    uint32_t thumbnailOffset = 0, thumbnailSize = 0;
    for (int e = 0; e < count; ++e)
    {
        const uint8_t* entry = directory + 2 + 12 * e;
        const int tag = Get16(entry);
        const int format = Get16(entry + 2);
        const uint32_t components = uint32_t(Get32(entry + 4));
        // Must come before the table lookup, which has no element past 12.
        if (format > 12)
        {
            SetError("Illegal format code in EXIF dir");
            return false;
        }
        // In 32 bits, 0x20000001 components of 8 bytes would wrap to 8 and pass the range check
        // below.
        const uint64_t byteCount = uint64_t(components) * uint64_t(kBytesPerFormat[format]);
        const uint8_t* value = entry + 8;
        // Values of up to 4 bytes sit in the entry itself; larger ones are stored elsewhere and
        // the entry holds their offset. One USHORT is read in place, while a rational of 8 bytes
        // is looked up.
        if (byteCount > 4)
        {
            const uint32_t offset = uint32_t(Get32(entry + 8));
            if (uint64_t(offset) + byteCount > length)
            {
                SetError("Illegal pointer offset value in EXIF.");
                return false;
            }
            value = base + offset;
        }
        // A numeric value is read only when the entry really holds one.
        const bool numeric = format > 0 && byteCount >= uint64_t(kBytesPerFormat[format]);
        const double v = numeric ? ConvertValue(value, format) : 0.0;

        switch (tag)
        {
        case TAG_MAKE:
            CopyText(info->cameraMake, 31, value, byteCount);
            break;
        case TAG_MODEL:
            CopyText(info->cameraModel, 39, value, byteCount);
            break;
        case TAG_DATETIME_ORIGINAL:
            CopyText(info->dateTime, 19, value, byteCount);
            break;
        case TAG_EXIF_VERSION:
            CopyText(info->version, 4, value, byteCount);
            break;
        case TAG_ORIENTATION:
            info->orientation = WholeValue(v);
            if (info->orientation < 1 || info->orientation > 8)
            {
                // A bad orientation is recorded as an error but reading goes on, with 0 standing
                // for unknown.
                SetError("Undefined rotation value");
                info->orientation = 0;
            }
            break;
        case TAG_USERCOMMENT:
        {
            char text[256] = {};
            // One byte of the zeroed buffer is held back as terminator.
            size_t n = size_t(std::min<uint64_t>(byteCount, sizeof text - 1));
            std::memcpy(text, value, n);
            while (n > 0 && text[n - 1] == ' ')
                text[--n] = 0;
            size_t start = 0;
            bool found = true;
            // A leading "ASCII" is a character code label padded to 8 bytes, not part of the
            // comment. For "ASCII", three NULs and "Hello", the search skips positions 5 to 7 and
            // sets start to 8. If nothing but padding is found up to position 9, the existing
            // comment is kept.
            if (n >= 5 && std::memcmp(text, "ASCII", 5) == 0)
            {
                found = false;
                for (size_t i = 5; i < 10 && i < n; ++i)
                    if (text[i] != 0 && text[i] != ' ')
                    {
                        start = i;
                        found = true;
                        break;
                    }
            }
            if (found)
            {
                std::memset(info->comments, 0, sizeof info->comments);
                // Copying stops at the first NUL, so a value that begins with one leaves the
                // comment empty.
                for (size_t i = 0; i < 199 && start + i < n && text[start + i]; ++i)
                    info->comments[i] = text[start + i];
            }
            break;
        }
        case TAG_FNUMBER:
            info->apertureFNumber = float(v);
            break;
        case TAG_APERTURE:
        case TAG_MAXAPERTURE:
            // Apertures are stored as a base-2 logarithm, f = 2^(v/2), so 4 gives f/4. It only
            // fills a gap: an F-number tag overwrites it whenever it comes.
            if (info->apertureFNumber == 0) info->apertureFNumber = float(std::exp(v * std::log(2.0) * 0.5));
            break;
        case TAG_BRIGHTNESS:
            info->brightness = float(v);
            break;
        case TAG_FOCALLENGTH:
            info->focalLength = float(v);
            break;
        case TAG_SUBJECT_DISTANCE:
            info->distance = float(v);
            break;
        case TAG_EXPOSURETIME:
            info->exposureTime = float(v);
            break;
        case TAG_SHUTTERSPEED:
            // The exposure time is 2^-v, so 7 gives 1/128 second. A time already present is kept,
            // and a direct exposure time tag replaces this one.
            if (info->exposureTime == 0) info->exposureTime = float(1 / std::exp(v * std::log(2.0)));
            break;
        case TAG_FLASH:
            // Just the low three bits count: 0x09 gives 1, but 0x10 gives 0.
            info->flashUsed = (WholeValue(v) & 7) ? 1 : 0;
            break;
        case TAG_EXIF_IMAGEWIDTH:
        case TAG_EXIF_IMAGELENGTH:
            // Keeps the larger of width and length, so a picture of 3000 by 4000 yields 4000 in
            // either tag order. The upper bound keeps the cast in range.
            if (v > exifImageWidth_ && v < 2147483647.0) exifImageWidth_ = int32_t(v);
            break;
        case TAG_FOCALPLANEXRES:
            info->focalPlaneXRes = float(v);
            break;
        case TAG_FOCALPLANEYRES:
            info->focalPlaneYRes = float(v);
            break;
        case TAG_RESOLUTIONUNIT:
            // An unknown code gives 0 and leaves the earlier unit untouched.
            if (const float u = InchesPerUnit(WholeValue(v))) info->resolutionUnit = u;
            break;
        case TAG_FOCALPLANEUNITS:
            if (const float u = InchesPerUnit(WholeValue(v))) info->focalPlaneUnits = u;
            break;
        case TAG_XRESOLUTION:
            info->xResolution = float(v);
            break;
        case TAG_YRESOLUTION:
            info->yResolution = float(v);
            break;
        case TAG_EXPOSURE_BIAS:
            info->exposureBias = float(v);
            break;
        case TAG_LIGHT_SOURCE:
            info->whitebalance = WholeValue(v);
            break;
        case TAG_METERING_MODE:
            info->meteringMode = WholeValue(v);
            break;
        case TAG_EXPOSURE_PROGRAM:
            info->exposureProgram = WholeValue(v);
            break;
        case TAG_ISO_EQUIVALENT:
            info->isoEquivalent = WholeValue(v);
            // Small numbers are taken as a scale rather than an ISO speed: 2 becomes 400, while 50
            // and above stay as they are.
            if (info->isoEquivalent > 0 && info->isoEquivalent < 50) info->isoEquivalent *= 200;
            break;
        case TAG_COMPRESSION_LEVEL:
            info->compressionLevel = WholeValue(v);
            break;
        case TAG_THUMBNAIL_OFFSET:
            thumbnailOffset = UnsignedValue(v);
            break;
        case TAG_THUMBNAIL_LENGTH:
            thumbnailSize = UnsignedValue(v);
            break;
        default:
            break;
        }

        if (tag == TAG_EXIF_OFFSET || tag == TAG_INTEROP_OFFSET)
        {
            // Four bytes can be read here for any format: value is either the entry's own 4-byte
            // field or a checked range of more than 4 bytes.
            const uint32_t sub = uint32_t(Get32(value));
            if (sub > 8)
            {
                if (sub >= length)
                {
                    SetError("Illegal subdirectory link");
                    return false;
                }
                ProcessDirectory(base + sub, base, length, info, depth + 1);
            }
        }
    }

    // The link to the next directory, read only when the block holds it.
    const uint8_t* linkAt = directory + 2 + 12 * count;
    if (linkAt + 4 <= end)
    {
        const uint32_t link = uint32_t(Get32(linkAt));
        if (link)
        {
            if (link >= length)
            {
                SetError("Illegal subdirectory link");
                return false;
            }
            // The next directory is followed by recursion as well, so a long chain uses up depth
            // just as nesting does.
            ProcessDirectory(base + link, base, length, info, depth + 1);
        }
    }
    // Offset and size may come in either order, so they are paired after the loop, and per
    // directory. The sum is formed in 64 bits so that it cannot wrap. The record gets a pointer
    // into the section, not a copy, so it is valid only while that memory lives.
    if (thumbnailOffset && thumbnailSize && uint64_t(thumbnailOffset) + thumbnailSize <= length)
    {
        info->thumbnailPointer = base + thumbnailOffset;
        info->thumbnailSize = thumbnailSize;
    }
    return true;
}

// Skips the two length bytes and turns unprintable characters into '?', keeping newlines and tabs.
// The CR of a CR LF pair is dropped, so it becomes a single newline; a lone CR becomes '?'.
void CxExifReader::ProcessComment(const uint8_t* section, int length)
{
    char text[1000];
    int out = 0;
    // At most 998 characters follow the length bytes within this limit, which leaves room for the
    // terminator.
    const int end = std::min(length, 1000);
    for (int i = 2; i < end; ++i)
    {
        const uint8_t c = section[i];
        if (c == '\r' && i + 1 < end && section[i + 1] == '\n') continue;
        text[out++] = (std::isprint(c) || c == '\n' || c == '\t') ? char(c) : '?';
    }
    text[out] = 0;
    std::memcpy(info_->comments, text, size_t(out) + 1);
}

// Frame headers are big-endian in any JPEG, so the Exif byte order is not consulted: 04 38 is a
// height of 1080. Byte 7 is the component count, and 3 means color. A section under 8 bytes leaves
// the record unchanged.
void CxExifReader::ProcessFrameHeader(const uint8_t* section, int length, int marker)
{
    if (length < 8) return;
    info_->height = (section[3] << 8) | section[4];
    info_->width = (section[5] << 8) | section[6];
    info_->isColor = section[7] == 3 ? 1 : 0;
    info_->process = marker;
}

} // namespace imaging
