// The fixture table and "fixtures.dat".

#include "engine/FixtureTable.h"

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "engine/detail/SetupAxes.h"
#include "platform/core/NumberText.h"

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
    if (Valid(axis, fixture)) Native(axis, fixture) = value;
}

double& FixtureTable::Native(int axis, int fixture) const
{
    return m_Engine.Setup.Params[Parameter(axis, fixture)];
}

// An angular A, B or C axis holds degrees whatever the unit: its offsets are never
// converted, as the engine's own offsets of it are not.
bool FixtureTable::Converted(int axis) const
{
    return axis < AxisA || !m_Engine.AngularAxis[axis - AxisA];
}

double FixtureTable::Offset(int axis, int fixture) const
{
    if (!Valid(axis, fixture)) return 0.0;
    const double native = Native(axis, fixture);
    return Converted(axis) ? NativeToCurrent(native, m_Engine.SetupUnits, m_Engine.Setup.Units) : native;
}

void FixtureTable::SetOffset(int axis, int fixture, double value)
{
    if (!Valid(axis, fixture)) return;
    Native(axis, fixture) =
        Converted(axis) ? CurrentToNative(value, m_Engine.SetupUnits, m_Engine.Setup.Units) : value;
}

double FixtureTable::CurrentOffset(int axis) const
{
    if (axis < 0 || axis >= 6 || !m_Engine.Block.Axes[axis].Enabled) return 0.0;
    return Offset(axis, m_Engine.Setup.FixtureIndex);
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
            Native(axis, f) = 0.0;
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
                Native(axis, f) = row.Offset[axis];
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
            Native(axis, 1) = m_Engine.Setup.Params[G54BackupParameter + axis];

    // Fixture 1 as stored becomes the work origin.
    for (int axis = 0; axis < 6; ++axis)
        WorkOffsetOf(m_Engine.Setup, axis) = Native(axis, 1);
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
    InterpSetup& s = m_Engine.Setup;
    s.FixtureIndex = fixture;
    s.Params[FixtureParameter] = fixture;

    // The tool stays where it is: the current point moves by the change of origin.
    for (int axis = 0; axis < 6; ++axis)
    {
        double next = Offset(axis, fixture);
        double& origin = WorkOffsetOf(s, axis);
        CurrentPointOf(s, axis) += origin - next;
        origin = next;
        s.TotalOffset[axis] = next + ShiftOf(s, axis);
    }
    m_Engine.Block.ResyncRequest = 1;

    if (m_Engine.OffPersist && !m_Engine.OffDialogs) Save();
}

void MotionEngine::SetFixtureOffset(int axis, double value)
{
    if (axis < 0 || axis >= 6 || !Block.Axes[axis].Enabled) return;
    // With no fixture selected the offset goes to fixture 1 (G54).
    int fixture = Setup.FixtureIndex == 0 ? 1 : Setup.FixtureIndex;
    static const char letters[] = "XYZABC";
    ExecuteLine("G10L2P" + std::to_string(fixture) + letters[axis] + platform::FormatFixed(value, 4), 0);
    FixturesChanged = true;
    SaveFixturesIfPersistent();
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
