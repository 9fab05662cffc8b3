#!/usr/bin/env python3
# Reference values for the 3-D maths and trackball tests, worked out with numpy in double
# precision by textbook formulas (rotation matrices by Rodrigues' formula or by turning the
# basis vectors with q v q*, quaternion products as 4 x 4 matrices), independent of the C++ code.
#
# Input (the file named on the command line): one case a line, an operation and its numbers.
# Output: one line of numbers a case, in the same order.
import sys

import numpy as np


def quat_left(q):
    """The matrix of left multiplication by q = (w, x, y, z)."""
    w, x, y, z = q
    return np.array([[w, -x, -y, -z], [x, w, -z, y], [y, z, w, -x], [z, -y, x, w]])


def qmul(a, b):
    return quat_left(a) @ np.asarray(b, dtype=float)


def rotation_of(q):
    """The usual rotation matrix of q (normalised first): column j is q e_j q*."""
    q = np.asarray(q, dtype=float)
    n = np.linalg.norm(q)
    if n == 0.0:
        return np.eye(3)
    q = q / n
    conj = q * np.array([1.0, -1.0, -1.0, -1.0])
    r = np.zeros((3, 3))
    for j in range(3):
        e = np.zeros(4)
        e[j + 1] = 1.0
        r[:, j] = qmul(qmul(q, e), conj)[1:]
    return r


def rodrigues(angle, axis):
    k = np.asarray(axis, dtype=float)
    k = k / np.linalg.norm(k)
    kx = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + np.sin(angle) * kx + (1.0 - np.cos(angle)) * (kx @ kx)


def gl_array(r):
    """The array OpenGL is handed for a rotation whose matrix, read column-major, is r's
    transpose: that is r itself, written row by row, in a 4 x 4 homogeneous matrix."""
    m = np.eye(4)
    m[:3, :3] = r
    return m.flatten()


def quat_from_matrix(r):
    """The unit quaternion (w >= 0) of a rotation matrix."""
    w = np.sqrt(max(0.0, 1.0 + np.trace(r))) / 2.0
    if w > 1e-6:
        return np.array([w, (r[2, 1] - r[1, 2]) / (4 * w), (r[0, 2] - r[2, 0]) / (4 * w), (r[1, 0] - r[0, 1]) / (4 * w)])
    # A half turn: the axis is an eigenvector of r for eigenvalue 1.
    values, vectors = np.linalg.eig(r)
    axis = np.real(vectors[:, np.argmin(np.abs(values - 1.0))])
    return np.array([0.0, *axis])


def run(op, v):
    if op == "matrix":  # quaternion w x y z -> its OpenGL array
        return gl_array(rotation_of(v[0:4]))
    if op == "turns":  # angle ax ay az ... -> OpenGL array of the turns composed left to right
        r = np.eye(3)
        for i in range(0, len(v), 4):
            r = r @ rodrigues(v[i], v[i + 1:i + 4])
        return gl_array(r)
    if op == "qmul":
        return qmul(v[0:4], v[4:8])
    if op == "qinv":
        q = np.asarray(v[0:4])
        return q * np.array([1.0, -1.0, -1.0, -1.0]) / np.dot(q, q)
    if op == "mmul":  # two column-major arrays -> their product, column-major
        a = np.asarray(v[0:16]).reshape(4, 4).T
        b = np.asarray(v[16:32]).reshape(4, 4).T
        return (a @ b).T.flatten()
    if op == "normal":  # p1 p2 p3 -> unit of (p3 - p1) x (p2 - p1)
        p1, p2, p3 = (np.asarray(v[i:i + 3]) for i in (0, 3, 6))
        n = np.cross(p3 - p1, p2 - p1)
        return n / np.linalg.norm(n)
    if op == "bisector":
        s = np.asarray(v[0:3]) + np.asarray(v[3:6])
        return s / np.linalg.norm(s)
    if op == "tiny":  # are all three below 1e-7 in single precision?
        f = np.abs(np.asarray(v[0:3], dtype=np.float32))
        return [1.0 if np.all(f < np.float32(1e-7)) else 0.0]
    if op == "radians":
        return [float(np.float32(np.deg2rad(v[0])))]
    if op == "drag":  # r x0 y0 x1 y1 on the sphere -> the turn carrying the second point to the first
        r = v[0]
        a = np.array([v[1], v[2], np.sqrt(r * r - v[1] ** 2 - v[2] ** 2)])
        b = np.array([v[3], v[4], np.sqrt(r * r - v[3] ** 2 - v[4] ** 2)])
        axis = np.cross(b, a)
        angle = np.arctan2(np.linalg.norm(axis), np.dot(a, b))
        axis = axis / np.linalg.norm(axis)
        return [np.cos(angle / 2), *(np.sin(angle / 2) * axis), angle]
    if op == "inverse_rotate":  # quaternion, point -> the point turned by the inverse rotation
        return rotation_of(v[0:4]).T @ np.asarray(v[4:7])
    if op == "axis_quaternion":  # OpenGL array (16) -> the unit quaternion whose array it is
        r = np.asarray(v[0:16]).reshape(4, 4)[:3, :3]
        return quat_from_matrix(r)
    raise ValueError("unknown operation " + op)


def main():
    with open(sys.argv[1], encoding="ascii") as cases:
        for line in cases:
            parts = line.split()
            if not parts:
                continue
            values = run(parts[0], [float(p) for p in parts[1:]])
            print(" ".join("%.12g" % float(x) for x in values))


main()
