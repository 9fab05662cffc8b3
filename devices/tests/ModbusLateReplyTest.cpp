// A reply that comes after its request's time-out, the whole way from the line to the machine, in
// real time: the poll on its own thread, Zelm on a pseudo-terminal, a slave of the test's own on
// its far end, the engine ticking every 100 ms on the test's thread. Slave 1 carries the E-stop
// (its holding register 2, active low: 0 is pressed) and marks its answers to the E-stop's read in
// register 3 (before the late one, the late one, after it), which the poll reads beside it.
// The slave answers one read of the E-stop 50 ms after the read's time-out, when, without the
// wait for it, the next read of the E-stop is already on the line; it answers that next read at
// once. Each of the two answers reads the E-stop pressed or not.
#include "DeviceTestPeers.h"
#include "EStopMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A named namespace: the test files are built as one unit.
namespace late_reply
{
using zelm_test::Bytes;
using zelm_test::FakeReply;
using zelm_test::FakeSlave;

constexpr int Com = 23;
constexpr uint16_t Released = 1002;
// Register 3 in the answers before the late one, in the late one, and in every one after it.
constexpr uint8_t BeforeMark = 1, LateMark = 2, AfterMark = 3;

bool IsEStopRead(const Bytes& r)
{
    return r.size() >= 6 && r[0] == 1 && r[1] == 3 && r[2] == 0 && r[3] == 0;
}

// What the slave does with the E-stop's reads.
struct Script
{
    enum Step
    {
        Plain,   // every answer at once, the E-stop released
        Armed,   // the next answer comes late
        LateOut, // the late answer is given; the next answer comes at once
        Done,
    };
    std::atomic<int> step{Plain};
    int TimeoutMs = 100;
    bool StalePressed = false; // the late answer reads the E-stop pressed
    bool FreshPressed = false; // the answer after it does
    std::atomic<int> served{0};
    std::atomic<int> lateNumber{0}; // the late answer's place among the E-stop's answers
    std::atomic<int> freshNumber{0};
};

FakeSlave::Responder Answers(std::shared_ptr<Script> script)
{
    return [script](const Bytes& r)
    {
        if (!IsEStopRead(r)) return devices_test::RegisterAnswer(r);
        const int n = ++script->served;
        bool pressed = false;
        bool late = false;
        int step = script->step.load();
        if (step == Script::Armed)
        {
            late = true;
            pressed = script->StalePressed;
            script->lateNumber = n;
            script->step = Script::LateOut;
        }
        else if (step == Script::LateOut)
        {
            pressed = script->FreshPressed;
            script->freshNumber = n;
            script->step = Script::Done;
        }
        const uint16_t estop = pressed ? 0 : Released;
        const uint8_t mark = late                                             ? LateMark
                             : step == Script::Plain || step == Script::Armed ? BeforeMark
                                                                              : AfterMark;
        FakeReply reply{
            {zelm_test::WithCrc({1, 3, 8, 0x03, 0xE8, 0x03, 0xE9, static_cast<uint8_t>(estop >> 8),
                                 static_cast<uint8_t>(estop & 0xFF), 0, mark})}};
        if (late)
        {
            reply.pieces.insert(reply.pieces.begin(), Bytes{});
            reply.pauseMs = script->TimeoutMs + 50;
        }
        return reply;
    };
}

// One mode at one rate and time-out, on COM<Com>.
struct LateMachine
{
    std::shared_ptr<Script> script = std::make_shared<Script>();
    FakeSlave slave{Answers(script)};
    std::unique_ptr<devices_test::EStopMachine> m;
    struct Tick
    {
        int64_t AtUs = 0;
        bool Emergency = false;
    };
    std::vector<Tick> ticks;
    // What the poll took for register 3, looked at every millisecond: the four-block poll's input
    // image word 3, or the transfer's data word 3.
    std::atomic<bool> sampling{false};
    std::atomic<bool> sawLate{false};
    std::atomic<bool> sawAfter{false};
    std::thread sampler;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();

