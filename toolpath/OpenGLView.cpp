#include "toolpath/OpenGLView.h"

#include "platform/core/MessageBox.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/glu.h>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace corvane
{

// The render image's words are Qt's RGB32 only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// ---- DibSection

bool DibSection::Create(int width, int height)
{
    Release();
    if (width <= 0 || height <= 0) return false;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    m_Pixels.reset(new (std::nothrow) uint32_t[count]);
    if (!m_Pixels) return false;
    m_Width = width;
    m_Height = height;
    Fill(Black);
    return true;
}

void DibSection::Release()
{
    m_Pixels.reset();
    m_Width = 0;
    m_Height = 0;
}

void DibSection::Fill(uint32_t pixel)
{
    std::fill_n(m_Pixels.get(), PixelCount(), pixel);
}

void DibSection::CopyFrom(const DibSection& source)
{
    if (source.PixelCount() == PixelCount() && m_Pixels)
        std::memcpy(m_Pixels.get(), source.m_Pixels.get(), PixelCount() * sizeof(uint32_t));
}

void DibSection::OrFrom(const DibSection& source)
{
    if (source.PixelCount() != PixelCount() || !m_Pixels) return;
    uint32_t* to = m_Pixels.get();
    const uint32_t* from = source.m_Pixels.get();
    const std::size_t count = PixelCount();
    for (std::size_t i = 0; i < count; ++i)
        to[i] |= from[i];
}

QImage DibSection::View() const
{
    if (!m_Pixels) return {};
    return QImage(reinterpret_cast<const uchar*>(m_Pixels.get()), m_Width, m_Height, qsizetype(m_Width) * 4,
                  QImage::Format_RGB32);
}

void DibSection::Draw(QPainter& dc, int x, int y) const
{
    if (m_Pixels) dc.drawImage(QPoint(x, y), View());
}

// ---- SavedMatrices

void SavedMatrices::Capture()
{
    glGetIntegerv(GL_VIEWPORT, Viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, ModelView);
    glGetDoublev(GL_PROJECTION_MATRIX, Projection);
}

bool SavedMatrices::UnProject(double x, double y, double depth, double point[3]) const
{
    return gluUnProject(x, y, depth, ModelView, Projection, Viewport, &point[0], &point[1], &point[2]) ==
               GL_TRUE &&
           std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

bool SavedMatrices::UnProjectToPlane(double x, double y, double point[3]) const
{
    const double windowY = double(Viewport[3]) - y;
    double a[3];
    double b[3];
    if (gluUnProject(x, windowY, 10.0, ModelView, Projection, Viewport, &a[0], &a[1], &a[2]) != GL_TRUE ||
        gluUnProject(x, windowY, -10.0, ModelView, Projection, Viewport, &b[0], &b[1], &b[2]) != GL_TRUE)
        return false;
    // A line of sight along the plane (to rounding) crosses it nowhere useful.
    const double dz = b[2] - a[2];
    const double length = std::hypot(b[0] - a[0], b[1] - a[1], dz);
    if (!std::isfinite(length) || std::fabs(dz) <= 1e-6 * length) return false;
    const double t = -a[2] / dz;
    for (int i = 0; i < 3; ++i)
        point[i] = a[i] + t * (b[i] - a[i]);
    point[2] = 0.0;
    return std::isfinite(point[0]) && std::isfinite(point[1]);
}

// ---- COpenGLView

COpenGLView* COpenGLView::s_Current = nullptr;

COpenGLView::COpenGLView(QWidget* parent) : QWidget(parent)
{
    // The view paints every pixel itself: nothing is erased before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

COpenGLView::~COpenGLView()
{
    OnDestroy();
}

int COpenGLView::InitImages()
{
    ReleaseIfCurrent();
    m_Bound = false;
    m_ImageAhead = false;
    m_RenderImage.Release();
    m_SavedImage.Release();
    return 0;
}

void COpenGLView::OnDestroy()
{
    ReleaseIfCurrent();
    if (m_Context) OSMesaDestroyContext(m_Context);
    m_Context = nullptr;
    m_Bound = false;
    m_ImageAhead = false;
    m_FontListBase = 0; // the lists went with the context
    m_RenderImage.Release();
    m_SavedImage.Release();
}

void COpenGLView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void COpenGLView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter dc(this);
    OnDraw(dc);
}

void COpenGLView::OnSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    m_ClientRect = QRect(0, 0, width, height);
    m_Aspect = double(width) / double(height);

    // The context lets go of the old image before it is freed.
    ReleaseIfCurrent();
    m_Bound = false;
    m_ImageAhead = false;
    m_RenderImage.Release();
    m_SavedImage.Release();

    bool ok = CreateContext();
    if (ok)
    {
        GLint maxWidth = 0;
        GLint maxHeight = 0;
        OSMesaGetIntegerv(OSMESA_MAX_WIDTH, &maxWidth);
        OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, &maxHeight);
        ok = width <= maxWidth && height <= maxHeight && m_RenderImage.Create(width, height) &&
             m_SavedImage.Create(width, height) && SetupPixelFormat();
    }
    if (!ok)
    {
        m_RenderImage.Release();
        m_SavedImage.Release();
        platform::MessageBox(ContextFailedText);
        return;
    }
    update();
}

