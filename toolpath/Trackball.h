#pragma once
// The virtual trackball that turns mouse drags in the tool-path views into a rotation of the
// scene. The mouse point is mapped onto a ball: a sphere near the middle of the window and a
// hyperbolic sheet further out, so a drag past the ball's rim still turns the scene smoothly.
// Each drag step turns the scene by the rotation that carries the last ball point to the new
// one; steps compose on the right of the current rotation.
//
// A drag can also be held to one axis of a set: the world axes, the object's own axes (as the
// last drag left them) or axes the caller gives. The views pass mode 0 (free) before each drag.

#include "toolpath/Math3D.h"

#include "platform/ui/GdiTypes.h"

#include <vector>

namespace corvane
{

class Trackball
{
  public:
    // Axis sets for held drags.
    enum ConstraintMode : int
    {
        FreeRotation = 0,
        WorldAxes = 1,  // about X, Y or Z of the scene
        ObjectAxes = 2, // about the axes as the last drag left them
        CallerAxes = 3, // about axes given with SetCallerAxes
    };

    // `radius` is the ball's radius in normalised window units, held to 0.1 .. 1.
    explicit Trackball(const float& radius);
    Trackball(const float& radius, const Quaternion& initial);
    Trackball(const Trackball& other);
    Trackball& operator=(const Trackball& other);
    virtual ~Trackball() = default;

    // Identity rotation, radius 0.6, no window size, free drags, colour (0, 0.5, 1).
    void Reset();

    // The window size in pixels, which maps mouse points onto the ball.
    void SetWindowSize(int width, int height);
    // The outline colour from a Windows colour value (red in the low byte).
    void SetColor(platform::ui::COLORREF colour);
    void SetColorVector(Vector3 colour); // each component held to 0 .. 1
    // A display mode the views hand on; it does not constrain drags.
    void SetMode(int mode) { m_Mode = mode; }
    // Selects the axis set of held drags (ConstraintMode); 0 leaves drags free. Other values
    // are taken as 0.
    void SetAxisSet(int constraintMode);
    // The caller's own axes for CallerAxes; the trackball keeps a copy.
    void SetCallerAxes(const Vector3* axes, int count);

    // Mouse points are window pixels, x to the right and y downwards.
    void BeginDrag(const int point[2]);
    void Drag(const int point[2]);
    void EndDrag(const int point[2]);

    // Keyboard rotation by Windows virtual-key code: arrows and keypad 8/2/4/6 about X and Y,
    // Page Up / Home and keypad 9/7 about Z, Delete and keypad 5 back to the identity, Escape
    // cancels the drag in progress, Tab picks the next axis of a held drag.
    void OnKey(int key);

    // Multiplies the current OpenGL matrix by the rotation (the scene turns by its inverse,
    // see Quaternion::ToMatrix).
    void ApplyRotation() const;
    // The ball's outline as a display list in the current context, and drawing it.
    void BuildOutlineList();
    void DrawOutline() const;
    void Draw() const; // the outline and axes of a held drag

    const UnitQuaternion& Rotation() const { return m_Current; }
    void SetRotation(const UnitQuaternion& rotation) { m_Current = rotation; }

    float Radius() const { return m_Radius; }
    const Vector3& Colour() const { return m_Colour; }
    int Mode() const { return m_Mode; }
    int Constraint() const { return m_ConstraintMode; }
    int ActiveAxis() const { return m_ActiveAxis; }
    bool IsDragging() const { return m_Dragging; }
    int KeyStep() const { return m_KeyStep; }
    const Vector3& ObjectAxis(int index) const { return m_ObjectAxes[index]; }
    unsigned OutlineList() const { return m_OutlineList; }

    // The drag arithmetic, public for the views' tests and their own use.
    // A window pixel in normalised coordinates: edges at -1 and +1, y up. A window without a
    // size maps every point to the middle.
    Vector3 NormalisedPoint(const int point[2]) const;
    // The ball point over (x, y): on the sphere of `radius` while x^2 + y^2 < radius^2 / 2,
    // else on the hyperbolic sheet z = radius^2 / (2 sqrt(x^2 + y^2)).
    static Vector3 ProjectToBall(float x, float y, float radius);
    // The turn carrying ball point `from` to `to`: about to x from, by 2 asin(|from - to| / 2r).
    static UnitQuaternion DragRotation(const Vector3& from, const Vector3& to, float radius);
    // The part of `p` square to `axis`, on the front of the ball at the ball's radius.
    Vector3 ConstrainToAxis(const Vector3& p, const Vector3& axis) const;
    // The axis of the selected set whose held point lies nearest to `p`.
    int NearestAxis(const Vector3& p) const;

  private:
    // The axes of the selected set, and how many.
    const Vector3* AxisSet(int& count) const;
    void CopyFrom(const Trackball& other);

    Matrix4 m_CachedMatrix;
    int m_KeyStep = 5; // degrees per key press
    Vector3 m_Colour;
    unsigned m_OutlineList = 0;
    UnitQuaternion m_Current;
    UnitQuaternion m_DragStart;
    float m_Radius = 0.6f;
    float m_Width = 0.0f;
    float m_Height = 0.0f;
    float m_LastPoint[2] = {0.0f, 0.0f};
    bool m_Dragging = false;
    int m_ConstraintMode = FreeRotation;
    int m_ActiveAxis = 0;
    int m_Mode = 0;
    Vector3 m_WorldAxes[3];
    Vector3 m_ObjectAxes[3];
    std::vector<Vector3> m_CallerAxes;
};

} // namespace corvane
