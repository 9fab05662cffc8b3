// The fixture table and "fixtures.dat".

#include "engine/FixtureTable.h"

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "engine/detail/SetupAxes.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
const char* const FileName = "fixtures.dat";

// A name is one line of the file: it never holds a line break. A carriage return that came
// in with a name would be taken for the end of the line on the next load, one a save.
std::string NameLine(const std::string& name)
{
    std::string line;
    for (char c : name)
        if (c != '\r' && c != '\n') line += c;
    return line;
}
} // namespace

FixtureTable::FixtureTable(MotionEngine& engine) : m_Engine(engine)
{
    for (int i = 0; i < NameCount; ++i)
        m_Names[i] = DefaultName(i);
}

std::string FixtureTable::DefaultName(int index)
{
    char name[32];
    if (index >= 0 && index < 6)
        std::snprintf(name, sizeof name, "G%i", 54 + index);
    else
        std::snprintf(name, sizeof name, "G59P%i", index + 1);
    return name;
}

std::string FixtureTable::Name(int index) const
{
    return index >= 0 && index < NameCount ? m_Names[index] : std::string();
}

void FixtureTable::SetName(int index, const std::string& name)
{
    if (index < 0 || index >= NameCount) return;
    m_Names[index] = NameLine(name);
}

double FixtureTable::NativeOffset(int axis, int fixture) const
{
    return Valid(axis, fixture) ? Native(axis, fixture) : 0.0;
}

void FixtureTable::SetNativeOffset(int axis, int fixture, double value)
{
    if (Valid(axis, fixture)) Store(axis, fixture, value);
}

double FixtureTable::Native(int axis, int fixture) const
{
    return m_Engine.MachineSetup().Params[Parameter(axis, fixture)];
}

void FixtureTable::Store(int axis, int fixture, double native)
{
    m_Engine.MachineSetup().Params[Parameter(axis, fixture)] = native;
    m_Engine.Setup.Params[Parameter(axis, fixture)] = native;
}

// An angular A, B or C axis holds degrees whatever the unit: its offsets are never
// converted, as the engine's own offsets of it are not.
bool FixtureTable::Converted(int axis) const
{
    return axis < AxisA || !m_Engine.AngularAxis[axis - AxisA];
}

double FixtureTable::OffsetIn(const InterpSetup& s, int axis, int fixture) const
{
    const double native = s.Params[Parameter(axis, fixture)];
    return Converted(axis) ? NativeToCurrent(native, m_Engine.SetupUnits, s.Units) : native;
}

double FixtureTable::Offset(int axis, int fixture) const
{
    return Valid(axis, fixture) ? OffsetIn(m_Engine.MachineSetup(), axis, fixture) : 0.0;
}

void FixtureTable::SetOffset(int axis, int fixture, double value)
{
    if (!Valid(axis, fixture)) return;
    const int units = m_Engine.MachineSetup().Units;
    Store(axis, fixture, Converted(axis) ? CurrentToNative(value, m_Engine.SetupUnits, units) : value);
}

double FixtureTable::ProgramOffset(int axis, int fixture) const
{
    return Valid(axis, fixture) ? OffsetIn(m_Engine.Setup, axis, fixture) : 0.0;
}

void FixtureTable::SetProgramOffset(int axis, int fixture, double value)
{
    if (!Valid(axis, fixture)) return;
    m_Engine.Setup.Params[Parameter(axis, fixture)] =
        Converted(axis) ? CurrentToNative(value, m_Engine.SetupUnits, m_Engine.Setup.Units) : value;
}

double FixtureTable::CurrentOffset(int axis) const
{
    if (axis < 0 || axis >= 6 || !m_Engine.Block.Axes[axis].Enabled) return 0.0;
    return Offset(axis, m_Engine.MachineSetup().FixtureIndex);
}

void FixtureTable::Load()
{
    LoadFrom(ProfileRecordPath(FileName));
}

bool FixtureTable::Save()
{
    return SaveTo(ProfileRecordPath(FileName));
}

void FixtureTable::LoadFrom(const std::string& path)
{
    for (int f = 0; f < RowCount; ++f)
        for (int axis = 0; axis < 6; ++axis)
            Store(axis, f, 0.0);
    for (int i = 0; i < NameCount; ++i)
        m_Names[i] = DefaultName(i);

    platform::ArchiveReader in;
    if (OpenRecordFile(in, path))
    {
        // A row the file does not hold completely reads as zeros, and so does every
        // row after it; names past the end of the file stay empty.
        for (int f = 1; f <= StoredFixtures; ++f)
        {
            FixtureRecord row{};
            for (double& v : row.Offset)
                if (!in.ReadDouble(v)) row = FixtureRecord{};
            for (int axis = 0; axis < 6; ++axis)
                Store(axis, f, row.Offset[axis]);
        }
        for (int i = 0; i < StoredFixtures; ++i)
        {
            std::string line;
            in.ReadLine(line);
            m_Names[i] = NameLine(line);
        }
        m_Names[0] = "G54";
    }

    if (m_Engine.G54Back)
        for (int axis = 0; axis < 6; ++axis)
            Store(axis, 1, m_Engine.MachineSetup().Params[G54BackupParameter + axis]);

    // Fixture 1 as stored becomes the work origin.
    for (int axis = 0; axis < 6; ++axis)
        WorkOffsetOf(m_Engine.MachineSetup(), axis) = WorkOffsetOf(m_Engine.Setup, axis) = Native(axis, 1);
}

