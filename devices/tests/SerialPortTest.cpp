// The threaded serial port against pseudo-terminals of the test's own and a python3-serial
// peer behind socat.
#include "devices/SerialPort.h"

#include "DeviceTestPeers.h"
#include "devices/detail/SerialLine.h"

#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace
{

using devices_test::Pty;
using devices_test::SerialPeer;
using devices_test::WaitFor;
using testing_support::TempFolder;

// A listener that records every event and the bytes of each delivery. It re-arms the read
// after each delivery when told to, and can be held inside a delivery until released.
class Recorder : public SerialCallback
{
  public:
    explicit Recorder(SerialPort& port, bool rearm = true) : m_Port(port), m_Rearm(rearm) {}

    bool Invoke(int event) override
    {
        std::unique_lock lock(m_Lock);
        m_Events.push_back(event);
        if (event == SerialDataReceived)
        {
            m_Deliveries.emplace_back(m_Port.ReceivedData(), m_Port.ReceivedCount());
            m_Received.append(m_Port.ReceivedData(), m_Port.ReceivedCount());
            if (m_HoldNext)
            {
                m_HoldNext = false;
                m_Held = true;
                m_Wake.notify_all();
                m_Wake.wait(lock, [&] { return !m_Held; });
            }
            if (m_Rearm) m_Port.RearmRead();
        }
        return false;
    }

    // The next delivery waits inside the listener until Release.
    void HoldNextDelivery()
    {
        std::lock_guard lock(m_Lock);
        m_HoldNext = true;
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_Lock);
        return m_Wake.wait_for(lock, std::chrono::seconds(30), [&] { return m_Held; });
    }
    void Release()
    {
        std::lock_guard lock(m_Lock);
        m_Held = false;
        m_Wake.notify_all();
    }

    std::vector<int> Events() const
    {
        std::lock_guard lock(m_Lock);
        return m_Events;
    }
    bool Saw(int event) const
    {
        std::lock_guard lock(m_Lock);
        return std::find(m_Events.begin(), m_Events.end(), event) != m_Events.end();
    }
    std::string Received() const
    {
        std::lock_guard lock(m_Lock);
        return m_Received;
    }
    std::vector<std::string> Deliveries() const
    {
        std::lock_guard lock(m_Lock);
        return m_Deliveries;
    }

  private:
    SerialPort& m_Port;
    bool m_Rearm;
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::vector<int> m_Events;
    std::vector<std::string> m_Deliveries;
    std::string m_Received;
    bool m_HoldNext = false;
    bool m_Held = false;
};

TEST(SerialPort, PortNamesNameTheDevicesZelmOpens)
{
    devices_test::PointComAt(3, "/dev/pts/77");
    ::unsetenv("CORVANE_COM12");
    const std::pair<const char*, const char*> cases[] = {
        {"COM3", "/dev/pts/77"},          {"COM3:", "/dev/pts/77"}, {"com3", "/dev/pts/77"},
        {"\\\\.\\COM12", "/dev/ttyS11"},  {"COM1:", "/dev/ttyS0"},  {"COM0", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"COMX", "COMX"},         {"", ""},
    };
    for (const auto& [name, device] : cases)
        EXPECT_EQ(devices::detail::SerialDeviceFor(name), device) << name;
}

