// The E-stop read over Modbus, the whole way from the line to the machine, on a line and a
// clock the test plays: the engine (on its simulated driver), the device host and either poll
// run on one thread; each request takes the time its slave takes (a plain answer 5 ms, a
// silent slave the whole time-out), and the engine ticks every 100 ms of that time, during a
// long wait too. Slave 1 carries the E-stop (its register 2, active low: 0 is pressed), slave
// 2 the other signals; X moves under an MDI G1 while one of them fails.
#include "devices/ModbusRequestLog.h"

#include "EStopMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

// A named namespace: the test files are built as one unit.
namespace estop_sim
{
enum class Fault
{
    None,
    Silent,  // answers nothing: each request waits the whole time-out
    Garbage, // answers at once, with a frame that does not check
    Refuses, // answers at once, with exception 4
    Slow,    // answers 10 ms before the time-out
    Late,    // answers 20 ms after the time-out: the master has given up on it
};

const char* NameOf(Fault f)
{
    switch (f)
    {
    case Fault::None:
        return "answers";
    case Fault::Silent:
        return "silent";
    case Fault::Garbage:
        return "garbage";
    case Fault::Refuses:
        return "exception 4";
    case Fault::Slow:
        return "slow";
    case Fault::Late:
        return "late";
    }
    return "?";
}

constexpr int64_t Never = std::numeric_limits<int64_t>::max();
constexpr int EStopRegister = 2;

// The line: two slaves, the clock, and the engine's tick every 100 ms of it.
struct SimLine
{
    static constexpr int ReplyMs = 5;
    int64_t NowMs = 0;
    int TimeoutMs = 100;
    Fault Faults[3] = {};
    // Slave 1's E-stop is pressed over [PressFrom, PressTo).
    int64_t PressFrom = Never, PressTo = Never;
    // When slave 1 took its E-stop register for a reply that came back whole.
    std::vector<int64_t> EStopSamples;
    // The next read of the E-stop's register fails this way, once: when its request went out
    // and how long the master waited for it.
    Fault FailOnce = Fault::None;
    int64_t FailedAtMs = Never, FailedTookMs = 0;
    // Every request for the E-stop's register, answered or not.
    std::vector<int64_t> EStopRequests;
    // The device behind the port has gone (the adapter pulled, its path removed): the open port
    // fails every transaction at once and says it is lost; it cannot be opened again meanwhile.
    bool Gone = false;
    bool Open = true;
    bool PortLost = false;
    std::function<void()> Tick;
    int64_t NextTickMs = 100;

    // Time passes: the engine ticks on the way.
    void Until(int64_t t)
    {
        while (NextTickMs <= t)
        {
            NowMs = NextTickMs;
            NextTickMs += 100;
            if (Tick) Tick();
        }
        NowMs = std::max(NowMs, t);
    }

    ZelmResult OpenPort()
    {
        Open = !Gone;
        PortLost = false;
        return Gone ? MB_CANT_OPEN_COMM_PORT : MB_NO_ERROR;
    }

