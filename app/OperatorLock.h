#pragma once
// The operator lock: keeps the machine's configuration from the menu while set. A
// password sets and releases it ("Password" of the profile, plain text, "None" for
// none); the master password always releases it; "Locked" keeps it over a restart.
// Cancel never locks or unlocks.

#include "app/MachineLink.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane
{

inline constexpr const char* MasterPassword = "Pelk7Worn";

// Asks for the password, starting with the given text; nullopt on Cancel.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& start)>;

// Sets or releases the lock; answers whether the state changed. `locked` is the view's
// flag, written back with "Locked" at each change.
bool SetOperatorLock(bool lock, bool& locked, MachineLink& machine, const PasswordPrompt& ask);

} // namespace corvane
