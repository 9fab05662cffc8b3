#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/Vexa4Doc.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "engine/XmlProfile.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include "platform/core/DatagramSocket.h"
#include "platform/core/Files.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

// Each start gets a run-time folder of its own, so the single-instance lock of one
// start does not refuse the next.
std::string FreshRuntimeFolder()
{
    static int n = 0;
    const fs::path dir =
        fs::temp_directory_path() / ("corvane-run-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir.string();
}

struct Start
{
    ScratchProgramFolder folder{"start"};
    CMainApp app;
    std::vector<std::string> chooserCalls;
    int noticeShown = 0;
    Start(int noticeResult, int dontAsk)
    {
        TestApp();
        app.ProgramFolder = folder.Path();
        app.StartTimer = false;
        app.UseSessionBus = false;
        app.ChooseProfile = [this]() -> std::optional<std::string>
        {
            chooserCalls.push_back("chooser");
            return std::string("Vexa3Mill");
        };
        app.ShowLegalNotice = [this, noticeResult, dontAsk](int& flag)
        {
            ++noticeShown;
            flag = dontAsk;
            return noticeResult;
        };
    }
};

} // namespace

TEST(Startup, StartsOnTheDemoProfileAndShowsTheMachine)
{
    FreshRuntimeFolder();
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    EXPECT_TRUE(s.chooserCalls.empty());
    EXPECT_EQ(s.noticeShown, 1);
    EXPECT_EQ(::ProfileName, "Vexa3Mill");
    EXPECT_TRUE(fs::exists(s.folder.dir / "xmlbackups" / "Vexa3Mill.xb1"));
    ASSERT_NE(s.app.View, nullptr);
    CVexa4View& view = *s.app.View;
    EXPECT_FALSE(view.Controls.empty());

    // The refresh reads the engine: the X work DRO follows the engine's position.
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    engine.LoadMotorSettings(); // 800 steps per mm on the demo mill
    ASSERT_EQ(engine.StepsPerUnit[0], 800.0);
    engine.SetAxisPosition(0, int(40.0 * engine.StepsPerUnit[0]));
    engine.SetAxisPosition(2, int(-1.0 * engine.StepsPerUnit[2]));
    view.ServiceTick();
    QStringList texts;
    for (auto& c : view.Controls)
        if (auto* d = c->As<DROEdit>(); d && (d->DroNumber() == 800 || d->DroNumber() == 85))
            texts << d->Text();
    EXPECT_EQ(texts, (QStringList{"+40.0000", "-1.0000"}));

    // The demo program named on the command line is loaded by the engine start.
    EXPECT_EQ(engine.FileLoaded, 1);
    EXPECT_NE(view.Machine().LoadedFile().find("Demo.tap"), std::string::npos);
    view.ServiceTick();

    // The main window as the machinist sees it, kept as a test artifact.
    s.app.Frame->resize(1024, 792);
    const QImage shot = s.app.Frame->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save("corvane-main-window.png");

    s.app.ExitInstance();
    XmlProfile after((s.folder.dir / "Vexa3Mill.xml").string());
    EXPECT_EQ(after.GetInt("Preferences", "Syskey1", 0), 1);
    EXPECT_EQ(after.GetInt("Preferences", "PulseSpeed", 9), 0);
    EXPECT_EQ(after.GetString("Preferences", "Profile", ""), "Vexa3Mill");
}