    ZelmResult Exchange(int16_t slave, uint16_t address, uint16_t count, uint16_t* values)
    {
        if (!Open) return MB_COMM_PORT_NOT_OPEN;
        if (Gone)
        {
            PortLost = true; // a hung-up device ends the wait at once
            return MB_RECEIVE_TIMEOUT;
        }
        Fault fault = slave == 1 || slave == 2 ? Faults[slave] : Fault::Silent;
        const bool estop =
            slave == 1 && values != nullptr && address <= EStopRegister && EStopRegister < address + count;
        const int64_t start = NowMs;
        if (estop) EStopRequests.push_back(start);
        if (estop && FailOnce != Fault::None)
        {
            fault = FailOnce;
            FailOnce = Fault::None;
            FailedAtMs = start;
        }
        const auto failed = [&](ZelmResult result)
        {
            if (FailedAtMs == start) FailedTookMs = NowMs - start;
            return result;
        };
        switch (fault)
        {
        case Fault::Silent:
        case Fault::Late:
            Until(start + TimeoutMs);
            return failed(MB_RECEIVE_TIMEOUT);
        case Fault::Garbage:
            Until(start + ReplyMs);
            return failed(MB_CRC_ERROR);
        case Fault::Refuses:
            Until(start + ReplyMs);
            return MB_SLAVE_DEVICE_FAILURE;
        case Fault::Slow:
            Until(start + TimeoutMs - 10);
            break;
        case Fault::None:
            Until(start + ReplyMs);
            break;
        }
        if (values == nullptr) return MB_NO_ERROR;
        for (uint16_t i = 0; i < count; ++i)
        {
            const int a = address + i;
            const bool pressed = slave == 1 && a == EStopRegister && start >= PressFrom && start < PressTo;
            values[i] = static_cast<uint16_t>(pressed ? 0 : 1000 + a);
        }
        if (slave == 1 && address <= EStopRegister && EStopRegister < address + count)
            EStopSamples.push_back(start);
        return MB_NO_ERROR;
    }
};
SimLine* g_Line = nullptr;

ZelmResult Done16(int16_t)
{
    return MB_NO_ERROR;
}
ZelmResult SetPortOpen(int16_t open)
{
    if (open != 0) return g_Line->OpenPort();
    g_Line->Open = false;
    g_Line->PortLost = false;
    return MB_NO_ERROR;
}
ZelmResult SetCommPort(int16_t)
{
    return g_Line->OpenPort();
}
int16_t PortOpen()
{
    return g_Line->Open ? 1 : 0;
}
int16_t PortLost()
{
    return g_Line->Open && g_Line->PortLost ? 1 : 0;
}
int32_t OpenError()
{
    return g_Line->Gone ? ENOENT : 0;
}
ZelmResult Done32(int32_t)
{
    return MB_NO_ERROR;
}
int16_t One()
{
    return 1;
}
int32_t Rate()
{
    return 115200;
}
ZelmResult TakeTimeout(int16_t ms)
{
    g_Line->TimeoutMs = ms;
    return MB_NO_ERROR;
}
ZelmResult Read(int16_t slave, uint16_t address, uint16_t count, uint16_t* values)
{
    return g_Line->Exchange(slave, address, count, values);
}
ZelmResult WriteOne(int16_t slave, uint16_t address, uint16_t)
{
    return g_Line->Exchange(slave, address, 0, nullptr);
}
ZelmResult WriteMany(int16_t slave, uint16_t address, uint16_t, const uint16_t*)
{
    return g_Line->Exchange(slave, address, 0, nullptr);
}
ZelmResult ReportId(int16_t slave, uint16_t*, uint16_t*)
{
    return g_Line->Exchange(slave, 0, 0, nullptr);
}

const ZelmFunctions& SimZelm()
{
    static const ZelmFunctions functions = {
        .SetPortOpen = SetPortOpen,
        .GetPortOpen = PortOpen,
        .SetCommPort = SetCommPort,
        .GetCommPort = One,
        .SetBaudRate = Done32,
        .GetBaudRate = Rate,
        .SetParity = Done16,
        .GetParity = One,
        .SetRTSControl = Done16,
        .SetDataBits = Done16,
        .GetDataBits = One,
        .SetStopBits = Done16,
        .GetStopBits = One,
        .SetRcvTimeout = TakeTimeout,
        .MbReadHoldingRegs = Read,
        .MbReadInputRegs = Read,
        .MbPresetSingleReg = WriteOne,
        .MbPresetMultipleRegs = WriteMany,
        .MbReadCoilStatus = Read,
        .MbReadInputStatus = Read,
        .MbForceSingleCoil = WriteOne,
        .MbForceMultipleCoils = WriteMany,
        .MbReportSlaveID = ReportId,
        .EndWaits = nullptr,
        .PortLost = PortLost,
        .OpenError = OpenError,
        .LateReply = nullptr, // a late reply is no matter of the played line's
    };
    return functions;
}

// Four blocks: slave 1's registers 0-3 into words 0-3, slave 2's into 64-67, output words to
// registers 20 of slave 1 and 30 of slave 2, at hertz.
std::map<std::string, int> FourBlocks(int timeoutMs, int hertz)
{
    return {
        {"Preferences/TIMEOUT", timeoutMs}, {"Preferences/Hertz", hertz},   {"ModBus/OnOff", 1},
        {"Preferences/AutoOn1", 1},         {"Preferences/AutoType1", 1},   {"Preferences/AutoSlave1", 1},
        {"Preferences/AutoEnd1", 4},        {"Preferences/AutoOn2", 1},     {"Preferences/AutoType2", 1},
        {"Preferences/AutoSlave2", 2},      {"Preferences/AutoEnd2", 4},    {"Preferences/AutoOn3", 1},
        {"Preferences/AutoSlave3", 1},      {"Preferences/AutoStart3", 20}, {"Preferences/AutoEnd3", 2},
        {"Preferences/AutoOn4", 1},         {"Preferences/AutoSlave4", 2},  {"Preferences/AutoStart4", 30},
        {"Preferences/AutoEnd4", 2},
    };
}

// The played line, made before the machine that talks over it.
struct PlayedLine
{
    SimLine line;
    PlayedLine() { g_Line = &line; }
    ~PlayedLine() { g_Line = nullptr; }
};

// The machine and its Modbus on the played line.
struct SimMachine : PlayedLine, devices_test::EStopMachine
{
    // hertz: the four-block poll's rate; refresh: the E-stop's transfer's (the others every 50 ms).
    SimMachine(bool configuredTransfers, int timeoutMs, int hertz = 20, int refresh = 25)
        : EStopMachine(SimZelm(), configuredTransfers, FourBlocks(timeoutMs, hertz),
                       [this] { return line.NowMs; })
    {
        // The same in rows of the transfer table: reads of both slaves, then writes to both.
        Row(0, ModbusInputHolding, 1, 0, 4, refresh);
        Row(1, ModbusInputHolding, 2, 0, 4, 25);
        Row(2, ModbusOutputHolding, 1, 20, 2, 25);
        Row(3, ModbusOutputHolding, 2, 30, 2, 25);
        // The tick that raises the emergency: when, where X stood, what the status line said;
        // and, when asked, the operator's Reset three ticks later, while the line still waits.
        line.Tick = [this]
        {
            rig.Tick();
            if (!InEmergency()) EmergencyAtMs = Never;
            if (InEmergency() && EmergencyAtMs == Never)
            {
                EmergencyAtMs = line.NowMs;
                XAtEmergency = X();
                StatusAtEmergency = E().StatusLine();
            }
            if (ResetSoonAfter && EmergencyAtMs != Never && line.NowMs == EmergencyAtMs + 300)
            {
                E().Reset();
                ResetRefused = InEmergency() ? E().StatusLine() : std::string();
            }
        };
    }

