/*
 * Draws a turning program in the Z-X plane, Z across the window, as lines and optionally as a
 * shaded solid. Update polls the source, rebuilds the GL lists when the file or its completeness
 * changes, and asks for frames; RenderFrame draws the whole picture or adds the next piece of the
 * tool's trace to it. The solid takes two stages: BuildPathList has the cuts recorded with radius
 * as depth, then a full frame reads the depth buffer back into an outline and revolves it. The
 * methods share the snapshot m_In, and the GL lists need a current context.
 */
#include "toolpath/LathePath.h"

#include "platform/core/NumberText.h"

#include "toolpath/Math3D.h"
#include "toolpath/ToolPath.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <numbers>
#include <vector>

namespace corvane
{

namespace
{
// Keeps damaged records out of the drawing. The finite test has to stand beside the limit, because
// a NaN compares false with 1e6 and would pass it.
bool Sound(const DisplayRecord& r)
{
    const double v[] = {r.EndX,      r.EndY,      r.EndZ,      r.CentreX, r.CentreY,    r.CentreZ,
                        r.Normal[0], r.Normal[1], r.Normal[2], r.Turn,    r.ToolOffset, r.ToolLength};
    for (double d : v)
        if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
    return true;
}

// The points of an arc of a record drawn from (x, z) in the turning plane: as many as its size
// asks, at least 20.
int ArcSteps(const double startX, const double startZ, const DisplayRecord& r)
{
    const double radius = std::hypot(startX - r.CentreX, startZ - r.CentreZ);
    // Radius 0.5 asks for 10 steps and gets 20, radius 5 gets 100, and radius 150 asks for 3000
    // but gets 2000.
    return int(std::clamp(radius * 20.0, 20.0, 2000.0));
}

// An arc of a record drawn from (x, z) in the turning plane.
void DrawArc(const double startX, const double startZ, const DisplayRecord& r)
{
    const double s[3] = {startX, 0.0, startZ};
    // Works on a copy flattened to Y 0. The caller has already opened a line strip and given the
    // start point, so the division begins at k = 1.
    DisplayRecord arc = r;
    arc.EndY = 0.0;
    arc.CentreY = 0.0;
    const int steps = ArcSteps(startX, startZ, r);
    for (int k = 1; k <= steps; ++k)
    {
        const auto p = ArcPoint(s, arc, double(k) / steps);
        glVertex3d(p[2], p[0], 0.0);
    }
}
} // namespace

LathePath::LathePath(ToolPathSource& source, QWidget* parent) : COpenGLView(parent), m_Source(source)
{
    setObjectName("LathePath");
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
}

LathePath::LathePath(std::unique_ptr<ToolPathSource> source, QWidget* parent) : LathePath(*source, parent)
{
    m_OwnedSource = std::move(source);
}

double LathePath::ClampZoom(double zoom)
{
    if (zoom <= 0.3) return 0.3;
    if (zoom > 10.0) return 10.0;
    return zoom;
}

void LathePath::RebuildIfComplete()
{
    if (m_In.ListComplete) BuildPathList();
}

void LathePath::OnSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    // The image is kept even in both directions.
    width += width & 1;
    height += height & 1;
    COpenGLView::OnSize(width, height);
    m_Source.Read(m_In);
    RebuildIfComplete();
    m_Width = width;
    m_Height = height;
    m_AspectX = m_AspectY = 1.0;
    // The shorter side keeps aspect 1. At 800 by 400, m_AspectX is 0.5 and SetProjection doubles
    // the Z range, so a unit is as long across as it is up.
    if (height < width) m_AspectX = double(height) / width;
    if (width < height) m_AspectY = double(width) / height;
    m_Zoom = 0.8;
}

void LathePath::OnShowWindow()
{
    m_Source.Read(m_In);
    m_ToolPos[0] = m_In.DisplayX;
    m_ToolPos[1] = m_In.DisplayY;
    m_ToolPos[2] = m_In.DisplayZ;
}

