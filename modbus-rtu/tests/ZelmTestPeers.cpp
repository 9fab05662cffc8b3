#include "ZelmTestPeers.h"

#include "detail/ZelmCrc.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace zelm_test
{

TempDir::TempDir()
{
    char pattern[] = "/tmp/zelm-test-XXXXXX";
    if (char* made = mkdtemp(pattern)) m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

Child::Child(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) m_pid = pid;
}

Child::~Child()
{
    Stop();
}

bool Child::Alive()
{
    if (m_pid <= 0) return false;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
}

void Child::Stop()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const bool ended = WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 5000);
    if (!ended)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

bool WaitFor(const std::function<bool()>& ready, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PointComAt(int com, const std::string& device)
{
    setenv(("CORVANE_COM" + std::to_string(com)).c_str(), device.c_str(), 1);
}

namespace
{
bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

PtyPair::PtyPair(const std::string& folder)
    : m_near(folder + "/near"), m_far(folder + "/far"),
      m_socat({"socat", "pty,raw,echo=0,link=" + m_near, "pty,raw,echo=0,link=" + m_far})
{
    // Generous for a loaded CI machine; socat normally needs a few milliseconds.
    m_ready = m_socat.Running() &&
              WaitFor([&] { return (Exists(m_near) && Exists(m_far)) || !m_socat.Alive(); }, 20000) &&
              m_socat.Alive();
}

PymodbusSlave::PymodbusSlave()
    : m_pair(m_dir.Path()), m_statePath(m_dir.Path() + "/state"),
      m_slave({"/usr/bin/python3", std::string(CORVANE_SOURCE_DIR) + "/modbus-rtu/tests/data/modbus_slave.py",
               m_pair.Far(), m_statePath, m_dir.Path() + "/ready"})
{
    // Python and pymodbus take a second or two to start on a busy machine.
    m_ready = m_pair.Ready() && m_slave.Running() &&
              WaitFor([&] { return Exists(m_dir.Path() + "/ready") || !m_slave.Alive(); }, 60000) &&
              m_slave.Alive();
}

std::map<std::string, std::vector<int>> PymodbusSlave::State() const
{
    std::map<std::string, std::vector<int>> tables;
    std::ifstream in(m_statePath);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        int v = 0;
        while (fields >> v)
            tables[name].push_back(v);
    }
    return tables;
}

FakeSlave::FakeSlave(Responder responder) : m_responder(std::move(responder))
{
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_master, &m_slaveFd, name, &raw, nullptr) != 0) return;
    m_device = name;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
}

FakeSlave::~FakeSlave()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    CloseAll();
}

void FakeSlave::Unplug()
{
    if (m_thread.joinable() && !m_stop)
    {
        m_unplug = true;
        WaitFor([&] { return m_closed.load(); }, 10000);
        return;
    }
    CloseAll();
}

void FakeSlave::CloseAll()
{
    if (m_master >= 0) ::close(m_master);
    if (m_slaveFd >= 0) ::close(m_slaveFd);
    m_master = m_slaveFd = -1;
    m_closed = true;
}

std::vector<Bytes> FakeSlave::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void FakeSlave::Run()
{
    Bytes pending;
    while (!m_stop)
    {
        if (m_unplug)
        {
            CloseAll();
            return;
        }
        const int fd = m_master;
        pollfd p{fd, POLLIN, 0};
        // A request ends with 5 ms of silence; ours are written in one piece.
        const int n = poll(&p, 1, pending.empty() ? 20 : 5);
        uint8_t buf[512];
        const ssize_t got = n > 0 ? ::read(fd, buf, sizeof buf) : 0;
        if (got > 0)
        {
            pending.insert(pending.end(), buf, buf + got);
            continue;
        }
        if (got < 0 && errno != EAGAIN)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (pending.empty()) continue;
        {
            std::lock_guard lock(m_lock);
            m_requests.push_back(pending);
        }
        const FakeReply reply = m_responder(pending);
        pending.clear();
        for (size_t i = 0; i < reply.pieces.size(); ++i)
        {
            if (i > 0 && reply.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
            const Bytes& piece = reply.pieces[i];
            if (!piece.empty() && ::write(fd, piece.data(), piece.size()) < 0) break;
        }
    }
}

Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = zelm::ZelmCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

} // namespace zelm_test
