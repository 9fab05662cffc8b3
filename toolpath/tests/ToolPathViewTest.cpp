// The mill tool-path view drawn from a handful of records: moves in their colours where the
// camera puts them, the path's box on the job's box, the trail added without a redraw, the
// highlighted line, the status-only frame after a tool change, the tick's rebuild rules and the
// mouse. Every rendered image is saved in the scratch folder.

#include "ToolpathTestSupport.h"

#include "toolpath/ToolPath.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{
DisplayRecord Line(double x, double y, double z, bool rapid, int line)
{
    DisplayRecord r{};
    r.MoveKind = 1;
    r.EndX = x, r.EndY = y, r.EndZ = z;
    r.RapidMove = rapid;
    r.LineNumber = line;
    return r;
}

DisplayRecord ArcXY(double x, double y, double cx, double cy, double turn, int line)
{
    DisplayRecord r{};
    r.EndX = x, r.EndY = y;
    r.CentreX = cx, r.CentreY = cy;
    r.Normal[2] = 1.0;
    r.Turn = turn;
    r.LineNumber = line;
    return r;
}

// A small job: a rapid to the origin, a feed along Y = 0 to X100, a half circle (G3) about
// (100, 25) bulging to X125, a rapid back along Y = 50. Job box X 0..125, Y 0..50.
FakeToolPathSource Job()
{
    FakeToolPathSource s;
    s.In.FileLoaded = true;
    s.In.FileName = "job.tap";
    s.In.PathMin[0] = 0, s.In.PathMin[1] = 0, s.In.PathMin[2] = -1;
    s.In.PathMax[0] = 125, s.In.PathMax[1] = 50, s.In.PathMax[2] = 0;
    s.In.SoftMin[0] = -200, s.In.SoftMin[1] = -200, s.In.SoftMin[2] = -100;
    s.In.SoftMax[0] = 200, s.In.SoftMax[1] = 200, s.In.SoftMax[2] = 10;
    s.In.Compass3D = false;
    s.In.ToolPosition = false;
    s.In.Machine[0] = 60, s.In.Machine[1] = 40, s.In.Machine[2] = 0;
    s.In.Tool = 1;
    s.Recs = {Line(0, 0, 0, true, 1), Line(100, 0, 0, false, 2), ArcXY(100, 50, 100, 25, 1.0, 3),
              Line(0, 50, 0, true, 4)};
    return s;
}

// Where the camera puts a world point in the 800 x 600 view framing the box X x0..x1, Y y0..y1.
QPointF ProjectIn(double x, double y, double x0, double x1, double y0, double y1)
{
    return TopViewPixel(x, y, x0, x1, y0, y1, kViewWidth, kViewHeight);
}

// The job's box X 0..125, Y 0..50.
QPointF Project(double x, double y)
{
    return ProjectIn(x, y, 0, 125, 0, 50);
}