void LathePath::BuildPathList()
{
    m_Source.Read(m_In);
    const auto records = m_Source.Records();
    if (!MakeCurrent()) return;
    for (int a = 0; a < 3; ++a)
    {
        m_Min[a] = m_In.PathMin[a] + m_In.RecordedOffset[a];
        m_Max[a] = m_In.PathMax[a] + m_In.RecordedOffset[a];
        // Written as a negated <= so that NaN fails it too. A minimum of 9999 over a maximum of
        // -9999 becomes a zero range, for which SetProjection has a fallback span.
        if (!(m_Min[a] <= m_Max[a]) || !std::isfinite(m_Min[a]) || !std::isfinite(m_Max[a]))
            m_Min[a] = m_Max[a] = 0.0;
    }
    if (m_PathList) glDeleteLists(m_PathList, 1);
    m_PathList = glGenLists(1);
    if (!m_PathList) return;
    glNewList(m_PathList, GL_COMPILE);
    // The visitor runs while the list is compiled, so the colours in m_In stay fixed in the list
    // until the next build.
    WalkRecords(records,
                [this](const DisplayRecord& r, double prevX, double prevZ)
                {
                    if (r.MoveKind != 0)
                    {
                        glColor3dv(r.RapidMove ? m_In.Rapid : m_In.Feed);
                        glBegin(GL_LINES);
                        glVertex3d(prevZ, prevX, 0.0);
                        glVertex3d(r.EndZ, r.EndX, 0.0);
                        glEnd();
                    }
                    else
                    {
                        glColor3dv(m_In.Arc);
                        glBegin(GL_LINE_STRIP);
                        glVertex3d(prevZ, prevX, 0.0);
                        DrawArc(prevX, prevZ, r);
                        glEnd();
                    }
                });
    glEndList();
    // The outline is read back in the next full frame.
    m_ProfileBuilt = false;
    if (m_In.ShowSolid) BuildProfileList(records);
}

// Calls visit with each sound record and the point it starts from; the path and the outline share
// this walk and so agree on where moves begin. The first straight move starts at its own end plus
// its offsets: with zero offsets it is a point, not a line from X0 Z0. Unsound records are skipped
// and leave the start point as it was. m_LastOffsets ends at the last straight move's offsets,
// which RenderFrame compares with the live ones.
template <class Visit> void LathePath::WalkRecords(std::span<const DisplayRecord> records, Visit visit)
{
    double prevX = 0.0, prevZ = 0.0;
    if (!records.empty() && Sound(records[0]))
    {
        prevX = records[0].EndX + records[0].ToolOffset;
        prevZ = records[0].EndZ + records[0].ToolLength;
    }
    bool firstStraight = true;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const DisplayRecord& r = records[i];
        if (!Sound(r)) continue;
        if (r.MoveKind != 0)
        {
            if (firstStraight)
            {
                prevX = r.EndX + r.ToolOffset;
                prevZ = r.EndZ + r.ToolLength;
                m_LastOffsets[0] = r.ToolOffset;
                m_LastOffsets[1] = r.ToolLength;
                firstStraight = false;
            }
            else if (r.ToolOffset != m_LastOffsets[0] || r.ToolLength != m_LastOffsets[1])
            {
                // A new tool: the move starts where the last one ended, in the new tool's terms.
                prevX = records[i - 1].EndX - r.ToolOffset;
                prevZ = records[i - 1].EndZ - r.ToolLength;
                m_LastOffsets[0] = r.ToolOffset;
                m_LastOffsets[1] = r.ToolLength;
            }
        }
        visit(r, prevX, prevZ);
        prevX = r.EndX;
        prevZ = r.EndZ;
    }
}

