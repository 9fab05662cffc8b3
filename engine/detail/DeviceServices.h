#pragma once
// The engine's own side of its devices: the UDP socket the register images are polled
// through, and the start-up's record of which device it has started. The devices
// themselves are reached through DeviceHost.

#include "platform/core/DatagramSocket.h"

#include <cstdint>
#include <functional>
#include <string>

// The engine's datagram socket on port 13666. The owner (the application's event
// loop, or a test) calls ServicePending() when the socket is readable; each
// datagram of up to 512 bytes goes to the receive handler.
class EngineSocket
{
  public:
    // Creates the socket; on failure the text "The socket for port %u was not
    // created; error %u" is kept in LastMessage for the caller to show.
    bool Open(unsigned port, const std::string& bindAddress = {});
    bool IsOpen() const { return Socket.IsOpen(); }
    // Hands on the datagrams waiting, at most MaxDatagramsPerEvent of them; empty ones and
    // ones longer than MaxDatagram are dropped.
    void ServicePending();
    static constexpr int MaxDatagram = 512;
    static constexpr int MaxDatagramsPerEvent = 64;
    platform::DatagramSocket& Raw() { return Socket; }

    std::function<void(const void* data, int size)> OnReceive;
    std::string LastMessage;

  private:
    platform::DatagramSocket Socket;
};

// Which of the serial monitor, the servo ring and the Modbus poll the start-up has asked
// the devices for: each at most once, however often the start-up's tail runs.
struct DeviceThreads
{
    bool SerialMonitor = false;
    bool ServoRing = false;
    bool ModBus = false;
    int Started = 0; // threads created so far
};