// Cycle Start runs the demo program to its end and the DROs show its end point. The
// demo changes tools twice; each change waits for the operator's next Cycle Start.
// The program's engine drives the virtual motion device: here its kernel clock is
// advanced by one tick's worth of periods before each tick, so the run is exact.
TEST(Startup, CycleStartRunsTheDemoProgramToItsEnd)
{
    FreshRuntimeFolder();
    Start s(2, 1);
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    ASSERT_NE(s.app.MotionDevice, nullptr);
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    EXPECT_TRUE(engine.DriverPresent);
    EXPECT_EQ(engine.NoDriver, 0);
    EXPECT_EQ(engine.DriverStarted, 1);
    ASSERT_TRUE(device.Started());
    EXPECT_EQ(device.SharedBuffer(), engine.SharedBuffer.data());
    const int64_t periodsPerTick = device.KernelFrequency() / 10;
    ASSERT_GT(periodsPerTick, 0);
    Vexa1Button* cycleStart = nullptr;
    for (auto& c : view.Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeCycleStart) cycleStart = b;
    ASSERT_NE(cycleStart, nullptr);
    // The start-up leaves the machine in emergency until the operator resets it.
    if (engine.Block.Emergency) engine.Reset();
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    view.ServiceTick();
    ASSERT_NE(engine.Block.RunState, 0) << view.Machine().StatusLine();
    int toolChanges = 0;
    for (int tick = 0; tick < 60000; ++tick)
    {
        device.Advance(periodsPerTick);
        view.ServiceTick();
        if (engine.ToolChangeWait && engine.Block.RunState == 0 && !engine.IsMachineBusy())
        {
            ++toolChanges;
            QTest::mouseClick(cycleStart, Qt::LeftButton);
            continue;
        }
        if (engine.Block.RunState == 0 && !engine.ToolChangeWait && !engine.IsMachineBusy()) break;
    }
    EXPECT_EQ(toolChanges, 2);
    EXPECT_EQ(engine.Block.RunState, 0) << view.Machine().StatusLine();
    view.ServiceTick();
    std::map<int, QString> shown;
    for (auto& c : view.Controls)
        if (auto* d = c->As<DROEdit>()) shown[d->DroNumber()] = d->Text();
    EXPECT_EQ(shown[800], "+30.0000");
    EXPECT_EQ(shown[801], "+20.0000");
    EXPECT_EQ(shown[802], "+10.0000");
    s.app.Frame->resize(1024, 792);
    s.app.Frame->grab().save("corvane-demo-run-end.png");
    s.app.ExitInstance();
}

// On its own real-time thread the device moves the machine with no help from the
// test: an MDI move ends at its target within a bounded wait, and the view's end
// stops the kernel before the engine goes.
TEST(Startup, TheVirtualDeviceRunsOnItsOwnThread)
{
    FreshRuntimeFolder();
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    ASSERT_NE(s.app.MotionDevice, nullptr);
    std::shared_ptr<platform::VirtualMotionDevice> device = s.app.MotionDevice;
    ASSERT_TRUE(engine.DriverPresent);
    ASSERT_TRUE(device->Started());
    if (engine.Block.Emergency) engine.Reset();
    view.ServiceTick();
    ASSERT_TRUE(view.Machine().ExecuteLine("G0 X2 Y-1", -1)) << view.Machine().StatusLine();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool moved = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        view.ServiceTick();
        moved = !engine.IsMachineBusy() && engine.Block.Axes[0].Position == int(2 * engine.StepsPerUnit[0]);
        if (moved) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(moved) << "X stands at " << engine.Block.Axes[0].Position;
    EXPECT_EQ(engine.Block.Axes[1].Position, int(-1 * engine.StepsPerUnit[1]));
    s.app.ExitInstance();
    EXPECT_FALSE(device->Started());
    // The next engine in this process finds no stale device.
    int error = 0;
    EXPECT_EQ(platform::OpenDeviceByInterface(platform::MotionDriverInterface, 0, error), nullptr);
}

// The engine's register-image socket is serviced by the event loop as soon as it
// is readable, between ticks. Only loopback is used: the socket is bound to
// 127.0.0.1 and the reply goes to the test's own socket, never broadcast.
TEST(Startup, TheEngineSocketIsServicedFromTheEventLoop)
{
    FreshRuntimeFolder();
    Start s(2, 1);
    ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
    CVexa4View& view = *s.app.View;
    auto& engine = static_cast<EngineMachine&>(view.Machine()).Engine();
    ASSERT_TRUE(engine.OpenUdpSocket(0, "127.0.0.1")) << engine.Socket.LastMessage;
    platform::DatagramSocket peer;
    ASSERT_TRUE(peer.Open(0, "127.0.0.1"));
    engine.IoImage.ReplyTarget = {"127.0.0.1", peer.LocalPort()};
    IoOutputImage[127] = 0x1234;
    view.ServiceTick(); // the tick finds the socket open and watches it

    auto replyWithin = [&](int ms, std::vector<unsigned char>& reply)
    {
        const bool got = QTest::qWaitFor([&] { return peer.WaitReadable(0); }, ms);
        reply.assign(600, 0);
        reply.resize(got ? size_t(std::max(peer.Receive(reply.data(), reply.size()), 0)) : 0);
        return got;
    };
    std::vector<unsigned char> reply;
    // Any size but 256 is no poll: nothing comes back.
    for (int size : {0, 1, 255, 257, 512})
    {
        std::vector<unsigned char> poll(size_t(size), 0);
        ASSERT_TRUE(peer.SendTo(poll.data(), poll.size(), "127.0.0.1", engine.Socket.Raw().LocalPort()));
        EXPECT_FALSE(replyWithin(150, reply)) << size;
    }
    unsigned char poll[256] = {};
    ASSERT_TRUE(peer.SendTo(poll, sizeof poll, "127.0.0.1", engine.Socket.Raw().LocalPort()));
    ASSERT_TRUE(replyWithin(5000, reply));
    ASSERT_EQ(reply.size(), 256u);
    EXPECT_EQ(reply[254], 0x34);
    EXPECT_EQ(reply[255], 0x12);
    IoOutputImage[127] = 0;
    s.app.ExitInstance();
}

