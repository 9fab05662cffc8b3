// The splash: bitmaps as an outside tool writes them show; anything else gives no
// splash and the start goes on.
#include "app/SplashWindow.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace
{

// Checks the splash loader and the splash window against real picture files. The folder below
// gives each test a scratch directory, in which ImageMagick writes bitmaps and the byte helpers
// then patch or cut them. The first test feeds the results to the loader alone; the second goes
// through file choice, showing and closing. The splash switch and the current window are reached
// through static calls, so the second test's steps depend on their order.
struct SplashFolder
{
    // The process number keeps test processes running at once apart; two of these folders alive in
    // one process would share a path and wipe each other.
    fs::path dir = fs::temp_directory_path() / ("corvane-splash-" + std::to_string(::getpid()));
    SplashFolder()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~SplashFolder() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // ImageMagick writes the picture; false when it could not.
    // format is the writer ImageMagick uses ("BMP3", "BMP").
    bool Convert(const std::string& args, const std::string& format, const std::string& name) const
    {
        // args reaches the shell unquoted, so callers put their own quotes round characters such
        // as the parentheses in rgb(200,30,10).
        const std::string cmd = "convert " + args + " " + format + ":'" + Path(name) + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    std::string Bytes(const std::string& name) const
    {
        std::string b;
        platform::ReadFileWhole(Path(name), b);
        return b;
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        platform::WriteFileWhole(Path(name), bytes);
    }
};

uint32_t Le32(const std::string& b, size_t at)
{
    // Each byte goes through uint8_t first: where char is signed, 0xC8 would otherwise widen to
    // 0xFFFFFFC8 and spoil the higher bytes. The caller makes sure that at + 3 lies inside the
    // string.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
void Put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(Splash, BitmapsOfEveryHeaderShow)
{
    TestApp();
    SplashFolder f;
    ASSERT_TRUE(f.Convert("-size 64x32 plasma:fractal -colors 120 -type Palette ", "BMP3", "p8.bmp"))
        << "ImageMagick's convert is needed (package imagemagick)";
    ASSERT_TRUE(f.Convert("-size 40x20 xc:'rgb(200,30,10)' -type TrueColor ", "BMP3", "t24.bmp"));
    ASSERT_TRUE(f.Convert("-size 40x20 xc:'rgb(200,30,10)' ", "BMP", "v5.bmp"));
    // The same picture with the 108-byte header: the last 16 header bytes dropped.
    std::string v5 = f.Bytes("v5.bmp");
    ASSERT_EQ(Le32(v5, 14), 124u);
    std::string v4 = v5.substr(0, 14 + 108) + v5.substr(14 + 124);
    // The shorter header moves the pixels 16 bytes forward, so the header size (at 14), file size
    // (at 2) and pixel offset (at 10) must all follow.
    Put32(v4, 14, 108);
    Put32(v4, 2, uint32_t(v4.size()));
    Put32(v4, 10, Le32(v5, 10) - 16);
    f.Write("v4.bmp", v4);

    struct Case
    {
        const char* file;
        int width, height;
    };
    for (const Case c :
         {Case{"p8.bmp", 64, 32}, Case{"t24.bmp", 40, 20}, Case{"v4.bmp", 40, 20}, Case{"v5.bmp", 40, 20}})
    {
        SCOPED_TRACE(c.file);
        const QImage picture = SplashWindow::LoadSplashBitmap(f.Path(c.file));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(c.width, c.height));
        if (c.width == 40)
        {
            // 200, 30, 10 is C8 1E 0A in hex; the mask drops alpha. The plasma picture has no
            // fixed colour to compare.
            EXPECT_EQ(picture.pixel(3, 2) & 0xFFFFFF, 0xC81E0Au);
        }
    }

    // Refused: another signature, a cut file, a file shorter than its header, none.
    std::string wrong = f.Bytes("t24.bmp");
    wrong[0] = 'X';
    f.Write("wrong.bmp", wrong);
    // 80 bytes hold the 54 bytes of headers and only 26 of the first row's 120.
    f.Write("cut.bmp", f.Bytes("t24.bmp").substr(0, 80));
    f.Write("short.bmp", "BM12345");
    for (const char* bad : {"wrong.bmp", "cut.bmp", "short.bmp", "none.bmp"})
        EXPECT_TRUE(SplashWindow::LoadSplashBitmap(f.Path(bad)).isNull()) << bad;
}

TEST(Splash, ChosenByTheClockShownOnceAndClosed)
{
    TestApp();
    // The expected names follow (seconds / 3) % 3: 5 gives 1, 8 gives 2, and 9 wraps to 0.
    const std::pair<int, const char*> choice[] = {
        {0, "Bitmaps/Splash.bmp"},  {2, "Bitmaps/Splash.bmp"},          {3, "Bitmaps/Splash1.bmp"},
        {5, "Bitmaps/Splash1.bmp"}, {6, "Bitmaps/Splash2.bmp"},         {8, "Bitmaps/Splash2.bmp"},
        {9, "Bitmaps/Splash.bmp"},  {1234567893, "Bitmaps/Splash1.bmp"}};
    for (auto [seconds, file] : choice)
        EXPECT_EQ(SplashWindow::SplashFileFor(seconds).toStdString(), file) << seconds;

    SplashFolder f;
    QWidget frame;
    SplashWindow::EnableSplash(false);
    EXPECT_EQ(SplashWindow::ShowSplash(&frame, QString::fromStdString(f.dir.string()), 0), nullptr);
    SplashWindow::EnableSplash(true);
    // No "Bitmaps" folder: no splash, nothing else happens.
    EXPECT_EQ(SplashWindow::ShowSplash(&frame, QString::fromStdString(f.dir.string()), 0), nullptr);

    fs::create_directories(f.dir / "bitmaps"); // any case
    ASSERT_TRUE(f.Convert("-size 40x20 xc:'rgb(200,30,10)' -type TrueColor ", "BMP3", "bitmaps/splash1.BMP"));
    // Second 4 selects Splash1.bmp, which must be found as bitmaps/splash1.BMP.
    SplashWindow* shown = SplashWindow::ShowSplash(&frame, QString::fromStdString(f.dir.string()), 4);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->size(), QSize(40, 20));
    EXPECT_EQ(shown->Timer.interval(), 2750);
    EXPECT_TRUE(shown->Timer.isSingleShot() && shown->Timer.isActive());
    // While one splash stands, a second call yields none.
    EXPECT_EQ(SplashWindow::ShowSplash(&frame, QString::fromStdString(f.dir.string()), 4), nullptr);
    shown->close();
    // No event loop runs here, so the deferred deletion is delivered by hand; shown must not be
    // used afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(SplashWindow::Current(), nullptr);
    SplashWindow::EnableSplash(false);
}