// True when a pixel within `reach` of the point has exactly the colour.
QRect BoxOf(const QImage& image, std::initializer_list<QRgb> colours)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (QRgb c : colours)
                if ((image.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

class ToolPathTest : public ::testing::Test
{
  protected:
    void SetUp() override { App(); }
    void TearDown() override { COpenGLView::ReleaseCurrent(); }

    // A view of the source at 800 x 600, ticked once so that its list and font are built.
    std::unique_ptr<ToolPath> MakeView(FakeToolPathSource& s)
    {
        auto view = std::make_unique<ToolPath>(s);
        view->OnSize(kViewWidth, kViewHeight);
        view->Update();
        return view;
    }
    static QImage Frame(ToolPath& view, const std::string& name)
    {
        EXPECT_TRUE(view.RenderFrame());
        QImage image = view.GrabRenderImage();
        SaveImage(image, name);
        return image;
    }
};
} // namespace

TEST_F(ToolPathTest, MovesAreDrawnInTheirColoursWhereTheCameraPutsThem)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    ASSERT_NE(view->PathList(), 0u);
    const QImage image = Frame(*view, "job_top_view");
    EXPECT_EQ(view->LastFrameKind(), 3);

    // A feed move solid in the feed colour, the arc's far point in the arc colour.
    EXPECT_TRUE(ColourNear(image, Project(50, 0), Rgb(s.In.Feed), 1));
    EXPECT_TRUE(ColourNear(image, Project(125, 25), Rgb(s.In.Arc), 1));
    // The rapid back along Y = 50 is stippled: along 40 pixels of it both the rapid colour and
    // gaps are found.
    int lit = 0, gaps = 0;
    const QPointF from = Project(20, 50);
    // The line may fall on either row beside the projected one, as compilers round the last bit.
    const int row = int(std::lround(from.y() - 0.5));
    for (int x = 0; x < 40; ++x)
    {
        bool rapid = false;
        for (int y = row - 1; y <= row + 1; ++y)
            rapid = rapid || (image.pixel(int(from.x()) + x, y) & 0xFFFFFF) == (Rgb(s.In.Rapid) & 0xFFFFFF);
        if (rapid)
            ++lit;
        else
            ++gaps;
    }
    EXPECT_GT(lit, 10);
    EXPECT_GT(gaps, 10);
    // Inside the job away from every move lies the faint stock plane; outside it, background.
    EXPECT_EQ(image.pixel(Project(30, 20).toPoint()) & 0xFFFFFF, qRgb(51, 51, 51) & 0xFFFFFF);
    EXPECT_EQ(image.pixel(Project(-10, -10).toPoint()) & 0xFFFFFF, 0u);

    // The path's own pixels span the projected job box within 2 pixels (with the tool far
    // away, so that its cross-hair in the arc colour leaves the window).
    s.In.Machine[0] = s.In.Machine[1] = 1000;
    const QRect box = BoxOf(Frame(*view, "job_tool_away"), {Rgb(s.In.Feed), Rgb(s.In.Arc)});
    const QPointF lo = Project(0, 0), hi = Project(125, 50);
    EXPECT_NEAR(box.left(), lo.x(), 2.0);
    EXPECT_NEAR(box.right(), hi.x(), 2.0);
    EXPECT_NEAR(box.top(), hi.y(), 2.0);
    EXPECT_NEAR(box.bottom(), lo.y(), 2.0);

    // The status strip shows the tool in the inverse of the background.
    bool text = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            text |= (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(text);
}

TEST_F(ToolPathTest, TrailGrowsWithoutRedrawingAndTheToolIsDrawnAtTheMachine)
{
    FakeToolPathSource s = Job();
    s.In.ToolPosition = true;
    auto view = MakeView(s);
    Frame(*view, "trail_start");
    // The machine runs: each frame only adds the new trail point to the kept picture.
    s.In.RunState = 1;
    s.In.RingEmpty = false;
    std::vector<QPointF> trail;
    for (int step = 0; step <= 10; ++step)
    {
        s.In.Machine[0] = 10.0 + 8.0 * step;
        s.In.Machine[1] = 5.0 + 3.0 * step;
        trail.push_back(Project(s.In.Machine[0], s.In.Machine[1]));
        view->RenderFrame();
        EXPECT_EQ(view->LastFrameKind(), 2) << step;
    }
    const QImage image = view->GrabRenderImage();
    SaveImage(image, "trail_run");
    // Green trail points at every sampled position (merged with the stock plane under them),
    // the path still there.
    const auto green = [&](QPointF at)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const QRgb p = image.pixel(int(at.x()) + dx, int(at.y()) + dy);
                if (qGreen(p) == 255 && qRed(p) < 100 && qBlue(p) < 100) return true;
            }
        return false;
    };
    for (std::size_t i = 0; i + 1 < trail.size(); ++i)
        EXPECT_TRUE(green(trail[i])) << i;
    EXPECT_TRUE(ColourNear(image, Project(50, 0), Rgb(s.In.Feed), 1));
    EXPECT_TRUE(ColourNear(image, Project(125, 25), Rgb(s.In.Arc), 1));
    // The tool cone stands at the machine position: lit pixels around the tool point.
    const QPointF tool = Project(90, 35);
    int ink = 0;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx)
        {
            const QRgb p = image.pixel(int(tool.x()) + dx, int(tool.y()) + dy) & 0xFFFFFF;
            if (p != 0 && p != (qRgb(51, 51, 51) & 0xFFFFFF) && p != (Rgb(s.In.Arc) & 0xFFFFFF)) ++ink;
        }
    EXPECT_GT(ink, 20);
    // A camera change while motion is queued redraws the whole picture.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    view->RenderFrame();
    EXPECT_EQ(view->LastFrameKind(), 3);
    // With the ring empty during a run the picture is kept and the trail goes on.
    s.In.RingEmpty = true;
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    view->RenderFrame();
    EXPECT_EQ(view->LastFrameKind(), 2);
}