bool COpenGLView::CreateContext()
{
    if (!m_Context)
    {
        // 8 bits each of blue, green, red and alpha, 32 depth bits asked (Mesa gives 24), no
        // stencil or accumulation buffer, no lists shared with other views.
        m_Context = OSMesaCreateContextExt(OSMESA_BGRA, 32, 0, 0, nullptr);
    }
    return m_Context != nullptr;
}

bool COpenGLView::BindContext()
{
    if (s_Current && s_Current != this) s_Current->FinishDrawing();
    if (!OSMesaMakeCurrent(m_Context, m_RenderImage.Bits(), GL_UNSIGNED_BYTE, m_RenderImage.Width(),
                           m_RenderImage.Height()))
    {
        s_Current = nullptr;
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        return false;
    }
    s_Current = this;
    // Rows top row first, as DibSection keeps them.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    return true;
}

bool COpenGLView::SetupPixelFormat()
{
    if (!BindContext()) return false;
    m_Bound = true;
    // A context keeps its viewport across images: it covers the new one.
    glViewport(0, 0, m_RenderImage.Width(), m_RenderImage.Height());
    // The image's alpha stays opaque: cleared once to 1, then never written.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    return true;
}

bool COpenGLView::IsCurrent() const
{
    return m_Context && s_Current == this && OSMesaGetCurrentContext() == m_Context;
}

void COpenGLView::FinishDrawing()
{
    if (IsCurrent() && !m_ImageAhead) glFinish();
}

void COpenGLView::ReleaseIfCurrent()
{
    if (s_Current == this) ReleaseCurrent();
}

void COpenGLView::ReleaseCurrent()
{
    if (s_Current) s_Current->FinishDrawing();
    s_Current = nullptr;
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
}

bool COpenGLView::MakeCurrent(PendingPicture pending)
{
    if (!HasContext())
    {
        // Without a context every later OpenGL call must draw nothing, in no other view either.
        ReleaseCurrent();
        return false;
    }
    if (!IsCurrent() && !BindContext()) return false;
    if (m_ImageAhead)
    {
        if (pending == PendingPicture::Keep)
            UploadRenderImage();
        else
            m_ImageAhead = false;
    }
    return true;
}

void COpenGLView::UploadRenderImage()
{
    // Every state that would change the pixels on their way is set aside, then restored.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    for (GLenum capability :
         {GL_DEPTH_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FOG,
          GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_DITHER})
        glDisable(capability);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    glPixelZoom(1.0f, 1.0f);
    // The image's rows run top row first, OpenGL's from the bottom. Bands of rows are turned
    // over in a small buffer and drawn as they are (Mesa's flipping zoom takes twice as long).
    const int width = m_RenderImage.Width();
    const int height = m_RenderImage.Height();
    constexpr int bandRows = 64;
    std::vector<uint32_t> band(std::size_t(width) * bandRows);
    for (int top = 0; top < height; top += bandRows)
    {
        const int rows = std::min(bandRows, height - top);
        for (int r = 0; r < rows; ++r)
            std::memcpy(band.data() + std::size_t(rows - 1 - r) * std::size_t(width),
                        m_RenderImage.Bits() + std::size_t(top + r) * std::size_t(width),
                        std::size_t(width) * 4);
        glWindowPos2i(0, height - top - rows);
        glDrawPixels(width, rows, GL_BGRA, GL_UNSIGNED_BYTE, band.data());
    }
    glPopClientAttrib();
    glPopAttrib();
    m_ImageAhead = false;
}

void COpenGLView::OnDraw(QPainter& dc)
{
    FinishDrawing();
    if (m_RenderImage.IsNull())
    {
        dc.fillRect(rect(), Qt::black);
        return;
    }
    m_RenderImage.Draw(dc, 0, 0);
}

void COpenGLView::ClearRenderImage()
{
    if (IsCurrent())
    {
        // OpenGL clears its own picture; the image follows at the next finish.
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        m_ImageAhead = false;
        return;
    }
    if (!m_RenderImage.IsNull())
    {
        m_RenderImage.Fill(DibSection::Black);
        m_ImageAhead = true;
    }
}

