// The whole program against a pymodbus slave on a pseudo-terminal, in both Modbus modes, as
// the machine builder sets it up (the profile, "ModBus.cfg", a plug-in) and the operator runs
// it (Reset, the MDI line, a plug-in's menu items): the E-stop wired to a register of the
// slave, the flood coolant wired to another, and what the operator reads when the slave
// stops answering.
#include "app/EngineMachine.h"
#include "app/MainApp.h"
#include "app/MainFrame.h"
#include "app/MdiLine.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "devices/EngineDevices.h"
#include "devices/ModbusCfg.h"
#include "engine/MotionEngine.h"
#include "AppStart.h"
#include "UiTestSupport.h"

#include "ZelmTestPeers.h"

#include "engine/tests/SanitizedBuild.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/VirtualMotionDevice.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMenuBar>
#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{
// The register the E-stop is wired to (input word 2, active low: a 0 from the slave stops
// the machine) and the flood coolant's (output word 1).
constexpr int EStopWord = 2;
constexpr int FloodWord = 1;
constexpr int FloodSignal = 9; // the output signal the profile wires to it

// The E-stop on a pin of the parallel port instead, for a test about the other signals.
const char* const EStopOnThePort =
    "<Input25Port>1</Input25Port><Input25Pin>15</Input25Pin><Input25Neg>0</Input25Neg>";

struct ModbusMachine
{
    // The slave is the pymodbus slave unless the test brings its own (Start's device).
    explicit ModbusMachine(
        const std::string& preferences, const std::string& sections = {}, bool pymodbus = true,
        const std::string& estop =
            "<Input25Port>0</Input25Port><Input25Pin>2</Input25Pin><Input25Neg>1</Input25Neg>")
    {
        if (pymodbus) slave.emplace();
        app.DeviceManualClock = true;
        // The machine builder's profile: the Modbus line, the E-stop on port 0 (the register
        // image) and the flood output (signal 9) on port 0.
        const fs::path profile = start.folder.dir / "Vexa3Mill.xml";
        std::string text;
        platform::ReadFileWhole(profile.string(), text);
        const std::string wiring = "<ModBus>1</ModBus><ModPort>31</ModPort><AutoBaud>115200</AutoBaud>"
                                   "<TIMEOUT>300</TIMEOUT><Input25Active>1</Input25Active>" +
                                   estop +
                                   "<Output9Active>1</Output9Active><Output9Port>0</Output9Port>"
                                   "<Output9Pin>1</Output9Pin><NoFlood>0</NoFlood>";
        // The test's own keys first: the first of two keys of one name is the one read.
        text.replace(text.find("</Preferences>"), 0, preferences + wiring);
        text.replace(text.find("</profile>"), 0, sections);
        std::ofstream(profile, std::ios::binary) << text;
        fs::create_directories(MacroFolder());
    }
    ~ModbusMachine()
    {
        if (view) app.ExitInstance();
    }
    fs::path MacroFolder() const { return start.folder.dir / "Macros" / "Vexa3Mill"; }