TEST_F(ToolPathTest, HighlightedLineIsDrawnWhite)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    s.In.CurrentLine = 3; // the half circle
    s.Requested = 3;
    const QImage image = Frame(*view, "highlight_arc");
    EXPECT_TRUE(ColourNear(image, Project(125, 25), qRgb(255, 255, 255), 1));
    EXPECT_EQ(s.Requested, 0);
    // The first record and lines no record carries highlight nothing.
    for (int line : {1, 99})
    {
        s.In.CurrentLine = line;
        s.Requested = line;
        const QImage none = Frame(*view, "highlight_none_" + std::to_string(line));
        EXPECT_FALSE(ColourNear(none, Project(125, 25), qRgb(255, 255, 255), 1)) << line;
    }
}

TEST_F(ToolPathTest, ToolChangeRepaintsOnlyTheStatusStrip)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    const QImage before = Frame(*view, "tool_before");
    s.Repaint = false; // the first build's request, which the program's tick takes with the build
    s.In.Tool = 2;
    s.In.Machine[0] = 10; // a move the path picture must not show yet
    view->Update();
    EXPECT_TRUE(view->StatusOnlyRequested());
    const QImage after = Frame(*view, "tool_after");
    EXPECT_EQ(view->LastFrameKind(), 1);
    EXPECT_EQ(before.copy(0, 24, kViewWidth, kViewHeight - 24),
              after.copy(0, 24, kViewWidth, kViewHeight - 24));
    EXPECT_NE(before.copy(0, 0, kViewWidth, 24), after.copy(0, 0, kViewWidth, 24));
    EXPECT_EQ(view->LastTool(), 2);

    // A program loaded with a tool change in the same tick: the strip alone would leave the old
    // picture up for good, so the whole new path is drawn.
    s.In.FileName = "other.tap";
    s.Recs[1].EndY = 20; // the feed now runs to X100 Y20
    s.In.Tool = 3;
    view->Update();
    const QImage loaded = Frame(*view, "tool_and_program");
    EXPECT_EQ(view->LastFrameKind(), 3);
    EXPECT_TRUE(ColourNear(loaded, Project(50, 10), Rgb(s.In.Feed), 1));
    EXPECT_EQ(view->LastTool(), 3);
}

TEST_F(ToolPathTest, TickRules)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    const int builds = view->BuildCount();
    // Nothing new: the list is kept.
    view->Update();
    EXPECT_EQ(view->BuildCount(), builds);
    // A generation drops the list; when it ends the list comes back with the camera reset.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    s.In.Generating = true;
    view->Update();
    EXPECT_EQ(view->PathList(), 0u);
    s.In.Generating = false;
    view->Update();
    EXPECT_NE(view->PathList(), 0u);
    EXPECT_DOUBLE_EQ(view->Zoom(), 0.8);
    EXPECT_EQ(view->Ball().Rotation().GetW(), 1.0f);
    // A new program rebuilds.
    s.In.FileName = "other.tap";
    view->Update();
    EXPECT_GT(view->BuildCount(), builds + 1);
    // With the display switched off nothing is painted.
    const QImage shown = Frame(*view, "display_on");
    s.In.DisplayOn = false;
    s.In.Machine[0] = 5;
    view->Update();
    EXPECT_FALSE(view->RenderFrame());
    EXPECT_EQ(view->GrabRenderImage(), shown);
    // Switched on again, the whole picture is drawn as it stands, the trail anchored at the tool.
    s.In.DisplayOn = true;
    view->Update();
    EXPECT_TRUE(view->RenderFrame());
    EXPECT_EQ(view->LastFrameKind(), 3);
    EXPECT_DOUBLE_EQ(view->TrailPoint()[0], 5.0);
    // An add-on screen set coming during a run: the whole picture again, not a trail step.
    s.In.RunState = 1;
    s.In.RingEmpty = false;
    view->Update();
    view->RenderFrame();
    EXPECT_EQ(view->LastFrameKind(), 2);
    s.In.AddonMarker = 1;
    view->Update();
    view->RenderFrame();
    EXPECT_EQ(view->LastFrameKind(), 3);
    s.In.RunState = 0;
    s.In.RingEmpty = true;
    // A resize keeps the path and the text.
    view->OnSize(640, 480);
    EXPECT_NE(view->PathList(), 0u);
    const QImage resized = Frame(*view, "resized");
    EXPECT_NE(BoxOf(resized, {Rgb(s.In.Feed)}), QRect());
    EXPECT_NE(BoxOf(resized.copy(0, 0, 60, 24), {qRgb(255, 255, 255)}), QRect());
    // Sizes of nothing change nothing.
    view->OnSize(0, 0);
    EXPECT_EQ(view->ClientRect().size(), QSize(640, 480));
}

