#include "toolpath/LathePath.h"

#include "toolpath/ToolPath.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane
{

namespace
{
bool Sound(const DisplayRecord& r)
{
    const double v[] = {r.EndX,      r.EndY,      r.EndZ,      r.CentreX, r.CentreY,    r.CentreZ,
                        r.Normal[0], r.Normal[1], r.Normal[2], r.Turn,    r.ToolOffset, r.ToolLength};
    for (double d : v)
        if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
    return true;
}

void Colour(const double c[3])
{
    glColor3d(c[0], c[1], c[2]);
}

// An arc of a record drawn from (x, z) in the turning plane: as many points as its length asks,
// at least 20.
void DrawArc(const double startX, const double startZ, const DisplayRecord& r)
{
    const double s[3] = {startX, 0.0, startZ};
    DisplayRecord arc = r;
    arc.EndY = 0.0;
    arc.CentreY = 0.0;
    const double radius = std::hypot(startX - r.CentreX, startZ - r.CentreZ);
    const int steps = int(std::clamp(radius * 20.0, 20.0, 2000.0));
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
        if (!(m_Min[a] <= m_Max[a]) || !std::isfinite(m_Min[a]) || !std::isfinite(m_Max[a]))
            m_Min[a] = m_Max[a] = 0.0;
    }
    if (m_PathList) glDeleteLists(m_PathList, 1);
    m_PathList = glGenLists(1);
    if (!m_PathList) return;
    glNewList(m_PathList, GL_COMPILE);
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
            Colour(r.RapidMove ? m_In.Rapid : m_In.Feed);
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
            glBegin(GL_LINES);
            glVertex3d(prevZ, prevX, 0.0);
            glVertex3d(r.EndZ, r.EndX, 0.0);
            glEnd();
        }
        else
        {
            Colour(m_In.Arc);
            glBegin(GL_LINE_STRIP);
            glVertex3d(prevZ, prevX, 0.0);
            DrawArc(prevX, prevZ, r);
            glEnd();
        }
        prevX = r.EndX;
        prevZ = r.EndZ;
    }
    glEndList();
}

void LathePath::SetProjection()
{
    const double spanZ = std::fabs(m_Max[2] - m_Min[2]);
    const double centreZ = spanZ / 2.0 + m_Min[2];
    const double spanX = 2.0 * std::max(std::fabs(m_Max[0]), std::fabs(m_Min[0]));
    double span = spanZ > spanX ? spanZ : spanX;
    if (!(span > 0.0) || !std::isfinite(span)) span = 1.0;
    const double h = span / 2.0;
    double bottom = h / m_AspectY, top = -h / m_AspectY;
    if (m_In.ToolFlip) std::swap(bottom, top);
    glViewport(0, 0, int(m_Width), int(m_Height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(centreZ - h / m_AspectX, centreZ + h / m_AspectX, bottom, top, 999.0, -999.0);
    glScaled(m_Zoom, m_Zoom, m_Zoom);
    glTranslated(-m_Pan[0], -m_Pan[1], -m_Pan[2]);
    m_PanWait = false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_Saved.Capture();
    glDisable(GL_DEPTH_TEST);
}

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
        glClear(GL_COLOR_BUFFER_BIT);
        Colour(m_In.Arc);
        glBegin(GL_LINES);
        glVertex3d(-999.0, 0.0, 0.0);
        glVertex3d(999.0, 0.0, 0.0);
        glEnd();
        HighlightLine();
        Colour(m_In.Feed);
        if (m_PathList) glCallList(m_PathList);
    }
    if (m_In.RunState != 0 || !m_In.RingEmpty)
    {
        glColor3d(0.0, 1.0, 0.0);
        glLineWidth(2.0f);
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
        DrawArc(prev.EndX, prev.EndZ, r);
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
    char text[128];
    std::snprintf(text, sizeof text, "T:%d TDir:%d R:%.3f %s ", m_In.Tool, m_In.TipDirection, m_In.NoseRadius,
                  side);
    m_Header = text;
    glRasterPos2d(12, 18);
    PrintText(m_Header);
    m_LastTool = m_In.Tool;
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, int(m_Width), int(m_Height));
}

void LathePath::Update()
{
    m_Source.Read(m_In);
    if (!m_In.DisplayOn) return;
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
        m_LastShownLine = shown;
        if (m_In.Simulating || m_In.Generating) return;
        m_HighlightRequest = true;
        update();
    }
    if (m_In.RunState == 0 && m_In.RingEmpty)
    {
        m_ToolPos[0] = TraceX();
        m_ToolPos[1] = m_In.DisplayY;
        m_ToolPos[2] = m_In.DisplayZ;
    }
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
    if (ToolPath::s_ZoomMode) m_MouseMode = 3;
    if (ToolPath::s_PanMode) m_MouseMode = 1;
    if (!m_Dragging) return;
    if (m_MouseMode == 1)
    {
        if (m_PanWait || (std::abs(p.x() - m_LastMouse[0]) < 2 && std::abs(p.y() - m_LastMouse[1]) < 2))
            return;
        double from[3], to[3];
        if (m_Saved.UnProjectToPlane(m_LastMouse[0], m_LastMouse[1], from) &&
            m_Saved.UnProjectToPlane(p.x(), p.y(), to))
        {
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
    m_Zoom = ClampZoom(m_Zoom + int16_t(e->angleDelta().y()) * 0.01);
    update();
    e->accept();
}

void LathePath::focusInEvent(QFocusEvent* e)
{
    COpenGLView::focusInEvent(e);
    m_FocusGained = 2;
}

void LathePath::focusOutEvent(QFocusEvent* e)
{
    COpenGLView::focusOutEvent(e);
    ReleaseCurrent();
    m_FocusLost = true;
}

} // namespace corvane