    bool Start(const std::string& device = {})
    {
        if (device.empty() && !(slave && slave->Ready())) return false;
        zelm_test::PointComAt(31, device.empty() ? slave->Device() : device);
        if (app.InitInstance({"/p", "Vexa3Mill"}) != CMainApp::Outcome::Run) return false;
        view = app.View;
        boxes = std::make_unique<platform::ScriptedResponder>();
        view->activateWindow();
        view->setFocus();
        return true;
    }
    // One tick of the machine; the poll runs on its own thread in real time meanwhile.
    void Tick()
    {
        if (app.MotionDevice) app.MotionDevice->Advance(app.MotionDevice->KernelFrequency() / 10);
        view->ServiceTick();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool TickUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
        {
            if (condition()) return true;
            Tick();
        }
        return condition();
    }
    MotionEngine& Engine() { return *view->Machine().EngineOrNull(); }
    bool InEmergency() { return Engine().Block.Emergency != 0; }
    void PressReset()
    {
        for (auto& c : view->Controls)
            if (auto* b = c->As<Vexa1Button>();
                b && b->isVisible() && b->Command.FunctionCode == CodeReset && b->Command.OemCode == 0)
            {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no Reset button";
    }
    void Mdi(const char* line)
    {
        // Leaving the line ends its entry on the next tick: the operator's next Enter comes after it.
        view->setFocus();
        Tick();
        QTest::keyClick(view, Qt::Key_Return);
        for (auto& c : view->Controls)
            if (auto* mdi = c->As<MDI>(); mdi && mdi->isVisible())
            {
                EXPECT_TRUE(mdi->Edit()->Active()) << "Enter opens the MDI line";
                QTest::keyClicks(mdi->Edit(), line);
                QTest::keyClick(mdi->Edit(), Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << "no MDI line";
    }
    // The operator chooses a plug-in's menu item.
    bool ChooseMenuItem(int id)
    {
        for (QAction* a : app.Frame->menuBar()->findChildren<QAction*>())
            if (a->objectName() == QString::number(id))
            {
                a->trigger();
                return true;
            }
        return false;
    }
    // What the screen's status label shows.
    std::string StatusShown()
    {
        for (auto& c : view->Controls)
            if (auto* l = c->As<Labels>(); l && c->Record.LabelText == "Error")
                return l->Text().toStdString();
        return {};
    }
    int Holding(int address)
    {
        const auto state = slave->State();
        auto it = state.find("hr");
        return it != state.end() && address < int(it->second.size()) ? it->second[size_t(address)] : -1;
    }
    std::string ErrorLog()
    {
        std::string text;
        platform::ReadFileWhole(platform::ErrorLogPath(), text);
        return text;
    }
    // The transfer table as the configuration grid saves it.
    bool SaveTransfers(const ModbusGridRows& rows)
    {
        ModbusTable scratch;
        return StoreModbusCfg((MacroFolder() / "ModBus.cfg").string(), rows, scratch);
    }
    // Once the slave's E-stop word reads 1002 (not pressed), Reset leaves the emergency (the
    // start's, or another): the operator presses it again while it is refused for an E-stop
    // not read again yet. Empty when done, else what the screen said.
    std::string ResetOnceTheEStopReads()
    {
        if (!TickUntil([&] { return Engine().IoImages.Input(EStopWord) == 1002; }))
            return "the E-stop word never read";
        int ticks = 0;
        if (!TickUntil(
                [&]
                {
                    if (ticks++ % 5 == 0) PressReset();
                    return !InEmergency();
                }))
            return StatusShown();
        return "";
    }

    corvane::Start start{2, 1};
    CMainApp& app = start.app;
    std::optional<zelm_test::PymodbusSlave> slave;
    CVexa4View* view = nullptr;
    std::unique_ptr<platform::ScriptedResponder> boxes;
};

// The four-block poll reading slave 1's holding registers 0-3 in block 1.
const char* const FourBlockReading =
    "<ModPlug>0</ModPlug><Prot>2</Prot><Hertz>20</Hertz><AutoOn1>1</AutoOn1><AutoType1>1</AutoType1>"
    "<AutoSlave1>1</AutoSlave1><AutoStart1>0</AutoStart1><AutoEnd1>4</AutoEnd1>";

// One of the two Modbus modes, as a test runs it, with what it is told in that mode.
struct Mode
{
    std::string preferences;
    const char* sections;
    const char* told;
};

ModbusGridRow Transfer(int32_t function, int32_t address, int32_t count, int32_t slave = 1)
{
    ModbusGridRow row;
    row.Enabled = true;
    row.Slave = slave;
    row.PortAddress = 1;
    row.Refresh = 25;
    row.Address = address;
    row.Count = count;
    row.Function = function;
    return row;
}
// Two slaves on the line, in either mode: slave 1's holding registers 0-3 read into words 0-3
// (the E-stop is its register 2), slave 2's into words of their own, output words written to
// registers 20-21 of slave 1 and 30-31 of slave 2.
const char* const TwoSlaveBlocks =
    "<AutoOn2>1</AutoOn2><AutoType2>1</AutoType2><AutoSlave2>2</AutoSlave2><AutoStart2>0</AutoStart2>"
    "<AutoEnd2>4</AutoEnd2><AutoOn3>1</AutoOn3><AutoType3>0</AutoType3><AutoSlave3>1</AutoSlave3>"
    "<AutoStart3>20</AutoStart3><AutoEnd3>2</AutoEnd3><AutoOn4>1</AutoOn4><AutoType4>0</AutoType4>"
    "<AutoSlave4>2</AutoSlave4><AutoStart4>30</AutoStart4><AutoEnd4>2</AutoEnd4>";
// Slave 1 alone in either mode: block 1, or transfer 0 (the caller saves it).
const Mode OneSlaveModes[] = {
    {FourBlockReading, "", "block 1"},
    {"<ModPlug>1</ModPlug>", "<ModBus><OnOff>1</OnOff></ModBus>", "transfer 0"},
};
const Mode TwoSlaveModes[] = {
    {std::string(FourBlockReading) + TwoSlaveBlocks, "", "block 1"},
    {"<ModPlug>1</ModPlug>", "<ModBus><OnOff>1</OnOff></ModBus>", "transfer 0"},
};
ModbusGridRows TwoSlaveTransfers()
{
    ModbusGridRows rows{};
    rows[0] = Transfer(ModbusInputHolding, 0, 4);
    rows[1] = Transfer(ModbusInputHolding, 0, 4, 2);
    rows[2] = Transfer(ModbusOutputHolding, 20, 2);
    rows[3] = Transfer(ModbusOutputHolding, 30, 2, 2);
    return rows;
}

// The machine of one mode with both slaves answering, out of the start's emergency and ready
// for the MDI line (the axes' enables come on over the ticks after Reset).
bool StartTwoSlaves(ModbusMachine& m)
{
    if (!m.SaveTransfers(TwoSlaveTransfers())) return false;
    if (!m.Start()) return false;
    if (!m.ResetOnceTheEStopReads().empty()) return false;
    for (int i = 0; i < 10; ++i)
        m.Tick();
    return true;
}

// Seconds since then, on the steady clock.
double SecondsSince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// Generous for a loaded machine, and far below what a wait of 30 s would take: the exact bound
// is the engine's, checked on a played line in the device tests.
constexpr double StopsWithinSeconds = 15.0;
} // namespace

// "ModPlug" 1: a read of holding registers 0-3 and a write of 20-21. What the slave holds
// reaches the machine's E-stop, the flood coolant reaches the slave, and a plug-in's one-shot
// write and its save request go through the same poll.
TEST(ModbusOnMachine, ConfiguredTransfersCarryTheSignalsBothWays)
{
    ModbusMachine m("<ModPlug>1</ModPlug>", "<ModBus><OnOff>1</OnOff></ModBus>");
    ModbusGridRows rows{};
    rows[0] = Transfer(ModbusInputHolding, 0, 4);
    rows[1] = Transfer(ModbusOutputHolding, 20, 2);
    ASSERT_TRUE(m.SaveTransfers(rows));
    std::ofstream(m.MacroFolder() / "M900.m1s") << "SetModOutput(0, GetInput(3) + 1)\n";
    fs::create_directories(m.start.folder.dir / "PlugIns");
    fs::copy_file(TEST_PLUGIN_RECORDER, m.start.folder.dir / "PlugIns" / "Recorder.so");
    ::setenv("CORVANE_PLUGIN_MENU", "1", 1);
    ASSERT_TRUE(m.Start()) << m.slave->Problem();
    ::unsetenv("CORVANE_PLUGIN_MENU");

    // The slave's registers reach the machine: the E-stop reads 1002 (not pressed); Reset
    // leaves the emergency.
    ASSERT_TRUE(
        m.TickUntil([&] { return m.Holding(20) == 0 && m.Engine().IoImages.Input(EStopWord) == 1002; }));
    m.PressReset();
    ASSERT_TRUE(m.TickUntil([&] { return !m.InEmergency(); })) << m.StatusShown();

    // M8 switches the flood on: the write transfer carries it to register 21; M9 back off.
    m.Mdi("M8");
    ASSERT_TRUE(m.TickUntil([&] { return m.Holding(20 + FloodWord) == 1; })) << m.StatusShown();
    m.Mdi("M9");
    ASSERT_TRUE(m.TickUntil([&] { return m.Holding(20 + FloodWord) == 0; }));

    // A machinist's macro reads the word images and writes them, as in the other mode: what
    // it reads came through the read transfer (register 3), what it writes goes out through
    // the write transfer (register 20).
    m.Mdi("M900");
    ASSERT_TRUE(m.TickUntil([&] { return m.Holding(20) == 1003 + 1; })) << m.StatusShown();

    // The E-stop pressed on the slave's side stops the machine.
    m.slave->Tell("hr 2 0");
    ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); }));

    // The plug-in's menu items: a one-shot write of 4321 into register 30, then slot 3 made a
    // read of 55-56 and the table saved on request.
    int first = 0;
    for (int i = 0; i < g_Plugins.Count; ++i)
        if (g_Plugins.Slots[i].DisplayName == "Recorder") first = g_Plugins.Slots[i].MenuFirst;
    ASSERT_GE(first, 6000);
    ::setenv("CORVANE_PLUGIN_MODBUS", "1 30 4321", 1);
    ASSERT_TRUE(m.ChooseMenuItem(first + 5));
    ::unsetenv("CORVANE_PLUGIN_MODBUS");
    ASSERT_TRUE(m.TickUntil([&] { return m.Holding(30) == 4321; }));
    EXPECT_TRUE(
        m.TickUntil([&] { return ModbusTable::Load(m.Engine().ModbusSlots[ModbusPluginSlot].Enabled) == 0; }))
        << "a register write of slot 64 runs once";

    ASSERT_TRUE(m.ChooseMenuItem(first + 6));
    ModbusTable saved;
    ModbusGridRows savedRows{};
    ASSERT_TRUE(m.TickUntil(
        [&]
        {
            return LoadModbusCfg((m.MacroFolder() / "ModBus.cfg").string(), saved, savedRows).Outcome ==
                       ModbusCfgLoad::Loaded &&
                   saved.Slot(3).Address == 55;
        }));
    EXPECT_EQ(saved.Slot(3).Count, 2);
    EXPECT_EQ(saved.Slot(3).Function, ModbusInputHolding);
    EXPECT_EQ(saved.Slot(0).Address, 0) << "the other transfers are saved as they were";
    EXPECT_EQ(saved.Slot(1).Address, 20);
}

