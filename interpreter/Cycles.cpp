// Canned cycles G73 and G81-G89: one block drills, taps or bores a hole, or a row of
// holes, in any of the three planes. A plane works in the hole's two coordinates and
// a drilling axis; every move of a cycle is a rapid or a feed of those three, put back
// into X, Y and Z by the plane. G98 returns the tool to the level it started at,
// G99 to R. A refused cycle block leaves everything as it found it: the machine
// gets none of its moves and the interpreter keeps its position and sticky values.

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <iterator>

namespace
{

constexpr double kPeckClearanceInch = 0.01; // a peck cycle rapids back down to this above the last depth
constexpr double kMmPerInch = 25.4;

// A plane's permutation: the hole's two axes and the drilling axis (0 X, 1 Y, 2 Z).
// G87's offsets are the I, J, K words of the hole's axes, its middle level the word
// of the drilling axis.
struct CyclePlane
{
    const char* Routine; // name in the error trace
    int First, Second, Third;
    int RBelowBottom; // R lies below the bottom of the hole
};

constexpr CyclePlane kPlaneXY{"convert_cycle_xy", 0, 1, 2, 150};
constexpr CyclePlane kPlaneYZ{"convert_cycle_yz", 1, 2, 0, 148};
constexpr CyclePlane kPlaneXZ{"convert_cycle_zx", 2, 0, 1, 149};

double& Pos(InterpSetup* s, int axis)
{
    return axis == 0 ? s->PosX : axis == 1 ? s->PosY : s->PosZ;
}

bool HasWord(const InterpBlock* b, int axis)
{
    return (axis == 0 ? b->HasX : axis == 1 ? b->HasY : b->HasZ) != 0;
}

double& Word(InterpBlock* b, int axis)
{
    return axis == 0 ? b->XWord : axis == 1 ? b->YWord : b->ZWord;
}

// G87's I, J, K: the word belonging to an axis.
bool HasOffsetWord(const InterpBlock* b, int axis)
{
    return (axis == 0 ? b->HasI : axis == 1 ? b->HasJ : b->HasK) != 0;
}

double& Sticky(InterpSetup* s, int axis)
{
    return axis == 0 ? s->CannedI : axis == 1 ? s->CannedJ : s->CannedK;
}

double OffsetWord(InterpBlock* b, InterpSetup* s, int axis)
{
    if (HasOffsetWord(b, axis)) Sticky(s, axis) = axis == 0 ? b->IWord : axis == 1 ? b->JWord : b->KWord;
    return Sticky(s, axis);
}

// The plane's three values back into X, Y, Z, with the current A, B, C.
int cycle_move(const CyclePlane& plane, InterpSetup* s, bool feed, double first, double second, double third)
{
    double p[3];
    p[plane.First] = first;
    p[plane.Second] = second;
    p[plane.Third] = third;
    return feed ? CanonStraightFeed(p[0], p[1], p[2], s->PosA, s->PosB, s->PosC)
                : CanonStraightTraverse(p[0], p[1], p[2], s->PosA, s->PosB, s->PosC);
}

// One hole at work.
struct Hole
{
    const CyclePlane& Plane;
    InterpSetup* Setup;
    double First = 0.0, Second = 0.0;

