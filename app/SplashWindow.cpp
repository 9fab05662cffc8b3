/*
 * Puts up a frameless picture window at start-up that closes and deletes itself when its timer
 * fires. ShowSplash is the way in: it checks the enable flag and g_Splash, takes a file name from
 * SplashFileFor, and constructs the window only if LoadSplashBitmap returns a picture. The
 * constructor sets g_Splash and the destructor clears it, which keeps a second splash from
 * standing beside the first. The flag starts false, so EnableSplash(true) has to come before
 * ShowSplash.
 */
#include "app/SplashWindow.h"

#include "app/ScreenPicture.h"
#include "imaging/CxImage.h"
#include "platform/core/Files.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace corvane
{

namespace
{
bool g_SplashEnabled = false;
SplashWindow* g_Splash = nullptr;
constexpr size_t FileHeaderBytes = 14;

// The caller makes sure that at + 3 lies inside b. The uint8_t casts keep a byte above 127 from
// spreading its sign over the higher bits.
uint32_t Le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// An uncompressed bitmap must hold every row its header promises: a cut file is
// refused rather than shown with made-up rows.
bool HoldsItsPixels(const std::string& b)
{
    constexpr size_t infoAt = FileHeaderBytes;
    if (b.size() < infoAt + 16) return false;
    const uint32_t infoSize = Le32(b, infoAt);
    if (infoSize < 40 || b.size() < infoAt + 20) return true; // older headers: the decoder checks them
    // The int32_t cast keeps the sign, since a negative height marks rows stored from the top
    // down; 64 bits make its negation below safe even for the lowest value.
    const int64_t width = int32_t(Le32(b, infoAt + 4));
    const int64_t height = int32_t(Le32(b, infoAt + 8));
    const int bits = uint8_t(b[infoAt + 14]) | uint8_t(b[infoAt + 15]) << 8;
    const uint32_t compression = Le32(b, infoAt + 16);
    if (compression != 0 && compression != 3) return true; // run-length: the decoder checks the runs
    if (width <= 0 || height == 0 || bits <= 0 || bits > 32) return false;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is 4, so 16
    // bytes.
    const int64_t rowBytes = ((width * bits + 31) / 32) * 4;
    const int64_t rows = height < 0 ? -height : height;
    // Byte 10 holds the offset of the pixels. With the limits checked above, the sum stays below
    // 2^64 and cannot wrap.
    const uint64_t need = uint64_t(Le32(b, 10)) + uint64_t(rowBytes) * uint64_t(rows);
    return need <= b.size();
}
} // namespace

void SplashWindow::EnableSplash(bool on)
{
    g_SplashEnabled = on;
}

SplashWindow* SplashWindow::Current()
{
    return g_Splash;
}

QString SplashWindow::SplashFileFor(std::time_t seconds)
{
    int n = int((seconds % 10) / 3);
    // A last digit of 9 gives 9 / 3 = 3, which has no picture of its own.
    if (n == 3) n = 0;
    return n == 0 ? QString("Bitmaps/Splash.bmp") : QString("Bitmaps/Splash%1.bmp").arg(n);
}

QImage SplashWindow::LoadSplashBitmap(const std::string& path)
{
    std::string bytes;
    if (path.empty() || !platform::ReadFileWhole(path, bytes)) return {};
    if (bytes.size() < FileHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M' || !HoldsItsPixels(bytes))
        return {};
    // The project's decoder checks every size and count of the headers and the pixels.
    imaging::CxImage picture;
    if (!picture.Load(path.c_str(), imaging::CXIMAGE_FORMAT_BMP) || !picture.IsValid() ||
        picture.Width() <= 0 || picture.Height() <= 0)
        return {};
    return PictureToQImage(picture, false);
}

SplashWindow* SplashWindow::ShowSplash(QWidget* frame, const QString& programFolder, std::time_t now)
{
    if (!g_SplashEnabled || g_Splash) return nullptr;
    const std::string path = platform::FindFileNoCase(
        platform::JoinPath(programFolder.toStdString(), SplashFileFor(now).toStdString()));
    QImage picture = LoadSplashBitmap(path);
    if (picture.isNull()) return nullptr;
    return new SplashWindow(frame, std::move(picture));
}

SplashWindow::SplashWindow(QWidget* frame, QImage picture)
    : QWidget(frame, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Picture(std::move(picture))
{
    g_Splash = this;
    setObjectName("Splash");
    setWindowTitle("Corvane Splash");
    // Closing runs the destructor, so a pointer from ShowSplash is good only until the timer
    // fires; Current() then gives null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Picture.size());
    // Centred on the screen the frame is on.
    QScreen* screen = frame && frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
    if (screen)
    {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    Timer.setSingleShot(true);
    Timer.setInterval(ShowMilliseconds);
    connect(&Timer, &QTimer::timeout, this, &QWidget::close);
    Timer.start();
    show();
    // Paints at once, without waiting for the event loop, which may not run yet during start-up.
    repaint();
}

SplashWindow::~SplashWindow()
{
    if (g_Splash == this) g_Splash = nullptr;
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Picture);
}

} // namespace corvane
