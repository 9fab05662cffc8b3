#pragma once
// A UDP socket over POSIX sockets: the engine's register-image socket and the
// device code use it. Receiving never blocks; the owner polls it from its loop.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform
{

class DatagramSocket
{
  public:
    DatagramSocket() = default;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;
    ~DatagramSocket() { Close(); }

    // Binds to the port on every local address, or on bindAddress ("127.0.0.1")
    // when given. Port 0 picks a free port. False with LastError() set on failure.
    bool Open(uint16_t port, const std::string& bindAddress = {});
    void Close();
    bool IsOpen() const { return Fd >= 0; }
    // The descriptor an event loop watches for readability; -1 when closed.
    int Descriptor() const { return Fd; }

    bool SetBroadcast(bool on);
    // Sends one datagram to host:port (a dotted IPv4 address); dontRoute keeps it on the
    // directly attached networks (no gateway). False on failure.
    bool SendTo(const void* data, size_t size, const std::string& host, uint16_t port, bool dontRoute = false);
    // Reads one waiting datagram into buffer: its size (cut to the buffer, as
    // a datagram socket does), or -1 when none waits or the socket is closed.
    int Receive(void* buffer, size_t size);
    // As Receive, but a datagram longer than the buffer is taken off the socket and
    // dropped whole: ReceiveTooLong comes back instead of its first bytes.
    static constexpr int ReceiveTooLong = -2;
    int ReceiveWhole(void* buffer, size_t size);
    // Waits up to timeoutMs for a datagram to arrive; true when one waits.
    bool WaitReadable(int timeoutMs);

    uint16_t LocalPort() const;
    int LastError() const { return Error; }

  private:
    int Fd = -1;
    int Error = 0;
};

} // namespace platform
