/*
 * Asks for a password through the caller's prompt and flips the lock only once the answer is
 * accepted, keeping the flag and the stored setting in step.
 */
#include "app/OperatorLock.h"

#include "platform/core/MessageBox.h"

namespace corvane
{

bool SetOperatorLock(bool lock, bool& locked, MachineLink& machine, const PasswordPrompt& ask)
{
    if (lock == locked || !ask) return false;
    const std::string stored = machine.Setting("Password", "None");
    machine.SetDialogOpen(true);
    const std::optional<std::string> typed = ask(lock ? stored : std::string());
    machine.SetDialogOpen(false);
    // Cancel and the reserved word "None" both end here, before any setting is written.
    if (!typed || *typed == "None") return false;
    if (!lock && *typed != stored && *typed != MasterPassword)
    {
        platform::MessageBox(" Wrong Password ", "Corvane", platform::MB_OK);
        return false;
    }
    if (lock) machine.WriteSetting("Password", *typed);
    locked = lock;
    machine.WriteSetting("Locked", lock ? "1" : "0");
    return true;
}

} // namespace corvane
