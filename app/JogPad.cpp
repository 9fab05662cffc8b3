/*
 * Turns a pointer drag or a joystick deflection into velocity jogs of two driver axes. Slot 0 of
 * the paired arrays is the horizontal axis, slot 1 the vertical, and axis_ maps a slot to its
 * driver record. A press fixes the quadrant and directions, reloads the rates and starts the
 * generators; moves rewrite only the target velocity, and the release asks for a stop.
 * PollJoystick shares the same fractions, directions and rates, but notes in joyActive_ which jogs
 * it started.
 */
#include "app/JogPad.h"

#include "app/MachineLink.h"
#include "app/ScreenWidgets.h"
#include "platform/core/DriverBlock.h"
#include "platform/core/Joystick.h"
#include "platform/core/NumberText.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace corvane
{

namespace
{
// Our own picture behind the cross-hair: a shaded dish, 100 x 90 as the pad's bitmap.
QImage PadPicture()
{
    QImage image(100, 90, QImage::Format_RGB32);
    QPainter p(&image);
    QRadialGradient shade(QPointF(50, 45), 60);
    shade.setColorAt(0.0, QColor(90, 110, 140));
    shade.setColorAt(1.0, QColor(20, 30, 50));
    p.fillRect(image.rect(), shade);
    p.setPen(QColor(60, 75, 100));
    for (int r = 10; r < 60; r += 10)
        p.drawEllipse(QPointF(50, 45), r, r * 0.9);
    return image;
}

int32_t Saturated(double v)
{
    // NaN alone is unequal to itself; clamp would let it through, and converting it to an integer
    // is undefined. Otherwise 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    if (!(v == v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(std::trunc(v), lo, hi));
}

constexpr int32_t StickHigh = 42000, StickLow = 22000;
} // namespace

VariJogDisplay::VariJogDisplay(ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), background_(PadPicture())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

DriverBlock* VariJogDisplay::Driver() const
{
    return context_.Machine ? context_.Machine->JogDriver() : nullptr;
}

// Also false without a driver block, so the mouse handlers may dereference Driver() once this has
// returned true.
bool VariJogDisplay::MachineAtRest() const
{
    const DriverBlock* b = Driver();
    return b && b->RunState == 0;
}

double VariJogDisplay::SlowJog() const
{
    return context_.Machine ? context_.Machine->SlowJogFraction() : 1.0;
}

int32_t VariJogDisplay::RateOf(int i) const
{
    return Saturated(double(maxRate_[size_t(i)]) * fraction_[size_t(i)]);
}

void VariJogDisplay::SetAxes(int horizontal, int vertical)
{
    axis_ = {std::clamp(horizontal, 0, 5), std::clamp(vertical, 0, 5)};
    if (DriverBlock* b = Driver())
        for (DriverAxis& a : b->Axes)
            a.StopRequest = 0;
    LoadRates();
}

// Reads settings named by key and axis number, such as "Vel0", so axis_ must be set first. With
// the defaults at 25000 Hz, perTick is 1000 / 25000 = 0.04, the acceleration 0.04 * 4 * 2048 = 327
// after truncation, and the maximum rate 0.04 * 2 * 25000 * 2048 = 4096000. Without a machine the
// old rates stay.
void VariJogDisplay::LoadRates()
{
    if (!context_.Machine) return;
    MachineLink& m = *context_.Machine;
    const double hz = m.KernelHz();
    for (size_t i = 0; i < 2; ++i)
    {
        auto setting = [&](const char* key, const char* def)
        {
            char name[16];
            std::snprintf(name, sizeof name, "%s%d", key, axis_[i]);
            return platform::LeadingDouble(m.Setting(name, def));
        };
        const double vel = setting("Vel", "2.0"), acc = setting("Acc", "4.0"), steps = setting("Steps", "1000.0");
        const double perTick = steps / hz;
        accel_[i] = Saturated(perTick * acc * 2048);
        maxRate_[i] = Saturated(perTick * vel * (hz * 2048));
    }
}

void VariJogDisplay::resizeEvent(QResizeEvent*)
{
    width_ = width();
    height_ = height();
    centreX_ = width_ >> 1;
    centreY_ = height_ >> 1;
}

// On a pad 100 wide the centre is 50, so x = 75 gives offset 25 and fraction 0.5; x = 25 gives
// offset -25 and the same fraction. The sign lives only in the offset. A centre of 0, on a pad
// under two pixels, would divide by zero.
void VariJogDisplay::Follow(int x, int y)
{
    x = std::clamp(x, boxLeft_, boxRight_);
    y = std::clamp(y, boxTop_, boxBottom_);
    offset_ = {x - centreX_, y - centreY_};
    fraction_[0] = centreX_ ? std::fabs(double(offset_[0]) / centreX_) : 0.0;
    fraction_[1] = centreY_ ? std::fabs(double(offset_[1]) / centreY_) : 0.0;
}

void VariJogDisplay::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Nothing at all while the machine runs; in emergency the operator reads why.
    if (!MachineAtRest()) return;
    if (context_.Machine && context_.Machine->RefusedInEmergency()) return;
    setFocus();
    clicked_ = true;
    const int x = int(e->position().x()), y = int(e->position().y());
    const bool onBorder = x < 5 || x > width_ - 5 || y < 5 || y > height_ - 5;
    if (onBorder && std::abs(x - centreX_) < 4 && std::abs(y - centreY_) < 4) return;
    // The quadrant the press lies in holds the drag: its direction cannot change.
    boxLeft_ = x < centreX_ ? 0 : centreX_;
    // With the centre at 50 on a pad 100 wide, a press at 30 holds the drag to 0..50, one at 70 to
    // 50..100.
    boxRight_ = x < centreX_ ? centreX_ : width_;
    boxTop_ = y < centreY_ ? 0 : centreY_;
    boxBottom_ = y < centreY_ ? centreY_ : height_;
    Follow(x, y);
    dragging_ = true;
    LoadRates();
    direction_[0] = centreX_ + offset_[0] <= centreX_ ? 1 : 0;
    // Screen y grows downwards, so 1 here means below the centre.
    direction_[1] = centreY_ + offset_[1] > centreY_ ? 1 : 0;
    DriverBlock& b = *Driver();
    for (size_t i = 0; i < 2; ++i)
    {
        DriverAxis& a = b.Axes[size_t(axis_[i])];
        // An axis already jogging is left alone.
        if (a.GeneratorActive) continue;
        a.Direction = direction_[i];
        a.TargetVelocity = RateOf(int(i));
        a.Acceleration = Saturated(double(accel_[i]));
        a.VelocityLimit = Saturated(double(maxRate_[i]));
        a.StopRequest = 0;
        // Raised last, once direction, rates and the cleared stop request are in the record, so a
        // jog never starts on the values of an earlier one.
        a.GeneratorActive = 1;
    }
    update();
}

