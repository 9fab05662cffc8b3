#pragma once
// The jog pad: a square with a cross-hair on which the operator presses and drags away
// from the centre to jog two axes at once, faster the farther the pointer goes. While
// its page shows, it also turns joystick 0 into jogs of the same two axes. It moves
// nothing itself: it writes jog requests into the driver's records of its two axes.

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

struct DriverBlock;

namespace corvane
{

struct ScreenContext;

class VariJogDisplay : public QWidget
{
    Q_OBJECT
  public:
    VariJogDisplay(ScreenContext& context, QWidget* parent);

    // Stores the two axes (0 X to 5 C) and loads their jog rates from the settings;
    // clears the jog-stop requests of all six axes. The rates are loaded again from
    // the settings in force at each press and each joystick jog: a velocity lowered in
    // Motor Tuning holds for the next jog.
    void SetAxes(int horizontal, int vertical);
    // One joystick poll of the view tick.
    void PollJoystick();
    void Shutdown() {}

    bool Clicked() const { return clicked_; }
    bool Dragging() const { return dragging_; }
    double Fraction(int i) const { return fraction_[i]; }
    int Offset(int i) const { return offset_[i]; }
    int Axis(int i) const { return axis_[i]; }
    int64_t MaxRate(int i) const { return maxRate_[i]; }
    int64_t Acceleration(int i) const { return accel_[i]; }
    bool JoystickActive(int i) const { return joyActive_[i]; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    DriverBlock* Driver() const;
    bool MachineAtRest() const;
    // The maximum rate and the acceleration of both axes from their settings.
    void LoadRates();
    // The pointer held inside the drag box, the offsets and fractions from it.
    void Follow(int x, int y);
    // A rate the driver takes: the maximum times the fraction, truncated and saturated.
    int32_t RateOf(int i) const;
    // The slow-jog rate as the share 0..1 of the jog velocity.
    double SlowJog() const;

    ScreenContext& context_;
    QImage background_;
    bool clicked_ = false;
    bool dragging_ = false;
    std::array<double, 2> fraction_{};
    std::array<int, 2> offset_{};
    int width_ = 100, height_ = 100;
    int centreX_ = 50, centreY_ = 50;
    std::array<bool, 2> joyActive_{};
    std::array<int, 2> axis_{0, 1};
    std::array<int, 2> direction_{};
    std::array<int64_t, 2> maxRate_{};
    std::array<int64_t, 2> accel_{};
    // The quadrant the drag began in.
    int boxLeft_ = 0, boxTop_ = 0, boxRight_ = 0, boxBottom_ = 0;
};

} // namespace corvane
