/*
 * Accumulates pointer drags and key presses into one rotation, m_Current, which ApplyRotation
 * multiplies into the OpenGL matrix. A drag runs from BeginDrag through repeated Drag calls to
 * EndDrag; each step lifts the last and the new pointer position onto the ball and appends the
 * small turn between them. With an axis set selected, both ball points are first moved square to
 * the active axis, so the turn stays about it. SetWindowSize has to come first, because without a
 * size each pixel maps to the middle and drags turn nothing. The outline needs BuildOutlineList in
 * a current OpenGL context before the draw methods can show it.
 */
#include "toolpath/Trackball.h"

#include "platform/ui/KeyCodes.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace corvane
{

using platform::ui::VK_NUMPAD0;

Trackball::Trackball(const float& radius)
{
    Reset();
    // Set after Reset, which would otherwise put the radius back to 0.6.
    m_Radius = Clamp(radius, 0.1f, 1.0f);
}

Trackball::Trackball(const float& radius, const Quaternion& initial) : Trackball(radius)
{
    // The caller's rotation as given: the views hand over unit quaternions of their own.
    static_cast<Quaternion&>(m_Current) = initial;
}

Trackball::Trackball(const Trackball& other)
{
    CopyFrom(other);
}

Trackball& Trackball::operator=(const Trackball& other)
{
    if (this != &other) CopyFrom(other);
    return *this;
}

void Trackball::CopyFrom(const Trackball& other)
{
    // What is not copied below stays at its default: a copy is not dragging, has free rotation,
    // and has no outline list until it builds its own.
    Reset();
    m_Radius = other.m_Radius;
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_Current = other.m_Current;
    m_DragStart = other.m_DragStart;
    m_Colour = other.m_Colour;
    m_CallerAxes = other.m_CallerAxes;
}

void Trackball::Reset()
{
    m_Width = 0.0f;
    m_Height = 0.0f;
    m_Current = UnitQuaternion();
    m_DragStart = UnitQuaternion();
    m_Dragging = false;
    m_LastPoint[0] = m_LastPoint[1] = 0.0f;
    m_Radius = 0.6f;
    m_CallerAxes.clear();
    m_ConstraintMode = FreeRotation;
    m_ActiveAxis = 0;
    m_Mode = 0;
    m_OutlineList = 0;
    m_Colour = Vector3(0.0f, 0.5f, 1.0f);
    m_WorldAxes[0] = m_ObjectAxes[0] = XAxis;
    m_WorldAxes[1] = m_ObjectAxes[1] = YAxis;
    m_WorldAxes[2] = m_ObjectAxes[2] = ZAxis;
    m_CachedMatrix.SetIdentity();
    m_KeyStep = 5;
}

void Trackball::SetWindowSize(int width, int height)
{
    m_Width = float(width);
    m_Height = float(height);
}

void Trackball::SetColor(platform::ui::COLORREF colour)
{
    m_Colour = Vector3(platform::ui::GetRValue(colour) / 255.0f, platform::ui::GetGValue(colour) / 255.0f,
                       platform::ui::GetBValue(colour) / 255.0f);
}

void Trackball::SetColorVector(Vector3 colour)
{
    ClampVector3(colour, 0.0f, 1.0f);
    m_Colour = colour;
}

void Trackball::SetAxisSet(int constraintMode)
{
    const bool known = constraintMode >= FreeRotation && constraintMode <= CallerAxes;
    m_ConstraintMode = known ? constraintMode : FreeRotation;
    m_ActiveAxis = 0;
}

void Trackball::SetCallerAxes(const Vector3* axes, int count)
{
    // A null pointer or a count of zero or less empties the set, and CallerAxes drags then run
    // free.
    m_CallerAxes.assign(axes, axes + (axes && count > 0 ? count : 0));
    m_ActiveAxis = 0;
}

const Vector3* Trackball::AxisSet(int& count) const
{
    switch (m_ConstraintMode)
    {
    case WorldAxes:
        count = 3;
        return m_WorldAxes;
    case ObjectAxes:
        count = 3;
        return m_ObjectAxes;
    case CallerAxes:
        count = int(m_CallerAxes.size());
        return m_CallerAxes.data();
    default:
        count = 0;
        return nullptr;
    }
}

Vector3 Trackball::NormalisedPoint(const int point[2]) const
{
    // A drag before the view has sized the trackball would divide by zero.
    if (m_Width <= 0.0f || m_Height <= 0.0f) return ZeroVector;
    // In an 800 x 600 window, pixel (600, 150) gives (400 / 800, 300 / 600) = (0.5, 0.5); y is
    // negated because pixels count downwards.
    return {(2.0f * float(point[0]) - m_Width) / m_Width, (m_Height - 2.0f * float(point[1])) / m_Height,
            0.0f};
}

Vector3 Trackball::ProjectToBall(float x, float y, float radius)
{
    const float d = x * x + y * y;
    const float r2 = radius * radius;
    // Both surfaces have height radius / sqrt(2) where they meet, so there is no jump. With radius
    // 0.6 the limit is d = 0.18: (0.3, 0) lies on the sphere at z = 0.52, (0.9, 0) on the sheet at
    // 0.36 / 1.8 = 0.2. The middle, d = 0, takes the first branch and never reaches the division.
    if (r2 * 0.5f > d) return {x, y, std::sqrt(r2 - d)};
    return {x, y, r2 / (2.0f * std::sqrt(d))};
}

UnitQuaternion Trackball::DragRotation(const Vector3& from, const Vector3& to, float radius)
{
    Vector3 axis = Vector3::Cross(to, from);
    // Equal points have no cross product; any axis serves then, as the angle is zero.
    axis.ReplaceIfZero(XAxis);
    float t = (from - to).Length() / (2.0f * radius);
    // Points on the sheet can lie further apart than the ball's diameter, where asin has no
    // result. At radius 0.6, points 0.6 apart give t = 0.5 and a turn of 60 degrees; 1.8 apart
    // gives 1.5, held to 1, a half turn.
    ClampInPlace(t, -1.0f, 1.0f);
    return UnitQuaternion(2.0f * std::asin(t), axis);
}

Vector3 Trackball::ConstrainToAxis(const Vector3& p, const Vector3& axis) const
{
    // Removes the part of p along the axis, which must have unit length for this to leave a square
    // remainder.
    Vector3 q = p - axis * Vector3::Dot(axis, p);
    const float length = q.Length();
    if (length > 0.0f)
    {
        if (q.GetZ() < 0.0f) q = -q;
        return q * (m_Radius / length);
    }
    if (axis.GetZ() != 1.0f)
    {
        q = Vector3(-axis.GetY(), axis.GetX(), 0.0f);
        return q * (m_Radius / q.Length());
    }
    return XAxis * m_Radius;
}

int Trackball::NearestAxis(const Vector3& p) const
{
    int count = 0;
    const Vector3* axes = AxisSet(count);
    int nearest = 0;
    float best = -1.0f;
    for (int i = 0; i < count; ++i)
    {
        // The less of p the axis removes, the larger this product, so the winner is the axis whose
        // circle on the ball passes closest to p. Ties keep the earlier axis, and an empty set
        // gives 0.
        const float closeness = Vector3::Dot(ConstrainToAxis(p, axes[i]), p);
        if (closeness > best)
        {
            best = closeness;
            nearest = i;
        }
    }
    return nearest;
}

void Trackball::BeginDrag(const int point[2])
{
    const Vector3 n = NormalisedPoint(point);
    m_LastPoint[0] = n.GetX();
    m_LastPoint[1] = n.GetY();
    // Kept so that Escape and Tab can undo the turn made since the button went down.
    m_DragStart = m_Current;
    m_Dragging = true;
}

void Trackball::Drag(const int point[2])
{
    const Vector3 n = NormalisedPoint(point);
    int count = 0;
    const Vector3* axes = AxisSet(count);
    if (m_Dragging)
    {
        Vector3 a = ProjectToBall(m_LastPoint[0], m_LastPoint[1], m_Radius);
        Vector3 b = ProjectToBall(n.GetX(), n.GetY(), m_Radius);
        if (count > 0)
        {
            // The modulo keeps the index inside the set that is selected now.
            const Vector3& axis = axes[m_ActiveAxis % count];
            a = ConstrainToAxis(a, axis);
            b = ConstrainToAxis(b, axis);
        }
        m_Current *= DragRotation(a, b, m_Radius);
        // The next step starts here, so each call adds only the movement since the one before.
        m_LastPoint[0] = n.GetX();
        m_LastPoint[1] = n.GetY();
    }
    else if (count > 0)
    {
        // Hovering picks the axis under the pointer for the next held drag.
        m_ActiveAxis = NearestAxis(ProjectToBall(n.GetX(), n.GetY(), m_Radius));
    }
}

void Trackball::EndDrag(const int* /*point*/)
{
    m_Dragging = false;
    m_LastPoint[0] = m_LastPoint[1] = 0.0f;
    const Quaternion& rotation = m_Current;
    // The object axes and the matrix Draw uses are refreshed only here; key turns and SetRotation
    // leave them as the last drag's end set them.
    m_CachedMatrix = rotation.ToMatrix();
    // The object's axes are the rows of the rotation, the first three floats of each column of
    // the array.
    const float* m = m_CachedMatrix.Data();
    for (int i = 0; i < 3; ++i)
        m_ObjectAxes[i] = Vector3(m[4 * i], m[4 * i + 1], m[4 * i + 2]);
}

void Trackball::OnKey(int key)
{
    using namespace platform::ui;
    // Keys compose on the right as drags do, so three presses of one arrow add up to 15 degrees.
    const auto turn = [this](float sign, const Vector3& axis)
    { m_Current *= UnitQuaternion(DegToRad(sign * float(m_KeyStep)), axis); };
    switch (key)
    {
    case VK_UP:
    case VK_NUMPAD0 + 8:
        turn(1.0f, XAxis);
        break;
    case VK_DOWN:
    case VK_NUMPAD0 + 2:
        turn(-1.0f, XAxis);
        break;
    case VK_RIGHT:
    case VK_NUMPAD0 + 6:
        turn(1.0f, YAxis);
        break;
    case VK_LEFT:
    case VK_NUMPAD0 + 4:
        turn(-1.0f, YAxis);
        break;
    case VK_PRIOR:
    case VK_NUMPAD0 + 9:
        turn(1.0f, ZAxis);
        break;
    case VK_HOME:
    case VK_NUMPAD0 + 7:
        turn(-1.0f, ZAxis);
        break;
    case VK_DELETE:
    case VK_NUMPAD0 + 5:
        m_Current = UnitQuaternion();
        break;
    case VK_ESCAPE:
    {
        // Restored before EndDrag, which derives the cached matrix and object axes from the
        // current rotation.
        m_Current = m_DragStart;
        const int unused[2] = {0, 0};
        EndDrag(unused);
        break;
    }
    case VK_TAB:
    {
        int count = 0;
        AxisSet(count);
        if (m_Dragging && count > 0)
        {
            m_ActiveAxis = (m_ActiveAxis + 1) % count;
            // The turn so far was about the previous axis, so it is dropped; the drag goes on
            // about the new one from the pointer's last position.
            m_Current = m_DragStart;
        }
        break;
    }
    default:
        break;
    }
}

void Trackball::ApplyRotation() const
{
    // Multiplies rather than loads, so the caller's matrix mode and the transforms already applied
    // decide the result.
    glMultMatrixf(m_Current.ToMatrix().Data());
}

void Trackball::BuildOutlineList()
{
    const GLuint list = glGenLists(1);
    // Failing before the old list is deleted keeps the previous outline usable.
    if (list == 0) return;
    if (m_OutlineList != 0) glDeleteLists(m_OutlineList, 1);
    m_OutlineList = list;
    GLUquadric* quadric = gluNewQuadric();
    if (!quadric) return;
    gluQuadricDrawStyle(quadric, GLU_LINE);
    gluQuadricNormals(quadric, GLU_NONE);
    glNewList(list, GL_COMPILE);
    // Equal inner and outer radii collapse the disk to a circle of 24 segments. The radius is
    // compiled in, so the list must be rebuilt to show another one.
    gluDisk(quadric, m_Radius, m_Radius, 24, 1); // a circle of the ball's radius
    glEndList();
    gluDeleteQuadric(quadric);
}

void Trackball::DrawOutline() const
{
    glColor3f(m_Colour.GetX(), m_Colour.GetY(), m_Colour.GetZ());
    glCallList(m_OutlineList);
}

void Trackball::Draw() const
{
    // Free rotation and CallerAxes draw nothing, but the current colour is still changed.
    glColor3f(0.0f, 0.75f, 0.0f);
    if (m_ConstraintMode == WorldAxes)
    {
        glCallList(m_OutlineList);
        glBegin(GL_LINES);
        glVertex3f(-m_Radius, 0.0f, 0.0f);
        glVertex3f(m_Radius, 0.0f, 0.0f);
        glVertex3f(0.0f, -m_Radius, 0.0f);
        glVertex3f(0.0f, m_Radius, 0.0f);
        glEnd();
    }
    else if (m_ConstraintMode == ObjectAxes)
    {
        glPushMatrix();
        glMultMatrixf(m_CachedMatrix.Data());
        glCallList(m_OutlineList);
        // The turns accumulate: the circle, first in the XY plane, is drawn next in XZ and then in
        // YZ, one square to each object axis. The push and pop keep this from the caller's matrix.
        glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
        glCallList(m_OutlineList);
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
        glCallList(m_OutlineList);
        glPopMatrix();
    }
}

} // namespace corvane
