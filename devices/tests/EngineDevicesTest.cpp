// The engine's devices as the application installs them: the profile's Modbus poll made
// once, filling and sending the engine's images from its own thread while the engine ticks,
// and joined when the engine stops.
#include "devices/EngineDevices.h"

#include "DeviceTestPeers.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using zelm_test::PymodbusSlave;

ModbusStartRequest Request(std::map<std::string, int>& keys, int16_t* inputs, int16_t* outputs)
{
    ModbusStartRequest r;
    r.Inputs = inputs;
    r.Outputs = outputs;
    r.ReadInt = [&keys](const std::string& section, const std::string& key, int def)
    {
        auto it = keys.find(section + "/" + key);
        return it == keys.end() ? def : it->second;
    };
    return r;
}

TEST(EngineDevices, TheFourBlockPollExchangesTheEnginesImagesWhileItTicks)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(11, slave.Device());
    std::map<std::string, int> keys = {
        {"Preferences/ModPort", 11},    {"Preferences/AutoBaud", 115200}, {"Preferences/Prot", 2},
        {"Preferences/TIMEOUT", 300},   {"Preferences/Hertz", 100},       {"Preferences/AutoOn1", 1},
        {"Preferences/AutoType1", 1},   {"Preferences/AutoSlave1", 1},    {"Preferences/AutoStart1", 40},
        {"Preferences/AutoEnd1", 2},    {"Preferences/AutoOn3", 1},       {"Preferences/AutoSlave3", 1},
        {"Preferences/AutoStart3", 60}, {"Preferences/AutoEnd3", 1},
    };
    int16_t inputs[128] = {}, outputs[128] = {};
    outputs[0] = 321;
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    EngineDevices devices(binder);
    ASSERT_TRUE(devices.StartModbus(Request(keys, inputs, outputs)));
    ModbusPoller* poller = devices.Poller();
    ASSERT_TRUE(devices.StartModbus(Request(keys, inputs, outputs)));
    EXPECT_EQ(devices.Poller(), poller); // made once

    EXPECT_TRUE(devices_test::WaitFor(
        [&]
        {
            EXPECT_EQ(devices.ModbusTick(0.0), 0);
            return std::atomic_ref<int16_t>(inputs[1]).load() == 1041 && slave.State()["hr"][60] == 321;
        },
        20000))
        << devices.StatusPoll()->StatusText();
    EXPECT_EQ(inputs[0], 1040);

    // Without ticks the poll rests after five passes.
    EXPECT_TRUE(devices_test::WaitFor([&] { return devices.Share().Watchdog.load() > 5; }, 20000));
    devices.StopDevices();
    EXPECT_FALSE(poller->Running());
    devices.StopDevices(); // a second stop does nothing
}

TEST(EngineDevices, ConfiguredTransfersRunFromTheProfilesTable)
{
    PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(12, slave.Device());
    std::map<std::string, int> keys = {{"ModBus/OnOff", 1},
                                       {"Preferences/ModPort", 12},
                                       {"Preferences/AutoBaud", 115200},
                                       {"Preferences/TIMEOUT", 300}};
    int16_t inputs[128] = {}, outputs[128] = {};
    testing_support::TempFolder dir;
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    EngineDevices devices(binder);
    ModbusStartRequest r = Request(keys, inputs, outputs);
    r.ConfiguredTransfers = true;
    r.ProgramFolder = dir.Path();
    r.Profile = "Mill";
    // No "ModBus.cfg" yet: a plug-in fills slot 64 with a register write.
    ModbusSlot& s = devices.Table().Slot(ModbusPluginSlot);
    s.Function = ModbusOutputHolding;
    s.Count = 1;
    s.Slave = 1;
    s.Address = 77;
    s.Data[0] = 4321;
    ModbusTable::Store(s.Enabled, uint8_t{1});
    ASSERT_TRUE(devices.StartModbus(r));
    EXPECT_TRUE(devices_test::WaitFor([&] { return slave.State()["hr"][77] == 4321; }, 20000));
    EXPECT_TRUE(devices_test::WaitFor([&] { return ModbusTable::Load(s.Enabled) == 0; }, 20000));
    devices.StopDevices();
    EXPECT_EQ(devices.ModbusTick(0.0), 0); // the transfers report no block result
}

TEST(EngineDevices, AMissingZelmLeavesModbusOffAndSaysWhy)
{
    testing_support::TempFolder dir;
    platform::SetWorkingFolder(dir.Path()); // the error log goes there
    platform::ResetErrorLog();
    std::map<std::string, int> keys;
    int16_t inputs[128] = {}, outputs[128] = {};
    ZelmBinder binder(dir.Path());
    EngineDevices devices(binder);
    EXPECT_FALSE(devices.StartModbus(Request(keys, inputs, outputs)));
    EXPECT_NE(devices.ModbusFailure().find("Modbus is off"), std::string::npos);
    EXPECT_EQ(devices.Poller(), nullptr);
    EXPECT_EQ(devices.ModbusTick(0.0), 0);
}

} // namespace