TEST_F(ToolPathTest, MouseTurnsPansAndZooms)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    view->resize(kViewWidth, kViewHeight);
    Frame(*view, "mouse_start");

    // A rotate drag turns the camera.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(480, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(480, 300));
    EXPECT_LT(view->Ball().Rotation().GetW(), 0.9999f);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300)); // back to the top view
    EXPECT_EQ(view->Ball().Rotation().GetW(), 1.0f);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300)); // the preset view
    EXPECT_NEAR(view->Ball().Rotation().GetW(), ToolPath::PresetView[0], 1e-6);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    Frame(*view, "mouse_top_again");

    // A pan moves once per drawn frame.
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(420, 300));
    const double afterOne = view->Pan()[0];
    QTest::mouseMove(view.get(), QPoint(440, 300));
    EXPECT_NE(afterOne, 0.0);
    EXPECT_EQ(view->Pan()[0], afterOne); // no frame since the last step
    view->RenderFrame();
    QTest::mouseMove(view.get(), QPoint(460, 300));
    EXPECT_LT(view->Pan()[0], afterOne); // dragged right: the camera moves left
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(460, 300));

    // Zoom: a shifted drag stops at 0.01, the wheel at 0.001.
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(400, 100));
    QTest::mouseMove(view.get(), QPoint(400, 500));
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(400, 500));
    EXPECT_DOUBLE_EQ(view->Zoom(), 0.01);
    QWheelEvent down(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, -12000), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &down);
    EXPECT_DOUBLE_EQ(view->Zoom(), 0.001);

    // While the machine runs, drags are ignored; the wheel and the double click still act.
    s.In.RunState = 1;
    view->RenderFrame();
    const float w = view->Ball().Rotation().GetW();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(480, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(480, 300));
    EXPECT_EQ(view->Ball().Rotation().GetW(), w);
    QWheelEvent up(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &up);
    EXPECT_NEAR(view->Zoom(), 0.121, 1e-9);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_NEAR(view->Ball().Rotation().GetW(), ToolPath::PresetView[0], 1e-6);

    // A motion-device plug-in runs the machine: the drags work during its run, and letting the
    // right button go ends the pan (a mouse moved afterwards pans no more).
    s.In.BuiltInDriver = false;
    view->RenderFrame();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(480, 300));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(480, 300));
    EXPECT_NE(view->Ball().Rotation().GetW(), ToolPath::PresetView[0]);
    const double before = view->Pan()[0];
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(420, 300));
    const double panned = view->Pan()[0];
    EXPECT_NE(panned, before);
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(420, 300));
    view->RenderFrame();
    QTest::mouseMove(view.get(), QPoint(460, 300));
    EXPECT_EQ(view->Pan()[0], panned);
}

