/*
 * Plays a touch probe by comparing axis positions with the set surfaces.
 */
#include "engine/detail/SimulatedProbe.h"

void SimulatedProbe::Sense(DriverBlock& b)
{
    DriverInput& probe = b.Inputs[InProbe];
    if (probe.Active != 1 || probe.Emulated) return;
    bool any = false, touched = false;
    for (int a = 0; a < 6; ++a)
    {
        const DriverAxis& axis = b.Axes[a];
        // Kept after the move ends, so the side is still known while the axis stands still.
        if (axis.ProbeStop && axis.GeneratorActive) Side[a] = axis.Direction == 0 ? 1 : -1;
        if (Surface[a] == INT32_MIN) continue;
        any = true;
        if (Side[a] != 0 && !touched) touched = Side[a] > 0 ? axis.Position >= Surface[a] : axis.Position <= Surface[a];
    }
    // Without a surface the state is left as others set it.
    if (any) probe.State = touched ? 1 : 0;
}
