// The peers Zelm's tests talk to: a socat pseudo-terminal pair with the pymodbus slave on its
// far end, and a tiny scripted slave on a pseudo-terminal of our own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zelm_test
{

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with its files at the end.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// A child process, stopped (SIGTERM, then SIGKILL) when this goes away.
class Child
{
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    void Stop();
    bool Running() const { return m_pid > 0; }
    // Reaps the child when it has ended.
    bool Alive();

  private:
    pid_t m_pid = -1;
};

// Polls until ready() holds or the time is up.
bool WaitFor(const std::function<bool()>& ready, int timeoutMs);

// Points COM<n> at a device for the rest of this test process.
void PointComAt(int com, const std::string& device);

// socat joining two pseudo-terminals; Zelm opens Near(), the slave sits on Far().
class PtyPair
{
  public:
    explicit PtyPair(const std::string& folder);
    const std::string& Near() const { return m_near; }
    const std::string& Far() const { return m_far; }
    bool Ready() const { return m_ready; }
    // Takes the line away, as when a USB adapter is pulled.
    void Unplug() { m_socat.Stop(); }

  private:
    std::string m_near;
    std::string m_far;
    Child m_socat;
    bool m_ready = false;
};

// The pymodbus slave (unit 1) on the far end of a socat pair.
class PymodbusSlave
{
  public:
    PymodbusSlave();
    const std::string& Device() const { return m_pair.Near(); }
    bool Ready() const { return m_ready; }
    // The slave's own tables as it last saved them: "co", "di", "hr", "ir".
    std::map<std::string, std::vector<int>> State() const;
    void Unplug() { m_pair.Unplug(); }

  private:
    TempDir m_dir;
    PtyPair m_pair;
    std::string m_statePath;
    Child m_slave;
    bool m_ready = false;
};

// A scripted slave on a pseudo-terminal: each request (bytes followed by a short silence) is
// recorded and answered with what the responder returns; the reply is sent in the pieces
// given, with the pause between them.
struct FakeReply
{
    std::vector<Bytes> pieces;
    int pauseMs = 0;
};

class FakeSlave
{
  public:
    using Responder = std::function<FakeReply(const Bytes& request)>;
    explicit FakeSlave(Responder responder);
    ~FakeSlave();
    const std::string& Device() const { return m_device; }
    std::vector<Bytes> Requests() const;
    // Closes the pseudo-terminal, as when the device disappears.
    void Unplug();

  private:
    void Run();
    void CloseAll();
    Responder m_responder;
    int m_master = -1;
    int m_slaveFd = -1;
    std::string m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_lock;
    std::vector<Bytes> m_requests;
    std::thread m_thread;
};

// A frame with its Modbus CRC appended, low byte first.
Bytes WithCrc(Bytes frame);

} // namespace zelm_test
