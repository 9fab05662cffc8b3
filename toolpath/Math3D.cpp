/*
 * Implements vector, quaternion and matrix arithmetic in single precision, with most operators
 * returning new values and the compound ones changing their left operand. Quaternion division goes
 * through the inverse, and both conversions to a matrix meet in one shared routine that differs
 * only in the scale it is given. Lengths are divided by without a check in the normalising and
 * inverting methods, so callers must bring non-zero input there; the few functions that test for
 * it return a fallback or false. Nothing renormalises a rotation after a product, so rounding
 * error stays in the result.
 */
#include "toolpath/Math3D.h"

#include <cmath>
#include <ostream>

namespace corvane
{

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be private to this source file. Static initialisers in other
// source files should not read them, because the order of initialisation between source files is
// not fixed.
const Vector3 ZeroVector(0.0f, 0.0f, 0.0f);
const Vector3 XAxis(1.0f, 0.0f, 0.0f);
const Vector3 YAxis(0.0f, 1.0f, 0.0f);
const Vector3 ZAxis(0.0f, 0.0f, 1.0f);

// ---- Vector3

Vector3 Vector3::Cross(const Vector3& a, const Vector3& b)
{
    // Right-handed: the X axis crossed with the Y axis gives (0, 0, 1), and swapping the operands
    // flips the sign.
    return {a.m_Y * b.m_Z - a.m_Z * b.m_Y, a.m_Z * b.m_X - a.m_X * b.m_Z, a.m_X * b.m_Y - a.m_Y * b.m_X};
}

float Vector3::Dot(const Vector3& a, const Vector3& b)
{
    return a.m_X * b.m_X + a.m_Y * b.m_Y + a.m_Z * b.m_Z;
}

Vector3& Vector3::operator/=(float k)
{
    m_X /= k;
    m_Y /= k;
    m_Z /= k;
    return *this;
}

float Vector3::Length() const
{
    return std::sqrt(LengthSquared());
}

float Vector3::Normalize()
{
    // The length is kept before the division, since afterwards it could no longer be measured. A
    // zero vector becomes 0 / 0 in each component, which is NaN.
    const float length = Length();
    *this /= length;
    return length;
}

Vector3 Vector3::Normalized() const
{
    return *this / Length();
}

void Vector3::ReplaceIfZero(const Vector3& fallback)
{
    constexpr float tiny = 1e-7f;
    // All three components must be tiny: (0, 0, 0.001) is kept, although two of its components are
    // zero.
    if (std::fabs(m_X) < tiny && std::fabs(m_Y) < tiny && std::fabs(m_Z) < tiny) *this = fallback;
}

Vector3 operator+(const Vector3& a, const Vector3& b)
{
    return {a.GetX() + b.GetX(), a.GetY() + b.GetY(), a.GetZ() + b.GetZ()};
}

Vector3 operator-(const Vector3& a, const Vector3& b)
{
    return {a.GetX() - b.GetX(), a.GetY() - b.GetY(), a.GetZ() - b.GetZ()};
}

Vector3 operator-(const Vector3& a)
{
    return {-a.GetX(), -a.GetY(), -a.GetZ()};
}

Vector3 operator*(const Vector3& a, float k)
{
    return {a.GetX() * k, a.GetY() * k, a.GetZ() * k};
}

Vector3 operator*(float k, const Vector3& a)
{
    return a * k;
}

Vector3 operator/(const Vector3& a, float k)
{
    return {a.GetX() / k, a.GetY() / k, a.GetZ() / k};
}

bool operator==(const Vector3& a, const Vector3& b)
{
    return a.GetX() == b.GetX() && a.GetY() == b.GetY() && a.GetZ() == b.GetZ();
}

// The sum points halfway only when a and b have equal lengths; otherwise it leans towards the
// longer one.
Vector3 Bisector(const Vector3& a, const Vector3& b)
{
    const Vector3 sum = a + b;
    const float lengthSquared = sum.LengthSquared();
    // The limit is on the squared length, so sums shorter than about 0.003 count as opposed. This
    // also keeps the division below away from zero.
    if (lengthSquared < 1e-5f) return ZAxis;
    return sum / std::sqrt(lengthSquared);
}

namespace
{
Vector3 Point(const float* p)
{
    return {p[0], p[1], p[2]};
}
} // namespace

Vector3 TriangleNormal(const float* p1, const float* p2, const float* p3)
{
    const Vector3 a = Point(p1);
    // For p1 (0,0,0), p2 (1,0,0), p3 (0,1,0) this gives (0, 0, -1). TriangleNormalChecked gives
    // (0, 0, 1) for the same points, so swapping one function for the other reverses the lighting
    // side.
    return Vector3::Cross(Point(p3) - a, Point(p2) - a).Normalized();
}

bool TriangleNormalChecked(const float* p1, const float* p2, const float* p3, Vector3& out)
{
    const Vector3 b = Point(p2);
    const Vector3 normal = Vector3::Cross(Point(p3) - b, Point(p1) - b);
    const float length = normal.Length();
    // Only an exact zero is refused; a very thin triangle with any measurable product still yields
    // a normal.
    if (length == 0.0f) return false;
    out = normal / length;
    return true;
}

// ---- Quaternion

Quaternion& Quaternion::operator*=(const Quaternion& b)
{
    *this = *this * b;
    return *this;
}

Quaternion& Quaternion::operator/=(const Quaternion& b)
{
    *this = *this * b.Inverse();
    return *this;
}

float Quaternion::NormSquared() const
{
    return m_W * m_W + m_V.LengthSquared();
}

float Quaternion::Norm() const
{
    return std::sqrt(NormSquared());
}

float Quaternion::Normalize()
{
    const float norm = Norm();
    m_W /= norm;
    m_V /= norm;
    return norm;
}

Quaternion Quaternion::Normalized() const
{
    Quaternion q = *this;
    q.Normalize();
    return q;
}

// Divides the conjugate by the squared norm, which holds for any non-zero length: (0, 2, 0, 0) has
// squared norm 4 and becomes (0, -0.5, 0, 0), and their product is (1, 0, 0, 0).
float Quaternion::Invert()
{
    const float n2 = NormSquared();
    m_W /= n2;
    m_V /= -n2;
    return n2;
}

Quaternion Quaternion::Inverse() const
{
    Quaternion q = *this;
    q.Invert();
    return q;
}

namespace
{
// The rotation array of (w, x, y, z) with the scale s (2 / |q|^2, or 2 for a unit quaternion).
Matrix4 RotationArray(float w, float x, float y, float z, float s)
{
    const float xx = s * x * x, yy = s * y * y, zz = s * z * z;
    const float xy = s * x * y, xz = s * x * z, yz = s * y * z;
    const float wx = s * w * x, wy = s * w * y, wz = s * w * z;
    const float array[16] = {1.0f - (yy + zz),
                             xy - wz,
                             xz + wy,
                             0.0f, //
                             xy + wz,
                             1.0f - (xx + zz),
                             yz - wx,
                             0.0f, //
                             xz - wy,
                             yz + wx,
                             1.0f - (xx + yy),
                             0.0f, //
                             0.0f,
                             0.0f,
                             0.0f,
                             1.0f};
    // With transpose 0 the sixteen floats are stored in the order listed, so each listed row
    // becomes a column. A quarter turn about Z has w = z = 0.7071, giving -1 as the second float,
    // which lands in row 1, column 0: the X axis goes to -Y, the inverse turn.
    return Matrix4(array, 0);
}
} // namespace

Matrix4 Quaternion::ToMatrix() const
{
    const float n2 = NormSquared();
    // Dividing by the squared norm makes the result independent of the quaternion's length. For a
    // zero quaternion the scale 0 removes every product and leaves the ones on the diagonal.
    const float s = n2 > 0.0f ? 2.0f / n2 : 0.0f;
    return RotationArray(m_W, m_V.GetX(), m_V.GetY(), m_V.GetZ(), s);
}

void Quaternion::DoubleAngleAxes(Vector3& first, Vector3& second) const
{
    // Squaring doubles the angle, so the half-angle stored in u is the full angle of this
    // rotation.
    const UnitQuaternion u(*this * *this);
    const float c = std::sqrt(u.GetX() * u.GetX() + u.GetY() * u.GetY());
    // The axis then lies along Z, or there is no turn, so any direction in the XY plane is
    // perpendicular to it. Y is taken, which avoids dividing by zero.
    if (c <= 1e-7f)
        first = YAxis;
    else
        first = Vector3(-u.GetY() / c, u.GetX() / c, 0.0f);
    // This is w * first + v x first. As first is perpendicular to the axis, the result is first
    // turned by this quaternion's own angle.
    second = Vector3(u.GetW() * first.GetX() - u.GetZ() * first.GetY(),
                     u.GetZ() * first.GetX() + u.GetW() * first.GetY(),
                     u.GetX() * first.GetY() - u.GetY() * first.GetX());
    // Must follow the computation of second, which uses first before its sign changes.
    if (m_W < 0.0f) first = -first;
}

Quaternion operator+(const Quaternion& a, const Quaternion& b)
{
    return {a.GetW() + b.GetW(), a.GetV() + b.GetV()};
}

Quaternion operator-(const Quaternion& a, const Quaternion& b)
{
    return {a.GetW() - b.GetW(), a.GetV() - b.GetV()};
}

Quaternion operator-(const Quaternion& a)
{
    return {-a.GetW(), -a.GetV()};
}

Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    const float w = a.GetW() * b.GetW() - Vector3::Dot(a.GetV(), b.GetV());
    // The cross product makes the order matter: X times Y gives +Z in the vector part, Y times X
    // gives -Z.
    const Vector3 v = a.GetW() * b.GetV() + b.GetW() * a.GetV() + Vector3::Cross(a.GetV(), b.GetV());
    return {w, v};
}