    int64_t EmergencyAtMs = Never;
    // When the poll first knew its line lost, at the end of a pass.
    int64_t LineKnownLostAtMs = Never;
    int32_t XAtEmergency = 0;
    std::string StatusAtEmergency;
    bool ResetSoonAfter = false;
    std::string ResetRefused; // empty: Reset left the emergency

    int32_t X() { return E().Block.Axes[0].Position; }

    // The line runs to t: the poll's passes at its timer's rhythm, the ticks between them.
    void RunTo(int64_t t)
    {
        while (line.NowMs < t)
        {
            if (line.NowMs < due)
                line.Until(std::min(due, t));
            else
            {
                Pass([this] { return line.NowMs; });
                if (LineKnownLostAtMs == Never && !devices.ModbusLineLost().empty())
                    LineKnownLostAtMs = line.NowMs;
            }
        }
    }
    // Runs until the machine is in its emergency or t; when it came, or Never.
    int64_t RunToEmergency(int64_t t)
    {
        while (line.NowMs < t && EmergencyAtMs == Never)
            RunTo(line.NowMs + 10);
        return EmergencyAtMs;
    }
    // Reset once the E-stop reads again; false when it stayed refused.
    bool ResetWithin(int64_t ms)
    {
        const int64_t end = line.NowMs + ms;
        while (line.NowMs < end)
        {
            RunTo(line.NowMs + 50);
            E().Reset();
            RunTo(line.NowMs + 10);
            if (!InEmergency()) return true;
        }
        return false;
    }
};

struct Case
{
    Fault fault;
    int timeoutMs;
    int slave; // the one that fails: 1 carries the E-stop
    bool transfers;
};

std::string NameOf(const Case& c)
{
    return std::string(c.transfers ? "transfers" : "four blocks") + ", slave " + std::to_string(c.slave) +
           " " + NameOf(c.fault) + ", time-out " + std::to_string(c.timeoutMs) + " ms";
}

// What the case must do: the E-stop's word goes unread (and which text says so), or it stays read.
const char* UnreadText(const Case& c)
{
    const bool longWait = c.timeoutMs > int(MotionEngine::EStopReadBoundMs);
    if (c.slave == 2)
        return longWait && (c.fault == Fault::Silent || c.fault == Fault::Slow)
                   ? "Modbus read overdue: the E-stop input has not been read for 1 s"
                   : nullptr;
    switch (c.fault)
    {
    case Fault::Silent:
        return longWait ? "Modbus read overdue: the E-stop input has not been read for 1 s"
                        : "Modbus link lost: the E-stop input cannot be read";
    case Fault::Garbage:
        return "Modbus link lost: the E-stop input cannot be read";
    case Fault::Refuses:
        return c.transfers
                   ? "Modbus read refused: the E-stop input cannot be read (transfer 0: Slave Device "
                     "Failure, exception 4)"
                   : "Modbus read refused: the E-stop input cannot be read (block 1: Slave Device Failure, "
                     "exception 4)";
    case Fault::Slow:
        return longWait ? "Modbus read overdue: the E-stop input has not been read for 1 s" : nullptr;
    case Fault::Late:
    case Fault::None:
        break;
    }
    return nullptr;
}
} // namespace estop_sim