void LathePath::BuildProfileList(std::span<const DisplayRecord> records)
{
    // The walk below calls raise at once, not when the list is played, so both limits are final
    // before ProfilePass uses them as the stock's radius and its end in Z.
    m_FeedRadiusMax = 0.1;
    m_FeedZMax = -9999.0;
    if (m_ProfileList) glDeleteLists(m_ProfileList, 1);
    m_ProfileList = glGenLists(1);
    if (!m_ProfileList) return;
    // Every point lies on the spindle axis row with its radius as depth: the depth test keeps
    // the smallest radius cut at each Z.
    double rapidEnd[2] = {-50.0, -50.0}; // X, Z
    const auto raise = [this](double x, double z)
    {
        m_FeedRadiusMax = std::max(m_FeedRadiusMax, x);
        m_FeedZMax = std::max(m_FeedZMax, z);
    };
    glNewList(m_ProfileList, GL_COMPILE);
    WalkRecords(records,
                [&](const DisplayRecord& r, double prevX, double prevZ)
                {
                    if (r.MoveKind != 0)
                    {
                        if (r.RapidMove)
                        {
                            // A rapid leaves no line in the outline, but its end is remembered:
                            // the next straight feed counts it toward the limits, so the stock
                            // reaches out to where that cut started.
                            rapidEnd[0] = r.EndX;
                            rapidEnd[1] = r.EndZ;
                            return;
                        }
                        glBegin(GL_LINES);
                        glVertex3d(prevZ, 0.0, prevX);
                        glVertex3d(r.EndZ, 0.0, r.EndX);
                        glEnd();
                        raise(r.EndX, r.EndZ);
                        raise(rapidEnd[0], rapidEnd[1]);
                        return;
                    }
                    const double s3[3] = {prevX, 0.0, prevZ};
                    DisplayRecord arc = r;
                    arc.EndY = 0.0;
                    arc.CentreY = 0.0;
                    const int steps = ArcSteps(prevX, prevZ, r);
                    glBegin(GL_LINE_STRIP);
                    glVertex3d(prevZ, 0.0, prevX);
                    for (int k = 1; k <= steps; ++k)
                    {
                        const auto p = ArcPoint(s3, arc, double(k) / steps);
                        glVertex3d(p[2], 0.0, p[0]);
                        raise(p[0], p[2]);
                    }
                    glEnd();
                });
    glEndList();
}

void LathePath::AppendProfile(float z, float radius)
{
    m_ProfileZ.push_back(z);
    m_ProfileR.push_back(radius);
}

