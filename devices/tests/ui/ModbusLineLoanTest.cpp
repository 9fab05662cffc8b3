// The windows that borrow a running poll's line, against the pymodbus slave: the test window
// from either poll's window and the MODIO board's window. While one is open the poll reads
// nothing and its holder is told; however it is left (its OK with or without a port of its
// own opened, its close button then OK, the close box, Esc) the poll has its line back: its
// port opened again with its own settings, and it reads the slave again.
#include "devices/ui/ModbusConfigDialog.h"
#include "devices/ui/ModbusStatusDialog.h"
#include "devices/ui/ModbusTestDialog.h"

#include "devices/EngineDevices.h"

#include "DeviceTestPeers.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using devices_test::WaitFor;
using devices_ui_test::Click;
using devices_ui_test::Control;
using devices_ui_test::EnsureApp;

// One way out of the test window, with what it does first.
struct WayOut
{
    const char* Name;
    std::function<void(ModBusMonitorDialog&)> Leave;
};
const WayOut WaysOut[] = {
    {"OK", [](ModBusMonitorDialog& d) { Click(d, "555"); }},
    {"its own port opened at another rate, then OK",
     [](ModBusMonitorDialog& d)
     {
         Control<QLineEdit>(d, "1006")->setText("9600");
         Click(d, "1003");
         Click(d, "555");
     }},
    {"its close button, then OK",
     [](ModBusMonitorDialog& d)
     {
         Click(d, "1004");
         Click(d, "555");
     }},
    {"the close box", [](ModBusMonitorDialog& d) { d.close(); }},
    {"Esc", [](ModBusMonitorDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
};

// The poll of either kind over the slave on COM15, at 115200 Bd, reading holding registers
// 0-3 of slave 1 into input words 0-3.
struct Line
{
    zelm_test::PymodbusSlave slave;
    IoImageRecord images;
    ModbusTable table;
    ZelmBinder binder{CORVANE_PROGRAM_DIR};
    std::unique_ptr<EngineDevices> devices;
    std::map<std::string, int> keys = {
        {"Preferences/ModPort", 15},   {"Preferences/AutoBaud", 115200}, {"Preferences/TIMEOUT", 300},
        {"Preferences/Hertz", 20},     {"Preferences/AutoOn1", 1},       {"Preferences/AutoType1", 1},
        {"Preferences/AutoSlave1", 1}, {"Preferences/AutoEnd1", 4},      {"ModBus/OnOff", 1}};

    bool Start(bool transfers)
    {
        if (!slave.Ready()) return false;
        devices_test::PointComAt(15, slave.Device());
        ModbusGridRows rows{};
        rows[0].Enabled = true;
        rows[0].Slave = 1;
        rows[0].Refresh = 25;
        rows[0].Address = 0;
        rows[0].Count = 4;
        rows[0].Function = ModbusInputHolding;
        PutRowsIntoSlots(rows, table);
        devices = std::make_unique<EngineDevices>(binder);
        ModbusStartRequest r;
        r.ConfiguredTransfers = transfers;
        r.Images = &images;
        r.Transfers = &table;
        r.ProgramFolder = "/nonexistent";
        r.Profile = "none";
        r.ReadInt = [this](const std::string& section, const std::string& key, int def)
        {
            auto it = keys.find(section + "/" + key);
            return it == keys.end() ? def : it->second;
        };
        return devices->StartModbus(r);
    }
    // What the poll brought into input word 3 (the transfers' words reach the image as the
    // engine's tick takes them).
    int Word3()
    {
        if (devices->TransferPoll()) return ModbusTable::Load(table.Slot(0).Data[3]);
        return images.Input(3);
    }
    // The slave's register 3 set to value, and the poll brings it in.
    bool Reads(int value)
    {
        slave.Tell("hr 3 " + std::to_string(value));
        return WaitFor(
            [&]
            {
                devices->ModbusTick(0.0); // the four-block poll rests while the engine does not tick
                return Word3() == value;
            },
            20000);
    }
};

// The test window run as the poll's window runs it, left by way; what the poll showed while
// it was open.
struct WhileOpen
{
    std::string Holder;
    long PassesMeanwhile = -1;
};
WhileOpen RunTestWindow(Line& line, const std::function<void()>& runs, const WayOut& way)
{
    WhileOpen seen;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* d = qobject_cast<ModBusMonitorDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(d, nullptr);
                           seen.Holder = line.devices->ModbusLineHolder();
                           const long before = line.devices->Poller()->Passes();
                           QTest::qWait(300);
                           seen.PassesMeanwhile = line.devices->Poller()->Passes() - before;
                           way.Leave(*d);
                       });
    runs();
    return seen;
}
} // namespace

