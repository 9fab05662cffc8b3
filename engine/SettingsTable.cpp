#include "engine/SettingsTable.h"

#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <type_traits>

namespace
{
using R = SettingReader;
using S = SettingSave;
using T = SettingType;

// The field a row fills, as a captureless function of the engine and the key's number.
// clang-format off
#define FIELD(expr) []([[maybe_unused]] MotionEngine& e, [[maybe_unused]] int n) -> SettingField { return &(expr); }
#define LOAD(body) [](MotionEngine& e, [[maybe_unused]] int n, [[maybe_unused]] const SettingValue& v) { body; }
#define SAVED(expr) []([[maybe_unused]] MotionEngine& e, [[maybe_unused]] int n) -> double { return (expr); }
// clang-format on

// A setting that names an output signal must be one of Output #1 .. #6.
int32_t RelayOutput(double value)
{
    return value >= 7 && value <= 12 ? static_cast<int32_t>(value) : 7;
}

// A colour as the profile stores it: hexadecimal digits, "0x" before them or not; the
// digits end at the first other character.
uint32_t HexColour(const std::string& text)
{
    std::string t = text;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    uint32_t v = 0;
    for (char c : t)
    {
        int d = c >= '0' && c <= '9'                     ? c - '0'
                : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                         : -1;
        if (d < 0) break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// A port or pin number of the I/O configuration: a byte in the driver block; a value outside
// 0..255 (a hand-edited profile) becomes 255, a port and a pin nothing serves, never a
// wrapped number that lands on a real pin.
uint8_t PortOrPin(double value)
{
    return value >= 0 && value <= 255 ? static_cast<uint8_t>(value) : 255;
}

// A parallel-port address; outside 0..0xFFFF the port's usual address stands in.
uint16_t PortAddress(double value, uint16_t usual)
{
    return value >= 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : usual;
}

// A length along an axis: no axis reaches further than its 32-bit step count does at one
// step per unit. (The dialogs hold a length to the axis' own reach.)
constexpr double AnyAxisReach = 2147483647;
// An angle of a cut's flank or chamfer from the axis: a right angle has no cut along it.
constexpr double FlankAngle = 89;

// Row builders: a row starts as a construction read that the shutdown does not write.
struct Row
{
    EngineSetting s;
    Row(const char* key, T type, const char* def, SettingField (*field)(MotionEngine&, int))
    {
        s.Key = key;
        s.Type = type;
        s.Default = def;
        s.Field = field;
    }
    Row& Range(int first, int count)
    {
        s.First = first;
        s.Count = count;
        return *this;
    }
    Row& ReadBy(R reader)
    {
        s.Reader = reader;
        return *this;
    }
    Row& Save(S group)
    {
        s.Save = group;
        return *this;
    }
    Row& Inch(const char* def)
    {
        s.InchDefault = def;
        return *this;
    }
    // The values the engine can use, from low to high.
    Row& Within(double low, double high)
    {
        s.Low = low;
        s.High = high;
        s.Limited = true;
        return *this;
    }
    // Above low (low itself refused) up to high.
    Row& Above(double low, double high)
    {
        Within(low, high);
        s.LowOpen = true;
        return *this;
    }
    Row& OnLoad(void (*load)(MotionEngine&, int, const SettingValue&))
    {
        s.Load = load;
        return *this;
    }
    Row& SavedAs(double (*saved)(MotionEngine&, int))
    {
        s.Saved = saved;
        return *this;
    }
    operator EngineSetting() const { return s; }
};

Row Flag(const char* key, const char* def, SettingField (*field)(MotionEngine&, int) = nullptr)
{
    return Row(key, T::Flag, def, field);
}
Row FlagInt(const char* key, const char* def, SettingField (*field)(MotionEngine&, int) = nullptr)
{
    return Row(key, T::FlagInt, def, field);
}
Row Int(const char* key, const char* def, SettingField (*field)(MotionEngine&, int) = nullptr)
{
    return Row(key, T::Int, def, field);
}
Row Real(const char* key, const char* def, SettingField (*field)(MotionEngine&, int) = nullptr)
{
    return Row(key, T::Real, def, field);
}
Row Text(const char* key, const char* def, SettingField (*field)(MotionEngine&, int) = nullptr)
{
    return Row(key, T::Text, def, field);
}

std::vector<EngineSetting> BuildTable()
{
    const S A = S::Always;
    const S B = S::Complete;
    // One setting a line.
    // clang-format off
    return {
        // -- Read by the construction, written back by the configuration pages and dialogs,
        //    or by nothing ("LastMode", "MaxFeedOverRide" come from outside the program) ----
        Int("Units", "0").OnLoad(LOAD(e.SetupUnits = e.ScrewMapUnits = static_cast<int>(v.Number))),
        // -- Read axis by axis by the motor-settings and jog-tuning loads, written by the
        //    motor tuning dialog; number 6 is the spindle's drive ----
        Real("Steps%d", "1000.0|1000.0|1000.0|1000.0|1000.0|1000.0|10.0").Range(0, 7).ReadBy(R::Motors)
            .Above(0, 1e9),
        Real("Vel%d", "2.0|2.0|2.0|2.0|2.0|2.0|2000.0").Range(0, 7).ReadBy(R::Motors).Above(0, 1e7),
        Real("Acc%d", "4.0").Range(0, 7).ReadBy(R::Motors).Above(0, 1e9),
        Text("LastMode", "Milling").OnLoad(LOAD({
            // exact: "milling" is a lathe
            e.MillMachine = v.Text == "Milling" ? 1 : 0;
            e.Setup.MillMode = e.MillMachine;
        })),
        Int("PathMode", "2", FIELD(e.Setup.PathMode)),
        Int("IJMode", "0", FIELD(e.Setup.ArcIncremental)),
        Flag("G92Off", "0", FIELD(e.Setup.ShiftOffAtEnd)),
        Flag("RadiusCompOff", "0", FIELD(e.Setup.CompOffAtEnd)),
        Flag("ToolOffsetOff", "0", FIELD(e.Setup.LengthOffAtEnd)),
        Flag("OriginsOff", "0", FIELD(e.Setup.OriginsOff)),
        Flag("OptStop", "1", FIELD(e.Setup.OptStop)),
        Flag("DwellinMilli", "0", FIELD(e.DwellInMilli)),
        Text("INIT", "G80", FIELD(e.ResetInitLine)),
        Flag("InitAllResets", "0", FIELD(e.InitAllResets)),
        Flag("ProgramSafe", "0", FIELD(e.Setup.ProgramSafe)),
        Flag("WarnOnReset", "1", FIELD(e.WarnOnReset)),
        Flag("PlasmaMode", "0", FIELD(e.Planning.PlasmaModeOn)),
        Flag("NoAngle", "1", FIELD(e.Planning.NoAngleOn)),
        Int("MaxFeedOverRide", "300", FIELD(e.MaxFeedOverride)),
        Flag("HotKeyCheck", "1", FIELD(e.Setup.HotKeyCheck)),
        Flag("AutoLimit", "0", FIELD(e.AutoLimit)),
        Int("DROPERSIST", "1", FIELD(e.DroPersist)),
        Flag("JogFollow", "0", FIELD(e.Setup.JogFollow)),
        Flag("Encoder%dActive", "0", FIELD(e.Block.EncoderChannels[n].Active)).Range(0, 7),
        Int("Encoder%dAPort", "0", FIELD(e.Block.EncoderChannels[n].APort)).Range(0, 7),
        Int("Encoder%dAPin", "0", FIELD(e.Block.EncoderChannels[n].APin)).Range(0, 7),
        Int("Encoder%dBPort", "0", FIELD(e.Block.EncoderChannels[n].BPort)).Range(0, 7),
        Int("Encoder%dBPin", "0", FIELD(e.Block.EncoderChannels[n].BPin)).Range(0, 7),
        // Counts per unit of an encoder (a negative count turns its sense), at most a billion.
        Real("Encoder%dCal", "1.0", FIELD(e.Encoders.CountsPerUnit[n])).Range(0, 7).Within(-1e9, 1e9),
        Int("Serial", "0", FIELD(e.SerialOn)),
        Int("SerialServo", "0", FIELD(e.SerialServo)),
        Flag("ModPlug", "0", FIELD(e.ModPlug)),
        Int("Debounce", "0", FIELD(e.Block.Debounce)).Within(0, 65535),
        Int("IndexDebounce", "0", FIELD(e.Block.IndexDebounce)).Within(0, 65535),
        Flag("MenuOff", "0", FIELD(e.MenuOff)),
        Flag("Sounds", "0", FIELD(e.Sounds)),
        Flag("Voices", "0", FIELD(e.Voices)),
        Flag("DROLOCK", "0", FIELD(e.DroLock)),
        // The tool-path boundary setting scripts read and set; the shutdown writes the
        // soft-limit box ("Boundries"), a different setting.
        Int("Boundry", "0", FIELD(e.Scripting.Boundry)),
        // Any non-zero distance mode is incremental.
        Int("DistanceMode", "0").OnLoad(LOAD(e.Setup.Incremental = v.Number != 0 ? 1 : 0)),

        // -- Read by the start-up, written back by the configuration pages and dialogs ----------
        FlagInt("MaxCL", "0", FIELD(e.Block.MaxCL)).ReadBy(R::StartUp),
        FlagInt("LCD", "0", FIELD(e.Block.LcdOn)).ReadBy(R::StartUp),
        Flag("AutoEStop", "0", FIELD(e.AutoEStop)).ReadBy(R::StartUp),
        Flag("AutoTurnOff", "0", FIELD(e.AutoTurnOff)).ReadBy(R::StartUp),
        // Set: tool changes are obeyed (the engine's flag says they are ignored).
        Flag("IGNORETOOL", "0").ReadBy(R::StartUp).OnLoad(LOAD(e.IgnoreToolChange = v.Number == 0)),
        Flag("ExcludeZ", "0", FIELD(e.Jog.ExcludeZ)).ReadBy(R::StartUp),
        // Key codes: a key's code with the Ctrl, Alt and Shift bits; 999 is no key.
        Int("DROHotKey", "999", FIELD(e.HotKeys[0])).ReadBy(R::StartUp).Within(0, 65535),
        Int("MDIHotKey", "999", FIELD(e.HotKeys[1])).ReadBy(R::StartUp).Within(0, 65535),
        Int("GCodeHotKey", "999", FIELD(e.HotKeys[2])).ReadBy(R::StartUp).Within(0, 65535),
        Int("ListKey", "999", FIELD(e.HotKeys[3])).ReadBy(R::StartUp).Within(0, 65535),
        Int("AxisKeys%d", "999", FIELD(e.AxisKeys[n])).Range(0, 12).ReadBy(R::StartUp).Within(0, 65535),
        Real("FeedRate", "10.0", FIELD(e.FeedRate)).ReadBy(R::StartUp),
        Text("ColorRef", "0x0000ff").ReadBy(R::StartUp).OnLoad(LOAD(e.ColourRef = HexColour(v.Text))),
        Text("ColorUnRef", "0x00ff00").ReadBy(R::StartUp).OnLoad(LOAD(e.ColourUnRef = HexColour(v.Text))),
        Text("ColorBac", "0x000000").ReadBy(R::StartUp).OnLoad(LOAD(e.ColourBack = HexColour(v.Text))),

        // -- The I/O configuration, read by its load; the ports-and-pins pages write it --------
        FlagInt("Motor%dActive", "0", FIELD(e.Block.Axes[n].Enabled)).Range(0, 7).ReadBy(R::StartUp),
        FlagInt("Motor%dDirNeg", "0", FIELD(e.Block.Axes[n].DirNeg)).Range(0, 7).ReadBy(R::StartUp),
        Int("Motor%dDirPort", "0", FIELD(e.Block.Axes[n].DirPort)).Range(0, 7).ReadBy(R::StartUp),
        Int("Motor%dDirPin", "0", FIELD(e.Block.Axes[n].DirPin)).Range(0, 7).ReadBy(R::StartUp),
        FlagInt("Motor%dStepNeg", "0", FIELD(e.Block.Axes[n].StepNeg)).Range(0, 7).ReadBy(R::StartUp),
        Int("Motor%dStepPort", "0", FIELD(e.Block.Axes[n].StepPort)).Range(0, 7).ReadBy(R::StartUp),
        Int("Motor%dStepPin", "0", FIELD(e.Block.Axes[n].StepPin)).Range(0, 7).ReadBy(R::StartUp),
        // In CPU clock cycles: a pulse of no length would lose steps.
        Int("DirPulse", "1000", FIELD(e.Block.DirPulse)).ReadBy(R::StartUp).Within(1, 2147483647),
        Int("PulseWidth", "1000", FIELD(e.Block.PulseWidth)).ReadBy(R::StartUp).Within(1, 2147483647),
        FlagInt("Port1On", "0", FIELD(e.Block.Port1On)).ReadBy(R::StartUp),
        FlagInt("Port2On", "0", FIELD(e.Block.Port2On)).ReadBy(R::StartUp),
        Int("Port1Add", "888").ReadBy(R::StartUp).OnLoad(LOAD(e.Block.Port1Address = PortAddress(v.Number, 888))),
        Int("Port2Add", "632").ReadBy(R::StartUp).OnLoad(LOAD(e.Block.Port2Address = PortAddress(v.Number, 632))),
        FlagInt("Input%dActive", "0", FIELD(e.Block.Inputs[n].Active)).Range(0, InputSignalCount).ReadBy(R::StartUp),
        Int("Input%dPort", "0").Range(0, InputSignalCount).ReadBy(R::StartUp)
            .OnLoad(LOAD(e.Block.Inputs[n].Port = PortOrPin(v.Number))),
        Int("Input%dPin", "0").Range(0, InputSignalCount).ReadBy(R::StartUp)
            .OnLoad(LOAD(e.Block.Inputs[n].Pin = PortOrPin(v.Number))),
        FlagInt("Input%dNeg", "0", FIELD(e.Block.Inputs[n].ActiveLow)).Range(0, InputSignalCount).ReadBy(R::StartUp),
        FlagInt("Input%dEmulated", "0", FIELD(e.Block.Inputs[n].Emulated)).Range(0, InputSignalCount).ReadBy(R::StartUp),
        Int("Input%dEmuKey", "0", FIELD(e.Block.Inputs[n].EmuKey)).Range(0, InputSignalCount).ReadBy(R::StartUp),
        FlagInt("Output%dActive", "0", FIELD(e.Block.Outputs[n].Active)).Range(0, OutputSignalCount).ReadBy(R::StartUp),
        Int("Output%dPort", "0").Range(0, OutputSignalCount).ReadBy(R::StartUp)
            .OnLoad(LOAD(e.Block.Outputs[n].Port = PortOrPin(v.Number))),
        Int("Output%dPin", "0").Range(0, OutputSignalCount).ReadBy(R::StartUp)
            .OnLoad(LOAD(e.Block.Outputs[n].Pin = PortOrPin(v.Number))),
        FlagInt("Output%dNeg", "0", FIELD(e.Block.Outputs[n].ActiveLow)).Range(0, OutputSignalCount).ReadBy(R::StartUp),
        // Slaving: "Slave0" .. "Slave2" for masters X, Y, Z; a value v below 3 makes axis
        // 3 + v follow that master. The reslave code (358) slaves them again from this.
        Int("Slave%d", "3").Range(0, 3).ReadBy(R::StartUp).OnLoad(LOAD({
            const int slave = static_cast<int>(v.Number);
            e.Modes.ConfiguredSlaves[n] = slave >= 0 && slave < 3 ? slave : 3;
            if (slave < 0 || slave >= 3) return;
            e.Block.Axes[3 + slave].Slaved = 1;
            e.Block.Axes[3 + slave].Master = n;
        })),

        // -- The first group: written by every save --------------------------------------------
        // The safe Z height, stored in the setup unit; the start-up reads it once more.
        Real("m_SafeZ", "0.0", FIELD(e.SafeZConfig))
            .Save(A)
            .OnLoad(LOAD(e.LoadSafeZHeight(v.Number)))
            .SavedAs(SAVED(e.ConfiguredSafeZHeight())),
        Flag("CVUseAngle", "0", FIELD(e.Planning.CVUseAngle)).Save(A),
        Real("CVDegrees", "0.0", FIELD(e.Planning.CVDegrees)).Within(0, 180).Save(A),
        Flag("ROTSOFT", "1", FIELD(e.RotSoft)).Save(A),
        Flag("PROBETLO", "0", FIELD(e.ProbeToolLengthOffset)).Save(A),
        Flag("SlaveHome", "0", FIELD(e.Homing.SlaveHome)).Save(A),
        Flag("JogHeat", "0", FIELD(e.Jog.JogHeat)).Save(A),
        Flag("KeyClick", "0", FIELD(e.KeyClick)).Save(A),
        Flag("THC5", "0", FIELD(e.Thc5)).Save(A),
        Int("SpinInc", "100", FIELD(e.SpinInc)).Within(0, 100000).Save(A),
        Flag("M30SpinOff", "1", FIELD(e.M30SpinOff)).Save(A),
        Flag("Boxed", "1", FIELD(e.Boxed)).Save(A),
        Flag("SafeZStop", "0", FIELD(e.SafeZStop)).Save(A),
        Int("SafeZType", "0", FIELD(e.SafeZType)).Save(A),
        Flag("UseDiam", "0", FIELD(e.UseDiam)).Save(A),
        Flag("ToolLines", "0", FIELD(e.ToolLines)).Save(A),
        Flag("NURBS", "1", FIELD(e.Planning.NurbsOn)).Save(A),
        Flag("ToolPersist", "0", FIELD(e.ToolPersist)).Save(A),
        Flag("KeepRef", "0", FIELD(e.KeepRef)).ReadBy(R::StartUp).Save(A),
        Flag("TurnRevArc", "1", FIELD(e.TurnRevArc)).Save(A),
        Flag("TORCHVON", "0", FIELD(e.TorchVoltsOn)).Save(A),
        Int("TORCHVOLTS", "0", FIELD(e.TorchVolts)).Save(A),
        Flag("HWSAFE", "1", FIELD(e.Homing.HomeSwitchSafe)).Save(A),
        Flag("ShortRot", "0", FIELD(e.ShortRot)).Save(A),
        Int("LookAhead", "20", FIELD(e.LookAhead)).Within(1, 100000).Save(A),
        Flag("WatchDog", "1", FIELD(e.WatchDog)).Save(A),
        Flag("Plane", "0", FIELD(e.PlaneView)).Save(A),
        Flag("MPG1", "0", FIELD(e.Encoders.Mpg1)).Save(A),
        Flag("MPG2", "0", FIELD(e.Encoders.Mpg2)).Save(A),
        Flag("HotKeysPersist", "0", FIELD(e.HotKeysPersist)).Save(A),
        FlagInt("HoldInput1", "0", FIELD(e.Block.HoldInput1)).ReadBy(R::StartUp).Save(A),
        Int("M3s", "0", FIELD(e.SpindleStarts)).Save(A),
        Flag("HiRes", "0", FIELD(e.HiRes)).Save(A),
        Int("UseCR", "0", FIELD(e.UseCR)).Save(A),
        Text("DelinChar", "12", FIELD(e.DelinChar)).Save(A),
        Flag("PlasmaHome", "0", FIELD(e.PlasmaHome)).Save(A),
        Flag("Rot360", "0", FIELD(e.RotaryWrapA)).Save(A),
        Flag("Devoze", "0", FIELD(e.Devoze)).Save(A),
        Flag("UseSLS", "0", FIELD(e.UseSLS)).Save(A),
        // Read, then switched off by the construction: the engine always starts with the
        // UDP exchange off; the save keeps the state in force.
        Flag("UDP", "0", FIELD(e.UdpOn)).Save(A),
        Text("DROFont", "Arial", FIELD(e.DroFont)).Save(A),
        Text("LabelFont", "Arial", FIELD(e.LabelFont)).Save(A),
        Text("CodeFont", "Arial", FIELD(e.CodeFont)).Save(A),
        Text("ButtonFont", "Arial", FIELD(e.ButtonFont)).Save(A),

        // -- The second group: written by a complete save ----------------------------------------
        Real("Dist%d", "0.0", FIELD(e.Distance[n])).Range(0, 6).Save(B),
        Flag("OverMode2", "0", FIELD(e.OverMode2)).Save(B),
        Flag("BitPack1", "0", FIELD(e.BitPack1)).Save(B),
        Int("BitPack1Reg", "16", FIELD(e.BitPack1Reg)).Save(B),
        Flag("BitPackOut", "0", FIELD(e.BitPackOut)).Save(B),
        Int("BitPackOutReg", "16", FIELD(e.BitPackOutReg)).Save(B),
        // The serial monitor's line: a port and a rate as the serial output's.
        Int("LaserPort", "1", FIELD(e.LaserPort)).Within(1, 255).Save(B),
        Int("LaserBaud", "9600", FIELD(e.LaserBaud)).Within(50, 4000000).Save(B),
        Int("LaserStops", "1", FIELD(e.LaserStops)).Save(B),
        Int("LaserData", "1", FIELD(e.LaserData)).Save(B),
        Text("LaserInit", ">\n", FIELD(e.LaserInit)).Save(B),
        Text("LaserCommand", ">\n", FIELD(e.LaserCommand)).Save(B),
        Flag("MacroPump", "0", FIELD(e.MacroPump)).Save(B),
        Real("PierceDelay", "1.0", FIELD(e.PierceDelay)).Save(B),
        Real("VelPer1", "5.0", FIELD(e.Encoders.VelPer[0])).Save(B),
        Int("VelMode", "0", FIELD(e.Encoders.VelMode)).Save(B),
        Real("VelPer2", "5.0", FIELD(e.Encoders.VelPer[1])).Save(B),
        Real("VelPer3", "5.0", FIELD(e.Encoders.VelPer[2])).Save(B),
        Real("TouchX", "0.0", FIELD(e.TouchX)).Save(B),
        Real("TouchZ", "0.0", FIELD(e.TouchZ)).Save(B),
        Real("G20X", "0.0", FIELD(e.G28Home[0])).Save(B),
        Real("G20Y", "0.0", FIELD(e.G28Home[1])).Save(B),
        Real("G20Z", "0.0", FIELD(e.G28Home[2])).Save(B),
        Real("G20A", "0.0", FIELD(e.G28Home[3])).Save(B),
        Real("G20B", "0.0", FIELD(e.G28Home[4])).Save(B),
        Real("G20C", "0.0", FIELD(e.G28Home[5])).Save(B),
        Real("MPGFeed", "100", FIELD(e.Encoders.MPGFeed)).Save(B),
        // The Modbus spindle word: its full-speed value and its register, 16 bits each.
        Real("ModSpindleCal", "16384", FIELD(e.ModSpindleCal)).Within(0, 65535).Save(B),
        Flag("ModSpindleOn", "0", FIELD(e.ModSpindleOn)).Save(B),
        Int("ModSpindleReg", "64", FIELD(e.ModSpindleReg)).Within(0, 65535).Save(B),
        Int("ShuttleAccel", "500000", FIELD(e.Block.ShuttleAccel)).ReadBy(R::StartUp).Save(B),
        Flag("Flash", "1", FIELD(e.Flash)).Save(B),
        Flag("ImmediateOff", "0", FIELD(e.ImmediateOff)).Save(B),
        Flag("UseSafeZ", "0", FIELD(e.UseSafeZ)).Save(B),
        Flag("AdvancedComp", "1", FIELD(e.AdvancedCompOn)).Save(B),
        Flag("TorchOff", "0", FIELD(e.TorchOff)).Save(B),
        Flag("LaserStandby", "0", FIELD(e.LaserStandby)).Save(B),
        FlagInt("RaiseLower", "0", FIELD(e.Block.RaiseLower)).Save(B),
        Flag("OEMDUAL", "0", FIELD(e.OemDual)).Save(B),
        Int("IncBuffer", "5", FIELD(e.IncBuffer)).Save(B),
        Text("Formula%d", "x|y|z|a|b|c", FIELD(e.Planning.AxisFormula[n])).Range(0, 6).Save(B),
        // The formula axes switched on: the planner sends every position through the formulas.
        Flag("Formular", "0", FIELD(e.Planning.FormulasOn)).Save(B),
        Int("PanelOut", "100", FIELD(e.PanelOut)).Save(B),
        Int("nModBusReg", "0", FIELD(e.ModBusReg)).Save(B),
        Flag("ModBusRegOn", "0", FIELD(e.ModBusRegOn)).Save(B),
        // The tool in the spindle survives a restart only when "ToolPersist" is set.
        Int("Tool", "0", FIELD(e.Setup.SpindleTool))
            .Save(B)
            .OnLoad(LOAD(e.Setup.SpindleTool = e.ToolPersist ? static_cast<int>(v.Number) : 0)),
        FlagInt("Sherline", "0", FIELD(e.Block.Sherline)).Save(B),
        Flag("ToolPost", "1", FIELD(e.ToolPost)).Save(B),
        Flag("RapidOverRide", "0", FIELD(e.RapidOverride)).Save(B),
        // The lengths the screw maps span: lengths along the axis, above 0.
        Real("XCLength", "1250", FIELD(e.CurveLength[0])).Inch("50").Above(0, AnyAxisReach).Save(B),
        Real("YCLength", "1250", FIELD(e.CurveLength[1])).Inch("50").Above(0, AnyAxisReach).Save(B),
        Real("ZCLength", "1250", FIELD(e.CurveLength[2])).Inch("50").Above(0, AnyAxisReach).Save(B),
        Real("ToolPostOffset", "0", FIELD(e.ToolPostOffset)).Save(B),
        Real("FrontRear", "0", FIELD(e.FrontRear)).Save(B),
        // Held in 16 bits; -1 is none.
        Int("OEM%d", "-1", FIELD(e.OemTrigCode[n - 1])).Range(1, 15).Within(-32768, 32767).Save(B),
        // The encoder speed, in units a second, at which an MPG moves its axis at full speed.
        Real("MPGVel%d", "100", FIELD(e.Encoders.MaxVelocity[n])).Range(0, 7).Within(0, 1e9).Save(B),
        Real("ByPassFeed", "1000", FIELD(e.ByPassFeed)).Save(B),
        Flag("XMapOn", "0", FIELD(e.MapOn[0])).Save(B),
        Flag("YMapOn", "0", FIELD(e.MapOn[1])).Save(B),
        Flag("ZMapOn", "0", FIELD(e.MapOn[2])).Save(B),
        // The powered-on total: the stored seconds plus this run's.
        Int("SecondsOn", "0", FIELD(e.SecondsOn))
            .Save(B)
            .SavedAs(SAVED(platform::SaturatedCast<int32_t>(
                e.SecondsOn + static_cast<double>(std::time(nullptr) - e.Startup.ConstructedAt)))),
        Int("SerialType", "0", FIELD(e.SerialType)).Save(B),
        Flag("SpinAverage", "1", FIELD(e.SpinAverage)).Save(B),
        Flag("Dig4Axis", "0", FIELD(e.Dig4Axis)).Save(B),
        Flag("DigLetter", "0", FIELD(e.DigLetter)).Save(B),
        // The turning cut and infeed types: the lathe's option page sets them as M96 and M97
        // do, and the next start reads what the last one left.
        Int("CutType", "0", FIELD(e.Setup.CutType)).Save(B),
        Int("InfeedType", "0", FIELD(e.Setup.InfeedType)).Save(B),
        Text("LastWizard", "None", FIELD(e.LastWizard)).Save(B),
        Flag("Z25D", "0", FIELD(e.Z25D)).Save(B),
        Flag("ModBus", "0", FIELD(e.ModBusOn)).Save(B),
        FlagInt("ChargeAlwaysOn", "0", FIELD(e.Block.ChargeAlwaysOn)).Save(B),
        Flag("ToolFlip", "0", FIELD(e.ToolFlip)).Save(B),
        Int("SpinCCW", "7", FIELD(e.Block.SpinCCWOutput))
            .Save(B)
            .OnLoad(LOAD(e.Block.SpinCCWOutput = RelayOutput(v.Number))),
        Int("SpinCW", "8", FIELD(e.Block.SpinCWOutput)).Save(B).OnLoad(LOAD(e.Block.SpinCWOutput = RelayOutput(v.Number))),
        Int("Flood", "9", FIELD(e.Block.FloodOutput)).Save(B).OnLoad(LOAD(e.Block.FloodOutput = RelayOutput(v.Number))),
        Int("Mist", "10", FIELD(e.Block.MistOutput)).Save(B).OnLoad(LOAD(e.Block.MistOutput = RelayOutput(v.Number))),
        Flag("SpinActual", "0", FIELD(e.SpinActual)).Save(B),
        Real("SpinDelayCW", "1.0", FIELD(e.SpinDelayCW)).Within(0, 3600).Save(B),
        Real("SpinDelayCCW", "1.0", FIELD(e.SpinDelayCCW)).Within(0, 3600).Save(B),
        Real("SpinDownCW", "1.0", FIELD(e.SpinDownCW)).Within(0, 3600).Save(B),
        Real("SpinDownCCW", "1.0", FIELD(e.SpinDownCCW)).Within(0, 3600).Save(B),
        Real("StockSize", "50.0", FIELD(e.StockSize)).Save(B),
        Flag("ShowSolid", "1", FIELD(e.ShowSolid)).Save(B),
        Real("RapidFeed", "1000.0", FIELD(e.RapidFeed)).Save(B),
        Real("MatRed", "1.0", FIELD(e.MaterialColour[0])).Save(B),
        Real("MatGreen", "1.0", FIELD(e.MaterialColour[1])).Save(B),
        Real("MatBlue", "1.0", FIELD(e.MaterialColour[2])).Save(B),
        // The spindle loop's gains: of 0 or more; at 1000 a speed error of a tenth of a percent
        // would already swing the output across its whole range.
        Real("SpinP", ".25", FIELD(e.SpinP)).Within(0, 1000).Save(B),
        Real("SpinI", "1.0", FIELD(e.SpinI)).Within(0, 1000).Save(B),
        Real("SpinD", "0.3", FIELD(e.SpinD)).Within(0, 1000).Save(B),
        Flag("SpinClosed", "0", FIELD(e.SpinClosed)).Save(B),
        Real("MinPerPass", "0.1", FIELD(e.TurningCycles.MinPerPass)).Save(B),
        FlagInt("NoSpindle", "1", FIELD(e.Block.NoSpindle)).Save(B),
        FlagInt("NoFlood", "1", FIELD(e.Block.NoFlood)).Save(B),
        Int("PWMin", "0", FIELD(e.PwmMin)).Within(0, 100).Save(B), // percent
        // A pulley outside the 25 of the tables is taken as pulley 3.
        Int("PULLEY", "3", FIELD(e.Pulley))
            .Save(B)
            .OnLoad(LOAD(e.Pulley = v.Number >= 0 && v.Number <= 24 ? static_cast<int>(v.Number) : 3)),
        FlagInt("PWM", "0", FIELD(e.Block.PwmSpindle)).Save(B),
        // The pulleys' speeds in rpm, and their ratios, by which a measured speed is divided.
        Int("SPEED%d", "25000", FIELD(e.PulleyMaxSpeed[n - 1])).Range(1, 25).Within(0, 2147483647).Save(B),
        Int("LSPEED%d", "0", FIELD(e.PulleyMinSpeed[n - 1])).Range(1, 25).Within(0, 2147483647).Save(B),
        Flag("SPINREV%d", "0", FIELD(e.PulleyReversed[n - 1])).Range(1, 25).Save(B),
        Real("SPINRATIO%d", "1.0", FIELD(e.PulleyRatio[n - 1])).Range(1, 25).Above(0, 1000).Save(B),
        Int("RefSpeed%d", "20", FIELD(e.Homing.RefSpeed[n])).Range(0, 6).ReadBy(R::StartUp).Save(B),
        Real("M%dSoftRamp", "1.0", FIELD(e.SoftRampConfig[n]))
            .Range(0, 6)
            .ReadBy(R::SoftRamps)
            .Save(B)
            .OnLoad(LOAD(e.SoftRampConfig[n] = e.SoftRamp[n] = v.Number)),
        Real("FeedInc", "5.0", FIELD(e.FeedInc)).Save(B),
        // The turning cycles' defaults: depths and clearances are lengths of 0 or more, the
        // infeed and chamfer angles lie short of a right angle either way, the spring passes
        // are a count (of at most 100: each is a whole pass along the thread).
        Real("DepthLastPass", "0", FIELD(e.TurningCycles.DepthLastPass)).Within(0, AnyAxisReach).Save(B),
        Real("InFeed", "29.5", FIELD(e.TurningCycles.InFeed)).Within(-FlankAngle, FlankAngle).Save(B),
        Real("Spring", "1", FIELD(e.TurningCycles.Spring)).Within(0, 100).Save(B),
        Real("MinDepth", ".001", FIELD(e.TurningCycles.MinDepth)).Within(0, AnyAxisReach).Save(B),
        Real("XClear", ".1", FIELD(e.TurningCycles.XClear)).Within(0, AnyAxisReach).Save(B),
        Real("ZClear", ".1", FIELD(e.TurningCycles.ZClear)).Within(0, AnyAxisReach).Save(B),
        Real("CutDepth", ".1", FIELD(e.TurningCycles.CutDepth)).Within(0, AnyAxisReach).Save(B),
        Real("Chamfer", "0", FIELD(e.TurningCycles.Chamfer)).Within(-FlankAngle, FlankAngle).Save(B),
        Real("DepthFirstPass", ".1", FIELD(e.TurningCycles.DepthFirstPass)).Within(0, AnyAxisReach).Save(B),
        Real("M%dMax", "100.0", FIELD(e.SoftMaxConfig[n]))
            .Range(0, 6)
            .Save(B)
            .OnLoad(LOAD(e.SoftMaxConfig[n] = e.SoftMaxUnits[n] = v.Number)),
        Real("M%dMin", "-100", FIELD(e.SoftMinConfig[n]))
            .Range(0, 6)
            .Save(B)
            .OnLoad(LOAD(e.SoftMinConfig[n] = e.SoftMinUnits[n] = v.Number)),
        Flag("M%dNeg", "0", FIELD(e.Homing.HomeNeg[n])).Range(0, 6).ReadBy(R::StartUp).Save(B),
        FlagInt("M%dAutoZero", "1", FIELD(e.Block.AutoZero[n])).Range(0, 6).ReadBy(R::StartUp).Save(B),
        FlagInt("M%dRev", "0", FIELD(e.Block.MotorReversed[n])).Range(0, 7).ReadBy(R::StartUp).Save(B),
        FlagInt("MaxNC10", "0", FIELD(e.Block.MaxNC10)).Save(B),
        Flag("OffPersist", "1", FIELD(e.OffPersist)).Save(B),
        FlagInt("Diameter", "0", FIELD(e.Setup.DiameterMode)).Save(B),
        Flag("OffDialogs", "1", FIELD(e.OffDialogs)).Save(B),
        Flag("G54Back", "0", FIELD(e.G54Back)).Save(B),
        FlagInt("GougeCheck", "1", FIELD(e.Setup.GougeCheckOff)).Save(B),
        // Always the key's own number: axis n drives motor n. Other programs read it.
        Int("AxisToMotor%d", "0").Range(0, 7).ReadBy(R::Nobody).Save(B).SavedAs(SAVED(n)),
        Flag("JogActive", "1", FIELD(e.Encoders.JogActive)).Save(B),
        FlagInt("BLState%d", "0", FIELD(e.Block.BacklashAxisOn[n])).Range(0, 6).ReadBy(R::StartUp).Save(B),
        FlagInt("SlowMode", "0", FIELD(e.Block.SlowMode)).Save(B),
        Flag("JogPersist", "1", FIELD(e.Jog.Persist)).Save(B),
        Flag("ToolRotations", "0", FIELD(e.ToolRotations)).Save(B),
        FlagInt("SoftLimit", "0", FIELD(e.Block.SoftLimitsOn)).ReadBy(R::StartUp).Save(B),
        Int("JogMode", "0", FIELD(e.Jog.Mode)).Save(B),
        // An MPG moves one of X..C; anything else would index past the axis tables.
        Int("EncJogAxis%d", "0|1|2", FIELD(e.Encoders.EncJogAxis[n - 1]))
            .Range(1, 3)
            .Save(B)
            .OnLoad(LOAD(e.Encoders.EncJogAxis[n - 1] = v.Number >= 0 && v.Number <= 5 ? static_cast<int>(v.Number) : 0)),
        Real("TaperRatio", "1.0", FIELD(e.TaperRatio)).Save(B),
        // The axis positions in steps, restored only when "DROPERSIST" is set; else 0.
        Int("%cStart", "0")
            .Range(0, 6)
            .Save(B)
            .OnLoad(LOAD(e.SetAxisPosition(static_cast<short>(n), e.DroPersist ? static_cast<int>(v.Number) : 0)))
            .SavedAs(SAVED(e.GetAxisPosition(static_cast<short>(n)))),
        Int("OVSpinInc", "10", FIELD(e.OvSpinInc)).Within(0, 1000).Save(B),
        // The first four encoder positions, restored only when "DROPERSIST" is set.
        Real("Enc%d", "0", FIELD(e.Encoders.Position[n]))
            .Range(0, 4)
            .Save(B)
            .OnLoad(LOAD(if (e.DroPersist) e.Encoders.Position[n] = v.Number)),
        Flag("TangentalControl", "0", FIELD(e.TangentialControl)).ReadBy(R::MoveSettings).Save(B),
        Int("BaudRate", "9600", FIELD(e.BaudRate)).Within(50, 4000000).Save(B),
        Int("ComPort", "1", FIELD(e.ComPort)).Within(1, 255).Save(B),
        FlagInt("NoPlunge", "0", FIELD(e.Block.NoPlunge)).Save(B),
        // A percentage: held within 0..100, written back whole.
        Int("PlungeLimit", "60", FIELD(e.PlungeLimit))
            .Save(B)
            .OnLoad(LOAD(e.PlungeLimit = std::clamp(v.Number, 0.0, 100.0)))
            .SavedAs(SAVED(static_cast<int>(e.PlungeLimit))),
        Flag("AutoTool", "0", FIELD(e.AutoTool)).Save(B),
        Flag("AutoSpindle", "0", FIELD(e.AutoSpindle)).Save(B),
        Flag("LaserMode", "0", FIELD(e.LaserMode)).Save(B),
        Int("FeedMode", "0", FIELD(e.Setup.FeedKind)).Save(B),
        // Rotary axes are in degrees unless a profile says otherwise: G20 and G21 leave them be.
        Flag("AAngular", "1", FIELD(e.AngularAxis[0])).ReadBy(R::MoveSettings).Save(B),
        Flag("BAngular", "1", FIELD(e.AngularAxis[1])).ReadBy(R::MoveSettings).Save(B),
        Flag("CAngular", "1", FIELD(e.AngularAxis[2])).ReadBy(R::MoveSettings).Save(B),
        Flag("OriginSphere", "0", FIELD(e.OriginSphere)).ReadBy(R::StartUp).Save(B),
        Flag("m_3dCompass", "1", FIELD(e.Compass3D)).ReadBy(R::StartUp).Save(B),
        Flag("Boundries", "0", FIELD(e.Boundaries)).ReadBy(R::StartUp).Save(B),
        Flag("ToolPosition", "1", FIELD(e.ToolPosition)).ReadBy(R::StartUp).Save(B),
        // The axis a rotary job is wrapped about: 0 X, 1 Y, 2 Z; anything else is X.
        Int("AParallel", "0", FIELD(e.AParallel))
            .ReadBy(R::StartUp)
            .Save(B)
            .OnLoad(LOAD(e.AParallel = v.Number >= 0 && v.Number <= 2 ? static_cast<int32_t>(v.Number) : 0)),
        Flag("ZINHPersist", "0", FIELD(e.ZInhibitPersist)).Save(B),
        Flag("OVPersist", "1", FIELD(e.OvPersist)).ReadBy(R::StartUp).Save(B),
        FlagInt("BacklashOn", "0", FIELD(e.Block.BacklashOn)).ReadBy(R::StartUp).Save(B),
        Int("ThrottleFunc", "2", FIELD(e.ThrottleFunc)).Save(B),
        FlagInt("JoyOn", "0", FIELD(e.Block.JoyOn)).ReadBy(R::StartUp).Save(B),
        Int("PWMBase", "5000", FIELD(e.PwmBaseHz)).Save(B),
        // The jog rate in percent, kept as a fraction by the interpreter's record; below 1
        // (or not a number) it is 50, above 100 it is 100.
        Real("JogSpeed", "100")
            .ReadBy(R::StartUp)
            .Save(B)
            .OnLoad(LOAD(e.Jog.SetSlowJogPercent(std::min(v.Number >= 1 ? v.Number : 50.0, 100.0))))
            .SavedAs(SAVED(e.Jog.SlowJogPercent())),
        // The rise between the pecks of a G73: a length up, never down into the hole.
        Real("G73PullBack", ".1", FIELD(e.Setup.G73Pullback)).Within(0, AnyAxisReach).Save(B),
        Flag("CVFeedOn", "0", FIELD(e.Planning.CVFeedOn)).Save(B),
        Real("CVFeedRate", "1.0", FIELD(e.Planning.CVFeedRate)).Save(B),
        Real("AtoX", "0.0", FIELD(e.AAxisCentre[0])).ReadBy(R::StartUp).Save(B),
        Real("AtoY", "0.0", FIELD(e.AAxisCentre[1])).ReadBy(R::StartUp).Save(B),
        Real("AtoZ", "0.0", FIELD(e.AAxisCentre[2])).ReadBy(R::StartUp).Save(B),
        Real("OEMDRO%i", "0.0", FIELD(e.UserValues[n])).Range(0, 256).Save(B),
        Flag("OEMLED%i", "0", FIELD(e.UserLeds[n])).Range(0, 256).Save(B),
        // The step of a step jog: a length along the axis, never none or backwards; as far as
        // the presets it is chosen from reach.
        Real("JogInc", ".001", FIELD(e.Jog.Increment)).Above(0, 1000000).Save(B),
        // Read, then set to 0.1 by the construction: the stored value does not survive a restart.
        Real("JogSlide", ".01", FIELD(e.JogSlide)).Save(B),
        // Read as the configured limits; the limits in force are written back.
        Real("THCMax", "1.0", FIELD(e.ThcMaxConfig)).Save(B).SavedAs(SAVED(e.ThcHighLimit)),
        Real("THCMin", "0.2", FIELD(e.ThcMinConfig)).Save(B).SavedAs(SAVED(e.ThcLowLimit)),
        Real("RadiusA", "0.0", FIELD(e.RotaryRadius[0])).Save(B),
        Real("RadiusB", "0.0", FIELD(e.RotaryRadius[1])).Save(B),
        Real("RadiusC", "0.0", FIELD(e.RotaryRadius[2])).Save(B),
        Real("LiftLevel", "1.0", FIELD(e.LiftLevel)).ReadBy(R::MoveSettings).Save(B),
        Real("LiftAngle", "45.0", FIELD(e.LiftAngle)).ReadBy(R::MoveSettings).Save(B),
        // The lowest Z the Z inhibit lets a move reach: a position.
        Real("InhibitDepth", "0.0", FIELD(e.InhibitDepth)).Within(-AnyAxisReach, AnyAxisReach).Save(B),
        Real("LaserXGrid", "0.0", FIELD(e.LaserGrid[0])).Save(B),
        Real("LaserYGrid", "0.0", FIELD(e.LaserGrid[1])).Save(B),
        Real("LaserAGrid", "0.0", FIELD(e.LaserGrid[2])).Save(B),
        // Every number means something here: negative marks a preset unused, 999 and more
        // continuous jogging; a million either way says all a preset can.
        Real("JogInc%d", "1.0|.1|.01|.001|.0001|1.0|.1|.01|.001|.0001", FIELD(e.Jog.IncPresets[n]))
            .Range(0, 10)
            .Within(-1000000, 1000000)
            .ReadBy(R::JogIncrements)
            .Save(B),
        // Read by the torch-height set-up of the Z motor tuning.
        Real("THCSpeed", "20.0", FIELD(e.ThcSpeed)).ReadBy(R::StartUp).Save(B),
        Real("BlendFactor", "180.0", FIELD(e.Planning.BlendFactor)).Within(0, 1e6).Save(B),
        Int("M%dRefHome", "0", FIELD(e.Block.RefHomeSteps[n])).Range(0, 6).Save(B),
        // The kernel-frequency choice; the main view and the start-up read it.
        Int("PulseSpeed", "0", FIELD(e.PulseSpeed)).ReadBy(R::StartUp).Save(B),
    };
    // clang-format on
}

// The plain value type of a field: shared and atomic fields hold an integer.
template <class F> struct ValueOf
{
    using Type = F;
};
template <class V> struct ValueOf<std::atomic<V>>
{
    using Type = V;
};
template <class V> struct ValueOf<DriverShared<V>>
{
    using Type = V;
};

// Fills a field from the value read.
void Assign(const SettingField& field, const EngineSetting& row, const SettingValue& v)
{
    std::visit(
        [&](auto p)
        {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::monostate>)
                return;
            else if constexpr (std::is_same_v<P, std::string*>)
                *p = v.Text;
            else if constexpr (std::is_same_v<P, bool*>)
                *p = v.Number != 0;
            else if constexpr (std::is_same_v<P, double*>)
                *p = v.Number;
            else
                *p = static_cast<typename ValueOf<std::remove_pointer_t<P>>::Type>(
                    row.Type == SettingType::Real ? platform::SaturatedCast<int64_t>(v.Number)
                                                  : static_cast<int64_t>(v.Number));
        },
        field);
}

// The value a field holds, as the save writes it.
SettingValue Current(const SettingField& field)
{
    SettingValue v;
    std::visit(
        [&](auto p)
        {
            using P = decltype(p);
            if constexpr (std::is_same_v<P, std::monostate>)
                return;
            else if constexpr (std::is_same_v<P, std::string*>)
                v.Text = *p;
            else if constexpr (std::is_same_v<P, bool*>)
                v.Number = *p ? 1 : 0;
            else
                v.Number =
                    static_cast<double>(static_cast<typename ValueOf<std::remove_pointer_t<P>>::Type>(*p));
        },
        field);
    return v;
}

SettingValue ReadValue(XmlProfile& profile, const EngineSetting& row, const std::string& key,
                       const std::string& def)
{
    SettingValue v;
    switch (row.Type)
    {
    case SettingType::Flag:
    case SettingType::FlagInt:
        v.Number = profile.GetInt(Prefs, key, std::atoi(def.c_str())) == 1 ? 1 : 0;
        break;
    case SettingType::Int:
        v.Number = profile.GetInt(Prefs, key, std::atoi(def.c_str()));
        break;
    case SettingType::Real:
        v.Number = platform::LeadingDouble(profile.GetString(Prefs, key, def));
        break;
    case SettingType::Text:
        v.Text = profile.GetString(Prefs, key, def);
        break;
    }
    return v;
}

// A stored number the engine cannot use is refused in favour of the default, aloud.
void RefuseUnusable(MotionEngine& e, const EngineSetting& row, const std::string& key, const std::string& def,
                    SettingValue& v)
{
    if (!row.Limited || row.Accepts(v.Number)) return;
    e.LogError("Setting " + key + " = \"" + e.Profile.GetString(Prefs, key, def) +
               "\" is not usable; the default is kept");
    v.Number = platform::LeadingDouble(def);
}

void ReadRow(MotionEngine& e, const EngineSetting& row)
{
    for (int n = row.First; n < row.First + row.Count; ++n)
    {
        const std::string key = row.KeyFor(n), def = row.DefaultFor(n, e.ScrewMapUnits == 1);
        SettingValue v = ReadValue(e.Profile, row, key, def);
        RefuseUnusable(e, row, key, def, v);
        if (row.Load)
            row.Load(e, n, v);
        else if (row.Field)
            Assign(row.Field(e, n), row, v);
    }
}

void SaveRow(MotionEngine& e, const EngineSetting& row)
{
    for (int n = row.First; n < row.First + row.Count; ++n)
    {
        const std::string key = row.KeyFor(n);
        SettingValue v;
        if (row.Saved)
            v.Number = row.Saved(e, n);
        else if (row.Field)
            v = Current(row.Field(e, n));
        switch (row.Type)
        {
        case SettingType::Flag:
            e.Profile.WriteInt(Prefs, key, v.Number != 0 ? 1 : 0);
            break;
        case SettingType::FlagInt:
        case SettingType::Int:
            e.Profile.WriteInt(Prefs, key, static_cast<int>(v.Number));
            break;
        case SettingType::Real:
            e.Profile.WriteString(Prefs, key, platform::FormatSettingNumber(v.Number));
            break;
        case SettingType::Text:
            e.Profile.WriteString(Prefs, key, v.Text);
            break;
        }
    }
}

// A row read while the engine runs on its settings (an I/O reload, a motor-settings or
// screen-set load): when the engine saves the row itself, its field holds the value in
// force, so that value goes to the profile first and is read back from it. The read's own
// clamps and second copies run as at the first read, and no reload takes back what a
// dialog stored or a button switched.
void ReadRowInForce(MotionEngine& e, const EngineSetting& row)
{
    if (e.Startup.SettingsInForce && row.Save != SettingSave::Never && (row.Field || row.Saved))
        SaveRow(e, row);
    ReadRow(e, row);
}
} // namespace

std::string EngineSetting::KeyFor(int n) const
{
    if (!Numbered()) return Key;
    char key[40];
    // "%cStart": the axis letter.
    if (std::string_view(Key).find("%c") != std::string_view::npos)
        std::snprintf(key, sizeof key, Key, "XYZABC"[n]);
    else
        std::snprintf(key, sizeof key, Key, n);
    return key;
}

std::string EngineSetting::DefaultFor(int n, bool inch) const
{
    std::string_view all = inch && InchDefault ? InchDefault : Default;
    // One default per number, separated by '|', or one for all.
    if (all.find('|') == std::string_view::npos) return std::string(all);
    for (int i = First; i < n; ++i)
        all.remove_prefix(std::min(all.size(), all.find('|') + 1));
    return std::string(all.substr(0, all.find('|')));
}

bool EngineSetting::Accepts(double value) const
{
    if (!std::isfinite(value)) return false;
    if (Type != SettingType::Real && value != std::trunc(value)) return false;
    if (!Limited) return true;
    return (LowOpen ? value > Low : value >= Low) && (HighOpen ? value < High : value <= High);
}

std::string EngineSetting::LimitsText() const
{
    const auto number = [](double v) { return platform::LimitText(v); };
    if (!Limited) return "any number";
    // Limits of 1e300 and beyond stand for none.
    if (High >= 1e300) return LowOpen ? "above " + number(Low) : "of " + number(Low) + " or more";
    const std::string high = (HighOpen ? "below " : "") + number(High);
    return (LowOpen ? "above " + number(Low) + (HighOpen ? " and " : " up to ")
                    : "from " + number(Low) + " to ") +
           high;
}

const EngineSetting* FindEngineSetting(std::string_view key)
{
    for (const EngineSetting& row : EngineSettingsTable())
    {
        if (!row.Numbered())
        {
            if (key == row.Key) return &row;
            continue;
        }
        for (int n = row.First; n < row.First + row.Count; ++n)
            if (key == row.KeyFor(n)) return &row;
    }
    return nullptr;
}

double UsableSettingNumber(MotionEngine& e, const std::string& key, double def)
{
    const std::string text = e.Profile.GetString(Prefs, key, "");
    if (text.empty()) return def;
    const double v = platform::LeadingDouble(text);
    const EngineSetting* row = FindEngineSetting(key);
    if (row ? row->Accepts(v) : std::isfinite(v)) return v;
    e.LogError("Setting " + key + " = \"" + text + "\" is not usable; the default is kept");
    return def;
}

const std::vector<EngineSetting>& EngineSettingsTable()
{
    static const std::vector<EngineSetting> table = BuildTable();
    return table;
}

void ReadEngineSettings(MotionEngine& e, SettingReader reader)
{
    const auto& table = EngineSettingsTable();
    // Plain rows first, then the rows whose read depends on another setting ("Tool" on
    // "ToolPersist", the positions on "DROPERSIST", the curve lengths on "Units").
    for (const EngineSetting& row : table)
        if (row.Reader == reader && !row.Load && !row.InchDefault) ReadRowInForce(e, row);
    for (const EngineSetting& row : table)
        if (row.Reader == reader && (row.Load || row.InchDefault)) ReadRowInForce(e, row);
}

bool ReadEngineSetting(MotionEngine& e, std::string_view key)
{
    for (const EngineSetting& row : EngineSettingsTable())
        if (key == row.Key)
        {
            ReadRowInForce(e, row);
            return true;
        }
    return false;
}

SettingValue SettingFieldValue(MotionEngine& e, const EngineSetting& row, int n)
{
    return row.Field ? Current(row.Field(e, n)) : SettingValue{};
}

void SetSettingField(MotionEngine& e, const EngineSetting& row, int n, const SettingValue& value)
{
    if (row.Field) Assign(row.Field(e, n), row, value);
}

void SaveEngineSettings(MotionEngine& e, SettingSave group)
{
    for (const EngineSetting& row : EngineSettingsTable())
        if (row.Save == group) SaveRow(e, row);
}