Quaternion operator*(const Quaternion& a, float k)
{
    return {a.GetW() * k, a.GetV() * k};
}

Quaternion operator*(float k, const Quaternion& a)
{
    return a * k;
}

Quaternion operator/(float k, const Quaternion& a)
{
    return k * a.Inverse();
}

Quaternion operator/(const Quaternion& a, const Quaternion& b)
{
    return a * b.Inverse();
}

bool operator==(const Quaternion& a, const Quaternion& b)
{
    // Exact comparison without tolerance. A quaternion and its negative stand for the same
    // rotation but compare unequal.
    return a.GetW() == b.GetW() && a.GetV() == b.GetV();
}

bool operator!=(const Quaternion& a, const Quaternion& b)
{
    return !(a == b);
}

// ---- UnitQuaternion

UnitQuaternion::UnitQuaternion(const Quaternion& q) : Quaternion(q)
{
    Normalize();
}

UnitQuaternion::UnitQuaternion(const float& angle, const Vector3& axis)
    : Quaternion(std::cos(angle / 2.0f), std::sin(angle / 2.0f) * axis.Normalized())
{
}

UnitQuaternion& UnitQuaternion::operator*=(const Quaternion& q)
{
    // Assigning through the base class stores the raw product and bypasses the normalising
    // constructor. A long chain of products therefore drifts from unit length, which ToMatrix here
    // does not correct.
    static_cast<Quaternion&>(*this) = *this * q;
    return *this;
}

