#include "engine/detail/DeviceServices.h"

#include <cstdio>

int16_t IoInputImage[128];
int16_t IoOutputImage[128];
ModBusThreadState g_ModBusThread;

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
    unsigned char buffer[512];
    for (int n; (n = Socket.Receive(buffer, sizeof buffer)) >= 0;)
        if (OnReceive) OnReceive(buffer, n);
}
