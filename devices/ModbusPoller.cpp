#include "devices/ModbusPoller.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The Modbus thread runs above every thread of normal priority, so that the E-stop it reads
// does not wait behind the machine's ordinary work however much of it there is: at the lowest
// real-time priority, where the system grants it (its transactions go higher still, Zelm raises
// them), else one step of niceness up; a user with the right to neither keeps the thread as it is.
void RaiseAboveNormal()
{
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0) return;
    const id_t thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) ::setpriority(PRIO_PROCESS, thread, nice - 1);
}
} // namespace

ModbusPoller::ModbusPoller(std::function<void()> pass, std::function<int()> periodMs, ModbusLineOwner* owner)
    : m_Pass(std::move(pass)), m_PeriodMs(std::move(periodMs)), m_Owner(owner)
{
}

ModbusPoller::~ModbusPoller() { Stop(); }

void ModbusPoller::Start(std::function<void()> first, bool timer)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Thread.joinable() || m_Ended) return;
    m_TimerOn = timer;
    m_Thread = std::thread([this, first = std::move(first)]() mutable { Loop(std::move(first)); });
    m_ThreadId = m_Thread.get_id();
}

void ModbusPoller::Stop(std::function<void()> last)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Thread.joinable()) return;
        m_Stop = true;
        m_Last = std::move(last);
    }
    m_Wake.notify_all();
    if (OnThread()) return; // the loop ends after this work; the owner joins it
    m_Thread.join();
}

bool ModbusPoller::OnThread() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Thread.joinable() && std::this_thread::get_id() == m_ThreadId;
}

bool ModbusPoller::Running() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Thread.joinable() && !m_Ended;
}

bool ModbusPoller::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Stop || m_Ended || !m_Thread.joinable()) return false;
        m_Work.push_back(std::move(work));
    }
    m_Wake.notify_all();
    return true;
}

void ModbusPoller::StartTimer()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_TimerOn = true;
        m_TimerRestart = true;
    }
    m_Wake.notify_all();
}

long ModbusPoller::Passes() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Passes;
}

void ModbusPoller::Loop(std::function<void()> first)
{
    using Clock = std::chrono::steady_clock;
    RaiseAboveNormal();
    if (first) first();
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_PeriodMs());
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;)
    {
        if (m_TimerRestart)
        {
            m_TimerRestart = false;
            lock.unlock();
            due = Clock::now() + std::chrono::milliseconds(m_PeriodMs());
            lock.lock();
        }
        if (m_Stop) break;
        if (!m_Work.empty())
        {
            std::function<void()> work = std::move(m_Work.front());
            m_Work.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (!m_TimerOn)
        {
            m_DueNs.store(0);
            m_Wake.wait(lock);
            continue;
        }
        m_DueNs.store(due.time_since_epoch().count());
        const Clock::time_point now = Clock::now();
        if (now < due)
        {
            m_Wake.wait_until(lock, due);
            continue;
        }
        // How late this pass begins: past the period, the machine kept the thread from running.
        m_DueNs.store(0);
        if (now - due >= std::chrono::milliseconds(m_PeriodMs()))
        {
            m_LateNs.store((now - due).count());
            m_LateAtNs.store(now.time_since_epoch().count());
        }
        lock.unlock();
        m_PassDueNs = due.time_since_epoch().count();
        m_Pass();
        m_PassDueNs = 0;
        const int period = m_PeriodMs();
        lock.lock();
        ++m_Passes;
        due = NextPassDue(due, Clock::now(), std::chrono::milliseconds(period < 1 ? 1 : period));
    }
    // Work handed over but not run: its callers get their futures broken, not a hang.
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_Work);
    std::function<void()> last = std::move(m_Last);
    m_Ended = true;
    lock.unlock();
    dropped.clear();
    if (last) last();
}

std::optional<int64_t> ModbusPoller::PassDueMs() const
{
    if (m_PassDueNs == 0 || !OnThread()) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(m_PassDueNs))
        .count();
}

int64_t ModbusPoller::LateMs() const
{
    static_assert(std::is_same_v<std::chrono::steady_clock::duration, std::chrono::nanoseconds>);
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t due = m_DueNs.load();
    const int64_t waiting = due != 0 && now > due ? now - due : 0;
    const int64_t recent = now - m_LateAtNs.load() < 2'000'000'000 ? m_LateNs.load() : 0;
    return std::max(waiting, recent) / 1'000'000;
}

std::string ModbusPoller::LineHolder() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Holders.empty() ? std::string() : m_Holders.back();
}

ModbusLineLoan::ModbusLineLoan(ModbusPoller& poller, std::string holder, bool closePort) : m_Poller(poller)
{
    {
        std::lock_guard<std::mutex> lock(poller.m_Lock);
        poller.m_Holders.push_back(std::move(holder));
        poller.m_TimerOn = false;
    }
    // A pass under way ends first: the window's own calls wait behind it.
    if (ModbusLineOwner* owner = poller.m_Owner)
        poller.Call(
            [owner, closePort]
            {
                owner->LendLine(closePort);
                return 0;
            });
}

ModbusLineLoan::~ModbusLineLoan()
{
    if (ModbusLineOwner* owner = m_Poller.m_Owner)
        m_Poller.Call(
            [owner]
            {
                owner->TakeLineBack();
                return 0;
            });
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_Poller.m_Lock);
        if (!m_Poller.m_Holders.empty()) m_Poller.m_Holders.pop_back();
        last = m_Poller.m_Holders.empty();
    }
    if (last) m_Poller.StartTimer();
}
