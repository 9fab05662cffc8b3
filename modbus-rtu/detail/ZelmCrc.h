// The Modbus RTU CRC-16 (reflected polynomial 0xA001, start 0xFFFF), computed byte-wise with
// the usual pair of 256-entry tables, one for each byte of the running CRC. The tables are
// built at compile time from the polynomial.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelm
{

namespace detail
{
struct CrcTables
{
    std::array<uint8_t, 256> high{};
    std::array<uint8_t, 256> low{};
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        // The table entry is the CRC of the byte with an initial value of zero, split into
        // the byte that lands in the low half and the one that lands in the high half.
        t.low[i] = static_cast<uint8_t>(crc & 0xFF);
        t.high[i] = static_cast<uint8_t>(crc >> 8);
    }
    return t;
}

inline constexpr CrcTables kCrcTables = MakeCrcTables();
} // namespace detail

// The CRC as a 16-bit number; on the wire its low byte goes first.
constexpr uint16_t ZelmCrc16(const uint8_t* bytes, size_t length)
{
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (size_t i = 0; i < length; ++i)
    {
        const uint8_t index = lo ^ bytes[i];
        lo = hi ^ detail::kCrcTables.low[index];
        hi = detail::kCrcTables.high[index];
    }
    return static_cast<uint16_t>(hi << 8 | lo);
}

} // namespace zelm
