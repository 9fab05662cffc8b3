#include "scripting/UiCall.h"

#include "platform/core/UiThread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace scripting
{
namespace
{
// One carried call. The user-interface thread holds it by a shared pointer, so a
// dropped call it reaches later finds only its state, never the caller's values.
struct Carried
{
    enum class State
    {
        Queued,
        Running,
        Done,
        Dropped,
    };
    std::mutex Lock;
    std::condition_variable Changed;
    State Now = State::Queued;
    std::exception_ptr Thrown;
};

// How often a waiting script thread asks whether its script was stopped.
constexpr std::chrono::milliseconds StopPoll{5};
} // namespace

bool RunForScript(const std::function<void()>& work, const std::function<bool()>& stopRequested)
{
    if (platform::OnUiThread())
    {
        work();
        return true;
    }
    if (stopRequested && stopRequested()) return false;

    auto carried = std::make_shared<Carried>();
    const std::function<void()>* job = &work;
    const std::function<bool()>* stop = stopRequested ? &stopRequested : nullptr;
    platform::PostToUiThread(
        [carried, job, stop]
        {
            {
                std::lock_guard lk(carried->Lock);
                if (carried->Now == Carried::State::Dropped) return;
                // Stopped while the call waited its turn here (the engine stops a macro whose
                // feed it refused): the call is dropped, not run. The caller still waits, so
                // its predicate is there to ask.
                if (stop && (*stop)())
                {
                    carried->Now = Carried::State::Dropped;
                    carried->Changed.notify_all();
                    return;
                }
                carried->Now = Carried::State::Running;
            }
            std::exception_ptr thrown;
            try
            {
                (*job)();
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
            {
                std::lock_guard lk(carried->Lock);
                carried->Thrown = thrown;
                carried->Now = Carried::State::Done;
            }
            carried->Changed.notify_all();
        });

    std::unique_lock lk(carried->Lock);
    while (carried->Now != Carried::State::Done)
    {
        if (carried->Now == Carried::State::Dropped) return false;
        if (carried->Now == Carried::State::Queued && stopRequested && stopRequested())
        {
            carried->Now = Carried::State::Dropped;
            return false;
        }
        carried->Changed.wait_for(lk, StopPoll);
    }
    if (carried->Thrown) std::rethrow_exception(carried->Thrown);
    return true;
}

} // namespace scripting