// Why a port did not open, as the operator is told it: nothing at its path, no permission, the
// program that holds it, this program, or nobody any more though the port was left in exclusive
// mode (which only root may open).
TEST(SerialPort, WhyAPortDidNotOpenNamesWhatHoldsIt)
{
    using devices::detail::WhyNotOpened;
    EXPECT_EQ(WhyNotOpened("/nonexistent/tty", ENOENT), "there is no device at /nonexistent/tty");
    EXPECT_EQ(WhyNotOpened("/dev/ttyS0", EACCES), "no permission to open /dev/ttyS0");

    // The test keeps the pair (its master and the device end that came with it): that is the far
    // end of the line, which holds nothing. A port of this program holds the device.
    Pty line;
    const int mine = devices::detail::OpenExclusive(line.Device());
    ASSERT_GE(mine, 0);
    EXPECT_EQ(WhyNotOpened(line.Device(), EBUSY),
              "Corvane holds " + line.Device() + " already, for another of its ports");
    devices::detail::CloseExclusive(mine);
    zelm_test::Child other({"sh", "-c", "exec sleep 60 <" + line.Device()});
    const std::string held = "sleep (pid " + std::to_string(other.Pid()) + ") holds " + line.Device();
    EXPECT_TRUE(WaitFor([&] { return WhyNotOpened(line.Device(), EBUSY) == held; }, 20000))
        << WhyNotOpened(line.Device(), EBUSY);

    // Two programs have it open: which of them set the exclusive mode the terminal does not say,
    // so both are named and neither blamed.
    zelm_test::Child second({"sh", "-c", "exec sleep 60 <" + line.Device()});
    const std::string both = line.Device() + " is in exclusive mode, open in ";
    const std::string first = "sleep (pid " + std::to_string(other.Pid()) + ")";
    const std::string then = "sleep (pid " + std::to_string(second.Pid()) + ")";
    EXPECT_TRUE(WaitFor(
        [&]
        {
            const std::string why = WhyNotOpened(line.Device(), EBUSY);
            return why == both + first + " and " + then || why == both + then + " and " + first;
        },
        20000))
        << WhyNotOpened(line.Device(), EBUSY);
    // The one that locks it holds it, whoever else has it open.
    zelm_test::Child locker({"python3", "-c",
                             "import fcntl, os, sys, time\n"
                             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)\n"
                             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                             "time.sleep(60)\n",
                             line.Device()});
    const std::string locked = "python3 (pid " + std::to_string(locker.Pid()) + ") holds " + line.Device();
    EXPECT_TRUE(WaitFor([&] { return WhyNotOpened(line.Device(), EBUSY) == locked; }, 20000))
        << WhyNotOpened(line.Device(), EBUSY);
    locker.Stop();
    second.Stop();
    other.Stop();

    // A pair whose device end nobody holds, left in exclusive mode; its other end lives on.
    int far = -1, near = -1;
    char device[256] = {};
    ASSERT_EQ(::openpty(&far, &near, device, nullptr, nullptr), 0);
    ASSERT_EQ(::ioctl(near, TIOCEXCL), 0);
    ::close(near);
    // Root sees every program: one that ended left it so. Another user cannot see root's.
    EXPECT_EQ(WhyNotOpened(device, EBUSY),
              std::string(device) +
                  (::geteuid() == 0
                       ? " stays in exclusive mode though no program Corvane can see holds it (one "
                         "that ended left it so): only root can open it until that is cleared"
                       : " is in exclusive mode, which only root can open: a program of another "
                         "user may hold it (Corvane, run as this user, cannot see other users' "
                         "programs), or one that ended left it so"));
    ::close(far);
}

TEST(SerialPort, OpenResultsNameWhatFailed)
{
    SerialPort port;
    Recorder events(port);
    port.SetCallback(&events);
    EXPECT_EQ(port.Open(nullptr, 9600, 0, 8, 0), SerialPort::OpenNoName);
    devices_test::PointComAt(7, "/nonexistent/tty");
    EXPECT_EQ(port.Open("COM7", 9600, 0, 8, 0), SerialPort::OpenPortFailed);
    EXPECT_EQ(port.Open("/dev/null", 9600, 0, 8, 0), SerialPort::OpenPortFailed); // not a terminal

    // A port this program or another holds already.
    Pty line;
    SerialPort holder;
    ASSERT_EQ(holder.Open(line.Device().c_str(), 9600, 0, 8, 0), SerialPort::OpenOk);
    EXPECT_TRUE(line.HeldExclusive());
    EXPECT_EQ(port.Open(line.Device().c_str(), 9600, 0, 8, 0), SerialPort::OpenPortFailed);
    EXPECT_EQ(port.Open(line.Device().c_str(), 0, 0, 8, 0), SerialPort::OpenPortFailed);
    holder.Stop();
    EXPECT_FALSE(line.HeldExclusive());
    // A line the device refuses: 9 data bits; a pseudo-terminal cannot watch modem lines.
    EXPECT_EQ(port.Open(line.Device().c_str(), 9600, 0, 9, 0), SerialPort::OpenLineRefused);
    EXPECT_EQ(port.Open(line.Device().c_str(), 9600, 0, 8, 1), SerialPort::OpenModemWatchFailed);

    // No failed open started a thread or told the listener anything.
    EXPECT_FALSE(port.Running());
    EXPECT_TRUE(events.Events().empty());

    // Once closed, the object cannot open again.
    port.Close();
    EXPECT_EQ(port.Open(line.Device().c_str(), 9600, 0, 8, 0), SerialPort::OpenEventsInvalid);
}

