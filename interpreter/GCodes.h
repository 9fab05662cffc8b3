#pragma once
// G codes as the interpreter carries them, and the planes of G17-G19.
//
// A G code travels as ten times its number, so that the decimal codes are whole
// numbers too: G1 is 10, G59.1 is 591, G38.2 is 382. The block's GByGroup, the
// record's ActiveMotion, LastLinearMotion and ActiveG hold these values; the
// names below read like the code a machinist writes (G28_1 for G28.1).

#include <cstdint>

enum GCode : int32_t
{
    // Group 1: motion.
    G0 = 0,                    // rapid move
    G0_1 = 1,                  // taken by the reader as a motion code, refused by the converter
    G1 = 10,                   // straight feed
    G2 = 20,                   // clockwise arc
    G3 = 30,                   // counter-clockwise arc
    G12 = 120,                 // clockwise full circle, radius in I
    G13 = 130,                 // counter-clockwise full circle, radius in I
    G31 = 310,                 // straight probe
    G32 = 320,                 // threading move
    G38_2 = 382,               // probe toward the work piece
    G73 = 730,                 // high-speed peck drilling cycle
    G76 = 760,                 // lathe cycle, run as macro M1076
    G77 = 770,                 // lathe cycle, run as macro M1077
    G78 = 780,                 // lathe cycle, run as macro M1078
    G80 = 800,                 // canned cycle off
    G80_1 = 801,               // canned cycle in progress
    G80_2 = 802,               // canned cycle ends, the motion mode stays
    G81 = 810,                 // drilling cycle
    G82 = 820,                 // drilling cycle with dwell
    G83 = 830,                 // peck drilling cycle
    G83_1 = 831,               // peck drilling cycle, first variant
    G83_2 = 832,               // peck drilling cycle, second variant
    G84 = 840,                 // tapping cycle
    G85 = 850,                 // boring cycle, feed out
    G86 = 860,                 // boring cycle, spindle stop, rapid out
    G87 = 870,                 // back boring cycle
    G88 = 880,                 // boring cycle, spindle stop, manual out
    G89 = 890,                 // boring cycle, dwell, feed out
    GTurningCycleFirst = 1000, // G100 and above: lathe cycles, run as macro M(1000 + G)

    // Group 0: non-modal codes.
    G4 = 40,     // dwell for P seconds
    G10 = 100,   // set tool (L1) or work offset (L2) data
    G28 = 280,   // go home through the point given
    G28_1 = 281, // reference the axes given
    G30 = 300,   // go to the second home
    G48 = 480,   // spindle speed limit S
    G50 = 500,   // scaling off
    G51 = 510,   // scaling on
    G52 = 520,   // local coordinate shift
    G53 = 530,   // move in machine coordinates
    G92 = 920,   // the current point takes the programmed coordinates
    G92_1 = 921, // axis offsets cancelled and cleared
    G92_2 = 922, // axis offsets cancelled, kept in the parameters
    G92_3 = 923, // axis offsets back from the parameters

    // Group 2: plane.
    G17 = 170, // XY plane
    G18 = 180, // XZ plane
    G19 = 190, // YZ plane

    // Group 3: distance mode.
    G90 = 900,   // absolute positions
    G90_1 = 901, // absolute arc centres
    G91 = 910,   // incremental positions
    G91_1 = 911, // incremental arc centres

    // Group 5: feed mode and spindle speed mode.
    G93 = 930, // inverse-time feed
    G94 = 940, // units per minute
    G95 = 950, // units per revolution
    G96 = 960, // constant surface speed
    G97 = 970, // constant spindle speed

    // Group 6: units.
    G20 = 200, // inch
    G21 = 210, // millimetre
    G70 = 700, // inch, as G20
    G71 = 710, // millimetre, as G21

    // Group 7: cutter radius compensation.
    G40 = 400,   // compensation off
    G40_1 = 401, // a compensation code not built
    G40_2 = 402, // a compensation code not built
    G41 = 410,   // compensation left of the path
    G42 = 420,   // compensation right of the path

    // Group 8: tool length offset.
    G43 = 430, // tool length offset on
    G44 = 440, // tool length offset, negative
    G49 = 490, // tool length offset off

    // Group 10: canned-cycle retract and the safe height.
    G98 = 980,   // retract to the start height
    G99 = 990,   // retract to R
    G99_1 = 991, // P becomes the safe Z height

    // Group 12: work coordinate systems.
    G54 = 540,   // fixture 1
    G55 = 550,   // fixture 2
    G56 = 560,   // fixture 3
    G57 = 570,   // fixture 4
    G58 = 580,   // fixture 5
    G59 = 590,   // fixture 6, or the fixture named by P
    G59_1 = 591, // a work coordinate code the reader takes
    G59_2 = 592, // a work coordinate code the reader takes
    G59_3 = 593, // a work coordinate code the reader takes

    // Group 13: path control, polar coordinates, macro call and rotation.
    G8 = 80,     // exact stop, as G61
    G9 = 90,     // blended path, as G64
    G15 = 150,   // polar coordinates off
    G16 = 160,   // polar coordinates on, about the current point
    G61 = 610,   // exact stop
    G61_1 = 611, // a path code the reader takes and the interpreter refuses
    G64 = 640,   // blended path
    G65 = 650,   // macro call: G65 P n runs macro M(1000 + n)
    G68 = 680,   // rotation about A, B (or X, Y) by R
    G69 = 690,   // rotation off
};

// The plane of arcs and circles (InterpSetup::Plane, the engine's ActivePlane and
// the select-plane command).
enum PlaneCode : int32_t
{
    PlaneXY = 1, // G17
    PlaneYZ = 2, // G19
    PlaneXZ = 3, // G18
};
