#include "app/EmergButton.h"

#include "app/ScreenPicture.h"
#include "platform/core/Files.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane
{

EmergButton::EmergButton(ScreenContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setCursor(Qt::PointingHandCursor);
}

void EmergButton::LoadPicture(const std::string& name)
{
    pictureName_ = name;
    // The test is case-sensitive: "Basic.bmp" is two-frame, "StartAsi.bmp" is not.
    twoFrame_ = name.find("asi") != std::string::npos;
    hasPicture_ = false;
    released_ = pressedPicture_ = QImage();
    if (name.empty() || name.find("None") != std::string::npos) return;
    const std::string path = ScreenPicturePath(context_.ProgramFolder, name);
    if (!platform::FileExists(path)) return;
    if (twoFrame_)
    {
        released_ = LoadPictureFrame(path, 0, width(), height(), context_.HiRes);
        pressedPicture_ = LoadPictureFrame(path, 1, width(), height(), context_.HiRes);
    }
    else
        released_ = LoadScreenPicture(path, width(), height(), context_.HiRes, false);
    hasPicture_ = !released_.isNull() && (!twoFrame_ || !pressedPicture_.isNull());
}

void EmergButton::resizeEvent(QResizeEvent*)
{
    if (hasPicture_ && released_.size() != size()) LoadPicture(pictureName_);
    // What the page showed under a button without a picture was taken at its old size.
    background_ = QImage();
}

void EmergButton::Press()
{
    if (!context_.Machine) return;
    RunButtonCode(Command, context_.Buttons, *context_.Machine);
}

void EmergButton::Update()
{
    if (!(context_.Buttons.ScriptEditMode && Command.FunctionCode == CodeScript))
    {
        if (flashCount_ != 0 || flashShrunk_) update();
        flashCount_ = 0;
        flashShrunk_ = false;
        return;
    }
    // A script button blinks while scripts are picked for editing: 0.4 s each way.
    ++flashCount_;
    if (flashCount_ == 4) flashShrunk_ = hasPicture_;
    if (flashCount_ >= 8)
    {
        flashShrunk_ = false;
        flashCount_ = 0;
    }
    update();
}

void EmergButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (pressed_)
    {
        if (hasPicture_ && twoFrame_)
            p.drawImage(0, 0, pressedPicture_);
        else if (hasPicture_)
            p.drawImage(PressedRect(), released_);
        else if (!background_.isNull())
            p.drawImage(PressedRect(), background_);
        return;
    }
    if (!hasPicture_) return; // the page shows through
    if (flashShrunk_)
        p.drawImage(PressedRect(), released_);
    else
        p.drawImage(0, 0, released_);
}

void EmergButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
    {
        context_.AskHelp(e->globalPosition().toPoint(), ButtonHelpNumber(Command));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    context_.Buttons.EndEntryRequest = true;
    if (!hasPicture_ && background_.isNull() && parentWidget())
    {
        // What the page shows under the button, taken once at the first press.
        setVisible(false);
        background_ = parentWidget()->grab(geometry()).toImage();
        setVisible(true);
    }
    pressed_ = true;
    repaint();
    Press();
}

void EmergButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    pressed_ = false;
    repaint();
    // No released button leaves an axis running: press-and-release jogs stop here, and
    // a paired jog gives the jog mode back.
    if (Command.FunctionCode == CodeOem && IsJogOemCode(Command.OemCode) && context_.Machine)
        context_.Machine->ReleaseOem(Command.OemCode);
}

} // namespace corvane
