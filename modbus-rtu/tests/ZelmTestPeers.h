// The peers Zelm's tests talk to: a socat pseudo-terminal pair with the pymodbus slave on its
// far end, and a tiny scripted slave on a pseudo-terminal of our own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <termios.h>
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
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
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
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void Stop();
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Reaps the child when it has ended.
    bool Alive();

  private:
    pid_t m_pid = -1;
};

// Polls until ready() holds or the time is up.
bool WaitFor(const std::function<bool()>& ready, int timeoutMs);

// Points COM<n> at a device for the rest of this test process.
void PointComAt(int com, const std::string& device);

// Microseconds on the monotonic clock, the clock Zelm itself waits on.
int64_t MonotonicUs();

// What the pymodbus slave needs on this machine: the programs and Python modules it runs
// with, each with the Debian package that brings it. Empty when everything is there;
// otherwise one line per missing piece, naming the package to install. Looks anew on every
// call (a Python whose path hides a module shows here).
std::string MissingSlavePackages();

// socat joining two pseudo-terminals; Zelm opens Near(), the slave sits on Far().
class PtyPair
{
  public:
    // start false makes a pair that never comes up (its programs are missing).
    explicit PtyPair(const std::string& folder, bool start = true);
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

// The pymodbus slave (units 1 and 2) on the far end of a socat pair.
class PymodbusSlave
{
  public:
    PymodbusSlave();
    // A slave with its own number of registers and input register values
    // ("100=7,101=0x35").
    PymodbusSlave(int registers, const std::string& inputs);
    const std::string& Device() const { return m_pair.Near(); }
    bool Ready() const { return m_ready; }
    // Why the slave is not ready: the packages to install, or what did not start.
    const std::string& Problem() const { return m_problem; }
    // The slave's own tables as it last saved them: "co", "di", "hr", "ir".
    std::map<std::string, std::vector<int>> State() const;
    void Unplug() { m_pair.Unplug(); }
    // Changes the running slave (taken within 20 ms): "hr 2 0" sets holding register 2 to 0
    // (likewise "co", "di", "ir"), "pulse hr 2 0 100" for 100 ms; "mute" makes it answer
    // nothing, "garbage" answer with a broken CRC, "refuse 4" answer with exception 4,
    // "delay 90" answer 90 ms late, and "answer" brings its plain answers back. The slave
    // serves units 1 and 2: the values are unit 1's unless the command starts with "@2"
    // ("@2 hr 2 0"; its tables are "co@2" ... in State), the answers both units' unless it
    // starts with "@1" or "@2" ("@2 mute").
    void Tell(const std::string& command);

  private:
    std::string m_problem;
    TempDir m_dir;
    PtyPair m_pair;
    std::string m_statePath;
    Child m_slave;
    bool m_ready = false;
};

// A scripted slave on a pseudo-terminal: each request (as long as its function code says, or
// bytes followed by a short silence) is recorded and answered with what the responder
// returns; the reply is sent in the pieces given, with the pause between them. With
// lineCharUs set the slave keeps the timing of a real line of that character time instead:
// the request counts as ending when its last character would have, the reply starts three
// and a half characters later and goes out one byte per character time.
struct FakeReply
{
    std::vector<Bytes> pieces;
    int pauseMs = 0;
    int64_t lineCharUs = 0;
};

// When the slave heard a request and answered it, on MonotonicUs().
struct FakeExchange
{
    int64_t firstByteUs = 0; // the request's first bytes were read (never before they came)
    int64_t lastPieceUs = 0; // the last piece of the answer was about to be written (0: no answer)
};

class FakeSlave
{
  public:
    using Responder = std::function<FakeReply(const Bytes& request)>;
    // A slave that answers nothing until it is told otherwise.
    FakeSlave();
    explicit FakeSlave(Responder responder);
    ~FakeSlave();
    FakeSlave(const FakeSlave&) = delete;
    FakeSlave& operator=(const FakeSlave&) = delete;

    // Hands the slave a new behaviour. When this returns the old responder is neither running
    // nor called again, and what is left of an answer it gave is not sent. The slave calls
    // the responder on its own thread, up to its destruction: capture by value.
    void Answer(Responder responder);
    // Every request gets this reply.
    void AnswerWith(FakeReply reply);

    const std::string& Device() const { return m_device; }
    // The line settings of the device as the master set them, read through the slave's own
    // descriptor (a master in exclusive mode keeps other opens out).
    termios LineSettings() const;
    std::vector<Bytes> Requests() const;
    std::vector<FakeExchange> Exchanges() const;
    // Closes the pseudo-terminal, as when the device disappears.
    void Unplug();
    // Answers as a device of its own would, whatever else runs on this machine: its thread at a
    // real-time priority. False where the system does not grant it.
    bool Prompt();
    // Lets go of the slave's own descriptor of its device, as a slave on the far end of a line
    // holds only its own end: the device is then held by whoever opens it, and by nobody
    // between (LineSettings reads nothing afterwards).
    void LetGo();
    // Hangs the device up under every descriptor open on it, as the kernel does to a port
    // whose adapter goes: reads and writes through them fail from then on, while the device
    // stays at its path and the slave answers whoever opens it again (the slave's own
    // descriptor of the device is let go; LineSettings reads nothing after it). False when the
    // kernel refuses (it takes the right to configure terminals, which root has).
    bool HangUp();

  private:
    void Run();
    // Records one request, asks the responder and sends its answer.
    void Serve(const Bytes& request, int64_t firstByteUs);
    void CloseAll();
    // Sleeps up to ms; false when the answer was withdrawn or the slave is stopping.
    bool Pause(int ms, uint64_t generation);

    std::mutex m_responderLock; // held while the responder runs
    Responder m_responder;
    std::atomic<uint64_t> m_generation{0};
    int m_master = -1;
    int m_slaveFd = -1;
    std::string m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplug{false};
    std::atomic<bool> m_closed{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    mutable std::mutex m_lock;
    std::vector<Bytes> m_requests;
    std::vector<FakeExchange> m_exchanges;
    std::thread m_thread;
};

// A frame with its Modbus CRC appended, low byte first.
Bytes WithCrc(Bytes frame);

} // namespace zelm_test
