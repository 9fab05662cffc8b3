#include "engine/detail/DeviceServices.h"

#include <cstdio>

bool EngineSocket::Open(unsigned port, const std::string& bindAddress)
{
    if (port <= 0xFFFF && Socket.Open(static_cast<uint16_t>(port), bindAddress)) return true;
    char text[96];
    std::snprintf(text, sizeof text, "The socket for port %u was not created; error %u", port,
                  static_cast<unsigned>(Socket.LastError()));
    LastMessage = text;
    return false;
}

void EngineSocket::ServicePending()
{
    // A bounded batch: a flood of datagrams cannot keep the loop from the engine's tick;
    // what is left waits for the next readiness event.
    unsigned char buffer[MaxDatagram];
    for (int taken = 0; taken < MaxDatagramsPerEvent; ++taken)
    {
        const int n = Socket.ReceiveWhole(buffer, sizeof buffer);
        if (n == platform::DatagramSocket::ReceiveTooLong || n == 0) continue; // dropped
        if (n < 0) break;
        if (OnReceive) OnReceive(buffer, n);
    }
}