void COpenGLView::SaveRenderImage()
{
    FinishDrawing();
    m_SavedImage.CopyFrom(m_RenderImage);
}

void COpenGLView::MergeSavedImage()
{
    FinishDrawing();
    if (m_RenderImage.IsNull()) return;
    m_RenderImage.OrFrom(m_SavedImage);
    m_ImageAhead = true;
}

QImage COpenGLView::GrabRenderImage()
{
    FinishDrawing();
    return m_RenderImage.View().copy();
}

QImage COpenGLView::GrabSavedImage() const
{
    return m_SavedImage.View().copy();
}

namespace
{
// One glyph as a glBitmap: rows from the bottom, leftmost pixel in the high bit of each byte.
// A glyph without ink is one blank pixel: Mesa refuses to keep an empty bitmap in a list.
struct Glyph
{
    int Width = 1;
    int Height = 1;
    float OriginX = 0.0f; // the pen position, from the bitmap's lower left corner
    float OriginY = 0.0f;
    float Advance = 0.0f;
    std::vector<GLubyte> Bits = {0};
};

Glyph RenderGlyph(const QFont& font, const QFontMetrics& metrics, int code)
{
    Glyph glyph;
    const QChar ch{char16_t(code)};
    if (!ch.isPrint()) return glyph;
    glyph.Advance = float(metrics.horizontalAdvance(ch));
    // The glyph's box around the pen position on the baseline (y downwards), one pixel wider
    // all round for the rasteriser's rounding.
    const QRect box = metrics.boundingRect(ch).adjusted(-1, -1, 1, 1);
    if (box.isEmpty() || ch.isSpace()) return glyph;
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(-box.left(), -box.top()), QString(ch));
    }
    glyph.Width = box.width();
    glyph.Height = box.height();
    glyph.OriginX = float(-box.left());
    glyph.OriginY = float(box.height() + box.top());
    const int rowBytes = (glyph.Width + 7) / 8;
    glyph.Bits.assign(std::size_t(rowBytes) * std::size_t(glyph.Height), 0);
    for (int y = 0; y < glyph.Height; ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        GLubyte* row = glyph.Bits.data() + std::size_t(glyph.Height - 1 - y) * std::size_t(rowBytes);
        for (int x = 0; x < glyph.Width; ++x)
            if (qGray(line[x]) >= 128) row[x / 8] |= GLubyte(0x80u >> (x % 8));
    }
    return glyph;
}

QFont LogicalFont(const QString& face, int height, bool bold, bool italic)
{
    QFont font(face);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    // Glyph bitmaps are one bit deep: render them without smoothing.
    font.setStyleStrategy(QFont::NoAntialias);
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
    {
        // A positive height is the whole cell, ascent and descent together.
        font.setPixelSize(height);
        const int cell = QFontMetrics(font).height();
        if (cell > height) font.setPixelSize(std::max(1, height * height / cell));
    }
    return font;
}
} // namespace

void COpenGLView::CreateBitmapFont(const QString& face, int height, bool bold, bool italic)
{
    const QFont font = LogicalFont(face, height, bold, italic);
    const QFontMetrics metrics(font);
    // The lists belong to this view's context, whichever view drew last.
    if (!MakeCurrent())
    {
        m_FontListBase = 0;
        return;
    }
    if (m_FontListBase > 0) glDeleteLists(m_FontListBase, GlyphCount);
    // Errors left by earlier drawing must not be taken for the glyphs'.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    m_FontListBase = glGenLists(GlyphCount);
    if (m_FontListBase == 0) return;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    for (int code = 0; code < GlyphCount; ++code)
    {
        const Glyph glyph = RenderGlyph(font, metrics, code);
        glNewList(m_FontListBase + GLuint(code), GL_COMPILE);
        glBitmap(glyph.Width, glyph.Height, glyph.OriginX, glyph.OriginY, glyph.Advance, 0.0f,
                 glyph.Bits.data());
        glEndList();
    }
    glPopClientAttrib();
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteLists(m_FontListBase, GlyphCount);
        m_FontListBase = 0;
    }
}

void COpenGLView::PrintText(std::string_view text)
{
    if (m_FontListBase == 0 || !IsCurrent()) return;
    std::vector<GLubyte> codes;
    codes.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) < GlyphCount) codes.push_back(static_cast<GLubyte>(c));
    glPushAttrib(GL_LIST_BIT);
    glListBase(m_FontListBase);
    glCallLists(GLsizei(codes.size()), GL_UNSIGNED_BYTE, codes.data());
    glPopAttrib();
}

} // namespace corvane
