// The synchronous serial port and SendSerial's use of it, against a python3-serial peer and
// pseudo-terminals of the test's own.
#include "devices/CSerialPort.h"

#include "DeviceTestPeers.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <termios.h>
#include <vector>

namespace
{

using devices_test::PointComAt;
using devices_test::Pty;
using devices_test::SerialPeer;
using devices_test::WaitFor;
using testing_support::TempFolder;

// The errno a call raises, 0 when it raises nothing.
int Raised(const std::function<void()>& call)
{
    // Only CSerialException is turned into a number; any other exception passes through to the
    // test. An exception whose Error() is 0 would look like success.
    try
    {
        call();
    }
    catch (const CSerialException& e)
    {
        return e.Error();
    }
    return 0;
}

TEST(CSerialPort, SendSerialsBytesArriveAtAPeer)
{
    TempFolder dir;
    // The sink keeps its bytes in a file inside dir. dir is declared first, so it is destroyed
    // after the peer that writes there.
    SerialPeer peer(dir.Path(), "sink");
    ASSERT_TRUE(peer.Ready()) << peer.Problem();
    PointComAt(3, peer.Near());
    const std::string text = "G0 X1.5 Y-2\r\nM30\r\n";
    EXPECT_TRUE(SendSerialText(3, 9600, 0, text));
    // The bytes may still be on their way to the sink's file when SendSerialText returns. Only the
    // length is waited for, so wrong bytes of the right length fail at once and are printed.
    EXPECT_TRUE(WaitFor([&] { return peer.Received().size() >= text.size(); }, 20000));
    EXPECT_EQ(peer.Received(), text);
    // Closed again: the next call opens it anew.
    EXPECT_TRUE(SendSerialText(3, 9600, 0, "again"));
    EXPECT_TRUE(WaitFor([&] { return peer.Received() == text + "again"; }, 20000)) << peer.Received();
}

TEST(CSerialPort, SendSerialsTwoLineFormats)
{
    // serialType 0 means 8 data bits and one stop bit, 1 means 7 data bits and two. Neither has
    // parity, as size leaves PARENB clear.
    struct Case
    {
        int serialType;
        tcflag_t size;
        bool twoStops;
    };
    for (const Case& c : {Case{0, CS8, false}, Case{1, CS7, true}})
    {
        SCOPED_TRACE(c.serialType);
        // A new terminal for each format, so that settings left by one case cannot satisfy the
        // next. Its own slave descriptor stays open, which keeps the settings readable after
        // SendSerialText has closed the port.
        Pty line;
        PointComAt(4, line.Device());
        EXPECT_TRUE(SendSerialText(4, 19200, c.serialType, "abc"));
        EXPECT_EQ(line.Read(3), "abc");
        const termios t = line.LineSettings();
        EXPECT_EQ(cfgetospeed(&t), B19200);
        // The data bits as asked of the kernel: a pseudo-terminal always reads back 8.
        EXPECT_EQ(devices_test::LastLineRequest().CFlag & (CSIZE | PARENB), c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    }
}

TEST(CSerialPort, AMissingOrHeldPortRaisesWithTheSystemsError)
{
    TempFolder dir;
    // The error log lives in the working folder, so this comes before the reset; the line searched
    // for below can then come only from this test.
    platform::SetWorkingFolder(dir.Path());
    platform::ResetErrorLog();
    PointComAt(9, "/nonexistent/tty");
    CSerialPort port;
    // Starts at 0, so a missing exception also fails the ENOENT check. The copy outlives the
    // handler because the log check needs its message.
    CSerialException caught(0);
    try
    {
        port.Open(9);
        ADD_FAILURE() << "no exception";
    }
    catch (const CSerialException& e)
    {
        caught = e;
    }
    EXPECT_EQ(caught.Error(), ENOENT);
    // Eight bytes hold seven characters and the closing zero, which is why the comparison takes
    // substr(0, 7).
    char text[8];
    EXPECT_TRUE(caught.GetErrorMessage(text, sizeof text));
    EXPECT_EQ(std::string(text), caught.GetErrorMessage().substr(0, 7)); // cut to the buffer
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(Raised([&] { port.Open(0); }), ENOENT);

    // SendSerial swallows it, but the log keeps it.
    EXPECT_FALSE(SendSerialText(9, 9600, 0, "lost"));
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    EXPECT_NE(log.find("SendSerial: COM9: " + caught.GetErrorMessage()), std::string::npos) << log;

    Pty line;
    PointComAt(10, line.Device());
    // A second CSerialPort in the same process is refused while holder has the device. The refused
    // object needs no Close of its own before it tries again.
    CSerialPort holder;
    holder.Open(10);
    EXPECT_EQ(Raised([&] { port.Open(10); }), EBUSY);
    holder.Close();
    holder.Close(); // twice is harmless
    EXPECT_EQ(Raised([&] { port.Open(10); }), 0);
}

TEST(CSerialPort, OpenSetsTheLineByItsTablesAndRefusesWhatATerminalCannotDo)
{
    Pty line;
    PointComAt(11, line.Device());
    // The state the port is found in: RTS/CTS handshake and DTR dropping at close.
    auto foundIn = [&](bool handshake, bool hangUp)
    {
        // All rows share one terminal, so parity, stop bits and XON/XOFF are cleared each time;
        // otherwise what one row set could pass as the result of the next. Only the handshake and
        // HUPCL vary.
        termios t = line.LineSettings();
        t.c_cflag = handshake ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
        t.c_cflag = hangUp ? (t.c_cflag | HUPCL) : (t.c_cflag & ~HUPCL);
        t.c_cflag = (t.c_cflag & ~(PARENB | PARODD | CMSPAR | CSTOPB));
        t.c_iflag &= ~(IXON | IXOFF);
        return t;
    };
    struct Case
    {
        const char* what;
        int parity, stopBits, flow;
        bool handshakeBefore, hangUpBefore;
        // 0 when Open must succeed. In the other rows the loop stops after the refusal checks, so
        // the fields below are not read for them.
        int raised;
        tcflag_t parityBits;
        bool twoStops, handshake, xonxoff, hangUp;
    };
    // Flow 0 clears a handshake found on the line (first row: true before, false after), whereas
    // flow 8, outside the table, leaves it (true before and after). HUPCL comes out as it was
    // found in every accepted row, whichever flow control is asked for.
    const Case cases[] = {
        {"no flow control keeps DTR and RTS control", CSerialPort::NoParity, 0, 0, true, true, 0, 0, false,
         false, false, true},
        {"no flow control, DTR stays at close", CSerialPort::NoParity, 0, 0, false, false, 0, 0, false, false,
         false, false},
        {"CTS/RTS", CSerialPort::EvenParity, 2, 1, false, true, 0, PARENB, true, true, false, true},
        {"XON/XOFF", CSerialPort::OddParity, 0, 5, true, true, 0, PARENB | PARODD, false, false, true, true},
        {"mark parity", CSerialPort::MarkParity, 0, 0, false, true, 0, PARENB | PARODD | CMSPAR, false, false,
         false, true},
        {"space parity", CSerialPort::SpaceParity, 0, 0, false, true, 0, PARENB | CMSPAR, false, false, false,
         true},
        {"values outside the tables keep the port's", 9, 7, 8, true, true, 0, 0, false, true, false, true},
        {"1.5 stop bits", CSerialPort::NoParity, 1, 0, false, true, EINVAL, 0, false, false, false, true},
        {"CTS/DTR", CSerialPort::NoParity, 0, 2, false, true, ENOTSUP, 0, false, false, false, true},
        {"DSR/RTS", CSerialPort::NoParity, 0, 3, false, true, ENOTSUP, 0, false, false, false, true},
        {"DSR/DTR", CSerialPort::NoParity, 0, 4, false, true, ENOTSUP, 0, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(line.SetLineSettings(foundIn(c.handshakeBefore, c.hangUpBefore)));
        // Read back rather than taken from foundIn, since the terminal may not keep each bit it is
        // given.
        const termios before = line.LineSettings();
        CSerialPort port;
        EXPECT_EQ(Raised([&] { port.Open(11, 38400, c.parity, 8, c.stopBits, c.flow); }), c.raised);
        const termios t = line.LineSettings();
        if (c.raised != 0)
        {
            // Refused: the port is closed again, and nothing was changed.
            EXPECT_FALSE(port.IsOpen());
            EXPECT_EQ(t.c_cflag, before.c_cflag);
            continue;
        }
        EXPECT_EQ(cfgetospeed(&t), B38400);
        // The parity switch as asked of the kernel (a pseudo-terminal drops it), odd and
        // mark or space as the device keeps them.
        EXPECT_EQ(devices_test::LastLineRequest().CFlag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.handshake);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonxoff);
        EXPECT_EQ((t.c_cflag & HUPCL) != 0, c.hangUp);
        if (c.xonxoff)
        {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        // GetState reads back what was set.
        const SerialLineState state = port.GetState();
        EXPECT_EQ(state.Baud, 38400u);
        EXPECT_EQ(state.DataBits, 8);
    }
    // Data bits outside 5 to 8 and a rate of 0 are refused too.
    CSerialPort port;
    // One port object goes through two refusals and then opens, so a refused Open must leave it
    // usable and the device free.
    EXPECT_EQ(Raised([&] { port.Open(11, 9600, CSerialPort::NoParity, 9); }), EINVAL);
    EXPECT_EQ(Raised([&] { port.Open(11, 0); }), EINVAL);
    EXPECT_EQ(Raised([&] { port.Open(11, 9600, CSerialPort::NoParity, 5); }), 0);
    EXPECT_EQ(devices_test::LastLineRequest().CFlag & CSIZE, static_cast<tcflag_t>(CS5));
}

TEST(CSerialPort, OperationsWithoutAMeaningHereRaiseENOTSUP)
{
    Pty line;
    PointComAt(12, line.Device());
    CSerialPort port;
    // Opened with the overlapped flag set, so the table below shows that the overlapped calls
    // raise ENOTSUP even in that mode, not because the flag was missing.
    port.Open(12, 9600, CSerialPort::NoParity, 8, CSerialPort::OneStopBit, CSerialPort::NoFlowControl, true);
    EXPECT_TRUE(port.IsOverlapped());
    char buffer[4] = {};
    uint32_t done = 0;
    // The calls run while the port is open, as a closed one would raise EBADF instead. The lambdas
    // hold references to port, buffer and done, which are declared earlier and so outlive the
    // table.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"ReadOverlapped", [&] { port.ReadOverlapped(buffer, 4); }},
        {"WriteOverlapped", [&] { port.WriteOverlapped(buffer, 4); }},
        {"ReadEx", [&] { port.ReadEx(buffer, 4); }},
        {"WriteEx", [&] { port.WriteEx(buffer, 4); }},
        {"GetOverlappedResult", [&] { port.GetOverlappedResult(done, true); }},
        {"CancelIo", [&] { port.CancelIo(); }},
        {"TransmitChar", [&] { port.TransmitChar('x'); }},
        {"GetConfig", [&] { port.GetConfig(); }},
        {"SetConfig", [&] { port.SetConfig(); }},
        {"GetDefaultConfig", [&] { CSerialPort::GetDefaultConfig(12); }},
        {"SetDefaultConfig", [&] { CSerialPort::SetDefaultConfig(12); }},
        {"GetProperties", [&] { port.GetProperties(); }},
        {"GetMask", [&] { port.GetMask(); }},
        {"SetMask", [&] { port.SetMask(1); }},
        {"WaitEvent", [&] { port.WaitEvent(); }},
        {"Setup", [&] { port.Setup(4096, 4096); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(Raised(call), ENOTSUP) << name;
    // A pseudo-terminal has no modem lines: the system's own error comes through.
    EXPECT_NE(Raised([&] { port.GetModemStatus(); }), 0);
    // On a closed port every operation raises EBADF.
    port.Close();
    EXPECT_EQ(Raised([&] { port.Write("x", 1); }), EBADF);
    EXPECT_EQ(Raised([&] { port.Flush(); }), EBADF);
    EXPECT_EQ(Raised([&] { port.GetState(); }), EBADF);
}

TEST(CSerialPort, ReadsAndWritesKeepTheirTimeouts)
{
    Pty line;
    PointComAt(13, line.Device());
    CSerialPort port;
    port.Open(13, 115200);
    EXPECT_EQ(port.Write("hello", 5), 5u);
    port.Flush();
    EXPECT_EQ(line.Read(5), "hello");

    line.Write("xyz");
    // A total time-out ends a read that asked for more than came.
    port.SetTimeouts({0, 0, 300, 0, 0});
    char got[10] = {};
    // Ten bytes are asked for and three are there: running into the time-out gives the short
    // count, not an exception.
    EXPECT_EQ(port.Read(got, sizeof got), 3u);
    EXPECT_EQ(std::string(got, 3), "xyz");
    // Reads that return at once with what has come.
    port.Set0ReadTimeout();
    EXPECT_EQ(port.Read(got, sizeof got), 0u);
    line.Write("q");
    // A read that does not wait can come before the byte has crossed the terminal, so it is
    // repeated until it returns 1; that same read leaves 'q' in got.
    EXPECT_TRUE(WaitFor([&] { return port.Read(got, 1) == 1; }, 10000));
    EXPECT_EQ(got[0], 'q');

    SerialQueueStatus queues;
    // "waiting" has 7 bytes. All of them must be queued before the purge, or a late one could
    // arrive after it and make the final count nonzero.
    line.Write("waiting");
    EXPECT_TRUE(WaitFor(
        [&]
        {
            port.ClearError(&queues);
            return queues.InQueue == 7;
        },
        10000));
    port.Purge(CSerialPort::PurgeRxClear | CSerialPort::PurgeRxAbort);
    port.ClearError(&queues);
    EXPECT_EQ(queues.InQueue, 0u);
}

} // namespace
