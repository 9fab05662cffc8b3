// The tool table and "tools3.dat".

#include "engine/ToolTable.h"

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"

namespace
{
const char* const FileName = "tools3.dat";

// The doubles of a record in the order the file holds them, around the type word:
// tip direction, diameter, tip radius, then (after the type) turret angle, X offset,
// diameter wear, height, height wear.
constexpr double ToolRecord::*BeforeType[] = {&ToolRecord::TipDirection, &ToolRecord::Diameter,
                                              &ToolRecord::TipRadius};
constexpr double ToolRecord::*AfterType[] = {&ToolRecord::TurretAngle, &ToolRecord::XOffset,
                                             &ToolRecord::DiameterWear, &ToolRecord::Height,
                                             &ToolRecord::HeightWear};

bool ReadRecord(platform::ArchiveReader& in, ToolRecord& tool)
{
    if (!in.ReadString(tool.Description)) return false;
    for (auto field : BeforeType)
        if (!in.ReadDouble(tool.*field)) return false;
    if (!in.ReadInt16(tool.Type)) return false;
    for (auto field : AfterType)
        if (!in.ReadDouble(tool.*field)) return false;
    return true;
}

void WriteRecord(platform::ArchiveWriter& out, const ToolRecord& tool)
{
    out.WriteString(tool.Description);
    for (auto field : BeforeType)
        out.WriteDouble(tool.*field);
    out.WriteInt16(tool.Type);
    for (auto field : AfterType)
        out.WriteDouble(tool.*field);
}
} // namespace

void ToolTable::Load()
{
    LoadFrom(ProfileRecordPath(FileName));
}

bool ToolTable::Save()
{
    return SaveTo(ProfileRecordPath(FileName));
}

void ToolTable::LoadFrom(const std::string& path)
{
    ReadTools(path);
    // Tool 0 (no tool) stands on the post the machine is set up with, however far the
    // file was read: a file cut short must not leave it a stored byte.
    m_Tools[0].Post = m_Engine.ToolPost ? 1 : 0;
}

void ToolTable::ReadTools(const std::string& path)
{
    platform::ArchiveReader in;
    if (!OpenRecordFile(in, path))
    {
        for (ToolRecord& tool : m_Tools)
        {
            tool = ToolRecord();
            tool.Description = "Empty";
        }
        return;
    }

    // A short file ends reading at once: the tools not reached keep what they held. A
    // tool cut off half-way keeps its old values too rather than a mix of both.
    for (ToolRecord& tool : m_Tools)
    {
        ToolRecord read;
        read.Post = 1;
        if (!ReadRecord(in, read)) return;
        tool = std::move(read);
    }
    for (ToolRecord& tool : m_Tools)
        if (!in.ReadByte(tool.Post)) return;
}

bool ToolTable::SaveTo(const std::string& path) const
{
    platform::ArchiveWriter out;
    for (const ToolRecord& tool : m_Tools)
        WriteRecord(out, tool);
    for (const ToolRecord& tool : m_Tools)
        out.WriteByte(tool.Post);
    return SaveRecordFile(path, out, "Tool table");
}

double ToolTable::Get(int tool, double ToolRecord::*field, bool zeroForNoTool) const
{
    if (!Valid(tool) || (zeroForNoTool && tool == 0)) return 0.0;
    return NativeToCurrent(m_Tools[tool].*field, m_Engine.SetupUnits, m_Engine.Setup.Units);
}

void ToolTable::Set(int tool, double ToolRecord::*field, double value)
{
    if (!Valid(tool)) return;
    m_Tools[tool].*field = CurrentToNative(value, m_Engine.SetupUnits, m_Engine.Setup.Units);
    m_Engine.ToolsChanged = true;
}

double ToolTable::GetDiameter(int tool) const
{
    return Get(tool, &ToolRecord::Diameter, false);
}
double ToolTable::GetTipRadius(int tool) const
{
    return Get(tool, &ToolRecord::TipRadius, false);
}
double ToolTable::GetHeight(int tool) const
{
    return Get(tool, &ToolRecord::Height, true);
}
double ToolTable::GetXOffset(int tool) const
{
    return Get(tool, &ToolRecord::XOffset, true);
}
double ToolTable::GetDiameterWear(int tool) const
{
    return Get(tool, &ToolRecord::DiameterWear, true);
}
double ToolTable::GetHeightWear(int tool) const
{
    return Get(tool, &ToolRecord::HeightWear, true);
}

void ToolTable::SetDiameter(int tool, double value)
{
    Set(tool, &ToolRecord::Diameter, value);
}
void ToolTable::SetHeight(int tool, double value)
{
    Set(tool, &ToolRecord::Height, value);
}
void ToolTable::SetTipRadius(int tool, double value)
{
    Set(tool, &ToolRecord::TipRadius, value);
}
void ToolTable::SetXOffset(int tool, double value)
{
    Set(tool, &ToolRecord::XOffset, value);
}
void ToolTable::SetDiameterWear(int tool, double value)
{
    Set(tool, &ToolRecord::DiameterWear, value);
}
void ToolTable::SetHeightWear(int tool, double value)
{
    Set(tool, &ToolRecord::HeightWear, value);
}

// The tool-table window: the machine is held while it is open; afterwards the offsets in
// force are those of the stored values of the tool in force (the dialog's "Apply" takes
// them already), as whoever opened the table finds them. A mill's length offset is not
// switched on, nor over to another tool.
void MotionEngine::ShowToolTable()
{
    if (!g_View.RunToolTableDialog)
    {
        SetStatus("The tool table is not available.");
        return;
    }
    Block.DialogOpen = 1;
    g_View.RunToolTableDialog();
    Block.DialogOpen = 0;
    TakeStoredOffsets();
}