using namespace estop_sim;

// Every way a slave can fail, on the slave that carries the E-stop or on the other, at a time-out
// of 100 ms and of 30 s, in both Modbus modes, with X moving. Where the E-stop cannot be read
// the machine stops within about a second of the failure and stands, the status line says why,
// and Reset is refused until the E-stop is read again. Where it still can, the machine moves
// on, the E-stop is read at its normal rate, a press stops it within a pass and a tick, and a
// press of 100 ms is seen.
TEST(ModbusEStop, EveryFailureOfEitherSlaveStopsTheMachineWithinTheBoundOrLeavesTheEStopInForce)
{
    std::vector<Case> cases;
    for (const bool transfers : {false, true})
        for (const int slave : {1, 2})
            for (const int timeoutMs : {100, 30000})
                for (const Fault fault : {Fault::Silent, Fault::Garbage, Fault::Refuses, Fault::Slow})
                    cases.push_back({fault, timeoutMs, slave, transfers});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(NameOf(c));
        SimMachine m(c.transfers, c.timeoutMs);
        MotionEngine& e = m.E();
        // Both slaves answer: the E-stop is read at the poll's rate.
        m.RunTo(2000);
        ASSERT_FALSE(m.InEmergency()) << e.StatusLine();
        const size_t before = m.line.EStopSamples.size();
        m.RunTo(4000);
        const size_t normalRate = m.line.EStopSamples.size() - before; // reads in 2 s
        ASSERT_GE(normalRate, 30u);
        ASSERT_TRUE(e.ExecuteLine("G1 X100 F300", 0));
        m.RunTo(5000);
        ASSERT_GT(m.X(), 0) << "X moves";

        const int64_t failed = m.line.NowMs;
        m.line.Faults[c.slave] = c.fault;
        const char* unread = UnreadText(c);
        if (unread != nullptr)
        {
            m.ResetSoonAfter = true;
            const int64_t stopped = m.RunToEmergency(failed + 40000);
            ASSERT_NE(stopped, Never) << "no emergency";
            EXPECT_LE(stopped - failed, MotionEngine::EStopReadBoundMs + 200) << "the emergency came late";
            EXPECT_EQ(m.StatusAtEmergency, std::string(unread) + ". Press Reset to Continue.");
            m.RunTo(std::max(m.line.NowMs, stopped + 1000));
            EXPECT_EQ(m.X(), m.XAtEmergency) << "X moved after the emergency";
            EXPECT_LT(m.X(), 100 * 100) << "stopped short of its end";
            EXPECT_EQ(m.ResetRefused.rfind("Reset refused: ", 0), 0u)
                << "Reset while the E-stop is not read: " << m.ResetRefused;
            m.ResetSoonAfter = false;

            // The slave answers again: Reset leaves the emergency once the E-stop has been read,
            // after the wait under way on the line.
            m.line.Faults[c.slave] = Fault::None;
            EXPECT_TRUE(m.ResetWithin(c.timeoutMs + 3000)) << e.StatusLine();
            continue;
        }

        // The E-stop is still read, at the rate it was while both slaves answered, unless a
        // slave answers so slowly that its replies fill the line.
        const bool slow = c.fault == Fault::Slow;
        m.RunTo(failed + 1000); // the slave's first failures, before it waits
        const size_t atFailure = m.line.EStopSamples.size();
        m.RunTo(failed + 3000);
        EXPECT_FALSE(m.InEmergency()) << e.StatusLine();
        if (!slow)
        {
            EXPECT_GE(m.line.EStopSamples.size() - atFailure, normalRate * 8 / 10)
                << "the answering slave slowed";
        }

        // Pressed and held: the machine stops within a pass and a tick, and stands.
        const int64_t pressed = m.line.NowMs;
        m.line.PressFrom = pressed;
        const int64_t stopped = m.RunToEmergency(pressed + 5000);
        ASSERT_NE(stopped, Never) << "the press was not seen";
        EXPECT_LE(stopped - pressed, slow ? 4 * c.timeoutMs : 250) << "the emergency came late";
        m.RunTo(m.line.NowMs + 1000);
        EXPECT_EQ(m.X(), m.XAtEmergency) << "X moved after the emergency";
        m.line.PressFrom = Never;
        ASSERT_TRUE(m.ResetWithin(2000)) << e.StatusLine();
        if (slow) continue; // replies that fill the line cannot catch every short press

        // Presses of 100 ms at twenty moments across the silent slave's retries: each one the
        // poll read stops the machine, and the poll reads all but those that fall wholly inside
        // a wait for the other slave.
        int seen = 0, read = 0;
        for (int i = 0; i < 20; ++i)
        {
            const int64_t from = m.line.NowMs + 237 + 31 * i;
            m.RunTo(from);
            const size_t samples = m.line.EStopSamples.size();
            m.line.PressFrom = from;
            m.line.PressTo = from + 100;
            m.RunTo(from + 100);
            const bool sampled =
                std::any_of(m.line.EStopSamples.begin() + long(samples), m.line.EStopSamples.end(),
                            [from](int64_t t) { return t >= from && t < from + 100; });
            m.RunTo(from + 300);
            read += sampled;
            seen += m.InEmergency();
            EXPECT_EQ(m.InEmergency(), sampled) << "the press at " << from;
            m.line.PressFrom = m.line.PressTo = Never;
            if (m.InEmergency())
            {
                ASSERT_TRUE(m.ResetWithin(2000)) << e.StatusLine();
            }
        }
        EXPECT_GE(seen, 18) << read << " of 20 read";
    }
}

