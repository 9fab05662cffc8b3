#pragma once
// A script thread that can be joined with a time-out. Everything the thread's body
// uses must be held by the body itself (a shared state): a thread that did not end in
// time is let go, and must not find its owner gone.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace scripting
{

class WorkerThread
{
  public:
    WorkerThread() = default;
    ~WorkerThread() { Join(std::chrono::milliseconds(0)); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start(std::function<void()> body)
    {
        m_Done = std::make_shared<Done>();
        m_Thread = std::thread(
            [body = std::move(body), done = m_Done]
            {
                body();
                std::lock_guard lk(done->Lock);
                done->Over = true;
                done->Changed.notify_all();
            });
    }

    bool Started() const { return m_Thread.joinable(); }
    bool Finished() const
    {
        if (!m_Done) return true;
        std::lock_guard lk(m_Done->Lock);
        return m_Done->Over;
    }

    // Waits up to timeout for the body to end and joins the thread; a thread still
    // running then is let go (false).
    bool Join(std::chrono::milliseconds timeout)
    {
        if (!m_Thread.joinable()) return true;
        bool over = false;
        {
            std::unique_lock lk(m_Done->Lock);
            over = m_Done->Changed.wait_for(lk, timeout, [&] { return m_Done->Over; });
        }
        if (over)
            m_Thread.join();
        else
            m_Thread.detach();
        return over;
    }

  private:
    struct Done
    {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Over = false;
    };
    std::shared_ptr<Done> m_Done;
    std::thread m_Thread;
};

} // namespace scripting