TEST(SerialPort, TheLineSettingsAskedForReachTheDevice)
{
    struct Case
    {
        int twoStopBits, baud, parity, dataBits;
        speed_t speed;
        tcflag_t size;
        bool parityOn, odd, twoStops;
    };
    const Case cases[] = {
        {0, 9600, 0, 8, B9600, CS8, false, false, false},
        {1, 57600, 0, 8, B57600, CS8, false, false, true}, // the servo ring's line
        {0, 19200, 1, 8, B19200, CS8, true, true, false},
        {0, 115200, 2, 7, B115200, CS7, true, false, false},
        {1, 4800, 3, 8, B4800, CS8, false, false, true}, // parity 3 is none
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.baud);
        Pty line;
        SerialPort::SetStopBitsChoice(c.twoStopBits);
        SerialPort port;
        ASSERT_EQ(port.Open(line.Device().c_str(), c.baud, c.parity, c.dataBits, 0), SerialPort::OpenOk);
        const termios t = line.LineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // A pseudo-terminal reads back 8 data bits without parity whatever it was given:
        // those two are checked on their way into the kernel.
        const devices_test::LineRequest asked = devices_test::LastLineRequest();
        ASSERT_TRUE(asked.Seen);
        EXPECT_EQ(asked.CFlag & CSIZE, c.size);
        EXPECT_EQ((asked.CFlag & PARENB) != 0, c.parityOn);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parityOn); // parity checked on input
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        // Raw and without flow control.
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    }
    SerialPort::SetStopBitsChoice(0);
}

TEST(SerialPort, OneByteADeliveryAndNoReadUntilRearmed)
{
    Pty line;
    SerialPort port;
    Recorder events(port, false);
    port.SetCallback(&events);
    ASSERT_EQ(port.Open(line.Device().c_str(), 57600, 0, 8, 0), SerialPort::OpenOk);
    EXPECT_TRUE(port.Running());
    line.Write("ABC");
    ASSERT_TRUE(WaitFor([&] { return events.Received().size() == 1; }, 10000));
    // Without RearmRead the other two bytes wait in the line; the thread runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(events.Received(), "A");
    EXPECT_TRUE(port.Running());
    EXPECT_EQ(port.InputQueueCount(), 2);
    port.RearmRead();
    ASSERT_TRUE(WaitFor([&] { return events.Received().size() == 2; }, 10000));
    port.RearmRead();
    ASSERT_TRUE(WaitFor([&] { return events.Received().size() == 3; }, 10000));
    EXPECT_EQ(events.Deliveries(), (std::vector<std::string>{"A", "B", "C"}));

    port.Stop();
    EXPECT_FALSE(port.Running());
    EXPECT_EQ(events.Events(), (std::vector<int>{SerialThreadStarted, SerialDataReceived, SerialDataReceived,
                                                 SerialDataReceived, SerialThreadEnded}));
    // The thread closed the port on its way out: the line is free for the next program.
    SerialPort next;
    EXPECT_EQ(next.Open(line.Device().c_str(), 57600, 0, 8, 0), SerialPort::OpenOk);
}

