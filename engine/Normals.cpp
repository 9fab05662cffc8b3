// The normal-conditions monitor behind LED 166.

#include "engine/Normals.h"

#include "engine/MotionEngine.h"
#include "platform/core/NumberText.h"

namespace
{
const char* const Section = "Normals";
// The position of a key is the index of its value in m_Normal and m_Current, so this order must
// match the Index enum below. Moving an entry would load a stored normal into another condition.
const char* const Keys[Normals::Count] = {
    "Distance", "ZInhibit", "Axis0",  "Axis1",  "Axis2",  "Axis3",  "Axis4",  "Axis5",    "Axis6",
    "CV",       "XScale",   "YScale", "ZScale", "AScale", "BScale", "CScale", "OffLine",  "IJ",
    "RefX",     "RefY",     "RefZ",   "RefA",   "RefB",   "RefC",   "System", "Rotation", "Plane"};

// Where each group of the report starts in the 27 values.
enum Index : int
{
    DistanceMode = 0,
    ZInhibit = 1,
    FirstAxis = 2, // X..C and the spindle, 2 to 8
    PathMode = 9,
    FirstScale = 10, // X..C, 10 to 15
    OffLine = 16,
    ArcMode = 17,
    FirstRef = 18, // X..C, 18 to 23
    UnitSystem = 24,
    Rotation = 25,
    Plane = 26,
};
} // namespace

const char* Normals::Key(int index)
{
    return index >= 0 && index < Count ? Keys[index] : "";
}

Normals::Normals(MotionEngine& engine) : m_Engine(engine)
{
    for (int i = 0; i < Count; ++i)
    {
        // The default text parses to -999, the same value as Unwatched, so the two must change
        // together.
        m_Normal[i] = platform::LeadingDouble(m_Engine.Profile.GetString(Section, Keys[i], "-999"));
        m_Current[i] = Unwatched;
    }
}

// Flags become 0 or 1 so that switches, modes, scales and the angle can all be compared and stored
// as doubles by one piece of code.
void Normals::Snapshot()
{
    const MotionEngine& e = m_Engine;
    const InterpSetup& s = e.Setup;
    const DriverBlock& b = e.Block;
    m_Current[DistanceMode] = s.Incremental;
    m_Current[ZInhibit] = e.ZInhibitOn ? 1 : 0;
    for (int a = 0; a < 7; ++a)
        m_Current[FirstAxis + a] = b.Axes[a].Enabled ? 1 : 0;
    m_Current[PathMode] = s.PathMode;
    for (int a = 0; a < 6; ++a)
        m_Current[FirstScale + a] = s.Scale[a];
    m_Current[OffLine] = b.ToolPathOffline ? 1 : 0;
    m_Current[ArcMode] = s.ArcIncremental;
    for (int a = 0; a < 6; ++a)
        m_Current[FirstRef + a] = b.Referenced[a] ? 1 : 0;
    m_Current[UnitSystem] = s.Units;
    m_Current[Rotation] = s.RotationAngle;
    m_Current[Plane] = s.Plane;
    m_Snapped = true;
}

// The comparison is exact, with no tolerance: a rotation of 30.001 against a normal of 30 counts
// as abnormal.
bool Normals::IsNormal(int i) const
{
    return m_Normal[i] == m_Current[i] || m_Normal[i] == Unwatched;
}

// Both ends are inclusive: FirstAxis to FirstAxis + 6 covers indices 2 to 8, the seven axis
// enables.
bool Normals::GroupNormal(int first, int last) const
{
    for (int i = first; i <= last; ++i)
        if (!IsNormal(i)) return false;
    return true;
}

// Each call overwrites m_Current, so it also decides what a later SaveCurrentAsNormal stores.
bool Normals::AllNormal()
{
    Snapshot();
    return GroupNormal(0, Count - 1);
}

bool Normals::BuildReport()
{
    // This call takes the snapshot that the tests below read, so the verdict and the listed groups
    // rest on the same values.
    if (AllNormal())
    {
        m_Report = " All Conditions Normal ";
        return true;
    }
    std::string& r = m_Report;
    r = " ---- List of Abnormalities ----- \n";
    if (!IsNormal(DistanceMode)) r += " G90/G91 State. \n";
    if (!IsNormal(ZInhibit)) r += " Z-Inhibit State. \n";
    if (!GroupNormal(FirstAxis, FirstAxis + 6)) r += " One or more axis enabled or disabled.. \n";
    if (!IsNormal(PathMode)) r += " Exact Stop vs CV mode. \n";
    if (!GroupNormal(FirstScale, FirstScale + 5)) r += " Scaling on one or more Axis... \n";
    // The wording follows the current value, not the normal: with a normal of 1 and a current 0
    // the report says the unit is online.
    if (!IsNormal(OffLine))
        r += m_Current[OffLine] != 0 ? " OffLine Currently Active. \n" : " Unit is Currently Online. \n";
    if (!IsNormal(ArcMode))
        r += m_Current[ArcMode] != 0 ? " IJ Mode is Incremental. \n" : " IJ Mode is Absolute. \n";
    if (!GroupNormal(FirstRef, FirstRef + 5)) r += " Axis are not Refed to Normal Condition... \n";
    if (!IsNormal(UnitSystem))
        r +=
            m_Current[UnitSystem] != 0 ? " Currently in English Units. \n" : " Currently in Metric Units. \n";
    if (!IsNormal(Rotation))
        r += m_Current[Rotation] == 0 ? "Coordinate system no longer rotated to correct angle."
                                      : " Coordinate system rotated. ";
    if (!IsNormal(Plane)) r += " Plane modified. G17/G18/G19. ";
    return false;
}

void Normals::SaveCurrentAsNormal()
{
    // Once a snapshot exists it is stored as it stands, so a state change since the last AllNormal
    // or BuildReport is not picked up.
    if (!m_Snapped) Snapshot();
    for (int i = 0; i < Count; ++i)
    {
        m_Normal[i] = m_Current[i];
        // The round-trip text, whole numbers with their point as the profile has them.
        std::string text = platform::FormatSettingNumber(m_Normal[i]);
        // A text of 1 becomes "1.", while 0.5 or one with an exponent stays unchanged.
        if (text.find_first_of(".e") == std::string::npos) text += '.';
        m_Engine.Profile.WriteString(Section, Keys[i], text);
    }
}
