// Block checks and the order in which a block is carried out: enhance_block picks
// the motion and applies the G68 rotation, check_items refuses what cannot run,
// execute_block works through comment, feed, spindle, tool, M codes, G codes and
// stops in a fixed order.

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <cstring>

namespace
{

// Degrees to radians, because G68 angles are held in degrees while Rotate takes radians: 30
// degrees gives about 0.5236.
constexpr double kRotationDegToRad = 0.017453293;
constexpr int kMacroBase = 1000;         // G65 P n runs the macro of M(1000 + n)
constexpr double kMCodeLimit = 100000.0; // M words the reader takes lie below this

bool HasAxisWords(const InterpBlock* block)
{
    return block->HasX || block->HasY || block->HasZ || block->HasA || block->HasB || block->HasC ||
           block->HasI || block->HasJ;
}

// These codes take the axis words for themselves, so enhance_block must not start a motion with
// the same words. G53 is not among them: its X, Y, Z still drive a move.
bool Group0UsesAxisWords(int code)
{
    return code == G10 || code == G28 || code == G30 || code == G51 || code == G52 || code == G92;
}

// A positive angle in radians turns counter-clockwise about the origin: (1, 0) by a quarter turn
// gives (0, 1). Callers working about another centre subtract it before or add it afterwards.
void Rotate(double x, double y, double angle, double* rx, double* ry)
{
    *rx = x * std::cos(angle) - y * std::sin(angle);
    *ry = x * std::sin(angle) + y * std::cos(angle);
}

// G68 turns the block's X, Y (and its centre words) about the rotation centre, in
// the XY plane only.
void RotateBlock(InterpBlock* block, InterpSetup* setup)
{
    const int g0 = block->GByGroup[0];
    const int g13 = block->GByGroup[13];
    // The test for G69 is needed because the block is turned before convert_control_mode clears
    // the angle, so the old rotation would still act on it. In a G68 block X and Y name the new
    // centre, which must stay as written.
    if (setup->RotationAngle == 0.0 || g0 == G10 || g0 == G51 || g0 == G53 || g13 == G68 || g13 == G69 ||
        setup->Plane != PlaneXY)
        return;
    const double a = setup->RotationAngle * kRotationDegToRad;
    // The block's own G90 or G91 has not reached setup yet, as convert_distance_mode runs later,
    // so it has to override the modal flag here.
    const bool incremental =
        block->GByGroup[3] == G91 || (setup->Incremental == 1 && block->GByGroup[3] != G90);
    if (incremental)
    {
        // An incremental distance is a vector, so the centre plays no part and a missing word
        // counts as 0. At 30 degrees X10 becomes X8.66 Y5, which is why a Y word may be switched
        // on that the program never wrote.
        double x, y;
        Rotate(block->HasX ? block->XWord : 0.0, block->HasY ? block->YWord : 0.0, a, &x, &y);
        if (x != 0.0)
        {
            block->XWord = x;
            block->HasX = 1;
        }
        if (y != 0.0)
        {
            block->YWord = y;
            block->HasY = 1;
        }
        return;
    }
    double px, py;
    // A missing absolute word means "stay where the tool is" in the unrotated program. The
    // position is therefore turned back first: with centre 0,0, angle 90 and the tool at X0 Y10,
    // px is 10 and py is 0. A block with only Y5 then turns (10, 5) into X-5 Y10.
    Rotate(setup->PosX - setup->RotationX, setup->PosY - setup->RotationY, -a, &px, &py);
    double x, y;
    Rotate(block->HasX ? block->XWord : px, block->HasY ? block->YWord : py, a, &x, &y);
    x += setup->RotationX;
    y += setup->RotationY;
    const bool hadCentre = block->HasI || block->HasJ;
    double i, j;
    Rotate(block->HasI ? block->IWord : px, block->HasJ ? block->JWord : py, a, &i, &j);
    i += setup->RotationX;
    j += setup->RotationY;
    // Once turned, a move along one programmed axis can need both, so a word that changed is
    // marked present even when the block lacked it.
    if (x != block->XWord)
    {
        block->XWord = x;
        block->HasX = 1;
    }
    if (y != block->YWord)
    {
        block->YWord = y;
        block->HasY = 1;
    }
    if (hadCentre)
    {
        if (i != block->IWord)
        {
            block->IWord = i;
            block->HasI = 1;
        }
        if (j != block->JWord)
        {
            block->JWord = j;
            block->HasJ = 1;
        }
    }
}

// Judges group 0 alone, where -1 means no such code. It also edits the block: G48 takes the S word
// away and G53 may replace the motion, so it has to run before execute_block.
int check_g_codes(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "check_g_codes";
    switch (block->GByGroup[0])
    {
    case -1:
    case G28:
    case G28_1:
    case G30:
    case G50:
    case G51:
    case G52:
    case G92:
    case G92_1:
    case G92_2:
    case G92_3:
        return 0;
    case G4:
        // A P of -1 or less counts as absent. The negated comparison also refuses a NaN, which "P
        // <= -1" would let through.
        if (!(block->PWord > -1.0)) INTERP_ERROR(setup, name, 72);
        return 0;
    case G10:
    {
        if (block->LWord != 1 && block->LWord != 2) INTERP_ERROR(setup, name, 99);
        // Allows for rounding on either side of a whole number. P4.99995 becomes 5.00005 and is
        // taken as 5, while P5.0002 leaves a remainder of 0.0003 and is refused.
        const double p = block->PWord + 0.0001;
        const double number = std::trunc(p);
        if (p - number > 0.0002) INTERP_ERROR(setup, name, 138);
        // Work offsets run 1..255; the tool table holds tools up to 254.
        const double highest = block->LWord == 1 ? 254.0 : 255.0;
        // Checked while still a double, so an oversized P is refused before it could be turned
        // into a table index.
        if (number < 1.0 || number > highest) INTERP_ERROR(setup, name, 139);
        return 0;
    }
    case G48:
        // G48 S sets the spindle speed limit; the S word does not set the speed.
        setup->SpindleLimit = block->SWord > 0.0 ? block->SWord : 0.0;
        // execute_block applies a speed just for S above -1, so this value makes it pass over the
        // word. A G48 without a positive S has stored a limit of 0 above.
        block->SWord = -1.0;
        return 0;
    case G53:
        // G53 runs as a straight move. With G2 modal and G0 the last straight motion, "G53 X0" is
        // carried out as G0.
        if (block->Motion != G0 && block->Motion != G1) block->Motion = setup->LastLinearMotion;
        // A G90 in the same block lifts a modal G91; otherwise incremental distances are refused
        // together with G53.
        if (block->GByGroup[3] == G91 || (setup->Incremental == 1 && block->GByGroup[3] != G90))
            INTERP_ERROR(setup, name, 61);
        return 0;
    default:
        INTERP_ERROR(setup, name, 15);
    }
}

int check_m_codes(InterpBlock* block, InterpSetup* setup)
{
    // Up to four M words pass, whatever groups they belong to.
    if (block->MWords > 4) INTERP_ERROR(setup, "check_m_codes", 163);
    return 0;
}

// A comment "(MSG,text)" (M, S, G in either case, blanks allowed) is a message;
// any other goes to the status line whole.
void HandleComment(const char* text)
{
    const char* p = text;
    auto skipBlanks = [&p]
    {
        while (*p == ' ' || *p == '\t')
            ++p;
    };
    skipBlanks();
    // Setting bit 0x20 folds upper to lower case, so "M" matches 'm'. The end of the string turns
    // into a blank, which matches no letter, so a short or empty comment leaves here without
    // reading past its end.
    for (const char letter : {'m', 's', 'g'})
    {
        if ((*p | 0x20) != letter)
        {
            CanonProgramComment(text);
            return;
        }
        ++p;
        skipBlanks();
    }
    if (*p != ',')
    {
        CanonProgramComment(text);
        return;
    }
    // Just the prefix is dropped. Blanks after the comma stay, so "(MSG, hi)" shows " hi".
    CanonProgramComment(p + 1);
}

// G93, G94 and G95 choose how F is understood. G96 and G97 share the group but leave FeedKind as
// it was and act on the spindle instead.
int convert_feed_mode(int code, InterpSetup* setup)
{
    const char* name = "convert_feed_mode";
    switch (code)
    {
    case G93:
        // Kind 1 makes execute_block skip ApplyFeedWord, so an F in this mode never replaces the
        // modal feed rate.
        setup->FeedKind = 1;
        return 0;
    case G94:
        setup->FeedKind = 0;
        return 0;
    case G95:
        setup->FeedKind = 2;
        return 0;
    case G96:
        // BlockS was filled by execute_block just before this call, and -1 stands for no S in the
        // block. A speed remembered from an earlier block is not accepted.
        if (setup->BlockS == -1.0) INTERP_ERROR(setup, name, 200);
        // The mode is switched before the speed, so the S value arrives with constant surface
        // speed already in force.
        INTERP_PASS(setup, name, CanonCssOn());
        INTERP_PASS(setup, name, CanonSetSpindleSpeed(setup->BlockS));
        return 0;
    case G97:
        if (setup->BlockS == -1.0) INTERP_ERROR(setup, name, 201);
        INTERP_PASS(setup, name, CanonCssOff());
        INTERP_PASS(setup, name, CanonSetSpindleSpeed(setup->BlockS));
        return 0;
    default:
        INTERP_ERROR(setup, name, 26);
    }
}

int ApplyFeedWord(InterpBlock* block, InterpSetup* setup)
{
    // The modal feed is stored after the call has succeeded; a refused F leaves the old value in
    // setup.
    INTERP_PASS(setup, "ApplyFeedWord", CanonSetFeedRate(block->FWord));
    setup->Feed = block->FWord;
    return 0;
}

int QueueUserOutput(InterpSetup* setup, int32_t output, int32_t on)
{
    // M10/M11 switch an output in step with the motion. Dropping one silently could
    // leave a torch or a clamp in the wrong state, so a full ring stops the program.
    InterpreterHost& host = Host();
    // A host that supplies no queue is treated like a full one: the program stops instead of
    // running on with the output unswitched.
    if (host.QueueSyncOutput == nullptr || !host.QueueSyncOutput(host.Context, host.ExecLine, output, on))
        INTERP_ERROR(setup, "convert_m", ErrSyncOutputFull);
    return 0;
}

// Runs the M groups in a fixed order, whatever their order in the text: tool change, spindle,
// coolant and outputs, then overrides. "M3 M6" thus changes the tool first and starts the spindle
// afterwards. State in setup changes once the matching call has succeeded. Group 4, the stops, is
// left to the end of execute_block.
int convert_m(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_m";
    if (block->MByGroup[6] == 6) INTERP_PASS(setup, name, apply_tool_change(setup));

    switch (block->MByGroup[7])
    {
    case 3:
        INTERP_PASS(setup, name, CanonSpindleCW());
        setup->SpindleDir = 2;
        break;
    case 4:
        INTERP_PASS(setup, name, CanonSpindleCCW());
        setup->SpindleDir = 3;
        break;
    case 5:
        INTERP_PASS(setup, name, CanonSpindleStop());
        setup->SpindleDir = 1;
        break;
    }

    // Mist and flood are separate flags: M7 followed by M8 leaves both on, and M9 clears the two
    // together.
    switch (block->MByGroup[8])
    {
    case 7:
        INTERP_PASS(setup, name, CanonMistOn());
        setup->Mist = 1;
        break;
    case 8:
        INTERP_PASS(setup, name, CanonFloodOn());
        setup->Flood = 1;
        break;
    case 9:
        // Mist off before flood off.
        INTERP_PASS(setup, name, CanonMistOff());
        INTERP_PASS(setup, name, CanonFloodOff());
        setup->Mist = 0;
        setup->Flood = 0;
        break;
    case 10:
    case 11:
        // The result is passed on because a refused request must end the block before convert_g
        // starts the motion that the output belongs to.
        INTERP_PASS(setup, name,
                    QueueUserOutput(setup, platform::SaturatedCast<int32_t>(block->PWord), block->MByGroup[8] == 11 ? 1 : 0));
        break;
    }

    switch (block->MByGroup[9])
    {
    case 46:
        // M46 without P, or with P0, switches the approach off and leaves the stored offset alone.
        if (!(block->PWord > -1.0) || block->PWord == 0.0)
            Host().HoleApproachOn = 0;
        else
        {
            Host().HoleApproachOffset = block->PWord;
            Host().HoleApproachOn = 1;
        }
        break;
    case 47:
        // Raises a request and nothing more; the rest of this block is still carried out.
        setup->RepeatRequest = 1;
        break;
    case 48:
        setup->OverridesOn = 1;
        break;
    case 49:
        INTERP_PASS(setup, name, CanonDisableOverrides());
        setup->OverridesOn = 0;
        break;
    }
    return 0;
}

int convert_control_mode(int code, InterpSetup* setup)
{
    switch (code)
    {
    case G8:
    case G61:
        INTERP_PASS(setup, "convert_control_mode", CanonSetMotionControlMode(1));
        setup->PathMode = 1;
        return 0;
    case G9:
    case G64:
        INTERP_PASS(setup, "convert_control_mode", CanonSetMotionControlMode(2));
        setup->PathMode = 2;
        return 0;
    case G15:
        setup->PolarOn = 0;
        setup->PolarCentreX = setup->PolarCentreY = 0.0;
        return 0;
    case G16:
        // The polar origin is where the tool stands.
        setup->PolarOn = 1;
        setup->PolarCentreX = setup->PosX;
        setup->PolarCentreY = setup->PosY;
        return 0;
    // convert_g handles G68 itself through convert_rotation, so this case is reached when the host
    // asks for raw coordinates, and the rotation is then ignored.
    case G68:
        return 0;
    case G69:
        // Clearing the angle is enough, since RotateBlock returns at once on 0. The old centre
        // stays stored until the next G68 overwrites it.
        setup->RotationAngle = 0.0;
        return 0;
    default:
        INTERP_ERROR(setup, "convert_control_mode", 24);
    }
}

// G68: the refusals arise in convert_g itself, so the trace names convert_g once.
int convert_rotation(InterpBlock* block, InterpSetup* setup)
{
    if (setup->Plane != PlaneXY)
    {
        CanonMessage("No Rotation out of XY Plane.");
        return InterpRefused;
    }
    // The centre comes from A and B; X and Y stand in for them.
    const double x = block->HasX ? block->XWord : block->HasA ? block->AWord : 0.0;
    const double y = block->HasY ? block->YWord : block->HasB ? block->BWord : 0.0;
    // Tested before anything is stored, so a G68 without R leaves the previous rotation in force.
    if (!block->HasR) INTERP_ERROR(setup, "convert_g", 202);
    setup->RotationX = x;
    setup->RotationY = y;
    setup->RotationAngle = block->HasI ? setup->RotationAngle + block->RWord : block->RWord;
    return 0;
}

// Keeps two independent flags, one for axis distances and one for arc centres, so G91 does not
// alter how arc centres are read.
int convert_distance_mode(int code, InterpSetup* setup)
{
    switch (code)
    {
    case G90:
        setup->Incremental = 0;
        return 0;
    case G91:
        setup->Incremental = 1;
        return 0;
    case G90_1:
        setup->ArcIncremental = 0;
        return 0;
    case G91_1:
        setup->ArcIncremental = 1;
        return 0;
    default:
        INTERP_ERROR(setup, "convert_distance_mode", 25);
    }
}

int convert_retract_mode(int code, InterpSetup* setup)
{
    if (code == G98)
        setup->RetractMode = 1;
    else if (code == G99)
        setup->RetractMode = 0;
    else
        INTERP_ERROR(setup, "convert_retract_mode", 27);
    return 0;
}

int convert_length_units(int code, InterpSetup* setup)
{
    const char* name = "convert_length_units";
    // Refused while cutter compensation is on, before any value has been scaled.
    if (setup->CompSide != 0) INTERP_ERROR(setup, name, 39);
    int units;
    double factor;
    if (code == G20 || code == G70)
    {
        units = 1;
        factor = 0.03937007874015748;
    }
    else if (code == G21 || code == G71)
    {
        units = 0;
        factor = 25.4;
    }
    else
        INTERP_ERROR(setup, name, 18);
    INTERP_PASS(setup, name, CanonUseLengthUnits(units));
    // Without this return a repeated G21 would scale the position again although the unit had not
    // changed.
    if (setup->Units == units) return 0;
    // FixtureOffset receives no unit, just setup, so the new unit must be stored before the loop
    // below asks for the offsets.
    setup->Units = units;
    // Position and shifts are held in program units and must keep naming the same place: 50.8 mm
    // becomes 2 inches after G20.
    setup->PosX *= factor;
    setup->PosY *= factor;
    setup->PosZ *= factor;
    setup->ShiftX *= factor;
    setup->ShiftY *= factor;
    setup->ShiftZ *= factor;
    // The fixture table converts its native unit to the new program unit.
    double* work[6] = {&setup->WorkX, &setup->WorkY, &setup->WorkZ,
                       &setup->WorkA, &setup->WorkB, &setup->WorkC};
    for (int axis = 0; axis < 6; ++axis)
        *work[axis] = FixtureOffset(setup, axis, setup->FixtureIndex);
    return 0;
}

int convert_motion(int motion, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_motion";
    const bool mill = Host().MillMachine != 0;
    switch (motion)
    {
    case G0:
    case G1:
        // Remembered for later blocks: enhance_block falls back on it after G80, and G53 uses it
        // in place of an arc or cycle.
        setup->LastLinearMotion = motion;
        INTERP_PASS(setup, name, convert_straight(motion, block, setup));
        return 0;
    case G2:
    case G3:
        INTERP_PASS(setup, name, convert_arc(motion, block, setup));
        return 0;
    case G12:
        INTERP_PASS(setup, name, CanonCircleCW(block->IWord));
        return 0;
    case G13:
        INTERP_PASS(setup, name, CanonCircleCCW(block->IWord));
        return 0;
    case G31:
        INTERP_PASS(setup, name, convert_probe(block, setup));
        return 0;
    case G32:
        INTERP_PASS(setup, name, convert_thread(motion, block, setup));
        return 0;
    case G80:
        // ActiveMotion becomes G80, so bare axis words in a later block fall back to the last
        // straight motion instead of repeating the cycle.
        INTERP_PASS(setup, name, CanonEndCannedCycle());
        setup->ActiveMotion = G80;
        return 0;
    case G80_1:
        Host().InCannedCycle = 1;
        return 0;
    case G80_2:
        // Ends the cycle as G80 does but leaves ActiveMotion alone, so the modal motion carries
        // on.
        INTERP_PASS(setup, name, CanonEndCannedCycle());
        return 0;
    }
    // G73 on every machine and G81 to G89 on a mill are canned cycles; on a lathe
    // every motion code from G10 up that no case above took is a turning cycle, except
    // G38.2.
    if (motion == G73 || (mill && motion > G80 && motion < G90))
    {
        INTERP_PASS(setup, name, convert_cycle_block(motion, block, setup));
        return 0;
    }
    if (IsTurningCycle(motion))
    {
        INTERP_PASS(setup, name, convert_turning_block(motion, block, setup));
        return 0;
    }
    INTERP_ERROR(setup, name, 36);
}

// Settings come before the moves that depend on them: plane before G68, which checks it, and
// units, offsets and distance mode before the motion. "G21 G91 G1 X5" therefore moves 5 mm from
// the current position. Moving a step changes what one block means.
int convert_g(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_g";
    if (block->GByGroup[0] == G4) INTERP_PASS(setup, name, CanonDwell(block->PWord));
    if (block->GByGroup[2] != -1) INTERP_PASS(setup, name, convert_set_plane(block->GByGroup[2], setup));
    if (block->GByGroup[6] != -1) INTERP_PASS(setup, name, convert_length_units(block->GByGroup[6], setup));
    if (block->GByGroup[7] != -1)
        INTERP_PASS(setup, name, convert_cutter_compensation(block->GByGroup[7], block, setup));
    if (block->GByGroup[8] != -1)
        INTERP_PASS(setup, name, convert_tool_length_offset(block->GByGroup[8], block, setup));
    if (block->GByGroup[12] != -1)
        INTERP_PASS(setup, name, convert_coordinate_system(block->GByGroup[12], setup, block->PWord));
    const int g13 = block->GByGroup[13];
    if (g13 == G68 && !Host().RawCoordinates)
    {
        const int status = convert_rotation(block, setup);
        if (status != 0) return status;
    }
    else if (g13 == G65)
    {
        // G65 P5 runs macro M1005. A P whose macro no M word could name (M99999 is the
        // highest the reader takes) is refused rather than wrapped into another macro.
        if (block->PWord > -1.0)
        {
            // The sum is compared as a double, before the cast. P98999 gives 99999 and passes;
            // P99000 gives 100000 and is refused.
            if (!(block->PWord + kMacroBase < kMCodeLimit)) INTERP_ERROR(setup, name, 100);
            INTERP_PASS(setup, name, CanonRunMacro(platform::SaturatedCast<int32_t>(block->PWord) + kMacroBase, 0.0, 0.0, 0.0));
        }
    }
    else if (g13 != -1)
        INTERP_PASS(setup, name, convert_control_mode(g13, setup));
    if (block->GByGroup[3] != -1) INTERP_PASS(setup, name, convert_distance_mode(block->GByGroup[3], setup));
    // G99.1 shares the group with G98 and G99 but is no retract mode, and convert_retract_mode
    // would refuse it.
    if (block->GByGroup[10] == G99_1)
        CanonSetG991Value(block->PWord);
    else if (block->GByGroup[10] != -1)
        INTERP_PASS(setup, name, convert_retract_mode(block->GByGroup[10], setup));
    if (block->GByGroup[0] != -1) INTERP_PASS(setup, name, convert_modal_0(block->GByGroup[0], block, setup));
    if (block->Motion != -1) INTERP_PASS(setup, name, convert_motion(block->Motion, block, setup));
    return 0;
}

} // namespace

