// The screw-map curves and the spindle's linearity curve: their arithmetic, their
// files, and a move through an X map on the virtual motion device.

#include "AxisRig.h"

#include "engine/RecordFiles.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

using testing_support::AxisRig;

namespace
{
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(platform::WriteFileWhole(path, bytes, nullptr));
}

std::string Doubles(std::initializer_list<double> values)
{
    std::string s;
    for (double v : values)
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    return s;
}

std::string Int32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string ErrorLog()
{
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    return log;
}
} // namespace

TEST(ScrewMap, MapAndInverse)
{
    ScrewMapCurve fresh;
    EXPECT_EQ(fresh.Map(50.0), 50.0) << "two points correct nothing";
    EXPECT_EQ(fresh.Inverse(50.0), 0.0);

    ScrewMapCurve c;
    c.AddPoint(100.0, 100.1);
    struct Case
    {
        const char* name;
        double x, map, inverse;
    };
    const Case cases[] = {
        {"between points", 50.0, 50.05, 50.0 / 1.001 - 50.0},
        {"at a point", 100.0, 100.1, 100.0 / 1.001 - 100.0},
        {"past the last point: its correction holds", 1300.0, 1300.0, 0.0},
        {"below the first point (signed, not mirrored)", -10.0, -10.0, 0.0},
    };
    for (const Case& k : cases)
    {
        EXPECT_NEAR(c.Map(k.x), k.map, 1e-12) << k.name;
        EXPECT_NEAR(c.Inverse(k.x), k.inverse, 1e-12) << k.name;
    }
    EXPECT_NEAR(c.Inverse(50.05), -0.05, 1e-12);

    // A point at the same program position replaces the old one; points come sorted.
    c.AddPoint(100.0, 100.2);
    c.AddPoint(30.0, 30.0);
    ASSERT_EQ(c.Count(), 4);
    EXPECT_EQ(c.ProgramAt(1), 30.0);
    EXPECT_EQ(c.TrueAt(2), 100.2);

    // Z is kept negated: a point below zero, and none above it.
    ScrewMapCurve z;
    z.Mirrored = true;
    z.AddPoint(-10.0, -10.02);
    z.AddPoint(5.0, 5.1);
    ASSERT_EQ(z.Count(), 3);
    EXPECT_EQ(z.ProgramAt(1), 10.0);
    EXPECT_NEAR(-z.Map(10.0), -10.02, 1e-12) << "the slot writer commands -Map(-z)";
}

// "Curve%d.dat": saved and loaded byte for byte; files that are not curves are
// refused with a line in the error log and leave the fresh curve.
TEST(ScrewMap, CurveFilesRoundTripAndBadOnesAreRefused)
{
    AxisRig m;
    MotionEngine& e = m.E();
    e.ScrewMap[AxisY].AddPoint(200.0, 200.3);
    e.ScrewMap[AxisY].AddPoint(600.0, 599.8);
    e.SaveScrewMap(AxisY);
    const std::string path = ProfileRecordPath("Curve1.dat");
    const std::string saved = Bytes(path);
    ASSERT_EQ(saved.size(), 4u + 4 * 16);
    ScrewMapCurve back;
    back.Load(AxisY, 1250.0);
    EXPECT_EQ(back.Count(), 4);
    back.Save(AxisY);
    EXPECT_EQ(Bytes(path), saved);

    const std::string bad[] = {
        Int32(1) + Doubles({0, 0}),
        Int32(1001) + Doubles({0, 0, 1, 1}),
        Int32(3) + Doubles({0, 0, 1, 1}),
        Int32(2) + "not numbers at all, only text",
        Int32(2) + Doubles({0, 0, std::nan(""), 1}),
        "12",
    };
    for (const std::string& bytes : bad)
    {
        WriteBytes(path, bytes);
        const size_t logBefore = ErrorLog().size();
        ScrewMapCurve c;
        c.Load(AxisY, 500.0);
        EXPECT_EQ(c.Count(), 2);
        EXPECT_EQ(c.ProgramAt(1), 500.0);
        EXPECT_GT(ErrorLog().size(), logBefore) << "said in the error log";
    }
}

// With the X map on, G0 X50 leaves the motor at Map(50) and the DRO at 50.
TEST(ScrewMap, AMappedMoveCommandsTheMappedPositionAndReadsTheProgramOne)
{
    AxisRig m;
    MotionEngine& e = m.E();
    e.ScrewMap[AxisX].AddPoint(100.0, 100.1);
    e.MapOn[AxisX] = true;
    ASSERT_TRUE(e.ExecuteLine("G0 X50", 0));
    ASSERT_TRUE(m.Settle());
    m.Tick();
    EXPECT_NEAR(m.Count(AxisX), 50.05 * AxisRig::Steps, 1.0);
    EXPECT_NEAR(e.DROs.GetDROValue(800), 50.0, 0.00005 + 1.0 / AxisRig::Steps);
}

