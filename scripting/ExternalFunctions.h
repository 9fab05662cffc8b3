#pragma once
// The host's external functions: plain functions a Basic module may call when its
// resolver names them. Only the script editor's modules get the resolver; the script
// runner's and the macro pump's modules are built without one.

#include "scripting/basic/BasicHost.h"

#include <span>
#include <string_view>

namespace scripting
{

// The ten functions, in the order the resolver compares them.
std::span<const basic::External> ExternalFunctions();

// The function of that name, compared without regard to case ("myabs" finds
// "MyAbs"); null for any other name.
const basic::External* FindExternalFunction(std::string_view name);

// A resolver to give a module.
basic::Resolver ExternalFunctionResolver();

} // namespace scripting