// Settles block->Motion from the words as written, so it has to run before check_items and
// execute_block. Motion is left untouched when the block asks for none.
int enhance_block(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "enhance_block";
    const bool axisWords = HasAxisWords(block);
    const int g0 = block->GByGroup[0];
    const int motion = block->GByGroup[1];
    const bool usesAxisWords = Group0UsesAxisWords(g0);
    if (motion == -1)
    {
        if (usesAxisWords || block->GByGroup[13] == G68)
        {
            if (g0 == G92 && !axisWords) INTERP_ERROR(setup, name, 5);
        }
        else if (axisWords)
            block->Motion = (setup->ActiveMotion == -1 || setup->ActiveMotion == G80)
                                ? setup->LastLinearMotion
                                : setup->ActiveMotion;
    }
    else if (motion == G80)
    {
        // G80 gives axis words nothing to drive, so they are refused unless a group 0 code or G68
        // takes them.
        if (axisWords && !usesAxisWords && block->GByGroup[13] != G68) INTERP_ERROR(setup, name, 56);
        if (g0 == G92 && !axisWords) INTERP_ERROR(setup, name, 5);
        block->Motion = motion;
    }
    else
    {
        // Both codes would claim the same words: in "G1 G92 X0" the X cannot be a target and an
        // offset at once.
        if (usesAxisWords || block->GByGroup[13] == G68) INTERP_ERROR(setup, name, 63);
        block->Motion = motion;
    }
    // Turned after the motion is chosen, because the rotation can switch on X and Y in a block
    // that had none, and those must not start a move.
    RotateBlock(block, setup);
    return 0;
}

