#pragma once
// ToolPath: the tool-path view of mill screens. It compiles the loaded program's display list
// into one OpenGL list (rapids stippled in the rapid colour, feeds in the feed colour, arcs in
// the arc colour), frames it with an orthographic camera the operator turns, pans and zooms with
// the mouse, and while the machine moves adds only the new piece of the green trail to the
// picture it keeps, instead of replaying the list. Over the path it draws the job box, the
// cross-hair and plumb line at the tool, the stock plane, the tool cone, the axis compass and
// the status strip.
//
// The engine tick calls Update, which decides when the list is rebuilt and when to repaint;
// a paint renders the frame (RenderFrame) and presents it.

#include "toolpath/OpenGLView.h"
#include "toolpath/ToolPathSource.h"
#include "toolpath/Trackball.h"

#include <array>
#include <memory>
#include <string>

struct GLUquadric;

namespace corvane
{

// The point a fraction f along an arc record that starts at s: the radius moves from the
// start's to the end's (spirals are followed), the angle by the record's sweep, the coordinate
// along the normal in a straight line. The plane follows the normal (XY, XZ or YZ).
std::array<double, 3> ArcPoint(const double s[3], const DisplayRecord& r, double f);

class ToolPath : public COpenGLView
{
    Q_OBJECT

  public:
    // The oblique view a double click turns to, and the one for rotary jobs (w, x, y, z).
    static constexpr float PresetView[4] = {0.90347511f, 0.37415916f, -0.12745994f, -0.16580369f};
    static constexpr float PresetRotaryView[4] = {0.80818909f, 0.38486394f, 0.23834048f, 0.37669992f};

    explicit ToolPath(ToolPathSource& source, QWidget* parent = nullptr);
    // A view that owns its source (the screens make one per view).
    explicit ToolPath(std::unique_ptr<ToolPathSource> source, QWidget* parent = nullptr);
    ~ToolPath() override;

    void OnSize(int width, int height) override;
    // The engine tick: rebuilds the list and repaints when the machine asks for it.
    void Update();
    // The trail restarts at the machine position (the view's page was shown).
    void OnShowWindow();

    void BuildPathList();
    // Renders a frame into the render image; false when nothing was drawn (homing, display off).
    bool RenderFrame();
    void OnDraw(QPainter& dc) override;
    // The next frame redraws the whole picture (as a camera change asks).
    void RequestFullRedraw() { m_FullRedraw = true; }

    // The point at step k of n along record i (a line or an arc, spirals followed).
    std::array<double, 3> PointOnRecord(int i, int k, int n);
    // With formula axes on, the six values become where the formulas send them; false (and the
    // values kept) when a formula fails. Off, the values stay as they are.
    bool ApplyFormulaAxes(double v[6]) const;
    // Turns a point about the rotation axis for a rotary job (angle in radians).
    void WrapRotary(double angle, double p[3]) const;
    void GrowExtents(double x, double y, double z);
    void ResetExtents();
    void ResetRotation();
    // The world point under a window pixel on the plane Z = 0 (from the last frame's matrices);
    // false when the matrices give no such point.
    bool UnProjectMouse(int x, int y, double out[3]) const;

