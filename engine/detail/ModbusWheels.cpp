/*
 * Passes the polled counts of the two hand wheels into encoder records 4 and 5, skipping a wheel
 * that does not come through Modbus.
 */
#include "engine/detail/ModbusWheels.h"

#include "engine/EncoderSet.h"
#include "platform/core/DriverBlock.h"

namespace
{
constexpr int FirstWheelRecord = 4; // encoder records 4 and 5 are MPG #1 and #2
}

void ApplyModbusWheels(EncoderSet& encoders, const ModbusWheels& wheels)
{
    for (int w = 0; w < 2; ++w)
    {
        if (!wheels.Through[w]) continue;
        const int record = FirstWheelRecord + w;
        encoders.ModbusMPG = 1;
        if (encoders.Records[record] != nullptr) encoders.Records[record]->Count = wheels.Count[w];
        // With current and previous count equal, the next difference starts from zero.
        if (wheels.Resync[w]) encoders.Count[record] = encoders.PrevCount[record] = wheels.Count[w];
    }
    if (wheels.Fresh)
    {
        encoders.ModbusMPGFresh = 1;
        encoders.ModbusMPGSeconds += wheels.Seconds;
    }
}
