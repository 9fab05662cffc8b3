#include "app/KeyCommands.h"

#include "engine/MotionEngine.h"

#include <algorithm>
#include <cstdlib>

namespace corvane
{
namespace
{
int16_t Low16(int32_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// A piped jog waits for a machine that is not running a program and has nothing queued;
// with a device plug-in in charge, also for the device to be idle.
bool JogMayStart(const MotionEngine& e)
{
    const int32_t state = e.Block.RunState;
    if (state == 1 || state == 3 || state == 5) return false;
    if (!RingEmpty(e.Block)) return false;
    return e.BuiltInDriver || e.DeviceIdle;
}
} // namespace

void ServeKeyCommand(MotionEngine& e, int32_t command, int32_t value,
                     const std::function<void(bool, int)>& key)
{
    switch (command)
    {
    case KeyCommandKeyDown:
    case KeyCommandKeyUp:
    {
        // The codes a piped key runs hand their lines in from outside the program's run.
        const MotionEngine::HandedLines pipe(MotionEngine::LineGiver::KeyPipe);
        if (key) key(command == KeyCommandKeyDown, value);
        return;
    }
    case KeyCommandOverride:
        e.SetFeedOverride(value);
        return;
    case KeyCommandSlowJog:
        // Tenths of a percent, never below the 0.1 % the rate keys stop at: at 0 % every
        // jog key would do nothing without a word.
        e.Jog.SetSlowJogPercent(std::clamp<int>(Low16(value), 1, 1000) / 10.0);
        return;
    case KeyCommandSpindle:
        // The commanded speed, which the speed macro asks of the spindle (GetRPM).
        e.Setup.SpindleSpeed = e.SpindleSpeedRequest = Low16(value);
        e.RunSpindleSpeedMacro();
        return;
    default:
        break;
    }
    if (command < KeyCommandJogX || command > KeyCommandJogC) return;
    if (!JogMayStart(e)) return;
    const int axis = command - KeyCommandJogX;
    const int speed = std::clamp<int>(Low16(value), -1000, 1000);
    if (speed == 0)
        e.JogOff(axis);
    else
        e.JogAxisVelocity(axis, speed > 0 ? 0 : 1, std::abs(speed) / 1000.0);
    if (e.Run.DebugThisRun) e.SetStatus(speed == 0 ? "Dero JogOff." : "Dero JogOn.");
}

} // namespace corvane
