// Any text as an axis formula: never a crash, a hang or an escaped exception.
#include "motion/formula/FormulaParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FormulaParser parser;
    int position = 0;
    std::string error;
    parser.SetFunctConst(1, 1.5);
    parser.Evaluate(std::string(reinterpret_cast<const char*>(data), size), &position, &error, true);
    return 0;
}