    int Feed(double level) const { return cycle_move(Plane, Setup, true, First, Second, level); }
    int Rapid(double level) const { return cycle_move(Plane, Setup, false, First, Second, level); }
};

// The spindle on again as it was before a body stopped it.
int SpindleOn(int direction)
{
    return direction == 3 ? CanonSpindleCCW() : CanonSpindleCW();
}

// M46: the hole is entered from the negative side of its two axes at the clear level,
// the last stretch at a tenth of the feed, so that the axes always take up their
// backlash the same way.
int HoleApproach(const Hole& hole, double clear, const InterpBlock* block)
{
    const char* name = "cycle_body_g81";
    InterpreterHost& host = Host();
    InterpSetup* s = hole.Setup;
    const CyclePlane& p = hole.Plane;
    if (!host.HoleApproachOn || (hole.First == Pos(s, p.First) && hole.Second == Pos(s, p.Second))) return 0;
    const double offset = host.HoleApproachOffset;
    INTERP_PASS(s, name, cycle_move(p, s, true, hole.First - offset, hole.Second - offset, clear));
    // The feed in force: this block's F word when it has one (the machine has not run
    // it yet), else what the machine runs at.
    const double feed = block->FWord > -1.0 ? block->FWord : host.CurrentFeedRate * 60.0;
    INTERP_PASS(s, name, CanonSetFeedRate(feed / 10.0));
    INTERP_PASS(s, name, hole.Rapid(clear));
    INTERP_PASS(s, name, CanonSetFeedRate(feed));
    Pos(s, p.First) = hole.First;
    Pos(s, p.Second) = hole.Second;
    Pos(s, p.Third) = clear;
    return 0;
}

int cycle_body_g81(const Hole& hole, double clear, double bottom, const InterpBlock* block)
{
    const char* name = "cycle_body_g81";
    INTERP_PASS(hole.Setup, name, HoleApproach(hole, clear, block));
    INTERP_PASS(hole.Setup, name, hole.Feed(bottom));
    INTERP_PASS(hole.Setup, name, hole.Rapid(clear));
    return 0;
}

// G82, G89: a dwell at the bottom, then out by rapid (G82) or feed (G89).
int DwellBody(const Hole& hole, const char* name, double clear, double bottom, double dwell, bool feedOut)
{
    INTERP_PASS(hole.Setup, name, hole.Feed(bottom));
    INTERP_PASS(hole.Setup, name, CanonCycleStep());
    INTERP_PASS(hole.Setup, name, CanonDwell(dwell));
    INTERP_PASS(hole.Setup, name, feedOut ? hole.Feed(clear) : hole.Rapid(clear));
    return 0;
}

// G73 and G83: down one peck depth at a time. Between pecks G73 backs off by
// "G73PullBack" to break the chip and G83 clears the hole up to R; both then rapid
// back down to just above the depth reached. Every step starts a new line id, so the
// machine shows the cycle's line for each peck.
int PeckBody(const Hole& hole, const char* name, bool clearToR, double r, double clear, double bottom,
             double peck)
{
    InterpSetup* s = hole.Setup;
    const double rapidDown = s->Units == 1 ? kPeckClearanceInch : kPeckClearanceInch * kMmPerInch;
    // The command list's capacity ends a row of pecks too fine to fit (210).
    for (double depth = r - peck; depth > bottom; depth -= peck)
    {
        INTERP_PASS(s, name, CanonPeckStep());
        INTERP_PASS(s, name, hole.Feed(depth));
        INTERP_PASS(s, name, CanonPeckStep());
        INTERP_PASS(s, name, hole.Rapid(clearToR ? r : depth + s->G73Pullback));
        INTERP_PASS(s, name, CanonPeckStep());
        INTERP_PASS(s, name, hole.Rapid(depth + rapidDown));
    }
    INTERP_PASS(s, name, CanonPeckStep());
    INTERP_PASS(s, name, hole.Feed(bottom));
    INTERP_PASS(s, name, CanonPeckStep());
    INTERP_PASS(s, name, hole.Rapid(clear));
    return 0;
}

// G84: right-hand tapping: in clockwise, out counter-clockwise.
int convert_cycle_g84(const Hole& hole, double clear, double bottom, int direction)
{
    const char* name = "convert_cycle_g84";
    InterpSetup* s = hole.Setup;
    if (direction != 2) INTERP_ERROR(s, name, 157);
    INTERP_PASS(s, name, hole.Feed(bottom));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, CanonSpindleCCW());
    INTERP_PASS(s, name, hole.Feed(clear));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, CanonSpindleCW());
    return 0;
}

int cycle_body_g85(const Hole& hole, double clear, double bottom)
{
    const char* name = "cycle_body_g85";
    INTERP_PASS(hole.Setup, name, hole.Feed(bottom));
    INTERP_PASS(hole.Setup, name, hole.Feed(clear));
    return 0;
}

