// The key-commands pipe against a real server (socat listening on the socket): whole
// and split messages arrive in order and act on the engine as the table says; a server
// that goes away is tried again once a second.
#include "app/KeyCommands.h"
#include "engine/tests/RunRig.h"
#include "platform/core/KeyPipe.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

using namespace corvane;
using testing_support::RunRig;

namespace
{
// Polls cond for up to a generous bound; the bound is never what the test measures.
template <class F> bool Eventually(F cond)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

struct Message
{
    int32_t Command, Value;
};

std::string Bytes(int32_t command, int32_t value)
{
    std::string b(8, '\0');
    for (int i = 0; i < 4; ++i)
    {
        b[size_t(i)] = char((uint32_t(command) >> (8 * i)) & 0xFF);
        b[size_t(4 + i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
    }
    return b;
}

struct PipeRig
{
    PipeRig()
    {
        path = sockets.File("Vexa2KeyComms");
        server = ::popen(("exec socat -u STDIN UNIX-LISTEN:" + path).c_str(), "w");
        client = std::make_unique<platform::KeyPipeClient>(path,
                                                           [this](int32_t c, int32_t v)
                                                           {
                                                               std::lock_guard<std::mutex> hold(lock);
                                                               received.push_back({c, v});
                                                           });
        client->SetWaiter(
            [this](int ms)
            {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    waits.push_back(ms);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return true;
            });
        client->Start();
    }
    ~PipeRig()
    {
        client.reset();
        if (server) ::pclose(server);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), server), bytes.size());
        std::fflush(server);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return received.size();
    }
    // What the user-interface thread does with each message, in order.
    Message Serve(size_t i)
    {
        Message m;
        {
            std::lock_guard<std::mutex> hold(lock);
            m = received.at(i);
        }
        ServeKeyCommand(rig.E(), m.Command, m.Value,
                        [this](bool down, int key)
                        { keys.push_back((down ? "down " : "up ") + std::to_string(key)); });
        return m;
    }

    RunRig rig;
    testing_support::SocketFolder sockets; // short, however deep the checkout
    std::string path;
    FILE* server = nullptr;
    std::unique_ptr<platform::KeyPipeClient> client;
    std::mutex lock;
    std::vector<Message> received;
    std::vector<int> waits;
    std::vector<std::string> keys;
};
} // namespace

