/*
 * Turns the records of a loaded program into one OpenGL display list and draws the view's frames
 * from it, with boxes, a tool marker, a compass and a status strip on top. Update compares fresh
 * inputs with what was last shown, rebuilds the list through BuildPathList where needed and asks
 * for a repaint; OnDraw then lets RenderFrame choose between a status strip, a trail step, a whole
 * picture and a cloud of probed points. Mouse handlers change pan, zoom and rotation and set
 * m_FullRedraw, which stays set until a whole picture is drawn. They work with the matrices that
 * the last frame captured in m_Saved.
 */
#include "toolpath/ToolPath.h"

#include "motion/formula/FormulaParser.h"

// Has to stand before gl.h is included: the extension header declares its function prototypes only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glu.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace corvane
{

// One flag for all views of this class; mousePressEvent treats it like a held Shift key and starts
// a zoom instead of a rotation.
bool ToolPath::s_ShiftDown = false;

namespace
{
constexpr double TwoPi = 6.283185307179586;
// Slightly below pi / 180: a turn of 360 degrees comes to 6.28308 radians, about 0.0001 short of
// TwoPi, so a full turn does not land exactly on its starting point.
constexpr double DegreesToRadians = 0.017453; // the factor the path has always been wrapped with

// The counter-clockwise angle from direction (ux, uy) to (vx, vy), in [0, 2 pi).
double CcwAngle(double ux, double uy, double vx, double vy)
{
    // The difference of two atan2 results lies between -2 pi and 2 pi, so one correction is
    // enough. From (1, 0) to (0, -1) it is -pi/2, which becomes 3 pi/2. The second test catches a
    // tiny negative angle that rounds up to exactly TwoPi when the turn is added.
    double a = std::atan2(vy, vx) - std::atan2(uy, ux);
    if (a < 0.0) a += TwoPi;
    if (a >= TwoPi) a -= TwoPi;
    return a;
}

// Maps an atan2 result from -pi..pi to a positive angle, -pi/2 to 3 pi/2 for instance. It adds one
// turn at most, so it does not suit angles of -2 pi or less.
double InRange(double a)
{
    return a < 0.0 ? a + TwoPi : a;
}

// The swept angle of an XY arc as the builder counts it: clockwise for a turn count of -1 or
// less, else counter-clockwise; a full circle when start and end agree.
double XySweep(const double s[2], const double k[2], const double e[2], double turn)
{
    // A clockwise sweep from start to end equals the counter-clockwise one from end to start,
    // hence the swapped arguments. The result is a positive amount either way, and ArcPoint adds
    // the sign. With start (1, 0), end (0, 1) and centre (0, 0), a turn of 1 gives pi/2 and a turn
    // of -1 gives 3 pi/2.
    double sweep = turn <= -1.0 ? CcwAngle(e[0] - k[0], e[1] - k[1], s[0] - k[0], s[1] - k[1])
                                : CcwAngle(s[0] - k[0], s[1] - k[1], e[0] - k[0], e[1] - k[1]);
    // The comparison is exact: only an angle of precisely 0 becomes a full circle, while an end a
    // hair away from the start stays a tiny or a nearly full arc.
    if (sweep == 0.0) sweep = TwoPi;
    return sweep;
}

// Decides whether a record may be drawn. BuildPathList skips a record that fails, and
// HighlightLine gives up when either of its two records does.
bool Finite(const DisplayRecord& r)
{
    // The isfinite test is needed beside the bound, because a comparison with NaN is false and NaN
    // would pass the size check alone.
    const double v[] = {r.EndX,    r.EndY,    r.EndZ,      r.EndA,      r.EndB,      r.EndC, r.CentreX,
                        r.CentreY, r.CentreZ, r.Normal[0], r.Normal[1], r.Normal[2], r.Turn};
    // Beyond a kilometre in any unit a value is damage, not a program: it would crush the
    // picture into a dot.
    for (double d : v)
        if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
    return true;
}

// Six values where the formula axes send a point: numbers, and within the bound records keep.
bool Finite(const double v[6])
{
    // Formulas can send a valid record anywhere, so their result is held to the same bound as the
    // record itself; WhereTheMachineGoes falls back to the programmed point when this fails.
    for (int a = 0; a < 6; ++a)
        if (!std::isfinite(v[a]) || std::fabs(v[a]) > 1e6) return false;
    return true;
}

} // namespace

// Gives the point at fraction f of the arc from s to the record's end. Angle, radius and the
// coordinate across the plane each run linearly, so an end at another radius gives a spiral and
// one at another height a helix. From (1, 0, 0) to (0, 1, 2) about the origin in XY with turn 1, f
// = 0.5 gives an angle of pi/4 and the point (0.707, 0.707, 1).
std::array<double, 3> ArcPoint(const double s[3], const DisplayRecord& r, double f)
{
    const double e[3] = {r.EndX, r.EndY, r.EndZ};
    const double kc[3] = {r.CentreX, r.CentreY, r.CentreZ};
    const double t = r.Turn;
    // The plane's two axes (u, v) and the axis along the normal (w).
    int u = 0, v = 1, w = 2;
    // Z is tested first, then Y; a normal with neither component above 0.5 is taken as the YZ
    // plane. After this, u and v index the two coordinates in the plane and w the one across it.
    if (r.Normal[2] > 0.5)
        ;
    else if (r.Normal[1] > 0.5)
        v = 2, w = 1;
    else
        u = 1, v = 2, w = 0;
    const double r0 = std::hypot(s[u] - kc[u], s[v] - kc[v]);
    const double r1 = std::hypot(e[u] - kc[u], e[v] - kc[v]);
    const double phi0Raw = std::atan2(s[v] - kc[v], s[u] - kc[u]);
    double sweep = 0.0;
    if (w == 2)
    {
        const double s2[2] = {s[0], s[1]}, k2[2] = {kc[0], kc[1]}, e2[2] = {e[0], e[1]};
        sweep = XySweep(s2, k2, e2, t);
        // XySweep returns an amount without direction, so a clockwise arc gets its minus sign
        // here.
        if (t <= -1.0) sweep = -sweep;
        if (sweep == TwoPi && t == -1.0) sweep = -TwoPi;
    }
    else
    {
        const double phi0 = InRange(phi0Raw);
        const double phi1Raw = std::atan2(e[v] - kc[v], e[u] - kc[u]);
        const double phi1 = InRange(phi1Raw);
        if (w == 1) // XZ plane
        {
            if (t <= -1.0)
            {
                // The difference starts between -4 pi and 0, so bringing it to 0..2 pi can take
                // both passes. A start angle of 3 pi/2 and an end angle of 0 give -7 pi/2, then -3
                // pi/2, then pi/2.
                sweep = phi1 - phi0 - TwoPi;
                for (int pass = 0; pass < 2; ++pass)
                {
                    if (sweep > TwoPi) sweep -= TwoPi;
                    if (sweep < 0.0) sweep += TwoPi;
                }
            }
            else
            {
                sweep = phi1 - phi0;
                if (sweep > TwoPi) sweep -= TwoPi;
            }
        }
        else // YZ plane
        {
            if (t <= -1.0)
            {
                // Ends between -2 pi and 0, the negative direction. The end angle is taken raw,
                // from -pi to pi: a start of pi/2 and an end of pi give pi/2, which is above 0 and
                // becomes -3 pi/2.
                sweep = phi1Raw - phi0;
                if (sweep > 0.0) sweep -= TwoPi;
                if (sweep < -TwoPi) sweep += TwoPi;
            }
            else
            {
                // Both angles are positive here, so one added turn makes the sweep positive: from
                // 3 pi/2 to pi/2 it is -pi and becomes pi.
                sweep = phi1 - phi0;
                if (sweep < 0.0) sweep += TwoPi;
            }
        }
        // A start and end in the same direction leave 0, which stands for a whole turn as it does
        // in XySweep; without this a full circle would shrink to a point.
        if (sweep == 0.0) sweep = TwoPi;
    }
    // The raw start angle serves here although the sweep came from the shifted one: the two differ
    // by whole turns at most, which cosine and sine do not see.
    const double phi = phi0Raw + sweep * f;
    const double radius = r0 + (r1 - r0) * f;
    std::array<double, 3> p{};
    p[u] = kc[u] + std::cos(phi) * radius;
    p[v] = kc[v] + std::sin(phi) * radius;
    p[w] = s[w] + (e[w] - s[w]) * f;
    return p;
}

// Keeps a reference to the source, not a copy, so the source has to stay alive as long as the view
// uses it.
ToolPath::ToolPath(ToolPathSource& source, QWidget* parent)
    : COpenGLView(parent), m_Source(source), m_Trackball(0.8f)
{
    setObjectName("ToolPath");
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    m_Trackball.SetColor(130 | (80 << 8) | (30 << 16));
    m_Trackball.SetMode(1);
    // Comes before ResetExtents and ResetRotation, which take the soft limits and the mill mode
    // from m_In.
    m_Source.Read(m_In);
    ResetExtents();
    m_Quadric = gluNewQuadric();
    ResetRotation();
}

// The delegated constructor runs while the parameter still owns the source. Moving the pointer
// into the member afterwards does not move the object, so the reference m_Source stays valid.
ToolPath::ToolPath(std::unique_ptr<ToolPathSource> source, QWidget* parent) : ToolPath(*source, parent)
{
    m_OwnedSource = std::move(source);
}

ToolPath::~ToolPath()
{
    // gluNewQuadric returns null when memory runs out, hence the test.
    if (m_Quadric) gluDeleteQuadric(m_Quadric);
}

// Tolerates a bad index: without records it returns a record of zeros, and outside the range it
// returns the first one. PointOnRecord relies on this when it asks for the record before index 0.
// Do not hold the reference across BuildPathList or RenderFrame, which assign m_Records anew.
const DisplayRecord& ToolPath::Record(int i) const
{
    static const DisplayRecord zero{};
    if (m_Records.empty()) return zero;
    if (i < 0 || std::size_t(i) >= m_Records.size()) return m_Records[0];
    return m_Records[std::size_t(i)];
}

// Outside mill mode the present rotation is left as it is.
void ToolPath::ResetRotation()
{
    if (m_In.MillMode) m_Trackball.SetRotation(UnitQuaternion());
}

// Frames the soft limits, as long as no program frames the picture. BuildPathList replaces these
// values with the extents of the path.
void ToolPath::ResetExtents()
{
    for (int a = 0; a < 3; ++a)
    {
        m_Min[a] = m_In.SoftMin[a];
        m_Max[a] = m_In.SoftMax[a];
        m_Size[a] = m_Max[a] - m_Min[a];
    }
    // An X or Y range of exactly zero becomes 0 to 0.1, so that SetCamera gets a usable span. Z
    // may stay flat, because the depth range of the camera is fixed and does not depend on it.
    for (int a = 0; a < 2; ++a)
        if (m_Size[a] == 0.0)
        {
            m_Min[a] = 0.0;
            m_Max[a] = 0.1;
            m_Size[a] = 0.1;
        }
    for (int a = 0; a < 3; ++a)
        m_BoxCentre[a] = m_Min[a] + m_Size[a] / 2.0;
    m_ViewCentre[0] = m_BoxCentre[0];
    m_ViewCentre[1] = m_BoxCentre[1];
    m_Span = std::max(m_Size[0], m_Size[1]);
}

// Z changes its sign on the way: a Shift[2] of 2 is kept as -2, so code that subtracts
// m_ViewShift[2], as ToolPoint does, adds the 2. Call this before anything that reads m_ViewShift,
// such as WrapRotary.
void ToolPath::CopyShift()
{
    for (int a = 0; a < 6; ++a)
        m_ViewShift[a] = m_In.Shift[a];
    m_ViewShift[2] = -m_In.Shift[2];
}

// Widens the box by one point and passes over a coordinate that is not finite. Starting from the
// inverted box (1e300, -1e300), the first point sets both bounds. m_Size is not kept in step;
// BuildPathList works it out again after the last point.
void ToolPath::GrowExtents(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (int a = 0; a < 3; ++a)
    {
        if (!std::isfinite(p[a])) continue;
        m_Max[a] = std::max(m_Max[a], p[a]);
        m_Min[a] = std::min(m_Min[a], p[a]);
    }
}

// Turns a point about the rotary axis by an angle in radians: the two coordinates across the axis
// become an angle and a radius, the angle is added, and they are converted back. With axis 0, no
// offsets or shifts and RadiusA 2, the point (5, 0, 0) turned by pi/2 has u = 0 and v = 2 and ends
// at (5, -2, 0). Even an angle of 0 takes the offsets off, so apply it once per point.
void ToolPath::WrapRotary(double angle, double p[3]) const
{
    if (!m_In.RotatedPath) return;
    const double* o = m_In.RecordedOffset;
    const double* s = m_ViewShift;
    double u = 0.0, v = 0.0;
    switch (m_RotationAxis)
    {
    case 0:
        u = p[1] - o[1] + s[1];
        v = p[2] - o[2] + s[2] + m_In.RadiusA;
        break;
    case 1:
        u = p[0] - o[0] + s[0];
        v = p[2] - o[2] + s[2] + m_In.RadiusA;
        break;
    default:
        u = p[1] - o[1] + s[1];
        v = p[0] - o[0] + s[0];
        break;
    }
    const double theta = std::atan2(v, u);
    const double rho = std::hypot(u, v);
    const double c = std::cos(angle + theta) * rho, sn = std::sin(angle + theta) * rho;
    switch (m_RotationAxis)
    {
    case 0:
        p[1] = c;
        p[2] = sn;
        p[0] -= o[0];
        break;
    case 1:
        p[0] = c;
        p[2] = sn;
        p[1] -= o[1];
        break;
    default:
        p[1] = c;
        p[0] = sn;
        p[2] -= o[2];
        break;
    }
}

// Works on records as programmed, without the formula axes. For a step inside an arc it first sets
// m_Run to the end of the record before it, and m_Run keeps that value afterwards; a straight move
// starts from whatever m_Run holds.
std::array<double, 3> ToolPath::PointOnRecord(int i, int k, int n)
{
    const DisplayRecord& r = Record(i);
    if (r.MoveKind == 0 && k >= 1 && k != n)
    {
        // An arc starts where the record before it ends.
        const DisplayRecord& prev = Record(i - 1);
        m_Run[0] = prev.EndX;
        m_Run[1] = prev.EndY;
        m_Run[2] = prev.EndZ;
    }
    return PointAlong(r, k, n);
}

// Step k of n from m_Run to the end of the record: a line from X 0 to X 10 gives 2.5 for k = 1, n
// = 4. The last step returns the recorded end itself rather than a computed one, so neighbouring
// segments meet exactly. It is also tested first, which keeps k = n = 0 away from the division.
std::array<double, 3> ToolPath::PointAlong(const DisplayRecord& r, int k, int n) const
{
    const double e[3] = {r.EndX, r.EndY, r.EndZ};
    if (k == n) return {e[0], e[1], e[2]};
    if (k < 1) return {m_Run[0], m_Run[1], m_Run[2]};
    const double f = double(k) / double(n);
    if (r.MoveKind != 0)
    {
        const double d[3] = {e[0] - m_Run[0], e[1] - m_Run[1], e[2] - m_Run[2]};
        return {m_Run[0] + d[0] * f, m_Run[1] + d[1] * f, m_Run[2] + d[2] * f};
    }
    return ArcPoint(m_Run, r, f);
}

// Returns true with v unchanged while the formula axes are off. Test the result before using v, as
// WhereTheMachineGoes does.
bool ToolPath::ApplyFormulaAxes(double v[6]) const
{
    if (!m_In.FormulaAxesOn) return true;
    // A formula that fails leaves the point as programmed (the machine's planner refuses
    // such a move, it never goes anywhere else).
    return ApplyAxisFormulas(SharedFormulaParser(), m_In.AxisFormulas, m_In.ToolXOffset, m_In.ToolZOffset, v);
}

// Compares with the copies BuildPathList took at its last build. While the axes are off now and
// were off then, an edited formula text does not count as a change.
bool ToolPath::SameFormulas() const
{
    if (m_In.FormulaAxesOn != m_BuiltFormulasOn) return false;
    return !m_In.FormulaAxesOn || std::equal(m_BuiltFormulas, m_BuiltFormulas + 6, m_In.AxisFormulas);
}

// Returns what to add to a record's coordinates to get the point that the formulas and TraceArc
// work on; subtracting the same amounts leads back. In mill mode a ToolOffset of 1 and a
// RecordedOffset of 10 in X give -9, so X 12 in the record becomes 3. Outside mill mode the
// recorded offset is left out.
std::array<double, 3> ToolPath::ToPlannerPoint(const DisplayRecord& r) const
{
    const double* w = m_In.MillMode ? m_In.RecordedOffset : nullptr;
    return {r.ToolOffset - (w ? w[0] : 0.0), -(w ? w[1] : 0.0), r.ToolLength - (w ? w[2] : 0.0)};
}

// Only the six end values go through the formulas; centre, normal and turn stay as programmed.
// When a formula fails or its result is out of bounds, the record comes back unchanged, so the
// path keeps its programmed point.
DisplayRecord ToolPath::WhereTheMachineGoes(const DisplayRecord& r) const
{
    DisplayRecord d = r;
    if (!m_In.FormulaAxesOn) return d;
    const std::array<double, 3> s = ToPlannerPoint(r);
    double v[6] = {r.EndX + s[0], r.EndY + s[1], r.EndZ + s[2], r.EndA, r.EndB, r.EndC};
    if (!ApplyFormulaAxes(v) || !Finite(v)) return d;
    d.EndX = v[0] - s[0], d.EndY = v[1] - s[1], d.EndZ = v[2] - s[2];
    d.EndA = v[3], d.EndB = v[4], d.EndC = v[5];
    return d;
}

// Reads the source, compiles the records into m_PathList and derives the extents, box centre and
// span that SetCamera uses. Without a loaded file it stops after reading; with the display off or
// no context it stops before touching the old list, though the extents have been set by then.
void ToolPath::BuildPathList()
{
    m_Source.Read(m_In);
    m_Records = m_Source.Records();
    if (!m_In.FileLoaded) return;
    // The extents below and WrapRotary both use m_ViewShift, so it is refreshed first.
    CopyShift();
    m_RotationAxis = std::clamp(m_In.RotationAxis, 0, 2);
    m_SoftLimitsTaken = true; // the program frames the picture from now on
    m_BuiltFormulasOn = m_In.FormulaAxesOn;
    std::copy(m_In.AxisFormulas, m_In.AxisFormulas + 6, m_BuiltFormulas);
    for (int a = 0; a < 3; ++a)
    {
        m_Min[a] = m_In.PathMin[a] + m_In.RecordedOffset[a] + m_ViewShift[a];
        m_Max[a] = m_In.PathMax[a] + m_In.RecordedOffset[a] + m_ViewShift[a];
        // An empty program leaves the extents inverted: the path's own points decide.
        if (!(m_Min[a] <= m_Max[a]) || !std::isfinite(m_Min[a]) || !std::isfinite(m_Max[a]))
            m_Min[a] = 1e300, m_Max[a] = -1e300;
        m_Size[a] = m_Max[a] - m_Min[a];
    }
    if (!m_In.DisplayOn) return;
    if (!MakeCurrent()) return;
    // List names belong to the context, so the old list can be deleted only once MakeCurrent has
    // succeeded. If no new name can be had, m_PathList stays 0 and Update builds again on a later
    // tick.
    if (m_PathList > 0) glDeleteLists(m_PathList, 1);
    m_PathList = glGenLists(1);
    if (m_PathList == 0) return;
    ++m_BuildCount;
    m_FullRedraw = true;
    // GL_COMPILE stores the OpenGL commands up to glEndList without running them. The arithmetic
    // between them, including GrowExtents and m_Run, happens now and just once, so a change to the
    // inputs needs a new list.
    glNewList(m_PathList, GL_COMPILE);

    double previousA = 0.0;
    {
        const DisplayRecord r0 = WhereTheMachineGoes(Record(0));
        m_Run[0] = r0.EndX;
        m_Run[1] = r0.EndY;
        m_Run[2] = r0.EndZ;
        previousA = r0.EndA;
        // A damaged first record must not become the starting point; the path then begins at the
        // origin with A at 0.
        if (!Finite(Record(0))) m_Run[0] = m_Run[1] = m_Run[2] = previousA = 0.0;
    }
    gluQuadricDrawStyle(m_Quadric, GLU_FILL);
    gluQuadricNormals(m_Quadric, GLU_SMOOTH);
    GrowExtents(m_Run[0], m_Run[1], m_Run[2]);
    if (m_In.OriginSphere && !m_In.RotatedPath)
    {
        glColor3d(1.0, 1.0, 0.0);
        glTranslated(m_Run[0], m_Run[1], m_Run[2]);
        // The size comes from before the path's points were counted: an inverted box gives -2e300,
        // which takes the fallback of 0.1. A job 300 wide gets a sphere of radius 2.
        const double size = m_Size[0] > 0.0 && m_Size[0] < 1e299 ? m_Size[0] : 0.1;
        gluSphere(m_Quadric, size / 150.0, 15, 10);
        glTranslated(-m_Run[0], -m_Run[1], -m_Run[2]);
    }

    // What the open line strip is drawn as. Rapid is the one stippled state, and restart depends
    // on that to tell whether the strip has to be ended.
    enum State
    {
        Rapid,
        Feed,
        Arc
    };
    State state = Rapid;
    glColor3dv(m_In.Rapid);
    glBegin(GL_LINE_STRIP);
    {
        double p[3] = {m_Run[0], m_Run[1], m_Run[2]};
        WrapRotary(0.0, p);
        glVertex3dv(p);
    }
    // Stipple is a state of its own; it cannot change inside a strip, so the strips are
    // ended and begun around it.
    glLineStipple(3, 0x5555);
    glEnable(GL_LINE_STIPPLE);
    // Changes the kind of line at the running point. From Feed to Arc the strip stays open and
    // changes colour; from Rapid to Feed it is ended, the stipple switched and a new strip begun.
    // Either way the running point is issued again, wrapped at the previous A angle, so that the
    // new piece joins the old one.
    auto restart = [&](State next, const double* colour, bool stipple)
    {
        const bool wasStippled = state == Rapid;
        state = next;
        if (wasStippled == stipple)
        {
            // The same stipple: the strip goes on in the new colour from the running point
            // again, so that the next segment is wholly in it (one strip instead of one per
            // change keeps the list short).
            glColor3dv(colour);
            double p[3] = {m_Run[0], m_Run[1], m_Run[2]};
            WrapRotary(previousA * DegreesToRadians, p);
            glVertex3dv(p);
            return;
        }
        glEnd();
        glColor3dv(colour);
        if (stipple)
        {
            glLineStipple(3, 0x5555);
            glEnable(GL_LINE_STIPPLE);
        }
        else
            glDisable(GL_LINE_STIPPLE);
        glBegin(GL_LINE_STRIP);
        double p[3] = {m_Run[0], m_Run[1], m_Run[2]};
        WrapRotary(previousA * DegreesToRadians, p);
        glVertex3dv(p);
    };

    const int count = int(std::min<std::size_t>(m_Records.size(), 0x7fffffff));
    for (int i = 0; i < count; ++i)
    {
        // A skipped record leaves m_Run and previousA alone, so the next move starts from the last
        // usable end.
        if (!Finite(m_Records[std::size_t(i)]))
            continue; // a value that is not finite would ruin the whole picture
        // With formula axes on, the path is drawn where the machine goes: each end through the
        // formulas, an arc about its programmed centre.
        const DisplayRecord r = WhereTheMachineGoes(m_Records[std::size_t(i)]);
        if (r.MoveKind == 0)
        {
            if (state != Arc) restart(Arc, m_In.Arc, false);
            double n = 40.0;
            if (r.Normal[2] == 1.0)
            {
                // The radius cancels out, which leaves about 49.3 steps per radian: a quarter
                // circle gets 77 and a full circle 310. A radius of 0 gives NaN and, like any
                // count below 5, is replaced by 20. Arcs in the other planes keep 40 steps.
                const double radius = std::hypot(r.EndX - r.CentreX, r.EndY - r.CentreY);
                const double s2[2] = {m_Run[0], m_Run[1]}, k2[2] = {r.CentreX, r.CentreY},
                             e2[2] = {r.EndX, r.EndY};
                const double theta = XySweep(s2, k2, e2, r.Turn);
                n = std::trunc((theta / 2.0 * M_PI * TwoPi * radius) / (radius / 5.0));
                if (!std::isfinite(n) || n < 5.0) n = 20.0;
            }
            const int steps = int(std::min(n, 100000.0));
            // A turns evenly along the arc: from 10 to 50 degrees in 40 steps, step 10 is drawn at
            // 20 degrees. The extents grow by the wrapped points, so the box encloses what is
            // drawn.
            const double dA = r.EndA - previousA;
            for (int k = 0; k <= steps; ++k)
            {
                std::array<double, 3> p = PointAlong(r, k, steps);
                WrapRotary((dA / steps * k + previousA) * DegreesToRadians, p.data());
                GrowExtents(p[0], p[1], p[2]);
                glVertex3dv(p.data());
            }
            m_Run[0] = r.EndX;
            m_Run[1] = r.EndY;
            m_Run[2] = r.EndZ;
            previousA = r.EndA;
        }
        else
        {
            if (r.RapidMove && state != Rapid) restart(Rapid, m_In.Rapid, true);
            if (!r.RapidMove && state != Feed) restart(Feed, m_In.Feed, false);
            // One step is enough for a straight line. When the path is wrapped round the rotary
            // axis the same move bends, so it is cut into several steps.
            int steps = 1;
            double dA = 0.0;
            if (m_In.RotatedPath)
            {
                dA = r.EndA - previousA;
                const double x = m_Run[0], y = m_Run[1], z = m_Run[2];
                double rho = 0.0, length = 0.0;
                switch (m_RotationAxis)
                {
                case 0:
                    rho = std::hypot(y, z);
                    length = std::fabs(rho * M_PI * dA / 360.0) + std::fabs(x - r.EndX);
                    break;
                case 1:
                    rho = std::hypot(x, z);
                    length = rho * M_PI * dA / 360.0 + std::fabs(y - r.EndY);
                    break;
                default:
                    rho = std::hypot(y, x);
                    length = rho * M_PI * dA / 360.0 + std::fabs(z - r.EndZ);
                    break;
                }
                // Counts how many fifteenths of rho fit into the length, kept between 5 and 150:
                // rho 30 and length 60 give 30 steps. On the axis itself rho is 0, the quotient is
                // not finite and 5 steps are taken.
                const double n = length / (rho / 15.0);
                steps = std::isfinite(n) ? int(std::clamp(n, 5.0, 150.0)) : 5;
            }
            for (int k = 0; k <= steps; ++k)
            {
                std::array<double, 3> p = PointAlong(r, k, steps);
                WrapRotary((dA / steps * k + previousA) * DegreesToRadians, p.data());
                glVertex3dv(p.data());
                GrowExtents(p[0], p[1], p[2]);
            }
            m_Run[0] = r.EndX;
            m_Run[1] = r.EndY;
            m_Run[2] = r.EndZ;
            previousA = r.EndA;
        }
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glEndList();

    // The boxes grew while the list was compiled, so the sizes are worked out again before the
    // centre and span are taken from them.
    for (int a = 0; a < 3; ++a)
        m_Size[a] = m_Max[a] - m_Min[a];
    for (int a = 0; a < 2; ++a)
        if (m_Size[a] == 0.0)
        {
            m_Min[a] = 0.0;
            m_Max[a] = 0.1;
            m_Size[a] = 0.1;
        }
    // With the boundaries shown, the camera frames the soft limits instead of the job. m_Min and
    // m_Max still describe the job, so from here on m_Size need not equal their difference.
    if (!m_In.Boundaries)
    {
        for (int a = 0; a < 3; ++a)
            m_BoxCentre[a] = m_Min[a] + m_Size[a] / 2.0;
    }
    else
    {
        for (int a = 0; a < 3; ++a)
        {
            m_Size[a] = m_In.SoftMax[a] - m_In.SoftMin[a];
            m_BoxCentre[a] = m_In.SoftMin[a] + m_Size[a] / 2.0;
        }
    }
    m_ViewCentre[0] = m_BoxCentre[0];
    m_ViewCentre[1] = m_BoxCentre[1];
    m_Span = std::max(m_Size[0], m_Size[1]);
    // Written as a negated comparison so that NaN is caught too; a span of 0 would give glOrtho an
    // empty range.
    if (!(m_Span > 0.0) || !std::isfinite(m_Span)) m_Span = 1.0;
    // A new path list: every tool-path view redraws at its next tick.
    m_Source.RaiseRepaintRequest();
}

// ---- frames

void ToolPath::SetCamera(bool save)
{
    // The first camera of a frame saves its matrices and lets the next pan step through. DrawTool
    // passes false, because it merely puts the same camera back after the compass.
    if (save) m_PanStepLock = false;
    const double s = m_Span, cX = m_ViewCentre[0], cY = m_ViewCentre[1];
    const double bX = m_BoxCentre[0], bY = m_BoxCentre[1], bZ = m_BoxCentre[2];
    const double pX = m_Pan[0], pY = m_Pan[1], pZ = m_Pan[2];
    glViewport(0, 0, int(m_Width), int(m_Height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Dividing by the aspects keeps one scale in both directions: in an 800 by 400 view m_AspectX
    // is 0.5, so a span of 10 shows 20 units across and 10 upwards. Near and far are given in
    // reverse, which makes depth grow with Z; that is why frames clear depth to 0 and test with
    // GL_GREATER.
    glOrtho(cX - s / 2.0 / m_AspectX, cX + s / 2.0 / m_AspectX, cY - s / 2.0 / m_AspectY,
            cY + s / 2.0 / m_AspectY, 99999.0, -99999.0);
    // A point meets these steps from the last to the first: in X and Y the panned centre goes to
    // the origin, is zoomed and rotated there and then placed at the box centre. Rotation and zoom
    // therefore pivot on what is in the middle of the view. All of it sits in the projection
    // matrix, so loading the identity into the model-view matrix later does not lose the camera.
    glTranslated(-pX, -pY, -pZ);
    glTranslated(bX + pX, bY + pY, bZ + pZ);
    m_Trackball.ApplyRotation();
    glScaled(m_Zoom, m_Zoom, m_Zoom);
    glTranslated(-(bX + pX), -(bY + pY), pZ - bZ);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (save) m_Saved.Capture();
}

void ToolPath::ToolPoint(double t[3]) const
{
    const ToolPathInputs& in = m_In;
    if (!in.RotatedPath)
    {
        t[0] = in.Machine[0] + m_ViewShift[0];
        t[1] = in.Machine[1] + m_ViewShift[1];
        t[2] = in.Machine[2] - in.ToolZOffset - m_ViewShift[2];
        return;
    }
    t[0] = in.Machine[0] - (in.WorkOffset[0] + in.ToolXOffset);
    t[1] = in.Machine[1] - in.WorkOffset[1];
    // ToolZOffset cancels out about this axis: Machine 10, WorkOffset 4 and ToolZOffset 1 give 9 -
    // 3 = 6.
    if (m_RotationAxis == 2)
        t[2] = in.Machine[2] - in.ToolZOffset - (in.WorkOffset[2] - in.ToolZOffset);
    else
        t[2] = in.Machine[2] - in.ToolZOffset - (in.ToolZOffset + (in.WorkOffset[2] - in.RadiusA));
}

// Draws one frame into the render image. False means that nothing was drawn and the old picture
// stands. m_LastFrameKind tells what was drawn: 0 nothing, 1 the status strip without a path, 2 a
// trail step, 3 a whole picture, 4 probed points.
bool ToolPath::RenderFrame()
{
    m_LastFrameKind = 0;
    m_Source.Read(m_In);
    m_Records = m_Source.Records();
    if (m_In.Homing) return false;
    // A digitising run's points are shown instead of the path, until the next program load.
    if (const ProbedPoints probed = m_Source.Probed(); !probed.Empty()) return DrawPointCloud(probed);
    raise();
    if (!m_In.DisplayOn) return false;
    if (m_Width <= 0.0 || m_Height <= 0.0 || !HasContext()) return false;
    // Runs before the kind of frame is chosen, because it may move the pan and set m_FullRedraw.
    if (m_In.JogFollow) JogFollow();
    CopyShift();
    if (m_AspectX == 0.0) m_AspectX = 0.1;
    if (m_AspectY == 0.0) m_AspectY = 0.1;

    // A whole picture still owed (a new path list, a camera change) is drawn now, strip and all:
    // a strip drawn alone would leave the old picture up with no repaint to come.
    if (m_StatusOnly && m_FullRedraw) m_StatusOnly = false;
    if (m_StatusOnly)
    {
        MakeCurrent(); // the strip is drawn over the picture as it stands
        DrawStatusText();
        m_StatusOnly = false;
        m_LastFrameKind = 1;
        return true;
    }

    // A trail step adds to the picture; anything else redraws it whole.
    const bool ringEmpty = m_In.RingEmpty;
    // m_LastASeen demands that a whole picture was drawn before, as a trail step has nothing to
    // add to otherwise. An owed redraw is put off only during a run with the ring empty, and stays
    // owed. A wrapped path turns with A, so a new A angle calls for a whole picture unless the
    // ring is empty.
    const bool trailStep = (!m_FullRedraw || ringEmpty) && (m_In.RunState != 0 || !m_FullRedraw) &&
                           (m_In.DisplayA == m_LastA || ringEmpty || !m_In.RotatedPath) && m_LastASeen;
    // Discard is valid because glClear below wipes the whole colour buffer; nothing may be drawn
    // between the two.
    MakeCurrent(PendingPicture::Discard);
    SetCamera(true);
    glDepthFunc(GL_GREATER);
    glDisable(GL_LINE_STIPPLE);
    glClearColor(float(m_In.Back[0]), float(m_In.Back[1]), float(m_In.Back[2]), 0.0f);
    glClearDepth(0.0);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (!m_In.FileLoaded)
    {
        glFlush();
        DrawStatusText();
        m_LastFrameKind = 1;
        return true;
    }

    // The cleared picture receives just the newest point or line. The picture kept so far is
    // merged in, and the sum is saved as the base for the next step. The overlays come later and
    // are not saved, so an earlier tool marker leaves no trace.
    if (trailStep)
    {
        glDisable(GL_DEPTH_TEST);
        glColor3d(0.0, 1.0, 0.0);
        const double p[3] = {m_In.Machine[0] + m_ViewShift[0] - m_In.ToolXOffset,
                             m_In.Machine[1] + m_ViewShift[1],
                             m_In.Machine[2] - m_ViewShift[2] - m_In.ToolZOffset};
        // On a wrapped path no trail mark is drawn; the step only brings back the saved picture.
        if (!m_In.RotatedPath)
        {
            if (m_In.ToolLines)
            {
                glBegin(GL_LINES);
                glVertex3dv(m_Trail);
            }
            else
                glBegin(GL_POINTS);
            glVertex3dv(p);
            glEnd();
            std::copy(p, p + 3, m_Trail);
        }
        glEnable(GL_DEPTH_TEST);
        MergeSavedImage();
        SaveRenderImage();
        MakeCurrent(); // the merged picture goes back to OpenGL before the overlays
        m_LastFrameKind = 2;
    }
    else
    {
        // Remembers the angle this picture is drawn at, for the test that chooses between a trail
        // step and a whole picture.
        m_LastA = m_In.DisplayA;
        m_LastASeen = true;
        m_FullRedraw = false;
        // The stock plane lies under the path: a faint sheet of the material colour.
        glColor3d(m_In.Material[0] * 0.2, m_In.Material[1] * 0.2, m_In.Material[2] * 0.2);
        glBegin(GL_POLYGON);
        const double z = m_Min[2] - 0.1;
        glVertex3d(m_Min[0], m_Min[1], z);
        glVertex3d(m_Max[0], m_Min[1], z);
        glVertex3d(m_Max[0], m_Max[1], z);
        glVertex3d(m_Min[0], m_Max[1], z);
        glEnd();
        // Only the list turns with A; the matrix is restored so that the overlays stay in place.
        glPushMatrix();
        if (m_In.RotatedPath)
        {
            const double a = m_In.DisplayA;
            if (m_RotationAxis == 0) glRotated(-a, 1, 0, 0);
            if (m_RotationAxis == 1) glRotated(a, 0, 1, 0);
            if (m_RotationAxis == 2) glRotated(a, 0, 0, 1);
        }
        if (m_PathList) glCallList(m_PathList);
        glPopMatrix();
        // Saved before the overlays are drawn, so trail steps start from the stock plane and the
        // path alone.
        SaveRenderImage();
        m_LastFrameKind = 3;
    }

    // The order matters: DrawBoxes and HighlightLine use the camera set at the start of the frame,
    // DrawCompass replaces it, and DrawTool sets it again. The status strip brings its own
    // projection.
    DrawBoxes();
    // The line the list asked for stays marked while the machine is idle: later frames (a
    // repaint, the next tick's redraw) draw it again, until a run starts.
    if (m_Source.RequestedLine() != 0)
    {
        m_Marked = m_In.RunState == 0;
        m_Source.ClearRequestedLine();
    }
    if (m_Marked) HighlightLine();
    DrawCompass();
    DrawTool();
    DrawStatusText();
    // Brings the path back through overlays that covered it. The merge is a bitwise OR, so colours
    // add up: a green line over a red one shows yellow.
    MergeSavedImage();
    return true;
}

void ToolPath::OnDraw(QPainter& dc)
{
    // While homing, or with the display off, the picture stays as it was.
    RenderFrame();
    COpenGLView::OnDraw(dc);
}

void ToolPath::DrawBoxes()
{
    glLoadIdentity();
    if (m_In.OriginSphere)
    {
        glColor3dv(m_In.Enhance);
        glLineStipple(3, 0x3333);
        glEnable(GL_LINE_STIPPLE);
        glBegin(GL_LINE_STRIP);
        // One strip runs round both heights, which also draws the upright edge at the minimum
        // corner on the way from one to the other.
        for (double z : {m_Min[2], m_Max[2]})
        {
            glVertex3d(m_Min[0], m_Min[1], z);
            glVertex3d(m_Max[0], m_Min[1], z);
            glVertex3d(m_Max[0], m_Max[1], z);
            glVertex3d(m_Min[0], m_Max[1], z);
            glVertex3d(m_Min[0], m_Min[1], z);
        }
        glEnd();
        glDisable(GL_LINE_STIPPLE);
    }
    if (m_In.Boundaries)
    {
        const double* lo = m_In.SoftMin;
        const double* hi = m_In.SoftMax;
        glColor3d(0.5, 0.5, 0.5);
        glLineStipple(5, 0x1111);
        glEnable(GL_LINE_STIPPLE);
        glBegin(GL_LINE_STRIP);
        for (double z : {hi[2], lo[2]})
        {
            glVertex3d(hi[0], hi[1], z);
            glVertex3d(lo[0], hi[1], z);
            glVertex3d(lo[0], lo[1], z);
            glVertex3d(hi[0], lo[1], z);
            glVertex3d(hi[0], hi[1], z);
        }
        glEnd();
        // The strip has drawn the upright edge at the corner of the two maxima while changing
        // height; these lines are the other three.
        glBegin(GL_LINES);
        glVertex3d(lo[0], hi[1], hi[2]);
        glVertex3d(lo[0], hi[1], lo[2]);
        glVertex3d(lo[0], lo[1], hi[2]);
        glVertex3d(lo[0], lo[1], lo[2]);
        glVertex3d(hi[0], lo[1], hi[2]);
        glVertex3d(hi[0], lo[1], lo[2]);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
    }
    // Cross-hair at the tool, across the whole view at the box's top.
    glLineWidth(1.0f);
    double t[3];
    ToolPoint(t);
    const double s = m_Span, cX = m_ViewCentre[0], cY = m_ViewCentre[1], top = m_Max[2];
    glColor3dv(m_In.Arc);
    glBegin(GL_LINES);
    glVertex3d(cX - s, t[1], top);
    glVertex3d(cX + s, t[1], top);
    glVertex3d(t[0], cY - s, top);
    glVertex3d(t[0], cY + s, top);
    glEnd();
    // The nearest place to the tool inside the job box. With a box of X 0 to 10 and the tool at X
    // 12, lx is 10, so the tool is outside and guide lines mark that edge; inside, a line drops
    // from the box's top to the tool. std::clamp needs m_Min not above m_Max.
    const double lx = std::clamp(t[0], m_Min[0], m_Max[0]);
    const double ly = std::clamp(t[1], m_Min[1], m_Max[1]);
    glBegin(GL_LINES);
    if (lx != t[0] || ly != t[1])
    {
        glColor3dv(m_In.Rapid);
        glVertex3d(m_Min[0], ly, top);
        glVertex3d(m_Max[0], ly, top);
        glVertex3d(lx, m_Min[1], top);
        glVertex3d(lx, m_Max[1], top);
    }
    else
    {
        glColor3dv(m_In.Arc);
        glVertex3d(lx, ly, top);
        glVertex3d(lx, ly, t[2]);
    }
    glEnd();
}

void ToolPath::HighlightLine()
{
    if (m_In.RotatedPath || m_In.RunState != 0) return;
    const int i = m_Source.FirstRecordOfLine(m_In.CurrentLine);
    // Index 0 is left out because the line starts at the end of the record before it.
    if (i <= 0 || std::size_t(i) >= m_Records.size()) return;
    const DisplayRecord& prev = m_Records[std::size_t(i) - 1];
    const DisplayRecord& r = m_Records[std::size_t(i)];
    if (!Finite(prev) || !Finite(r)) return;
    // Where the machine goes, as the path is drawn (the same as programmed without formula axes).
    const DisplayRecord from = WhereTheMachineGoes(prev), to = WhereTheMachineGoes(r);
    glLoadIdentity();
    glDisable(GL_LINE_STIPPLE);
    // Without the depth test the marked line shows even where the path lies in front of it.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(2.5f);
    glColor3d(1.0, 1.0, 1.0);
    glBegin(GL_LINE_STRIP);
    glVertex3d(from.EndX, from.EndY, from.EndZ);
    if (r.MoveKind != 0)
        glVertex3d(to.EndX, to.EndY, to.EndZ);
    else
    {
        // The arc as the machine would cut it: the preview planner's points, at most 5000 steps
        // (the planner passes the programmed ends through the formulas itself), planned where
        // the motion planner plans it and drawn back where the records lie.
        const std::array<double, 3> s = ToPlannerPoint(r);
        const double start[6] = {prev.EndX + s[0], prev.EndY + s[1], prev.EndZ + s[2],
                                 prev.EndA,        prev.EndB,        prev.EndC};
        DisplayRecord planned = r;
        planned.EndX += s[0], planned.EndY += s[1], planned.EndZ += s[2];
        planned.CentreX += s[0], planned.CentreY += s[1], planned.CentreZ += s[2];
        std::vector<std::array<double, 4>> points;
        if (m_Source.TraceArc(start, planned, 5000, points))
        {
            for (const auto& p : points)
                glVertex3d(p[0] - s[0], p[1] - s[1], p[2] - s[2]);
        }
        else
        {
            // PointAlong starts from m_Run, so the running point is lent to it and put back
            // afterwards. Step 0 is left out, as the start vertex has been issued already.
            const double saved[3] = {m_Run[0], m_Run[1], m_Run[2]};
            m_Run[0] = from.EndX, m_Run[1] = from.EndY, m_Run[2] = from.EndZ;
            constexpr int Steps = 200;
            for (int k = 1; k <= Steps; ++k)
                glVertex3dv(PointAlong(to, k, Steps).data());
            std::copy(saved, saved + 3, m_Run);
        }
    }
    glEnd();
    glLineWidth(1.0f);
    glEnable(GL_DEPTH_TEST);
}

void ToolPath::DrawTool()
{
    if (!m_In.ToolPosition) return;
    // The compass has left its own projection behind. False keeps the saved matrices and the pan
    // lock as the frame's first camera set them.
    SetCamera(false);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_STIPPLE);
    const GLfloat lightDir[4] = {1.0f, 1.0f, -1.0f, 0.0f};
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // OpenGL transforms a light's position by the current model-view matrix, which SetCamera has
    // just made the identity. As the view's rotation is in the projection matrix, the light keeps
    // its direction relative to the machine axes, not to the screen.
    glLightfv(GL_LIGHT0, GL_POSITION, lightDir);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 25.0f);
    gluQuadricDrawStyle(m_Quadric, GLU_FILL);
    gluQuadricNormals(m_Quadric, GLU_SMOOTH);
    gluQuadricOrientation(m_Quadric, GLU_OUTSIDE);
    double t[3];
    ToolPoint(t);
    const double m = std::max(m_Size[0], m_Size[1]);
    glPushMatrix();
    glTranslated(t[0], t[1], t[2]);
    // The rotation issued last reaches the vertices first: the marker turns by C about its own
    // axis and is then tilted by B.
    if (m_In.DisplayB != 0.0) glRotated(m_In.DisplayB, 0, 1, 0);
    if (m_In.DisplayC != 0.0) glRotated(m_In.DisplayC, 0, 0, 1);
    // A base radius of 0 puts the tip at the tool point and widens the marker upwards; a size of
    // 300 gives radius 6 and height 10. The second three-sided cone, turned by 60 degrees, fills
    // the gaps of the first in green.
    gluCylinder(m_Quadric, 0.0, m / 50.0, m / 30.0, 3, 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, green);
    glRotated(60.0, 0, 0, 1);
    gluCylinder(m_Quadric, 0.0, m / 50.0, m / 30.0, 3, 1);
    glPopMatrix();
    // The other overlays take their colour from glColor, which has no effect of its own while
    // lighting is on.
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}

void ToolPath::DrawCompass()
{
    if (!m_In.Compass3D) return;
    // The lower left corner, a fifth of the view each way: 160 by 120 pixels in an 800 by 600
    // view. Only the rotation is applied below, so the compass ignores pan and zoom.
    glViewport(0, 0, int(m_Width / 5), int(m_Height / 5));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.5, 1.5, -1.5, 1.5, 999.0, -999.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_Trackball.ApplyRotation();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_STIPPLE);
    glBegin(GL_LINES);
    glColor3d(1, 0, 0);
    glVertex3d(0, 0, 0), glVertex3d(1, 0, 0);
    glVertex3d(1.1, 0.1, 0), glVertex3d(1.3, -0.1, 0);
    glVertex3d(1.3, 0.1, 0), glVertex3d(1.1, -0.1, 0);
    glColor3d(0, 1, 0);
    glVertex3d(0, 0, 0), glVertex3d(0, 1, 0);
    glVertex3d(-0.1, 1.3, 0), glVertex3d(0, 1.2, 0);
    glVertex3d(0.1, 1.3, 0), glVertex3d(0, 1.2, 0);
    glVertex3d(0, 1.2, 0), glVertex3d(0, 1.1, 0);
    glColor3d(0, 0, 1);
    glVertex3d(0, 0, 0), glVertex3d(0, 0, 1);
    glVertex3d(0, -0.1, 1.3), glVertex3d(0, 0.1, 1.3);
    glVertex3d(0, 0.1, 1.3), glVertex3d(0, -0.1, 1.1);
    glVertex3d(0, -0.1, 1.1), glVertex3d(0, 0.1, 1.1);
    glEnd();
    gluQuadricDrawStyle(m_Quadric, GLU_FILL);
    gluQuadricNormals(m_Quadric, GLU_SMOOTH);
    glPushMatrix();
    // gluCylinder builds along +Z. The cone for Y is therefore turned by 270 degrees about X, and
    // the one for X by 90 degrees about Y.
    glColor3d(0, 0, 1);
    glTranslated(0, 0, 0.5);
    gluCylinder(m_Quadric, 0.1, 0.0, 0.5, 15, 10);
    glPopMatrix();
    glPushMatrix();
    glColor3d(0, 1, 0);
    glTranslated(0, 0.5, 0);
    glRotated(270, 1, 0, 0);
    gluCylinder(m_Quadric, 0.1, 0.0, 0.5, 15, 10);
    glPopMatrix();
    glPushMatrix();
    glColor3d(1, 0, 0);
    glTranslated(0.5, 0, 0);
    glRotated(90, 0, 1, 0);
    gluCylinder(m_Quadric, 0.1, 0.0, 0.5, 15, 10);
    glPopMatrix();
    glColor3d(1, 1, 0);
    gluSphere(m_Quadric, 0.1, 15, 10);
    glViewport(0, 0, int(m_Width), int(m_Height));
}

void ToolPath::BeginStatusStrip()
{
    // OpenGL counts rows from the bottom, so this is the top 24 rows. The projection runs from 0
    // at the top to 25 at the bottom, with x in pixels, so text positions read from the upper
    // left.
    glViewport(0, int(m_Height) - 24, int(m_Width), 24);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, m_Width, 25.0, 0.0, 9999.0, -9999.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 0, -1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // The opposite of the background, 0.8 for 0.2. It has to be set before glRasterPos, which
    // takes over the current colour for the bitmaps that follow.
    glColor3d(std::fabs(1.0 - m_In.Back[0]), std::fabs(1.0 - m_In.Back[1]), std::fabs(1.0 - m_In.Back[2]));
}

void ToolPath::EndStatusStrip()
{
    // Depth test and viewport return to normal, but the strip's projection stays: anything drawn
    // in world coordinates afterwards needs the camera set again.
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, int(m_Width), int(m_Height));
    glFlush();
}

