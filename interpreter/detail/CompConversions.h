#pragma once
// What the plain and the look-ahead compensation converters share: the offset ends
// of first and later moves, and the emitters both use.

#include "interpreter/detail/CompGeometry.h"
#include "interpreter/detail/Interp.h"

// A later straight move from the programmed corner S to the programmed end P.
struct LaterStraightGeometry
{
    bool Standing = false;           // no move in the plane: the tool stays where it is
    double EndX = 0, EndY = 0;       // the tool-centre end, r beside P
    double CornerX = 0, CornerY = 0; // the offset start of the move, r beside S
    double Beta = 0;                 // the corner angle: above 0 the corner is convex for the tool
    int Turn = 0;                    // the corner arc's turn
};

// A later arc from S to E about C.
struct LaterArcGeometry
{
    double EndX = 0, EndY = 0;       // the tool-centre end
    double CornerX = 0, CornerY = 0; // the offset start of the arc
    double Beta = 0;
    int Turn = 0; // the corner arc's turn
};

// The first move's end: where the line from the tool (cx, cy) touches the circle of
// radius r about the programmed end (px, py); inside the circle its point nearest the
// tool, and the tool's own place when it stands on the end.
void TangentEnd(int side, double r, double cx, double cy, double px, double py, double* ex, double* ey);
// 0, or error 35 for a side that is neither 1 nor 2.
int LaterStraight(int side, double r, double sx, double sy, double toolX, double toolY, double px, double py,
                  LaterStraightGeometry* g);
// 0, or error 167 for a tool inside an arc no larger than its radius.
int LaterArc(int move, int side, double r, double sx, double sy, double toolX, double toolY, double ex,
             double ey, double cx, double cy, LaterArcGeometry* g);
// The programmed arc's centre from its words, as the plain arc converter finds it.
int ProgrammedArc(int move, InterpBlock* block, InterpSetup* setup, double start1, double start2, double end1,
                  double end2, double* centre1, double* centre2, int* turn);
// A mill's later arc: the programmed arc from the programmed point, and its offset.
int MillLaterArc(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double* cx,
                 double* cy, int* turn, LaterArcGeometry* g);
bool IsConcaveCorner(const InterpSetup* setup, double beta); // error 67, unless the checks are off
bool NeedsCornerArc(double beta);
int CornerTurn(int side); // the turn of an arc about the corner: clockwise for G41
// A later arc in XY to (ex, ey) about (cx, cy), after the corner arc about the
// programmed corner (sx, sy) when asked for, each feed with its inverse-time rate.
int EmitLaterArc(InterpBlock* block, InterpSetup* setup, double sx, double sy, double cx, double cy, int turn,
                 const LaterArcGeometry& g, double ex, double ey, double end3, double a, double b, double c,
                 bool cornerArc);
// The first compensated arc of a mill; keepZ also keeps the programmed Z.
int FirstArc(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
             double a, double b, double c, bool keepZ);
