#pragma once
// The splash picture shown while the main window comes up: one of three bitmaps of
// the program's "Bitmaps" folder, chosen by the clock, for 2750 ms. Whatever cannot
// be shown (no folder, no file, not a bitmap, a damaged one) gives no splash, and the
// start goes on.

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <string>

namespace corvane
{

class SplashWindow : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int ShowMilliseconds = 2750;

    // The splash is shown only once enabled (the frame enables it as it is made).
    static void EnableSplash(bool on);
    // Shows the splash over `frame` unless one stands already or it is not enabled.
    // Null when nothing is shown.
    static SplashWindow* ShowSplash(QWidget* frame, const QString& programFolder,
                                    std::time_t now = std::time(nullptr));
    // The one splash window, or null.
    static SplashWindow* Current();

    // "Bitmaps/Splash.bmp" for seconds ending in 0-2 and 9, "Splash1.bmp" for 3-5 and
    // "Splash2.bmp" for 6-8.
    static QString SplashFileFor(std::time_t seconds);
    // The file's picture: it must start with the bitmap signature and decode whole as
    // a bitmap. A null image otherwise.
    static QImage LoadSplashBitmap(const std::string& path);

    ~SplashWindow() override;
    QImage Picture;
    QTimer Timer;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    SplashWindow(QWidget* frame, QImage picture);
};

} // namespace corvane
