#include "platform/core/UiThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A user-interface thread of the test's own: a loop that runs what is handed over.
struct UiLoop
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool quit = false;
    std::thread thread{[this]
                       {
                           platform::SetUiThread();
                           std::unique_lock<std::mutex> l(lock);
                           while (!quit || !work.empty())
                           {
                               wake.wait(l, [this] { return quit || !work.empty(); });
                               while (!work.empty())
                               {
                                   auto job = std::move(work.front());
                                   work.pop_front();
                                   l.unlock();
                                   job();
                                   l.lock();
                               }
                           }
                       }};
    // Blocking carrier: queue the work, wait until it has run.
    void Carry(const std::function<void()>& job)
    {
        std::mutex doneLock;
        std::condition_variable doneWake;
        bool done = false;
        {
            std::lock_guard<std::mutex> l(lock);
            work.push_back(
                [&]
                {
                    job();
                    std::lock_guard<std::mutex> d(doneLock);
                    done = true;
                    doneWake.notify_one();
                });
        }
        wake.notify_one();
        std::unique_lock<std::mutex> d(doneLock);
        doneWake.wait(d, [&] { return done; });
    }
    // Non-waiting poster: queue the work and return.
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> l(lock);
            work.push_back(std::move(job));
        }
        wake.notify_one();
    }
    ~UiLoop()
    {
        {
            std::lock_guard<std::mutex> l(lock);
            quit = true;
        }
        wake.notify_one();
        thread.join();
    }
};
} // namespace

TEST(UiThread, WorkFromOtherThreadsRunsOnTheUiThreadAndWaits)
{
    EXPECT_TRUE(platform::OnUiThread()); // none named yet: every thread may run it
    std::thread::id ranOn;
    {
        UiLoop ui;
        platform::SetUiThreadCarrier([&ui](const std::function<void()>& job) { ui.Carry(job); });
        bool onUi = false;
        ui.Carry([&] { onUi = platform::OnUiThread(); }); // the loop names itself first
        EXPECT_TRUE(onUi);
        EXPECT_FALSE(platform::OnUiThread());
        int value = 0;
        platform::RunOnUiThread(
            [&]
            {
                ranOn = std::this_thread::get_id();
                value = 42;
            });
        EXPECT_EQ(value, 42); // it waited
        EXPECT_EQ(ranOn, ui.thread.get_id());
        // On the UI thread itself the work runs at once, with no hand-over to itself.
        ui.Carry([&] { platform::RunOnUiThread([&] { value = 7; }); });
        EXPECT_EQ(value, 7);
        platform::SetUiThreadCarrier(nullptr);
    }
    // Without a carrier the caller runs it.
    int direct = 0;
    platform::RunOnUiThread([&] { direct = 1; });
    EXPECT_EQ(direct, 1);
    platform::SetUiThread(); // leave the test's main thread as the UI thread
}

TEST(UiThread, PostedWorkRunsOnTheUiThreadWithoutTheCallerWaiting)
{
    {
        UiLoop ui;
        platform::SetUiThreadPoster([&ui](std::function<void()> job) { ui.Post(std::move(job)); });
        ui.Carry([] {}); // the loop names itself the UI thread
        // The posted work waits for the caller to release it, which happens only after
        // PostToUiThread has come back: with a waiting post it would give up unreleased.
        std::promise<void> released;
        std::shared_future<void> gate = released.get_future().share();
        std::promise<std::pair<bool, std::thread::id>> ranOn;
        platform::PostToUiThread(
            [gate, &ranOn]
            {
                const bool free = gate.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
                ranOn.set_value({free, std::this_thread::get_id()});
            });
        released.set_value();
        std::future<std::pair<bool, std::thread::id>> ran = ranOn.get_future();
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto [wasReleased, thread] = ran.get();
        EXPECT_TRUE(wasReleased);
        EXPECT_EQ(thread, ui.thread.get_id());
        // Posted from the UI thread itself it runs from the loop once its caller has
        // returned: a caller holding a lock never has the work (a box) run inside it.
        std::vector<int> order;
        ui.Carry(
            [&]
            {
                platform::PostToUiThread([&] { order.push_back(1); });
                order.push_back(2);
            });
        ui.Carry([] {}); // the loop has run what was posted before
        EXPECT_EQ(order, (std::vector<int>{2, 1}));
        platform::SetUiThreadPoster(nullptr);
    }
    // Without a poster the caller runs it.
    int direct = 0;
    platform::PostToUiThread([&] { direct = 1; });
    EXPECT_EQ(direct, 1);
    platform::SetUiThread();
}
