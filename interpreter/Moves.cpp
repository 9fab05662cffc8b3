// Straight and threading moves, their end points, inverse-time feed rates and the
// tool codes (T, M6, G43/G44/G49).

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <numbers>

namespace
{

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kMinimumInverseTimeRate = 0.1;

bool HasG53(const InterpBlock* block)
{
    return block->GByGroup[0] == G53;
}

// "Rot360": the sign of an absolute A word picks the direction of turning and its
// size the target angle, so the axis never unwinds whole turns.
double RolloverA(double posA, double word)
{
    double w = posA - 360.0 * std::trunc(posA / 360.0);
    if (w < 0.0) w += 360.0;
    double d = w - std::fabs(word);
    if (d < -360.0) d = -360.0;
    if (d > 360.0) d = 360.0;
    if (word < 0.0)
    {
        if (d < 0.0) d += 360.0;
    }
    else
    {
        if (d > 0.0) d -= 360.0;
        if (d == -360.0) d = 0.0;
    }
    return posA - d;
}

} // namespace

void SetPosition(InterpSetup* setup, double x, double y, double z, double a, double b, double c)
{
    setup->PosX = x;
    setup->PosY = y;
    setup->PosZ = z;
    setup->PosA = a;
    setup->PosB = b;
    setup->PosC = c;
}

double ToolValue(int tool, ToolField field)
{
    InterpreterHost& host = Host();
    return host.ToolValue != nullptr ? host.ToolValue(host.Context, tool, field) : 0.0;
}

int inverse_time_feed_length(double length, InterpBlock* block, InterpSetup* setup)
{
    // F is the inverse of the move's time in minutes.
    double rate = length * block->FWord;
    if (rate < kMinimumInverseTimeRate) rate = kMinimumInverseTimeRate;
    INTERP_PASS(setup, "inverse_time_feed", CanonSetFeedRate(rate));
    setup->Feed = rate;
    return 0;
}

// G53 words are machine coordinates and never polar.
bool polar_active(const InterpBlock* block, InterpSetup* setup)
{
    return setup->PolarOn && !Host().RawCoordinates && !HasG53(block);
}

// Under G16 the pair is a radius and an angle in degrees about the polar origin.
void polar_to_cartesian(InterpSetup* setup, double* first, double* second)
{
    const double r = *first;
    const double a = *second;
    setup->PolarAngle = a;
    setup->PolarRadius = r;
    *first = r * std::cos(a * kDegToRadPolar) + setup->PolarCentreX;
    *second = r * std::sin(a * kDegToRadPolar) + setup->PolarCentreY;
}

