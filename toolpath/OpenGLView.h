#pragma once
// COpenGLView: the base of the mill and lathe tool-path views. A view never draws OpenGL into
// its window. Each view owns one OpenGL context (Mesa's off-screen renderer, no display or GPU
// needed) that renders into the render image, an image of the view's client size; a second image
// of the same size keeps what the view has drawn so far (the accumulation image). A frame reaches
// the window by one copy of the render image in paintEvent.
//
// Copying the render image into the accumulation image and OR-merging the accumulation image
// back into it are plain CPU work on the two images, so a view can add a piece to its picture
// without replaying its display lists. OpenGL and the CPU share the render image by two rules:
//  - before the CPU reads the render image (save, merge, present) the view's pending OpenGL
//    drawing is finished into it;
//  - after the CPU has changed it (merge), OpenGL sees the change from the next MakeCurrent on:
//    a view calls MakeCurrent before it draws on top of a merged picture. A frame that starts
//    by clearing the whole picture says so (PendingPicture::Discard) and saves handing it over.
//
// The view keeps its context for its whole life: a resize binds the same context to the new
// images, so display lists (the path, the font) survive it. When no context can serve a size
// the view says "Context call failed in OpenGL", draws nothing and tries again at the next size.

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class QPainter;
struct osmesa_context;

namespace corvane
{

// An off-screen image with 8 bits each of red, green and blue: the pixels OpenGL renders into.
// This class is the one place that knows their layout: 32-bit words 0xFFRRGGBB, rows top row
// first, which is Qt's RGB32 format and what Mesa writes for its BGRA format with its rows
// turned top-down.
class DibSection
{
  public:
    static constexpr uint32_t Black = 0xFF000000u;

    // Replaces the image by a black one of the size; false (and no image) when the size is
    // not positive or the memory cannot be had.
    bool Create(int width, int height);
    void Release();
    bool IsNull() const { return !m_Pixels; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    std::size_t PixelCount() const { return std::size_t(m_Width) * std::size_t(m_Height); }
    uint32_t* Bits() { return m_Pixels.get(); }
    const uint32_t* Bits() const { return m_Pixels.get(); }

    void Fill(uint32_t pixel);
    // This image becomes a copy of `source` (of the same size).
    void CopyFrom(const DibSection& source);
    // Each pixel becomes itself OR the pixel of `source` (of the same size).
    void OrFrom(const DibSection& source);

    // The pixels as a Qt image, without a copy; valid while this image lives unchanged in size.
    QImage View() const;
    // Copies the whole image to `dc` at (x, y).
    void Draw(QPainter& dc, int x, int y) const;

  private:
    std::unique_ptr<uint32_t[]> m_Pixels;
    int m_Width = 0;
    int m_Height = 0;
};

// A frame's viewport and matrices, kept so that a mouse point can be turned into a world point.
struct SavedMatrices
{
    int Viewport[4] = {0, 0, 0, 0};
    double ModelView[16] = {};
    double Projection[16] = {};

    // Reads them from the current context.
    void Capture();
    // The world point under window pixel (x, y) (y downwards) on the plane z = 0: where the line
    // through the window depths 10 and -10 crosses it. False when the matrices cannot be
    // inverted or the line runs along the plane (within a millionth of its length), so the
    // caller can skip that step.
    bool UnProjectToPlane(double x, double y, double point[3]) const;
    // The world point at window pixel (x, y) (y upwards, as OpenGL counts rows) and window
    // depth (0..1); false when the matrices cannot be inverted.
    bool UnProject(double x, double y, double depth, double point[3]) const;
};

class COpenGLView : public QWidget
{
    Q_OBJECT

  public:
    // The font display lists cover character codes 0 to 127.
    static constexpr int GlyphCount = 128;
    // The message shown when no context can serve a size.
    static constexpr const char* ContextFailedText = "Context call failed in OpenGL";

    explicit COpenGLView(QWidget* parent = nullptr);
    ~COpenGLView() override;
    COpenGLView(const COpenGLView&) = delete;
    COpenGLView& operator=(const COpenGLView&) = delete;

    // Drops both images before the derived view sets itself up; the first size makes them.
    int InitImages();

    // The size handling: a width or height of 0 changes nothing. Otherwise the client rectangle
    // and aspect follow the size, both images are made anew (black) and the context is bound
    // to the new render image and made current, its viewport the whole image; the window is
    // repainted. Derived views run this first and rebuild what depends on the size after it.
    virtual void OnSize(int width, int height);

    // What MakeCurrent does with a picture the CPU changed since OpenGL last saw it.
    enum class PendingPicture
    {
        Keep,    // hand it to OpenGL, which draws on top of it
        Discard, // the caller clears the whole colour buffer next: OpenGL need not have it
    };
    // Makes the view's context current on its render image. False, with no context current,
    // while the view has none.
    bool MakeCurrent(PendingPicture pending = PendingPicture::Keep);
    // Makes no context current, after finishing what the current view has drawn.
    static void ReleaseCurrent();

    // Presents the render image at (0, 0). Derived views render their frame, then call this.
    virtual void OnDraw(QPainter& dc);

    // Fills the render image with black.
    void ClearRenderImage();
    // Copies the render image into the accumulation image.
    void SaveRenderImage();
    // ORs the accumulation image into the render image, pixel by pixel.
    void MergeSavedImage();

    // Builds the 128 font display lists from a font that Qt renders: `height` in pixels, as a
    // cell height when positive and a character height when negative (0 takes the face's
    // default). Each list draws one glyph with glBitmap at the raster position and moves it by
    // the glyph's advance. The font list base stays 0 when the lists cannot be made.
    void CreateBitmapFont(const QString& face, int height, bool bold, bool italic);
    // Draws text with the font lists at the current raster position; nothing without a font.
    // Codes from 128 up have no glyph and are left out.
    void PrintText(std::string_view text);

    // Frees the images and the context; safe to run twice.
    void OnDestroy();

    QRect ClientRect() const { return m_ClientRect; }
    double Aspect() const { return m_Aspect; }
    unsigned FontListBase() const { return m_FontListBase; }
    // True while a context is bound to the render image.
    bool HasContext() const { return m_Context && m_Bound; }
    // A copy of the render image as the next present would show it (for tests and screenshots).
    QImage GrabRenderImage();
    QImage GrabSavedImage() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Creates the context once; false when Mesa cannot.
    bool CreateContext();
    // Makes the context current on the render image with its rows top row first.
    bool BindContext();
    // Binds the context to a new render image and sets up the viewport and opaque alpha.
    bool SetupPixelFormat();
    bool IsCurrent() const;
    // Finishes pending OpenGL drawing into the render image (unless the CPU is ahead of it).
    void FinishDrawing();
    // Hands the render image's CPU changes to OpenGL.
    void UploadRenderImage();
    void ReleaseIfCurrent();

    QRect m_ClientRect;
    double m_Aspect = 1.0;
    DibSection m_RenderImage;
    DibSection m_SavedImage;
    osmesa_context* m_Context = nullptr;
    bool m_Bound = false;      // the context is bound to the render image
    bool m_ImageAhead = false; // the CPU changed the render image since OpenGL last saw it
    unsigned m_FontListBase = 0;

    static COpenGLView* s_Current; // the view whose context is current
};

} // namespace corvane
