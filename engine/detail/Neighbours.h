#pragma once
// Stand-ins for the neighbours the engine calls before they exist: a few engine
// parts built later. Each is the least that lets the engine
// build and be tested; when the owning code lands it replaces the declaration here
// and the stand-in is deleted. Names and meanings are the ones the owners use.

#include "interpreter/CommandList.h"
#include "interpreter/InterpSetup.h"
#include "interpreter/Interpreter.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <cstdint>
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// Engine parts built later
// ---------------------------------------------------------------------------