int compute_move_end(InterpBlock* block, InterpSetup* setup, double* x, double* y, double* z, double* a,
                     double* b, double* c)
{
    const bool comp = setup->CompSide != 0;
    const bool middle = setup->CompPointX != kUnsetCompPoint;
    const bool lathe = !Host().MillMachine;
    const double baseX = comp && middle ? setup->CompPointX : setup->PosX;
    const double baseY = comp && middle ? setup->CompPointY : setup->PosY;
    const double baseZ = lathe && comp && middle ? setup->CompPointZ : setup->PosZ;

    if (HasG53(block))
    {
        // Machine coordinates, whatever the distance mode.
        *x = block->HasX ? block->XWord - (setup->ToolOffsetX + setup->WorkX + setup->ShiftX) : setup->PosX;
        *y = block->HasY ? block->YWord - (setup->WorkY + setup->ShiftY) : setup->PosY;
        *z = block->HasZ ? block->ZWord - (setup->ToolLengthZ + setup->WorkZ + setup->ShiftZ) : setup->PosZ;
        *a = block->HasA ? block->AWord - (setup->WorkA + setup->ShiftA) : setup->PosA;
        *b = block->HasB ? block->BWord - (setup->WorkB + setup->ShiftB) : setup->PosB;
        *c = block->HasC ? block->CWord - (setup->WorkC + setup->ShiftC) : setup->PosC;
    }
    else if (setup->Incremental == 0)
    {
        *x = block->HasX ? block->XWord : baseX;
        *y = block->HasY ? block->YWord : baseY;
        *z = block->HasZ ? block->ZWord : baseZ;
        if (!block->HasA)
            *a = setup->PosA;
        else
            *a = Host().RotaryWrapA ? RolloverA(setup->PosA, block->AWord) : block->AWord;
        *b = block->HasB ? block->BWord : setup->PosB;
        *c = block->HasC ? block->CWord : setup->PosC;
    }
    else
    {
        *x = block->HasX ? baseX + block->XWord : baseX;
        *y = block->HasY ? baseY + block->YWord : baseY;
        *z = block->HasZ ? baseZ + block->ZWord : setup->PosZ;
        *a = block->HasA ? setup->PosA + block->AWord : setup->PosA;
        *b = block->HasB ? setup->PosB + block->BWord : setup->PosB;
        *c = block->HasC ? setup->PosC + block->CWord : setup->PosC;
    }

    // Under G16 X and Y stay a radius and an angle here; the move converters turn
    // them into a point. In absolute mode a missing word keeps the last one; in
    // incremental mode the words add to the last radius and angle, so G91 Y45
    // steps round a bolt circle.
    if (polar_active(block, setup))
    {
        if (setup->Incremental == 0)
        {
            if (block->HasX)
                setup->PolarRadius = block->XWord;
            else
                *x = setup->PolarRadius;
            if (block->HasY)
                setup->PolarAngle = block->YWord;
            else
                *y = setup->PolarAngle;
        }
        else
        {
            *x = setup->PolarRadius + (block->HasX ? block->XWord : 0.0);
            *y = setup->PolarAngle + (block->HasY ? block->YWord : 0.0);
        }
    }
    return 0;
}

int machine_to_program(InterpSetup* setup, const double machine[6], double program[6])
{
    program[0] = machine[0] - (setup->ToolOffsetX + setup->WorkX + setup->ShiftX);
    program[1] = machine[1] - (setup->WorkY + setup->ShiftY);
    program[2] = machine[2] - (setup->ToolLengthZ + setup->WorkZ + setup->ShiftZ);
    program[3] = machine[3] - (setup->WorkA + setup->ShiftA);
    program[4] = machine[4] - (setup->WorkB + setup->ShiftB);
    program[5] = machine[5] - (setup->WorkC + setup->ShiftC);
    return 0;
}

double arc_sweep_angle(double x1, double y1, double cx, double cy, int turn, double x2, double y2)
{
    if (turn == 0) return 0.0;
    double alpha = std::atan2(y1 - cy, x1 - cx);
    double beta = std::atan2(y2 - cy, x2 - cx);
    if (turn > 0)
    {
        if (beta <= alpha) beta += kTwoPi;
        return beta - alpha + (turn - 1) * kTwoPi;
    }
    if (alpha <= beta) alpha += kTwoPi;
    return beta - alpha + (turn + 1) * kTwoPi;
}

double arc_path_length(double x1, double y1, double z1, double cx, double cy, int turn, double x2, double y2,
                       double z2)
{
    const double radius = std::hypot(x1 - cx, y1 - cy);
    const double theta = arc_sweep_angle(x1, y1, cx, cy, turn, x2, y2);
    if (z2 == z1) return radius * std::fabs(theta);
    return std::hypot(radius * theta, z2 - z1);
}

double straight_path_length(double x2, double y2, double z2, double a2, double b2, double c2, double x1,
                            double y1, double z1, double a1, double b1, double c1)
{
    // A move of the rotary axes alone is measured in degrees.
    if (x1 != x2 || y1 != y2 || z1 != z2 || (a1 == a2 && b1 == b2 && c1 == c2))
        return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1));
    return std::sqrt((a2 - a1) * (a2 - a1) + (b2 - b1) * (b2 - b1) + (c2 - c1) * (c2 - c1));
}