// G86: bore, dwell, stop the spindle and rapid out.
int convert_cycle_g86(const Hole& hole, double clear, double bottom, double dwell, int direction)
{
    const char* name = "convert_cycle_g86";
    InterpSetup* s = hole.Setup;
    if (direction != 2 && direction != 3) INTERP_ERROR(s, name, 158);
    INTERP_PASS(s, name, hole.Feed(bottom));
    INTERP_PASS(s, name, CanonCycleStep());
    INTERP_PASS(s, name, CanonDwell(dwell));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, hole.Rapid(clear));
    INTERP_PASS(s, name, SpindleOn(direction));
    return 0;
}

// G87: back boring. The stopped tool goes down beside the hole (offset point), moves
// under it, bores up to the middle level and back, and leaves the way it came.
int convert_cycle_g87(const Hole& hole, const Hole& offset, double r, double clear, double middle,
                      double bottom, int direction)
{
    const char* name = "convert_cycle_g87";
    InterpSetup* s = hole.Setup;
    if (direction != 2 && direction != 3) INTERP_ERROR(s, name, 159);
    INTERP_PASS(s, name, offset.Rapid(r));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, offset.Rapid(bottom));
    INTERP_PASS(s, name, hole.Rapid(bottom));
    INTERP_PASS(s, name, SpindleOn(direction));
    INTERP_PASS(s, name, hole.Feed(middle));
    INTERP_PASS(s, name, hole.Feed(bottom));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, offset.Rapid(bottom));
    INTERP_PASS(s, name, offset.Rapid(clear));
    INTERP_PASS(s, name, hole.Rapid(clear));
    INTERP_PASS(s, name, SpindleOn(direction));
    return 0;
}

// G88: bore, dwell, stop the spindle and the program: the operator takes the tool out.
int convert_cycle_g88(const Hole& hole, double bottom, double dwell, int direction)
{
    const char* name = "convert_cycle_g88";
    InterpSetup* s = hole.Setup;
    if (direction != 2 && direction != 3) INTERP_ERROR(s, name, 160);
    INTERP_PASS(s, name, hole.Feed(bottom));
    INTERP_PASS(s, name, CanonCycleStep());
    INTERP_PASS(s, name, CanonDwell(dwell));
    INTERP_PASS(s, name, CanonSpindleStop());
    INTERP_PASS(s, name, CanonProgramStop());
    INTERP_PASS(s, name, SpindleOn(direction));
    return 0;
}

// The words a cycle keeps from block to block, fixed before the first hole.
struct CycleWords
{
    double Peck = 0.0;  // G73, G83
    double Dwell = 0.0; // G82, G86, G88, G89
    double Offset[2] = {0.0, 0.0}; // G87: offsets of the hole's two axes
    double Middle = 0.0;           // G87
};

// The per-cycle word checks (in YZ and XZ, on a new cycle) and the sticky values.
int PrepareCycleWords(const CyclePlane& p, int motion, InterpBlock* block, InterpSetup* s, bool newCycle,
                      double bottom, CycleWords* words)
{
    const char* name = p.Routine;
    const bool xy = &p == &kPlaneXY;
    const bool checks = !xy && newCycle;
    const bool hasP = block->PWord > -1.0;
    switch (motion)
    {
    case G73:
    case G83:
    {
        if (checks && !block->HasQ && (motion == G83 || Host().MillMachine)) INTERP_ERROR(s, name, 143);
        double q = block->HasQ ? block->QWord : s->CannedPeck;
        if (xy && motion == G73 && q < 0.0) q = -q;
        if (xy && motion == G83) q = q == 0.0 ? 1.0 : q < 0.0 ? 1.0 - q : q;
        // A peck of nothing would never reach the bottom.
        if (!(q > 0.0)) INTERP_ERROR(s, name, ErrPeckDepth);
        words->Peck = q;
        return 0;
    }
    case G82:
    case G86:
    case G88:
    case G89:
        if (checks && !hasP)
            INTERP_ERROR(s, name, motion == G82 ? 73 : motion == G86 ? 74 : motion == G88 ? 75 : 76);
        words->Dwell = hasP ? block->PWord : s->CannedDwell;
        return 0;
    case G87:
        if (checks && !block->HasI) INTERP_ERROR(s, name, 87);
        if (checks && !block->HasJ) INTERP_ERROR(s, name, 90);
        if (checks && !block->HasK) INTERP_ERROR(s, name, 93);
        words->Offset[0] = OffsetWord(block, s, p.First);
        words->Offset[1] = OffsetWord(block, s, p.Second);
        words->Middle = OffsetWord(block, s, p.Third) + (s->Incremental == 1 ? bottom : 0.0);
        return 0;
    case G81:
    case G84:
    case G85:
        return 0;
    default:
        INTERP_ERROR(s, name, 32);
    }
}