void LathePath::ProfilePass()
{
    // Set before the early returns, so a pass that fails is not tried again in every frame;
    // BuildPathList clears it.
    m_ProfileBuilt = true;
    m_ProfileZ.clear();
    m_ProfileR.clear();
    // A pass that finds no outline leaves no solid of an earlier one behind.
    if (m_SolidList) glDeleteLists(m_SolidList, 1);
    m_SolidList = 0;
    const int width = int(m_Width), height = int(m_Height);
    if (width < 3 || height < 1 || !m_ProfileList) return;
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // The stock is a line at the largest radius across the whole width. Depth grows with radius
    // here, so under GL_LESS a cut at 12 replaces stock at 20 in its own columns, and columns
    // without a cut keep 20.
    glBegin(GL_LINES);
    glVertex3d(-999.0, 0.0, m_FeedRadiusMax);
    glVertex3d(999.0, 0.0, m_FeedRadiusMax);
    glEnd();
    glCallList(m_ProfileList);
    glFinish();

    // The lowest row of the middle column that holds a depth is the spindle axis row.
    std::vector<float> depth(std::size_t(std::max(width, height)), 1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, 0, 1, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    int row = -1;
    for (int y = 0; y < height; ++y)
        if (depth[std::size_t(y)] != 1.0f)
        {
            row = y;
            break;
        }
    glDisable(GL_DEPTH_TEST);
    if (row < 0) return;
    glReadPixels(0, row, width, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    std::vector<float> colR(static_cast<std::size_t>(width)), colZ(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c)
    {
        double w[3] = {};
        // Turns a column back into program units: w[0] is Z and w[2] the radius, matching the
        // vertex order in BuildProfileList. This relies on m_Saved holding the matrices the pass
        // was drawn under.
        if (!m_Saved.UnProject(c, row, depth[std::size_t(c)], w)) return;
        colR[std::size_t(c)] = float(w[2]);
        colZ[std::size_t(c)] = float(w[0]);
    }

    // Thin the columns into the outline; a change of radius more than a pixel after the last
    // one keeps its shoulder square.
    const float zLimit = float(m_FeedZMax);
    AppendProfile(colZ[0], colR[0]);
    // The scan starts from the first column's radius: from any other start the first column
    // would cut a groove down to that radius at the window's edge.
    float lastRadius = colR[0], anchorZ = colZ[0];
    const float dz = std::fabs(colZ[1] - colZ[2]);
    int end = width;
    for (int c = 1; c < width; ++c)
    {
        const std::size_t i = std::size_t(c);
        // Columns run towards larger Z, and the stock ends one column short of the largest Z
        // reached. end is at least 1, so the index e - 1 below is in range.
        if (colZ[i] >= zLimit - dz)
        {
            AppendProfile(colZ[i - 1], colR[i - 1]);
            end = c;
            break;
        }
        // Compared with the last radius kept, not with the last column, so a taper too slight to
        // show between neighbours still adds up to a new point.
        if (std::fabs(colR[i] - lastRadius) > 0.001f)
        {
            // With columns 0.1 apart, a last change at Z-15 and the radius falling from 20 to 12
            // at Z-10, this adds (-10, 20) and the call below adds (-10, 12): a square shoulder
            // instead of a cone from Z-15 to Z-10.
            if (std::fabs(anchorZ - colZ[i]) > dz) AppendProfile(colZ[i], lastRadius);
            anchorZ = colZ[i];
            AppendProfile(colZ[i], colR[i]);
            lastRadius = colR[i];
        }
    }
    // Closed at the axis; a scan that ran off the window closes at its last column.
    const std::size_t e = std::size_t(std::min(end, width - 1));
    // The end closes at 0.01 rather than 0, so the last ring keeps a width and its triangles an
    // area. If the last radius kept is 0 or less, its point is moved to the end column; otherwise
    // a closing point is added unless the outline already ends in one.
    const float floorRadius = 0.01f;
    if (m_ProfileZ.size() == 1 || colZ[e] >= zLimit)
        AppendProfile(colZ[e - 1], floorRadius);
    else if (lastRadius <= 0.0f)
    {
        m_ProfileZ.back() = colZ[e];
        m_ProfileR.back() = floorRadius;
    }
    if (m_ProfileR.back() != floorRadius) AppendProfile(colZ[e], floorRadius);
    BuildSolidList();
}

void LathePath::BuildSolidList()
{
    // One ring of 180 points, 2 degrees apart, for each outline point, stored flat: point 5 of
    // ring 2 begins at (2 * 180 + 5) * 3 = 1095.
    constexpr int Around = 180;
    const std::size_t count = m_ProfileZ.size();
    std::vector<float> v(count * Around * 3);
    const auto at = [&v](std::size_t i, int j) { return &v[(i * Around + std::size_t(j)) * 3]; };
    for (std::size_t i = 0; i < count; ++i)
    {
        const float r = m_ProfileR[i] == 0.0f ? 0.01f : m_ProfileR[i];
        for (int j = 0; j < Around; ++j)
        {
            const double a = j * 2.0 * std::numbers::pi / Around;
            float* p = at(i, j);
            p[0] = m_ProfileZ[i];
            p[1] = float(std::sin(a) * r);
            p[2] = float(std::cos(a) * r);
        }
    }
    if (m_SolidList) glDeleteLists(m_SolidList, 1);
    m_SolidList = glGenLists(1);
    if (!m_SolidList) return;
    const auto triangle = [](const float* a, const float* b, const float* c)
    {
        // A triangle of no area (two outline points alike) adds nothing to the surface.
        Vector3 n = TriangleNormal(a, b, c);
        if (!std::isfinite(n.X()) || !std::isfinite(n.Y()) || !std::isfinite(n.Z())) return;
        glNormal3f(n.X(), n.Y(), -n.Z());
        glVertex3fv(a);
        glVertex3fv(b);
        glVertex3fv(c);
    };
    glNewList(m_SolidList, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    // Written as i + 1 < count because count - 1 would wrap round on an empty outline. Each gap
    // between two rings takes 360 triangles, and k joins point 179 back to point 0.
    for (std::size_t i = 0; i + 1 < count; ++i)
        for (int j = 0; j < Around; ++j)
        {
            const int k = (j + 1) % Around;
            triangle(at(i + 1, k), at(i + 1, j), at(i, j));
            triangle(at(i, j), at(i, k), at(i + 1, k));
        }
    glEnd();
    glEndList();
}

void LathePath::DrawSolid()
{
    const GLfloat pos0[] = {1, 1, -1, 0}, pos1[] = {-1, -1, 1, 0};
    const GLfloat grey[] = {0.5f, 0.5f, 0.5f, 1.0f}, spec[] = {0.5f, 0.5f, 0.5f, 0.0f},
                  ambient[] = {0.3f, 0.3f, 0.3f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, pos0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT0, GL_SPECULAR, spec);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT1, GL_POSITION, pos1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT1, GL_SPECULAR, spec);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glEnable(GL_LIGHT1);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    const GLfloat blue[] = {0, 0, 1, 1}, white[] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, blue);
    glMaterialfv(GL_FRONT, GL_SPECULAR, white);
    glMaterialf(GL_FRONT, GL_SHININESS, 25.0f);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearDepth(1.0);
    // The outline pass may have left its depths in the buffer, and they would hide parts of the
    // solid.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    glColor3dv(m_In.Material);
    glPushMatrix();
    glCallList(m_SolidList);
    glPopMatrix();
    // Lighting and the depth test go off again so that the path list, drawn next, keeps its own
    // colours and lies over the solid.
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

void LathePath::SetProjection()
{
    const double spanZ = std::fabs(m_Max[2] - m_Min[2]);
    const double centreZ = spanZ / 2.0 + m_Min[2];
    // X counts on both sides of the axis, so X0 to X25 spans 50. With Z-80 to Z0 the span becomes
    // 80, and an 800 by 400 window shows Z-120 to Z40 before zoom and pan.
    const double spanX = 2.0 * std::max(std::fabs(m_Max[0]), std::fabs(m_Min[0]));
    double span = spanZ > spanX ? spanZ : spanX;
    if (!(span > 0.0) || !std::isfinite(span)) span = 1.0;
    const double h = span / 2.0;
    // With bottom positive and top negative, positive X points down the window; ToolFlip turns it
    // up.
    double bottom = h / m_AspectY, top = -h / m_AspectY;
    if (m_In.ToolFlip) std::swap(bottom, top);
    glViewport(0, 0, int(m_Width), int(m_Height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near and far are given in reverse so that a greater third coordinate lands deeper, which the
    // outline pass relies on to keep the smallest radius.
    glOrtho(centreZ - h / m_AspectX, centreZ + h / m_AspectX, bottom, top, 999.0, -999.0);
    glScaled(m_Zoom, m_Zoom, m_Zoom);
    glTranslated(-m_Pan[0], -m_Pan[1], -m_Pan[2]);
    m_PanWait = false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Captured before DrawHeader replaces the projection: the outline pass and mouse panning use
    // it to turn pixels back into program units.
    m_Saved.Capture();
    glDisable(GL_DEPTH_TEST);
}

// A full frame clears the picture and redraws it, which takes a loaded file that is not being
// generated, or a highlight request. Otherwise the old picture is left standing and a trace
// segment may be added. m_FullRedraw goes back to true at the end, so a repaint from elsewhere is
// full and Update has to clear the flag for each partial frame.
bool LathePath::RenderFrame()
{
    m_Source.Read(m_In);
    if (!m_In.DisplayOn || m_Width <= 0.0 || !MakeCurrent()) return false;
    SetProjection();
    glClearColor(float(m_In.Back[0]), float(m_In.Back[1]), float(m_In.Back[2]), 0.0f);
    if (!m_LastLoaded) glClear(GL_COLOR_BUFFER_BIT);
    if (((m_FullRedraw || m_FocusLost || m_FocusGained > 0) && m_In.FileLoaded && !m_In.Generating) ||
        m_HighlightRequest)
    {
        m_HighlightRequest = false;
        m_FocusLost = false;
        if (m_FocusGained > 0) --m_FocusGained;
        // Has to come before the colour clear, because the outline pass draws its lines into the
        // colour buffer too.
        if (m_In.ShowSolid && !m_ProfileBuilt) ProfilePass();
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3dv(m_In.Arc);
        glBegin(GL_LINES);
        glVertex3d(-999.0, 0.0, 0.0);
        glVertex3d(999.0, 0.0, 0.0);
        glEnd();
        HighlightLine();
        if (m_In.ShowSolid && m_ProfileBuilt && m_SolidList) DrawSolid();
        glColor3dv(m_In.Feed);
        if (m_PathList) glCallList(m_PathList);
    }
    if (m_In.RunState != 0 || !m_In.RingEmpty)
    {
        glColor3d(0.0, 1.0, 0.0);
        glLineWidth(2.0f);
        // Changed offsets shift the readout without the tool having moved, so the trace starts
        // anew here and no false stroke is drawn.
        if (m_In.ToolXOffset != m_LastOffsets[0] || m_In.ToolZOffset != m_LastOffsets[1])
        {
            m_ToolPos[0] = TraceX();
            m_ToolPos[1] = m_In.DisplayY;
            m_ToolPos[2] = m_In.DisplayZ;
        }
        glBegin(GL_LINES);
        glVertex3d(m_ToolPos[2], m_ToolPos[0], m_ToolPos[1]);
        glVertex3d(m_In.DisplayZ, TraceX(), m_In.DisplayY);
        glEnd();
        m_ToolPos[0] = TraceX();
        m_ToolPos[1] = m_In.DisplayY;
        m_ToolPos[2] = m_In.DisplayZ;
        m_LastOffsets[0] = m_In.ToolXOffset;
        m_LastOffsets[1] = m_In.ToolZOffset;
        glLineWidth(1.0f);
    }
    DrawHeader();
    glFlush();
    m_FullRedraw = true;
    return true;
}

void LathePath::OnDraw(QPainter& dc)
{
    RenderFrame();
    COpenGLView::OnDraw(dc);
}

void LathePath::HighlightLine()
{
    if (m_In.RotatedPath || m_In.RunState != 0) return;
    const auto records = m_Source.Records();
    const int i = m_Source.FirstRecordOfLine(m_In.CurrentLine);
    if (i < 1 || std::size_t(i) >= records.size()) return;
    const DisplayRecord& prev = records[std::size_t(i) - 1];
    const DisplayRecord& r = records[std::size_t(i)];
    if (!Sound(prev) || !Sound(r)) return;
    glLoadIdentity();
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(2.5f);
    glColor3d(1.0, 1.0, 1.0);
    glBegin(GL_LINE_STRIP);
    glVertex3d(prev.EndZ, prev.EndX, 0.0);
    if (r.MoveKind != 0)
        glVertex3d(r.EndZ, r.EndX, 0.0);
    else
    {
        // The arc as the machine cuts it: the preview planner's points, at most 5000 steps;
        // a source without a planner has the arc divided here.
        const double start[6] = {prev.EndX, prev.EndY, prev.EndZ, prev.EndA, prev.EndB, prev.EndC};
        std::vector<std::array<double, 4>> points;
        // This call stands between glBegin and glEnd, so the source must not change GL state in
        // it. True with no points leaves the start vertex alone in the strip, which draws nothing.
        if (m_Source.TraceArc(start, r, 5000, points))
        {
            for (const auto& p : points)
                glVertex3d(p[2], p[0], 0.0);
        }
        else
            DrawArc(prev.EndX, prev.EndZ, r);
    }
    glEnd();
    glLineWidth(1.0f);
}

void LathePath::DrawHeader()
{
    glViewport(0, int(m_Height) - 24, int(m_Width), 24);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, m_Width, 25.0, 0.0, 9999.0, -9999.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 0, -1);
    glDisable(GL_DEPTH_TEST);
    glColor3d(std::fabs(1.0 - m_In.Back[0]), std::fabs(1.0 - m_In.Back[1]), std::fabs(1.0 - m_In.Back[2]));
    const char* side = m_In.CompSide == 0 ? " " : m_In.CompSide == 2 ? "- Left" : "- Right";
    // The radius in the C locale's notation whatever the user's locale.
    m_Header = "T:" + std::to_string(m_In.Tool) + " TDir:" + std::to_string(m_In.TipDirection) +
               " R:" + platform::FormatFixed(m_In.NoseRadius, 3) + " " + side + " ";
    // The raster position takes on the colour current at this moment, so the colour has to be set
    // before it.
    glRasterPos2d(12, 18);
    PrintText(m_Header);
    m_LastTool = m_In.Tool;
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, int(m_Width), int(m_Height));
}

void LathePath::Update()
{
    m_Source.Read(m_In);
    // Switched off, the view neither refreshes nor draws; on again, it draws the whole picture.
    if (!m_In.DisplayOn)
    {
        m_DisplayWasOff = true;
        return;
    }
    if (std::exchange(m_DisplayWasOff, false))
    {
        m_FullRedraw = true;
        update();
    }
    if (!HasContext() && width() > 0 && height() > 0 && ClientRect().size() != size())
        OnSize(width(), height());
    if (FontListBase() == 0 && HasContext())
    {
        RebuildIfComplete();
        m_FullRedraw = true;
        update();
        CreateBitmapFont("Arial", 18, true, false);
    }
    bool repaint = m_Source.TakeRepaintRequest();
    if (m_In.Tool != m_LastTool || m_In.TipDirection != m_LastTip)
    {
        m_LastTool = m_In.Tool;
        m_LastTip = m_In.TipDirection;
        repaint = true;
    }
    if (repaint) update();
    const int shown = m_Source.RequestedLine();
    if (shown != m_LastShownLine && m_In.RunState == 0)
    {
        // Recorded before the return, so a line asked for while simulating or generating is
        // dropped, not shown later. A line asked for during a run is not recorded and can still be
        // taken up once the run ends.
        m_LastShownLine = shown;
        if (m_In.Simulating || m_In.Generating) return;
        m_HighlightRequest = true;
        update();
    }
    // While idle the trace start follows the tool, so a jog between runs is not drawn as a stroke
    // when the next run begins.
    if (m_In.RunState == 0 && m_In.RingEmpty)
    {
        m_ToolPos[0] = TraceX();
        m_ToolPos[1] = m_In.DisplayY;
        m_ToolPos[2] = m_In.DisplayZ;
    }
    // If a file loads before its list is complete, this runs once for the file and again when
    // ListComplete turns true; the second time builds the path. The return keeps the partial
    // redraw below from cancelling the full one.
    if (m_In.FileLoaded != m_LastLoaded || m_In.FileName != m_LastFile || m_In.ListComplete != m_LastComplete)
    {
        m_LastLoaded = m_In.FileLoaded;
        m_LastFile = m_In.FileName;
        m_LastComplete = m_In.ListComplete;
        m_Pan[0] = m_Pan[1] = 0.0;
        m_Zoom = 0.8;
        RebuildIfComplete();
        m_FullRedraw = true;
        update();
        return;
    }
    if (m_In.CurrentLine != 0 || m_In.RunState != 0 || !m_In.RingEmpty)
    {
        m_FullRedraw = false;
        update();
    }
    ReleaseCurrent();
}

// ---- mouse

void LathePath::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
    {
        if (m_In.RunState != 0) return;
        // Mode 3 zooms and mode 1 pans, as mouseMoveEvent reads them. The left button is ignored
        // during a run.
        m_MouseMode = 3;
    }
    else if (e->button() == Qt::RightButton)
        m_MouseMode = 1;
    else
        return;
    m_LastMouse[0] = p.x();
    m_LastMouse[1] = p.y();
    m_Dragging = true;
    update();
}

void LathePath::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_In.ZoomMode) m_MouseMode = 3;
    if (m_In.PanMode) m_MouseMode = 1;
    if (!m_Dragging) return;
    if (m_MouseMode == 1)
    {
        // Waits until SetProjection has applied the last step. m_LastMouse is left alone
        // meanwhile, so the skipped travel becomes part of the next step.
        if (m_PanWait || (std::abs(p.x() - m_LastMouse[0]) < 2 && std::abs(p.y() - m_LastMouse[1]) < 2))
            return;
        double from[3], to[3];
        if (m_Saved.UnProjectToPlane(m_LastMouse[0], m_LastMouse[1], from) &&
            m_Saved.UnProjectToPlane(p.x(), p.y(), to))
        {
            // Subtracted because SetProjection translates by -m_Pan: dragging 5 units towards
            // larger Z takes 5 from m_Pan[0], and the picture follows the pointer.
            for (int a = 0; a < 3; ++a)
                m_Pan[a] -= to[a] - from[a];
            m_PanWait = true;
        }
        m_LastMouse[0] = p.x();
        m_LastMouse[1] = p.y();
        update();
    }
    else if (m_MouseMode == 3)
    {
        m_Zoom = ClampZoom(m_Zoom + (m_LastMouse[1] - p.y()) * 0.01);
        m_LastMouse[0] = p.x();
        m_LastMouse[1] = p.y();
        update();
    }
    else
        m_Dragging = false;
}

void LathePath::mouseReleaseEvent(QMouseEvent* e)
{
    m_Dragging = false;
    if (e->button() == Qt::LeftButton) update();
}

void LathePath::mouseDoubleClickEvent(QMouseEvent*)
{
    m_Zoom = 0.8;
    std::fill(m_Pan, m_Pan + 3, 0.0);
    m_Dragging = false;
    RebuildIfComplete();
    update();
}

void LathePath::wheelEvent(QWheelEvent* e)
{
    // A wheel notch normally reports 120, so one notch from 0.8 gives 2.0 and one the other way
    // stops at 0.3.
    m_Zoom = ClampZoom(m_Zoom + int16_t(e->angleDelta().y()) * 0.01);
    update();
    e->accept();
}

void LathePath::focusInEvent(QFocusEvent* e)
{
    COpenGLView::focusInEvent(e);
    // RenderFrame counts this down, so the next two frames that can be full are.
    m_FocusGained = 2;
}

void LathePath::focusOutEvent(QFocusEvent* e)
{
    COpenGLView::focusOutEvent(e);
    ReleaseCurrent();
    m_FocusLost = true;
}

} // namespace corvane