int inverse_time_feed_line(double x, double y, double z, double a, double b, double c, InterpBlock* block,
                           InterpSetup* setup)
{
    const double length = straight_path_length(x, y, z, a, b, c, setup->PosX, setup->PosY, setup->PosZ,
                                               setup->PosA, setup->PosB, setup->PosC);
    INTERP_PASS(setup, "inverse_time_feed_line", inverse_time_feed_length(length, block, setup));
    return 0;
}

int inverse_time_feed_arc(double x1, double y1, double z1, double cx, double cy, int turn, double x2,
                          double y2, double z2, InterpBlock* block, InterpSetup* setup)
{
    const double length = arc_path_length(x1, y1, z1, cx, cy, turn, x2, y2, z2);
    INTERP_PASS(setup, "inverse_time_feed_arc", inverse_time_feed_length(length, block, setup));
    return 0;
}

// The compensated moves: a corner arc about (cx, cy) from the current point to the
// joint, then the straight move on; the corner arc keeps Z and the rotary axes count
// as standing.
int inverse_time_feed_arc_line(double cx, double cy, int turn, double xm, double ym, double x2, double y2,
                               double z2, InterpBlock* block, InterpSetup* setup)
{
    const double length =
        arc_path_length(setup->PosX, setup->PosY, setup->PosZ, cx, cy, turn, xm, ym, setup->PosZ) +
        straight_path_length(x2, y2, z2, setup->PosA, setup->PosB, setup->PosC, xm, ym, setup->PosZ,
                             setup->PosA, setup->PosB, setup->PosC);
    INTERP_PASS(setup, "inverse_time_feed_arc_line", inverse_time_feed_length(length, block, setup));
    return 0;
}

// A corner arc to the joint, then the programmed arc; Z moves on the second only.
int inverse_time_feed_two_arcs(double cx1, double cy1, int turn1, double xm, double ym, double cx2, double cy2,
                               int turn2, double x2, double y2, double z2, InterpBlock* block,
                               InterpSetup* setup)
{
    const double length =
        arc_path_length(setup->PosX, setup->PosY, setup->PosZ, cx1, cy1, turn1, xm, ym, setup->PosZ) +
        arc_path_length(xm, ym, setup->PosZ, cx2, cy2, turn2, x2, y2, z2);
    INTERP_PASS(setup, "inverse_time_feed_two_arcs", inverse_time_feed_length(length, block, setup));
    return 0;
}

int convert_straight(int move, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_straight";
    if (move == G1)
    {
        if (setup->FeedKind == 0 && setup->Feed == 0.0) INTERP_ERROR(setup, name, 41);
        if (setup->FeedKind == 1 && block->FWord == -1.0) INTERP_ERROR(setup, name, 79);
    }
    else if (move != G0)
        INTERP_ERROR(setup, name, 16);
    double x, y, z, a, b, c;
    compute_move_end(block, setup, &x, &y, &z, &a, &b, &c);

    if (polar_active(block, setup)) polar_to_cartesian(setup, &x, &y);
    // A lathe without look-ahead compensation takes the nose radius by its tool
    // offsets alone: the tool's nose centre follows the programmed path.
    if (setup->CompSide != 0 && setup->CompRadius > 0.0 && (Host().MillMachine || Host().AdvancedCompOn))
    {
        if (HasG53(block)) INTERP_ERROR(setup, name, 62);
        if (setup->CompPointX == kUnsetCompPoint)
            INTERP_PASS(setup, name, convert_straight_comp1(move, block, setup, x, y, z, a, b, c));
        else
            INTERP_PASS(setup, name, convert_straight_comp2(move, block, setup, x, y, z, a, b, c));
        setup->ActiveMotion = move;
        return 0;
    }

    INTERP_PASS(setup, name, EmitStraight(move, block, setup, x, y, z, a, b, c));
    setup->ActiveMotion = move;
    SetPosition(setup, x, y, z, a, b, c);
    return 0;
}

