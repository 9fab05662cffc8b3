#pragma once
// A screen button drawn only by its picture, or by nothing: a clickable area laid over
// the page's picture. It runs any button function or OEM code through a windowless
// button of its own. While held it shows the second frame of a two-frame picture (a
// file name containing "asi"), its picture shrunk by 3 pixels on each side, or, without
// a picture, a shrunk copy of what the page shows under it.

#include "app/ScreenWidgets.h"

#include <QImage>
#include <QWidget>

namespace corvane
{

class EmergButton : public QWidget
{
    Q_OBJECT
  public:
    EmergButton(ScreenContext& context, QWidget* parent);

    void LoadPicture(const std::string& name);
    void Press();
    void Update();

    ButtonCommand Command; // function code, OEM code and code text of the record
    bool HasPicture() const { return hasPicture_; }
    // The picture as drawn: scaled to the button's size, again whenever the button is resized.
    QSize PictureSize() const { return released_.size(); }
    bool TwoFrame() const { return twoFrame_; }
    bool Pressed() const { return pressed_; }
    int FlashCount() const { return flashCount_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // The picture is the button's face and caption: a page laid out narrower (the side panel
    // out, a smaller window) scales it anew, so that it is never cut.
    void resizeEvent(QResizeEvent*) override;

  private:
    QRect PressedRect() const { return rect().adjusted(3, 3, -3, -3); }

    ScreenContext& context_;
    std::string pictureName_;
    QImage released_, pressedPicture_, background_;
    bool hasPicture_ = false, twoFrame_ = false;
    bool pressed_ = false, flashShrunk_ = false;
    int flashCount_ = 0;
};

} // namespace corvane