TEST(ModbusLineLoan, TheTestWindowGivesEitherPollItsLineBackHoweverItIsLeft)
{
    EnsureApp();
    for (bool transfers : {false, true})
    {
        SCOPED_TRACE(transfers ? "configured transfers" : "four blocks");
        Line line;
        ASSERT_TRUE(line.Start(transfers)) << line.slave.Problem();
        ASSERT_TRUE(line.Reads(7));
        const ZelmFunctions* zelm = line.devices->Zelm();
        ModbusPoller& poller = *line.devices->Poller();

        // The window each poll's window opens it from: the four-block poll's window, whose test
        // button holds the line; the configured transfers' host, the same for its window.
        std::function<void()> run;
        std::unique_ptr<ModBusStatus> status;
        ModbusConfigHost config;
        if (transfers)
        {
            ConnectConfigHost(config, *zelm, *line.devices->TransferPoll(), poller);
            run = [&] { config.Test(); };
        }
        else
        {
            ModbusStatusHost host;
            host.Test = [&]
            {
                ModBusMonitorDialog dialog(*zelm, poller);
                dialog.exec();
            };
            status = std::make_unique<ModBusStatus>(*line.devices->StatusPoll(), poller, host);
            run = [&] { status->TestModbus(); };
        }
        int value = 100;
        for (const WayOut& way : WaysOut)
        {
            SCOPED_TRACE(way.Name);
            const WhileOpen seen = RunTestWindow(line, run, way);
            EXPECT_EQ(seen.Holder, "the Modbus test window");
            EXPECT_EQ(seen.PassesMeanwhile, 0) << "the poll rests while the window holds the line";
            EXPECT_EQ(line.devices->ModbusLineHolder(), "");
            ASSERT_TRUE(line.Reads(++value)) << "the poll reads the slave again";
            EXPECT_EQ(poller.Call([zelm] { return int(zelm->GetBaudRate()); }), 115200)
                << "at the poll's own rate";
            std::string failing;
            EXPECT_FALSE(line.devices->ModbusLinkFailure(failing)) << failing;
        }
        line.devices->StopDevices();
    }
}

// The MODIO board's window, from the four-block poll's window: in MODIO mode the line is held
// while it is open and the poll reads again after it; outside it the window only says that it
// serves the board, and the poll keeps its line (and goes on reading) meanwhile.
TEST(ModbusLineLoan, TheBoardWindowHoldsTheLineWhileItIsOpen)
{
    EnsureApp();
    Line line;
    ASSERT_TRUE(line.Start(false)) << line.slave.Problem();
    ASSERT_TRUE(line.Reads(7));
    ModbusPoller& poller = *line.devices->Poller();
    std::string holder = "not opened";
    bool modio = true;
    int value = 8;
    ModbusStatusHost host;
    host.EngineKept = [&]
    {
        ModbusEngineKept kept;
        kept.Modio = modio;
        return kept;
    };
    host.Config = [&]
    {
        holder = line.devices->ModbusLineHolder();
        if (!modio)
        {
            EXPECT_TRUE(line.Reads(++value)) << "the poll reads while the board window refuses";
        }
    };
    ModBusStatus status(*line.devices->StatusPoll(), poller, host);
    status.Config();
    EXPECT_EQ(holder, "the MODIO board window");
    EXPECT_EQ(line.devices->ModbusLineHolder(), "");
    EXPECT_TRUE(line.Reads(++value));
    modio = false;
    status.Config();
    EXPECT_EQ(holder, "") << "no window held the line";
    EXPECT_TRUE(line.Reads(++value));
    line.devices->StopDevices();
}
