/*
 * Saves the four output bytes of two axis records, then makes both the crossed write and the later
 * restore from that copy.
 */
#include "engine/AxisSwap.h"

#include "platform/core/DriverBlock.h"

namespace
{
constexpr int AxisRecords = 7;

void ReadPins(const DriverAxis& axis, uint8_t (&bytes)[4])
{
    bytes[0] = axis.StepPin;
    bytes[1] = axis.DirPin;
    bytes[2] = axis.StepPort;
    bytes[3] = axis.DirPort;
}

// Byte order must match ReadPins, or pins and ports would mix.
void WritePins(DriverAxis& axis, const uint8_t (&bytes)[4])
{
    axis.StepPin = bytes[0];
    axis.DirPin = bytes[1];
    axis.StepPort = bytes[2];
    axis.DirPort = bytes[3];
}
} // namespace

bool AxisSwap::Swap(DriverBlock& block, int a, int b)
{
    // A second swap would overwrite m_Saved and lose the bytes Reset needs.
    if (m_InForce || a == b || a < 0 || b < 0 || a >= AxisRecords || b >= AxisRecords) return false;
    ReadPins(block.Axes[a], m_Saved[0]);
    ReadPins(block.Axes[b], m_Saved[1]);
    m_Axis[0] = a;
    m_Axis[1] = b;
    m_InForce = true;
    WritePins(block.Axes[a], m_Saved[1]);
    WritePins(block.Axes[b], m_Saved[0]);
    return true;
}

bool AxisSwap::Reset(DriverBlock& block)
{
    if (!m_InForce) return false;
    // Pass the block given to Swap: only axis numbers and bytes are remembered, and pin changes
    // made since are overwritten.
    WritePins(block.Axes[m_Axis[0]], m_Saved[0]);
    WritePins(block.Axes[m_Axis[1]], m_Saved[1]);
    m_InForce = false;
    return true;
}
