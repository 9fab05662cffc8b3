#pragma once
// Record files (screen sets, tables) use one little-endian archive encoding:
// 32-bit integers, 16-bit words, bytes, IEEE doubles and length-prefixed strings.
// The reader checks every length against the bytes left, so a short or damaged
// file is reported and never read past.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform
{

class ArchiveReader
{
  public:
    explicit ArchiveReader(std::string_view bytes) : data_(bytes) {}

    bool ReadByte(uint8_t& value);
    bool ReadWord(uint16_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadUInt32(uint32_t& value);
    bool ReadDouble(double& value);
    // Length prefix: one byte below 255; 0xFF and a 16-bit length below 0xFFFE;
    // 0xFF, 0xFFFF and a 32-bit length. A leading 0xFF 0xFFFE marks UTF-16 text,
    // which is converted to UTF-8.
    bool ReadString(std::string& value);

    size_t Position() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    // Set by the first read that did not find its bytes; later reads fail too.
    bool Failed() const { return failed_; }

  private:
    bool Take(void* out, size_t count);
    bool ReadLength(uint32_t& length, bool& wide);

    std::string_view data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

class ArchiveWriter
{
  public:
    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteInt32(int32_t value);
    void WriteUInt32(uint32_t value);
    void WriteDouble(double value);
    // Always 8-bit text with the shortest length prefix.
    void WriteString(std::string_view value);

    const std::string& Bytes() const { return out_; }

  private:
    std::string out_;
};

} // namespace platform
