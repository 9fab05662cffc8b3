/*
 * Encodes numbers, strings and raw bytes into a growing buffer and decodes them from a buffer held
 * in memory. Numbers pass through an unsigned type of the same width, so one pair of templates
 * handles the byte order. On the reading side Take is the gate for the binary reads: it checks the
 * bounds, advances the position and sets the failure flag. ReadLine searches the buffer itself but
 * respects the same flag through AtEnd. ReadString combines several reads and therefore has to
 * rewind by itself when a later one fails.
 */
#include "platform/core/Archive.h"

#include "platform/core/Files.h"

#include <bit>
#include <cstring>

namespace platform
{
namespace
{
// Lowest byte first: 0x1234 becomes 34 12. Widening to 64 bits before the shift makes every shift
// count valid; signed values are cast to unsigned by the callers.
template <typename T> void AppendLittleEndian(std::string& out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF));
}

// The caller must provide sizeof(T) readable bytes, which the readers do by asking Take for
// exactly that many.
template <typename T> T LoadLittleEndian(const unsigned char* p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

// Length prefixes: a byte, a 16-bit word after 0xFF, a 32-bit length after 0xFF 0xFFFF.
constexpr uint8_t WordFollows = 0xFF;
constexpr uint16_t LongFollows = 0xFFFF;
// Also the first length that no longer fits the 16-bit form: 65533 is written as a word, 65534
// already as a 32-bit length, so a written length is never mistaken for a marker.
constexpr uint16_t WideMarker = 0xFFFE;
} // namespace

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

void ArchiveWriter::WriteByte(uint8_t value)
{
    m_Bytes.push_back(static_cast<char>(value));
}
void ArchiveWriter::WriteWord(uint16_t value)
{
    AppendLittleEndian(m_Bytes, value);
}
void ArchiveWriter::WriteInt16(int16_t value)
{
    // The cast keeps the two's complement pattern, so -2 is stored as FE FF.
    AppendLittleEndian(m_Bytes, static_cast<uint16_t>(value));
}
void ArchiveWriter::WriteInt32(int32_t value)
{
    AppendLittleEndian(m_Bytes, static_cast<uint32_t>(value));
}
void ArchiveWriter::WriteUInt32(uint32_t value)
{
    AppendLittleEndian(m_Bytes, value);
}
void ArchiveWriter::WriteDouble(double value)
{
    AppendLittleEndian(m_Bytes, std::bit_cast<uint64_t>(value));
}

// A length of 254 gives the prefix FE, 255 gives FF FF 00, and 65534 gives FF FF FF FE FF 00 00.
void ArchiveWriter::WriteString(std::string_view text)
{
    size_t n = text.size();
    // Tested before the prefix goes out. Later writes still append after a failure, so Failed()
    // must be asked before the bytes are used.
    if (n > UINT32_MAX)
    {
        m_Failed = true;
        return;
    }
    if (n < WordFollows)
        WriteByte(static_cast<uint8_t>(n));
    else if (n < WideMarker)
    {
        WriteByte(WordFollows);
        WriteWord(static_cast<uint16_t>(n));
    }
    else
    {
        WriteByte(WordFollows);
        WriteWord(LongFollows);
        WriteUInt32(static_cast<uint32_t>(n));
    }
    WriteBytes(text);
}

void ArchiveWriter::WriteBytes(std::string_view bytes)
{
    m_Bytes.append(bytes);
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

bool ArchiveReader::Open(const std::string& path)
{
    // Resetting position and flag lets one reader be used for several files in turn.
    m_Pos = 0;
    m_Failed = false;
    if (ReadFileWhole(path, m_Bytes)) return true;
    m_Bytes.clear();
    return false;
}

// Comparing with the bytes left, rather than adding count to the position, cannot overflow,
// because the position never passes the size. With 10 bytes and position 8, a request for 4 fails
// and the position stays 8. The pointer leads into the buffer and holds only until that changes.
const unsigned char* ArchiveReader::Take(size_t count)
{
    if (m_Failed || count > m_Bytes.size() - m_Pos)
    {
        m_Failed = true;
        return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_Bytes.data()) + m_Pos;
    m_Pos += count;
    return p;
}

bool ArchiveReader::ReadByte(uint8_t& value)
{
    const unsigned char* p = Take(1);
    if (!p) return false;
    value = *p;
    return true;
}
bool ArchiveReader::ReadWord(uint16_t& value)
{
    const unsigned char* p = Take(2);
    if (!p) return false;
    value = LoadLittleEndian<uint16_t>(p);
    return true;
}
bool ArchiveReader::ReadInt16(int16_t& value)
{
    // The local word keeps the caller's value untouched when the read fails.
    uint16_t v;
    if (!ReadWord(v)) return false;
    value = static_cast<int16_t>(v);
    return true;
}
bool ArchiveReader::ReadInt32(int32_t& value)
{
    uint32_t v;
    if (!ReadUInt32(v)) return false;
    value = static_cast<int32_t>(v);
    return true;
}
bool ArchiveReader::ReadUInt32(uint32_t& value)
{
    const unsigned char* p = Take(4);
    if (!p) return false;
    value = LoadLittleEndian<uint32_t>(p);
    return true;
}
bool ArchiveReader::ReadDouble(double& value)
{
    const unsigned char* p = Take(8);
    if (!p) return false;
    value = std::bit_cast<double>(LoadLittleEndian<uint64_t>(p));
    return true;
}

bool ArchiveReader::ReadString(std::string& text)
{
    size_t start = m_Pos;
    // Puts the position back before the prefix, which the reads so far may have consumed. The flag
    // is set here as well, because a refused marker was itself read successfully.
    auto fail = [&]
    {
        m_Pos = start;
        m_Failed = true;
        return false;
    };
    uint8_t shortLength;
    if (!ReadByte(shortLength)) return fail();
    size_t length = shortLength;
    if (shortLength == WordFollows)
    {
        uint16_t word;
        if (!ReadWord(word) || word == WideMarker) return fail();
        length = word;
        if (word == LongFollows)
        {
            uint32_t dword;
            if (!ReadUInt32(dword)) return fail();
            length = dword;
        }
    }
    // The length is checked against what is left before anything is allocated.
    const unsigned char* p = Take(length);
    if (!p) return fail();
    text.assign(reinterpret_cast<const char*>(p), length);
    return true;
}

bool ArchiveReader::ReadBytes(size_t count, std::string& bytes)
{
    // A count of zero succeeds with empty bytes, even at the end, unless the reader has already
    // failed.
    const unsigned char* p = Take(count);
    if (!p) return false;
    bytes.assign(reinterpret_cast<const char*>(p), count);
    return true;
}

bool ArchiveReader::ReadLine(std::string& text)
{
    text.clear();
    // A failed reader reports nothing remaining, so this covers both the end and an earlier
    // failure.
    if (AtEnd())
    {
        m_Failed = true;
        return false;
    }
    size_t end = m_Bytes.find('\n', m_Pos);
    size_t next = end == std::string::npos ? m_Bytes.size() : end + 1;
    if (end == std::string::npos) end = m_Bytes.size();
    text.assign(m_Bytes, m_Pos, end - m_Pos);
    // Only a carriage return before a line feed is dropped. In a last line without line feed, end
    // equals the buffer size and the carriage return stays in the text.
    if (end != m_Bytes.size() && !text.empty() && text.back() == '\r') text.pop_back();
    m_Pos = next;
    return true;
}

} // namespace platform