// At the slowest rate the Modbus windows take for a read that carries the E-stop, one read of
// it that fails (its reply lost and waited out to a time-out of 100 or 300 ms, or garbled)
// stops nothing, wherever the poll's passes fall across the engine's ticks: the good read
// after it comes within the bound of the one before. At the rates the windows took before
// (Hertz 2, a refresh of 475 ms) the same failure put the next good read at or past the bound.
TEST(ModbusEStop, OneFailedReadAtTheSlowestRateTheWindowsTakeStopsNothing)
{
    struct Failure
    {
        Fault fault;
        int timeoutMs;
    };
    const Failure failures[] = {{Fault::Silent, 100}, {Fault::Silent, 300}, {Fault::Garbage, 100}};
    for (const bool transfers : {false, true})
        for (const bool slowest : {true, false})
        {
            // Hertz for the four blocks, the E-stop transfer's refresh for the transfers.
            const int hertz = slowest ? ModbusEStopSlowestHertz() : 2;
            const int refresh = slowest ? ModbusEStopSlowestRefreshMs() : 475;
            int64_t longest = 0; // the longest time from one good read to the next
            for (const Failure& f : failures)
                for (int phase = 0; phase < 8; ++phase)
                {
                    SCOPED_TRACE(
                        std::string(transfers ? "transfers" : "four blocks") + " at " +
                        (transfers ? std::to_string(refresh) + " ms" : std::to_string(hertz) + " Hz") + ", " +
                        NameOf(f.fault) + ", time-out " + std::to_string(f.timeoutMs) + " ms, phase " +
                        std::to_string(phase));
                    SimMachine m(transfers, f.timeoutMs, hertz, refresh);
                    m.due = 13 * phase; // the passes against the ticks
                    m.RunTo(2000);
                    ASSERT_FALSE(m.InEmergency()) << m.E().StatusLine();
                    ASSERT_TRUE(m.E().ExecuteLine("G1 X100 F300", 0));
                    m.RunTo(3000);
                    m.line.FailOnce = f.fault;
                    m.RunTo(6000);
                    ASSERT_EQ(m.line.FailOnce, Fault::None) << "no read failed";
                    const std::vector<int64_t>& at = m.line.EStopSamples;
                    for (size_t i = 1; i < at.size(); ++i)
                        longest = std::max(longest, at[i] - at[i - 1]);
                    if (slowest)
                    {
                        EXPECT_FALSE(m.InEmergency()) << m.E().StatusLine();
                    }
                }
            // A good read resets the E-stop's age once its reply is in.
            const int64_t age = longest + SimLine::ReplyMs;
            if (slowest)
            {
                EXPECT_LE(age, MotionEngine::EStopReadBoundMs);
            }
            else
            {
                EXPECT_GT(age, MotionEngine::EStopReadBoundMs) << "the rate the windows took before";
            }
        }
}