// The E-stop read over Modbus from a slave that stops answering cannot be read any more: in
// either mode the machine goes into its emergency and says why, Reset is refused while the
// slave stays silent and leaves the emergency once it answers. The operator reads on the
// status line and in the error log once that the link is lost and once that it is back.
TEST(ModbusOnMachine, ALostLinkCarryingTheEStopStopsTheMachineUntilItAnswers)
{
    for (const Mode& mode : OneSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        ModbusMachine m(mode.preferences, mode.sections);
        ModbusGridRows rows{};
        rows[0] = Transfer(ModbusInputHolding, 0, 4);
        ASSERT_TRUE(m.SaveTransfers(rows));
        ASSERT_TRUE(m.Start()) << m.slave->Problem();
        ASSERT_EQ(m.ResetOnceTheEStopReads(), "");

        m.slave->Tell("mute");
        ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); })) << m.StatusShown();
        m.Tick();
        EXPECT_EQ(m.StatusShown(),
                  "Modbus link lost: the E-stop input cannot be read. Press Reset to Continue.");
        EXPECT_EQ(m.Engine().IoImages.Input(EStopWord), 1002) << "the word keeps its last value";
        m.PressReset();
        for (int i = 0; i < 5; ++i)
            m.Tick();
        EXPECT_TRUE(m.InEmergency()) << "Reset refused while the slave is silent";
        EXPECT_EQ(m.StatusShown(), "Reset refused: the Modbus link that carries the E-stop input is lost");

        m.slave->Tell("answer");
        ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown() == "Modbus link restored"; }))
            << m.StatusShown();
        m.PressReset();
        ASSERT_TRUE(m.TickUntil([&] { return !m.InEmergency(); })) << m.StatusShown();

        // The log has the status texts as the screen showed them, and what they mean.
        const std::string log = m.ErrorLog();
        const std::string told = std::string("---Modbus link lost: Receive Timeout (") + mode.told +
                                 "); the signals read over Modbus keep their last state until it is back";
        const size_t lost = log.find(told);
        ASSERT_NE(lost, std::string::npos) << log;
        EXPECT_EQ(log.find(told, lost + 1), std::string::npos) << "told once: " << log;
        EXPECT_NE(log.find("---Modbus link lost: the E-stop input cannot be read; the machine stays in its "
                           "emergency until the link answers again"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("---Modbus link restored: ", lost), std::string::npos) << log;

        // Back on the line, the slave's E-stop stops the machine again.
        m.slave->Tell("hr 2 0");
        ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); }));
    }
}