    // -- state the tests and the screen read
    unsigned PathList() const { return m_PathList; }
    double Zoom() const { return m_Zoom; }
    const double* Pan() const { return m_Pan; }
    const double* ExtentsMin() const { return m_Min; }
    const double* ExtentsMax() const { return m_Max; }
    double Span() const { return m_Span; }
    const double* ViewCentre() const { return m_ViewCentre; }
    const double* BoxCentre() const { return m_BoxCentre; }
    double AspectX() const { return m_AspectX; }
    double AspectY() const { return m_AspectY; }
    Trackball& Ball() { return m_Trackball; }
    bool FullRedrawRequested() const { return m_FullRedraw; }
    bool StatusOnlyRequested() const { return m_StatusOnly; }
    int LastTool() const { return m_LastTool; }
    const double* TrailPoint() const { return m_Trail; }
    // What the last RenderFrame did: 0 nothing, 1 status strip only, 2 trail step, 3 full redraw,
    // 4 the digitised points.
    int LastFrameKind() const { return m_LastFrameKind; }
    // The count and rate the last frame of digitised points printed.
    const std::string& PointsText() const { return m_PointsText; }
    // How many times the list was built (tests tell a rebuild from a kept list).
    int BuildCount() const { return m_BuildCount; }
    static bool s_ShiftDown;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    // The point at step k of n from the running point to the end of `r` (a line, or an arc
    // about its centre).
    std::array<double, 3> PointAlong(const DisplayRecord& r, int k, int n) const;
    // With formula axes on, the record's end where the machine goes: the formulas take the
    // point the motion planner takes (the program's point with the tool offsets, without the
    // work offsets a mill's records hold, which the slot writer adds after them). An arc is
    // drawn from the end before it to this end about its own centre, as the planner turns it.
    DisplayRecord WhereTheMachineGoes(const DisplayRecord& r) const;
    // What to add to a record's point for the point the motion planner takes.
    std::array<double, 3> ToPlannerPoint(const DisplayRecord& r) const;
    // The formula axes are as the path list was built with.
    bool SameFormulas() const;
    void SetCamera(bool save);
    void DrawBoxes();
    void HighlightLine();
    void DrawTool();
    void DrawCompass();
    void DrawStatusText();
    // The status strip along the top, in the inverse of the background; and back to the view.
    void BeginStatusStrip();
    void EndStatusStrip();
    // The points of a digitising run in their own box, and their count and rate in the strip.
    bool DrawPointCloud(const ProbedPoints& probed);
    bool JogFollow();
    void ToolPoint(double t[3]) const;
    void CopyShift();
    void Repaint() { update(); }
    bool DragsBlocked() const { return m_In.BuiltInDriver && m_In.RunState != 0; }
    const DisplayRecord& Record(int i) const;

    std::unique_ptr<ToolPathSource> m_OwnedSource;
    ToolPathSource& m_Source;
    ToolPathInputs m_In;
    std::span<const DisplayRecord> m_Records;
    GLUquadric* m_Quadric = nullptr;
    Trackball m_Trackball;

    unsigned m_PathList = 0;
    double m_Run[3] = {};
    double m_Min[3] = {}, m_Max[3] = {}, m_Size[3] = {};
    double m_BoxCentre[3] = {}, m_ViewCentre[2] = {};
    double m_Span = 1.0;
    double m_ViewShift[6] = {};
    int m_RotationAxis = 0;
    bool m_FullRedraw = false;

    double m_Zoom = 0.8;
    double m_Pan[3] = {};
    double m_AspectX = 1.0, m_AspectY = 1.0;
    double m_Width = 0.0, m_Height = 0.0;
    SavedMatrices m_Saved;
    bool m_PanStepLock = false;
    double m_Trail[3] = {};
    double m_TrailA = 0.0;
    bool m_StatusOnly = false;
    int m_LastTool = 0;
    double m_LastA = 0.0;
    bool m_LastASeen = false;

    std::string m_FileName;
    int m_MouseMode = 2;
    bool m_Dragging = false;
    int m_LastMouse[2] = {};
    double m_Grab[3] = {};

    // Values seen at earlier ticks.
    int m_SeenRequestedLine = 0;
    bool m_Marked = false; // the list asked for a line: the current line is drawn white
    bool m_SeenBoundaries = false;
    double m_JogSeen[4] = {};
    bool m_JogSeenValid = false;
    int m_LastFrameKind = 0;
    int m_BuildCount = 0;
    bool m_DisplayWasOff = false;
    std::string m_PointsText;
    int m_AddonSeen = 0;
    bool m_AddonSeenValid = false;
    bool m_SoftLimitsTaken = false;
    bool m_BuiltFormulasOn = false;
    std::string m_BuiltFormulas[6];
};

} // namespace corvane
