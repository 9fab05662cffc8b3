// The device windows offscreen: the serial monitor's window on a pseudo-terminal of the
// test's own, and the Modbus test dialog against the pymodbus slave through a poll's thread.
#include "devices/ui/ModbusTestDialog.h"
#include "devices/ui/SerialMonitorWindow.h"
#include "devices/ui/SerialRingWindow.h"

#include "DeviceTestPeers.h"

#include "platform/core/MessageBox.h"
#include "platform/core/Sound.h"
#include "platform/core/UiThread.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace
{
using devices_test::Pty;
using devices_test::WaitFor;

using devices_ui_test::Click;
using devices_ui_test::Control;
using devices_ui_test::EnsureApp;



TEST(SerialMonitorWindow, ReconnectKeepsTheFieldsAndTheLineRunsThroughTheWindow)
{
    EnsureApp();
    platform::BeepRecorder beeps;
    Pty pty;
    ASSERT_FALSE(pty.Device().empty());
    devices_test::PointComAt(11, pty.Device());
    SerialMonitor monitor;
    SerialMonitorSettings start;
    start.Port = 11;
    start.Baud = 19200;
    ASSERT_EQ(monitor.Open(start), SerialPort::OpenOk);

    SerialMonitorSettings kept;
    int keeps = 0;
    Processor window(monitor,
                     [&](const SerialMonitorSettings& s)
                     {
                         kept = s;
                         ++keeps;
                     });
    window.show(); // refused until the menu command lets it show
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    window.ShowMonitor();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Control<QLineEdit>(window, "1012")->text(), ">\\n");
    EXPECT_TRUE(Control<QLineEdit>(window, "1083")->isReadOnly()); // CR mode

    // New settings: even parity, seven data bits, laser mode.
    Click(window, "1016.2");
    Click(window, "1015.0");
    Control<QCheckBox>(window, "1087")->setChecked(true);
    Control<QLineEdit>(window, "578")->setText("9600");
    Click(window, "Reconnect");
    ASSERT_EQ(keeps, 1);
    EXPECT_EQ(kept.Parity, 2);
    EXPECT_EQ(kept.DataChoice, 0);
    EXPECT_EQ(kept.Init, ">\n");
    EXPECT_TRUE(kept.Laser);
    // What the port asked of the kernel (a pseudo-terminal reads back eight data bits).
    const devices_test::LineRequest asked = devices_test::LastLineRequest();
    EXPECT_EQ(asked.CFlag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
    EXPECT_EQ(asked.CFlag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_EQ(Control<QPlainTextEdit>(window, "1008")->toPlainText(), " Serial Initialized ");

    // A line in: the laser value and the history.
    pty.Write("+12.5\r\n");
    ASSERT_TRUE(WaitFor([&] { return monitor.LaserValue() == 12.5; }, 30000));
    window.Refresh();
    EXPECT_TRUE(Control<QPlainTextEdit>(window, "1086")->toPlainText().startsWith("+12.5"));

    // Out: the initialisation string, and a typed line.
    Click(window, "1014");
    EXPECT_EQ(pty.Read(2, 5000), ">\n");
    ASSERT_TRUE(WaitFor([&] { return !monitor.IsSending(); }, 30000));
    auto* live = Control<QPlainTextEdit>(window, "1008");
    live->setPlainText("AB\n");
    EXPECT_EQ(pty.Read(3, 5000), "AB\n");
    EXPECT_EQ(live->toPlainText(), "AB\n <-- Transmission Sent \n");
    EXPECT_EQ(beeps.Beeps().size(), 2u);

    Click(window, "555"); // Hide
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.MayShow());
    monitor.Stop();
}

// A port, rate or delineator code the line cannot use is refused aloud, naming the field and
// what it takes, and nothing is kept; Hide with a setting not kept asks: No shows the kept one
// again, Yes reconnects with it.
TEST(SerialMonitorWindow, ASettingTheLineCannotUseIsRefusedAndHideAsks)
{
    EnsureApp();
    Pty pty;
    ASSERT_FALSE(pty.Device().empty());
    devices_test::PointComAt(13, pty.Device());
    SerialMonitor monitor;
    SerialMonitorSettings start;
    start.Port = 13;
    ASSERT_EQ(monitor.Open(start), SerialPort::OpenOk);
    int keeps = 0;
    Processor window(monitor, [&](const SerialMonitorSettings&) { ++keeps; });
    window.ShowMonitor();
    struct Case
    {
        const char* field;
        const char* typed;
        const char* said;
    } cases[] = {
        {"1009", "1e300",
         "串口: \"1e300\" is refused; it must be a whole number from 1 to 255. The stored value 13 stays."},
        {"1009", "abc", "串口: \"abc\" is refused"},
        {"578", "-1e300", "波特率: \"-1e300\" is refused; it must be a whole number from 50 to 4000000."},
        {"578", "9600,5", "波特率: \"9600,5\" is refused"},
    };
    for (const Case& c : cases)
    {
        platform::ScriptedResponder r;
        Control<QLineEdit>(window, c.field)->setText(c.typed);
        Click(window, "Reconnect");
        ASSERT_EQ(r.Texts().size(), 1u) << c.typed;
        EXPECT_EQ(r.Texts()[0].rfind(c.said, 0), 0u) << r.Texts()[0];
        EXPECT_EQ(keeps, 0) << c.typed;
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_EQ(Control<QLineEdit>(window, "1009")->text(), "13");
    {
        platform::ScriptedResponder r;
        r.Answer(platform::IDNO);
        Control<QLineEdit>(window, "578")->setText("19200");
        Click(window, "555");
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"});
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(keeps, 0);
    }
    window.ShowMonitor();
    EXPECT_EQ(Control<QLineEdit>(window, "578")->text(), "9600") << "the kept rate again";
    {
        platform::ScriptedResponder r;
        r.Answer(platform::IDYES);
        Control<QLineEdit>(window, "578")->setText("19200");
        Click(window, "555");
        EXPECT_EQ(r.Texts(), std::vector<std::string>{"Save changes?"});
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(keeps, 1);
        EXPECT_EQ(monitor.Settings().Baud, 19200);
    }
    monitor.Stop();
}

TEST(ModbusTestDialog, WritesReadsAndShowsThroughThePollThread)
{
    EnsureApp();
    zelm_test::PymodbusSlave slave;
    ASSERT_TRUE(slave.Ready()) << slave.Problem();
    devices_test::PointComAt(12, slave.Device());
    const ZelmFunctions& zelm = devices_test::BuildZelm();
    ModbusPoller poller([] {}, [] { return 1000; });
    poller.Start({}, false);

    ModBusMonitorDialog dialog(zelm, poller);
    dialog.show();
    // The lines end in CR LF; the data box shows them as lines.
    Control<QLineEdit>(dialog, "1005")->setText("12");
    Control<QLineEdit>(dialog, "1006")->setText("115200");
    Click(dialog, "2313"); // no port yet
    EXPECT_EQ(dialog.Status(), "Comm-Port Not Open");
    Click(dialog, "1003");
    ASSERT_EQ(dialog.Status(), "No error");

    // Holding registers in decimal: four values typed with mixed separators.
    Click(dialog, "2321");
    Control<QLineEdit>(dialog, "2309")->setText("50");
    Control<QLineEdit>(dialog, "2310")->setText("4");
    Control<QPlainTextEdit>(dialog, "2308")->setPlainText("1, 2,3\n4");
    Click(dialog, "2314");
    EXPECT_EQ(dialog.Status(), "No error");
    Control<QPlainTextEdit>(dialog, "2308")->clear();
    Click(dialog, "2313");
    EXPECT_EQ(Control<QPlainTextEdit>(dialog, "2308")->toPlainText(), "1     \n2     \n3     \n4     \n");

    // -1 written in hexadecimal reads "FFFF", and "-1" once the format is decimal.
    Click(dialog, "2320");
    Control<QLineEdit>(dialog, "2310")->setText("1");
    Control<QPlainTextEdit>(dialog, "2308")->setPlainText("FFFF");
    Click(dialog, "2314");
    Click(dialog, "2313");
    EXPECT_EQ(Control<QPlainTextEdit>(dialog, "2308")->toPlainText(), "FFFF\n");
    Click(dialog, "2321");
    EXPECT_EQ(Control<QPlainTextEdit>(dialog, "2308")->toPlainText(), "-1    \n");

    // Input registers cannot be written; coils name their fields.
    Click(dialog, "2311");
    EXPECT_FALSE(Control<QPushButton>(dialog, "2314")->isEnabled());
    Click(dialog, "2326");
    EXPECT_EQ(Control<QLabel>(dialog, "2328")->text(), "StartCoil:");
    EXPECT_TRUE(Control<QPushButton>(dialog, "2314")->isEnabled());

    // OK leaves the port open on the poll's thread.
    Click(dialog, "555");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(poller.Call([&zelm] { return static_cast<int>(zelm.GetPortOpen()); }), 1);
    poller.Stop([&zelm] { zelm.SetPortOpen(0); });
}

TEST(SerialRingWindow, ShowsTheSelectedDriveAndSendsTheOperatorsRequests)
{
    EnsureApp();
    SerialRing::Hooks hooks;
    hooks.ClockSeconds = [] { return int64_t{100}; };
    hooks.Wait = [](int) {};
    SerialRing ring(hooks); // no port: requests are built and dropped, replies fed by hand
    auto feed = [&ring](std::vector<uint8_t> bytes) { ring.Receive(bytes.data(), static_cast<int>(bytes.size())); };
    feed({0xA2, 0x9B, 0x98});
    ring.ResetRing();
    feed({0x9C, 0x20, 0x9B, 0x98});
    ring.SecondTimer(); // "D" to drive 0 at once
    feed({0xC0, '1', '6', '1', 0x9B, 0x98});

    SerialRingDialog window(ring);
    window.Refresh();
    EXPECT_EQ(Control<QLabel>(window, "DrivesLocated")->text(), "2");
    EXPECT_EQ(Control<QLabel>(window, "DataStatus")->text(), "Request Complete.");
    for (int bit : {0, 5, 7})
        EXPECT_TRUE(Control<QRadioButton>(window, ("Bit" + std::to_string(bit)).c_str())->isChecked()) << bit;
    EXPECT_FALSE(Control<QRadioButton>(window, "Bit1")->isChecked());

    // Browsing skips the unused rows; Set writes the value scaled and reads it back.
    Click(window, "Dn"); // from row 0 to 74
    EXPECT_EQ(Control<QLabel>(window, "ParameterMeaning")->text(), "Encoder Step-Microns");
    for (int i = 0; i < 6; ++i)
        Click(window, "Dn"); // 73, 72, 71, 70, 68 (69 unused), 67
    EXPECT_EQ(Control<QLabel>(window, "ParamNumber")->text(), "67");
    ring.ResetRing();
    feed({0x9C, 0x20, 0x9B, 0x98});
    Control<QLineEdit>(window, "Value")->setText("1.5");
    Click(window, "Set"); // "w67 768" goes at once, "z67" waits
    EXPECT_EQ(ring.Snapshot().Pending, 1);
    EXPECT_EQ(ring.Drive(0).Parameters[67], 1.5);
    feed({0xC0, 0x9B, 0x98}); // the write is acknowledged
    ring.QueueTimer();
    feed({0xC0, '5', '1', '2', 0x9B, 0x98}); // the drive answers the read-back: 512 / 512
    window.Refresh();
    EXPECT_EQ(Control<QLineEdit>(window, "Value")->text(), "1.5"); // shown at the next second
    ring.SecondTimer();
    window.Refresh();
    EXPECT_EQ(Control<QLineEdit>(window, "Value")->text(), "1.0000");

    // That second also asked the drives for their status and the selected one for "p", "v"
    // and "L"; each is answered as it comes up. The L value is the RMS field.
    for (int guard = 0; guard < 20; ++guard)
    {
        const SerialRing::View v = ring.Snapshot();
        if (v.PendingType == 0 && v.Pending == 0) break;
        switch (v.PendingType)
        {
        case SerialRing::AskPosition: feed({0xC0, '1', '2', ' ', '-', '3', 0x9B, 0x98}); break;
        case SerialRing::AskVelocity: feed({0xC0, '6', '5', '5', '3', '6', 0x9B, 0x98}); break;
        case SerialRing::AskL: feed({0xC0, '9', '8', '3', '0', '4', 0x9B, 0x98}); break;
        case 0: break;
        default: feed({0xC0, '1', '6', '1', 0x9B, 0x98}); break;
        }
        ring.QueueTimer();
    }
    ring.SecondTimer();
    window.Refresh();
    EXPECT_EQ(Control<QLabel>(window, "Position")->text(), "12");
    EXPECT_EQ(Control<QLabel>(window, "Error")->text(), "-3");
    EXPECT_EQ(Control<QLabel>(window, "RMS")->text(), "1.5");
}

// Two presses of "Refresh Data" on a ring of five drives ask for 600 requests: the second
// overflows the queue's 511 places. The overflow's box comes once the press has returned,
// with the ring free: while it is open the window goes on refreshing from the ring, and the
// ring goes on sending what it queued. Clear Shutdowns on the full queue takes the same road.
TEST(SerialRingWindow, AnOverflowIsToldWithoutHoldingTheRing)
{
    EnsureApp();
    zelm_test::TempDir dir;
    devices_test::RingPeer peer(dir.Path(), 5, {33, 33, 33, 33, 33});
    ASSERT_TRUE(peer.Ready()) << peer.Problem();
    devices_test::PointComAt(15, peer.Near());
    // As in the program: this is the user-interface thread, and posted work runs from its
    // event loop.
    platform::SetUiThread();
    const platform::UiThreadPoster poster = platform::SetUiThreadPoster(
        [](std::function<void()> work)
        { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); });

    SerialRing::Hooks hooks;
    hooks.Wait = [](int) {};
    SerialRing ring(hooks);
    ring.Initialise(15, true);
    auto drain = [&ring] { return devices_test::Drained(ring); };
    ASSERT_TRUE(drain());
    ASSERT_EQ(ring.Snapshot().DrivesLocated, 5);

    SerialRingDialog window(ring);
    window.show();
    struct Shown
    {
        std::string Text;
        bool DuringPress;
        bool RingFree;
    };
    std::vector<Shown> shown;
    std::vector<std::thread> probes;
    bool pressing = false;
    const platform::MessageBoxHandler boxes = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned)
        {
            // The port's event thread needs the ring while the box is open.
            auto read = std::make_shared<std::promise<void>>();
            std::future<void> done = read->get_future();
            probes.emplace_back(
                [&ring, read]
                {
                    ring.Snapshot();
                    read->set_value();
                });
            const bool free = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // The box's own loop: the window's refresh timer reads the ring meanwhile.
            if (free) QTest::qWait(1200);
            shown.push_back({text, pressing, free});
            return platform::IDOK;
        });
    auto boxShown = [&shown](size_t count)
    { return WaitFor([&] { return QCoreApplication::processEvents(), shown.size() >= count; }, 60000); };

    const size_t before = peer.Requests().size();
    pressing = true;
    Click(window, "RefreshData");
    Click(window, "RefreshData");
    pressing = false;
    EXPECT_EQ(ring.Snapshot().Pending, SerialRing::QueueSlots - 1);
    ASSERT_TRUE(boxShown(1));
    pressing = true;
    Click(window, "ClearShutdowns"); // five more, none of them has a place
    pressing = false;
    ASSERT_TRUE(boxShown(2));
    for (const Shown& s : shown)
    {
        EXPECT_EQ(s.Text, "Too Many Messages. Buffer Overflow");
        EXPECT_FALSE(s.DuringPress) << "the box came inside the press";
        EXPECT_TRUE(s.RingFree) << "the ring was held while its box was open";
    }
    for (std::thread& t : probes)
        t.join();
    // The queued refresh goes out whole.
    ASSERT_TRUE(drain());
    EXPECT_EQ(peer.Requests().size(), before + SerialRing::QueueSlots - 1);
    EXPECT_EQ(Control<QLabel>(window, "DrivesLocated")->text(), "5");

    platform::SetMessageBoxHandler(boxes);
    platform::SetUiThreadPoster(poster);
    ring.Stop();
}

} // namespace