// The four-block poll over two slaves: block 1 reads slave 1's holding registers 0-3 (the
// E-stop is its register 2), block 2 slave 2's, blocks 3 and 4 write to each. Slave 2 goes
// silent while X moves; the E-stop pressed on slave 1, which still answers, stops the motion
// at the first pass that reads it.
TEST(ModbusOnMachine, OneSilentSlaveLeavesTheEStopOfTheOtherInForce)
{
    ModbusMachine m(std::string("<TIMEOUT>100</TIMEOUT>") + FourBlockReading +
                    "<AutoOn2>1</AutoOn2><AutoType2>1</AutoType2><AutoSlave2>2</AutoSlave2>"
                    "<AutoStart2>0</AutoStart2><AutoEnd2>4</AutoEnd2>"
                    "<AutoOn3>1</AutoOn3><AutoType3>0</AutoType3><AutoSlave3>1</AutoSlave3>"
                    "<AutoStart3>20</AutoStart3><AutoEnd3>2</AutoEnd3>"
                    "<AutoOn4>1</AutoOn4><AutoType4>0</AutoType4><AutoSlave4>2</AutoSlave4>"
                    "<AutoStart4>30</AutoStart4><AutoEnd4>2</AutoEnd4>");
    ASSERT_TRUE(m.Start()) << m.slave->Problem();
    MotionEngine& e = m.Engine();
    ASSERT_TRUE(
        m.TickUntil([&] { return e.IoImages.Input(EStopWord) == 1002 && e.IoImages.Input(64) == 1000; }));
    m.PressReset();
    ASSERT_TRUE(m.TickUntil([&] { return !m.InEmergency(); })) << m.StatusShown();

    m.slave->Tell("@2 mute");
    ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown().rfind("Modbus link lost: ", 0) == 0; }))
        << m.StatusShown();
    EXPECT_FALSE(m.InEmergency()) << "the E-stop is read from slave 1, which answers";
    m.Mdi("G1 X100 F300");
    const DriverAxis& x = e.Block.Axes[0];
    ASSERT_TRUE(m.TickUntil([&] { return x.Position != 0; })) << m.StatusShown();

    // Pressed: the pass that reads it is the last the machine moves through. The engine acts
    // on the word at its next tick, however slowly the machine it runs on turns the poll.
    m.slave->Tell("hr 2 0");
    ASSERT_TRUE(m.TickUntil([&] { return e.IoImages.Input(EStopWord) == 0; }));
    int ticks = 0;
    for (; !m.InEmergency() && ticks < 50; ++ticks)
        m.Tick();
    EXPECT_LE(ticks, 1) << "the emergency came at the first tick that read the word: " << m.StatusShown();
    const int32_t stopped = x.Position;
    for (int i = 0; i < 10; ++i)
        m.Tick();
    EXPECT_EQ(x.Position, stopped) << "X stands";
    EXPECT_LT(stopped, 100 * e.Fill.WorkingStepsPerUnit[0] - 1) << "stopped short of its end";
}

