// The far ends the device tests talk to: a pseudo-terminal of the test's own, and a
// python3-serial peer on the far side of a socat pair.
#pragma once

#include "KernelLineRequests.h"
#include "ZelmTestPeers.h"

#include "devices/SerialRing.h"
#include "devices/ZelmBinder.h"

#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace devices_test
{

// Zelm of the build's program folder, bound once for the test program.
const ZelmFunctions& BuildZelm();

using zelm_test::WaitFor;

// A pseudo-terminal whose device the port under test opens; the test holds both sides.
class Pty
{
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Device() const { return m_Device; }
    // The line settings as the port under test set them, read through the test's own
    // descriptor of the same device.
    termios LineSettings() const;
    // The device is in the terminal's exclusive mode: only root may open it besides.
    bool HeldExclusive() const;
    // Puts the line in a state, as another program may have left it.
    bool SetLineSettings(const termios& t);
    // Sends bytes towards the port under test.
    void Write(const std::string& bytes);
    // What the port under test has sent: everything that arrives until count bytes have
    // come or nothing more arrives for quietMs.
    std::string Read(size_t count, int quietMs = 300);
    // Closes both sides, as when the device disappears.
    void Unplug();

  private:
    int m_Master = -1;
    int m_Slave = -1;
    std::string m_Device;
};

// What a python3-serial peer needs: one line per missing piece naming the Debian package
// to install; empty when all is there.
std::string MissingSerialPeerPackages();

// serial_peer.py in one of its modes on the far end of a socat pair; the port under test
// opens Near().
class SerialPeer
{
  public:
    // mode "sink", "echo" or "source" (argument: the bytes in hex).
    SerialPeer(const std::string& folder, const std::string& mode, const std::string& argument = {});
    // The pair alone; Start runs the peer on it later.
    explicit SerialPeer(const std::string& folder);
    void Start(const std::string& mode, const std::string& argument = {});

    const std::string& Near() const { return m_Pair.Near(); }
    bool Ready() const { return m_Ready; }
    // Why the peer is not ready: the packages to install, or what did not start.
    const std::string& Problem() const { return m_Problem; }
    // A sink's bytes so far.
    std::string Received() const;
    // Takes the line away (socat ends), as when a USB adapter is pulled.
    void Unplug();

  private:
    std::string m_Folder;
    std::string m_Problem;
    zelm_test::PtyPair m_Pair;
    std::unique_ptr<zelm_test::Child> m_Peer;
    bool m_Ready = false;
};

// servo_ring.py, a ring of drives, on the far end of a socat pair: every frame is answered
// at once, and every request's drive and text are logged.
class RingPeer
{
  public:
    // status: each drive's status word, drive 0 first.
    RingPeer(const std::string& folder, int drives, const std::vector<int>& status);
    const std::string& Near() const { return m_Pair.Near(); }
    const std::string& Problem() const { return m_Problem; }
    bool Ready() const { return m_Ready; }
    // The requests so far, one "DRIVE TEXT" line each ("2 w16 2048").
    std::vector<std::string> Requests() const;

  private:
    std::string m_Log;
    std::string m_Problem;
    zelm_test::PtyPair m_Pair;
    std::unique_ptr<zelm_test::Child> m_Peer;
    bool m_Ready = false;
};

// Turns the ring's 50 ms queue timer by hand until everything it asked has been answered;
// false when that has not happened within two minutes.
bool Drained(SerialRing& ring);

// Points COM<n> at device for the rest of the test program.
using zelm_test::PointComAt;

// A slave's plain answer to a request: holding registers read as 1000 + their address (so an
// E-stop read from one of them is never pressed), a write of one or of several registers
// acknowledged; nothing to anything else.
zelm_test::FakeReply RegisterAnswer(const zelm_test::Bytes& request);

// The path COM<com> names, which the test points at one device or another as a port's path
// changes when an adapter goes and another comes.
struct PortLink
{
    zelm_test::TempDir dir;
    const std::string path = dir.Path() + "/port";
    PortLink(int com, const std::string& device);
    // The path names device from now on, in one step (empty: no path at all).
    void PointAt(const std::string& device);
};

} // namespace devices_test
