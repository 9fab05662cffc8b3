#pragma once
// The engine's profile-backed settings, each listed once: its key (section "Preferences"),
// type, default, the field it fills, who reads it and whether the shutdown writes it back.
// The construction read, the move-settings, soft-ramp and jog-increment loaders, the
// start-up and the I/O configuration load, and the shutdown save all run over this table;
// a key that is read but never written, or written but read by another part of the
// program, says so in its row.
//
// Reading: a flag is true only when the stored integer is exactly 1; an int is the stored
// integer; a real is the leading number of the stored text; a text is used unchanged.
// Writing: flags as 0 or 1 (or the field's own integer, for the driver-block switches),
// ints in decimal, reals as the shortest text that reads back to the same number, texts
// unchanged. A numbered key ("OEMDRO%i") stands for one setting per number of its range.
//
// Limits: a number setting may name the values the engine can use. A stored value outside
// them is refused when it is read (the default is kept and the error log says so), and the
// dialogs refuse a typed value outside them before anything is written: this table is the
// one place that says what a setting may hold.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class MotionEngine;
template <typename T> struct DriverShared;

enum class SettingType : uint8_t
{
    Flag,    // read as "exactly 1", written 0 or 1
    FlagInt, // read as "exactly 1", written as the field's integer (driver-block switches)
    Int,
    Real,
    Text,
};

// Who reads a setting from the profile.
enum class SettingReader : uint8_t
{
    Construction,  // the engine's construction (ReadSettings)
    MoveSettings,  // LoadMoveSettings: construction, the start-up and the motor-settings load
    SoftRamps,     // LoadSoftRamps
    JogIncrements, // LoadJogIncrements
    StartUp,       // the engine start-up and the I/O configuration load, each key where its step needs it
    Motors,        // LoadMotorSettings and LoadMotorTuning, axis by axis, through UsableSettingNumber
    Nobody,        // written for other programs and for the record only
};

// When the shutdown writes a setting back.
enum class SettingSave : uint8_t
{
    Never,    // configuration pages, dialogs or nothing at all write it
    Always,   // the first group: every save that is not after a profile restore
    Complete, // the second group: not when leaving through the exit-without-question code
};

// A pointer to the field a setting fills and the save writes.
using SettingField =
    std::variant<std::monostate, bool*, int8_t*, uint8_t*, int16_t*, uint16_t*, int32_t*, uint32_t*, double*,
                 std::string*, std::atomic<int32_t>*, DriverShared<uint8_t>*, DriverShared<int32_t>*>;

struct SettingValue
{
    double Number = 0.0; // flags 0 or 1, ints and reals
    std::string Text;    // texts
};

struct EngineSetting
{
    const char* Key = nullptr; // with "%d" or "%i" when numbered
    int First = 0;             // numbered keys: First .. First + Count - 1
    int Count = 1;
    SettingType Type = SettingType::Int;
    // The default as stored text; a numbered key may give one default per number,
    // separated by '|'.
    const char* Default = "0";
    const char* InchDefault = nullptr; // the default when the setup unit is inch, if it differs
    SettingReader Reader = SettingReader::Construction;
    SettingSave Save = SettingSave::Never;
    SettingField (*Field)(MotionEngine& e, int n) = nullptr;
    // A read that does more than fill the field (a clamp, a second copy, a condition).
    void (*Load)(MotionEngine& e, int n, const SettingValue& value) = nullptr;
    // A save whose value is not the field as it stands.
    double (*Saved)(MotionEngine& e, int n) = nullptr;

    // The values the engine can use: from Low (above it when LowOpen) to High (below it when
    // HighOpen); a whole setting takes whole numbers only.
    double Low = -1e300, High = 1e300;
    bool LowOpen = false;
    bool HighOpen = false;
    bool Limited = false;

    bool Numbered() const { return Count > 1 || First != 0; }
    std::string KeyFor(int n) const;
    std::string DefaultFor(int n, bool inch) const;
    // Whether the engine can use this value (finite, within the limits, whole for an int).
    bool Accepts(double value) const;
    // The limits in the operator's words: "from 1 to 255", "above 0 up to 1000000",
    // "of 0 or more", "from 0.01 to below 300".
    std::string LimitsText() const;
};

// The row of a key, numbered keys included ("Steps3" finds "Steps%d"); null when the
// table has none.
const EngineSetting* FindEngineSetting(std::string_view key);

// A number setting read as its text, refused when its row's limits do not hold it: the
// default is then kept and the error log names the key and the stored text.
double UsableSettingNumber(MotionEngine& e, const std::string& key, double def);

// Every setting, in the order the shutdown writes them (the settings it does not write first).
const std::vector<EngineSetting>& EngineSettingsTable();

// Reads every setting of the reader from the engine's profile into its fields.
void ReadEngineSettings(MotionEngine& e, SettingReader reader);

// Reads the one setting (all numbers of a numbered key) listed under this key.
bool ReadEngineSetting(MotionEngine& e, std::string_view key);

// The value a setting's field holds now, and a value put into its field as a read puts it
// (without the row's own load step): for the code that sets the engine's settings by the
// table, and for its tests.
SettingValue SettingFieldValue(MotionEngine& e, const EngineSetting& row, int n);
void SetSettingField(MotionEngine& e, const EngineSetting& row, int n, const SettingValue& value);

// Writes the settings of one save group from their fields into the engine's profile.
void SaveEngineSettings(MotionEngine& e, SettingSave group);
