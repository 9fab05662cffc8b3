#pragma once
// The DRO registry: every numeric readout of Corvane (a DRO on a screen, a value a
// script or plug-in reads or writes) is addressed by a number, and all of them go
// through here. The numbers are the shared vocabulary of screen sets, scripts and
// plug-ins:
//
//   1-218      system values (163 has none)
//   601-606    reserved axis values, always 0
//   800-841    screen DROs; scripts' GetDRO/SetDRO address them as 0-41
//   901-963    the Modbus input word image (word n - 900), read only
//   1000-1254  user DROs, kept in the profile as "OEMDRO%i"
//
// Every other number reads 0 and ignores writes. Most numbers are views onto values
// owned elsewhere (positions, settings, the driver block, the interpreter's setup
// record, the fixture and tool tables, the spindle); the registry keeps no state.
// Nothing is ever reported: a value outside a row's range is ignored or clamped, and
// a row that would divide by a zero setting or measurement reads 0 or ignores the
// write.

#include "engine/SettingsTable.h"
#include "platform/core/Saturate.h"

#include <cstdint>
#include <string>

class MotionEngine;

class DROValues
{
  public:
    explicit DROValues(MotionEngine& engine) : m_Engine(engine) {}

    double GetDROValue(int number) const;
    // A write that stores a value of the fixture or the tool in force (see StoresInForce)
    // is in force at once: the DROs and the next move follow it.
    void SetDROValue(double value, int number);

    // What a write to a number stores of what is in force: an offset of the current
    // fixture (its offset DROs, the axis and encoder DROs that move the work origin), a
    // length, diameter or wear of the current tool, or nothing of either.
    enum class InForce
    {
        Nothing,
        FixtureOffset,
        ToolValue,
    };
    static InForce StoresInForce(int number);

    // What the operator may type into a DRO of this number: the name the screens know it by,
    // whether typing sets anything (a DRO of a measured value or a count only shows it), and
    // the values it takes. A DRO that shows a setting takes what the window that sets it
    // takes, from the same limits; Why, when not empty, says where its limits come from, or,
    // for a DRO that sets nothing, why not.
    struct Entry
    {
        std::string Name;
        bool Sets = true;
        EngineSetting Takes;
        std::string Why;
    };
    Entry EntryOf(int number) const;
    // A number the operator typed into a DRO and entered: written when the DRO takes it, else
    // refused on the status line, which names what the DRO sets and the values it takes; the
    // value in force stays. False when refused.
    bool EnterTyped(double value, int number);
    // The refusal EnterTyped would give, empty when the value is taken.
    std::string TypedRefusal(double value, int number) const;
    // An axis DRO written moves the work origin through a G10 line, which takes effect
    // once the engine's queues reach it; until then the axis reads as written. The
    // position update calls this once nothing waits in the queues any more.
    void SettleAxisDisplays();

  private:
    double GetSystemValue(int number) const;
    void SetSystemValue(double value, int number);
    double GetScreenValue(int number) const;
    void SetScreenValue(double value, int number);
    void SetAxisDisplay(int axis, double value);
    void SetToolNumber(double value);
    double FeedPerRevolution() const;

    MotionEngine& m_Engine;
};
