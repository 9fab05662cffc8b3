/*
 * Gives the device tests something to talk to: a pseudo-terminal held in the test's own process,
 * or a Python script on the far side of a socat pair. The script peers check the packages, then
 * the pair, then the child process; the first failure is kept as a text and Ready stays false. A
 * script counts as started once a file appears at the path it was handed. What it saw goes to
 * another file, read afresh on each query, so the caller's folder must outlive the peer.
 */
#include "DeviceTestPeers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace devices_test
{
using zelm_test::Bytes;
using zelm_test::FakeReply;

const ZelmFunctions& BuildZelm()
{
    static ZelmBinder binder(CORVANE_PROGRAM_DIR);
    const ZelmFunctions* z = binder.Functions();
    if (z == nullptr) std::abort(); // every device test needs the library the build made
    return *z;
}

Pty::Pty()
{
    termios raw{};
    // Raw mode keeps the terminal from echoing bytes or translating line ends, so both sides see
    // exactly what was sent, CR and LF included.
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_Master, &m_Slave, name, &raw, nullptr) != 0) return;
    m_Device = name;
    // With a non-blocking master a full buffer shows up as EAGAIN, which Write answers by polling
    // for room instead of hanging inside write().
    fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
    // A program the test starts must not keep the device alive after Unplug.
    fcntl(m_Master, F_SETFD, FD_CLOEXEC);
    fcntl(m_Slave, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty()
{
    Unplug();
}

void Pty::Unplug()
{
    if (m_Master >= 0) ::close(m_Master);
    if (m_Slave >= 0) ::close(m_Slave);
    // The other methods test for -1, and a second Unplug, such as the destructor's, then closes
    // nothing.
    m_Master = m_Slave = -1;
}

termios Pty::LineSettings() const
{
    termios t{};
    if (m_Slave >= 0) tcgetattr(m_Slave, &t);
    return t;
}

bool Pty::HeldExclusive() const
{
    int held = 0;
    return m_Slave >= 0 && ioctl(m_Slave, TIOCGEXCL, &held) == 0 && held != 0;
}

bool Pty::SetLineSettings(const termios& t)
{
    return m_Slave >= 0 && tcsetattr(m_Slave, TCSANOW, &t) == 0;
}

void Pty::Write(const std::string& bytes)
{
    size_t put = 0;
    while (m_Master >= 0 && put < bytes.size())
    {
        const ssize_t n = ::write(m_Master, bytes.data() + put, bytes.size() - put);
        if (n > 0)
            put += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
        {
            // The buffer is full or the call was interrupted: wait up to 100 ms for room, then try
            // again from put. There is no overall limit, so Write goes on for as long as nobody
            // reads the other side.
            pollfd p{m_Master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

std::string Pty::Read(size_t count, int quietMs)
{
    std::string got;
    while (m_Master >= 0 && got.size() < count)
    {
        pollfd p{m_Master, POLLIN, 0};
        // quietMs starts anew after every chunk, so the whole read can last longer than that.
        // count is a minimum to stop at, not a cap: Read(3) with five bytes waiting returns all
        // five.
        if (::poll(&p, 1, quietMs) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(m_Master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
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

// Runs argv quietly and gives its exit status (-1 when it did not start).
int RunQuietly(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string PeerScript()
{
    return std::string(CORVANE_SOURCE_DIR) + "/devices/tests/data/serial_peer.py";
}

} // namespace

std::string MissingSerialPeerPackages()
{
    static const std::string missing = []
    {
        std::string problem;
        if (RunQuietly({"socat", "-V"}) != 0)
            problem += "the program socat is missing: install the Debian package socat\n";
        if (::access("/usr/bin/python3", X_OK) != 0)
            return problem + "the program /usr/bin/python3 is missing: install the Debian package python3\n";
        if (RunQuietly({"/usr/bin/python3", "-c", "import serial"}) != 0)
            problem += "python3 cannot import serial: install the Debian package python3-serial\n";
        if (!problem.empty())
            problem += "(scripts/install-deps.sh installs every package of scripts/deps/devices.txt)";
        return problem;
    }();
    return missing;
}

// Members are initialised in the order the class declares them, not in the order written here.
// m_Problem must stay declared before m_Pair, whose second argument reads it.
SerialPeer::SerialPeer(const std::string& folder)
    : m_Folder(folder), m_Problem(MissingSerialPeerPackages()), m_Pair(folder, m_Problem.empty())
{
    if (m_Problem.empty() && !m_Pair.Ready()) m_Problem = "socat did not make the pseudo-terminal pair";
}

SerialPeer::SerialPeer(const std::string& folder, const std::string& mode, const std::string& argument)
    : SerialPeer(folder)
{
    Start(mode, argument);
}

void SerialPeer::Start(const std::string& mode, const std::string& argument)
{
    if (!m_Problem.empty()) return;
    const std::string ready = m_Folder + "/peer-ready";
    std::vector<std::string> argv = {"/usr/bin/python3", PeerScript(), mode, m_Pair.Far(), ready};
    if (mode == "sink")
        argv.push_back(m_Folder + "/peer-received");
    else if (mode == "source")
        argv.push_back(argument);
    m_Peer = std::make_unique<zelm_test::Child>(argv);
    // Python needs a moment to start on a busy machine.
    m_Ready = m_Peer->Running() && WaitFor([&] { return Exists(ready) || !m_Peer->Alive(); }, 60000) &&
              m_Peer->Alive();
    // The wait also ends when the child dies, so a failed start does not take the full minute. The
    // last Alive check makes a child that died count as not ready even if its file exists.
    if (!m_Ready) m_Problem = "the python3-serial peer did not start (see its output above)";
}

std::string SerialPeer::Received() const
{
    std::ifstream in(m_Folder + "/peer-received", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void SerialPeer::Unplug()
{
    if (m_Peer) m_Peer->Stop();
    m_Pair.Unplug();
}

RingPeer::RingPeer(const std::string& folder, int drives, const std::vector<int>& status)
    : m_Log(folder + "/ring.log"), m_Problem(MissingSerialPeerPackages()), m_Pair(folder, m_Problem.empty())
{
    if (!m_Problem.empty()) return;
    if (!m_Pair.Ready())
    {
        m_Problem = "socat did not make the pseudo-terminal pair";
        return;
    }
    const std::string ready = folder + "/ring-ready";
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(CORVANE_SOURCE_DIR) + "/devices/tests/data/servo_ring.py",
                                     m_Pair.Far(),
                                     ready,
                                     m_Log,
                                     std::to_string(drives)};
    for (int s : status)
        argv.push_back(std::to_string(s));
    m_Peer = std::make_unique<zelm_test::Child>(argv);
    m_Ready = m_Peer->Running() && WaitFor([&] { return Exists(ready) || !m_Peer->Alive(); }, 60000) &&
              m_Peer->Alive();
    if (!m_Ready) m_Problem = "the python3 ring did not start";
}

std::vector<std::string> RingPeer::Requests() const
{
    std::ifstream in(m_Log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Drained(SerialRing& ring)
{
    return WaitFor(
        [&ring]
        {
            // Each poll turns the timer once, which moves the queue on. An empty queue is not
            // enough to stop: LineFree must hold as well.
            ring.QueueTimer();
            const SerialRing::View v = ring.Snapshot();
            return v.Pending == 0 && v.LineFree;
        },
        120000);
}

FakeReply RegisterAnswer(const Bytes& r)
{
    FakeReply reply;
    if (r.size() < 8) return reply;
    const uint8_t fc = r[1];
    const int address = r[2] << 8 | r[3];
    const int count = r[4] << 8 | r[5];
    // Example: a read of 2 registers at 40 gives address 0x0028 and values 1040 and 1041, sent
    // high byte first as 04 10 04 11 behind a byte count of 4. That count is one byte, so at most
    // 127 registers fit. Function 6 echoes the request with its own CRC; function 16 returns the
    // first six bytes with a new one.
    if (fc == 3)
    {
        Bytes b{r[0], fc, static_cast<uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i)
        {
            const int v = 1000 + address + i;
            b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)});
        }
        reply.pieces = {zelm_test::WithCrc(b)};
    }
    else if (fc == 6)
        reply.pieces = {Bytes(r.begin(), r.begin() + 8)};
    else if (fc == 16)
        reply.pieces = {zelm_test::WithCrc(Bytes(r.begin(), r.begin() + 6))};
    return reply;
}

PortLink::PortLink(int com, const std::string& device)
{
    PointAt(device);
    PointComAt(com, path);
}

void PortLink::PointAt(const std::string& device)
{
    // The new link is made under a second name and renamed over the old one, so path never goes
    // missing in between. A leftover ".next" is removed first because symlink fails on an existing
    // name.
    const std::string next = path + ".next";
    ::unlink(next.c_str());
    if (device.empty())
    {
        ::unlink(path.c_str());
        return;
    }
    // A failed ASSERT_EQ returns from this function only; the constructor or test that called it
    // runs on.
    ASSERT_EQ(::symlink(device.c_str(), next.c_str()), 0);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
}

} // namespace devices_test