// "ModPlug" 0, the four-block poll reading holding registers 0-3 and writing output words 0-1
// to registers 20-21, against a scripted slave that records every write. A poll the slave
// misses whole, as a busy slave does now and then, is no loss. Then the flood is on, the slave
// goes silent, M9 switches the flood off meanwhile, and the slave answers again: the first
// write after the silence carries the flood as it is now, off.
TEST(ModbusOnMachine, AfterALostLinkTheFirstWriteCarriesTheOutputsAsTheyAreNow)
{
    struct Line
    {
        std::atomic<int> silent{0}; // requests still to leave unanswered; -1: all
        std::mutex lock;
        std::vector<std::vector<int>> writes;
    };
    auto line = std::make_shared<Line>();
    zelm_test::FakeSlave slave(
        [line](const zelm_test::Bytes& r)
        {
            zelm_test::FakeReply reply;
            if (r.size() < 8) return reply;
            if (const int silent = line->silent.load(); silent != 0)
            {
                if (silent > 0) line->silent.fetch_sub(1);
                return reply;
            }
            const int count = r[4] << 8 | r[5];
            if (r[1] == 3)
            {
                zelm_test::Bytes b{r[0], 3, static_cast<uint8_t>(2 * count)};
                for (int i = 0; i < count; ++i)
                {
                    b.push_back(static_cast<uint8_t>((1000 + i) >> 8));
                    b.push_back(static_cast<uint8_t>((1000 + i) & 0xFF));
                }
                reply.pieces = {zelm_test::WithCrc(b)};
            }
            else if (r[1] == 16 && r.size() >= size_t(9 + 2 * count))
            {
                std::vector<int> words;
                for (int i = 0; i < count; ++i)
                    words.push_back(r[size_t(7 + 2 * i)] << 8 | r[size_t(8 + 2 * i)]);
                {
                    std::lock_guard lock(line->lock);
                    line->writes.push_back(words);
                }
                reply.pieces = {zelm_test::WithCrc({r[0], 16, r[2], r[3], r[4], r[5]})};
            }
            return reply;
        });
    ModbusMachine m(std::string(FourBlockReading) +
                        "<AutoOn3>1</AutoOn3><AutoType3>0</AutoType3><AutoSlave3>1</AutoSlave3>"
                        "<AutoStart3>20</AutoStart3><AutoEnd3>2</AutoEnd3>",
                    {}, false, EStopOnThePort);
    ASSERT_TRUE(m.Start(slave.Device()));
    auto writes = [&line]
    {
        std::lock_guard lock(line->lock);
        return line->writes;
    };
    ASSERT_EQ(m.ResetOnceTheEStopReads(), "");
    m.Mdi("M8");
    ASSERT_TRUE(m.TickUntil([&] { return !writes().empty() && writes().back()[FloodWord] == 1; }));

    // One whole poll unanswered: the read and the write of one pass.
    line->silent = 2;
    ASSERT_TRUE(m.TickUntil([&] { return line->silent == 0; }));
    const size_t answered = writes().size();
    ASSERT_TRUE(m.TickUntil([&] { return writes().size() > answered + 3; }));
    EXPECT_EQ(m.ErrorLog().find("Modbus link lost"), std::string::npos) << m.ErrorLog();

    line->silent = -1;
    ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown().rfind("Modbus link lost: ", 0) == 0; }))
        << m.StatusShown();
    const size_t before = writes().size();
    m.Mdi("M9");
    ASSERT_TRUE(m.TickUntil([&] { return m.Engine().Block.Outputs[FloodSignal].Activate == 0; }));
    for (int i = 0; i < 5; ++i)
        m.Tick();
    line->silent = 0;
    ASSERT_TRUE(m.TickUntil([&] { return writes().size() > before; }));
    EXPECT_EQ(writes()[before][FloodWord], 0) << "the first write after the silence sent the flood as it was";
    ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown() == "Modbus link restored"; })) << m.StatusShown();
    EXPECT_FALSE(m.InEmergency());
}

// A transfer naming registers the slave lacks (500-501 of its 200) gets the slave's exception
// reply, in either mode: that transfer is named with its exception code, the link is not
// lost, and the signals of the other transfers run on: the E-stop pressed on the slave's side
// still stops the machine.
TEST(ModbusOnMachine, AnExceptionReplyNamesItsTransferAndTheLineRunsOn)
{
    const Mode modes[] = {
        {std::string(FourBlockReading) + "<AutoOn2>1</AutoOn2><AutoType2>1</AutoType2><AutoSlave2>1</"
                                         "AutoSlave2><AutoStart2>500</AutoStart2>"
                                         "<AutoEnd2>2</AutoEnd2>",
         "", "Modbus block 2 (slave 1, address 500): Illegal Data Address, exception 2"},
        {"<ModPlug>1</ModPlug>", "<ModBus><OnOff>1</OnOff></ModBus>",
         "Modbus transfer 1 (slave 1, address 500): Illegal Data Address, exception 2"},
    };
    for (const Mode& mode : modes)
    {
        SCOPED_TRACE(mode.told);
        ModbusMachine m(mode.preferences, mode.sections);
        ModbusGridRows rows{};
        rows[0] = Transfer(ModbusInputHolding, 0, 4);
        rows[1] = Transfer(ModbusInputHolding, 500, 2);
        ASSERT_TRUE(m.SaveTransfers(rows));
        ASSERT_TRUE(m.Start()) << m.slave->Problem();
        ASSERT_EQ(m.ResetOnceTheEStopReads(), "");
        ASSERT_TRUE(m.TickUntil([&] { return m.ErrorLog().find(mode.told) != std::string::npos; }))
            << m.ErrorLog();

        m.slave->Tell("hr 2 0");
        ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); })) << m.StatusShown();
        EXPECT_EQ(m.ErrorLog().find("Modbus link lost"), std::string::npos) << m.ErrorLog();
    }
}

