/*
 * Runs a socket client on its own thread: it connects, collects bytes into eight-byte messages and
 * passes each one to the handler, until the server closes or the client is stopped. Start launches
 * the thread; Stop sets a flag that the connect loop, the wait between attempts and the read loop
 * all test, then joins. The callbacks run on that thread, so what they use must allow for it.
 */
#include "platform/core/KeyPipe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform
{

size_t KeyPipeClient::MaxPathLength()
{
    // One byte stays free for the ending zero: Linux has 108 bytes here, so a path may take 107.
    return sizeof(sockaddr_un::sun_path) - 1;
}

std::string KeyPipeClient::DefaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/" + PipeName;
}

KeyPipeClient::KeyPipeClient(std::string path, Handler handler, std::function<void()> onConnect)
    : path_(path.empty() ? DefaultPath() : std::move(path)), handler_(std::move(handler)),
      onConnect_(std::move(onConnect))
{
}

KeyPipeClient::~KeyPipeClient()
{
    Stop();
}

void KeyPipeClient::Start()
{
    if (thread_.joinable()) return;
    // Cleared so that a client that was stopped can start again.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void KeyPipeClient::Stop()
{
    {
        // Setting the flag under the mutex keeps it from changing between Wait's test and its
        // sleep, where the notification would be lost and the whole delay would pass.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool KeyPipeClient::Wait(int ms)
{
    if (waiter_) return waiter_(ms) && !stop_;
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    return !stop_;
}

namespace
{
int Connect(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

int32_t LittleEndian32(const unsigned char* p)
{
    // The bytes 01 02 00 00 give 1 + 2 * 256 = 513, and four FF bytes give -1.
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}
} // namespace

// Reads until the server closes or the client stops; false when the client stops.
bool KeyPipeClient::ReadMessages(int fd)
{
    unsigned char message[8];
    size_t have = 0;
    while (!stop_)
    {
        pollfd p{fd, POLLIN, 0};
        // Stop does not wake a poll, so the 100 ms limit bounds how long a silent server can delay
        // it.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;
        if (ready == 0) continue;
        // Asks only for the rest of this message: with 3 bytes held, at most 5 more are read.
        const ssize_t n = ::read(fd, message + have, sizeof message - have);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A closed server or a broken read: what was collected of a message is dropped.
        if (n <= 0) return true;
        have += size_t(n);
        if (have < sizeof message) continue;
        have = 0;
        if (handler_) handler_(LittleEndian32(message), LittleEndian32(message + 4));
    }
    return false;
}

void KeyPipeClient::Run()
{
    if (path_.size() > MaxPathLength())
    {
        if (report_)
            report_("The key-commands pipe " + path_ + " cannot be used: a socket path has at most " +
                    std::to_string(MaxPathLength()) +
                    " characters. Set XDG_RUNTIME_DIR to a shorter folder.");
        return;
    }
    while (!stop_)
    {
        ++attempts_;
        const int fd = Connect(path_);
        if (fd < 0)
        {
            if (!Wait(RetryMs)) return;
            continue;
        }
        ++connections_;
        if (onConnect_) onConnect_();
        const bool goOn = ReadMessages(fd);
        ::close(fd);
        if (!goOn) return;
    }
}

} // namespace platform
