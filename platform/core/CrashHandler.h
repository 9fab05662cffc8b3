#pragma once
// The last word of a faulting process: a fatal-signal handler on its own stack
// that writes "Error found , Tuvo Code: <progress code>" to stderr and to the error
// log with async-signal-safe calls only, stops the motion, gives up the exclusive mode of
// the serial ports it holds and ends the process.
// The faulting instruction is never tried again.

#include <atomic>
#include <string>

namespace platform
{

// The progress code: long operations set it before each step so that a fault
// says where it happened.
extern std::atomic<int> ProgressCode;

inline void SetProgress(int code)
{
    ProgressCode.store(code, std::memory_order_relaxed);
}

// stopMotion must itself be async-signal-safe (plain stores into shared records).
void InstallCrashHandler(const std::string& errorLogPath, void (*stopMotion)());

// The text written for a progress code, without the line end (for tests).
std::string CrashText(int progressCode);

} // namespace platform