// Slave 1, which carries the E-stop, answers every request wrongly (with exception 4, or with a
// frame whose CRC does not check) while X moves, in either mode: the E-stop cannot be read, so
// the machine stops and stands, the status line says why, and Reset is refused until the slave
// answers properly again; then Reset leaves the emergency and the E-stop works as before.
TEST(ModbusOnMachine, AnEStopWhoseSlaveAnswersWronglyStopsTheMachineUntilItIsReadAgain)
{
    struct Fault
    {
        const char* command;
        std::string status; // with "(where: " after it when the slave refuses
        const char* refusal;
    };
    for (const Mode& mode : TwoSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        const std::string where = mode.told;
        const Fault faults[] = {
            {"@1 refuse 4",
             "Modbus read refused: the E-stop input cannot be read (" + where +
                 ": Slave Device Failure, exception 4). Press Reset to Continue.",
             "Reset refused: the E-stop input cannot be read over Modbus ("},
            {"@1 garbage", "Modbus link lost: the E-stop input cannot be read. Press Reset to Continue.",
             "Reset refused: the Modbus link that carries the E-stop input is lost"},
        };
        ModbusMachine m(std::string("<TIMEOUT>100</TIMEOUT>") + mode.preferences, mode.sections);
        ASSERT_TRUE(StartTwoSlaves(m)) << m.slave->Problem() << m.StatusShown();
        MotionEngine& e = m.Engine();
        const DriverAxis& x = e.Block.Axes[0];
        bool out = true; // X goes out towards 100, then back towards 0
        for (const Fault& f : faults)
        {
            SCOPED_TRACE(f.command);
            m.Mdi(out ? "G1 X100 F300" : "G1 X0 F300");
            out = !out;
            const int32_t from = x.Position;
            ASSERT_TRUE(m.TickUntil([&] { return x.Position != from; })) << m.StatusShown();

            const auto failed = std::chrono::steady_clock::now();
            m.slave->Tell(f.command);
            ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); })) << m.StatusShown();
            EXPECT_LT(SecondsSince(failed), StopsWithinSeconds);
            m.Tick();
            EXPECT_EQ(m.StatusShown(), f.status);
            const int32_t stopped = x.Position;
            for (int i = 0; i < 10; ++i)
                m.Tick();
            EXPECT_EQ(x.Position, stopped) << "X stands";
            m.PressReset();
            for (int i = 0; i < 5; ++i)
                m.Tick();
            EXPECT_TRUE(m.InEmergency()) << "Reset refused while the slave answers wrongly";
            EXPECT_EQ(m.StatusShown().rfind(f.refusal, 0), 0u) << m.StatusShown();

            m.slave->Tell("@1 answer");
            ASSERT_EQ(m.ResetOnceTheEStopReads(), "");
            for (int i = 0; i < 10; ++i)
                m.Tick();
        }
        m.slave->Tell("hr 2 0");
        EXPECT_TRUE(m.TickUntil([&] { return m.InEmergency(); })) << "the E-stop works again";
    }
}

// TIMEOUT 30000 and slave 2 silent while X moves, in either mode: while the line waits for slave
// 2, slave 1's E-stop is not read, and the machine stops long before the wait is over, saying
// so; Reset is refused while the E-stop has not been read. The end does not wait for the reply.
TEST(ModbusOnMachine, ALongTimeOutOnAnotherSlaveStopsTheMachineWithinTheBound)
{
    for (const Mode& mode : TwoSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        ModbusMachine m(std::string("<TIMEOUT>30000</TIMEOUT>") + mode.preferences, mode.sections);
        ASSERT_TRUE(StartTwoSlaves(m)) << m.slave->Problem() << m.StatusShown();
        MotionEngine& e = m.Engine();
        const DriverAxis& x = e.Block.Axes[0];
        m.Mdi("G1 X100 F300");
        ASSERT_TRUE(m.TickUntil([&] { return x.Position != 0; })) << m.StatusShown();

        const auto failed = std::chrono::steady_clock::now();
        m.slave->Tell("@2 mute");
        ASSERT_TRUE(m.TickUntil([&] { return m.InEmergency(); })) << m.StatusShown();
        EXPECT_LT(SecondsSince(failed), StopsWithinSeconds);
        m.Tick();
        EXPECT_EQ(
            m.StatusShown(),
            "Modbus read overdue: the E-stop input has not been read for 1 s. Press Reset to Continue.");
        const int32_t stopped = x.Position;
        for (int i = 0; i < 10; ++i)
            m.Tick();
        EXPECT_EQ(x.Position, stopped) << "X stands";
        EXPECT_LT(stopped, 100 * e.Fill.WorkingStepsPerUnit[0] - 1) << "stopped short of its end";
        m.PressReset();
        m.Tick();
        EXPECT_TRUE(m.InEmergency());
        EXPECT_EQ(m.StatusShown(), "Reset refused: the E-stop input has not been read over Modbus for 1 s");
        const std::string log = m.ErrorLog();
        EXPECT_NE(
            log.find("Modbus read overdue: the E-stop input has not been read for 1 s; the machine stays in "
                     "its emergency until the E-stop input is read again"),
            std::string::npos)
            << log;
    }
}

