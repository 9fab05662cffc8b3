// Scripts read and write through the serial monitor the engine's device host offers.
#include "ScriptMachine.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace scripting::test
{
namespace
{

// A monitor whose port stays busy for a given number of questions, and records the sends.
struct MonitorDevices : DeviceHost
{
    std::deque<std::string> Lines;
    std::vector<std::string> Sent;
    int BusyFor = 0;
    int BusyAsked = 0;
    bool StartModbus(const ModbusStartRequest&) override { return false; }
    int ModbusTick(double) override { return 0; }
    bool StartSerialMonitor(const SerialMonitorStart&) override { return true; }
    bool LaserValue(double&) override { return false; }
    std::string SerialMonitorLine() override
    {
        if (Lines.empty()) return "None";
        std::string line = Lines.front();
        Lines.pop_front();
        return line;
    }
    bool SerialMonitorSend(const std::string& bytes) override
    {
        Sent.push_back(bytes);
        return true;
    }
    bool SerialMonitorBusy() override
    {
        ++BusyAsked;
        return BusyFor-- > 0;
    }
    void StopDevices() override {}
};

TEST(ScriptSerialMethods, ReadAndWriteThroughTheMonitor)
{
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    MonitorDevices devices;
    devices.Lines = {"+12.5", "OK"};
    m.E().Devices = &devices;
    m.E().RunButtonScript("a = GetFiFoEntry()\nb = GetFiFoEntry()\nc = GetFiFoEntry()\n"
                          "SendFIFO a & b & c\nSendFIFOcr \"G0\"\nSendFIFObyte 321\nSendFIFOword 258\n");
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(devices.Sent, (std::vector<std::string>{"+12.5OKNone", "G0\r\n", "A", std::string("\x02\x01", 2)}));
    m.E().Devices = nullptr;
}

TEST(ScriptSerialMethods, ASendGivesUpAfterTenBusyRounds)
{
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    MonitorDevices devices;
    m.E().Devices = &devices;
    devices.BusyFor = 12;
    m.E().RunButtonScript("SendFIFObyte 66\nSendFIFO \"x\"\n");
    ASSERT_TRUE(m.RunScripts(1));
    // The byte found the port busy on its first question and ten more: it was dropped.
    // The text found it busy once more, then free.
    EXPECT_EQ(devices.Sent, (std::vector<std::string>{"x"}));
    EXPECT_EQ(devices.BusyAsked, 11 + 2);
    m.E().Devices = nullptr;
}

TEST(ScriptSerialMethods, WithoutAMonitorAReadIsNone)
{
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    m.E().RunButtonScript("If GetFiFoEntry() <> \"None\" Then x = 1 / 0\nSendFIFO \"lost\"\n");
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(m.E().StatusLine().find("error"), std::string::npos) << m.E().StatusLine();
}

} // namespace
} // namespace scripting::test
