/*
 * Reads and writes the length-prefixed little-endian stream, converting UTF-16 strings to UTF-8 on
 * reading; the writer produces byte strings only. Fixed-size reads go through Take, and ReadString
 * gets its length from ReadLength before it checks and copies the characters. A read that fails
 * half way does not move the position back, but the failure flag stays set, so no later read
 * continues from the middle of a value.
 */
#include "platform/core/ArchiveCodec.h"

#include <cstring>

namespace platform
{

// Copies only when all count bytes are there, so a single failing call changes neither the output
// nor the position.
bool ArchiveReader::Take(void* out, size_t count)
{
    if (failed_ || Remaining() < count)
    {
        failed_ = true;
        return false;
    }
    std::memcpy(out, data_.data() + pos_, count);
    pos_ += count;
    return true;
}

bool ArchiveReader::ReadByte(uint8_t& value)
{
    return Take(&value, 1);
}

bool ArchiveReader::ReadWord(uint16_t& value)
{
    uint8_t b[2];
    if (!Take(b, 2)) return false;
    value = uint16_t(b[0] | (b[1] << 8));
    return true;
}

bool ArchiveReader::ReadUInt32(uint32_t& value)
{
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // overflow when shifted by 24.
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool ArchiveReader::ReadInt32(int32_t& value)
{
    uint32_t u;
    if (!ReadUInt32(u)) return false;
    value = int32_t(u);
    return true;
}

bool ArchiveReader::ReadDouble(double& value)
{
    // The low half comes first in the stream, matching the order in WriteDouble.
    uint32_t lo, hi;
    if (!ReadUInt32(lo) || !ReadUInt32(hi)) return false;
    uint64_t bits = (uint64_t(hi) << 32) | lo;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// 05 gives 5, FF 2C 01 gives 300, and FF FE FF 03 gives 3 with wide set. The caller must use wide
// to turn the count into bytes.
bool ArchiveReader::ReadLength(uint32_t& length, bool& wide)
{
    wide = false;
    uint8_t b;
    if (!ReadByte(b)) return false;
    if (b != 0xFF)
    {
        length = b;
        return true;
    }
    uint16_t w;
    if (!ReadWord(w)) return false;
    if (w == 0xFFFE)
    {
        // Unicode mark: the real prefix follows and counts UTF-16 units.
        wide = true;
        bool again = false;
        if (!ReadLength(length, again) || again) return failed_ = true, false;
        return true;
    }
    if (w != 0xFFFF)
    {
        length = w;
        return true;
    }
    return ReadUInt32(length);
}

namespace
{
// The ranges select one to four bytes; 0x20AC falls in the third and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += char(cp);
    else if (cp < 0x800)
    {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    else
    {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
} // namespace

bool ArchiveReader::ReadString(std::string& value)
{
    uint32_t length;
    bool wide;
    if (!ReadLength(length, wide)) return false;
    // Doubled in 64 bits, since 0x80000000 units would wrap to 0 in 32 and pass the check below.
    const uint64_t bytes = wide ? uint64_t(length) * 2 : length;
    if (failed_ || Remaining() < bytes) return failed_ = true, false;
    const char* p = data_.data() + pos_;
    pos_ += size_t(bytes);
    if (!wide)
    {
        value.assign(p, size_t(bytes));
        return true;
    }
    value.clear();
    for (uint32_t i = 0; i < length; ++i)
    {
        // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char is
        // signed.
        uint32_t u = uint8_t(p[2 * i]) | (uint8_t(p[2 * i + 1]) << 8);
        // A high surrogate joins with a low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and the extra increment skips the second unit. The length test keeps
        // the look ahead inside the string.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < length)
        {
            uint32_t v = uint8_t(p[2 * i + 2]) | (uint8_t(p[2 * i + 3]) << 8);
            if (v >= 0xDC00 && v < 0xE000)
            {
                u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(value, u);
    }
    return true;
}

void ArchiveWriter::WriteByte(uint8_t value)
{
    out_ += char(value);
}

void ArchiveWriter::WriteWord(uint16_t value)
{
    out_ += char(value & 0xFF);
    out_ += char(value >> 8);
}

void ArchiveWriter::WriteUInt32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out_ += char((value >> (8 * i)) & 0xFF);
}

void ArchiveWriter::WriteInt32(int32_t value)
{
    WriteUInt32(uint32_t(value));
}

void ArchiveWriter::WriteDouble(double value)
{
    uint64_t bits;
    // Copies the bit pattern, so no numeric conversion takes place.
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(uint32_t(bits));
    WriteUInt32(uint32_t(bits >> 32));
}

void ArchiveWriter::WriteString(std::string_view value)
{
    const size_t n = value.size();
    if (n < 0xFF)
        WriteByte(uint8_t(n));
    else if (n < 0xFFFE)
    {
        WriteByte(0xFF);
        WriteWord(uint16_t(n));
    }
    else
    {
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteUInt32(uint32_t(n));
    }
    out_.append(value);
}

} // namespace platform
