#pragma once
// The archive encoding of Corvane's record files (tool table, fixtures, screen sets,
// Modbus configuration, linearity and screw-map curves): a plain byte stream without
// header, little-endian whatever the host, doubles as IEEE binary64 bit patterns.
// Strings carry a length prefix: one byte below 255; else 0xFF and a 16-bit length
// below 0xFFFE; else 0xFF, 0xFFFF and a 32-bit length. Their characters follow, one
// byte each, without terminator.
//
// The writer builds the bytes in memory and the file is then written whole
// (platform::WriteFileWhole), so a failed save never leaves half a table behind. The
// reader holds the whole file in memory: every read first checks that the bytes it
// needs are there. A read that cannot be satisfied consumes nothing, leaves its
// output untouched and marks the reader failed; every later read fails too, so a
// loader can read a damaged file to its end and trust only what succeeded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform
{

class ArchiveWriter
{
  public:
    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteInt16(int16_t value);
    void WriteInt32(int32_t value);
    void WriteUInt32(uint32_t value);
    void WriteDouble(double value);
    // A length-prefixed string. A string of 4 GiB or more cannot be encoded: it marks
    // the writer failed and writes nothing.
    void WriteString(std::string_view text);
    // Raw bytes, no prefix (text lines, fixed blocks).
    void WriteBytes(std::string_view bytes);

    const std::string& Bytes() const { return m_Bytes; }
    bool Failed() const { return m_Failed; }

  private:
    std::string m_Bytes;
    bool m_Failed = false;
};

class ArchiveReader
{
  public:
    ArchiveReader() = default;
    explicit ArchiveReader(std::string bytes) : m_Bytes(std::move(bytes)) {}

    // Reads the whole file. False when it cannot be opened or read; the reader is then
    // empty (and every read fails).
    bool Open(const std::string& path);

    bool ReadByte(uint8_t& value);
    bool ReadWord(uint16_t& value);
    bool ReadInt16(int16_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadDouble(double& value);
    // A length-prefixed string. A prefix that promises more bytes than are left, or
    // the prefix 0xFF 0xFFFE (wide characters, which Corvane never writes), fails.
    // Longer prefixes than needed are accepted; writing the string back gives the
    // shortest prefix.
    bool ReadString(std::string& text);
    bool ReadBytes(size_t count, std::string& bytes);
    // A text line: the bytes up to a line feed, which is consumed and not returned; a
    // carriage return just before it is dropped too. The last line may end without a
    // line feed. Fails (text empty) when nothing is left.
    bool ReadLine(std::string& text);

    size_t Position() const { return m_Pos; }
    size_t Remaining() const { return m_Failed ? 0 : m_Bytes.size() - m_Pos; }
    bool AtEnd() const { return Remaining() == 0; }
    bool Failed() const { return m_Failed; }

  private:
    // The next count bytes, or null (and the reader failed) when fewer are left.
    const unsigned char* Take(size_t count);

    std::string m_Bytes;
    size_t m_Pos = 0;
    bool m_Failed = false;
};

} // namespace platform
