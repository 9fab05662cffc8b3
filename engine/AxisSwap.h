#pragma once
// An exchange of two axes' step and direction outputs, as a script asks for it: the
// pins and ports of both axis records trade places until the exchange is undone. One
// exchange at a time; a second one while the first is in force is ignored.

#include <cstdint>

struct DriverBlock;

class AxisSwap
{
  public:
    // Axes 0-6 and distinct; false (and nothing changed) otherwise or while an exchange
    // is in force.
    bool Swap(DriverBlock& block, int a, int b);
    // Writes the remembered bytes back; false when no exchange is in force.
    bool Reset(DriverBlock& block);
    bool InForce() const { return m_InForce; }

  private:
    bool m_InForce = false;
    int m_Axis[2] = {0, 0};
    uint8_t m_Saved[2][4] = {};
};
