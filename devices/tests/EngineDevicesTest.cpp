// The engine's devices as the application installs them: the profile's Modbus poll made
// once, filling and sending the engine's images from its own thread while the engine ticks,
// and joined when the engine stops.
#include "devices/EngineDevices.h"

#include "DeviceTestPeers.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace
{

using zelm_test::PymodbusSlave;

ModbusStartRequest Request(std::map<std::string, int>& keys, IoImageRecord& images)
{
    ModbusStartRequest r;
    r.Images = &images;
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
    IoImageRecord images;
    images.SetOutput(0, 321);
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    EngineDevices devices(binder);
    ASSERT_TRUE(devices.StartModbus(Request(keys, images)));
    ModbusPoller* poller = devices.Poller();
    ASSERT_TRUE(devices.StartModbus(Request(keys, images)));
    EXPECT_EQ(devices.Poller(), poller); // made once

    EXPECT_TRUE(devices_test::WaitFor(
        [&]
        {
            EXPECT_EQ(devices.ModbusTick(0.0), 0);
            return images.Input(1) == 1041 && slave.State()["hr"][60] == 321;
        },
        20000))
        << devices.StatusPoll()->StatusText();
    EXPECT_EQ(images.Input(0), 1040);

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
    IoImageRecord images;
    testing_support::TempFolder dir;
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    EngineDevices devices(binder);
    ModbusStartRequest r = Request(keys, images);
    r.ConfiguredTransfers = true;
    r.ProgramFolder = dir.Path();
    r.Profile = "Mill";
    ModbusTable table;
    r.Transfers = &table;
    // No "ModBus.cfg" yet: a plug-in fills slot 64 with a register write.
    ModbusSlot& s = table.Slot(ModbusPluginSlot);
    s.Function = ModbusOutputHolding;
    s.Count = 1;
    s.Slave = 1;
    s.Address = 77;
    s.Data[0] = 4321;
    ModbusTable::Store(s.Enabled, uint8_t{1});
    ASSERT_TRUE(devices.StartModbus(r));
    std::string what;
    EXPECT_FALSE(devices.ModbusLinkFailure(what)) << "nothing has run yet: " << what;
    EXPECT_TRUE(devices_test::WaitFor([&] { return slave.State()["hr"][77] == 4321; }, 20000));
    EXPECT_TRUE(devices_test::WaitFor([&] { return ModbusTable::Load(s.Enabled) == 0; }, 20000));

    // The link as the operator is told of it: a transfer that answers says nothing; one whose
    // slave is silent is a lost link, until it is switched off.
    auto read = [&table](int slot, int32_t unit)
    {
        ModbusSlot& t = table.Slot(slot);
        t.Function = ModbusInputHolding;
        t.Count = 2;
        t.Slave = unit;
        t.Refresh = 25;
        ModbusTable::Store(t.Result, ModbusResultNotRun);
        ModbusTable::Store(t.Enabled, uint8_t{1});
    };
    read(0, 1);
    EXPECT_TRUE(devices_test::WaitFor([&] { return ModbusTable::Load(table.Slot(0).Result) == 0; }, 20000));
    EXPECT_FALSE(devices.ModbusLinkFailure(what)) << what;
    read(5, 9); // no slave 9 on the line
    EXPECT_TRUE(devices_test::WaitFor([&] { return devices.ModbusLinkFailure(what); }, 20000));
    EXPECT_EQ(what, "Receive Timeout (transfer 5)");
    ModbusTable::Store(table.Slot(5).Enabled, uint8_t{0});
    EXPECT_TRUE(devices_test::WaitFor([&] { return !devices.ModbusLinkFailure(what); }, 20000)) << what;
    devices.StopDevices();
    EXPECT_EQ(devices.ModbusTick(0.0), 0); // the transfers report no block result
}

// The end does not sit out the time-out of a slave that does not answer: with a ten-second
// time-out and the poll's request on the line to a silent slave, the stop comes at once, in
// either mode, and the slave hears nothing more.
TEST(EngineDevices, TheEndWaitsForNoReplyFromASilentSlave)
{
    for (const bool transfers : {false, true})
    {
        SCOPED_TRACE(transfers ? "configured transfers" : "four-block poll");
        zelm_test::FakeSlave slave; // answers nothing
        devices_test::PointComAt(18, slave.Device());
        std::map<std::string, int> keys = {
            {"Preferences/ModPort", 18},  {"Preferences/AutoBaud", 115200}, {"Preferences/TIMEOUT", 10000},
            {"Preferences/AutoOn1", 1},   {"Preferences/AutoType1", 1},     {"Preferences/AutoSlave1", 1},
            {"Preferences/AutoEnd1", 2},  {"ModBus/OnOff", 1},
        };
        IoImageRecord images;
        testing_support::TempFolder dir;
        ZelmBinder binder(CORVANE_PROGRAM_DIR);
        EngineDevices devices(binder);
        ModbusStartRequest r = Request(keys, images);
        ModbusTable table;
        if (transfers)
        {
            r.ConfiguredTransfers = true;
            r.ProgramFolder = dir.Path();
            r.Profile = "Mill";
            r.Transfers = &table;
            ModbusSlot& read = table.Slot(0);
            read.Function = ModbusInputHolding;
            read.Count = 2;
            read.Slave = 1;
            read.Refresh = 25;
            ModbusTable::Store(read.Enabled, uint8_t{1});
        }
        ASSERT_TRUE(devices.StartModbus(r));
        ASSERT_TRUE(devices_test::WaitFor([&] { return !slave.Requests().empty(); }, 20000));
        const auto asked = std::chrono::steady_clock::now();
        devices.StopDevices();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5))
            << "the end sat out the slave's time-out";
        EXPECT_EQ(slave.Requests().size(), 1u);
    }
}