Matrix4 UnitQuaternion::ToMatrix() const
{
    // The fixed scale 2 is right only at unit length. A copy held as a plain Quaternion uses the
    // base version, which divides by the squared norm.
    return RotationArray(m_W, m_V.GetX(), m_V.GetY(), m_V.GetZ(), 2.0f);
}

// ---- Matrix4

Matrix4::Matrix4() : m_Elements{} {}

Matrix4::Matrix4(const float* sixteen, int transpose)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            At(r, c) = transpose == 1 ? sixteen[4 * r + c] : sixteen[4 * c + r];
}

Matrix4::Matrix4(const float& value)
{
    for (float& e : m_Elements)
        e = value;
}

Matrix4& Matrix4::operator=(const float* sixteen)
{
    for (int i = 0; i < 16; ++i)
        m_Elements[i] = sixteen[i];
    return *this;
}

Matrix4 Matrix4::Identity()
{
    Matrix4 m;
    m.SetIdentity();
    return m;
}

void Matrix4::SetIdentity()
{
    // Elements 0, 5, 10 and 15 are the diagonal, in row or column order alike.
    for (int i = 0; i < 16; ++i)
        m_Elements[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

Matrix4& Matrix4::operator+=(const Matrix4& b)
{
    for (int i = 0; i < 16; ++i)
        m_Elements[i] += b.m_Elements[i];
    return *this;
}

Matrix4& Matrix4::operator-=(const Matrix4& b)
{
    for (int i = 0; i < 16; ++i)
        m_Elements[i] -= b.m_Elements[i];
    return *this;
}

Matrix4& Matrix4::operator*=(const Matrix4& b)
{
    *this = *this * b;
    return *this;
}

Matrix4& Matrix4::operator*=(float k)
{
    for (float& e : m_Elements)
        e *= k;
    return *this;
}

Matrix4& Matrix4::operator/=(float k)
{
    for (float& e : m_Elements)
        e /= k;
    return *this;
}

void Matrix4::Negate()
{
    for (float& e : m_Elements)
        e = -e;
}

Matrix4 operator+(const Matrix4& a, const Matrix4& b)
{
    Matrix4 m = a;
    return m += b;
}

Matrix4 operator-(const Matrix4& a, const Matrix4& b)
{
    Matrix4 m = a;
    return m -= b;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    // The product is collected in a separate matrix, so an operand may also be the destination, as
    // in operator*=, without being overwritten while still needed.
    Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.At(r, k) * b.At(k, c);
            m.At(r, c) = sum;
        }
    return m;
}

Matrix4 operator*(const Matrix4& a, float k)
{
    Matrix4 m = a;
    return m *= k;
}

Matrix4 operator*(float k, const Matrix4& a)
{
    return a * k;
}

Matrix4 operator/(const Matrix4& a, float k)
{
    Matrix4 m = a;
    return m /= k;
}

// ---- helpers

float Clamp(const float& x, const float& low, const float& high)
{
    // The lower limit is tested first and wins if the limits are crossed: Clamp(5, 10, 0) returns
    // 10. A NaN fails both tests and passes through unchanged.
    if (x < low) return low;
    if (x > high) return high;
    return x;
}

void ClampInPlace(float& x, const float& low, const float& high)
{
    x = Clamp(x, low, high);
}

void ClampVector3(Vector3& v, const float& low, const float& high)
{
    ClampInPlace(v.X(), low, high);
    ClampInPlace(v.Y(), low, high);
    ClampInPlace(v.Z(), low, high);
}

float DegToRad(const float& degrees)
{
    return degrees * 0.01745329251994f;
}

std::ostream& operator<<(std::ostream& out, const Vector3& v)
{
    return out << "[ " << v.GetX() << " ; " << v.GetY() << " ; " << v.GetZ() << " ]";
}

std::ostream& operator<<(std::ostream& out, const Quaternion& q)
{
    return out << "< " << q.GetW() << " , " << q.GetV() << " >";
}

std::ostream& operator<<(std::ostream& out, const Matrix4& m)
{
    // Prints by row and column rather than in storage order, so array elements 12 to 14 appear at
    // the ends of the first three lines.
    for (int r = 0; r < 4; ++r)
        out << "[ " << m.At(r, 0) << " " << m.At(r, 1) << " " << m.At(r, 2) << " " << m.At(r, 3) << " ]\n";
    return out;
}

} // namespace corvane