void VariJogDisplay::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || !MachineAtRest()) return;
    Follow(int(e->position().x()), int(e->position().y()));
    const double slow = SlowJog();
    // Follow has just computed the fractions afresh, so the slow-jog share does not compound from
    // one move to the next.
    fraction_[0] *= slow;
    fraction_[1] *= slow;
    update();
    DriverBlock& b = *Driver();
    for (size_t i = 0; i < 2; ++i)
        b.Axes[size_t(axis_[i])].TargetVelocity = RateOf(int(i));
}

void VariJogDisplay::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Always handled, whatever the machine does: a drag always ends with stop requests.
    offset_ = {0, 0};
    fraction_ = {0.0, 0.0};
    update();
    if (DriverBlock* b = Driver())
        for (size_t i = 0; i < 2; ++i)
            b->Axes[size_t(axis_[i])].StopRequest = 1;
    dragging_ = false;
}

void VariJogDisplay::PollJoystick()
{
    DriverBlock* b = Driver();
    if (!b || !b->JoyOn) return;
    platform::JoystickPosition stick;
    if (!platform::ReadJoystick(0, stick)) return;
    if (b->RunState != 0 || b->Emergency)
    {
        joyActive_ = {false, false};
        return;
    }
    const int64_t x = stick.X, y = stick.Y;
    const bool deflected[2] = {x > StickHigh || x < StickLow, y > StickHigh || y < StickLow};
    // A centred stick still goes on while a jog it started is noted as active, since the stop
    // request is made further down.
    if (!deflected[0] && !deflected[1] && !joyActive_[0] && !joyActive_[1]) return;
    const double hz = context_.Machine ? context_.Machine->KernelHz() : 25000.0;
    LoadRates();
    // Full deflection gives a share below 1 at every kernel frequency.
    if (x >= StickHigh)
    {
        // At 25000 Hz a reading of 52000 gives 10000 / 25000 = 0.4 of the maximum rate, before the
        // slow-jog share.
        fraction_[0] = double(x - StickHigh) / hz;
        direction_[0] = 0;
    }
    else if (x <= StickLow)
    {
        fraction_[0] = double(StickLow - x) / hz;
        direction_[0] = 1;
    }
    if (y >= StickHigh)
    {
        fraction_[1] = double(y - StickHigh) / hz;
        // A high y reading counts as 1, as a pointer below the centre does.
        direction_[1] = 1;
    }
    else if (y <= StickLow)
    {
        fraction_[1] = double(StickLow - y) / hz;
        direction_[1] = 0;
    }
    const double slow = SlowJog();
    for (size_t i = 0; i < 2; ++i)
    {
        fraction_[i] = std::fabs(fraction_[i]) * slow;
        DriverAxis& a = b->Axes[size_t(axis_[i])];
        a.Direction = direction_[i];
        a.TargetVelocity = RateOf(int(i));
        a.Acceleration = Saturated(double(accel_[i]));
        a.VelocityLimit = Saturated(double(maxRate_[i]));
        // Starts the generator once per deflection; later polls only refresh the rates. A stop
        // request still standing in the record holds the start back.
        if (deflected[i] && !joyActive_[i] && !a.StopRequest)
        {
            a.StopRequest = 0;
            a.GeneratorActive = 1;
            joyActive_[i] = true;
        }
    }
    // Back in the dead band: the jog this pad started stops. One the driver already
    // ended is left alone, and the stick cannot start it again until a run or an
    // emergency clears the flag.
    for (size_t i : {size_t(1), size_t(0)})
    {
        DriverAxis& a = b->Axes[size_t(axis_[i])];
        if (!deflected[i] && joyActive_[i] && a.GeneratorActive)
        {
            a.StopRequest = 1;
            joyActive_[i] = false;
        }
    }
}

void VariJogDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(QRect(3, 3, width_ - 6, height_ - 6), background_, QRect(0, 0, 100, 90));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(0, centreY_, width_, centreY_);
    p.drawLine(centreX_, 0, centreX_, height_);
    // The border: red until the pad was first pressed, then green.
    p.setPen(QPen(clicked_ ? QColor(0, 255, 0) : QColor(255, 0, 0), 5));
    p.setBrush(Qt::NoBrush);
    // A pen 5 wide centred 2.5 inside the edge covers the outer 5 pixels, including the 3 the
    // picture leaves bare. The widget is marked opaque, so Qt clears nothing beneath.
    p.drawRect(QRectF(2.5, 2.5, width_ - 5, height_ - 5));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(centreX_ - 4, centreY_ - 4, 8, 8);
    if (offset_[0] != 0 || offset_[1] != 0)
    {
        // Keeps the pointer line off the border: with the centre at 50, an offset of 50 is cut to
        // 45. The fractions stay as they were, so the jog rate does not change. The lower bound 0
        // keeps clamp's limits in order on a pad under 10 pixels.
        const int limitX = std::max(0, centreX_ - 5), limitY = std::max(0, centreY_ - 5);
        offset_[0] = std::clamp(offset_[0], -limitX, limitX);
        offset_[1] = std::clamp(offset_[1], -limitY, limitY);
        p.setPen(QPen(QColor(0, 0, 255), 4));
        p.drawLine(centreX_, centreY_, centreX_ + offset_[0], centreY_ + offset_[1]);
    }
    if (dragging_)
    {
        p.setPen(QPen(QColor(0, 255, 255), 5));
        p.drawRect(QRect(boxLeft_, boxTop_, boxRight_ - boxLeft_, boxBottom_ - boxTop_));
    }
}

} // namespace corvane
