#pragma once
// The probe move's own record and the digitise file: where a G31 goes, where it
// started and in which direction, and the points recorded while a digitise file is
// open (those where the probe touched and those where it did not).

#include "platform/core/PlugInInterface.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The engine's wait-mask bit that holds the program while a probe move runs; the
// position resync clears it once the move has ended and its point is recorded.
inline constexpr uint64_t ProbeWaitMask = uint64_t{1} << CV_WAIT_PROBE_MOVE_BIT;

struct ProbeMove
{
    double EndPoint[6] = {};      // as programmed, work coordinates
    double MachineTarget[6] = {}; // the same point in machine coordinates
    int32_t Start[3] = {};        // X, Y, Z counts at the start
    double Direction[3] = {};     // target - start, steps
    double Theta = 0, Phi = 0;    // spherical angles of Direction
    double TipDiameter = 0;       // non-zero: the recorded point is corrected by half of it
    unsigned Moving = 0;          // bit per axis that the move drove (and the driver latches)
};

class Digitiser
{
  public:
    using Point = std::array<double, 6>; // X, Y, Z and the work A, B, C
    ~Digitiser() { Close(); }

    // Creates the file for writing; false when it cannot be created.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return File != nullptr; }
    void Write(const std::string& line);
    void Clear();
    void Add(const Point& p, bool hit);

    std::vector<Point> Points, Misses;
    double Max[3] = {-9999, -9999, -9999};
    double Min[3] = {9999, 9999, 9999};

  private:
    std::FILE* File = nullptr;
};
