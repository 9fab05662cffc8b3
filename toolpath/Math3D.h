#pragma once
// The single-precision 3-D arithmetic of the tool-path views: a 3-vector, a quaternion with its
// unit-length kind that stands for a rotation, and a 4 x 4 matrix laid out the way OpenGL takes
// it (column-major, handed to glMultMatrixf unchanged). The views compose their camera rotation
// from these and light the lathe's turned solid with TriangleNormal. The motion side's geometry
// is double precision and separate (motion/geometry); the two never call each other.

#include <iosfwd>

namespace corvane
{

namespace detail
{
// Live-instance counts of the three classes, kept in debug builds only (nothing reads them; they
// help find leaks of temporaries). Release builds keep the classes trivially copyable.
#ifdef NDEBUG
template <class T> struct LiveCount
{
};
#else
template <class T> struct LiveCount
{
    LiveCount() { ++s_Live; }
    LiveCount(const LiveCount&) { ++s_Live; }
    ~LiveCount() { --s_Live; }
    LiveCount& operator=(const LiveCount&) { return *this; }
    inline static int s_Live = 0; // user-interface thread only
};
#endif
} // namespace detail

class Vector3 : detail::LiveCount<Vector3>
{
  public:
    Vector3() = default;
    Vector3(const float& x, const float& y, const float& z) : m_X(x), m_Y(y), m_Z(z) {}

    float& X() { return m_X; }
    float& Y() { return m_Y; }
    float& Z() { return m_Z; }
    float GetX() const { return m_X; }
    float GetY() const { return m_Y; }
    float GetZ() const { return m_Z; }

    static Vector3 Cross(const Vector3& a, const Vector3& b);
    static float Dot(const Vector3& a, const Vector3& b);

    Vector3& operator/=(float k);

    float LengthSquared() const { return Dot(*this, *this); }
    float Length() const;
    // Divides by the length in place and returns the old length (no test for zero).
    float Normalize();
    Vector3 Normalized() const;
    // Takes the fallback when every component is below 1e-7 in size: a direction too short to
    // trust, such as the axis of a drag that did not move.
    void ReplaceIfZero(const Vector3& fallback);

  private:
    float m_X = 0.0f;
    float m_Y = 0.0f;
    float m_Z = 0.0f;
};

Vector3 operator+(const Vector3& a, const Vector3& b);
Vector3 operator-(const Vector3& a, const Vector3& b);
Vector3 operator-(const Vector3& a);
Vector3 operator*(const Vector3& a, float k);
Vector3 operator*(float k, const Vector3& a);
Vector3 operator/(const Vector3& a, float k); // no test for zero
bool operator==(const Vector3& a, const Vector3& b);

// The unit vector halfway between a and b; the Z axis when they point (nearly) apart.
Vector3 Bisector(const Vector3& a, const Vector3& b);

extern const Vector3 ZeroVector;
extern const Vector3 XAxis;
extern const Vector3 YAxis;
extern const Vector3 ZAxis;

// The lighting normal of the triangle p1, p2, p3 (three floats each): the unit vector of
// (p3 - p1) x (p2 - p1). A degenerate triangle gives a vector that is not finite.
Vector3 TriangleNormal(const float* p1, const float* p2, const float* p3);
// The unit vector of (p3 - p2) x (p1 - p2); false, with `out` untouched, when that product is
// exactly zero.
bool TriangleNormalChecked(const float* p1, const float* p2, const float* p3, Vector3& out);

class Matrix4;

class Quaternion : detail::LiveCount<Quaternion>
{
  public:
    Quaternion() = default;
    Quaternion(const float& w, const Vector3& v) : m_W(w), m_V(v) {}
    Quaternion(float w, float x, float y, float z) : m_W(w), m_V(x, y, z) {}
    Quaternion(const Quaternion&) = default;
    Quaternion& operator=(const Quaternion&) = default;
    virtual ~Quaternion() = default;

    // The rotation as an OpenGL matrix. Read column-major the array is the transpose of the
    // usual rotation matrix, so glMultMatrixf with it turns the scene by the inverse of the
    // quaternion: the trackball and the views rely on exactly this. A zero quaternion gives
    // the identity.
    virtual Matrix4 ToMatrix() const;

    float& W() { return m_W; }
    float& X() { return m_V.X(); }
    float& Y() { return m_V.Y(); }
    float& Z() { return m_V.Z(); }
    Vector3& V() { return m_V; }
    float GetW() const { return m_W; }
    float GetX() const { return m_V.GetX(); }
    float GetY() const { return m_V.GetY(); }
    float GetZ() const { return m_V.GetZ(); }
    const Vector3& GetV() const { return m_V; }

