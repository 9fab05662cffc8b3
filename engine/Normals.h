#pragma once
// The normal-conditions monitor: 27 machine-state values (distance mode, Z inhibit,
// axis enables, path mode, scaling, offline, arc-centre mode, referenced axes, units,
// rotation and plane) that the operator stores as "normal" once; afterwards LED 166
// tells whether each is back at its normal value, and its report lists the groups that
// are not. A normal of -999 leaves the value unwatched.
//
// The normals live in profile section "Normals", one key per value, written in the
// settings' round-trip number text so that a stored normal reads back as exactly the
// value that was taken.

#include <string>

class MotionEngine;

class Normals
{
  public:
    static constexpr int Count = 27;
    static constexpr double Unwatched = -999.0;

    // Reads the 27 normals (a missing key is unwatched).
    explicit Normals(MotionEngine& engine);

    // Takes a snapshot and tells whether every watched value is at its normal.
    bool AllNormal();
    // Fills the report; true when all conditions are normal.
    bool BuildReport();
    // Stores the last snapshot as the normals, in memory and in the profile. With no
    // snapshot taken since the start, one is taken first.
    void SaveCurrentAsNormal();

    const std::string& Report() const { return m_Report; }
    double Normal(int index) const { return index >= 0 && index < Count ? m_Normal[index] : Unwatched; }
    double Current(int index) const { return index >= 0 && index < Count ? m_Current[index] : Unwatched; }
    static const char* Key(int index);

  private:
    void Snapshot();
    bool IsNormal(int index) const;
    bool GroupNormal(int first, int last) const;

    MotionEngine& m_Engine;
    double m_Normal[Count];
    double m_Current[Count];
    bool m_Snapped = false;
    std::string m_Report;
};