// TIMEOUT 100 and slave 2 silent, in either mode: slave 1 is still read at its rate, so the
// E-stop pressed on it for a tenth of a second stops the machine, again and again.
TEST(ModbusOnMachine, AShortPressIsSeenWhileAnotherSlaveIsSilent)
{
    constexpr int Presses = 5;
    for (const Mode& mode : TwoSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        ModbusMachine m(std::string("<TIMEOUT>100</TIMEOUT>") + mode.preferences, mode.sections);
        ASSERT_TRUE(StartTwoSlaves(m)) << m.slave->Problem() << m.StatusShown();
        MotionEngine& e = m.Engine();
        const DriverAxis& x = e.Block.Axes[0];
        m.slave->Tell("@2 mute");
        ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown().rfind("Modbus link lost: ", 0) == 0; }))
            << m.StatusShown();
        EXPECT_FALSE(m.InEmergency()) << m.StatusShown();
        m.Mdi("G1 X100 F300");
        ASSERT_TRUE(m.TickUntil([&] { return x.Position != 0; })) << m.StatusShown();

        int seen = 0;
        for (int press = 0; press < Presses; ++press)
        {
            m.slave->Tell("pulse hr 2 0 100");
            // Seen, it stops the machine within a few ticks; the next press waits for Reset.
            const auto pressed = std::chrono::steady_clock::now();
            while (!m.InEmergency() && SecondsSince(pressed) < 3.0)
                m.Tick();
            if (!m.InEmergency()) continue;
            ++seen;
            if (press == 0)
            {
                const int32_t stopped = x.Position;
                for (int i = 0; i < 10; ++i)
                    m.Tick();
                EXPECT_EQ(x.Position, stopped) << "X stands";
            }
            ASSERT_EQ(m.ResetOnceTheEStopReads(), "");
        }
        // One press in a few may fall whole into a wait for the silent slave on a loaded machine;
        // under a sanitizer's slowdown the poll's passes stretch, and more of them may. The
        // played line's sweep counts the presses where time is the test's own.
        EXPECT_GE(seen, testing_support::SanitizedBuild ? 1 : Presses - 1);
    }
}