TEST(Startup, RefusalsEndTheProgram)
{
    {
        FreshRuntimeFolder();
        Start s(1, 0); // the legal notice is refused
        EXPECT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Refused);
        EXPECT_EQ(s.app.ExitCode, -1);
    }
    {
        FreshRuntimeFolder();
        Start s(2, 0);
        s.app.ChooseProfile = []() -> std::optional<std::string> { return std::nullopt; }; // Cancel
        EXPECT_EQ(s.app.InitInstance({}), CMainApp::Outcome::Refused);
        EXPECT_EQ(s.app.ExitCode, 0);
        EXPECT_FALSE(fs::exists(s.folder.dir / "xmlbackups")); // nothing touched before the choice
    }
    {
        // With "Syskey1" = 1 the notice is not shown; a second instance is refused.
        FreshRuntimeFolder();
        Start s(1, 0);
        {
            XmlProfile p((s.folder.dir / "Vexa3Mill.xml").string());
            p.WriteInt("Preferences", "Syskey1", 1);
        }
        ASSERT_EQ(s.app.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Run);
        EXPECT_EQ(s.noticeShown, 0);
        CMainApp second;
        second.ProgramFolder = s.folder.Path();
        EXPECT_EQ(second.InitInstance({"/p", "Vexa3Mill"}), CMainApp::Outcome::Refused);
        s.app.ExitInstance();
    }
}

namespace
{
// The automation tests talk to a session bus of their own: ctest starts them under
// dbus-run-session, never on the desktop's bus.
bool HaveOwnSessionBus()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    ADD_FAILURE() << "no session bus: run these tests under dbus-run-session (Debian package dbus-daemon)";
    return false;
}

// A second connection plays the other program.
struct BusClient
{
    QDBusConnection Connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
    ~BusClient() { QDBusConnection::disconnectFromBus("client"); }
    QDBusMessage Call(const char* method, const QVariantList& args)
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(DocumentService, DocumentPath, DocumentInterface, method);
        m.setArguments(args);
        // The document answers on this thread: wait with the event loop running.
        return Connection.call(m, QDBus::BlockWithGui, 5000);
    }
};
} // namespace

TEST(AutomationDocument, LoadsAndClosesAFileOverDBus)
{
    if (!HaveOwnSessionBus()) return;
    TestApp();
    FakeMachine machine;
    CVexa4Doc doc(machine);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(doc.Register(bus));
    BusClient client;
    QDBusMessage reply = client.Call("LoadGCodeFile", {QString("/tmp/part.tap")});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(machine.Calls, (std::vector<std::string>{"Close", "Load /tmp/part.tap"}));
    reply = client.Call("CloseFile", {});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(machine.Calls.back(), "Close");
    // A method the document does not offer is an error for the caller, nothing more.
    EXPECT_EQ(client.Call("Format", {}).type(), QDBusMessage::ErrorMessage);
    bus.unregisterService(DocumentService);
    bus.unregisterObject(DocumentPath);
}