bool FixtureTable::SaveTo(const std::string& path) const
{
    platform::ArchiveWriter out;
    for (int f = 1; f <= StoredFixtures; ++f)
        for (int axis = 0; axis < 6; ++axis)
            out.WriteDouble(Native(axis, f));
    for (int i = 0; i < StoredFixtures; ++i)
    {
        out.WriteBytes(m_Names[i]);
        out.WriteBytes("\n");
    }
    return SaveRecordFile(path, out, "Fixture table");
}

void FixtureTable::Select(int fixture)
{
    if (fixture < 0 || fixture >= RowCount) return;
    SelectIn(m_Engine.MachineSetup(), fixture);
    if (m_Engine.DisplayOnlyRunUnderWay()) SelectIn(m_Engine.Setup, fixture);
    m_Engine.Block.ResyncRequest = 1;

    if (m_Engine.OffPersist && !m_Engine.OffDialogs) Save();
}

void FixtureTable::TakeStoredRow()
{
    auto taken = [this](InterpSetup& s)
    {
        const int axes = m_Engine.MillMachine ? 6 : 3;
        for (int axis = 0; axis < axes; ++axis)
            if (std::fabs(OffsetIn(s, axis, s.FixtureIndex) - WorkOffsetOf(s, axis)) > InForceTolerance)
            {
                SelectIn(s, s.FixtureIndex);
                return true;
            }
        return false;
    };
    bool any = taken(m_Engine.MachineSetup());
    if (m_Engine.DisplayOnlyRunUnderWay()) any = taken(m_Engine.Setup) || any;
    if (any) m_Engine.Block.ResyncRequest = 1;
}

void FixtureTable::TakeWholeRow()
{
    InterpSetup& machine = m_Engine.MachineSetup();
    SelectIn(machine, machine.FixtureIndex);
    if (m_Engine.DisplayOnlyRunUnderWay()) SelectIn(m_Engine.Setup, m_Engine.Setup.FixtureIndex);
}

void FixtureTable::SelectIn(InterpSetup& s, int fixture)
{
    s.FixtureIndex = fixture;
    s.Params[FixtureParameter] = fixture;

    // The tool stays where it is: the current point moves by the change of origin.
    for (int axis = 0; axis < 6; ++axis)
    {
        const double next = OffsetIn(s, axis, fixture);
        double& origin = WorkOffsetOf(s, axis);
        CurrentPointOf(s, axis) += origin - next;
        origin = next;
        s.TotalOffset[axis] = next + ShiftOf(s, axis);
    }
}

void MotionEngine::SetFixtureOffset(int axis, double value)
{
    if (axis < 0 || axis >= 6 || !Block.Axes[axis].Enabled) return;
    // With no fixture selected the offset goes to fixture 1 (G54).
    const int fixture = MachineSetup().FixtureIndex == 0 ? 1 : MachineSetup().FixtureIndex;
    StoreWorkOffset(fixture, axis, value, 4);
    FixturesChanged = true;
    SaveFixturesIfPersistent();
}

bool MotionEngine::StoreWorkOffset(int fixture, int axis, double value, int decimals)
{
    double values[6];
    std::fill(values, values + 6, std::nan(""));
    values[axis] = value;
    return StoreWorkOffsets(fixture, values, decimals);
}

bool MotionEngine::StoreWorkOffsets(int fixture, const double (&values)[6], int decimals)
{
    if (DisplayOnlyRunUnderWay())
    {
        for (int axis = 0; axis < 6; ++axis)
            if (!std::isnan(values[axis])) Fixtures.SetOffset(axis, fixture, values[axis]);
        TakeStoredOffsets();
        return true;
    }
    static const char letters[] = "XYZABC";
    std::string line = "G10L2P" + std::to_string(fixture);
    for (int axis = 0; axis < 6; ++axis)
        if (!std::isnan(values[axis])) line += letters[axis] + platform::FormatFixed(values[axis], decimals);
    // Under G91 a G10 L2 adds its words to the stored offsets.
    const bool incremental = Setup.Incremental == 1;
    if (incremental) ExecuteLine("G90", Block.ProgramLine);
    const bool taken = ExecuteLine(line, 0);
    if (incremental) ExecuteLine("G91", Block.ProgramLine);
    return taken;
}

// The fixture-table window: the machine is held while it is open; afterwards the
// current fixture is selected again, so that its edited offsets take effect.
void MotionEngine::ShowFixtureTable()
{
    if (!g_View.RunFixtureDialog)
    {
        SetStatus("The fixture table is not available.");
        return;
    }
    Block.DialogOpen = 1;
    g_View.RunFixtureDialog();
    Block.DialogOpen = 0;
    Fixtures.Select(Setup.FixtureIndex);
}