TEST(KeyPipe, MessagesFromARealServer)
{
    PipeRig p;
    ASSERT_NE(p.server, nullptr);
    ASSERT_TRUE(Eventually([&] { return p.client->Connections() == 1; }));
    DriverAxis* axes = p.rig.B().Axes;
    for (int a = 0; a < 6; ++a)
        p.rig.E().Homing.JogVelocity[a] = 4000;

    p.Send(Bytes(5, 1500)); // Z positive at full speed, whole
    const std::string split = Bytes(3, -250);
    p.Send(split.substr(0, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.Send(split.substr(3));
    p.Send(Bytes(3, 0) + Bytes(10, 1200) + Bytes(10, -5) + Bytes(1, 0x27) + Bytes(2, 0x27) + Bytes(9, 150));
    ASSERT_TRUE(Eventually([&] { return p.Count() == 8; }));

    p.Serve(0);
    EXPECT_EQ(axes[2].GeneratorActive.Load(), 1);
    EXPECT_EQ(axes[2].Direction.Load(), 0);
    EXPECT_EQ(axes[2].VelocityLimit, p.rig.E().Homing.JogVelocity[2]);
    const int32_t full = axes[2].TargetVelocity;
    EXPECT_GT(full, 0);

    p.rig.B().RunState = RunRunning; // X -250 during a run: nothing
    const Message m = p.Serve(1);
    EXPECT_EQ(m.Command, 3);
    EXPECT_EQ(m.Value, -250);
    EXPECT_EQ(axes[0].GeneratorActive.Load(), 0);
    p.rig.B().RunState = RunIdle;
    p.rig.E().JogAxisVelocity(0, 1, 0.25);
    EXPECT_EQ(axes[0].GeneratorActive.Load(), 1);
    p.Serve(2); // 0 stops
    EXPECT_EQ(axes[0].StopRequest.Load(), 1);

    // The rate is sent in tenths of a percent; the engine keeps the share of the jog velocity.
    p.Serve(3);
    EXPECT_DOUBLE_EQ(p.rig.E().Setup.JogSpeed, 1.0);
    EXPECT_DOUBLE_EQ(p.rig.E().DROs.GetDROValue(3), 100.0);
    // 0 % and below: the slowest rate the jog keys still move at, 0.1 %.
    p.Serve(4);
    EXPECT_DOUBLE_EQ(p.rig.E().DROs.GetDROValue(3), 0.1);
    EXPECT_GT(p.rig.E().Jog.SlowJogFraction(), 0.0);
    p.Serve(5);
    p.Serve(6);
    EXPECT_EQ(p.keys, (std::vector<std::string>{"down 39", "up 39"}));
    p.rig.E().OverMode2 = true;
    const double scale = p.rig.E().Planner.GetRequestedScale();
    p.Serve(7);
    EXPECT_EQ(p.rig.E().FeedOverride, 150.0);
    EXPECT_EQ(p.rig.E().Planner.GetRequestedScale(), scale);
}

// A server that goes away mid-message: the part is dropped, and the client tries again,
// waiting a second before each further attempt.
TEST(KeyPipe, ReconnectsOnceASecond)
{
    PipeRig p;
    ASSERT_TRUE(Eventually([&] { return p.client->Connections() == 1; }));
    p.Send(Bytes(9, 120).substr(0, 5));
    ::pclose(p.server);
    p.server = nullptr;
    const int before = p.client->ConnectAttempts();
    ASSERT_TRUE(Eventually([&] { return p.client->ConnectAttempts() >= before + 3; }));
    p.client->Stop();
    EXPECT_EQ(p.Count(), 0u);
    std::lock_guard<std::mutex> hold(p.lock);
    // Every failed attempt waited one second; the attempt right after the break did not.
    const int failed = p.client->ConnectAttempts() - p.client->Connections();
    EXPECT_EQ(int(p.waits.size()), failed);
    for (int ms : p.waits)
        EXPECT_EQ(ms, platform::KeyPipeClient::RetryMs);
}

// With "Debug This Run" on, a piped jog says so on the status line.
TEST(KeyPipe, PipedJogsSayDeroWhileDebugging)
{
    RunRig rig;
    for (const bool debug : {false, true})
    {
        rig.E().Run.DebugThisRun = debug;
        rig.E().SetStatus("before");
        ServeKeyCommand(rig.E(), 4, 300, nullptr);
        EXPECT_EQ(rig.E().StatusLine(), debug ? "Dero JogOn." : "before");
        ServeKeyCommand(rig.E(), 4, 0, nullptr);
        EXPECT_EQ(rig.E().StatusLine(), debug ? "Dero JogOff." : "before");
    }
}

// A path longer than a socket's may be is said once, and never tried.
TEST(KeyPipe, APathNoSocketCanHaveIsReportedOnce)
{
    const std::string path =
        "/tmp/" + std::string(platform::KeyPipeClient::MaxPathLength(), 'k') + "/Vexa2KeyComms";
    std::mutex lock;
    std::vector<std::string> reports;
    platform::KeyPipeClient client(path, nullptr);
    client.SetProblemReport(
        [&](const std::string& text)
        {
            std::lock_guard<std::mutex> hold(lock);
            reports.push_back(text);
        });
    client.Start();
    ASSERT_TRUE(Eventually(
        [&]
        {
            std::lock_guard<std::mutex> hold(lock);
            return !reports.empty();
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Stop();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(path), std::string::npos);
    EXPECT_EQ(client.ConnectAttempts(), 0);
}