// Arcs as the list builder and the highlight follow them.
TEST_F(ToolPathTest, PointsAlongArcs)
{
    FakeToolPathSource s = Job();
    auto view = MakeView(s);
    struct Case
    {
        const char* what;
        DisplayRecord start, arc;
        double midX, midY, midZ; // the point halfway
    };
    DisplayRecord xz{};
    xz.EndX = 0, xz.EndZ = 10, xz.CentreX = 0, xz.CentreZ = 0, xz.Normal[1] = 1.0, xz.Turn = 1.0;
    DisplayRecord spiral = ArcXY(-20, 0, 0, 0, 1.0, 2); // from radius 10 out to radius 20
    const Case cases[] = {
        {"full circle G3", Line(10, 0, 0, false, 1), ArcXY(10, 0, 0, 0, 1.0, 2), -10, 0, 0},
        {"full circle G2", Line(10, 0, 0, false, 1), ArcXY(10, 0, 0, 0, -1.0, 2), -10, 0, 0},
        {"quarter G2", Line(10, 0, 0, false, 1), ArcXY(0, -10, 0, 0, -1.0, 2),
         10 * std::cos(-std::numbers::pi / 4), 10 * std::sin(-std::numbers::pi / 4), 0},
        {"XZ plane", Line(10, 0, 0, false, 1), xz, 10 * std::cos(std::numbers::pi / 4), 0,
         10 * std::sin(std::numbers::pi / 4)},
        {"spiral", Line(10, 0, 0, false, 1), spiral, 0, 15, 0},
    };
    for (const Case& c : cases)
    {
        s.Recs = {c.start, c.arc};
        view->BuildPathList();
        const auto mid = view->PointOnRecord(1, 50, 100);
        EXPECT_NEAR(mid[0], c.midX, 1e-9) << c.what;
        EXPECT_NEAR(mid[1], c.midY, 1e-9) << c.what;
        EXPECT_NEAR(mid[2], c.midZ, 1e-9) << c.what;
        // A quarter of the way: G3 runs counter-clockwise, G2 clockwise.
        const auto quarter = view->PointOnRecord(1, 25, 100);
        if (std::string(c.what) == "full circle G3")
        {
            EXPECT_NEAR(quarter[1], 10, 1e-9);
        }
        if (std::string(c.what) == "full circle G2")
        {
            EXPECT_NEAR(quarter[1], -10, 1e-9);
        }
    }
}

TEST_F(ToolPathTest, BadRecordsAndEmptyListsDrawWhatIsSound)
{
    FakeToolPathSource s = Job();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    s.Recs.push_back(Line(nan, 0, 0, false, 5));
    s.Recs.push_back(ArcXY(inf, 0, 0, 0, 1.0, 6));
    s.Recs.push_back(Line(1e300, 0, 0, false, 7));
    auto view = MakeView(s);
    const QImage image = Frame(*view, "bad_records");
    EXPECT_TRUE(ColourNear(image, Project(125, 25), Rgb(s.In.Arc), 1));

    // A built list asks every view to redraw; a view with no file loaded builds nothing.
    s.Repaint = false;
    view->BuildPathList();
    EXPECT_TRUE(std::exchange(s.Repaint, false));

    // No records at all, and no file: a picture and no crash.
    s.Recs.clear();
    view->BuildPathList();
    Frame(*view, "no_records");
    s.In.FileLoaded = false;
    s.Repaint = false;
    view->BuildPathList();
    EXPECT_FALSE(s.Repaint);
    const QImage empty = Frame(*view, "no_file");
    EXPECT_EQ(BoxOf(empty.copy(0, 24, kViewWidth, kViewHeight - 24), {Rgb(s.In.Feed), Rgb(s.In.Arc)}),
              QRect());
}

namespace
{
// A machine that has digitised: points where the probe touched and where it found nothing.
struct DigitisedSource : FakeToolPathSource
{
    std::vector<ProbedPoints::Point> Hits, Misses;
    ProbedPoints Probed() override
    {
        ProbedPoints p;
        p.Hits = Hits;
        p.Misses = Misses;
        std::fill(p.Min, p.Min + 3, 9999.0);
        std::fill(p.Max, p.Max + 3, -9999.0);
        for (const auto* list : {&Hits, &Misses})
            for (const ProbedPoints::Point& q : *list)
                for (int a = 0; a < 3; ++a)
                    p.Min[a] = std::min(p.Min[a], q[a]), p.Max[a] = std::max(p.Max[a], q[a]);
        return p;
    }
};

} // namespace

