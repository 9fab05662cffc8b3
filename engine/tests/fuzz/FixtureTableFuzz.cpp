// Any bytes as "fixtures.dat": the table loads what the file holds and nothing past it,
// every offset and name answers for any fixture, and what loaded is saved and loads back
// exactly.
#include "engine/tests/fuzz/FuzzMachine.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static engine_fuzz::FuzzMachine m("fixture_table_fuzz");
    FixtureTable& fixtures = m.engine->Fixtures;
    fixtures.LoadFrom(m.Input("fixtures.dat", data, size));
    const std::string again = m.Path("again.dat");

    double sum = 0;
    for (int f : {INT_MIN, -1, 0, 1, 253, 254, 255, 256, INT_MAX})
        for (int axis : {-1, 0, 5, 6})
            sum += fixtures.Offset(axis, f);
    for (int i : {INT_MIN, -1, 0, 254, 255, INT_MAX})
        sum += double(fixtures.Name(i).size());
    (void)sum;

    // The table as loaded, bit for bit: offsets of fixtures 1-253 and their names.
    auto snapshot = [&]
    {
        std::string bits;
        for (int f = 1; f <= FixtureTable::StoredFixtures; ++f)
            for (int axis = 0; axis < 6; ++axis)
            {
                const double v = m.setup->Params[FixtureTable::Parameter(axis, f)];
                bits.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
        for (int i = 0; i < FixtureTable::StoredFixtures; ++i)
            bits += fixtures.Name(i) + '\0';
        return bits;
    };
    const std::string loaded = snapshot();
    if (!fixtures.SaveTo(again)) engine_fuzz::Finding();
    fixtures.LoadFrom(again);
    if (snapshot() != loaded) engine_fuzz::Finding();
    return 0;
}