int RunBody(int motion, const Hole& hole, const CycleWords& words, double r, double clear, double bottom,
            const InterpBlock* block)
{
    InterpSetup* s = hole.Setup;
    const int direction = s->SpindleDir;
    switch (motion)
    {
    case G73:
        return PeckBody(hole, "cycle_body_g73", false, r, clear, bottom, words.Peck);
    case G81:
        return cycle_body_g81(hole, clear, bottom, block);
    case G82:
        return DwellBody(hole, "cycle_body_g82", clear, bottom, words.Dwell, false);
    case G83:
        return PeckBody(hole, "cycle_body_g83", true, r, clear, bottom, words.Peck);
    case G84:
        return convert_cycle_g84(hole, clear, bottom, direction);
    case G85:
        return cycle_body_g85(hole, clear, bottom);
    case G86:
        return convert_cycle_g86(hole, clear, bottom, words.Dwell, direction);
    case G87:
    {
        const Hole offset{hole.Plane, s, hole.First + words.Offset[0], hole.Second + words.Offset[1]};
        return convert_cycle_g87(hole, offset, r, clear, words.Middle, bottom, direction);
    }
    case G88:
        return convert_cycle_g88(hole, bottom, words.Dwell, direction);
    default: // G89
        return DwellBody(hole, "cycle_body_g89", clear, bottom, words.Dwell, true);
    }
}

// A cycle block taken up again after the run was cut short inside it. The setup's
// position is where the block started, so its levels and holes are those it had; the
// machine stands somewhere on its path. The hole under way is the first whose stretch
// of the path (from the hole before, or the block's start, to the hole) the machine
// stands on in the plane; the tool leaves it along the drilling axis up to the level the
// cycle travels at to that hole, and the cycle goes on with that hole, drilled again
// whole, and those after it. Standing off the path, the tool goes up where it stands and
// the block runs from its first hole.
struct ResumedCycle
{
    const CyclePlane& Plane;
    InterpSetup* Setup;
    int Motion;
    const CycleWords& Words;
    double R, Clear;

    template <typename Next>
    int Leave(const Hole& start, int repeats, Next nextHole, int* from, double* level) const
    {
        const char* name = Plane.Routine;
        InterpSetup* s = Setup;
        const double* at = Host().ResumeFrom;
        const double at1 = at[Plane.First], at2 = at[Plane.Second], at3 = at[Plane.Third];
        const double tolerance = ResumeTolerance(s);

        // The holes are counted on a copy of the polar state: the block's loop counts them again.
        const double angle = s->PolarAngle, radius = s->PolarRadius;
        Hole hole = start;
        double before1 = Pos(s, Plane.First), before2 = Pos(s, Plane.Second);
        *from = 0;
        bool found = false;
        for (int i = 0; i < repeats && !found; ++i)
        {
            nextHole(hole);
            if (OnStretch(before1, before2, hole.First, hole.Second, at1, at2, tolerance))
            {
                *from = i;
                found = true;
            }
            before1 = hole.First;
            before2 = hole.Second;
        }
        s->PolarAngle = angle;
        s->PolarRadius = radius;

        // The level the cycle travels at to that hole: the level it started at for the
        // first, the retract level for the others.
        const double travel = *from == 0 ? *level : Clear;
        if (at3 < travel)
        {
            Hole here{Plane, s, at1, at2};
            if (Motion == G87 && found && std::hypot(hole.First - at1, hole.Second - at2) <= tolerance &&
                at3 < R)
            {
                // Under the work beside the bore: back to the offset point it came in by first.
                here.First = at1 + Words.Offset[0];
                here.Second = at2 + Words.Offset[1];
                INTERP_PASS(s, name, here.Rapid(at3));
            }
            if (Motion == G84)
            {
                // A tap turns out the way it went in.
                INTERP_PASS(s, name, CanonSpindleStop());
                INTERP_PASS(s, name, CanonSpindleCCW());
                INTERP_PASS(s, name, here.Feed(travel));
                INTERP_PASS(s, name, CanonSpindleStop());
                INTERP_PASS(s, name, CanonSpindleCW());
            }
            else if (Motion == G85 || Motion == G89)
                INTERP_PASS(s, name, here.Feed(travel)); // a bore is left at the feed it is cut with
            else
                INTERP_PASS(s, name, here.Rapid(travel));
        }
        *level = at3 > travel ? at3 : travel;
        return 0;
    }

