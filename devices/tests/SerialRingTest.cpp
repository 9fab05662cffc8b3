// The servo ring: its frame check and byte filter fed directly, its watchdog on a held
// clock, and the whole conversation with a python3 ring of five drives behind socat.
#include "devices/SerialRing.h"

#include "DeviceTestPeers.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/UiThread.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace
{

using devices_test::WaitFor;
using Bytes = std::vector<uint8_t>;

// A ring without a port: requests are built and dropped by the closed port, replies are fed.
struct HeldRing
{
    std::atomic<int64_t> seconds{1000};
    std::mutex statusLock;
    std::vector<std::string> statuses;
    std::unique_ptr<SerialRing> ring;

    HeldRing()
    {
        SerialRing::Hooks hooks;
        hooks.ClockSeconds = [this] { return seconds.load(); };
        hooks.SetStatus = [this](const std::string& text)
        {
            std::lock_guard lock(statusLock);
            statuses.push_back(text);
        };
        hooks.Wait = [](int) {};
        ring = std::make_unique<SerialRing>(hooks);
    }
    void Feed(const Bytes& bytes) { ring->Receive(bytes.data(), static_cast<int>(bytes.size())); }
    void FeedByteByByte(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            ring->Receive(&b, 1);
    }
};

Bytes Reply(int drive, const std::string& payload, uint8_t status = 0x9B)
{
    Bytes b{static_cast<uint8_t>(0xC0 + drive)};
    for (char ch : payload)
        b.push_back(static_cast<uint8_t>(ch));
    b.push_back(status);
    b.push_back(0x98);
    return b;
}

TEST(SerialRing, FrameCheckAndByteFilter)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> deliveries; // after a ring of two was sized and reset
        const char* dataStatus;
        bool ringOk;
        const char* box; // the message box raised, or ""
    };
    const Case cases[] = {
        {"parameter error", {Reply(1, "5", 0x99)}, "Param Error or Hardware Error", true, ""},
        {"other status", {Reply(1, "5", 0x42)}, "Packet Fragmentation Error.", true, ""},
        {"lone frame end", {{0x98}}, "Packet Fragmentation Error.", true, ""},
        {"address outside the ring", {{0xD7, '1', 0x9B, 0x98}}, "", false, " Scrambled Message Recieved."},
        {"no frame end", {Bytes(255, '1'), {'1'}}, "", true, "Wrap Error..Too much Data!"},
        // A filtered byte drops the rest of its delivery: the end never arrives.
        {"filtered with the end", {{0xC1, '3', 0xFE, 0x9B, 0x98}}, "", true, ""},
        // One byte a delivery, the filtered one alone is lost and the frame still ends.
        {"filtered alone", {{0xC1}, {0xE4}, {'3'}, {0x9B}, {0x98}}, "Request Complete.", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        platform::ScriptedResponder boxes;
        HeldRing h;
        h.Feed({0xA2, 0x9B, 0x98});
        ASSERT_EQ(h.ring->Snapshot().DrivesLocated, 2);
        h.ring->ResetRing();
        h.Feed({0x9C, 0x20, 0x9B, 0x98}); // the reset came round; nothing waits any more
        h.ring->SecondTimer();            // "D" to drive 0 at once, drive 1 queued
        for (const Bytes& d : c.deliveries)
            h.Feed(d);
        const SerialRing::View v = h.ring->Snapshot();
        if (*c.dataStatus != 0)
        {
            EXPECT_EQ(v.DataStatus, c.dataStatus);
        }
        EXPECT_EQ(v.RingOk, c.ringOk);
        const std::vector<std::string> shown = boxes.Texts();
        EXPECT_EQ(shown, *c.box != 0 ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    }
}

TEST(SerialRing, RingSizeStatusWordsAndStoredValues)
{
    platform::ScriptedResponder boxes;
    HeldRing h;
    SerialRing& r = *h.ring;

    // No drive: every request is skipped and nothing is disabled.
    r.SecondTimer();
    EXPECT_EQ(r.Snapshot().Pending, 0);
    EXPECT_FALSE(r.AnyDriveDisabled());

    // A failed sizing still refreshes the two drives it named, then leaves none.
    h.Feed({0xA2, 0x41, 0x98});
    SerialRing::View v = r.Snapshot();
    EXPECT_EQ(v.DrivesLocated, 0);
    EXPECT_EQ(v.DataStatus, "Ring Initialization Error");
    EXPECT_EQ(v.Pending, 2 * 60 - 1); // the first went out at once
    r.ResetRing();
    h.Feed({0xA2, 0x9B, 0x98});
    h.Feed({0xA3, 0x9B, 0x98}); // three drives: a refresh of three more
    v = r.Snapshot();
    EXPECT_EQ(v.DrivesLocated, 3);
    EXPECT_TRUE(v.RingOk);
    EXPECT_EQ(v.DataStatus, "Ring Initialization Complete");
    const int queued = v.Pending;
    h.Feed({0xA3, 0x9B, 0x98}); // the same size again starts none
    EXPECT_EQ(r.Snapshot().Pending, queued);
    EXPECT_EQ(queued, 2 * 60 + 3 * 60 - 1);

    // Five drives refresh whole: 300 requests fit the queue.
    r.ResetRing();
    h.Feed({0x9C, 0x20, 0x9B, 0x98});
    h.Feed({0xA5, 0x9B, 0x98});
    EXPECT_EQ(r.Snapshot().Pending, 5 * 60 - 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // Status words, a parameter and the motion values, each as its request went out.
    r.ResetRing();
    h.Feed({0x9C, 0x20, 0x9B, 0x98});
    r.SecondTimer(); // "D" to drive 0 goes at once, the others wait
    h.Feed(Reply(0, "33"));
    r.QueueTimer(); // "D" to drive 1
    h.Feed(Reply(1, "161"));
    EXPECT_EQ(r.Drive(0).Status, 33u);
    EXPECT_TRUE(r.AnyDriveDisabled()); // bit 7 of drive 1
    EXPECT_TRUE(r.ClearAfterReset());
    EXPECT_FALSE(r.AnyDriveDisabled());
    EXPECT_EQ(r.Drive(0).Status, 0u);

    r.ResetRing();
    h.Feed({0x9C, 0x20, 0x9B, 0x98});
    r.SelectDrive(2);
    for (int i = 0; i < 12; ++i)
        r.ParameterUp(); // rows 1 to 12: none of them unused
    r.SetParameter(2.0); // "w12 256" at once, "z12" queued
    h.Feed(Reply(2, ""));
    r.QueueTimer();
    h.Feed(Reply(2, "640"));
    EXPECT_EQ(r.Drive(2).Parameters[12], 5.0);
    EXPECT_EQ(ServoParameterText(12, 5.0), "5.0000");
    EXPECT_EQ(ServoParameterText(10, 4000.9), "4000");

    // The motion poll: only with nothing pending after the status requests.
    r.ResetRing();
    h.Feed({0x9C, 0x20, 0x9B, 0x98});
    r.InitRing();       // goes at once: the ring frame is pending
    r.ClearShutdowns(); // five "b" wait behind it
    h.Feed({0xA5, 0x9B, 0x98}); // the same size: nothing pending, the queue still in use
    r.SecondTimer();            // "D" x5, then "p", "v", "L" to drive 2, all queued
    EXPECT_EQ(r.Snapshot().Pending, 5 + 5 + 3);
    for (int i = 0; i < 5 + 5; ++i)
    {
        r.QueueTimer();
        h.Feed(Reply(2, "7"));
    }
    r.QueueTimer();
    h.Feed(Reply(2, "1200 -5"));
    r.QueueTimer();
    h.Feed(Reply(2, "524288"));
    r.QueueTimer();
    h.Feed(Reply(2, "65536"));
    ServoDrive d = r.Drive(2);
    EXPECT_EQ(d.Position, 1200);
    EXPECT_EQ(d.FollowingError, -5);
    EXPECT_EQ(d.Velocity, 2.0);
    EXPECT_EQ(d.LValue, 1.0);
}

// A burst of one fault shows one box while the box waits on the user-interface thread, as
// it does in the program; the error log counts the repeats once the box is closed, and the
// next burst after it shows a box of its own.
TEST(SerialRing, ABurstOfOneFaultShowsOneBoxAndTheLogCountsTheRest)
{
    testing_support::TempFolder dir;
    const std::string before = platform::WorkingFolder();
    platform::SetWorkingFolder(dir.Path());
    platform::ResetErrorLog();
    std::vector<std::function<void()>> posted;
    const platform::UiThreadPoster previous = platform::SetUiThreadPoster(
        [&posted](std::function<void()> work) { posted.push_back(std::move(work)); });
    auto closeBoxes = [&posted]
    {
        std::vector<std::function<void()>> work;
        work.swap(posted);
        for (auto& w : work)
            w();
    };
    auto log = []
    {
        std::string text;
        platform::ReadFileWhole(platform::ErrorLogPath(), text);
        return text;
    };
    platform::ScriptedResponder boxes;
    HeldRing h;
    // The replies come on a thread of their own, as on the port's event thread; the test's
    // thread is the user-interface thread that shows the boxes.
    platform::SetUiThread();
    auto feed = [&h](std::vector<Bytes> deliveries)
    {
        std::thread port(
            [&h, &deliveries]
            {
                for (const Bytes& d : deliveries)
                    h.Feed(d);
            });
        port.join();
    };

    // Five drives: the first request goes at once and 299 wait. Sized again to four, the ring
    // asks for 240 more: 212 fill the queue's 511 places and 28 are refused.
    feed({{0xA5, 0x9B, 0x98}, {0xA4, 0x9B, 0x98}});
    EXPECT_EQ(h.ring->Snapshot().Pending, SerialRing::QueueSlots - 1);
    closeBoxes();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Too Many Messages. Buffer Overflow"});
    EXPECT_NE(
        log().find("---\"Too Many Messages. Buffer Overflow\" came 27 more times while its box was open"),
        std::string::npos)
        << log();

    // Scrambled replies come in a burst of their own; the overflow's box is closed, so the
    // next refused request shows one again.
    feed({{0xD7, '1', 0x9B, 0x98}, {0xD7, '1', 0x9B, 0x98}, {0xD7, '1', 0x9B, 0x98}, {0xA5, 0x9B, 0x98}});
    closeBoxes();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Too Many Messages. Buffer Overflow", " Scrambled Message Recieved.",
                                        "Too Many Messages. Buffer Overflow"}));
    EXPECT_NE(log().find("\" Scrambled Message Recieved.\" came 2 more times"), std::string::npos) << log();
    EXPECT_NE(log().find("Overflow\" came 299 more times"), std::string::npos) << log();

    platform::SetUiThreadPoster(previous);
    platform::SetWorkingFolder(before);
}

