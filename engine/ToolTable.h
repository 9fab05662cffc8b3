#pragma once
// The tool table: 255 tools (0-254, tool 0 meaning no tool) for mills and lathes,
// kept in "tools3.dat" in the profile's folder. Lengths are held in the machine's
// native unit; the getters and setters speak the current program unit.
//
// Every accessor checks the tool number: a number outside 0-254 reads 0 (an empty
// description) and a write to it is ignored, so a stray T or H word, a script or a DRO
// can never reach past the table.

#include <cstdint>
#include <string>

class MotionEngine;

// One tool as the engine holds it. The file stores the same fields in its own order
// (see ToolTable::Save).
struct ToolRecord
{
    int16_t Type = 0;
    double Diameter = 0;     // mill "Diameter(D)"
    double TipDirection = 0; // lathe cutter orientation code, used as an integer
    std::string Description; // "Description"
    double XOffset = 0;      // lathe "X Offset"
    double Height = 0;       // mill "Height (H)", lathe "Z Offset"
    double DiameterWear = 0; // mill "Diam. Wear", lathe "X Wear"
    double HeightWear = 0;   // mill "HeightWear", lathe "Z Wear"
    double TurretAngle = 0;  // degrees
    double TipRadius = 0;    // lathe "Tip Radius"
    uint8_t Post = 1;        // 1 "Front", 0 "Rear"
};

class ToolTable
{
  public:
    static constexpr int ToolCount = 255;

    explicit ToolTable(MotionEngine& engine) : m_Engine(engine) {}

    // Reads "tools3.dat". A missing file gives every tool the description "Empty" and
    // zeros; a short file keeps the tools read before it ended.
    void Load();
    // Writes "tools3.dat" whole; false (and a line in the error log) on failure.
    bool Save();
    // The same from and to a given file (tools, tests).
    void LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path) const;

    static bool Valid(int tool) { return tool >= 0 && tool < ToolCount; }

    // Lengths in the current unit. Height, X offset and the wear values of tool 0 read
    // 0 whatever record 0 holds: no tool has no offsets.
    double GetDiameter(int tool) const;
    double GetTipRadius(int tool) const;
    double GetHeight(int tool) const;
    double GetXOffset(int tool) const;
    double GetDiameterWear(int tool) const;
    double GetHeightWear(int tool) const;

    // Values in the current unit; each marks the table changed.
    void SetDiameter(int tool, double value);
    void SetHeight(int tool, double value);
    void SetTipRadius(int tool, double value);
    void SetXOffset(int tool, double value);
    void SetDiameterWear(int tool, double value);
    void SetHeightWear(int tool, double value);

    // The record itself, for the fields used as stored (description, type, tip
    // direction, turret angle, post); null for a number outside the table.
    ToolRecord* Find(int tool) { return Valid(tool) ? &m_Tools[tool] : nullptr; }
    const ToolRecord* Find(int tool) const { return Valid(tool) ? &m_Tools[tool] : nullptr; }
    std::string Description(int tool) const
    {
        return Valid(tool) ? m_Tools[tool].Description : std::string();
    }

  private:
    void ReadTools(const std::string& path);
    double Get(int tool, double ToolRecord::*field, bool zeroForNoTool) const;
    void Set(int tool, double ToolRecord::*field, double value);

    MotionEngine& m_Engine;
    ToolRecord m_Tools[ToolCount];
};
