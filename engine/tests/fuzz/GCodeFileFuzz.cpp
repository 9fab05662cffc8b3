// Any bytes as a G-code program: the index and every line read back stay inside the text.
#include "engine/GCodeFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GCodeFile file;
    file.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t total = 0;
    for (int32_t i = -1; i <= file.LineCount(); ++i)
        total += file.Line(i).size();
    if (total > size)
        __builtin_trap();
    for (const GCodeFile::Label& l : file.Labels())
        if (l.Line < 0 || l.Line >= file.LineCount())
            __builtin_trap();
    return 0;
}