    Quaternion& operator*=(const Quaternion& b); // this = this * b
    Quaternion& operator/=(const Quaternion& b); // this = this * inverse(b)

    float NormSquared() const;
    float Norm() const;
    // Divides by the norm in place and returns the old norm (no test for zero).
    float Normalize();
    Quaternion Normalized() const;
    // Inverts in place and returns the squared norm.
    float Invert();
    Quaternion Inverse() const;

    // Two axes derived from the square of the rotation (a diagnostic; nothing draws with it).
    void DoubleAngleAxes(Vector3& first, Vector3& second) const;

  protected:
    float m_W = 0.0f;
    Vector3 m_V;
};

Quaternion operator+(const Quaternion& a, const Quaternion& b);
Quaternion operator-(const Quaternion& a, const Quaternion& b);
Quaternion operator-(const Quaternion& a);
Quaternion operator*(const Quaternion& a, const Quaternion& b); // Hamilton product
Quaternion operator*(const Quaternion& a, float k);
Quaternion operator*(float k, const Quaternion& a);
Quaternion operator/(float k, const Quaternion& a);             // k * inverse(a)
Quaternion operator/(const Quaternion& a, const Quaternion& b); // a * inverse(b)
bool operator==(const Quaternion& a, const Quaternion& b);
bool operator!=(const Quaternion& a, const Quaternion& b);

// A rotation. Built unit length (identity, angle and axis) or normalised from a quaternion;
// copies and *= keep what they are given without renormalising.
class UnitQuaternion : public Quaternion
{
  public:
    UnitQuaternion() : Quaternion(1.0f, 0.0f, 0.0f, 0.0f) {}
    explicit UnitQuaternion(const Quaternion& q);
    // The turn by `angle` radians about `axis` (of any non-zero length).
    UnitQuaternion(const float& angle, const Vector3& axis);
    static UnitQuaternion FromAngleAxis(float angle, const Vector3& axis) { return {angle, axis}; }

    UnitQuaternion& operator*=(const Quaternion& q); // this = this * q, not renormalised

    Matrix4 ToMatrix() const override;
};

class Matrix4 : detail::LiveCount<Matrix4>
{
  public:
    Matrix4(); // all zero
    // Copies sixteen floats; with transpose 1 element (r, c) is taken from (c, r).
    Matrix4(const float* sixteen, int transpose);
    explicit Matrix4(const float& value); // every element `value`
    Matrix4& operator=(const float* sixteen);

    static Matrix4 Identity();
    void SetIdentity();

    // Element in row `row`, column `column`: array element 4 * column + row.
    float& At(int row, int column) { return m_Elements[4 * column + row]; }
    float At(int row, int column) const { return m_Elements[4 * column + row]; }
    const float* Data() const { return m_Elements; }
    float* Data() { return m_Elements; }

    Matrix4& operator+=(const Matrix4& b);
    Matrix4& operator-=(const Matrix4& b);
    Matrix4& operator*=(const Matrix4& b); // this = this * b
    Matrix4& operator*=(float k);
    Matrix4& operator/=(float k);
    void Negate();

  private:
    float m_Elements[16];
};

Matrix4 operator+(const Matrix4& a, const Matrix4& b);
Matrix4 operator-(const Matrix4& a, const Matrix4& b);
Matrix4 operator*(const Matrix4& a, const Matrix4& b);
Matrix4 operator*(const Matrix4& a, float k);
Matrix4 operator*(float k, const Matrix4& a);
Matrix4 operator/(const Matrix4& a, float k);

float Clamp(const float& x, const float& low, const float& high);
void ClampInPlace(float& x, const float& low, const float& high);
void ClampVector3(Vector3& v, const float& low, const float& high);
// Degrees to radians with the factor 0.01745329251994 the views have always used.
float DegToRad(const float& degrees);

// Diagnostic text in the stream's own float format: "[ 1 ; 0 ; 0 ]", "< 1 , [ 0 ; 0 ; 0 ] >",
// and four lines "[ a b c d ]" for a matrix.
std::ostream& operator<<(std::ostream& out, const Vector3& v);
std::ostream& operator<<(std::ostream& out, const Quaternion& q);
std::ostream& operator<<(std::ostream& out, const Matrix4& m);

} // namespace corvane