namespace
{
// The program's Modbus window, opened from its menu.
QDialog* OpenModbusWindow(ModbusMachine& m)
{
    if (!m.ChooseMenuItem(32829)) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((w->objectName() == "ModBusStatus" || w->objectName() == "ModBusConfig") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}
} // namespace

// With the E-stop read over Modbus, the Modbus window's test button opens the test window, in
// either mode: it holds the line, so the machine stops and the status line says the test
// window holds it, and Reset is refused while it is open. Left (by its close box in one mode,
// its OK in the other), it gives the poll its line back: the E-stop is read again and Reset
// leaves the emergency; the link was never lost.
TEST(ModbusOnMachine, TheTestWindowHoldsTheLineUntilItIsLeft)
{
    for (const Mode& mode : OneSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        ModbusMachine m(mode.preferences, mode.sections);
        ModbusGridRows rows{};
        rows[0] = Transfer(ModbusInputHolding, 0, 4);
        ASSERT_TRUE(m.SaveTransfers(rows));
        ASSERT_TRUE(m.Start()) << m.slave->Problem();
        ASSERT_EQ(m.ResetOnceTheEStopReads(), "");
        QDialog* window = OpenModbusWindow(m);
        ASSERT_NE(window, nullptr);

        std::string stopped, refused;
        bool tested = false;
        // Once the test window is up (its own loop runs this).
        std::function<void()> whenOpen;
        whenOpen = [&]
        {
            QWidget* test = QApplication::activeModalWidget();
            if (test == nullptr)
            {
                QTimer::singleShot(20, whenOpen);
                return;
            }
            tested = true;
            [&]
            {
                ASSERT_EQ(test->objectName(), "ModBusMonitor");
                if (!m.TickUntil([&] { return m.InEmergency(); })) return;
                m.Tick();
                stopped = m.StatusShown();
                m.PressReset();
                m.Tick();
                m.Tick();
                refused = m.StatusShown();
            }();
            if (mode.told == std::string("block 1"))
                test->close();
            else
                test->findChild<QPushButton*>("555")->click();
        };
        QTimer::singleShot(0, whenOpen);
        window->findChild<QPushButton*>("477")->click();
        ASSERT_TRUE(tested);
        EXPECT_EQ(stopped,
                  "Modbus read overdue: the Modbus test window holds the Modbus line, the E-stop input is "
                  "not read. Press Reset to Continue.");
        EXPECT_EQ(refused,
                  "Reset refused: the Modbus test window holds the Modbus line; the E-stop input is read "
                  "again once it is closed");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(m.ResetOnceTheEStopReads(), "") << "the poll reads the E-stop again";
        EXPECT_EQ(m.ErrorLog().find("Modbus link lost"), std::string::npos) << m.ErrorLog();
        // The E-stop pressed on the slave stops the machine again.
        m.slave->Tell("hr 2 0");
        EXPECT_TRUE(m.TickUntil([&] { return m.InEmergency(); }));
    }
}

// A poll too slow to carry the E-stop: the four-block window refuses "Hertz" 1 naming the
// block and the E-stop's word; a transfer refreshed every 2000 ms (from "ModBus.cfg" as a
// plug-in or an older table may leave it) stops the machine, and the status line says the
// rate is the cause.
TEST(ModbusOnMachine, APollTooSlowForTheEStopIsRefusedOrNamed)
{
    {
        ModbusMachine m(FourBlockReading);
        ASSERT_TRUE(m.Start()) << m.slave->Problem();
        QDialog* window = OpenModbusWindow(m);
        ASSERT_NE(window, nullptr);
        window->findChild<QLineEdit*>("709")->setText("1");
        window->findChild<QPushButton*>("392")->click();
        const std::vector<std::string> said = m.boxes->Texts();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(
            said[0].rfind("Update Frequency: \"1\" is refused; it must be a whole number from 3 to 100 while "
                          "block 1 reads the E-stop input (input word 2)",
                          0),
            0u)
            << said[0];
        EXPECT_EQ(m.Engine().Profile.GetInt("Preferences", "Hertz", 0), 20);
    }
    ModbusMachine m("<ModPlug>1</ModPlug>", "<ModBus><OnOff>1</OnOff></ModBus>");
    ModbusGridRows rows{};
    rows[0] = Transfer(ModbusInputHolding, 0, 4);
    rows[0].Refresh = 2000;
    ASSERT_TRUE(m.SaveTransfers(rows));
    ASSERT_TRUE(m.Start()) << m.slave->Problem();
    const char* const told =
        "Modbus read overdue: the E-stop input has not been read for 1 s; transfer 0 reads "
        "it only every 2025 ms, and an E-stop must be read at least every 333 ms";
    EXPECT_TRUE(m.TickUntil([&] { return m.StatusShown().rfind(told, 0) == 0; })) << m.StatusShown();
}

namespace
{
// A slave on a pseudo-terminal whose holding registers read 1000 + their address (the E-stop's
// 1002: not pressed), or 0 for the E-stop once pressed.
std::unique_ptr<zelm_test::FakeSlave> RegisterSlave(std::shared_ptr<std::atomic<bool>> pressed)
{
    return std::make_unique<zelm_test::FakeSlave>(
        [pressed](const zelm_test::Bytes& r)
        {
            zelm_test::FakeReply reply;
            if (r.size() < 8 || r[1] != 3) return reply;
            const int address = r[2] << 8 | r[3];
            const int count = r[4] << 8 | r[5];
            zelm_test::Bytes b{r[0], 3, static_cast<uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i)
            {
                const int v = address + i == EStopWord && pressed->load() ? 0 : 1000 + address + i;
                b.push_back(static_cast<uint8_t>(v >> 8));
                b.push_back(static_cast<uint8_t>(v & 0xFF));
            }
            reply.pieces = {zelm_test::WithCrc(b)};
            return reply;
        });
}
} // namespace

// The serial adapter pulled while the machine stands ready, in either mode, and plugged in again
// (a new pseudo-terminal at the port's path, as a USB adapter comes back): the status line says
// the line is lost and is being tried again, Reset says why it is refused, and once the adapter
// is back the poll reads through it by itself; the emergency stands until Reset, which then
// leaves it, and the E-stop pressed on the slave stops the machine again.
TEST(ModbusOnMachine, APulledAdapterPluggedInAgainIsReadAgainByItself)
{
    for (const Mode& mode : OneSlaveModes)
    {
        SCOPED_TRACE(mode.told);
        zelm_test::TempDir dir;
        const fs::path port = fs::path(dir.Path()) / "ttyUSB0";
        auto pressed = std::make_shared<std::atomic<bool>>(false);
        std::unique_ptr<zelm_test::FakeSlave> adapter = RegisterSlave(pressed);
        fs::create_symlink(adapter->Device(), port);
        ModbusMachine m(mode.preferences, mode.sections, false);
        ModbusGridRows rows{};
        rows[0] = Transfer(ModbusInputHolding, 0, 4);
        ASSERT_TRUE(m.SaveTransfers(rows));
        ASSERT_TRUE(m.Start(port.string()));
        ASSERT_EQ(m.ResetOnceTheEStopReads(), "");

        adapter->Unplug();
        fs::remove(port);
        const std::string line = "COM31 could not be opened: there is no device at " + port.string();
        const std::string lost = "Modbus line lost: " + line + "; trying again";
        ASSERT_TRUE(m.TickUntil([&] { return m.StatusShown() == lost + ". Press Reset to Continue."; }))
            << m.StatusShown();
        m.PressReset();
        for (int i = 0; i < 3; ++i)
            m.Tick();
        EXPECT_TRUE(m.InEmergency());
        EXPECT_EQ(m.StatusShown(), "Reset refused: the Modbus line is lost (" + line +
                                       "); the E-stop input is read again once its port opens");

        adapter = RegisterSlave(pressed);
        fs::create_symlink(adapter->Device(), port);
        ASSERT_TRUE(m.TickUntil([&] { return !adapter->Requests().empty(); })) << m.StatusShown();
        EXPECT_TRUE(m.InEmergency()) << "the emergency stands until Reset";
        EXPECT_EQ(m.ResetOnceTheEStopReads(), "");
        EXPECT_TRUE(
            m.TickUntil([&] { return m.ErrorLog().find("---Modbus line back: ") != std::string::npos; }))
            << m.ErrorLog();
        pressed->store(true);
        EXPECT_TRUE(m.TickUntil([&] { return m.InEmergency(); }));
    }
}