int convert_thread(int, InterpBlock* block, InterpSetup* setup)
{
    if (setup->Feed == 0.0) INTERP_ERROR(setup, "convert_thread", 41);
    double x, y, z, a, b, c;
    compute_move_end(block, setup, &x, &y, &z, &a, &b, &c);
    INTERP_PASS(setup, "convert_thread", CanonThreadMove(x, y, z, a, b, c));
    SetPosition(setup, x, y, z, a, b, c);
    return 0;
}

int convert_tool_select(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_tool_select";
    // In a G76 block T is the thread's taper; on a lathe so it is in every turning
    // cycle, which would otherwise change to tool T / 100 before the cycle.
    if (block->GByGroup[1] == G76 || IsTurningCycle(block->Motion) ||
        (block->Motion == G73 && !Host().MillMachine && setup->Plane == PlaneXZ))
        return 0;
    if (!Host().MillMachine)
    {
        // T0305: tool 3 with offset 5, changed at once.
        const int32_t tool = block->TWord / 100;
        if (tool > 99) INTERP_ERROR(setup, name, 155);
        Host().LatheOffsetNumber = block->TWord - 100 * tool;
        INTERP_PASS(setup, name, CanonChangeTool(tool));
        return 0;
    }
    // The tool table holds tools 0 to 254.
    if (block->TWord >= setup->ToolMax) INTERP_ERROR(setup, name, 155);
    CanonSelectTool(setup, block->TWord);
    setup->SelectedTool = block->TWord;
    return 0;
}

int apply_tool_change(InterpSetup* setup)
{
    if (Host().MillMachine)
    {
        INTERP_PASS(setup, "apply_tool_change", CanonChangeTool(setup->SelectedTool));
        setup->SpindleTool = setup->SelectedTool;
        setup->SpindleDir = 1;
    }
    Host().LastDWord = setup->SelectedTool;
    return 0;
}

int convert_tool_length_offset(int code, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_tool_length_offset";
    if (!Host().MillMachine) return 0;
    if (code == G49)
    {
        INTERP_PASS(setup, name, CanonUseToolLengthOffset(0.0, 0.0));
        Host().LengthOffsetCancelled = 1;
        setup->PosZ += setup->ToolLengthZ;
        setup->PosX += setup->ToolOffsetX;
        setup->LengthOffsetTool = 0;
        setup->LengthOffsetMode = 0;
        return 0;
    }
    if (code != G43 && code != G44) INTERP_ERROR(setup, name, 22);
    const int tool = block->HasH ? block->HWord : setup->SpindleTool;
    // The spindle tool comes from a setting and may name no tool of the table
    // (tools 0 to 254); the table is never asked for it.
    if (tool < 0 || tool >= setup->ToolMax) INTERP_ERROR(setup, name, 137);
    const double sign = code == G43 ? 1.0 : -1.0;
    const double z = sign * (ToolValue(tool, ToolField::Height) + ToolValue(tool, ToolField::HeightWear));
    const double x =
        setup->MillMode
            ? 0.0
            : sign * (ToolValue(tool, ToolField::XOffset) + ToolValue(tool, ToolField::DiameterWear));
    INTERP_PASS(setup, name, ApplyToolLengthOffset(z, x, tool, setup));
    setup->LengthOffsetMode = code == G43 ? 1 : 2;
    return 0;
}

int ApplyToolLengthOffset(double z, double x, int tool, InterpSetup* setup)
{
    INTERP_PASS(setup, "convert_tool_length_offset", CanonUseToolLengthOffset(z, x));
    // The machine does not move: the program position takes up the change.
    setup->PosZ = setup->PosZ + setup->ToolLengthZ - z;
    setup->PosX = setup->PosX + setup->ToolOffsetX - x;
    setup->LengthOffsetTool = tool;
    return 0;
}