    // The machine stands on the straight stretch between two holes, in the plane.
    static bool OnStretch(double a1, double a2, double b1, double b2, double p1, double p2, double tolerance)
    {
        const double d1 = b1 - a1, d2 = b2 - a2;
        const double length2 = d1 * d1 + d2 * d2;
        double t = length2 > 0.0 ? ((p1 - a1) * d1 + (p2 - a2) * d2) / length2 : 0.0;
        t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
        return std::hypot(p1 - (a1 + t * d1), p2 - (a2 + t * d2)) <= tolerance;
    }
};

// The sticky values back from a cycle block that is done.
void StoreCycleWords(int motion, const CycleWords& words, InterpSetup* s)
{
    if (motion == G73 || motion == G83) s->CannedPeck = words.Peck;
    if (motion == G82 || motion == G86 || motion == G88 || motion == G89) s->CannedDwell = words.Dwell;
}

// The three plane routines share this skeleton; where the XY plane keeps rules of its
// own (polar holes, absolute R and bottom under G91, Q sign rules, few word checks) it
// says so.
int convert_cycle_plane(const CyclePlane& p, int motion, InterpBlock* block, InterpSetup* s)
{
    const char* name = p.Routine;
    const bool xy = &p == &kPlaneXY;
    const bool mill = Host().MillMachine != 0;
    const bool newCycle = motion != s->ActiveMotion;

    // A new cycle in YZ or XZ must name its clear level.
    if (newCycle && &p == &kPlaneYZ && !block->HasX) INTERP_ERROR(s, name, 191);
    if (newCycle && &p == &kPlaneXZ && mill && !block->HasY) INTERP_ERROR(s, name, 194);

    const double clearWord = HasWord(block, p.Third) ? Word(block, p.Third) : s->CannedClear;
    Word(block, p.Third) = clearWord;
    double old = Pos(s, p.Third);

    // The levels and the first hole. R is scaled as a Z word in every plane.
    const double rWord = block->RWord * s->Scale[2];
    const bool polar = xy && polar_active(block, s);
    double r, bottom, first, second;
    double step[2] = {0.0, 0.0};
    if (s->Incremental == 0)
    {
        r = rWord;
        bottom = clearWord;
        // Under G16 a missing word keeps the last radius or angle, as a move does.
        first = HasWord(block, p.First) ? Word(block, p.First) : polar ? s->PolarRadius : Pos(s, p.First);
        second = HasWord(block, p.Second) ? Word(block, p.Second) : polar ? s->PolarAngle : Pos(s, p.Second);
    }
    else if (s->Incremental == 1)
    {
        step[0] = HasWord(block, p.First) ? Word(block, p.First) : 0.0;
        step[1] = HasWord(block, p.Second) ? Word(block, p.Second) : 0.0;
        if (xy)
        {
            // R and the bottom stay levels, not distances.
            r = rWord;
            bottom = clearWord;
            first = polar ? s->PolarRadius : s->PosX;
            second = polar ? s->PolarAngle : s->PosY;
        }
        else
        {
            r = old + rWord;
            bottom = r + clearWord;
            first = Pos(s, p.First);
            second = Pos(s, p.Second);
        }
    }
    else
        INTERP_ERROR(s, name, 31);
    if (polar) polar_to_cartesian(s, &first, &second);

    if (r < bottom) INTERP_ERROR(s, name, p.RBelowBottom);

    // From below R the tool first rises to R where it stands. A cycle taken up again
    // leaves the hole the machine stands in instead (below).
    const bool resuming = Host().Resuming != 0;
    if (old < r)
    {
        if (!resuming) INTERP_PASS(s, name, cycle_move(p, s, false, Pos(s, p.First), Pos(s, p.Second), r));
        old = r;
    }
    const double clear = s->RetractMode == 1 ? old : r;

    // Holes are drilled in exact stop.
    const int pathMode = s->PathMode;
    if (pathMode != 1) INTERP_PASS(s, name, CanonSetMotionControlMode(1));
    auto restorePathMode = [&] { return pathMode != 1 ? CanonSetMotionControlMode(pathMode) : 0; };

    // On a lathe G73 in XZ is a turning cycle: its macro cuts it.
    if (motion == G73 && !mill && &p == &kPlaneXZ)
    {
        if (!block->HasQ) block->QWord = s->CannedPeck;
        block->HasQ = 1;
        s->CannedPeck = block->QWord;
        INTERP_PASS(s, name, prepare_turn_cycle(motion, block, s));
        INTERP_PASS(s, name, restorePathMode());
        return 0;
    }

    // L0: only to the first hole, at the level the tool stands at.
    const int repeats = block->LWord;
    if (repeats == 0)
    {
        // Taken up again below that level: up where the machine stands first.
        const double* at = Host().ResumeFrom;
        if (resuming && at[p.Third] < old)
            INTERP_PASS(s, name, cycle_move(p, s, false, at[p.First], at[p.Second], old));
        INTERP_PASS(s, name, cycle_move(p, s, false, first, second, old));
        Pos(s, p.First) = first;
        Pos(s, p.Second) = second;
        Pos(s, p.Third) = old;
        s->CannedClear = clearWord;
        INTERP_PASS(s, name, restorePathMode());
        return 0;
    }

    CycleWords words;
    INTERP_PASS(s, name, PrepareCycleWords(p, motion, block, s, newCycle, bottom, &words));

    Hole hole{p, s, first, second};
    auto nextHole = [&](Hole& h)
    {
        if (polar && s->Incremental == 1)
        {
            // G91 G16: each hole a step of radius and angle further round the circle.
            s->PolarAngle += step[1];
            s->PolarRadius += step[0];
            h.First = s->PolarRadius * std::cos(s->PolarAngle * kDegToRadPolar) + s->PolarCentreX;
            h.Second = s->PolarRadius * std::sin(s->PolarAngle * kDegToRadPolar) + s->PolarCentreY;
        }
        else
        {
            h.First += step[0];
            h.Second += step[1];
        }
    };
    int from = 0;
    if (resuming)
    {
        ResumedCycle resumed{p, s, motion, words, r, clear};
        INTERP_PASS(s, name, resumed.Leave(hole, repeats, nextHole, &from, &old));
    }
    for (int i = 0; i < repeats; ++i)
    {
        nextHole(hole);
        if (i < from) continue; // drilled before the run was cut short
        INTERP_PASS(s, name, hole.Rapid(old));
        if (old != r) INTERP_PASS(s, name, hole.Rapid(r));
        INTERP_PASS(s, name, RunBody(motion, hole, words, r, clear, bottom, block));
        old = clear;
    }
    Pos(s, p.First) = hole.First;
    Pos(s, p.Second) = hole.Second;
    Pos(s, p.Third) = clear;
    s->CannedClear = clearWord;
    StoreCycleWords(motion, words, s);
    INTERP_PASS(s, name, restorePathMode());
    return 0;
}

