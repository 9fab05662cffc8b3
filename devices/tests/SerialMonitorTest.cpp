// The serial monitor: lines cut in both modes, the line store scripts read, the laser value,
// and a real port on a pseudo-terminal.
#include "devices/SerialMonitor.h"

#include "DeviceTestPeers.h"

#include <gtest/gtest.h>

#include <termios.h>
#include <vector>

namespace
{

// Feeds text one byte a delivery, as the port delivers it.
void Feed(SerialMonitor& m, const std::string& bytes)
{
    for (char c : bytes)
        m.Receive(&c, 1);
}

std::vector<std::string> TakeAll(SerialMonitor& m)
{
    std::vector<std::string> lines;
    for (std::string line; (line = m.Store().Take()) != "None";)
        lines.push_back(line);
    return lines;
}

TEST(SerialMonitor, LinesAreCutByTheChosenEnd)
{
    struct Case
    {
        int useChar;
        std::string delineator, bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, "12", "AB\r\n", {"AB", ""}},          // CR then LF: the line and an empty one
        {0, "12", "AB\nCD\n", {"AB", "CD"}},
        {0, "12", "AB\rC", {"AB"}},                // C waits for its end
        {1, "12", "A\r\nB\x0c", {"A\r\nB"}},       // the delineator ends; CR and LF belong to the line
        {1, "59", "x;;y;", {"x", "", "y"}},
        {1, "12", "\xff\xfe\x0c", {"\xff\xfe"}},   // bytes that are no UTF-8 are kept as they came
    };
    for (const Case& c : cases)
    {
        SerialMonitor m([] { return int64_t{0}; });
        SerialMonitorSettings s;
        s.UseChar = c.useChar;
        s.Delineator = c.delineator;
        s.Port = 99; // never opens; the bytes are fed directly
        m.Open(s);
        Feed(m, c.bytes);
        EXPECT_EQ(TakeAll(m), c.lines) << c.bytes;
    }
}

TEST(SerialMonitor, ALineWithoutItsEndIsReadAfterFiftyMillisecondsOfSilence)
{
    int64_t now = 1000;
    SerialMonitor m([&now] { return now; });
    Feed(m, "AB");
    now += 40;
    EXPECT_EQ(m.GetFiFoEntry(), "None");
    now += 20;
    EXPECT_EQ(m.GetFiFoEntry(), "AB");
    EXPECT_EQ(m.GetFiFoEntry(), "None");
    EXPECT_EQ(m.History(), ""); // a flushed line reaches the store only
}

TEST(SerialMonitor, AFullStoreDropsTheOldestLine)
{
    SerialMonitor m([] { return int64_t{0}; });
    for (int i = 1; i <= 100; ++i)
        Feed(m, "L" + std::to_string(i) + "\n");
    const std::vector<std::string> lines = TakeAll(m);
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines.front(), "L2");
    EXPECT_EQ(lines.back(), "L100");
    // The history is cut back to its last 100 characters whenever it holds more than 50 lines.
    EXPECT_LT(m.History().size(), 100u + 50u * 6u);
    EXPECT_EQ(m.History().substr(m.History().size() - 6), "L100\r\n");
}

TEST(SerialMonitor, LaserValues)
{
    struct Case
    {
        std::string line;
        double value;
    };
    for (const Case& c : {Case{"+12.5", 12.5}, Case{"12.5", 2.5}, Case{"-3", 3}, Case{">-7.25mm", -7.25},
                          Case{"x", 0}, Case{"", 0}, Case{"Err", 0}})
        EXPECT_EQ(SerialLaserValue(c.line), c.value) << c.line;

    SerialMonitor m([] { return int64_t{0}; });
    SerialMonitorSettings s;
    s.Laser = true;
    s.Port = 99;
    m.Open(s);
    Feed(m, "+12.5\r\n"); // the empty line after CR keeps the reading
    EXPECT_EQ(m.LaserValue(), 12.5);
    Feed(m, "x\r");
    EXPECT_EQ(m.LaserValue(), 0.0);
}

TEST(SerialMonitor, TalksThroughARealPort)
{
    devices_test::Pty line;
    devices_test::PointComAt(13, line.Device());
    SerialMonitor m;
    SerialMonitorSettings s;
    s.Port = 13;
    s.Baud = 19200;
    s.Parity = 0;
    s.Laser = true;
    ASSERT_EQ(m.Open(s), SerialPort::OpenOk);
    EXPECT_EQ(m.LiveText(), " Serial Initialized ");
    line.Write("+4.75\r\n");
    EXPECT_TRUE(devices_test::WaitFor([&] { return m.LaserValue() == 4.75; }, 20000));
    EXPECT_TRUE(m.Send("G0\n"));
    EXPECT_EQ(line.Read(3), "G0\n");
    EXPECT_FALSE(m.Send(std::string(256, 'x')));
    m.Stop();
    EXPECT_FALSE(m.Send("late"));

    // "LaserData" 0 asks for seven data bits (a pseudo-terminal reads back eight: the request
    // is checked on its way into the kernel).
    s.DataChoice = 0;
    s.Parity = 2;
    ASSERT_EQ(m.Open(s), SerialPort::OpenOk);
    const devices_test::LineRequest asked = devices_test::LastLineRequest();
    ASSERT_TRUE(asked.Seen);
    EXPECT_EQ(asked.CFlag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_NE(asked.CFlag & PARENB, 0u);
    EXPECT_EQ(asked.CFlag & CSTOPB, 0u);
    m.Stop();

    s.Port = 14;
    devices_test::PointComAt(14, "/nonexistent/corvane-monitor");
    EXPECT_EQ(m.Open(s), SerialPort::OpenPortFailed);
    EXPECT_EQ(m.LiveText(), " Port Opening Error ");
}

} // namespace
