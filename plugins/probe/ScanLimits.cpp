/*
 * Works out which numbers a scan setting may hold on the connected machine. ScanMachineOf turns
 * steps per unit and kernel frequency into each axis's reach, its step size and a top feed;
 * ScanFieldLimit makes a range with its wording from these, and TakeScanNumber tests typed text
 * against that range. Nothing is kept between calls, so a limit reflects the machine and settings
 * passed in.
 */
#include "ScanLimits.h"

#include "platform/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace probe
{

namespace
{
// The finest distance a probe line carries: its numbers have four decimals.
constexpr double LineResolution = 0.0001;
// The fastest kernel frequency the driver offers.
constexpr int FastestKernelHz = 100000;

// Zero, infinity and NaN all count as unknown; the sign is ignored.
bool Known(double steps)
{
    return std::fabs(steps) > 0 && std::isfinite(steps);
}

ScanLimit Between(double low, bool lowOpen, double high, const std::string& what = "a number")
{
    ScanLimit l;
    l.Low = low;
    l.LowOpen = lowOpen;
    l.High = high;
    l.Text = what +
             (lowOpen ? " above " + platform::LimitText(low) + " up to "
                      : " from " + platform::LimitText(low) + " to ") +
             platform::LimitText(high);
    return l;
}
} // namespace

ScanMachine ScanMachineOf(const double stepsPerUnit[3], int kernelHz)
{
    ScanMachine m{};
    double fewest = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a)
    {
        // An axis whose steps are not known yet has no step finer than a line carries.
        const double steps = Known(stepsPerUnit[a]) ? std::fabs(stepsPerUnit[a]) : 1.0;
        // The farthest distance whose steps fit a signed 32-bit count: 2000 steps per unit give
        // 1073741.8, floored to 1073741. A reach below 1 stays unrounded, as flooring would make
        // it 0.
        double reach = std::numeric_limits<int32_t>::max() / steps;
        if (reach >= 1) reach = std::floor(reach);
        m.Reach[a] = reach;
        m.Step[a] = Known(stepsPerUnit[a]) ? 1.0 / steps : 0.0;
        fewest = std::min(fewest, steps);
    }
    const int hz = kernelHz > 0 ? kernelHz : FastestKernelHz;
    // The axis with the fewest steps per unit allows the highest feed: 100000 Hz x 60 / 2000 =
    // 3000 units a minute.
    m.TopFeed = hz * 60.0 / fewest;
    m.TopFeedWhy =
        " (" + platform::LimitText(fewest) + " steps per unit at " + std::to_string(hz) + " steps a second)";
    return m;
}

ScanMachine ScanMachineOf(const ProbeHost& host)
{
    const double none[3] = {0, 0, 0};
    return ScanMachineOf(host.Engine ? host.Engine->StepsPerUnit : none, host.KernelHz());
}

ScanLimit ScanFieldLimit(const ScanMachine& m, ScanField f, const ProbeSettings& s)
{
    // The coarser of line resolution and motor step: at 2000 steps per unit, 0.0005 rather than
    // 0.0001.
    const double zStep = std::max(LineResolution, m.Step[2]);
    switch (f)
    {
    case ScanField::Length:
    case ScanField::Width:
    {
        const int a = f == ScanField::Length ? 0 : 1;
        return Between(std::max(LineResolution, m.Step[a]), false, m.Reach[a]);
    }
    case ScanField::Grid:
    {
        // One step on the coarser of X and Y, up to the larger size of the area.
        const double low = std::max({LineResolution, m.Step[0], m.Step[1]});
        double high = std::max(s.Length, s.Width);
        // Length and Width must be set before this; if they are unusable, the machine's reach
        // bounds the grid instead.
        if (!(high >= low) || !std::isfinite(high)) high = std::max(m.Reach[0], m.Reach[1]);
        return Between(low, false, high);
    }
    case ScanField::Depth:
    {
        ScanLimit l;
        l.Low = -m.Reach[2];
        l.High = 0;
        l.HighOpen = true;
        l.Text = "a number below 0, down to " + platform::LimitText(-m.Reach[2]);
        return l;
    }
    case ScanField::Clearance:
        return Between(zStep, false, m.Reach[2]);
    case ScanField::Feed:
    {
        ScanLimit l = Between(0, true, m.TopFeed);
        l.Text += m.TopFeedWhy;
        return l;
    }
    case ScanField::BallDiameter:
        return Between(0, false, std::min({m.Reach[0], m.Reach[1], m.Reach[2]}));
    case ScanField::StuckHeight:
        return Between(-m.Reach[2], false, m.Reach[2]);
    }
    return {};
}

// Leaves value untouched on failure.
bool TakeScanNumber(const std::string& text, const ScanLimit& limit, double& value)
{
    double v = 0;
    if (!platform::ParseTypedNumber(text, v) || !limit.Accepts(v)) return false;
    value = v;
    return true;
}

} // namespace probe
