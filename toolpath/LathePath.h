#pragma once
// LathePath: the tool-path view of lathe screens, a flat view of the turning plane. Machine Z
// runs across the window and X (the radius) down it (up with "ToolFlip"). It draws the loaded
// program from the display list in the move colours, the spindle axis, the current line in
// white, a green trace of the tool while the machine moves, and a header strip with the tool's
// data ("T:%d TDir:%d R:%.3f %s "). The mouse zooms (left drag, wheel) and pans (right drag).
// A machine point (X, Y, Z) is drawn at x = Z, y = X.

#include "toolpath/OpenGLView.h"
#include "toolpath/ToolPathSource.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane
{

class LathePath : public COpenGLView
{
    Q_OBJECT

  public:
    explicit LathePath(ToolPathSource& source, QWidget* parent = nullptr);
    explicit LathePath(std::unique_ptr<ToolPathSource> source, QWidget* parent = nullptr);

    void OnSize(int width, int height) override;
    void Update();
    void OnShowWindow();
    void BuildPathList();
    // Renders a frame into the render image; false with the display off or no context.
    bool RenderFrame();
    void OnDraw(QPainter& dc) override;

    unsigned PathList() const { return m_PathList; }
    double Zoom() const { return m_Zoom; }
    const double* Pan() const { return m_Pan; }
    // The header text as the last frame printed it.
    const std::string& HeaderText() const { return m_Header; }
    bool FullRedrawRequested() const { return m_FullRedraw; }

    // The turned part ("ShowSolid"): the outline as (Z, radius) points, first point first, as
    // the last profile pass found it, and the lists that draw it (0 = none).
    const std::vector<float>& ProfileZ() const { return m_ProfileZ; }
    const std::vector<float>& ProfileRadius() const { return m_ProfileR; }
    bool ProfileBuilt() const { return m_ProfileBuilt; }
    unsigned ProfileList() const { return m_ProfileList; }
    unsigned SolidList() const { return m_SolidList; }

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void SetProjection();
    void HighlightLine();
    void DrawHeader();
    void RebuildIfComplete();
    // The turned solid: the list that draws the cutting moves with the radius as depth, the pass
    // that reads the outline back from the depth buffer, and the revolved surface.
    void BuildProfileList(std::span<const DisplayRecord> records);
    void ProfilePass();
    void BuildSolidList();
    void DrawSolid();
    void AppendProfile(float z, float radius);
    // Walks the records as the path list draws them: visit(record, start X, start Z) for each
    // sound record, with the start moved for a new tool's offsets.
    template <class Visit> void WalkRecords(std::span<const DisplayRecord> records, Visit visit);
    double TraceX() const { return m_In.DiameterMode ? m_In.DisplayX / 2.0 : m_In.DisplayX; }
    static double ClampZoom(double zoom);

    std::unique_ptr<ToolPathSource> m_OwnedSource;
    ToolPathSource& m_Source;
    ToolPathInputs m_In;

    unsigned m_PathList = 0;
    double m_Min[3] = {}, m_Max[3] = {};
    double m_Zoom = 0.8;
    double m_Pan[3] = {};
    double m_Width = 0.0, m_Height = 0.0;
    double m_AspectX = 1.0, m_AspectY = 1.0;
    SavedMatrices m_Saved;
    int m_LastMouse[2] = {};
    bool m_Dragging = false;
    int m_MouseMode = 1;
    bool m_PanWait = false;
    bool m_FullRedraw = true;
    bool m_FocusLost = false;
    int m_FocusGained = 2;
    bool m_HighlightRequest = false;
    bool m_DisplayWasOff = false;
    int m_LastShownLine = 0;
    bool m_LastLoaded = false;
    std::string m_LastFile;
    bool m_LastComplete = false;
    int m_LastTool = -1, m_LastTip = -1;
    double m_ToolPos[3] = {};
    double m_LastOffsets[2] = {};
    std::string m_Header;

    unsigned m_ProfileList = 0, m_SolidList = 0;
    bool m_ProfileBuilt = false;
    double m_FeedRadiusMax = 0.1, m_FeedZMax = -9999.0;
    std::vector<float> m_ProfileZ, m_ProfileR;
};

} // namespace corvane