// Another program asks the running Corvane for files it cannot run: each answer is
// an error carrying the reason the operator reads on the status line at the same
// time, and nothing hangs. A good file then loads; while it runs, loading and
// closing are refused to the caller as well.
TEST(AutomationDocument, AFailedLoadAnswersTheCallerWithItsReason)
{
    if (!HaveOwnSessionBus()) return;
    const std::string runtime = FreshRuntimeFolder();
    Start s(2, 1);
    s.app.UseSessionBus = true;
    s.app.DeviceManualClock = true;
    ASSERT_EQ(s.app.InitInstance({"/pt", "Vexa3Mill", "GCode/Demo.tap"}), CMainApp::Outcome::Run);
    struct ExitAtEnd
    {
        CMainApp& App;
        const std::string& Runtime;
        ~ExitAtEnd()
        {
            App.ExitInstance();
            fs::remove_all(Runtime);
        }
    } exitAtEnd{s.app, runtime};
    CVexa4View& view = *s.app.View;
    MachineLink& machine = view.Machine();
    MotionEngine& engine = static_cast<EngineMachine&>(machine).Engine();
    // Every load first draws the tool path in a run of its own, and the start-up's load
    // leaves the run state set until the first tick: tick until the machine is idle.
    auto drawToolPath = [&]
    {
        for (int tick = 0; tick < 100 && (engine.ToolPathRegenerating || machine.RunState() != 0); ++tick)
            view.ServiceTick();
    };
    EXPECT_EQ(machine.LoadedFile(), (s.folder.dir / "GCode" / "Demo.tap").string());
    drawToolPath();
    auto write = [&](const char* name, const std::string& bytes)
    {
        std::ofstream((s.folder.dir / name).string(), std::ios::binary) << bytes;
        return (s.folder.dir / name).string();
    };
    const std::string fifo = (s.folder.dir / "fifo.tap").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto statusShown = [&](const std::string& text)
    {
        view.ServiceTick();
        for (auto& c : view.Controls)
            if (auto* l = c->As<Labels>(); l && l->Text() == QString::fromStdString(text)) return true;
        return false;
    };

    BusClient client;
    const std::pair<std::string, std::string> refused[] = {
        {(s.folder.dir / "missing.tap").string(), "Cannot load missing.tap: No such file or directory"},
        {(s.folder.dir / "GCode").string(), "Cannot load GCode: it is a folder"},
        {fifo, "Cannot load fifo.tap: not a regular file"},
        {write("empty.tap", ""), "Cannot load empty.tap: the file is empty"},
        {write("bom.tap", "\xEF\xBB\xBFG0 X1\nM30\n"),
         "Cannot load bom.tap: it starts with a UTF-8 byte-order mark; save it as plain text without one"},
        {write("nul.tap", std::string("G0 X1\nG1 X10\0Y20\nM30\n", 21)),
         "Cannot load nul.tap: line 2 holds a NUL byte; the file is damaged"},
    };
    for (const auto& [path, reason] : refused)
    {
        const QDBusMessage reply = client.Call("LoadGCodeFile", {QString::fromStdString(path)});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << path;
        EXPECT_EQ(reply.errorMessage().toStdString(), reason);
        EXPECT_TRUE(statusShown(reason)) << reason;
        // The document closes the current file first; the failed load leaves none.
        EXPECT_EQ(machine.LoadedFile(), "No File Loaded.");
    }

    // Longer than the planner takes in at once, so that it is still running below.
    std::string moves = "G21 G90 F100\n";
    for (int i = 1; i <= 200; ++i)
        moves += "G1 X" + std::to_string(i % 2) + "\n";
    const std::string part = write("part.tap", moves + "M30\n");
    QDBusMessage reply = client.Call("LoadGCodeFile", {QString::fromStdString(part)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(machine.LoadedFile(), part);

    // Running (Cycle Start pressed; the device's clock stands still, so it stays
    // running), then the other program asks.
    Vexa1Button* cycleStart = nullptr;
    for (auto& c : view.Controls)
        if (auto* b = c->As<Vexa1Button>(); b && b->Command.FunctionCode == CodeCycleStart) cycleStart = b;
    ASSERT_NE(cycleStart, nullptr);
    drawToolPath();
    // Out of the start-up's emergency, as the other start-up tests leave it.
    if (engine.Block.Emergency) engine.Reset();
    QTest::mouseClick(cycleStart, Qt::LeftButton);
    view.ServiceTick();
    ASSERT_EQ(machine.RunState(), 1) << machine.StatusLine();
    reply = client.Call("CloseFile", {});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage().toStdString(), "Press Stop prior to unloading file.");
    reply = client.Call("LoadGCodeFile", {QString::fromStdString(write("next.tap", "G0 X1\n"))});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorMessage().toStdString(), "Press Stop prior to loading file.");
    EXPECT_EQ(machine.LoadedFile(), part);
    QDBusConnection::sessionBus().unregisterService(DocumentService);
}