TEST(SerialRing, SilenceIsReportedAndTheNextDataRestoresTheLine)
{
    HeldRing h;
    SerialRing& r = *h.ring;
    h.Feed({0xA2, 0x9B, 0x98});
    h.seconds += 3;
    r.SecondTimer(); // three whole seconds are not more than three
    EXPECT_FALSE(r.Snapshot().CommLost);
    h.seconds += 1;
    r.SecondTimer();
    r.SecondTimer(); // reported at every tick
    SerialRing::View v = r.Snapshot();
    EXPECT_TRUE(v.CommLost);
    // The refresh that waited is gone; only the status requests sent since wait.
    EXPECT_EQ(v.Pending, 1);
    std::lock_guard lock(h.statusLock);
    EXPECT_EQ(h.statuses, (std::vector<std::string>{"Communications lost to Servos", "Communications lost to Servos"}));
}

TEST(SerialRing, TalksToARingOfFiveDrives)
{
    zelm_test::TempDir dir;
    devices_test::RingPeer peer(dir.Path(), 5, {33, 33, 33, 161, 33});
    ASSERT_TRUE(peer.Ready()) << peer.Problem();
    devices_test::PointComAt(7, peer.Near());

    platform::ScriptedResponder boxes;
    HeldRing h;
    SerialRing& r = *h.ring;
    r.Initialise(7, true);
    ASSERT_TRUE(r.Snapshot().PortOpen);
    // The queue runs while the test turns the 50 ms timer by hand.
    auto drain = [&r] { return devices_test::Drained(r); };
    ASSERT_TRUE(drain());
    SerialRing::View v = r.Snapshot();
    EXPECT_EQ(v.DrivesLocated, 5);
    EXPECT_TRUE(v.RingOk);
    EXPECT_EQ(r.Drive(4).Firmware, "FW4.2");
    EXPECT_EQ(r.Drive(1).Parameters[12], 2.0); // 256 / 128
    EXPECT_TRUE(r.AnyDriveDisabled());          // drive 3's bit 7
    EXPECT_TRUE(boxes.Texts().empty());

    ASSERT_TRUE(r.ClearAfterReset());
    ASSERT_TRUE(drain());
    r.SecondTimer();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(r.AnyDriveDisabled());
    EXPECT_EQ(r.Drive(3).Status, 33u);

    // Silence, then the line comes back with the next reply.
    h.seconds += 10;
    r.SecondTimer(); // lost; the status requests go out again
    ASSERT_TRUE(drain());
    {
        std::lock_guard lock(h.statusLock);
        EXPECT_EQ(h.statuses,
                  (std::vector<std::string>{"Communications lost to Servos", " Communications restored to servos"}));
    }

    r.SelectDrive(1);
    while (r.Snapshot().ParameterRow != 16)
        r.ParameterUp();
    r.SetParameter(0.5);
    ASSERT_TRUE(drain());
    EXPECT_EQ(r.Drive(1).Parameters[16], 0.5);

    const std::vector<std::string> sent = peer.Requests();
    int clears = 0;
    for (const std::string& s : sent)
        clears += s.size() >= 2 && s.substr(1) == " b";
    EXPECT_EQ(clears, 2 * 5);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "1 w16 2048");
    EXPECT_EQ(sent.back(), "1 z16");
    r.Stop();
}

} // namespace
