#pragma once
// The hand-over to the user-interface thread. The engine, the interpreter and the
// command list belong to that thread; script, key-pipe and plug-in threads that call
// the engine's entry points have the call carried over and wait for it. The
// application installs the carrier (a blocking queued call into its event loop) and
// the poster (the same call without the wait); headless programs and tests that never
// name a UI thread run every call directly.

#include <functional>

namespace platform
{

// Makes the calling thread the user-interface thread.
void SetUiThread();
// True on the user-interface thread, and everywhere while none has been named.
bool OnUiThread();

// Runs work on the user-interface thread and returns when it has run. On that thread,
// or without an installed carrier, work runs at once on the caller's thread.
void RunOnUiThread(const std::function<void()>& work);

// For entry points that other threads call: when the caller is not on the
// user-interface thread and a carrier is installed, carries work over, waits and
// returns true (the entry point then returns); otherwise returns false at once and
// the entry point runs on the caller's thread.
bool CarryToUiThread(const std::function<void()>& work);

// The carrier: runs work on the user-interface thread and waits for it. It must not
// wait on anything the user-interface thread may be waiting for.
using UiThreadCarrier = std::function<void(const std::function<void()>& work)>;
UiThreadCarrier SetUiThreadCarrier(UiThreadCarrier carrier);

// Hands work to the user-interface thread and returns at once, without waiting for it
// to run: for threads that must never stand still on the user-interface thread, such
// as a serial port's event thread that raises a message box while the line runs on.
// Work posted on the user-interface thread itself runs later from its event loop, after
// the caller has returned. Without an installed poster (headless programs and tests)
// work runs at once on the caller's thread.
void PostToUiThread(std::function<void()> work);

// The poster: queues work for the user-interface thread (the application's queued
// call) and returns without waiting.
using UiThreadPoster = std::function<void(std::function<void()> work)>;
UiThreadPoster SetUiThreadPoster(UiThreadPoster poster);

} // namespace platform