// The ways the E-stop's read fails once, or its line goes.
enum class Way
{
    LineLost,  // the device behind the port goes and its port cannot be opened again
    ReplyLost, // the slave answers nothing: the master waits out its time-out
    Garbled,   // the reply does not check
    Late,      // the reply comes after the time-out
};
const char* NameOf(Way w)
{
    const char* names[] = {"line lost", "reply lost", "garbled", "late"};
    return names[int(w)];
}

// Every way a read of the E-stop fails or its line goes, in both modes, at the slowest rate the
// windows take and at a normal one, at time-outs of 100, 300 and 600 ms (the longest the grid
// leaves room for at the slowest rate), with the poll's passes at four places against the
// engine's ticks. Judged by the slave's log and the engine's ticks: a
// line that goes stops the machine in the first tick after the poll knows it lost, and Reset
// leaves the emergency once it is back; one failed read stops nothing, and the read after it
// goes out one period after it (or, when the failed one took longer, as soon as the line is free,
// give or take the transfers ahead of it), the reads before it keeping the poll's grid exactly.
TEST(ModbusEStop, ALostLineStopsAtOnceAndOneFailedReadAtAnyRateStopsNothing)
{
    for (const bool transfers : {false, true})
        for (const Way way : {Way::LineLost, Way::ReplyLost, Way::Garbled, Way::Late})
            for (const bool slowest : {true, false})
                for (const int timeoutMs : {100, 300, 600})
                    for (int phase = 0; phase < 4; ++phase)
                    {
                        const int hertz = slowest ? ModbusEStopSlowestHertz() : 20;
                        const int refresh = slowest ? ModbusEStopSlowestRefreshMs() : 25;
                        const int64_t period =
                            transfers ? ModbusTransferPeriodMs(refresh) : ModbusStatusPeriodMs(hertz);
                        SCOPED_TRACE(std::string(transfers ? "transfers" : "four blocks") + ", " +
                                     NameOf(way) + ", a read every " + std::to_string(period) +
                                     " ms, time-out " + std::to_string(timeoutMs) + " ms, phase " +
                                     std::to_string(phase));
                        SimMachine m(transfers, timeoutMs, hertz, refresh);
                        m.due = 29 * phase; // the passes against the ticks
                        m.RunTo(2000);
                        ASSERT_FALSE(m.InEmergency()) << m.E().StatusLine();
                        ASSERT_TRUE(m.E().ExecuteLine("G1 X100 F300", 0));
                        m.RunTo(3000);
                        const int64_t from = m.line.NowMs;
                        const size_t before = m.line.EStopRequests.size();

                        if (way == Way::LineLost)
                        {
                            m.line.Gone = true;
                            const int64_t stopped = m.RunToEmergency(from + 3000);
                            ASSERT_NE(m.LineKnownLostAtMs, Never) << "the poll did not know its line lost";
                            ASSERT_NE(stopped, Never) << "no emergency";
                            EXPECT_LE(m.LineKnownLostAtMs - from, period + 25)
                                << "the line was found gone late";
                            EXPECT_GE(stopped, m.LineKnownLostAtMs);
                            EXPECT_LE(stopped - m.LineKnownLostAtMs, 100)
                                << "not in the tick after it was known";
                            EXPECT_EQ(m.StatusAtEmergency.rfind("Modbus line lost: COM1 could not be opened: "
                                                                "there is no device at ",
                                                                0),
                                      0u)
                                << m.StatusAtEmergency;
                            m.RunTo(m.line.NowMs + 500);
                            EXPECT_EQ(m.X(), m.XAtEmergency) << "X moved after the emergency";
                            // Back: read again by itself, and Reset leaves the emergency.
                            m.line.Gone = false;
                            EXPECT_TRUE(m.ResetWithin(3000)) << m.E().StatusLine();
                            continue;
                        }

                        const Fault fault = way == Way::ReplyLost ? Fault::Silent
                                            : way == Way::Garbled ? Fault::Garbage
                                                                  : Fault::Late;
                        m.line.FailOnce = fault;
                        m.RunTo(from + 3000);
                        ASSERT_EQ(m.line.FailOnce, Fault::None) << "no read failed";
                        EXPECT_EQ(m.EmergencyAtMs, Never) << m.StatusAtEmergency;
                        // The slave's log: the reads keep the grid, and the retry comes on time.
                        const std::vector<int64_t>& at = m.line.EStopRequests;
                        const auto failed = std::find(at.begin(), at.end(), m.line.FailedAtMs);
                        ASSERT_NE(failed, at.end());
                        ASSERT_NE(failed + 1, at.end()) << "no read after the failed one";
                        for (auto i = at.begin() + long(before) + 1; i <= failed; ++i)
                            EXPECT_EQ(*i - *(i - 1), period) << "a read off the grid at " << *i;
                        const int64_t retry = failed[1] - failed[0];
                        EXPECT_GE(retry, std::min(period, m.line.FailedTookMs));
                        // The transfers ahead of it on the line may hold it a little.
                        EXPECT_LE(retry, std::max(period, m.line.FailedTookMs) + 3 * SimLine::ReplyMs)
                            << "the read after the failed one came late";
                        // What the engine judges by: no good read older than the bound.
                        EXPECT_LE(failed[1] + SimLine::ReplyMs - failed[-1], MotionEngine::EStopReadBoundMs);
                    }
}

