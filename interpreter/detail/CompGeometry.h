#pragma once
// The geometry behind look-ahead cutter compensation. AdjustCorner finds the move the
// line being converted drew in the display list, looks at the move before and after
// it, and moves the tool-centre end so that the offset path meets the next move's
// offset path at the corner; an outside corner instead gets an arc about the
// programmed corner, recorded in the host's CornerArcState for the converter to
// append after the move. The rest are plane primitives, pure but for the corner
// flag OffsetCornerPoints raises.
//
// Points are (x, y) of the plane: X and Y on a mill, X and Z on a lathe.

#include "interpreter/InterpreterHost.h"

namespace CompGeometry
{
// Mill, XY plane, at the compensation radius. *endX, *endY is the tool-centre end the
// converter computed, (px, py) the programmed end the display records are placed by;
// straight tells which kind of move is being converted.
void AdjustCorner(InterpSetup* setup, double* endX, double* endY, double px, double py, bool straight);
// Lathe, XZ plane, at the nose radius; the records are taken as drawn.
void AdjustCornerXZ(InterpSetup* setup, double* endX, double* endZ, double px, double pz, bool straight);

// P lies within tol of the segment AB.
bool IsNearSegment(double tol, double px, double py, double ax, double ay, double bx, double by);

// The two points at offset r from both lines of the corner P0-P1-P2, on the left and
// the right of the path; false when the three points are one. Raises *arcPending when
// the compensation side puts the tool on the outside of the corner.
bool OffsetCornerPoints(double r, double x0, double y0, double x1, double y1, double x2, double y2,
                        double* leftX, double* leftY, double* rightX, double* rightY, int side,
                        uint8_t* arcPending);

// Where the offset circles of two arcs meeting at P (centres C1, C2, whole turns)
// cross; the tool stands at (toolX, toolY). False for concentric arcs or circles that
// do not meet.
bool OffsetArcsMeet(double r, double px, double py, double c1x, double c1y, double c2x, double c2y,
                    double* p1x, double* p1y, double* p2x, double* p2y, int turn1, int turn2, int side,
                    double toolX, double toolY);
// The lathe's: only arcs turning alike with the tool outside, both grown by radius.
bool OffsetArcsMeetXZ(double radius, double px, double py, double c1x, double c1y, double c2x, double c2y,
                      double* p1x, double* p1y, double* p2x, double* p2y, int turn1, int turn2, int side);

// The crossings A and B of two circles; false when they do not meet.
bool CircleCircle(double c1x, double c1y, double r1, double c2x, double c2y, double r2, double* ax,
                  double* ay, double* bx, double* by);

// The parameter t in [0, 1] of a point A + t (B - A) on the circle (C, r); 0 for none.
double SegmentCircleParameter(double ax, double ay, double bx, double by, double cx, double cy, double r);
} // namespace CompGeometry