bool ToolPath::DrawPointCloud(const ProbedPoints& probed)
{
    raise();
    if (!m_In.DisplayOn) return false;
    if (m_Width <= 0.0 || m_Height <= 0.0 || !HasContext()) return false;
    // SetCamera is not used for this frame, so the lock that allows one pan step per frame is
    // released here.
    m_PanStepLock = false;
    MakeCurrent(PendingPicture::Discard);

    // The camera of the path's frames, framing the box of the points.
    double size[3], centre[3];
    for (int a = 0; a < 3; ++a)
    {
        size[a] = probed.Max[a] - probed.Min[a];
        centre[a] = probed.Min[a] + size[a] / 2.0;
    }
    // A single point, or a row of them along one axis, still gets a picture to lie in.
    double span = std::max(size[0], size[1]);
    if (!(span > 0.0) || !std::isfinite(span)) span = 1.0;
    const double ax = m_AspectX == 0.0 ? 0.1 : m_AspectX, ay = m_AspectY == 0.0 ? 0.1 : m_AspectY;
    const double* pan = m_Pan;
    glViewport(0, 0, int(m_Width), int(m_Height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(centre[0] - span / 2.0 / ax, centre[0] + span / 2.0 / ax, centre[1] - span / 2.0 / ay,
            centre[1] + span / 2.0 / ay, 99999.0, -99999.0);
    // Works as in SetCamera, with the centre of the points as the pivot.
    glTranslated(-pan[0], -pan[1], -pan[2]);
    glTranslated(centre[0] + pan[0], centre[1] + pan[1], centre[2] + pan[2]);
    m_Trackball.ApplyRotation();
    glScaled(m_Zoom, m_Zoom, m_Zoom);
    glTranslated(-(centre[0] + pan[0]), -(centre[1] + pan[1]), -(centre[2] + pan[2]));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Panning with the mouse needs this frame's matrices here just as over a path.
    m_Saved.Capture();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(float(m_In.Back[0]), float(m_In.Back[1]), float(m_In.Back[2]), 0.0f);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The box of the points, dotted in the enhance colour, as the job box is drawn.
    glColor3dv(m_In.Enhance);
    glLineStipple(3, 0x3333);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINE_STRIP);
    for (double z : {probed.Min[2], probed.Max[2]})
    {
        glVertex3d(probed.Min[0], probed.Min[1], z);
        glVertex3d(probed.Max[0], probed.Min[1], z);
        glVertex3d(probed.Max[0], probed.Max[1], z);
        glVertex3d(probed.Min[0], probed.Max[1], z);
        glVertex3d(probed.Min[0], probed.Min[1], z);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    // Where the probe touched in the enhance colour, where it found nothing in grey.
    glBegin(GL_POINTS);
    for (const ProbedPoints::Point& p : probed.Hits)
        glVertex3d(p[0], p[1], p[2]);
    glColor3d(0.3, 0.3, 0.3);
    for (const ProbedPoints::Point& p : probed.Misses)
        glVertex3d(p[0], p[1], p[2]);
    glEnd();

    // How many, and how fast since Cycle Start.
    BeginStatusStrip();
    const double count = double(probed.Hits.size() + probed.Misses.size());
    char text[96];
    // No run time yet (the points came before any Cycle Start's clock): no rate, not infinity.
    const double perHour = m_In.RunSeconds > 0.0 ? count / m_In.RunSeconds * 3600.0 : 0.0;
    std::snprintf(text, sizeof text, "Points:%.0f  --- %.0f Per Hour", count, perHour);
    m_PointsText = text;
    glRasterPos2d(2, 18);
    PrintText(m_PointsText);
    EndStatusStrip();
    m_LastFrameKind = 4;
    return true;
}

void ToolPath::DrawStatusText()
{
    BeginStatusStrip();
    char text[32];
    if (m_StatusOnly)
    {
        // The strip alone is drawn anew: the old tool number goes before the new one is printed.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, int(m_Height) - 24, int(m_Width), 24);
        glClearColor(float(m_In.Back[0]), float(m_In.Back[1]), float(m_In.Back[2]), 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glRasterPos2d(60, 18);
        PrintText(m_In.Boundaries ? "Table Display" : "Job Display");
    }
    std::snprintf(text, sizeof text, "Tool:%d", m_In.Tool);
    glRasterPos2d(2, 18);
    PrintText(text);
    if (m_In.Boundaries)
    {
        glRasterPos2d(60, 18);
        PrintText("Table Display");
    }
    m_LastTool = m_In.Tool;
    EndStatusStrip();
}

// Moves the pan so that the tool lies in the middle of the view: a tool at X 12 with a view centre
// of 10 gives a pan of 2. It returns false while position and A angle are exactly those seen last,
// so a machine at rest does not cause redraws.
bool ToolPath::JogFollow()
{
    const double tool[4] = {m_In.Machine[0] + m_In.Shift[0], m_In.Machine[1] + m_In.Shift[1],
                            m_In.Machine[2] - m_In.Shift[2] - m_In.ToolZOffset,
                            m_In.DisplayA + m_In.Shift[3]};
    if (m_JogSeenValid && std::equal(tool, tool + 4, m_JogSeen)) return false;
    std::copy(tool, tool + 4, m_JogSeen);
    m_JogSeenValid = true;
    m_Pan[0] = tool[0] - m_ViewCentre[0];
    m_Pan[1] = tool[1] - m_ViewCentre[1];
    m_Pan[2] = m_In.RotatedPath ? -m_In.DisplayZ : m_ViewShift[2] - m_In.DisplayZ;
    m_FullRedraw = true;
    Repaint();
    return true;
}

// ---- life cycle

void ToolPath::OnSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // Has to come first: it makes the images and binds the context that BuildPathList needs.
    COpenGLView::OnSize(width, height);
    m_Trackball.SetWindowSize(width, height);
    BuildPathList();
    m_Width = width;
    m_Height = height;
    m_AspectX = m_AspectY = 1.0;
    if (height < width) m_AspectX = double(height) / double(width);
    if (width < height) m_AspectY = double(width) / double(height);
    // A new size resets the zoom, while pan and rotation stay as they were.
    m_Zoom = 0.8;
    m_FullRedraw = true;
}

// Restarts the trail from the machine's present position rather than from the last point drawn
// before the view was hidden.
void ToolPath::OnShowWindow()
{
    m_Source.Read(m_In);
    std::copy(m_In.Machine, m_In.Machine + 3, m_Trail);
    m_TrailA = m_In.DisplayA;
}

void ToolPath::showEvent(QShowEvent* e)
{
    COpenGLView::showEvent(e);
    OnShowWindow();
}

void ToolPath::Update()
{
    // Each test below compares an input with what the view remembers and asks for a repaint; the
    // frame itself is left to RenderFrame, which reads the source again.
    m_Source.Read(m_In);
    // Switched off, the view neither refreshes nor draws; switched on again it shows the whole
    // picture as it stands, with the trail starting where the machine is now.
    if (!m_In.DisplayOn)
    {
        m_DisplayWasOff = true;
        return;
    }
    // Clears the flag while testing it, so this runs once per switch-on.
    if (std::exchange(m_DisplayWasOff, false))
    {
        OnShowWindow();
        m_FullRedraw = true;
        Repaint();
    }
    // A page not shown yet has had no size message: the view takes its geometry's size, so
    // that its picture is ready when the page comes up.
    if (!HasContext() && width() > 0 && height() > 0 && ClientRect().size() != size())
        OnSize(width(), height());
    // While the program is incomplete, simulated or generated its list is dropped. The zero in
    // m_PathList makes a later tick build it again, with the camera reset, once simulating and
    // generating are over.
    if ((!m_In.ListComplete || m_In.Simulating || m_In.Generating) && m_PathList)
    {
        if (MakeCurrent()) glDeleteLists(m_PathList, 1);
        m_PathList = 0;
        Repaint();
        return;
    }
    if (m_FileName != m_In.FileName && !m_In.Generating)
    {
        m_Source.ClearFedLineMarker();
        BuildPathList();
        m_FileName = m_In.FileName;
        m_FullRedraw = true;
        Repaint();
    }
    if (m_Source.TakeRepaintRequest())
    {
        m_FullRedraw = true;
        Repaint();
    }
    // The list base stays 0 until the font exists, so this is tried again on each tick that gets
    // here with a context.
    if (FontListBase() == 0 && HasContext())
    {
        BuildPathList();
        Repaint();
        CreateBitmapFont("Arial", 18, true, false);
    }
    // An add-on screen set came or went: the whole picture again.
    if (!m_AddonSeenValid)
    {
        // The first tick only notes the marker; there is nothing earlier to compare it with, so no
        // redraw is asked for.
        m_AddonSeen = m_In.AddonMarker;
        m_AddonSeenValid = true;
    }
    if (m_In.AddonMarker != m_AddonSeen)
    {
        m_AddonSeen = m_In.AddonMarker;
        m_FullRedraw = true;
        Repaint();
    }
    // The soft limits known at last: the view frames them once, until a program is drawn.
    if (m_In.SoftLimitsUpdated && !m_SoftLimitsTaken)
    {
        m_SoftLimitsTaken = true;
        ResetExtents();
    }
    // The formula axes switched or changed: the path goes where the machine now goes.
    if (m_PathList && !SameFormulas())
    {
        BuildPathList();
        m_FullRedraw = true;
        Repaint();
    }
    if (m_In.RunState != 0) m_Marked = false;
    const int requested = m_Source.RequestedLine();
    // A line requested during a run is not noted as seen, so it is still taken up after the run
    // has ended.
    if (requested != m_SeenRequestedLine && m_In.RunState == 0)
    {
        m_SeenRequestedLine = requested;
        m_FullRedraw = true;
        if (m_In.Simulating || m_In.Generating) return;
        m_SeenBoundaries = m_In.Boundaries;
        Repaint();
    }
    const double now[3] = {m_In.Machine[0] + m_ViewShift[0], m_In.Machine[1] + m_ViewShift[1],
                           m_In.Machine[2] - m_ViewShift[2]};
    if (!std::equal(now, now + 3, m_Trail) || m_TrailA != m_In.DisplayA)
    {
        const bool visible = !(m_In.BuiltInDriver && m_In.AxisMotionSet);
        if (!m_In.RingEmpty || visible || m_In.ToolPosition) Repaint();
    }
    // A loaded program without a list starts from a fresh camera: the soft limits as extents, zoom
    // 0.8 and no pan. BuildPathList comes last, so its own extents win.
    if (m_In.FileLoaded && !m_PathList && !m_In.Simulating && !m_In.Generating && HasContext())
    {
        ResetExtents();
        m_Zoom = 0.8;
        std::fill(m_Pan, m_Pan + 3, 0.0);
        ResetRotation();
        BuildPathList();
    }
    // DrawStatusText records the tool it printed, so this holds until a strip has been drawn. A
    // whole picture that is owed as well takes precedence in RenderFrame.
    if (m_In.Tool != m_LastTool)
    {
        Repaint();
        // Before the first whole picture there is nothing to draw the strip over.
        m_StatusOnly = m_LastASeen;
    }
    ReleaseCurrent();
}

// ---- mouse

bool ToolPath::UnProjectMouse(int x, int y, double out[3]) const
{
    // Uses the matrices of the last frame drawn, not the present pan and zoom. Test the result
    // before using the point.
    return m_Saved.UnProjectToPlane(x, y, out);
}

void ToolPath::mousePressEvent(QMouseEvent* e)
{
    const int point[2] = {int(e->position().x()), int(e->position().y())};
    if (DragsBlocked()) return;
    if (e->button() == Qt::LeftButton)
    {
        // The modes are 1 for pan, 2 for rotate and 3 for zoom; mouseMoveEvent acts on them.
        m_MouseMode = s_ShiftDown || (e->modifiers() & Qt::ShiftModifier) ? 3 : 2;
        m_Trackball.SetAxisSet(0);
        m_Trackball.BeginDrag(point);
        m_LastMouse[0] = point[0];
        m_LastMouse[1] = point[1];
        UnProjectMouse(point[0], point[1], m_Grab);
        m_Dragging = true;
        m_FullRedraw = true;
        Repaint();
    }
    else if (e->button() == Qt::RightButton)
    {
        m_Dragging = true;
        UnProjectMouse(point[0], point[1], m_Grab);
        m_LastMouse[0] = point[0];
        m_LastMouse[1] = point[1];
        m_MouseMode = 1;
    }
}

void ToolPath::mouseMoveEvent(QMouseEvent* e)
{
    const int point[2] = {int(e->position().x()), int(e->position().y())};
    // These inputs override the mode chosen by the button; pan is tested last and wins when both
    // are set.
    if (m_In.ZoomMode) m_MouseMode = 3;
    if (m_In.PanMode) m_MouseMode = 1;
    if (!m_Dragging) return;
    switch (m_MouseMode)
    {
    case 1:
        // One pan step per drawn frame: until then the saved matrices lack the last step, and a
        // second one would be measured wrongly. A move of a single pixel is not lost, as
        // m_LastMouse stays put and the distance adds up.
        if (!m_PanStepLock &&
            (std::abs(point[0] - m_LastMouse[0]) > 1 || std::abs(point[1] - m_LastMouse[1]) > 1))
        {
            double start[3], end[3];
            // A degenerate un-projection skips the step rather than move by nonsense.
            if (UnProjectMouse(m_LastMouse[0], m_LastMouse[1], start) &&
                UnProjectMouse(point[0], point[1], end))
            {
                // The pan goes against the mouse so that the picture goes with it: a pointer
                // moving from world X 5 to 7 lowers the pan by 2.
                for (int a = 0; a < 3; ++a)
                    m_Pan[a] -= end[a] - start[a];
                std::copy(end, end + 3, m_Grab);
                m_PanStepLock = true;
                m_FullRedraw = true;
                Repaint();
            }
            m_LastMouse[0] = point[0];
            m_LastMouse[1] = point[1];
        }
        break;
    case 2:
        m_Trackball.Drag(point);
        m_FullRedraw = true;
        Repaint();
        break;
    case 3:
        // Dragging up by 10 pixels adds 0.1. The lower limit keeps the scale positive; zero would
        // flatten the picture and a negative one would mirror it.
        m_Zoom += (m_LastMouse[1] - point[1]) * 0.01;
        if (m_Zoom <= 0.0) m_Zoom = 0.01;
        m_LastMouse[0] = point[0];
        m_LastMouse[1] = point[1];
        m_FullRedraw = true;
        Repaint();
        break;
    default:
        m_Dragging = false;
        break;
    }
}

void ToolPath::mouseReleaseEvent(QMouseEvent* e)
{
    const int point[2] = {int(e->position().x()), int(e->position().y())};
    if (e->button() == Qt::LeftButton)
    {
        if (DragsBlocked()) return;
        // Only a rotation was begun in the trackball for this drag, so only a rotation is ended
        // there.
        if (m_MouseMode == 2) m_Trackball.EndDrag(point);
        m_FullRedraw = true;
        m_Dragging = false;
        Repaint();
    }
    else if (e->button() == Qt::RightButton)
    {
        // Whatever the run state: a pan that outlived its button would follow the bare mouse.
        m_Dragging = false;
    }
}

void ToolPath::mouseDoubleClickEvent(QMouseEvent* /*e*/)
{
    // Switches between two views: an unrotated picture, whose quaternion has w exactly 1, turns to
    // the preset; any other rotation goes back to the plain view with zoom and pan reset.
    if (m_Trackball.Rotation().GetW() == 1.0f)
    {
        const float* q = m_In.RotatedPath ? PresetRotaryView : PresetView;
        m_Trackball.SetRotation(UnitQuaternion(Quaternion(q[0], q[1], q[2], q[3])));
    }
    else
    {
        m_Zoom = 0.8;
        std::fill(m_Pan, m_Pan + 3, 0.0);
        m_Trackball.SetRotation(UnitQuaternion());
        m_Dragging = false;
    }
    m_FullRedraw = true;
    Repaint();
}

void ToolPath::wheelEvent(QWheelEvent* e)
{
    // An angle delta of 120, one notch on a common wheel, changes the zoom by 0.12. The limit
    // keeps the scale above zero.
    m_Zoom += int16_t(e->angleDelta().y()) * 0.001;
    if (m_Zoom <= 0.0) m_Zoom = 0.001;
    m_FullRedraw = true;
    Repaint();
    e->accept();
}

void ToolPath::focusInEvent(QFocusEvent* e)
{
    COpenGLView::focusInEvent(e);
    // Asks for no repaint itself; it makes the next frame a whole one.
    m_FullRedraw = true;
}

void ToolPath::focusOutEvent(QFocusEvent* e)
{
    COpenGLView::focusOutEvent(e);
    ReleaseCurrent();
}

} // namespace corvane