// A loaded machine keeps the poll's thread from its timer now and then: passes begin up to 60 ms
// after they were due, longer than the configured-transfer poll's 25 ms period, and the pass
// after such a one follows at once to catch up (and may begin late as well). In both modes the
// E-stop's reads keep the grid of their period from the first read over two minutes: each comes
// its period after the one before, give or take how late its pass began, and never drifts off
// by whole periods of the timer.
TEST(ModbusEStop, TheReadsKeepTheirGridWhenPassesBeginLate)
{
    for (const bool transfers : {false, true})
    {
        SCOPED_TRACE(transfers ? "transfers" : "four blocks");
        const int hertz = ModbusEStopSlowestHertz();
        const int refresh = ModbusEStopSlowestRefreshMs();
        const int64_t period = transfers ? ModbusTransferPeriodMs(refresh) : ModbusStatusPeriodMs(hertz);
        constexpr int64_t MostLateMs = 60;
        SimMachine m(transfers, 100, hertz, refresh);
        m.RunTo(2000);
        const size_t from = m.line.EStopRequests.size();
        uint32_t random = 12345; // the same load every run
        while (m.line.NowMs < 122000)
        {
            if (m.line.NowMs < m.due)
            {
                m.line.Until(m.due);
                continue;
            }
            random = random * 1103515245u + 12345u;
            if ((random >> 16) % 4 == 0) m.line.Until(m.line.NowMs + (random >> 8) % (MostLateMs + 1));
            m.Pass([&m] { return m.line.NowMs; });
        }
        const std::vector<int64_t>& at = m.line.EStopRequests;
        ASSERT_GT(at.size(), from + 300);
        int64_t worst = 0;
        for (size_t i = from + 1; i < at.size(); ++i)
        {
            // Where the grid puts it: a whole number of periods after the first.
            const int64_t off = at[i] - at[from] - int64_t(i - from) * period;
            worst = std::max(worst, off < 0 ? -off : off);
            EXPECT_EQ((at[i] - at[i - 1] + period / 2) / period, 1)
                << "a read skipped or doubled at " << at[i];
        }
        // A pass may begin late, and so may the one that catches up after it.
        EXPECT_LE(worst, 2 * MostLateMs + 3 * SimLine::ReplyMs) << "the reads drifted off their grid";
    }
}