// Belongs after enhance_block: the G53 check may replace the motion, and enhance_block would
// overwrite that choice.
int check_items(InterpBlock* block, InterpSetup* setup)
{
    INTERP_PASS(setup, "check_items", check_g_codes(block, setup));
    INTERP_PASS(setup, "check_items", check_m_codes(block, setup));
    return 0;
}

int execute_block(InterpBlock* block, InterpSetup* setup)
{
    const char* name = "execute_block";
    // M98's comment names the subroutine file rather than being shown; a regeneration run
    // only draws the program, and its comments would stay on the status line after it.
    if (block->Comment[0] != '\0' && block->MByGroup[4] != 98 && !Host().ToolPathRegenerating)
        HandleComment(block->Comment);
    if (block->GByGroup[5] != -1)
    {
        // Set before convert_feed_mode, which reads it for G96 and G97, and reset to -1 so that no
        // S from an earlier block is left in it.
        setup->BlockS = block->SWord > -1.0 ? block->SWord : -1.0;
        INTERP_PASS(setup, name, convert_feed_mode(block->GByGroup[5], setup));
    }
    // Comes after the feed mode so that the new mode decides: "G94 F200" sets the rate even if G93
    // was active before.
    if (block->FWord > -1.0 && setup->FeedKind != 1) INTERP_PASS(setup, name, ApplyFeedWord(block, setup));
    if (block->SWord > -1.0) INTERP_PASS(setup, name, apply_spindle_speed(block, setup));
    // T0 is a valid selection. The tool is selected before convert_m runs M6, so "T5 M6" in one
    // block does both in that order.
    if (block->TWord >= 0) INTERP_PASS(setup, name, convert_tool_select(block, setup));
    // M codes precede G codes, so "G1 X10 M3" starts the spindle before the move.
    INTERP_PASS(setup, name, convert_m(block, setup));
    INTERP_PASS(setup, name, convert_g(block, setup));
    if (block->MByGroup[4] != -1)
    {
        // Stops come last, so the motion of an M30 block is handed on before the program ends.
        const int status = convert_stop(block, setup);
        // The end of the program is no error and passes up without a trace entry; other nonzero
        // results are recorded below.
        if (status == InterpProgramEnd) return InterpProgramEnd;
        if (status != 0)
        {
            TracePush(setup, name);
            return status;
        }
    }
    return 0;
}