TEST(EngineDevices, AHandWheelOnTheModioBoardReachesTheEngineExtended)
{
    // The board: block 1 (seven holding registers) has the wheel's count in word 0 and the
    // measured time in word 6 (units of 0.2 ms).
    auto wheel = std::make_shared<std::atomic<int>>(0x00F0);
    zelm_test::FakeSlave slave(
        [wheel](const zelm_test::Bytes& r)
        {
            zelm_test::FakeReply reply;
            if (r.size() < 8 || r[1] != 3) return reply;
            const int count = r[4] << 8 | r[5];
            zelm_test::Bytes b{r[0], 3, static_cast<uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i)
            {
                const int v = i == 0 ? wheel->load() : i == 6 ? 500 : 0;
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v & 0xFF));
            }
            reply.pieces = {zelm_test::WithCrc(b)};
            return reply;
        });
    devices_test::PointComAt(13, slave.Device());
    std::map<std::string, int> keys = {
        {"Preferences/ModPort", 13},   {"Preferences/AutoBaud", 115200}, {"Preferences/TIMEOUT", 300},
        {"Preferences/Hertz", 100},    {"Preferences/AutoOn1", 1},       {"Preferences/AutoType1", 1},
        {"Preferences/AutoSlave1", 1}, {"Preferences/AutoStart1", 1150}, {"Preferences/AutoEnd1", 7},
    };
    IoImageRecord images;
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    EngineDevices devices(binder);
    ModbusStartRequest r = Request(keys, images);
    r.Kept.Modio = true;
    r.Kept.Mpg[0] = true;
    ASSERT_TRUE(devices.StartModbus(r));

    // The engine looks once a tick; what it saw accumulates between looks.
    ModbusWheels seen;
    auto look = [&]
    {
        devices.ModbusTick(0.0);
        ModbusWheels w;
        EXPECT_TRUE(devices.TakeModbusWheels(w));
        seen.Through[0] = w.Through[0];
        seen.Count[0] = w.Count[0];
        seen.Resync[0] = seen.Resync[0] || w.Resync[0];
        seen.Fresh = seen.Fresh || w.Fresh;
        seen.Seconds += w.Seconds;
    };
    ASSERT_TRUE(devices_test::WaitFor(
        [&]
        {
            look();
            return seen.Resync[0];
        },
        20000));
    EXPECT_TRUE(seen.Through[0]);
    EXPECT_EQ(seen.Count[0], 240);
    EXPECT_FALSE(seen.Through[1]);

    struct Step
    {
        int raw;
        int32_t count;
    };
    for (const Step& step : {Step{0xFFF0, -16}, Step{0x0010, 16}})
    {
        seen = ModbusWheels{};
        wheel->store(step.raw);
        EXPECT_TRUE(devices_test::WaitFor(
            [&]
            {
                look();
                return seen.Count[0] == step.count && seen.Fresh;
            },
            20000))
            << seen.Count[0];
        EXPECT_FALSE(seen.Resync[0]);
        EXPECT_GT(seen.Seconds, 0.09);
    }
    devices.StopDevices();
}

TEST(EngineDevices, AMissingZelmLeavesModbusOffAndSaysWhy)
{
    testing_support::TempFolder dir;
    platform::SetWorkingFolder(dir.Path()); // the error log goes there
    platform::ResetErrorLog();
    std::map<std::string, int> keys;
    IoImageRecord images;
    ZelmBinder binder(dir.Path());
    EngineDevices devices(binder);
    EXPECT_FALSE(devices.StartModbus(Request(keys, images)));
    EXPECT_NE(devices.ModbusFailure().find("Modbus is off"), std::string::npos);
    EXPECT_EQ(devices.Poller(), nullptr);
    EXPECT_EQ(devices.ModbusTick(0.0), 0);
}

} // namespace
