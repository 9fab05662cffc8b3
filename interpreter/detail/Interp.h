#pragma once
// Shared inside the interpreter only: the converters, the error trace and the
// canonical functions.

#include "interpreter/Interpreter.h"
#include "platform/core/Saturate.h"

#include <cmath>
#include <cstdint>
#include <numbers>

constexpr double kUnsetCompPoint = 1e-20; // CompPointX/Y/Z: no programmed point yet
constexpr double kDegToRadPolar = 0.017453293;

// Error trace. The function where an error arises restarts the trace with its
// name; every function passing a status up unchanged appends its own.
void TraceReset(InterpSetup* setup, const char* name);
void TracePush(InterpSetup* setup, const char* name);

inline int TraceError(InterpSetup* setup, const char* name, int code)
{
    TraceReset(setup, name);
    return code;
}

// Return a failure of `call` with our name appended.
#define INTERP_PASS(setup, name, call)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        const int status_ = (call);                                                                          \
        if (status_ != 0)                                                                                    \
        {                                                                                                    \
            TracePush(setup, name);                                                                          \
            return status_;                                                                                  \
        }                                                                                                    \
    } while (0)

#define INTERP_ERROR(setup, name, code) return TraceError(setup, name, code)

InterpreterHost& Host();

// Block reading.
int read_text(const char* line, char* prepared, int32_t* length, InterpSetup* setup);
int parse_line(const char* line, InterpBlock* block, InterpSetup* setup);
int ClearBlock(InterpBlock* block);

// Expressions and parameters.
int read_real_value(const char* line, int* counter, double* value, InterpSetup* setup);
int read_integer_value(const char* line, int* counter, double* value, InterpSetup* setup);
int read_real_number(const char* line, int* counter, double* value, InterpSetup* setup);
int read_real_expression(const char* line, int* counter, double* value, InterpSetup* setup);
int read_parameter_setting(const char* line, int* counter, InterpBlock* block, InterpSetup* setup);

// Block checks and execution.
int enhance_block(InterpBlock* block, InterpSetup* setup);
int check_items(InterpBlock* block, InterpSetup* setup);
int execute_block(InterpBlock* block, InterpSetup* setup);

// Moves, tools, offsets.
int compute_move_end(InterpBlock* block, InterpSetup* setup, double* x, double* y, double* z, double* a,
                     double* b, double* c);
void SetPosition(InterpSetup* setup, double x, double y, double z, double a, double b, double c);
int machine_to_program(InterpSetup* setup, const double machine[6], double program[6]);
double arc_sweep_angle(double x1, double y1, double cx, double cy, int turn, double x2, double y2);
double arc_path_length(double x1, double y1, double z1, double cx, double cy, int turn, double x2, double y2,
                       double z2);
double straight_path_length(double x2, double y2, double z2, double a2, double b2, double c2, double x1,
                            double y1, double z1, double a1, double b1, double c1);
int inverse_time_feed_line(double x, double y, double z, double a, double b, double c, InterpBlock* block,
                           InterpSetup* setup);
int inverse_time_feed_arc(double x1, double y1, double z1, double cx, double cy, int turn, double x2,
                          double y2, double z2, InterpBlock* block, InterpSetup* setup);
// Sets the feed rate of a move of the given path length under G93.
int inverse_time_feed_length(double length, InterpBlock* block, InterpSetup* setup);
int inverse_time_feed_arc_line(double cx, double cy, int turn, double xm, double ym, double x2, double y2,
                               double z2, InterpBlock* block, InterpSetup* setup);
int inverse_time_feed_two_arcs(double cx1, double cy1, int turn1, double xm, double ym, double cx2, double cy2,
                               int turn2, double x2, double y2, double z2, InterpBlock* block,
                               InterpSetup* setup);
void polar_to_cartesian(InterpSetup* setup, double* first, double* second);
bool polar_active(const InterpBlock* block, InterpSetup* setup);

int convert_straight(int move, InterpBlock* block, InterpSetup* setup);
// A G0 traverse, or a G1 feed with its inverse-time rate first.
int EmitStraight(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z, double a,
                 double b, double c);
int convert_thread(int move, InterpBlock* block, InterpSetup* setup);
int convert_arc(int move, InterpBlock* block, InterpSetup* setup);
// Arc centres from the block's words: I/J (or the plane's pair) and R. The
// tolerance is how far the start and end radius of a centre-format arc may differ.
double RadiusTolerance(const InterpSetup* setup);
// How near a resumed move's start the machine must stand to stand on a point of the
// programmed path: a step's rounding on any machine.
double ResumeTolerance(const InterpSetup* setup);
int arc_data_ijk(int move, double current1, double current2, double end1, double end2, double word1,
                 double word2, double* centre1, double* centre2, int* turn, double tolerance,
                 InterpSetup* setup);
int arc_data_r(int move, double current1, double current2, double end1, double end2, double radius,
               double* centre1, double* centre2, int* turn, InterpSetup* setup);

// Cutter radius compensation (G40-G42) and its converters of compensated moves. x..c
// (end1..end3 for arcs: the plane's two axes, then the third) is the programmed end;
// each converter sets the whole current position itself.
int convert_cutter_compensation(int code, InterpBlock* block, InterpSetup* setup);
int convert_cutter_compensation_on(int side, InterpBlock* block, InterpSetup* setup);
int convert_straight_comp1(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                           double a, double b, double c);
int convert_straight_comp2(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                           double a, double b, double c);
int convert_arc_comp1(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                      double a, double b, double c);
int convert_arc_comp2(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                      double a, double b, double c);
int arc_data_comp_ijk(int move, int side, double toolRadius, double curX, double curY, double endX, double endY,
                      double i, double j, double* centreX, double* centreY, int* turn, double tolerance,
                      InterpSetup* setup);
