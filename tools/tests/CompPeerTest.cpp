// Cutter radius compensation compared with the outside reference interpreter rs274:
// the same contour through gcode-trace (G41/G42 P, the radius) and through "rs274 -g"
// (G41.1/G42.1 D, twice the radius, so that no tool table is read). Look-ahead
// compensation (gcode-trace --advanced-comp, as the engine runs a loaded program) and
// plain compensation each cut what the reference cuts: the same end points and arc
// centres within 1e-4. Where the two part, on the way in, ours is asserted as worked
// out by hand and the reference's beside it.
#include "PeerEvents.h"

#include <regex>

namespace
{
using namespace peer;

// The reference's form of a program: G41.1/G42.1 with the cutter's diameter.
std::string ForThePeer(const std::string& program)
{
    std::string out;
    const std::regex word("G4([12]) P([0-9.]+)");
    auto at = program.cbegin();
    for (std::sregex_iterator it(program.begin(), program.end(), word), end; it != end; ++it)
    {
        out.append(at, (*it)[0].first);
        out += "G4" + (*it)[1].str() + ".1 D" + platform::FormatFixed(2.0 * std::stod((*it)[2].str()), 4);
        at = (*it)[0].second;
    }
    return out.append(at, program.cend());
}

std::vector<Event> Ours(const std::string& program, bool advanced)
{
    TraceOptions options;
    options.AdvancedComp = advanced;
    return WithoutStandingMoves(OurEvents(program, "", options));
}

std::vector<Event> Theirs(const std::string& program)
{
    Scratch scratch;
    const PeerRun run = PeerEvents(scratch, ForThePeer(program));
    EXPECT_TRUE(run.Accepted) << (run.Output.empty() ? "" : run.Output.back());
    return WithoutStandingMoves(run.Events);
}

std::vector<Event> From(const std::vector<Event>& events, size_t first)
{
    return first < events.size() ? std::vector<Event>(events.begin() + first, events.end())
                                 : std::vector<Event>{};
}

// The first n events as text.
std::string First(const std::vector<Event>& events, size_t n)
{
    return Text(std::vector<Event>(events.begin(), events.begin() + std::min(n, events.size())));
}

const std::string Head = "G21 G90 G17 F100\n";
const std::string Tail = "G40\nG0 X-10 Y-10\nM2\n";

// A square with one rounded corner, entered from outside across a corner the tool
// meets from within: both cut the same path.
const std::string RoundedSquare =
    Head + "G0 X-10 Y-10\nG41 P2\nG1 X0 Y0\nY10\nX10\nY5\nG2 X5 Y0 R5\nG1 X0\n" + Tail;

struct Contour
{
    const char* Name;
    std::string Text;
    size_t EntryEvents; // the traverse, and the way in where the two part
};

const Contour Contours[] = {
    {"RoundedSquareG41", RoundedSquare, 0},
    // Outside a square with a notch, G42: outside corners get their arcs, the notch's
    // inside corners are met where the offsets cross.
    {"NotchedSquareG42",
     Head + "G0 X-10 Y-10\nG42 P1\nG1 X0 Y0\nX20\nY6\nX12\nY14\nX20\nY20\nX0\nY0\n" + Tail, 0},
    // Lines and arcs, tangent and at outside corners.
    {"LinesAndArcsG41",
     Head +
         "G0 X-10 Y-10\nG41 P1\nG1 X0 Y0\nY10\nG2 X10 Y10 R5\nG1 X20 Y10\nG3 X30 Y20 R10\nG1 Y30\n"
         "G2 X40 Y40 R10\nG1 X50\nY0\nG3 X40 Y-10 R10\nG1 X0\nY0\n" +
         Tail,
     0},
    // Inside corners between lines and arcs and between two arcs, on both sides; the way
    // in turns away from the tool, where the two part (see below).
    {"InsideArcCornersG42",
     Head +
         "G0 X-10 Y-10\nG42 P1\nG1 X0 Y0\nY10\nG2 X10 Y10 R5\nG1 X20 Y10\nG3 X30 Y20 R10\n"
         "G2 X40 Y30 R10\nG3 X50 Y20 R10\nG1 Y0\nG2 X40 Y-10 R10\nG1 X30 Y-12\nX0 Y-10\nY0\n" +
         Tail,
     3},
    {"InsideArcCornersG41",
     Head +
         "G0 X10 Y-20\nG41 P1\nG1 X0 Y0\nY10\nG2 X10 Y10 R5\nG1 X20 Y10\nG3 X30 Y20 R10\n"
         "G2 X40 Y30 R10\nG3 X50 Y20 R10\nG1 Y0\nG2 X40 Y-10 R10\nG1 X30 Y-12\nX0 Y-10\nY0\n" +
         Tail,
     3},
    // A line whose end is trimmed onto the next arc's offset circle.
    {"LineIntoAnArcG41",
     Head + "G0 X-10 Y-10\nG41 P1\nG1 X-10 Y0\nX0\nG3 X-6 Y8 R5\nG1 X-20 Y8\nG40\nG0 X-30 Y-10\nM2\n", 3},
};

class LookAheadLikeThePeer : public ::testing::TestWithParam<Contour>
{
};

TEST_P(LookAheadLikeThePeer, EndPointsAndArcCentres)
{
    RequirePeer();
    const Contour& c = GetParam();
    const std::vector<Event> ours = Ours(c.Text, true), theirs = Theirs(c.Text);
    ASSERT_GT(ours.size(), c.EntryEvents + 4);
    const std::vector<Event> a = From(ours, c.EntryEvents), b = From(theirs, c.EntryEvents);
    EXPECT_TRUE(Agree(a, b)) << "ours:\n" << Text(a) << "\nrs274:\n" << Text(b);
}

INSTANTIATE_TEST_SUITE_P(Contours, LookAheadLikeThePeer, ::testing::ValuesIn(Contours),
                         [](const auto& info) { return std::string(info.param.Name); });

// The way in. Ours ends the first move where its line touches the circle of the
// radius about the programmed end, then turns about the corner onto the next offset;
// the reference goes straight to the offset beside the end. Across a corner the tool
// meets from within both end where the offset lines cross.
TEST(CompensationBesideThePeer, TheWayIn)
{
    RequirePeer();
    // The rounded square: the offsets of the way in and of X = 0 cross at
    // (-2, 2 tan 22.5 degrees).
    EXPECT_EQ(First(Ours(RoundedSquare, true), 2), "R -10 -10 0 0 0 0; F -2 0.828427 0 0 0 0");

    struct Case
    {
        const char* what;
        std::string program;
        std::string ours, theirs; // the way in, up to the first move of the contour
    };
    const Case cases[] = {
        // From (-10, -10) to (0, 0) under G42 P1, turning left onto +Y: the tangent point
        // lies acos(1 / (10 sqrt 2)) round from the line back to the start, at
        // (0.655337, -0.755337); then an arc about the corner to (1, 0). The reference
        // prints four places.
        {"G42 from below left", Contours[3].Text,
         "R -10 -10 0 0 0 0; F 0.655337 -0.755337 0 0 0 0; A 1 0 0 0 0 1",
         "R -10 -10 0 0 0 0; F 0.7071 -0.7071 0 0 0 0; A 1 0 0 0 0 1"},
        // From (10, -20) under G41 P1: the tangent point (-0.873532, -0.486766), an arc
        // clockwise about the corner to (-1, 0); the reference's perpendicular offset is
        // (-0.8944, -0.4472).
        {"G41 from below right", Contours[4].Text,
         "R 10 -20 0 0 0 0; F -0.873532 -0.486766 0 0 0 0; A -1 0 0 0 0 -1",
         "R 10 -20 0 0 0 0; F -0.8944 -0.4472 0 0 0 0; A -1 0 0 0 0 -1"},
        // From (-10, -10) up to (-10, 0), then along +X under G41 P1: (-10.99499, -0.1),
        // then about the corner to (-10, 1).
        {"G41 straight up", Contours[5].Text, "R -10 -10 0 0 0 0; F -10.995 -0.1 0 0 0 0; A -10 1 0 -10 0 -1",
         "R -10 -10 0 0 0 0; F -11 0 0 0 0 0; A -10 1 0 -10 0 -1"},
    };
    for (const Case& c : cases)
    {
        const std::vector<Event> ours = Ours(c.program, true), theirs = Theirs(c.program);
        EXPECT_EQ(First(ours, 3), c.ours) << c.what;
        EXPECT_EQ(First(theirs, 3), c.theirs) << c.what;
    }
}

// Plain compensation (G40.2): every later move as the reference cuts it, a corner arc
// before the move at each outside corner. The way in ends at the tangent point, from
// (-10, -10) to (0, 0) with radius 2 at (-1.6, 1.2), where the reference stops where the
// offset lines meet; the concave corner that follows is cut straight on, as the
// gouging checks are off, and refused with 67 when they are on.
TEST(CompensationBesideThePeer, PlainCompensation)
{
    RequirePeer();
    const std::vector<Event> ours = Ours(RoundedSquare, false), theirs = Theirs(RoundedSquare);
    EXPECT_EQ(First(ours, 4), "R -10 -10 0 0 0 0; F -1.6 1.2 0 0 0 0; F -2 10 0 0 0 0; A 0 12 0 0 10 -1");
    EXPECT_EQ(First(theirs, 4), "R -10 -10 0 0 0 0; F -2 0.8284 0 0 0 0; F -2 10 0 0 0 0; A 0 12 0 0 10 -1");
    EXPECT_TRUE(Agree(From(ours, 2), From(theirs, 2))) << Text(ours) << "\n" << Text(theirs);

    std::istringstream in(RoundedSquare);
    std::ostringstream out;
    TraceOptions options;
    options.GougeCheck = true;
    EXPECT_EQ(TraceProgram(in, out, options), 1);
    EXPECT_NE(out.str().find("5 error 67 trace: convert_straight_comp2"), std::string::npos) << out.str();
}

} // namespace
