#pragma once
// The single-instance guard: an exclusive lock on a file of the given name under
// $XDG_RUNTIME_DIR (else /tmp). The lock lives until the process ends.

#include <string>

namespace platform
{

// The folder where per-user run-time files go.
std::string RuntimeFolder();

// True when this process now holds the lock; false when another process holds it.
// The file descriptor stays open for the life of the process.
bool AcquireInstanceLock(const std::string& name);

} // namespace platform
