// Canned cycles, work offsets and tool offsets compared with the outside reference
// interpreter rs274 (Debian package linuxcnc-uspace): the same program through
// gcode-trace and through "rs274 -g" must reach the same machine points with its feeds
// and rapids, and dwell, switch the spindle and stop alike. Where the two differ, our
// result is the one asserted, computed by hand, and the reference's own result is
// asserted beside it, so that the difference stays known.
#include "PeerEvents.h"

namespace
{
using namespace peer;

struct Program
{
    const char* Name;
    std::string Text;
    std::string Tools; // a tool file both read
};

class SameAsThePeer : public ::testing::TestWithParam<Program>
{
};

TEST_P(SameAsThePeer, MachinePointsDwellsSpindleAndStops)
{
    RequirePeer();
    const Program& p = GetParam();
    Scratch scratch;
    const PeerRun peer = PeerEvents(scratch, p.Text, p.Tools);
    ASSERT_TRUE(peer.Accepted) << (peer.Output.empty() ? "" : peer.Output.back());
    const std::vector<Event> ours = OurEvents(p.Text, p.Tools.empty() ? "" : scratch.Write("ours.tbl", p.Tools));
    ASSERT_FALSE(ours.empty());
    const std::vector<Event> a = WithoutStandingMoves(ours), b = WithoutStandingMoves(peer.Events);
    EXPECT_TRUE(Agree(a, b)) << "ours:\n" << Text(a) << "\nrs274:\n" << Text(b);
}

// A row of cycle blocks, each from the start level: the reference measures G98 from
// where a series of cycles began, we from where each block begins (see below), so
// every block here begins a series of its own.
std::string Cycles(const std::string& head, const std::string& restart, std::initializer_list<const char*> blocks)
{
    std::string text = head;
    for (const char* block : blocks)
        text += std::string(block) + "\n" + restart + "\n";
    return text + "M2\n";
}

const Program Programs[] = {
    {"PlaneXY",
     Cycles("G21 G90 G17 M3 S1000 F100\nG0 X0 Y0 Z5\n", "G80\nG90 G0 Z5",
            {"G99 G81 X1 Y1 Z-3 R1", "G98 G81 X2 Z-3 R1 L2", "G98 G82 X3 Y1 Z-3 R1 P0.5",
             "G99 G83 X4 Y1 Z-3.5 R1 Q1", "G99 G85 X5 Z-3 R1", "G98 G86 X6 Z-3 R1 P0.2", "G98 G89 X7 Z-2 R1 P0.3",
             "G98 G88 X8 Z-2 R1 P0.2", "G0 Z-2 (a start below R rises to R first)\nG98 G81 X9 Y2 Z-4 R1",
             "M4", "G99 G86 X11 Z-3 R1 P0.1"}),
     ""},
    {"PlaneYZ",
     Cycles("G21 G90 G19 M3 S1000 F100\nG0 X5 Y0 Z0\n", "G80\nG90 G0 X5",
            {"G99 G81 X-3 Y1 Z1 R1", "G98 G83 X-3 Y2 Z1 R1 Q1.2", "G99 G82 X-3 Y3 Z2 R1 P0.5",
             "G99 G85 X-2 Y4 Z2 R2", "G98 G89 X-2 Y5 Z2 R2 P0.1", "G99 G86 X-2 Y6 Z2 R2 P0.1",
             "G91 G99 G81 X-2 Y1 Z0.5 R-1 L3", "G91 G98 G83 X-3 Y1 R-1 Q1 L2", "G0 X-1\nG98 G81 X-2 Y1 Z1 R2"}),
     ""},
    {"PlaneXZ",
     Cycles("G21 G90 G18 M3 S1000 F100\nG0 X0 Y5 Z0\n", "G80\nG90 G0 Y5",
            {"G99 G81 X1 Y-3 Z1 R1", "G98 G83 X2 Y-3 Z1 R1 Q1.5", "G99 G82 X3 Y-2 Z2 R1 P0.5",
             "G98 G89 X4 Y-2 Z2 R2 P0.2", "G99 G88 X5 Y-2 Z2 R2 P0.2", "G0 Y-4\nG98 G81 X6 Y-5 Z2 R0",
             "G91 G98 G81 Y-2 Z1 X-1 R0.5 L2", "G91 G99 G83 Y-4 Z1 R-1 Q1.5 L2"}),
     ""},
    {"WorkOffsets",
     "G21 G90 G17 F100\n"
     "G0 X0 Y0 Z5\n"
     "G10 L2 P1 X10 Y-5 Z2\n"
     "G0 X1 Y1\n"
     "G10 L2 P2 X100 Z-1\n"
     "G55\n"
     "G1 X1\n"
     "G10 L2 P2 Y3\n"
     "G1 Y1\n"
     "G54\n"
     "G0 X0 Z0\n"
     "G81 X2 Y2 Z-2 R1\n"
     "M2\n",
     ""},
    {"ToolOffsets",
     "G21 G90 G17 F100\n"
     "G43 H1\n"
     "G0 X0 Y0 Z5\n"
     "G10 L1 P2 Z1.5\n"
     "G43 H2\n"
     "G0 Z5\n"
     "G10 L1 P1 Z3 (probe)\n"
     "G43 H1\n"
     "G0 Z4\n"
     "G49\n"
     "G0 Z4\n"
     "M2\n",
     "T1 P1 D0.25 Z0.5 ;drill\nT2 P2 D0.125 Z1 ;mill\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, SameAsThePeer, ::testing::ValuesIn(Programs),
                         [](const auto& info) { return std::string(info.param.Name); });

// Where our cycles and the peer's part: ours as worked out by hand, the peer's as seen.
TEST(CyclesBesideThePeer, WhereTheyDifferOursIsAsComputedByHand)
{
    RequirePeer();
    struct Case
    {
        const char* what;
        std::string program;
        std::string ours;
        std::string theirs; // "refused: <its message>" when it refuses the program
        bool feedsOnly = false;
    };
    const std::string start = "G21 G90 G17 M3 S1000 F100\nG0 X0 Y0 Z1\n";
    const Case cases[] = {
        {"G91 in XY keeps R and the bottom absolute", start + "G91 G99 G81 X1 Z-0.5 R0.1 L2\nM2\n",
         "R 1 0 1 0 0 0; R 1 0 0.1 0 0 0; F 1 0 -0.5 0 0 0; R 1 0 0.1 0 0 0; R 2 0 0.1 0 0 0; F 2 0 -0.5 0 0 0; R 2 0 "
         "0.1 0 0 0",
         "R 0 0 1.1 0 0 0; R 1 0 1.1 0 0 0; F 1 0 0.6 0 0 0; R 1 0 1.1 0 0 0; R 2 0 1.1 0 0 0; F 2 0 0.6 0 0 0; R 2 "
         "0 1.1 0 0 0"},
        {"L0 only positions", start + "G99 G81 X1 Y1 Z-0.5 R0.1 L0\nM2\n", "R 1 1 1 0 0 0",
         "refused: Cannot do zero repeats of cycle"},
        {"a missing R takes the sticky one", start + "G99 G81 X1 Y1 Z-0.5 R0.1\nG80\nG81 X2 Z-0.5\nM2\n",
         "R 1 1 1 0 0 0; R 1 1 0.1 0 0 0; F 1 1 -0.5 0 0 0; R 1 1 0.1 0 0 0; R 2 1 0.1 0 0 0; F 2 1 -0.5 0 0 0; R 2 "
         "1 0.1 0 0 0",
         "refused: R clearance plane unspecified in cycle"},
        {"G83 Q0 in XY pecks 1", start + "G99 G83 X0 Y0 Z-1.5 R0 Q0\nM2\n",
         "R 0 0 1 0 0 0; R 0 0 0 0 0 0; F 0 0 -1 0 0 0; R 0 0 0 0 0 0; R 0 0 -0.746 0 0 0; F 0 0 -1.5 0 0 0; R 0 0 0 "
         "0 0 0",
         "refused: Negative or zero q value used"},
        {"G73 pulls back by G73PullBack; the feeds agree", start + "G99 G73 X0 Y0 Z-2.5 R0 Q1\nM2\n",
         "R 0 0 1 0 0 0; R 0 0 0 0 0 0; F 0 0 -1 0 0 0; R 0 0 -0.9 0 0 0; R 0 0 -0.746 0 0 0; F 0 0 -2 0 0 0; R 0 0 "
         "-1.9 0 0 0; R 0 0 -1.746 0 0 0; F 0 0 -2.5 0 0 0; R 0 0 0 0 0 0",
         "F 0 0 -1 0 0 0; F 0 0 -2 0 0 0; F 0 0 -2.5 0 0 0", true},
        {"G98 G85 feeds back to the start level", start + "G98 G85 X1 Y1 Z-1 R0.5\nM2\n",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; F 1 1 -1 0 0 0; F 1 1 1 0 0 0",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; F 1 1 -1 0 0 0; F 1 1 0.5 0 0 0; R 1 1 1 0 0 0"},
        {"G84 has no dwell", start + "G99 G84 X1 Y1 Z-1 R0.5\nM2\n",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; F 1 1 -1 0 0 0; STOP; CCW; F 1 1 0.5 0 0 0; STOP; CW",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; F 1 1 -1 0 0 0; STOP; CCW; D 0; F 1 1 0.5 0 0 0; STOP; CW"},
        {"G87 orients no spindle", start + "G98 G87 X1 Y1 Z-3 R0.5 I0.5 J0 K-1\nM2\n",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; R 1.5 1 0.5 0 0 0; STOP; R 1.5 1 -3 0 0 0; R 1 1 -3 0 0 0; CW; F 1 1 -1 0 0 "
         "0; F 1 1 -3 0 0 0; STOP; R 1.5 1 -3 0 0 0; R 1.5 1 1 0 0 0; R 1 1 1 0 0 0; CW",
         "R 1 1 1 0 0 0; R 1 1 0.5 0 0 0; R 1.5 1 0.5 0 0 0; STOP; R 1.5 1 -3 0 0 0; R 1 1 -3 0 0 0; CW; F 1 1 -1 0 0 "
         "0; F 1 1 -3 0 0 0; STOP; R 1.5 1 -3 0 0 0; R 1.5 1 1 0 0 0; R 1 1 1 0 0 0; CW"},
        {"G98 returns to where the block began (the reference: where the row of cycles began)",
         start + "G99 G81 X1 Y1 Z-0.5 R0.1\nG98 G81 X2 Y1 Z-0.5 R0.1\nM2\n",
         "R 1 1 1 0 0 0; R 1 1 0.1 0 0 0; F 1 1 -0.5 0 0 0; R 1 1 0.1 0 0 0; R 2 1 0.1 0 0 0; F 2 1 -0.5 0 0 0; R 2 "
         "1 0.1 0 0 0",
         "R 1 1 1 0 0 0; R 1 1 0.1 0 0 0; F 1 1 -0.5 0 0 0; R 1 1 0.1 0 0 0; R 2 1 1 0 0 0; R 2 1 0.1 0 0 0; F 2 1 "
         "-0.5 0 0 0; R 2 1 1 0 0 0"},
        {"G10 L2 under G91 adds to the offset", start + "G10 L2 P1 X2\nG91 G10 L2 P1 X1\nG90 G0 X0\nM2\n",
         "R 3 0 1 0 0 0", "R 1 0 1 0 0 0"},
    };
    for (const Case& c : cases)
    {
        Scratch scratch;
        std::vector<Event> ours = OurEvents(c.program);
        // The line before the case only brings the tool to the start.
        ours.erase(ours.begin(), ours.begin() + 2);
        EXPECT_EQ(Text(ours), c.ours) << c.what;
        const PeerRun peer = PeerEvents(scratch, c.program);
        if (std::string(c.theirs).rfind("refused: ", 0) == 0)
        {
            EXPECT_FALSE(peer.Accepted) << c.what;
            bool said = false;
            for (const std::string& line : peer.Output)
                said |= line.find(c.theirs.substr(9)) != std::string::npos;
            EXPECT_TRUE(said) << c.what;
            continue;
        }
        ASSERT_TRUE(peer.Accepted) << c.what;
        std::vector<Event> theirs(peer.Events.begin() + 2, peer.Events.end());
        if (c.feedsOnly)
        {
            EXPECT_EQ(Text(Feeds(theirs)), c.theirs) << c.what;
            EXPECT_TRUE(Agree(Feeds(ours), Feeds(theirs))) << c.what;
        }
        else
            EXPECT_EQ(Text(theirs), c.theirs) << c.what;
    }
}

} // namespace
