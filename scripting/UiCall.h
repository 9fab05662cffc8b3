#pragma once
// How a script thread (the runner, the macro pump, the edit threads) reaches the engine
// and the screens: the work is carried to the user-interface thread and the script
// thread waits for it. The user-interface thread never waits for a script thread:
// when a script is asked to stop while its call still waits in the queue, the call is
// dropped there and the script thread goes on without it, so nothing runs for a
// script after its Stop. Work the user-interface thread has begun is always waited
// for, as it may use the caller's values.

#include <functional>

namespace scripting
{

// Runs work on the user-interface thread and waits for it. stopRequested is asked
// while the work waits; once it answers true the work is dropped. Answers false when
// it was dropped. On the user-interface thread, or where none is named (headless
// tools and tests), the work runs at once on the caller's thread. An exception the
// work throws comes back to the caller.
bool RunForScript(const std::function<void()>& work, const std::function<bool()>& stopRequested);

} // namespace scripting