// What a refused cycle block hands back: the position, the sticky words, the polar
// point, the motion mode, and the commands it had appended.
constexpr double InterpSetup::*kCycleDoubles[] = {
    &InterpSetup::PosX,       &InterpSetup::PosY,        &InterpSetup::PosZ,       &InterpSetup::PosA,
    &InterpSetup::PosB,       &InterpSetup::PosC,        &InterpSetup::CannedClear, &InterpSetup::CannedI,
    &InterpSetup::CannedJ,    &InterpSetup::CannedK,     &InterpSetup::CannedDwell, &InterpSetup::CannedPeck,
    &InterpSetup::CannedR,    &InterpSetup::PolarAngle,  &InterpSetup::PolarRadius};
constexpr int32_t InterpSetup::*kCycleInts[] = {&InterpSetup::CannedRepeat, &InterpSetup::ActiveMotion};

struct CycleSnapshot
{
    double Doubles[std::size(kCycleDoubles)];
    int32_t Ints[std::size(kCycleInts)];
    uint8_t InCannedCycle;
    int32_t OpCount, ValueCount;

    explicit CycleSnapshot(const InterpSetup* s)
        : InCannedCycle(Host().InCannedCycle), OpCount(Host().Commands->OpCount),
          ValueCount(Host().Commands->ValueCount)
    {
        for (size_t i = 0; i < std::size(kCycleDoubles); ++i)
            Doubles[i] = s->*kCycleDoubles[i];
        for (size_t i = 0; i < std::size(kCycleInts); ++i)
            Ints[i] = s->*kCycleInts[i];
    }

