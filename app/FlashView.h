#pragma once
// The Flash screen host: the second view of the main pane, shown in place of the main
// view while a Flash screen is up. The movie itself is drawn by a player behind the
// FlashPlayer interface; this system has no player, so on Linux a Flash screen takes
// the failure path (" Error in Flash subsystems. ") and the current screen stays.
// Over whatever a player draws, the host lays real widgets where plug-ins ask for
// them through the overlay block.

#include "app/ScreenControl.h"
#include "scripting/PluginFlashOverlay.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace corvane
{

class CVexa4View;

// What the host needs of a Flash player.
class FlashPlayer
{
  public:
    virtual ~FlashPlayer() = default;
    // Loads the movie; false when the player refuses it.
    virtual bool LoadMovie(const std::string& path) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void SetScaleMode(int mode) = 0; // 2: exact fit
    // The player's window, a child of the host; null when it draws none.
    virtual QWidget* Window() = 0;
};

// Makes a player in `parent`, or null when none can be made. Unset on this system;
// tests set a player that accepts movies.
using FlashPlayerFactory = std::function<std::unique_ptr<FlashPlayer>(QWidget* parent)>;
void SetFlashPlayerFactory(FlashPlayerFactory factory);

class FlashView : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int TickMilliseconds = 50;
    static constexpr int FirstSlot = 1, LastSlot = 24;

    explicit FlashView(CVexa4View& view, QWidget* parent = nullptr);
    ~FlashView() override;

    // The loader's Flash branch: makes the player when there is none yet, shows this
    // view, loads and plays the movie. On any failure the box " Error in Flash
    // subsystems. " and false; without a player the current screen stays untouched.
    bool LoadFlashScreen(const QString& path);
    // Leaves the Flash screen: the player stops and the main view comes back.
    void HideFlashPage();
    bool FlashActive = false;
    bool FlashCreated() const { return player_ != nullptr; }
    QString MovieName;

    // The overlay tick, also run by the 50 ms timer.
    void OverlayTick();
    // Sizing as the frame passes it on: 0 restored, 1 minimised, 2 maximised,
    // 3 another window restored, 4 another window maximised.
    void OnSize(int type);

    FlashOverlayBlock Overlay{};
    // Full-redraw requests to the mill tool-path view, counted for the views that
    // take them; the redraw countdown that raises them.
    int RedrawCountdown = 0;
    int FullRedrawRequests = 0;
    bool Resized = false; // set on every size change, for plug-ins
    QTimer Timer;

    ScreenControl* SlotControl(int slot) const;
    // The overlay in keyboard entry: the shown slot's DRO, the MDI line or the G-code
    // list, the later winning; null when none is.
    ScreenControl* ControlInEntry() const;
    ScreenControl* MdiControl() const { return mdi_.get(); }
    ScreenControl* GCodeControl() const { return gcode_.get(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::unique_ptr<ScreenControl> MakeOverlay(int kind, int type, const FlashRect& rect);
    void Place(ScreenControl& c, const FlashRect& r);
    void DestroyOverlays();
    void SyncPointers();

    CVexa4View& view_;
    std::unique_ptr<FlashPlayer> player_;
    std::array<std::unique_ptr<ScreenControl>, 25> slots_;
    std::unique_ptr<ScreenControl> mdi_, gcode_;
};

} // namespace corvane