// "Linearity.dat": out-of-range and non-finite entries take their identity value; a
// short file keeps identity for the rest; 808 bytes saved that a plain reader reads.
TEST(Linearity, LoadRulesAndTheSavedFile)
{
    AxisRig m;
    MotionEngine& e = m.E();
    const std::string path = ProfileRecordPath("Linearity.dat");
    std::vector<double> entries(101);
    for (int i = 0; i <= 100; ++i)
        entries[i] = i / 100.0 * 0.9 + 0.05;
    auto file = [&](int count)
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s.append(reinterpret_cast<const char*>(&entries[i]), 8);
        WriteBytes(path, s);
    };
    struct Case
    {
        const char* name;
        int index;
        double value, loaded;
    };
    const Case cases[] = {
        {"above 1.1", 50, 2.0, 0.5},
        {"below 0.001", 3, 0.0005, 0.03},
        {"not a number", 70, std::nan(""), 0.70},
        {"in range", 20, 0.4, 0.4},
    };
    for (const Case& c : cases)
    {
        const double keep = entries[c.index];
        entries[c.index] = c.value;
        file(101);
        e.LoadLinearity();
        EXPECT_DOUBLE_EQ(e.Spindle.Curve[c.index], c.loaded) << c.name;
        EXPECT_EQ(e.Spindle.Curve[0], 0.0) << "a whole file sets entry 0 to 0";
        entries[c.index] = keep;
    }
    file(50);
    e.LoadLinearity();
    EXPECT_DOUBLE_EQ(e.Spindle.Curve[0], entries[0]) << "entry 0 kept as read";
    EXPECT_DOUBLE_EQ(e.Spindle.Curve[49], entries[49]);
    EXPECT_DOUBLE_EQ(e.Spindle.Curve[50], 0.5);
    EXPECT_DOUBLE_EQ(e.Spindle.Curve[100], 1.0);
    EXPECT_DOUBLE_EQ(e.Spindle.Linear(0.495), (entries[49] + 0.5) / 2) << "interpolated";
    EXPECT_DOUBLE_EQ(e.Spindle.Linear(7.0), 1.0) << "ratios are held to 0..1";
    EXPECT_DOUBLE_EQ(e.Spindle.Linear(-1.0), e.Spindle.Curve[0]);

    e.SaveLinearity();
    EXPECT_EQ(Bytes(path).size(), 808u);
    const std::string script = "import struct,sys; d=open(sys.argv[1],'rb').read(); "
                               "v=struct.unpack('<101d', d); print('%.17g %.17g' % (v[49], v[100]))";
    FILE* p = ::popen(("python3 -c \"" + script + "\" '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[128] = {};
    const size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    double v49 = 0, v100 = 0;
    ASSERT_EQ(std::sscanf(std::string(out, n).c_str(), "%lf %lf", &v49, &v100), 2);
    EXPECT_EQ(v49, entries[49]);
    EXPECT_EQ(v100, 1.0);
}

// Torch-height control: Up held during a cut raises Z at the rate up to the band's
// top; ZeroTHC folds the correction into Z with no jump; -999 keeps a limit.
TEST(TorchHeight, UpRaisesZWithinTheBandAndZeroTHCFoldsItIn)
{
    AxisRig m;
    MotionEngine& e = m.E();
    DriverBlock& b = m.B();
    e.SetTHCLimits(1.0, -1.0);
    EXPECT_EQ(b.ThcMax, 800);
    EXPECT_EQ(b.ThcMin, -800);
    e.SetTHCLimits(2.0, -999);
    EXPECT_EQ(b.ThcMax, 1600);
    EXPECT_EQ(b.ThcMin, -800) << "-999 leaves the lower limit";
    e.SetTHCSpeed(10); // 10 % of Z's 25 mm/s jog velocity
    e.THCOn();
    DriverInput& up = b.Inputs[InThcUp];
    up.Active = 1;
    up.Emulated = 1;
    up.State = 1;
    ASSERT_TRUE(e.ExecuteLine("G1 X20 F600", 0)); // two seconds of cutting
    int32_t previous = m.Count(AxisZ), fastest = 0;
    for (int i = 0; i < 12; ++i)
    {
        m.Tick();
        fastest = std::max(fastest, m.Count(AxisZ) - previous);
        previous = m.Count(AxisZ);
    }
    EXPECT_NEAR(fastest, 0.1 * 2.5 * AxisRig::Steps, 2) << "2.5 mm/s, a tenth of a second a tick";
    ASSERT_TRUE(m.Settle());
    EXPECT_EQ(m.Count(AxisZ), 1600) << "held at the top of the band";
    EXPECT_EQ(b.ThcOffset, 1600);
    up.State = 0;

    e.ZeroTHC();
    m.Tick();
    EXPECT_EQ(b.ThcOffset, 0);
    EXPECT_NEAR(e.WorkPosition[AxisZ], 2.0, 1e-9);
    EXPECT_NEAR(e.Setup.PosZ, 2.0, 1e-9);
    // The next move goes on from the real height.
    ASSERT_TRUE(e.ExecuteLine("G1 X0 F600", 0));
    int32_t lowest = m.Count(AxisZ);
    for (int i = 0; i < 30; ++i)
    {
        m.Tick();
        lowest = std::min(lowest, m.Count(AxisZ));
    }
    EXPECT_EQ(lowest, 1600) << "no jump back down";
    EXPECT_NEAR(m.Count(AxisX), 0, 1);
}
