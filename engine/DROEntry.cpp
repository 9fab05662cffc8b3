// What the operator may type into a DRO on a screen, and the refusal of a number a DRO
// cannot take. The values a DRO takes are those of the window that sets the same thing, read
// from the same place (a row of the settings table, the tables' and the axes' limits), so a
// number typed into a DRO means what it means in the windows.

#include "engine/DROValues.h"

#include "engine/MotionEngine.h"
#include "engine/ToolTable.h"
#include "engine/ValueLimits.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace
{
const char* const Axes[6] = {"X", "Y", "Z", "A", "B", "C"};

// A value as the refusal names it: ten significant digits, so that a feed kept per second
// and shown per minute reads as it was typed.
std::string Shown(double v)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 10).ptr;
    return std::string(buffer, end);
}

EngineSetting AnyNumber()
{
    EngineSetting any;
    any.Type = SettingType::Real;
    return any;
}

// The limits of a setting of the table, by its key.
EngineSetting SettingRow(const char* key)
{
    const EngineSetting* row = FindEngineSetting(key);
    return row ? *row : AnyNumber();
}

// An offset, length or angle of the fixture and tool tables.
DROValues::Entry TableValue(std::string name, const char* table)
{
    return {std::move(name), true, ValueLimits(SettingType::Real, -TableValueLimit, TableValueLimit),
            std::string(" (as the ") + table + " table holds it)"};
}

DROValues::Entry Named(std::string name, EngineSetting takes = AnyNumber(), std::string why = {})
{
    return {std::move(name), true, std::move(takes), std::move(why)};
}

DROValues::Entry Shows(std::string name, std::string why = "this DRO shows it, typing does not set it.")
{
    return {std::move(name), false, AnyNumber(), std::move(why)};
}

std::string Numbered(const char* what, int n)
{
    return std::string(what) + " " + std::to_string(n);
}
} // namespace

