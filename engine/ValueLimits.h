#pragma once
// The values an operator's number may take where no row of the settings table names them
// (a field of a set-up window, a DRO on a screen), written as a row would name them, so that
// a window and a DRO that set one thing refuse the same values in the same words.

#include "engine/SettingsTable.h"

#include <string>

class MotionEngine;

// The largest offset, length or angle the fixture and tool tables take, either sign.
inline constexpr double TableValueLimit = 1e6;

// From low (above it when lowOpen) to high (below it when highOpen); a whole number is held
// within 32 bits wherever it goes.
EngineSetting ValueLimits(SettingType type, double low, double high, bool lowOpen = false,
                          bool highOpen = false);

// The values both limits hold (a field's own within its setting's).
EngineSetting BothLimits(const EngineSetting& a, const EngineSetting& b);

// The positions an axis can be sent to or held at: a position times the axis' steps per
// unit must fit the driver's 32-bit step count (whole units, so that the limits read
// plainly). Any number when the axis has no usable steps per unit.
EngineSetting AxisPositionLimits(const MotionEngine& engine, int axis);

// The values limits take in the operator's words: "a whole number from 1 to 255", "a number".
std::string ValuesTaken(const EngineSetting& limits);
