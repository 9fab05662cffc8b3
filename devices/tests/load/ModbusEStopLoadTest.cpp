// The E-stop read over Modbus as the program reads it, in real time with the machine loaded: the
// poll on its own thread, Zelm on a pseudo-terminal whose path the test names, a slave of the
// test's own on its far end that logs every request, the engine ticking every 100 ms on the
// test's thread, and three busy loops on every processor besides, started and stopped here (at
// the lowest priority where the slave cannot be given a real-time one, see BusyMachine).
// Slave 1 carries the E-stop (its holding register 2, active low, read with registers 0-3 into
// words 0-3); slave 2 is read and written beside it. Judged by the slave's log and the engine's
// ticks, never by the clock: a line that goes stops the machine in the tick that first knows it
// lost, and one read of the E-stop that fails (its reply lost, garbled or late) stops nothing.
#include "../DeviceTestPeers.h"
#include "../EStopMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using zelm_test::Bytes;
using zelm_test::FakeReply;
using zelm_test::FakeSlave;

constexpr int Com = 22;

// Three busy loops a processor for as long as it lives. The test's slave stands for a device of
// its own, which this machine's load does not slow: where it cannot be given a real-time
// priority, the loops run at the lowest priority (nice 19), so that they slow neither it nor,
// then, this program's own threads more than the machine's other work does.
class BusyMachine
{
  public:
    explicit BusyMachine(bool lowest)
    {
        const unsigned n = 3 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_Loops.emplace_back(
                [this, lowest]
                {
                    if (lowest) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
                    while (!m_Stop.load(std::memory_order_relaxed))
                    {
                    }
                });
    }
    ~BusyMachine()
    {
        m_Stop.store(true);
        for (std::thread& t : m_Loops)
            t.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

  private:
    std::atomic<bool> m_Stop{false};
    std::vector<std::thread> m_Loops;
};

// The ways one read of the E-stop fails, or its line goes.
enum class Way
{
    LineLost,  // the device goes and its path with it
    ReplyLost, // the slave answers nothing
    Garbled,   // the reply does not check
    Late,      // the reply comes 50 ms after the time-out
};
const char* NameOf(Way w)
{
    const char* names[] = {"line lost", "reply lost", "garbled", "late"};
    return names[int(w)];
}

bool IsEStopRead(const Bytes& r)
{
    return r.size() >= 6 && r[0] == 1 && r[1] == 3 && r[2] == 0 && r[3] == 0;
}

// Holding registers read as 1000 + their address, writes acknowledged; the next read of the
// E-stop fails once when told.
struct SlaveRules
{
    std::atomic<int> FailNext{-1}; // a Way, once
    int TimeoutMs = 100;
};
FakeSlave::Responder Answers(std::shared_ptr<SlaveRules> rules)
{
    return [rules](const Bytes& r)
    {
        FakeReply reply = devices_test::RegisterAnswer(r);
        const int way = IsEStopRead(r) ? rules->FailNext.exchange(-1) : -1;
        switch (way)
        {
        case int(Way::ReplyLost):
            reply.pieces.clear();
            break;
        case int(Way::Garbled):
            reply.pieces[0].back() ^= 0x5A;
            break;
        case int(Way::Late):
            reply.pieces.insert(reply.pieces.begin(), Bytes{});
            reply.pauseMs = rules->TimeoutMs + 50;
            break;
        default:
            break;
        }
        return reply;
    };
}

// A slave with these rules, as prompt as the system lets it be.
std::unique_ptr<FakeSlave> PromptSlave(const std::shared_ptr<SlaveRules>& rules)
{
    auto slave = std::make_unique<FakeSlave>(Answers(rules));
    slave->Prompt();
    return slave;
}

// The machine of one mode at one rate and time-out, on COM<Com> through a path the test points.
struct LoadedMachine
{
    std::shared_ptr<SlaveRules> rules = std::make_shared<SlaveRules>();
    std::unique_ptr<FakeSlave> slave = PromptSlave(rules);
    devices_test::PortLink port{Com, slave->Device()};
    std::unique_ptr<devices_test::EStopMachine> m;
    // Each tick: whether the machine was in its emergency, and whether the engine knew the line lost.
    struct Tick
    {
        bool Emergency = false;
        bool LineLost = false;
    };
    std::vector<Tick> ticks;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();

    LoadedMachine(bool transfers, bool slowest, int timeoutMs)
    {
        rules->TimeoutMs = timeoutMs;
        const int hertz = slowest ? ModbusEStopSlowestHertz() : 20;
        const int refresh = slowest ? ModbusEStopSlowestRefreshMs() : 25;
        const std::map<std::string, int> keys = {
            {"Preferences/ModPort", Com},
            {"Preferences/AutoBaud", 115200},
            {"Preferences/TIMEOUT", timeoutMs},
            {"Preferences/Hertz", hertz},
            {"ModBus/OnOff", 1},
            {"Preferences/AutoOn1", 1},
            {"Preferences/AutoType1", 1},
            {"Preferences/AutoSlave1", 1},
            {"Preferences/AutoEnd1", 4},
            {"Preferences/AutoOn2", 1},
            {"Preferences/AutoType2", 1},
            {"Preferences/AutoSlave2", 2},
            {"Preferences/AutoEnd2", 4},
            {"Preferences/AutoOn3", 1},
            {"Preferences/AutoSlave3", 2},
            {"Preferences/AutoStart3", 30},
            {"Preferences/AutoEnd3", 2},
        };
        m = std::make_unique<devices_test::EStopMachine>(devices_test::BuildZelm(), transfers, keys,
                                                         std::function<int64_t()>(),
                                                         [refresh](devices_test::EStopMachine& e)
                                                         {
                                                             e.Row(0, ModbusInputHolding, 1, 0, 4, refresh);
                                                             e.Row(1, ModbusInputHolding, 2, 0, 4, 25);
                                                             e.Row(2, ModbusOutputHolding, 2, 30, 2, 25);
                                                         });
    }
    ~LoadedMachine() { m.reset(); } // the poll ends before its line

