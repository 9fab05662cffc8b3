#pragma once
// A machine moved by hand: the engine started on the virtual motion device with a
// manual clock, 800 steps per mm on every axis, X, Y and Z with home switches on
// driver port 1 that the reference moves search in the negative direction. Each
// tick runs the engine's tick and then a tenth of a second of the device's kernel
// periods, as the program's timer and the device's thread would.

#include "RunRig.h"

#include "platform/core/VirtualMotionDevice.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>

namespace testing_support
{
struct AxisRig
{
    static constexpr double Steps = 800.0;

    // Settings that differ from the rig's own, given as profile keys; folder, when given, is
    // the program folder.
    explicit AxisRig(std::initializer_list<std::pair<const char*, const char*>> settings = {},
                     const std::string& folder = {})
        : rig(
              RunRig::Driver::VirtualDevice, Steps,
              [&](XmlProfile& p)
              {
                  for (int a = 0; a < 6; ++a)
                  {
                      const std::string n = std::to_string(a);
                      p.WriteString("Preferences", "Steps" + n, "800");
                      p.WriteString("Preferences", "Vel" + n, "25");
                      p.WriteString("Preferences", "Acc" + n, "500");
                      p.WriteString("Preferences", "M" + n + "Neg", "1");
                  }
                  for (int a = 0; a < 3; ++a)
                  {
                      const std::string in = std::to_string(HomeInputOf(a));
                      p.WriteString("Preferences", "Input" + in + "Active", "1");
                      p.WriteString("Preferences", "Input" + in + "Port", "1");
                      p.WriteString("Preferences", "Input" + in + "Pin", std::to_string(10 + a));
                  }
                  p.WriteString("Preferences", "JogSpeed", "50");
                  for (const auto& [key, value] : settings)
                      p.WriteString("Preferences", key, value);
              },
              folder)
    {
        // The switches lie 2 mm below where the machine was switched on.
        for (int a = 0; a < 6; ++a)
            Device().HomeSwitch[a] = -1600;
    }

    MotionEngine& E() { return rig.E(); }
    DriverBlock& B() { return rig.B(); }
    platform::VirtualMotionDevice& Device() { return *rig.device; }
    int64_t PeriodsPerTick() { return Device().KernelFrequency() / 10; }

    void Tick()
    {
        E().Update();
        Device().Advance(PeriodsPerTick());
    }
    // The engine's tick, then the device's periods one by one, each seen by watch.
    void Tick(const std::function<void()>& watch)
    {
        E().Update();
        for (int64_t i = 0; i < PeriodsPerTick(); ++i)
        {
            Device().Advance(1);
            watch();
        }
    }
    // Ticks until done() holds; false when it did not within maxTicks.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 600)
    {
        for (int i = 0; i < maxTicks; ++i)
        {
            if (done()) return true;
            Tick();
        }
        return done();
    }
    // Everything at rest: no generator, nothing planned, nothing in the ring, no
    // resync or verification step outstanding.
    bool AtRest()
    {
        for (int a = 0; a < 6; ++a)
            if (B().Axes[a].GeneratorActive || B().Axes[a].Homing || B().Axes[a].HomingBackOff) return false;
        return rig.AtRest() && E().Commands.OpCount == 0 && E().Lines.Empty() && B().ResyncRequest == 0 &&
               !E().Homing.VerifyBusy();
    }
    bool Settle(int maxTicks = 600)
    {
        Tick();
        return TickUntil([&] { return AtRest(); }, maxTicks);
    }
    int32_t Count(int axis) { return B().Axes[axis].Position; }

    RunRig rig;
};
} // namespace testing_support
