#pragma once
// The client of the key-commands pipe: a Unix domain socket "Vexa2KeyComms" under
// $XDG_RUNTIME_DIR (else /tmp) that an outside program serves. A thread of its own
// connects, reads eight-byte messages (command and value, little-endian int32 each;
// short reads are collected) and hands each to the handler in the order received.
// A closed or missing server is tried again once a second for the life of the client.
// A path that no socket can have (longer than the system's socket path) is reported
// once, and the client then gives up.

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform
{

class KeyPipeClient
{
  public:
    using Handler = std::function<void(int32_t command, int32_t value)>;
    // Waits ms milliseconds before the next connection attempt; false when the client
    // stops meanwhile. Tests replace it to see the waits.
    using Waiter = std::function<bool(int ms)>;
    static constexpr int RetryMs = 1000;
    static constexpr const char* PipeName = "Vexa2KeyComms";

    // path: empty for the default place. onConnect runs on the client's thread at each
    // successful connection (the program sounds its beep there).
    KeyPipeClient(std::string path, Handler handler, std::function<void()> onConnect = {});
    ~KeyPipeClient();
    KeyPipeClient(const KeyPipeClient&) = delete;
    KeyPipeClient& operator=(const KeyPipeClient&) = delete;

    void SetWaiter(Waiter waiter) { waiter_ = std::move(waiter); }
    // Called once, on the client's thread, with the text that says why the pipe cannot
    // be reached at all. Set before Start.
    void SetProblemReport(std::function<void(const std::string&)> report) { report_ = std::move(report); }
    void Start();
    void Stop();

    static std::string DefaultPath();
    // The longest path a Unix domain socket can have here, in bytes.
    static size_t MaxPathLength();
    int ConnectAttempts() const { return attempts_.load(); }
    int Connections() const { return connections_.load(); }

  private:
    void Run();
    bool Wait(int ms);
    bool ReadMessages(int fd);

    std::string path_;
    Handler handler_;
    std::function<void()> onConnect_;
    Waiter waiter_;
    std::function<void(const std::string&)> report_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<int> attempts_{0}, connections_{0};
};

} // namespace platform