int arc_data_comp_r(int move, int side, double toolRadius, double curX, double curY, double endX, double endY,
                    double r, double* centreX, double* centreY, int* turn, InterpSetup* setup);
// The look-ahead counterparts the plain converters hand their moves to.
int advanced_straight_comp1(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                            double a, double b, double c);
int advanced_straight_comp2(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                            double a, double b, double c);
int advanced_arc_comp1(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                       double a, double b, double c);
int advanced_arc_comp2(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                       double a, double b, double c);
// Whether a compensated move goes to its look-ahead counterpart: advanced
// compensation is on and the machine really runs (no simulation, no drawing run).
bool AdvancedCompActive();
int convert_tool_select(InterpBlock* block, InterpSetup* setup);
int apply_tool_change(InterpSetup* setup);
int convert_tool_length_offset(int code, InterpBlock* block, InterpSetup* setup);
// A length offset z (and lathe X offset x) for tool, the program position taking up the change.
int ApplyToolLengthOffset(double z, double x, int tool, InterpSetup* setup);
int convert_modal_0(int code, InterpBlock* block, InterpSetup* setup);
int convert_axis_offsets(int code, InterpBlock* block, InterpSetup* setup);
int convert_home(int code, InterpBlock* block, InterpSetup* setup);
double FixtureOffset(InterpSetup* setup, int axis, int fixture);
// The line's parameter settings of the fixture in force (#5221-#5226 while G54 is on) take
// effect at once, as a G10 L2 on it does: the program position is re-expressed in the new
// origin and the machine stays where it is.
int TakeFixtureParameters(InterpSetup* setup);
double ToolValue(int tool, ToolField field); // from the host's tool table, current unit
// The block's X..C words: which are given, and their values.
void AxisWords(const InterpBlock* block, bool has[6], double word[6]);

// Canned cycles and the lathe's turning cycles. The _block converters do a whole
// cycle block: in the cycle, the cycle, the end of the cycle; refused, nothing.
int convert_cycle(int motion, InterpBlock* block, InterpSetup* setup);
int convert_cycle_block(int motion, InterpBlock* block, InterpSetup* setup);
bool IsTurningCycle(int motion); // on a lathe: a code prepare_turn_cycle takes
int prepare_turn_cycle(int motion, InterpBlock* block, InterpSetup* setup);
int convert_turning_block(int motion, InterpBlock* block, InterpSetup* setup);

// Probing and the table-writing codes.
int convert_probe(InterpBlock* block, InterpSetup* setup);
int convert_g10_g51(InterpBlock* block, InterpSetup* setup);

// Neighbouring converters: plane, spindle speed, stops.
int convert_set_plane(int code, InterpSetup* setup);
int apply_spindle_speed(InterpBlock* block, InterpSetup* setup);
int convert_stop(InterpBlock* block, InterpSetup* setup);

// Canonical machining commands: each appends one op to the command list and
// returns 0, or ErrCommandListFull with nothing written.
int CanonStraightFeed(double x, double y, double z, double a, double b, double c);
int CanonStraightTraverse(double x, double y, double z, double a, double b, double c);
int CanonSetFeedRate(double rate);
int CanonArcFeed(double end1, double end2, double centre1, double centre2, int turn, double end3, double a,
                 double b, double c);
int CanonDwell(double seconds);
int CanonSpindleCW();
int CanonSpindleCCW();
int CanonSpindleStop();
int CanonSetMotionControlMode(int mode);
int CanonUseLengthUnits(int units);
int CanonSelectPlane(int plane);
int CanonChangeTool(int tool);
int CanonUseToolLengthOffset(double z, double x);
int CanonSetOriginOffsets();
int CanonProgramStop();
int CanonOptionalStop();
int CanonProgramEnd();
int CanonCallSubroutine(int label, int repeats);
int CanonCallSubroutineFile(const char* name, int repeats);
int CanonReturnFromSubroutine();
int CanonRunMacro(int macro, double p, double q, double s);
int CanonDisableOverrides();
int CanonFloodOff();
int CanonFloodOn();
int CanonMistOn();
int CanonMistOff();
int CanonSetSpindleSpeed(double speed);
int CanonHomeAxis(int axis);
int CanonCircleCW(double radius);
int CanonCircleCCW(double radius);
int CanonThreadMove(double x, double y, double z, double a, double b, double c);
int CanonCssOn();
int CanonCssOff();
int CanonNoseCompOff();
int CanonNoseCompOn(double radius, int tool, int side);
int CanonEndCannedCycle();
int CanonStraightProbe(double x, double y, double z, double a, double b, double c);
int CanonCycleStep(); // the next planned segment takes the line id anew
int CanonPeckStep();
// These act at once and append nothing.
void CanonSelectTool(InterpSetup* setup, int tool);
void CanonComment(const char* text);
void CanonMessage(const char* text);
// A comment of the program, "(MSG,...)" included, as opposed to the interpreter's own messages.
void CanonProgramComment(const char* text);
void CanonSetG991Value(double value);
