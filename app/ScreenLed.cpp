#include "app/ScreenLed.h"

#include "app/ScreenControl.h"
#include "app/ScreenPicture.h"
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace corvane
{

ScreenLed::ScreenLed(ScreenContext& context, ScreenControl* owner, QWidget* parent)
    : PagePaintedWidget(parent), context_(context), owner_(owner)
{
    // Every LED takes the right click that asks for its help; only the normal-conditions LED
    // acts on the left button, the others pass it on to the page.
}

void ScreenLed::Init()
{
    ScreenControlRecord& r = owner_->Record;
    if (Use16(r.Number) < 56)
    {
        r.Code = 800 + Use16(r.Number);
        r.Number = 56;
    }
    ledNumber_ = Use16(r.Code);
}

namespace
{
// A frame in the form the painter copies fastest: plain pixels when it has no
// transparent ones, else with its colours premultiplied (as the painter blends them).
QImage Drawable(const QImage& frame)
{
    QImage premultiplied = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < premultiplied.height(); ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x)
            if (qAlpha(line[x]) != 255) return premultiplied;
    }
    return premultiplied.convertToFormat(QImage::Format_RGB32);
}
} // namespace

bool ScreenLed::LoadFrames(const std::string& path)
{
    // Every load first lets go of what the holders had.
    off_ = QImage();
    on_ = QImage();
    framesPath_.clear();
    QImage off = LoadPictureFrame(path, 0, width(), height(), context_.HiRes);
    QImage on = off.isNull() ? QImage() : LoadPictureFrame(path, 1, width(), height(), context_.HiRes);
    if (off.isNull() || on.isNull()) return false;
    off_ = Drawable(off);
    on_ = Drawable(on);
    framesPath_ = path;
    return true;
}

void ScreenLed::resizeEvent(QResizeEvent* e)
{
    PagePaintedWidget::resizeEvent(e);
    if (framesPath_.empty() || off_.size() == size()) return;
    // A size it cannot be drawn at (none) leaves it blank until it has one again.
    const std::string path = framesPath_;
    LoadFrames(path);
    framesPath_ = path;
    Redraw();
}

void ScreenLed::SetStockPicture(int selector)
{
    if (ownPicture_) return;
    const char* file = selector == 283   ? "LegacyRed.bmp"
                       : selector == 284 ? "LegacyYellow.bmp"
                       : selector == 166 ? "LegacyRedGreen.bmp"
                                         : "LegacyGreen.bmp";
    LoadFrames(platform::FindFileNoCase(platform::JoinPath(context_.ProgramFolder, file)));
    Redraw();
}

void ScreenLed::LoadPicture(const std::string& name)
{
    const std::string path = ScreenPicturePath(context_.ProgramFolder, name);
    if (!platform::FileExists(path)) return; // the stock pictures stay
    ownPicture_ = LoadFrames(path);
    Redraw();
}

int ScreenLed::Code() const
{
    return Use16(owner_->Record.Code);
}

int ScreenLed::HelpNumber() const
{
    const int number = Use16(owner_->Record.Number);
    return number == 56 ? 5000 + ledNumber_ : 4000 + number;
}

void ScreenLed::Update()
{
    if (tipCountdown_ > 0 && --tipCountdown_ == 0) tip_->Hide();
    if (!context_.Machine) return;
    const bool state = context_.Machine->GetLedState(Use16(owner_->Record.Code));
    if (shown_ != state) Redraw();
    shown_ = state;
    SetState(state);
}

void ScreenLed::SetState(bool b)
{
    const bool blinks = owner_->Record.Reserved != 0;
    if (b == lastState_ && !(blinks && b)) return;
    lastState_ = b;
    if (b && blinks)
    {
        if (++blinkCount_ > 3)
        {
            blinkPhase_ = !blinkPhase_;
            blinkCount_ = 0;
        }
        if (blinkPhase_) b = false;
    }
    else
        blinkPhase_ = false;
    ++repaints_;
    shown_ = b;
    Redraw();
}

void ScreenLed::Paint(QPainter& p)
{
    if (off_.isNull()) return;
    const QImage& frame = shown_ ? on_ : off_;
    // Never past the LED's own rectangle, even before its frames are scaled again.
    if (frame.size() == size())
        p.drawImage(0, 0, frame);
    else
        p.drawImage(rect(), frame);
}

void ScreenLed::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && context_.Machine)
    {
        context_.AskHelp(e->globalPosition().toPoint(), HelpNumber());
        return;
    }
    // The normal-conditions LED: a click shows what is not normal in its tip.
    MotionEngine* engine = context_.Machine ? context_.Machine->EngineOrNull() : nullptr;
    if (e->button() == Qt::LeftButton && ledNumber_ == 166 && engine)
    {
        engine->Normalcy.BuildReport();
        // Directly above the LED, its own size; below the screen's top edge when the LED
        // sits at the top. Shown for 3 seconds.
        QRect above(mapToGlobal(QPoint(0, -height())), size());
        if (const QScreen* screen = this->screen(); screen && above.top() < screen->geometry().top())
            above.moveTop(screen->geometry().top());
        if (!tip_) tip_ = std::make_unique<TitleTip>();
        tip_->Hide();
        tip_->Show(above, QString::fromStdString(engine->Normalcy.Report()));
        tipCountdown_ = 30;
        return;
    }
    QWidget::mousePressEvent(e);
}

void ScreenLed::mouseDoubleClickEvent(QMouseEvent* e)
{
    MotionEngine* engine = context_.Machine ? context_.Machine->EngineOrNull() : nullptr;
    if (e->button() != Qt::LeftButton || ledNumber_ != 166 || !engine)
    {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    if (platform::MessageBox("Warning: This will reset your monitoring to consider current conditions as normal. "
                             "Continue?",
                             "Normalcy monitoring", platform::MB_YESNO) == platform::IDYES)
        engine->Normalcy.SaveCurrentAsNormal();
}

void ScreenLed::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // LEDs stay above the page's pictures: Qt clips siblings, so an LED under a picture
    // would never be seen.
    raise();
}

void BuildScreenLed(ScreenLed& led, const ScreenControlRecord& record)
{
    led.Init();
    led.SetStockPicture(282);
    if (RecordText(record.PictureFile) != "None") led.LoadPicture(record.PictureFile);
    switch (record.LedColour)
    {
    case 0:
        led.SetStockPicture(282);
        break;
    case 1:
        led.SetStockPicture(283);
        break;
    case 2:
        led.SetStockPicture(284);
        break;
    default:
        break;
    }
    if (record.LedStyle == 1) led.SetStockPicture(166);
}

} // namespace corvane
