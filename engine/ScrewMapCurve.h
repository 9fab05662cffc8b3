#pragma once
// Lead-screw correction of one axis: pairs of program positions (where the machine
// believes it is) and true positions (where a measurement found it). Map turns a
// program position into the position to command; Inverse gives the correction to add
// to a position read back. Between points the correction is interpolated linearly at
// the signed position; beyond the end points the end correction holds. A fresh curve
// has the two points (0, 0) and (length, length): no correction.
//
// The Z curve is mirrored: its points are kept negated, so the users map Z as
// -Map(-z) and read it back as z - Inverse(-z).

#include <string>
#include <vector>

class ScrewMapCurve
{
  public:
    static constexpr int MaxPoints = 1000;

    ScrewMapCurve();

    // Back to the two points (0, 0) and (length, length).
    void Reset(double length);
    // A measured point; one at the same program position is replaced. Ignored when
    // the curve is full, and for a mirrored curve when program is above 0.
    void AddPoint(double program, double truePosition);
    double Map(double x) const;
    double Inverse(double x) const;

    // "Curve<axis>.dat" in the profile's folder: int32 count, then count pairs of
    // doubles (program, true). A file that cannot be used leaves the fresh curve and
    // a line in the error log; a missing one leaves it silently.
    void Load(int axis, double length);
    bool Save(int axis) const;
    static std::string FileName(int axis);

    int Count() const { return static_cast<int>(Program.size()); }
    double ProgramAt(int i) const { return Program[i]; }
    double TrueAt(int i) const { return True[i]; }
    double Length = 1250.0;
    bool Mirrored = false;

  private:
    void Insert(double program, double truePosition);
    std::vector<double> Program, True; // ascending by program position
};
