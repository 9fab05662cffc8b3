// Any bytes as a command list: op codes and values, counts that may not match, the
// generation and simulation switches. The executor and the action dispatch never
// read outside the list, never leave the cursors outside it and never hang.
#include "engine/tests/fuzz/FuzzMachine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The op codes the executor knows, and a few it must skip.
const int32_t Codes[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  16,
                         17,  19,  20,  21,  26,  27,  28,  29,  33,  114, 115, 116, 117, 118,
                         119, 120, 122, 123, 124, 125, 126, 127, 128, 129, 131, 0,   -1,  200};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static engine_fuzz::FuzzMachine m("command_list_fuzz");
    MotionEngine& e = *m.engine;
    if (size < 2) return 0;
    e.ToolPathRegenerating = data[0] & 1;
    e.SimulationFlag = (data[0] >> 1) & 1;
    e.RapidMode = (data[0] >> 2) & 1;
    e.DisplayListRestart = 1;
    CommandList& list = e.Commands;
    list.OpCount = list.ValueCount = 0;
    e.Cursors.CommandNextOp = e.Cursors.CommandValueRead = 0;
    size_t i = 2;
    while (i < size && list.OpCount < 64)
    {
        list.Ops[list.OpCount++] = Codes[data[i++] % (sizeof Codes / sizeof Codes[0])];
        int values = i < size ? data[i++] % 10 : 0;
        for (int v = 0; v < values && i + 8 <= size; ++v, i += 8)
            std::memcpy(&list.Values[list.ValueCount++], data + i, 8);
    }
    if (data[1] & 1) list.ValueCount = list.ValueCount / 2; // a list that ends early

    for (int round = 0; round < 200 && list.OpCount != 0; ++round)
    {
        e.RunCommandList();
        if (e.Cursors.CommandNextOp < 0 || e.Cursors.CommandNextOp > list.OpCount || e.Cursors.CommandValueRead < 0 ||
            e.Cursors.CommandValueRead > list.ValueCount)
            engine_fuzz::Finding();
        for (int k = 0; k < 4 && !e.Planner.IsDone(); ++k)
            e.Planner.Clear();
        StoreRingIndex(m.block->RingRead, m.block->RingWrite);
        m.block->DwellActive = 0;
        for (int k = 0; k < 8 && !e.Actions.Empty(); ++k)
            e.DispatchAction(e.Actions.HeadCode());
    }
    e.Display.CloseWriter();
    e.Actions.Clear();
    e.Planner.Clear();
    return 0;
}