    void Restore(InterpSetup* s) const
    {
        for (size_t i = 0; i < std::size(kCycleDoubles); ++i)
            s->*kCycleDoubles[i] = Doubles[i];
        for (size_t i = 0; i < std::size(kCycleInts); ++i)
            s->*kCycleInts[i] = Ints[i];
        Host().InCannedCycle = InCannedCycle;
        Host().Commands->OpCount = OpCount;
        Host().Commands->ValueCount = ValueCount;
    }
};

} // namespace

int convert_cycle(int motion, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_cycle";
    // Without a feed the machine would skip every feed move: the holes would stay
    // undrilled without a word.
    if (setup->FeedKind == 0 && setup->Feed == 0.0) INTERP_ERROR(setup, name, 41);
    if (block->HasL && block->LWord < 0) INTERP_ERROR(setup, name, ErrRepeatNegative);

    // Rotary words move their axes first, as read: a rapid for G81, a feed otherwise.
    if (block->HasA || block->HasB || block->HasC)
    {
        if (block->HasA) setup->PosA = block->AWord;
        if (block->HasB) setup->PosB = block->BWord;
        if (block->HasC) setup->PosC = block->CWord;
        const double x = setup->PosX, y = setup->PosY, z = setup->PosZ;
        INTERP_PASS(setup, name,
                    motion == G81 ? CanonStraightTraverse(x, y, z, setup->PosA, setup->PosB, setup->PosC)
                                  : CanonStraightFeed(x, y, z, setup->PosA, setup->PosB, setup->PosC));
    }

    if (!block->HasR) block->RWord = setup->CannedR;
    if (!block->HasL) block->LWord = 1;

    const CyclePlane* plane = setup->Plane == PlaneXY   ? &kPlaneXY
                              : setup->Plane == PlaneYZ ? &kPlaneYZ
                              : setup->Plane == PlaneXZ ? &kPlaneXZ
                                                        : nullptr;
    if (plane == nullptr) INTERP_ERROR(setup, name, 34);
    INTERP_PASS(setup, name, convert_cycle_plane(*plane, motion, block, setup));

    setup->CannedRepeat = block->LWord;
    setup->CannedR = block->RWord;
    setup->ActiveMotion = motion;
    return 0;
}

int convert_cycle_block(int motion, InterpBlock* block, InterpSetup* setup)
{
    const CycleSnapshot before(setup);
    Host().InCannedCycle = 1;
    int status = convert_cycle(motion, block, setup);
    if (status == 0) status = CanonEndCannedCycle();
    if (status != 0) before.Restore(setup);
    return status;
}
