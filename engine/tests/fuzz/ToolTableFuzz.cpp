// Any bytes as "tools3.dat": the table loads what the file holds and nothing past it, every
// getter answers for any tool number, and what loaded is saved and loads back exactly.
#include "engine/tests/fuzz/FuzzMachine.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const ToolRecord& a, const ToolRecord& b)
{
    return a.Type == b.Type && Same(a.Diameter, b.Diameter) && Same(a.TipDirection, b.TipDirection) &&
           a.Description == b.Description && Same(a.XOffset, b.XOffset) && Same(a.Height, b.Height) &&
           Same(a.DiameterWear, b.DiameterWear) && Same(a.HeightWear, b.HeightWear) &&
           Same(a.TurretAngle, b.TurretAngle) && Same(a.TipRadius, b.TipRadius) && a.Post == b.Post;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static engine_fuzz::FuzzMachine m("tool_table_fuzz");
    ToolTable& tools = m.engine->Tools;
    tools.LoadFrom(m.Input("tools3.dat", data, size));
    const std::string again = m.Path("again.dat");

    double sum = 0;
    for (int t : {INT_MIN, -1, 0, 1, 127, 254, 255, INT_MAX})
        sum += tools.GetDiameter(t) + tools.GetTipRadius(t) + tools.GetHeight(t) + tools.GetXOffset(t) +
               tools.GetDiameterWear(t) + tools.GetHeightWear(t) + double(tools.Description(t).size());
    (void)sum;

    ToolRecord loaded[ToolTable::ToolCount];
    for (int t = 0; t < ToolTable::ToolCount; ++t)
        loaded[t] = *tools.Find(t);
    if (!tools.SaveTo(again)) engine_fuzz::Finding();
    tools.LoadFrom(again);
    for (int t = 0; t < ToolTable::ToolCount; ++t)
        if (!Same(loaded[t], *tools.Find(t))) engine_fuzz::Finding();
    return 0;
}
