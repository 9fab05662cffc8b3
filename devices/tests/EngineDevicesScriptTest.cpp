// What scripts reach of the engine's devices: the MODIO board's display text, and the
// status poll's reads answering as a poll that does not run when none was started.
#include "devices/EngineDevices.h"

#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Display(EngineDevices& devices)
{
    std::lock_guard lock(devices.Share().DisplayLock);
    return std::string(devices.Share().DisplayText, sizeof(devices.Share().DisplayText));
}

TEST(EngineDevicesForScripts, BoardDisplayTextReplacesFromItsPlaceAndKeepsTheLength)
{
    testing_support::TempFolder dir;
    ZelmBinder binder(dir.Path());
    EngineDevices devices(binder);
    std::string expected(80, '\0');
    devices.WriteBoardDisplay(43, "SPINDLE", 0);
    expected.replace(43, 7, "SPINDLE");
    EXPECT_EQ(Display(devices), expected);
    EXPECT_TRUE(devices.Share().DisplayPending);
    EXPECT_EQ(devices.Share().DisplaySlave.load(), 0);
    // Past the 80th character the text is cut; the board value goes with it.
    devices.WriteBoardDisplay(78, "END", 9);
    expected.replace(78, 2, "EN");
    EXPECT_EQ(Display(devices), expected);
    EXPECT_EQ(devices.Share().DisplaySlave.load(), 9);
    // No place on the display: nothing changes.
    devices.WriteBoardDisplay(-1, "no", 3);
    devices.WriteBoardDisplay(80, "no", 3);
    EXPECT_EQ(Display(devices), expected);
    EXPECT_EQ(devices.Share().DisplaySlave.load(), 9);
}

TEST(EngineDevicesForScripts, WithoutAStatusPollReadsAnswerMinusOne)
{
    testing_support::TempFolder dir;
    ZelmBinder binder(dir.Path());
    EngineDevices devices(binder);
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(devices.ModbusStatusRead(kind, 1, 0, 8), -1);
    EXPECT_EQ(devices.ModbusImageWord(3), 0);
    devices.Share().PollDone = true;
    EXPECT_TRUE(devices.ModbusPollDone());
    devices.ClearModbusPollDone();
    EXPECT_FALSE(devices.ModbusPollDone());
}

} // namespace