DROValues::Entry DROValues::EntryOf(int n) const
{
    const MotionEngine& e = m_Engine;
    using T = SettingType;
    const auto axis = [](const char* what, int i) { return std::string(Axes[i]) + " " + what; };
    // A length of the tool in the spindle: with none there (tool 0) there is no length to set.
    const auto toolLength = [&](const char* name)
    {
        return e.Setup.SpindleTool == 0
                   ? Shows(name, "there is no tool in the spindle (tool 0) to set it of.")
                   : TableValue(name, "tool");
    };
    const auto position = [&](const char* what, int i, const char* window) {
        return Named(axis(what, i), AxisPositionLimits(e, i),
                     std::string(" (as the ") + window + " takes it)");
    };

    if (n >= 29 && n <= 31) return Named(Numbered("Encoder", n - 28));
    if (n >= 33 && n <= 38) return position("home position", n - 33, "homing window");
    if (n >= 47 && n <= 52) return TableValue(axis("fixture offset", n - 47), "fixture");
    if (n >= 59 && n <= 64) return Named(axis("scale", n - 59));
    if (n >= 83 && n <= 88) return Shows(std::string("Machine ") + Axes[n - 83]);
    if (n >= 150 && n <= 155) return position("soft maximum", n - 150, "homing window");
    if (n >= 156 && n <= 161) return position("soft minimum", n - 156, "homing window");
    if (n >= 190 && n <= 195) return position("G28 position", n - 190, "homing window");
    if (n >= 205 && n <= 207) return Named(axis("encoder", n - 205));
    if (n >= 800 && n <= 805)
    {
        // The DRO moves the work origin: what it takes is what keeps the offset it gives (the
        // axis' position less the value) within what the fixture table holds.
        const int i = n - 800;
        const double p = e.OriginAtMachinePosition(i);
        return Named(Axes[i], ValueLimits(T::Real, p - TableValueLimit, p + TableValueLimit),
                     " (the work offset it gives is held to " + platform::LimitText(TableValueLimit) +
                         " either way, as the fixture table holds it)");
    }
    if (n >= 806 && n <= 811) return Shows(axis("velocity", n - 806));
    if (n >= 830 && n <= 835) return TableValue(axis("work offset", n - 830), "fixture");
    if (n >= 836 && n <= 841) return Shows(axis("probe latch", n - 836));
    if (n >= 901 && n <= 963) return Shows(Numbered("Modbus word", n - 900));
    if (n >= 1000 && n <= 1254) return Named(Numbered("User DRO", n));

    switch (n)
    {
    case 1:
        return Named("Jog slide");
    case 3:
        return Named("Jog rate %", ValueLimits(T::Real, 0, 100, true));
    case 24:
        return Named("PWM base frequency");
    case 25:
        return Named("THC speed %", ValueLimits(T::Real, 5, 100));
    case 27:
        return Named("THC upper limit");
    case 39:
        return e.ExternalSpindleSpeed ? Named("Measured spindle speed") : Shows("Measured spindle speed");
    case 40:
        return Named(Numbered("DRO", n));
    case 41:
    case 108:
        return toolLength("Tool X offset");
    case 42:
    case 109:
    case 823:
        return toolLength("Tool height");
    case 43:
    case 105:
    case 822:
        return TableValue("Tool diameter", "tool");
    case 44:
    case 107:
        return TableValue("Tool tip radius", "tool");
    case 45:
        return Named("Offset option value");
    case 46:
        return Named("Fixture", ValueLimits(T::Int, 1, 253));
    case 54:
        return Named("Safe Z", AxisPositionLimits(e, 2), " (as the Safe Z window takes it)");
    case 56:
        return Named("Pulley", ValueLimits(T::Int, 1, 15));
    case 65:
        return Named("THC lower limit");
    case 66:
        return Named("Index angle", ValueLimits(T::Real, 0, 359));
    case 74:
        // On a lathe the override follows the spindle speed DRO: this one only shows it.
        return e.MillMachine ? Named("Spindle override %", ValueLimits(T::Real, 0, 1e300, true))
                             : Shows("Spindle override %");
    case 75:
        return Named("Tool-path value");
    case 76:
        return Named("Laser X grid");
    case 77:
        return Named("Laser Y grid");
    case 78:
        return Named("Repeats");
    case 79:
        return Named("Z inhibit step");
    case 80:
        return Named("Z inhibit depth", SettingRow("InhibitDepth"));
    case 82:
        return Named("Plunge limit %", ValueLimits(T::Real, 0, 100));
    case 89:
        return Named("Blend factor", BothLimits(SettingRow("BlendFactor"), ValueLimits(T::Real, 0, 180)));
    case 91:
        return Named("G73 pull-back", SettingRow("G73PullBack"));
    case 92:
        return Named("Lift angle");
    case 93:
        return Named("Lift level");
    case 97:
        return Named("CV feed rate");
    case 98:
        return Named("Feed increment", ValueLimits(T::Real, 0, 1e300, true));
    case 100:
        return Named("Encoder 4");
    case 101:
        return Named("Encoder 5");
    case 104:
        return Named("Rapid feed");
    case 106:
        return Named("Tool tip direction");
    case 110:
        return toolLength("Tool diameter wear");
    case 111:
        return toolLength("Tool height wear");
    case 112:
        return TableValue("Tool turret angle", "tool");
    case 116:
        return Named("Taper ratio");
    case 117:
        return Shows("Surface speed"); // the next tick works it out again
    case 118:
        return Named("Rotation angle");
    case 119:
        return Named("Laser A grid");
    case 120:
        return Named("Increment buffer");
    case 122:
        return Named("Bypass feed");
    case 123:
        return Named("Tool post offset");
    case 124:
    case 125:
    case 174:
        return Named("MPG velocity %");
    case 126:
        return Named("MPG feed");
    case 132:
        return Named("Spindle probe target");
    case 133:
        return Named("Look-ahead", BothLimits(SettingRow("LookAhead"), ValueLimits(T::Int, 1, 199)));
    case 162:
        return Named("Front/rear");
    case 168:
        return Named("Torch volts");
    case 175:
        return Named("Touch X");
    case 176:
        return Named("Touch Z");
    case 177:
        return Named("Pierce delay");
    case 202:
        // An override of no programmed speed is no override.
        return e.Setup.SpindleSpeed != 0.0
                   ? Named("Spindle speed with override", ValueLimits(T::Real, 0, 1e300))
                   : Shows("Spindle speed with override");
    case 203:
        return Named("Pulley reversed", ValueLimits(T::Int, 0, 1));
    case 217:
        return Named("Spindle delay", SettingRow("SpinDelayCW"));
    case 813:
        return Shows("Actual feed rate");
    case 814:
        return Shows("Run time");
    case 815:
        return Shows("Simulated run time");
    case 816:
        return Named("Current line", ValueLimits(T::Int, 0, std::max(e.Job.LastLine, 0)),
                     " (a line of the program loaded)");
    case 817:
    {
        // As the pulleys' window takes a speed; the pulley in force holds it to its own range.
        const EngineSetting pulley = SettingRow("SPEED1");
        return Named("Spindle speed", ValueLimits(T::Real, std::max(pulley.Low, 0.0), pulley.High));
    }
    case 818:
    {
        // No move goes faster than the fastest velocity a motor can be given.
        const EngineSetting velocity = SettingRow("Vel0");
        return Named("Feed rate", ValueLimits(T::Real, 0, velocity.High * 60, true), " per minute");
    }
    case 819:
        return Named("Motion mode");
    case 821:
        return Named("Feed override %", ValueLimits(T::Real, 0.01, e.MaxFeedOverride, false, true),
                     " (the machine's \"MaxFeedOverRide\" is the first it refuses)");
    case 824:
        return Named("Tool", ValueLimits(T::Int, 0, ToolTable::ToolCount - 1));
    case 825:
    case 826:
    case 827:
        return Named(std::string(Axes[n - 822]) + " radius");
    case 828:
        return Named("Jog increment", SettingRow("JogInc"));
    default:
        // Every other number reads a value of the machine that no typing sets.
        return Shows(Numbered("DRO", n));
    }
}

std::string DROValues::TypedRefusal(double value, int number) const
{
    const Entry entry = EntryOf(number);
    const std::string typed = Shown(value);
    if (!entry.Sets) return entry.Name + ": \"" + typed + "\" is not taken; " + entry.Why;
    if (entry.Takes.Accepts(value)) return {};
    return platform::RefusalText(entry.Name, typed, ValuesTaken(entry.Takes) + entry.Why) + " " + entry.Name +
           " stays " + Shown(GetDROValue(number)) + ".";
}

bool DROValues::EnterTyped(double value, int number)
{
    const std::string refusal = TypedRefusal(value, number);
    if (!refusal.empty())
    {
        m_Engine.SetStatus(refusal);
        return false;
    }
    SetDROValue(value, number);
    return true;
}