    LateMachine(bool transfers, bool slowest, int timeoutMs)
    {
        slave.Prompt();
        devices_test::PointComAt(Com, slave.Device());
        script->TimeoutMs = timeoutMs;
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
        };
        m = std::make_unique<devices_test::EStopMachine>(
            devices_test::BuildZelm(), transfers, keys, std::function<int64_t()>(),
            [refresh](devices_test::EStopMachine& e) { e.Row(0, ModbusInputHolding, 1, 0, 4, refresh); });
    }
    ~LateMachine()
    {
        StopSampling();
        m.reset(); // the poll ends before its line
    }
    void StartSampling(bool transfers)
    {
        sampling = true;
        sampler = std::thread(
            [this, transfers]
            {
                while (sampling.load())
                {
                    const int mark = transfers ? ModbusTable::Load(m->E().ModbusTransfers.Slot(0).Data[3])
                                               : m->E().IoImages.Input(3);
                    if (mark == LateMark) sawLate = true;
                    if (mark == AfterMark) sawAfter = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    void StopSampling()
    {
        sampling = false;
        if (sampler.joinable()) sampler.join();
    }

    bool InEmergency() { return m->InEmergency(); }
    // One engine tick every 100 ms of real time, for ms.
    void Run(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            next = std::max(next + std::chrono::milliseconds(100), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
            m->rig.Tick();
            ticks.push_back({zelm_test::MonotonicUs(), InEmergency()});
        }
    }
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
    // When the slave began to send its answer numbered n (0: not sent).
    int64_t SentUs(int n) const
    {
        const std::vector<Bytes> requests = slave.Requests();
        const std::vector<zelm_test::FakeExchange> exchanges = slave.Exchanges();
        int seen = 0;
        for (size_t i = 0; i < requests.size() && i < exchanges.size(); ++i)
            if (IsEStopRead(requests[i]) && ++seen == n) return exchanges[i].lastPieceUs;
        return 0;
    }
};
} // namespace late_reply

using namespace late_reply;

// Every combination of what the late answer and the one after it read, in both modes, at the
// slowest rate the windows take for an E-stop (its time-out 300 ms, so that the late answer meets
// the next read) and at a normal one (time-out 100 ms). Each press an answer carries stops the
// machine within the E-stop's bound, and the poll never takes the late answer for another read's:
// its mark never shows in what the poll read, the marks of the answers after it do.
TEST(ModbusLateReply, EveryPressAnAnswerCarriesStopsAndNoReadTakesAnotherReadsAnswer)
{
    for (const bool transfers : {false, true})
        for (const bool slowest : {true, false})
            for (const bool stalePressed : {false, true})
                for (const bool freshPressed : {false, true})
                {
                    const int timeoutMs = slowest ? 300 : 100;
                    SCOPED_TRACE(std::string(transfers ? "transfers, " : "four blocks, ") +
                                 (slowest ? "the slowest rate, " : "a normal rate, ") + "the late answer " +
                                 (stalePressed ? "pressed" : "released") + ", the next " +
                                 (freshPressed ? "pressed" : "released"));
                    LateMachine lm(transfers, slowest, timeoutMs);
                    lm.script->StalePressed = stalePressed;
                    lm.script->FreshPressed = freshPressed;
                    // Read a while, out of the emergency the start left.
                    lm.Run(1000);
                    ASSERT_TRUE(lm.ResetWithin(5000)) << lm.m->E().StatusLine();
                    lm.Run(500);
                    ASSERT_FALSE(lm.InEmergency()) << lm.m->E().StatusLine();
                    const size_t from = lm.ticks.size();

                    lm.StartSampling(transfers);
                    lm.script->step = Script::Armed;
                    for (int i = 0; i < 50 && lm.script->step.load() != Script::Done; ++i)
                        lm.Run(100);
                    ASSERT_EQ(lm.script->step.load(), Script::Done) << "the slave never answered late";
                    lm.Run(1500);

                    lm.StopSampling();
                    EXPECT_FALSE(lm.sawLate.load()) << "the late answer was taken for another read's";
                    EXPECT_TRUE(lm.sawAfter.load()) << "the answers after the late one were not taken";

                    if (!stalePressed && !freshPressed)
                    {
                        EXPECT_FALSE(lm.InEmergency()) << lm.m->E().StatusLine();
                        continue;
                    }
                    // The first press sent: the machine is in its emergency within the bound of it.
                    const int64_t pressedUs = lm.SentUs(stalePressed ? lm.script->lateNumber.load()
                                                                     : lm.script->freshNumber.load());
                    ASSERT_NE(pressedUs, 0);
                    int64_t stoppedUs = 0;
                    for (size_t i = from; i < lm.ticks.size() && stoppedUs == 0; ++i)
                        if (lm.ticks[i].Emergency) stoppedUs = lm.ticks[i].AtUs;
                    EXPECT_NE(stoppedUs, 0) << "the press was lost: " << lm.m->E().StatusLine();
                    if (stoppedUs == 0) continue;
                    EXPECT_LE(stoppedUs - pressedUs, ModbusEStopReadBoundMs * 1000)
                        << "the press stopped the machine late";
                }
}
