// Any bytes as "Display.dat" (the first four bytes give the record count the engine believes
// in): every record read back is the file's own, whole, or a blank one, whatever the count,
// the file's length and the index asked for.
#include "engine/tests/fuzz/FuzzMachine.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static engine_fuzz::FuzzMachine m("display_file_fuzz");
    if (size < 4) return 0;
    MotionEngine& e = *m.engine;
    int32_t count;
    std::memcpy(&count, data, 4);
    const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
    platform::WriteFileWhole(e.Display.FilePath(), bytes);
    e.ToolPathRegenerating = 0;
    e.DisplayRecordCount = count;
    e.Display.ReleaseReader();

    const int64_t inFile = int64_t(bytes.size() / sizeof(DisplayRecord));
    const int64_t readable = std::min<int64_t>(inFile, std::max(count, 0));
    auto fileRecord = [&](int64_t index)
    {
        DisplayRecord r{};
        if (index < readable) std::memcpy(&r, bytes.data() + index * sizeof(DisplayRecord), sizeof r);
        return r;
    };
    for (int64_t wide : {int64_t(INT_MIN), int64_t(-1), int64_t(0), int64_t(1), int64_t(2), int64_t(count) - 1,
                         int64_t(count), inFile - 1, inFile, int64_t(INT_MAX)})
    {
        const int index = int(std::clamp<int64_t>(wide, INT_MIN, INT_MAX));
        DisplayRecord got;
        e.Display.GetRecord(&got, index);
        // An index outside the engine's count reads record 0.
        const int64_t at = index < 0 || index >= count ? 0 : index;
        const DisplayRecord want = bytes.empty() ? DisplayRecord{} : fileRecord(at);
        if (std::memcmp(&got, &want, sizeof got) != 0) engine_fuzz::Finding();
    }
    e.Display.ReleaseReader();
    return 0;
}
