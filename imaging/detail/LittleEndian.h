#pragma once
// Little-endian fields of the Windows file formats, read byte by byte so that no alignment or
// host byte order is assumed.

#include <cstdint>

namespace imaging::detail
{

inline uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t S16(const uint8_t* p)
{
    return int16_t(Le16(p));
}
inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t S32(const uint8_t* p)
{
    return int32_t(Le32(p));
}

} // namespace imaging::detail
