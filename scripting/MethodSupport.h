#pragma once
// Small helpers the script functions' handlers share.

#include "scripting/ScriptObject.h"
#include "scripting/basic/BasicHost.h"

#include <atomic>
#include <cstdint>

namespace scripting::detail
{

inline bool InRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// A byte another thread writes whole, read or written as it stands.
inline uint8_t LoadByte(const uint8_t& byte)
{
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(byte)).load(std::memory_order_acquire);
}
inline void StoreByte(uint8_t& byte, uint8_t value)
{
    std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_release);
}

inline void AnswerDouble(basic::HostCall& call, double value)
{
    call.SetResult(basic::Value::Double(value));
}
inline void AnswerInt(basic::HostCall& call, int32_t value)
{
    call.SetResult(basic::Value::Integer(value));
}

} // namespace scripting::detail