    bool InEmergency() { return m->InEmergency(); }
    // One engine tick every 100 ms of real time, for ms or until done says so.
    void Run(int ms, const std::function<bool()>& done = {})
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            next += std::chrono::milliseconds(100);
            // A test thread kept from running ticks on from where it is, as the program's timer does.
            next = std::max(next, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
            m->rig.Tick();
            ticks.push_back({InEmergency(), !m->E().ModbusLineLost.empty()});
            if (done && done()) return;
        }
    }
    // Reset pressed every tick until the machine leaves its emergency; false when it did not
    // within ms.
    bool ResetWithin(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (InEmergency() && std::chrono::steady_clock::now() < end)
        {
            m->E().Reset();
            Run(100);
        }
        return !InEmergency();
    }
    // What the slave and the poll saw of the E-stop's last reads, for a failure's message: when
    // each request came (ms before now) and how long its answer took, and how the poll judges it.
    std::string Seen() const
    {
        const std::vector<Bytes> requests = slave->Requests();
        const std::vector<zelm_test::FakeExchange> exchanges = slave->Exchanges();
        const int64_t now = zelm_test::MonotonicUs();
        std::string text = "\nthe slave's last reads of the E-stop (came ms ago, answered after ms):";
        int shown = 0;
        for (size_t i = std::min(requests.size(), exchanges.size()); i-- > 0 && shown < 12;)
            if (IsEStopRead(requests[i]))
            {
                const zelm_test::FakeExchange& x = exchanges[i];
                char line[96];
                std::snprintf(line, sizeof line, " %.0f/%s", (now - x.firstByteUs) / 1000.0,
                              x.lastPieceUs == 0
                                  ? "none"
                                  : std::to_string((x.lastPieceUs - x.firstByteUs) / 1000).c_str());
                text += line;
                ++shown;
            }
        for (const ModbusWordRead& r : m->devices.ModbusInputReads(2))
            text += "\nthe poll: " + r.Where + " last read " + std::to_string(r.AgeMs) + " ms ago, " +
                    std::to_string(r.FailedInARow) + " failed since" +
                    (r.Failure.empty() ? "" : " (" + r.Failure + ")");
        return text;
    }
    size_t EStopReads() const
    {
        size_t n = 0;
        for (const Bytes& r : slave->Requests())
            n += IsEStopRead(r);
        return n;
    }
};

// Whether a slave's thread may run at a real-time priority here.
bool SlavesArePrompt()
{
    FakeSlave probe;
    return probe.Prompt();
}

void Sweep(bool transfers)
{
    BusyMachine load(!SlavesArePrompt());
    for (const Way way : {Way::LineLost, Way::ReplyLost, Way::Garbled, Way::Late})
        for (const bool slowest : {true, false})
            for (const int timeoutMs : {100, 300})
            {
                SCOPED_TRACE(std::string(transfers ? "transfers, " : "four blocks, ") + NameOf(way) + ", " +
                             (slowest ? "the slowest rate" : "a normal rate") + ", time-out " +
                             std::to_string(timeoutMs) + " ms");
                LoadedMachine lm(transfers, slowest, timeoutMs);
                // Read a while, out of any emergency the start left.
                lm.Run(1500);
                ASSERT_TRUE(lm.ResetWithin(5000)) << lm.m->E().StatusLine();
                lm.Run(500);
                ASSERT_FALSE(lm.InEmergency())
                    << "stopped while every request was answered: " << lm.m->E().StatusLine() << lm.Seen();
                const size_t from = lm.ticks.size();
                const size_t reads = lm.EStopReads();
                ASSERT_GT(reads, 0u);

                if (way == Way::LineLost)
                {
                    lm.slave->Unplug();
                    lm.port.PointAt("");
                    lm.Run(10000, [&] { return lm.ticks.back().LineLost; });
                    ASSERT_TRUE(lm.ticks.back().LineLost) << "the line was never known lost";
                    EXPECT_TRUE(lm.ticks.back().Emergency)
                        << "the tick that knew the line lost did not stop the machine: "
                        << lm.m->E().StatusLine();
                    // Back: read again by itself, and Reset leaves the emergency.
                    auto back = PromptSlave(lm.rules);
                    lm.port.PointAt(back->Device());
                    lm.slave = std::move(back);
                    EXPECT_TRUE(lm.ResetWithin(10000)) << lm.m->E().StatusLine();
                    continue;
                }

                lm.rules->FailNext = int(way);
                lm.Run(5000, [&] { return lm.rules->FailNext.load() < 0; });
                ASSERT_LT(lm.rules->FailNext.load(), 0) << "no read of the E-stop came to fail";
                const size_t failedAt = lm.EStopReads();
                // Well past the bound after the read before the failed one.
                lm.Run(1500);
                for (size_t i = from; i < lm.ticks.size(); ++i)
                    EXPECT_FALSE(lm.ticks[i].Emergency)
                        << "one failed read stopped the machine at tick " << i - from << ": "
                        << lm.m->E().StatusLine() << lm.Seen();
                EXPECT_GT(lm.EStopReads(), failedAt) << "no read of the E-stop after the failed one";
            }
}
} // namespace

TEST(ModbusEStopLoaded, FourBlocksALostLineStopsAtOnceAndOneFailedReadNever)
{
    Sweep(false);
}

TEST(ModbusEStopLoaded, TransfersALostLineStopsAtOnceAndOneFailedReadNever)
{
    Sweep(true);
}
