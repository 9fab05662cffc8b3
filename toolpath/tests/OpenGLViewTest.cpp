// The OpenGL view base: what is drawn comes back the right way up and in the right colours, the
// accumulation image merges and copies back, lists and fonts outlive a resize, and sizes that no
// context can serve are told and retried. Every rendered image is saved in the scratch folder.

#include "ToolpathTestSupport.h"

#include "toolpath/Trackball.h"

#include "platform/core/MessageBox.h"

#include <GL/osmesa.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;

class ViewTest : public ::testing::Test
{
  protected:
    void SetUp() override { App(); }
    void TearDown() override { COpenGLView::ReleaseCurrent(); }
};

void ClearTo(float r, float g, float b)
{
    glClearColor(r, g, b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Compiles a list that fills the pixel rectangle in yellow.
GLuint YellowSquareList(int x0, int y0, int x1, int y1)
{
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    FillRect(x0, y0, x1, y1, 1, 1, 0);
    glEndList();
    return list;
}

// The frame as the view presents it. (The views here are sized by their size handler alone;
// asking Qt to grab such a widget would first hand it Qt's own idea of its size.)
QImage Shown(COpenGLView& view)
{
    QImage target(view.ClientRect().size(), QImage::Format_RGB32);
    target.fill(Qt::magenta);
    QPainter painter(&target);
    view.OnDraw(painter);
    return target;
}

// The middle of the pixels that differ from black.
QPointF InkCentre(const QImage& image)
{
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
            {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
    return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}
} // namespace

// A scene drawn in OpenGL's coordinates (y upwards) reaches the window with its top row on
// top, red as red and blue as blue, and the image's words stay opaque.
TEST_F(ViewTest, DrawnSceneIsPresentedTheRightWayUp)
{
    COpenGLView view;
    view.resize(64, 48);
    view.show();
    ASSERT_TRUE(view.HasContext());
    EXPECT_EQ(view.ClientRect(), QRect(0, 0, 64, 48));
    EXPECT_DOUBLE_EQ(view.Aspect(), 64.0 / 48.0);

    SetUpPixelProjection(view);
    ClearTo(0, 0, 0.5f);
    FillRect(0, 32, 16, 48, 1, 0, 0); // top left
    FillRect(48, 0, 64, 16, 0, 1, 0); // bottom right
    glColor3f(1, 1, 1);
    glBegin(GL_POINTS);
    glVertex2f(20.5f, 47.5f); // the top row
    glEnd();

    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    SaveImage(shown, "view_presented");
    const QImage render = view.GrabRenderImage();
    SaveImage(render, "view_render_image");
    for (const QImage* image : {&shown, &render})
    {
        EXPECT_EQ(image->pixel(8, 8), Red);
        EXPECT_EQ(image->pixel(56, 40), Green);
        EXPECT_EQ(image->pixel(20, 0), White);
        EXPECT_EQ(image->pixel(21, 0), qRgb(0, 0, 128));
        EXPECT_EQ(image->pixel(32, 24), qRgb(0, 0, 128));
    }
    // The colour buffer is cleared with alpha 0, yet the words Qt paints from stay 0xFF......
    const auto* words = reinterpret_cast<const uint32_t*>(render.constBits());
    EXPECT_EQ(words[0] & 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(words[64 * 24 + 32] & 0xFF000000u, 0xFF000000u);
}

// A trail step: the new piece is ORed with the accumulated picture, the result copied back, and
// OpenGL keeps drawing on top of the merged picture after MakeCurrent.
TEST_F(ViewTest, MergeOrsTheAccumulatedPictureAndSaveCopiesItBack)
{
    COpenGLView view;
    view.OnSize(64, 48);
    SetUpPixelProjection(view);
    ClearTo(0, 0, 0);
    FillRect(0, 0, 32, 48, 1, 0, 0);
    view.SaveRenderImage();
    view.ClearRenderImage();
    FillRect(16, 0, 48, 48, 0, 1, 0);
    view.MergeSavedImage();
    view.SaveRenderImage();
    ASSERT_TRUE(view.MakeCurrent());
    FillRect(56, 0, 64, 48, 0, 0, 1);

    const QImage shown = Shown(view);
    SaveImage(shown, "view_merged");
    const QImage saved = view.GrabSavedImage();
    SaveImage(saved, "view_saved_after_merge");
    struct Column
    {
        int X;
        QRgb Shown, Saved;
    };
    for (const Column& c : {Column{8, Red, Red}, Column{24, Yellow, Yellow}, Column{40, Green, Green},
                            Column{52, Black, Black}, Column{60, Blue, Black}})
    {
        EXPECT_EQ(shown.pixel(c.X, 20), c.Shown) << "x " << c.X;
        EXPECT_EQ(saved.pixel(c.X, 20), c.Saved) << "x " << c.X;
    }

    // A frame that clears everything takes OpenGL's picture, not the merged one.
    view.MergeSavedImage();
    ASSERT_TRUE(view.MakeCurrent(COpenGLView::PendingPicture::Discard));
    ClearTo(0, 0, 1);
    EXPECT_EQ(Shown(view).pixel(8, 20), Blue);

    // Cleared while another view draws, the image is black and OpenGL takes it from there.
    COpenGLView other;
    other.OnSize(8, 8);
    view.ClearRenderImage();
    EXPECT_EQ(Shown(view).pixel(24, 20), Black);
    SetUpPixelProjection(view);
    FillRect(0, 0, 4, 4, 1, 1, 1);
    const QImage cleared = Shown(view);
    SaveImage(cleared, "view_cleared_then_drawn");
    EXPECT_EQ(cleared.pixel(24, 20), Black);
    EXPECT_EQ(cleared.pixel(2, 46), White);
}

// The context outlives a resize: a list compiled before it still draws, the font list base
// still names the glyphs, and the viewport covers the new image.
TEST_F(ViewTest, ResizeKeepsListsAndFont)
{
    COpenGLView view;
    view.OnSize(64, 48);
    SetUpPixelProjection(view);
    const GLuint list = YellowSquareList(0, 0, 8, 8);
    view.CreateBitmapFont("Arial", 18, true, false);
    const unsigned base = view.FontListBase();
    ASSERT_GT(base, 0u);

    view.OnSize(100, 80);
    ASSERT_TRUE(view.HasContext());
    EXPECT_EQ(view.FontListBase(), base);
    SetUpPixelProjection(view);
    ClearTo(0, 0, 0);
    glCallList(list);
    FillRect(92, 72, 100, 80, 0, 0, 1);
    glColor3f(1, 1, 1);
    glRasterPos2i(10, 40);
    view.PrintText("Tool:7");

    const QImage shown = Shown(view);
    SaveImage(shown, "view_after_resize");
    EXPECT_EQ(shown.pixel(4, 76), Yellow);
    EXPECT_EQ(shown.pixel(96, 4), Blue);
    const QRect text = InkBox(shown.copy(0, 10, 90, 50), Black).translated(0, 10);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_GE(text.left(), 9);
    EXPECT_LE(text.bottom(), 40);
}

// Glyphs come upright from their baseline, advance the raster position, and bytes past the 128
// glyphs call no other list.
TEST_F(ViewTest, FontListsDrawText)
{
    COpenGLView view;
    view.OnSize(200, 60);
    view.CreateBitmapFont("Arial", 18, true, false);
    ASSERT_GT(view.FontListBase(), 0u);

    SetUpPixelProjection(view);
    ClearTo(0, 0, 0);
    glColor3f(1, 1, 1);
    glRasterPos2i(10, 20);
    view.PrintText("T");
    const QImage letter = Shown(view);
    SaveImage(letter, "font_letter_T");
    const QRect t = InkBox(letter, Black);
    ASSERT_FALSE(t.isEmpty());
    auto inkIn = [&](int row)
    {
        int n = 0;
        for (int x = t.left(); x <= t.right(); ++x)
            n += (letter.pixel(x, row) & 0xFFFFFF) != 0;
        return n;
    };
    EXPECT_GT(inkIn(t.top()), 2 * inkIn(t.bottom())) << "the bar of the T is on top";
    EXPECT_EQ(t.bottom(), 60 - 20 - 1) << "the T stands on the baseline";

    ClearTo(0, 0, 0);
    glColor3f(1, 1, 1);
    glRasterPos2i(10, 20);
    view.PrintText("Tool:7");
    float raster[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    const QImage line = Shown(view);
    SaveImage(line, "font_tool_line");
    const QRect ink = InkBox(line, Black);
    const float advance = raster[0] - 10.0f;
    EXPECT_GT(advance, 30.0f);
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 10 + int(advance) + 1);
    EXPECT_GT(ink.width(), 0.8 * advance);
    EXPECT_GE(ink.height(), 10);
    EXPECT_LE(ink.height(), 18);

    // A list that happens to sit at base + 200 is not called for the byte 200.
    glNewList(view.FontListBase() + 200, GL_COMPILE);
    FillRect(0, 0, 200, 60, 1, 0, 0);
    glEndList();
    ClearTo(0, 0, 0);
    glRasterPos2i(10, 20);
    view.PrintText("\xC8");
    EXPECT_TRUE(InkBox(Shown(view), Black).isEmpty());
}

// Sizes of 0 change nothing; a view that never had a size draws nothing and does not fail; a
// window of 8000 x 8000 renders like any other.
TEST_F(ViewTest, ZeroAndHugeSizes)
{
    COpenGLView unsized;
    unsized.resize(40, 30);
    EXPECT_FALSE(unsized.MakeCurrent());
    unsized.CreateBitmapFont("Arial", 18, true, false);
    EXPECT_EQ(unsized.FontListBase(), 0u);
    unsized.PrintText("Tool:1");
    unsized.MergeSavedImage();
    unsized.SaveRenderImage();
    unsized.ClearRenderImage();
    QPixmap target(40, 30);
    {
        QPainter painter(&target);
        unsized.OnDraw(painter);
    }
    SaveImage(target.toImage(), "view_never_sized");
    EXPECT_EQ(target.toImage().pixel(20, 15), Black);

    COpenGLView view;
    view.OnSize(64, 48);
    SetUpPixelProjection(view);
    const GLuint list = YellowSquareList(0, 0, 64, 48);
    ClearTo(1, 0, 0);
    for (auto [w, h] : {std::pair{0, 0}, {0, 48}, {64, 0}})
    {
        view.OnSize(w, h);
        EXPECT_EQ(view.ClientRect(), QRect(0, 0, 64, 48)) << w << " x " << h;
        EXPECT_TRUE(view.HasContext());
        EXPECT_EQ(view.GrabRenderImage().pixel(10, 10), Red) << w << " x " << h;
    }
    ASSERT_TRUE(view.MakeCurrent());
    glCallList(list);
    const QImage kept = view.GrabRenderImage();
    SaveImage(kept, "view_after_zero_sizes");
    EXPECT_EQ(kept.pixel(10, 10), Yellow);

    COpenGLView huge;
    huge.OnSize(8000, 8000);
    ASSERT_TRUE(huge.HasContext());
    SetUpPixelProjection(huge);
    ClearTo(0, 0, 0);
    FillRect(7990, 7990, 8000, 8000, 0, 1, 0);
    FillRect(0, 0, 10, 10, 1, 0, 0);
    huge.SaveRenderImage();
    huge.MergeSavedImage();
    const QImage image = huge.GrabRenderImage();
    EXPECT_EQ(image.pixel(7995, 5), Green);
    EXPECT_EQ(image.pixel(5, 7995), Red);
    EXPECT_EQ(image.pixel(4000, 4000), Black);
    SaveImage(image.scaled(800, 800), "view_8000_scaled_to_800");
}

// A size no context can serve is told once per size, leaves no context current, and the next
// size that can be served brings the view back with its lists.
TEST_F(ViewTest, ContextThatCannotBeMadeIsRetriedAtTheNextSize)
{
    platform::ScriptedResponder responder;
    COpenGLView view;
    view.OnSize(32, 32);
    SetUpPixelProjection(view);
    const GLuint list = YellowSquareList(0, 0, 8, 8);
    view.CreateBitmapFont("Arial", 18, false, false);
    const unsigned base = view.FontListBase();

    view.OnSize(100000, 16);
    EXPECT_EQ(responder.Texts(), std::vector<std::string>{"Context call failed in OpenGL"});
    EXPECT_FALSE(view.HasContext());
    EXPECT_FALSE(view.MakeCurrent());
    EXPECT_EQ(OSMesaGetCurrentContext(), nullptr);
    EXPECT_EQ(glGenLists(1), 0u) << "no OpenGL call reaches a context";
    EXPECT_EQ(view.FontListBase(), base) << "the font lists stay in the kept context";
    view.CreateBitmapFont("Arial", 18, false, false);
    EXPECT_EQ(view.FontListBase(), 0u);
    view.MergeSavedImage();
    QPixmap target(64, 16);
    {
        QPainter painter(&target);
        view.OnDraw(painter);
    }
    SaveImage(target.toImage(), "view_without_context");

    view.OnSize(64, 48);
    EXPECT_EQ(responder.Texts().size(), 1u);
    ASSERT_TRUE(view.HasContext());
    view.CreateBitmapFont("Arial", 18, false, false);
    EXPECT_NE(view.FontListBase(), 0u);
    SetUpPixelProjection(view);
    ClearTo(0, 0, 0);
    glCallList(list);
    const QImage shown = Shown(view);
    SaveImage(shown, "view_after_retry");
    EXPECT_EQ(shown.pixel(4, 44), Yellow);
}

// Each view has a context of its own; switching finishes what the other drew into its image.
TEST_F(ViewTest, TwoViewsEachOwnTheirContext)
{
    COpenGLView a;
    COpenGLView b;
    a.OnSize(16, 16);
    b.OnSize(16, 16);
    SetUpPixelProjection(a);
    const GLuint list = YellowSquareList(0, 0, 16, 16);
    ClearTo(1, 0, 0);
    SetUpPixelProjection(b);
    EXPECT_FALSE(glIsList(list)) << "a's list is not b's";
    ClearTo(0, 1, 0);
    const QImage imageA = a.GrabRenderImage();
    const QImage imageB = b.GrabRenderImage();
    SaveImage(imageA, "two_views_a");
    SaveImage(imageB, "two_views_b");
    EXPECT_EQ(imageA.pixel(8, 8), Red);
    EXPECT_EQ(imageB.pixel(8, 8), Green);
    ASSERT_TRUE(a.MakeCurrent());
    EXPECT_TRUE(glIsList(list));
}

// A window point becomes the world point under it on z = 0; a view that cannot be inverted or
// that looks along the plane gives none, so a pan step can be skipped.
TEST_F(ViewTest, WindowPointsUnProjectOntoThePlane)
{
    COpenGLView view;
    view.OnSize(100, 80);
    SetUpOrtho(view, -5, 5, -4, 4, -10, 10);
    glRotatef(30, 0, 0, 1);
    SavedMatrices saved;
    saved.Capture();
    EXPECT_EQ(saved.Viewport[2], 100);

    struct Row
    {
        double X, Y;   // window pixel, y downwards
        double WX, WY; // before the 30 degree turn of the model
    };
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    for (const Row& row : {Row{50, 40, 0, 0}, Row{0, 0, -5, 4}, Row{100, 80, 5, -4}})
    {
        double p[3];
        ASSERT_TRUE(saved.UnProjectToPlane(row.X, row.Y, p));
        // The model is turned by 30 degrees: the world point is the eye point turned back.
        EXPECT_NEAR(p[0], c * row.WX + s * row.WY, 1e-6);
        EXPECT_NEAR(p[1], -s * row.WX + c * row.WY, 1e-6);
        EXPECT_EQ(p[2], 0.0);
    }

    glLoadIdentity();
    glRotatef(90, 1, 0, 0); // looking along the plane z = 0
    saved.Capture();
    double p[3];
    EXPECT_FALSE(saved.UnProjectToPlane(50, 40, p));
    SavedMatrices degenerate = saved;
    std::fill(std::begin(degenerate.Projection), std::end(degenerate.Projection), 0.0);
    EXPECT_FALSE(degenerate.UnProjectToPlane(50, 40, p));
}

// The trackball's matrix turns the drawn scene by the inverse of its rotation: a point drawn
// after ApplyRotation lands where numpy's inverse rotation puts it.
TEST_F(ViewTest, ApplyRotationMovesAPointByTheInverseRotation)
{
    Trackball dragged(0.8f);
    dragged.SetWindowSize(200, 100);
    const int from[2] = {100, 50}, to[2] = {110, 50};
    dragged.BeginDrag(from);
    dragged.Drag(to);
    const UnitQuaternion rotations[] = {UnitQuaternion(std::numbers::pi_v<float> / 2, ZAxis),
                                        dragged.Rotation(), UnitQuaternion(DegToRad(40), Vector3(1, 2, 3))};
    const double point[3] = {1.0, 0.5, 0.25};
    std::vector<std::string> cases;
    for (const UnitQuaternion& q : rotations)
        cases.push_back(
            Case("inverse_rotate", {q.GetW(), q.GetX(), q.GetY(), q.GetZ(), point[0], point[1], point[2]}));
    const auto expected = NumpyReference(cases);
    ASSERT_EQ(expected.size(), std::size(rotations));

    COpenGLView view;
    view.OnSize(200, 200);
    for (std::size_t i = 0; i < std::size(rotations); ++i)
    {
        SetUpOrtho(view, -2, 2, -2, 2, -5, 5);
        Trackball ball(0.8f, rotations[i]);
        ball.ApplyRotation();
        ClearTo(0, 0, 0);
        glPointSize(3);
        glColor3f(1, 1, 1);
        glBegin(GL_POINTS);
        glVertex3dv(point);
        glEnd();
        const QImage image = Shown(view);
        SaveImage(image, "apply_rotation_" + std::to_string(i));
        const QPointF ink = InkCentre(image);
        const QPointF wanted((expected[i][0] + 2) / 4 * 200, 200 - (expected[i][1] + 2) / 4 * 200);
        EXPECT_NEAR(ink.x(), wanted.x(), 1.0) << "rotation " << i;
        EXPECT_NEAR(ink.y(), wanted.y(), 1.0) << "rotation " << i;
    }
}

// The outline list is a GLU disk: GLU's calls reach the view's off-screen context.
TEST_F(ViewTest, TrackballOutlineIsACircleOfTheBallRadius)
{
    COpenGLView view;
    view.OnSize(100, 100);
    SetUpOrtho(view, -1, 1, -1, 1, -1, 1);
    ClearTo(0, 0, 0);
    Trackball ball(0.8f);
    ball.BuildOutlineList();
    ASSERT_NE(ball.OutlineList(), 0u);
    ball.DrawOutline();
    const QImage image = Shown(view);
    SaveImage(image, "trackball_outline");
    const QRect box = InkBox(image, Black);
    EXPECT_NEAR(box.left(), 10, 1);
    EXPECT_NEAR(box.right(), 89, 1);
    EXPECT_NEAR(box.top(), 10, 1);
    EXPECT_NEAR(box.bottom(), 89, 1);
    EXPECT_EQ(image.pixel(50, 50), Black) << "an outline, not a filled disk";
}