// A digitising run's points take the path's place: those that touched in the enhance colour,
// the misses in grey, framed by their own box, with their count and rate in the strip.
TEST_F(ToolPathTest, DigitisedPointsAreShownInsteadOfThePath)
{
    DigitisedSource s;
    static_cast<FakeToolPathSource&>(s) = Job();
    for (int x = 0; x <= 40; x += 10)
        for (int y = 0; y <= 20; y += 10)
            s.Hits.push_back({double(x), double(y), -1.0 - 0.1 * x, 0, 0, 0});
    s.Misses = {{5, 5, -5, 0, 0, 0}, {35, 15, -5, 0, 0, 0}};
    s.In.RunSeconds = 90;
    auto view = MakeView(s);
    const QImage image = Frame(*view, "digitised");
    EXPECT_EQ(view->LastFrameKind(), 4);
    const auto at = [](double x, double y) { return ProjectIn(x, y, 0, 40, 0, 20); };
    for (double x : {10.0, 20.0, 30.0})
        EXPECT_GT(CountNear(image, at(x, 10), qRgb(255, 255, 0)), 0) << x;
    EXPECT_GT(CountNear(image, at(5, 5), qRgb(77, 77, 77)), 0);
    EXPECT_GT(CountNear(image, at(35, 15), qRgb(77, 77, 77)), 0);
    EXPECT_EQ(CountNear(image, at(15, 5), qRgb(255, 255, 0)), 0);
    // The box of the points, dotted, along its bottom edge; no move of the program anywhere.
    int dots = 0;
    for (int x = int(at(12, 0).x()); x < int(at(28, 0).x()); ++x)
        dots += CountNear(image, QPointF(x, at(0, 0).y()), qRgb(255, 255, 0)) > 0 ? 1 : 0;
    EXPECT_GT(dots, 10);
    EXPECT_EQ(BoxOf(image, {Rgb(s.In.Feed), Rgb(s.In.Arc)}), QRect());
    EXPECT_EQ(view->PointsText(), "Points:17  --- 680 Per Hour");
    EXPECT_NE(InkBox(image.copy(0, 0, 300, 24), qRgb(0, 0, 0)), QRect());
    // Points with no run time behind them have no rate yet.
    s.In.RunSeconds = 0;
    Frame(*view, "digitised_no_clock");
    EXPECT_EQ(view->PointsText(), "Points:17  --- 0 Per Hour");

    // The points go (a program is loaded): the path is drawn again.
    s.Hits.clear();
    s.Misses.clear();
    s.In.FileName = "next.tap";
    view->Update();
    const QImage path = Frame(*view, "after_digitised");
    EXPECT_TRUE(ColourNear(path, Project(50, 0), Rgb(s.In.Feed), 1));
}

// With formula axes on, the path is drawn where the machine goes: X doubled puts the feed up
// X40 at X80; the highlighted line too. Switching them is enough for the view to draw anew.
TEST_F(ToolPathTest, FormulaAxesDrawThePathWhereTheMachineGoes)
{
    FakeToolPathSource s = Job();
    s.Recs = {Line(0, 0, 0, true, 1), Line(40, 0, 0, false, 2), Line(40, 20, 0, false, 3)};
    s.In.PathMin[0] = s.In.PathMin[1] = 0;
    s.In.PathMax[0] = 40, s.In.PathMax[1] = 20;
    s.In.Machine[0] = s.In.Machine[1] = 1000; // the cross-hair out of the picture
    auto view = MakeView(s);
    const QImage plain = Frame(*view, "formula_off");
    EXPECT_TRUE(ColourNear(plain, ProjectIn(40, 10, 0, 40, 0, 20), Rgb(s.In.Feed), 1));

    s.In.FormulaAxesOn = true;
    s.In.AxisFormulas[0] = "x*2";
    const int builds = view->BuildCount();
    view->Update();
    EXPECT_EQ(view->BuildCount(), builds + 1);
    s.In.CurrentLine = 2;
    s.Requested = 2;
    const QImage doubled = Frame(*view, "formula_x_doubled");
    const auto at = [](double x, double y) { return ProjectIn(x, y, 0, 80, 0, 20); };
    EXPECT_TRUE(ColourNear(doubled, at(80, 10), Rgb(s.In.Feed), 1));
    EXPECT_FALSE(ColourNear(doubled, at(40, 10), Rgb(s.In.Feed), 2));
    EXPECT_TRUE(ColourNear(doubled, at(60, 0), qRgb(255, 255, 255), 1)); // line 2, X0 to X80
    // A formula that fails leaves the points as programmed.
    s.In.AxisFormulas[0] = "x/0";
    view->Update();
    const QImage failed = Frame(*view, "formula_failed");
    EXPECT_TRUE(ColourNear(failed, ProjectIn(40, 10, 0, 40, 0, 20), Rgb(s.In.Feed), 1));
}
