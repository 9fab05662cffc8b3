#pragma once
// Turns a parsed module into code. Names are looked up in this order: the script's
// own (variables, constants, procedures), the added objects' methods, the library,
// then the resolver. A name nobody knows becomes a Variant variable unless the
// module says Option Explicit.

#include "scripting/basic/BasicAst.h"
#include "scripting/basic/BasicCode.h"

#include <memory>
#include <vector>

namespace basic
{

// Throws CompileError.
std::unique_ptr<Program> CompileModule(ModuleAst& ast, const std::vector<HostObject*>& objects,
                                       const Resolver& resolver);

} // namespace basic