TEST(SerialPort, SendsOfUpTo255BytesReachAPeerAndOthersAreDropped)
{
    TempFolder dir;
    SerialPeer peer(dir.Path());
    ASSERT_EQ(peer.Problem(), "");
    SerialPort port;
    Recorder events(port);
    port.SetCallback(&events);
    ASSERT_EQ(port.Open(peer.Near().c_str(), 57600, 0, 8, 0), SerialPort::OpenOk);
    peer.Start("echo");
    ASSERT_TRUE(peer.Ready()) << peer.Problem();

    // The peer's echo of "1" arrives and is held inside the listener: the event thread can
    // write nothing meanwhile, so the first send stays pending and the second is dropped.
    events.HoldNextDelivery();
    port.Send("1", 1);
    ASSERT_TRUE(events.WaitUntilHeld());
    std::string first(255, '\0');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i);
    port.Send(first.data(), 255);
    EXPECT_EQ(port.IsSending(), 1);
    port.Send("dropped", 7);
    events.Release();

    ASSERT_TRUE(WaitFor([&] { return events.Received().size() >= 256; }, 20000)) << events.Received().size();
    EXPECT_TRUE(WaitFor([&] { return port.IsSending() == 0; }, 10000));
    // 256 bytes are too many for the transmit buffer: nothing is written or pending.
    const std::string tooLong(256, 'x');
    port.Send(tooLong.data(), 256);
    EXPECT_EQ(port.IsSending(), 0);
    port.Send(nullptr, 3);
    EXPECT_EQ(port.IsSending(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(events.Received(), "1" + first);
    port.Stop();
}

TEST(SerialPort, StopEndsTheThreadEvenFromInsideTheListenerAndClearsTheWrite)
{
    Pty line;
    SerialPort port;
    Recorder events(port);
    port.SetCallback(&events);
    ASSERT_EQ(port.Open(line.Device().c_str(), 57600, 0, 8, 0), SerialPort::OpenOk);
    events.HoldNextDelivery();
    line.Write("Z");
    ASSERT_TRUE(events.WaitUntilHeld());
    port.Send("pending", 7); // cannot be written while the listener holds the thread
    EXPECT_EQ(port.IsSending(), 1);
    std::thread release(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            events.Release();
        });
    port.Stop(); // wakes the thread and waits for it to end
    release.join();
    EXPECT_FALSE(port.Running());
    EXPECT_EQ(port.IsSending(), 0);
    EXPECT_EQ(events.Events().back(), SerialThreadEnded);
    // A send with no thread to write it is dropped, so nobody waits on it for ever.
    port.Send("late", 4);
    EXPECT_EQ(port.IsSending(), 0);
    port.Stop(); // harmless again
}

TEST(SerialPort, AVanishedFarEndEndsTheThreadWithEvent1)
{
    TempFolder dir;
    for (const bool throughSocat : {false, true})
    {
        SCOPED_TRACE(throughSocat ? "socat pair taken away" : "pseudo-terminal closed");
        Pty own;
        std::unique_ptr<SerialPeer> peer;
        std::string device = own.Device();
        if (throughSocat)
        {
            peer = std::make_unique<SerialPeer>(dir.Path());
            ASSERT_EQ(peer->Problem(), "");
            device = peer->Near();
        }
        SerialPort port;
        Recorder events(port);
        port.SetCallback(&events);
        ASSERT_EQ(port.Open(device.c_str(), 57600, 0, 8, 0), SerialPort::OpenOk);
        if (throughSocat)
            peer->Unplug();
        else
            own.Unplug();
        ASSERT_TRUE(WaitFor([&] { return events.Saw(SerialThreadEnded); }, 20000));
        EXPECT_FALSE(port.Running());
        EXPECT_EQ(events.Events().front(), SerialThreadStarted);
        port.Stop();
    }
}

} // namespace
