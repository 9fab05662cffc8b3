#pragma once
// The LED of the operator screens: one machine condition shown as one of two
// pictures that lie side by side in one file, the screen set's own or a stock file
// by the LED's colour. It asks the LED evaluator every tick and repaints only when
// what it shows changes; a blinking LED shows on 3 ticks, then 4 off and 4 on.

#include "app/ScreenWidgets.h"
#include "app/TitleTip.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace corvane
{

class ScreenLed : public PagePaintedWidget
{
    Q_OBJECT
  public:
    ScreenLed(ScreenContext& context, ScreenControl* owner, QWidget* parent);

    // Numbers below 56 stand for LED code 800 + number (the number becomes 56).
    void Init();
    // 282 green, 283 red, 284 yellow, 166 red/green; nothing once an own picture loaded.
    void SetStockPicture(int selector);
    void LoadPicture(const std::string& name);
    void Update();
    void SetState(bool on);

    bool Shown() const { return shown_; }
    int Code() const;
    // The help number a right click asks for: 5000 + the LED code for an LED of number 56,
    // else 4000 + the number.
    int HelpNumber() const;
    bool HasOwnPicture() const { return ownPicture_; }
    int Repaints() const { return repaints_; }
    const QImage& OffPicture() const { return off_; }
    const QImage& OnPicture() const { return on_; }
    // LED 166's tip of abnormal conditions; null until its first click.
    const TitleTip* Tip() const { return tip_.get(); }

    void Paint(QPainter& p) override;

  protected:
    void mousePressEvent(QMouseEvent*) override;
    // LED 166: a double click takes the current conditions as the normal ones.
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    // A page drawn smaller or larger: the frames are cut and scaled again to the new size,
    // so that an LED never draws past its own rectangle over its neighbour's text.
    void resizeEvent(QResizeEvent*) override;

  private:
    bool LoadFrames(const std::string& path);

    ScreenContext& context_;
    ScreenControl* owner_;
    QImage off_, on_;
    std::string framesPath_; // the file the frames were cut from
    bool lastState_ = false;
    bool ownPicture_ = false;
    bool blinkPhase_ = false;
    int16_t blinkCount_ = 0;
    bool shown_ = true;
    int ledNumber_ = 0;
    int repaints_ = 0;
    std::unique_ptr<TitleTip> tip_;
    int tipCountdown_ = 0; // ticks until the tip hides
};

// The control's record as the factory builds an LED from it.
void BuildScreenLed(ScreenLed& led, const ScreenControlRecord& record);

} // namespace corvane
