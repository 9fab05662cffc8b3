// The machine whose E-stop is read over Modbus, with either poll: the engine (on its simulated
// driver) with the E-stop wired to word 2 of the register image (active low), and the device host
// on a Zelm the test gives. On a clock the test plays, the poll runs on the test's own thread: the
// test moves the clock, runs the passes at their timer's rhythm (Pass) and ticks the engine every
// 100 ms of it. Without one, the poll runs on its own thread in real time, as in the program.
#pragma once

#include "devices/EngineDevices.h"
#include "devices/ModbusPoller.h"
#include "engine/tests/RunRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace devices_test
{

struct EStopMachine
{
    ZelmBinder binder;
    EngineDevices devices{binder};
    testing_support::RunRig rig;
    bool transfers;
    int64_t due = 0; // when the next pass is due on the clock

    // keys: the profile's keys of the poll ("Preferences/Hertz"); nowMs: the clock (none: real
    // time, the poll on its own thread); setUp: what is done before the poll starts (the rows of
    // the transfer table).
    EStopMachine(const ZelmFunctions& zelm, bool configuredTransfers, const std::map<std::string, int>& keys,
                 std::function<int64_t()> nowMs, const std::function<void(EStopMachine&)>& setUp = {})
        : binder(zelm), transfers(configuredTransfers)
    {
        MotionEngine& e = rig.E();
        e.ResetWait = [](int) {};
        DriverInput& estop = e.Block.Inputs[InEStop];
        estop.Active = 1;
        estop.Port = 0;
        estop.Pin = 2;
        estop.ActiveLow = 1;
        estop.Emulated = 0;
        e.ModBusOn = true;
        e.ModPlug = transfers;
        e.Devices = &devices;
        devices.PollThread = !nowMs;
        devices.SteadyMs = std::move(nowMs);
        if (setUp) setUp(*this);
        ModbusStartRequest request;
        request.ConfiguredTransfers = transfers;
        request.Images = &e.IoImages;
        request.Transfers = &e.ModbusTransfers;
        request.ProgramFolder = rig.folder;
        request.Profile = "EStop";
        request.ReadInt = [keys](const std::string& section, const std::string& key, int def)
        {
            auto it = keys.find(section + "/" + key);
            return it == keys.end() ? def : it->second;
        };
        EXPECT_TRUE(devices.StartModbus(request));
        e.IoImages.PollStarted = true;
    }
    ~EStopMachine()
    {
        // A poll on its own thread ends before the engine it reads for.
        if (devices.PollThread) devices.StopDevices();
        rig.E().Devices = nullptr;
    }
    EStopMachine(const EStopMachine&) = delete;
    EStopMachine& operator=(const EStopMachine&) = delete;

    MotionEngine& E() { return rig.E(); }
    bool InEmergency() { return E().Block.Emergency != 0; }

    // A row of the transfer table, as the configuration grid fills it.
    void Row(int slot, int32_t function, int32_t slave, int32_t address, int32_t count, int32_t refresh)
    {
        ModbusSlot& s = E().ModbusTransfers.Slot(slot);
        s.Function = function;
        s.Slave = slave;
        s.Address = address;
        s.Count = count;
        s.Refresh = refresh;
        s.Enabled = 1;
    }
    // One pass of the poll at nowMs (the clock may run on during it); the next is due one period
    // after this one was due. The transfers count their periods by when the pass was due, as
    // the program's poller tells them.
    void Pass(const std::function<int64_t()>& nowMs)
    {
        int period = 0;
        if (transfers)
        {
            devices.TransferPoll()->Pass(due);
            period = devices.TransferPoll()->PeriodMs();
        }
        else
        {
            devices.StatusPoll()->Pass();
            period = devices.StatusPoll()->PeriodMs();
        }
        due = NextPassDue(due, nowMs(), int64_t{period});
    }
};

} // namespace devices_test
