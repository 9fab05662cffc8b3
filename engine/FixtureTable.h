#pragma once
// The fixture table: the work offsets G54-G59 and G59 P7-P255, six axes each. The
// offsets live in the interpreter's numbered parameters (row f is #5201 + 20 f + axis,
// so fixture 1, G54, starts at #5221), which G10 L2, the G54-G59 selection and this
// table therefore share. The table itself converts units, selects a fixture, keeps
// the fixture names and loads and saves "fixtures.dat" in the profile's folder.
//
// The table is the machine's (`MotionEngine::MachineSetup`): while a display-only run
// works on the interpreter's record, a store goes to the machine's record and to the
// run's, and a reading comes from the machine's. The program's own reads and writes
// (G54-G59, G10 L2) go through ProgramOffset and SetProgramOffset, on the record the
// interpreter works on.
//
// "fixtures.dat": fixtures 1 to 253 as 253 records of six doubles (X, Y, Z, A, B, C,
// native unit), then their 253 names as text lines ending in a line feed. Fixtures
// 254 and 255 live in memory only.

#include <cstddef>
#include <string>

class MotionEngine;
struct InterpSetup;

// One stored fixture, as the file holds it.
struct FixtureRecord
{
    double Offset[6]; // X, Y, Z, A, B, C in the native unit
};
static_assert(sizeof(FixtureRecord) == 48);
static_assert(offsetof(FixtureRecord, Offset) == 0);

class FixtureTable
{
  public:
    static constexpr int RowCount = 256;       // rows 0-255; row 0 is "no fixture"
    static constexpr int StoredFixtures = 253; // fixtures 1-253 go to the file
    static constexpr int NameCount = 255;      // name i belongs to fixture i + 1
    static constexpr int FirstParameter = 5201;
    static constexpr int RowStride = 20;
    static constexpr int FixtureParameter = 5220; // the current fixture, as a double
    static constexpr int G54BackupParameter = 10261;
    // A stored offset and one in force closer than this are the same: a value stored from
    // another unit than the native one comes back from it a rounding apart.
    static constexpr double InForceTolerance = 1e-9;

    // The names start as the defaults; the offsets are the interpreter's.
    explicit FixtureTable(MotionEngine& engine);

    // Reads "fixtures.dat" into rows 1-253 and the names; rows 254 and 255 start at
    // zero. A missing file gives zero offsets and the default names; a short file
    // zeros the rows it does not hold. Fixture 1 is always named "G54". Then fixture 1
    // becomes the interpreter's work origin.
    void Load();
    // Writes "fixtures.dat" whole; false (and a line in the error log) on failure.
    bool Save();
    void LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path) const;

    // Makes fixture f (0-255) current and carries the interpreter's current point
    // over to it. Saves the table when "OffPersist" is on and "OffDialogs" off.
    void Select(int fixture);
    // Where the work origin is no longer the stored row of the fixture in force (a store
    // went to the table), that row is selected again and the planner resynchronised; the
    // machine does not move. A lathe compares X, Y and Z: its rotary axes keep their
    // origin under G54-G59.
    void TakeStoredRow();
    // Every axis of the fixture in force takes its stored offset, the rotary axes of a
    // lathe too (its G54-G59 leave them alone): the start-up's origin once the
    // interpreter has started from zero. The caller resynchronises the planner.
    void TakeWholeRow();

    // The current fixture's offset of axis 0-5 in the current unit; 0 for an axis
    // that is not enabled.
    double CurrentOffset(int axis) const;
    // Any fixture's offset (fixture 0-255, axis 0-5) in the current unit; 0 outside.
    double Offset(int axis, int fixture) const;
    // Stores a value given in the current unit; ignored outside the table.
    void SetOffset(int axis, int fixture, double value);
    // The same on the record the interpreter works on, in its unit: what a program reads
    // and writes.
    double ProgramOffset(int axis, int fixture) const;
    void SetProgramOffset(int axis, int fixture, double value);

    // A stored offset as the file holds it (native unit, no conversion); 0 outside.
    double NativeOffset(int axis, int fixture) const;
    void SetNativeOffset(int axis, int fixture, double value);

    // A copy of name index (fixture index + 1); empty outside 0-254.
    std::string Name(int index) const;
    // Renames; carriage returns and line feeds are dropped, since a name is one line of
    // the file. Ignored outside 0-254.
    void SetName(int index, const std::string& name);
    static std::string DefaultName(int index);

    // The parameter that holds axis of row fixture.
    static int Parameter(int axis, int fixture) { return FirstParameter + RowStride * fixture + axis; }
    // The fixture whose offset parameter n is (0-255), or -1 when n is none of them.
    static int FixtureOfParameter(int n)
    {
        const int row = n - FirstParameter;
        return row >= 0 && row < RowStride * RowCount && row % RowStride < 6 ? row / RowStride : -1;
    }
    static bool Valid(int axis, int fixture)
    {
        return axis >= 0 && axis < 6 && fixture >= 0 && fixture < RowCount;
    }

  private:
    double Native(int axis, int fixture) const;
    // Stores a native value in the machine's record and in the record a display-only run
    // works on.
    void Store(int axis, int fixture, double native);
    bool Converted(int axis) const;
    // A fixture's offset as one record holds it, in that record's unit.
    double OffsetIn(const InterpSetup& s, int axis, int fixture) const;
    // Selects fixture in one record, carrying its current point over.
    void SelectIn(InterpSetup& s, int fixture);

    MotionEngine& m_Engine;
    std::string m_Names[NameCount];
};
