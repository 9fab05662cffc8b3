#pragma once
// The single-instance guard: an exclusive lock on a file of the given name under
// $XDG_RUNTIME_DIR (else /tmp). The lock lives until it is released or the process ends.

#include <string>

namespace platform
{

// The folder where per-user run-time files go.
std::string RuntimeFolder();

// True when this process now holds the lock; false when another process holds it.
// The file descriptor stays open until ReleaseInstanceLock, or for the life of the process.
bool AcquireInstanceLock(const std::string& name);

// An orderly end gives the lock up and removes its file; a process that dies leaves the
// file, which the next start locks again.
void ReleaseInstanceLock(const std::string& name);

} // namespace platform
