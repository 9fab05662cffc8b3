// The test dialog's work on the line: values typed and shown, reads, writes and the slave's
// identification against real slaves.
#include "devices/ModbusTestConsole.h"

#include "DeviceTestPeers.h"

#include <gtest/gtest.h>

namespace
{

using zelm_test::Bytes;
using zelm_test::FakeReply;
using zelm_test::FakeSlave;
using zelm_test::PymodbusSlave;
using zelm_test::WithCrc;

const ZelmFunctions& ModbusTestConsoleZelm()
{
    return devices_test::BuildZelm();
}

// Count fixes how many values come back, whatever the text holds: "7" with a count of 3 gives 7,
// 0, 0, and a piece that is no number, such as "x", takes its place as 0. Decimal input keeps its
// low 16 bits, so -1 becomes 0xFFFF and 70000 becomes 4464.
TEST(ModbusTestConsole, ValuesAsTypedAndAsShown)
{
    struct Case
    {
        std::string text;
        int count;
        bool hex;
        std::vector<uint16_t> values;
    };
    for (const Case& c : {Case{"1, 2,3\r\n4", 4, false, {1, 2, 3, 4}}, Case{"7", 3, false, {7, 0, 0}},
                          Case{"FF00", 1, true, {0xFF00}}, Case{"-1\t70000", 2, false, {0xFFFF, 70000 & 0xFFFF}},
                          Case{"x,12", 2, false, {0, 12}}, Case{"", 2, true, {0, 0}}})
        EXPECT_EQ(ParseModbusTestValues(c.text, c.count, c.hex), c.values) << c.text;

    const uint16_t values[] = {0xFFFF, 0x00A5};
    EXPECT_EQ(FormatModbusTestValues(values, 2, true), "FFFF\r\n00A5\r\n");
    // Decimal output reads the register as signed and pads it on the right to six characters, so
    // 0xFFFF shows as -1 and 0x00A5 as 165.
    EXPECT_EQ(FormatModbusTestValues(values, 2, false), "-1    \r\n165   \r\n");
}

TEST(ModbusTestConsole, ReadsAndWritesThePymodbusSlave)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(15, slave.Device());
    ModbusTestConsole console(ModbusTestConsoleZelm());
    ModbusTestForm form;
    std::string data;
    // Reading before Open must return NotOpen.
    EXPECT_EQ(console.Read(form, data), ModbusTestConsole::NotOpen);
    ASSERT_EQ(console.Open(15, 115200), "No error");

    form.Kind = 1;
    form.First = 30;
    form.Count = 4;
    form.Hex = false;
    form.Data = "1, 2,3\r\n4";
    EXPECT_EQ(console.Write(form), "No error");
    // One typed value for three registers: 40 gets 7, and 41 and 42 are written as zeros.
    form.Count = 3;
    form.First = 40;
    form.Data = "7";
    EXPECT_EQ(console.Write(form), "No error");
    // Kind 2 writes coils, where FF00 switches coil 2 on; the slave's state shows it as 1.
    form.Kind = 2;
    form.Count = 1;
    form.First = 2;
    form.Hex = true;
    form.Data = "FF00";
    EXPECT_EQ(console.Write(form), "No error");
    // Count 1 and Hex carry over from the coil write, so this puts 0xFFFF into register 50, which
    // the reads below fetch back.
    form.Kind = 1;
    form.First = 50;
    form.Data = "FFFF";
    EXPECT_EQ(console.Write(form), "No error");
    const auto state = slave.State();
    EXPECT_EQ((std::vector<int>(state.at("hr").begin() + 30, state.at("hr").begin() + 34)),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<int>(state.at("hr").begin() + 40, state.at("hr").begin() + 43)),
              (std::vector<int>{7, 0, 0}));
    EXPECT_EQ(state.at("co")[2], 1);

    form.Count = 1;
    EXPECT_EQ(console.Read(form, data), "No error");
    EXPECT_EQ(data, "FFFF\r\n");
    form.Hex = false;
    EXPECT_EQ(console.Read(form, data), "No error");
    EXPECT_EQ(data, "-1    \r\n");
    // No write above uses Kind 3, so the expected 0, 1, 0 are values the slave itself holds.
    form.Kind = 3;
    form.First = 0;
    form.Count = 3;
    EXPECT_EQ(console.Read(form, data), "No error");
    EXPECT_EQ(data, "0     \r\n1     \r\n0     \r\n");
    form.Kind = 1;
    form.First = 5000;
    // The marker text proves that a failed read leaves the caller's data untouched.
    data = "kept";
    EXPECT_EQ(console.Read(form, data), "Illegal Data Address");
    EXPECT_EQ(data, "kept");
    EXPECT_EQ(console.Close(), "No error");
}

TEST(ModbusTestConsole, ReportSlaveIdShowsEveryByteTheSlaveSent)
{
    FakeSlave slave([](const Bytes& r) {
        FakeReply reply;
        // The reply is the echoed address, function 0x11, a byte count of 3, the three data bytes
        // and the CRC.
        reply.pieces = {WithCrc({r[0], 0x11, 3, 0xAB, 0xCD, 0xFF})};
        return reply;
    });
    devices_test::PointComAt(16, slave.Device());
    ModbusTestConsole console(ModbusTestConsoleZelm());
    ASSERT_EQ(console.Open(16, 19200), "No error");
    ModbusTestForm form;
    // Count is 1 while the slave sends three bytes: the reply's length decides how many lines are
    // shown.
    form.Count = 1;
    std::string data;
    EXPECT_EQ(console.ReportSlaveId(form, data), "No error");
    EXPECT_EQ(data, "00AB\r\n00CD\r\n00FF\r\n");
    EXPECT_EQ(slave.Requests().at(0)[1], 0x11);
    console.Close();

    devices_test::PointComAt(17, "/nonexistent/corvane-test");
    EXPECT_EQ(console.Open(17, 19200),
              "Can't Open Comm Port: there is no device at /nonexistent/corvane-test");
    // A failed Open leaves the console closed, so the request is refused with NotOpen.
    EXPECT_EQ(console.ReportSlaveId(form, data), ModbusTestConsole::NotOpen);
}

} // namespace
