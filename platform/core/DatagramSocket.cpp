/*
 * Wraps one non-blocking IPv4 UDP descriptor, where -1 means closed and makes sending, receiving
 * and waiting fail at once. Opening comes first: it creates and binds the descriptor, which
 * closing or destruction gives back. Opening, sending and the broadcast option record an error
 * number on failure, while receiving and waiting report only through their return value.
 */
#include "platform/core/DatagramSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform
{

bool DatagramSocket::Open(uint16_t port, const std::string& bindAddress)
{
    // Reopening drops the earlier socket first, so its descriptor does not leak and its port can
    // be bound again.
    Close();
    Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
    {
        Error = errno;
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bindAddress.empty() && ::inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1)
    {
        Error = EINVAL;
        Close();
        return false;
    }
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        // Saved before Close, because ::close may overwrite errno.
        Error = errno;
        Close();
        return false;
    }
    Error = 0;
    return true;
}

void DatagramSocket::Close()
{
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

bool DatagramSocket::SetBroadcast(bool on)
{
    int value = on ? 1 : 0;
    if (Fd < 0 || ::setsockopt(Fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
    {
        Error = Fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool DatagramSocket::SendTo(const void* data, size_t size, const std::string& host, uint16_t port, bool dontRoute)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (Fd < 0 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    {
        Error = Fd < 0 ? EBADF : EINVAL;
        return false;
    }
    ssize_t n = ::sendto(Fd, data, size, dontRoute ? MSG_DONTROUTE : 0, reinterpret_cast<sockaddr*>(&addr),
                         sizeof addr);
    if (n < 0 || static_cast<size_t>(n) != size)
    {
        Error = n < 0 ? errno : EMSGSIZE;
        return false;
    }
    return true;
}

int DatagramSocket::Receive(void* buffer, size_t size)
{
    if (Fd < 0) return -1;
    for (;;)
    {
        ssize_t n = ::recv(Fd, buffer, size, 0);
        // 0 is a valid result: an empty datagram was taken, not an end of stream.
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int DatagramSocket::ReceiveWhole(void* buffer, size_t size)
{
    if (Fd < 0) return -1;
    for (;;)
    {
        // MSG_TRUNC: the datagram's real length comes back even when it did not fit.
        ssize_t n = ::recv(Fd, buffer, size, MSG_TRUNC);
        // With a 512-byte buffer, a 1500-byte datagram gives ReceiveTooLong and a 512-byte one
        // gives 512.
        if (n >= 0) return static_cast<size_t>(n) > size ? ReceiveTooLong : static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

bool DatagramSocket::WaitReadable(int timeoutMs)
{
    if (Fd < 0) return false;
    pollfd p{Fd, POLLIN, 0};
    // An interrupted or failed poll returns -1 and counts as not readable; a negative timeoutMs
    // waits without limit.
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

uint16_t DatagramSocket::LocalPort() const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // The kernel is asked, so after Open with port 0 this yields the port it picked; 0 means
    // closed or failed.
    if (Fd < 0 || ::getsockname(Fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

} // namespace platform
