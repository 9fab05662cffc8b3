#include "app/ScreenWidgets.h"
#include "app/StraightPaint.h"

#include "app/DroCalc.h"

#include "app/ScreenControl.h"
#include "platform/core/HelpContext.h"
#include "app/ScreenPicture.h"
#include "platform/core/CrashHandler.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringDecoder>
#include <QToolTip>

#include "platform/core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cmath>
#include <random>
#include <utility>

namespace corvane
{

QColor ScreenColour(uint32_t rgb)
{
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QString RecordText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError()) text = QStringDecoder("Windows-1252")(QByteArray::fromStdString(bytes));
    return text;
}

namespace
{
uint32_t Bgr(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// Shaded faces cost their buttons' area several times over. A button larger than any
// screen, or more button area than the screens can show, gets a plain face: a damaged
// screen set must not stall or exhaust the program making faces.
constexpr int64_t MaxShadedButtonPixels = int64_t(1) << 20;
constexpr int64_t MaxShadedPixelsInAll = int64_t(1) << 24;
int64_t g_ShadedPixels = 0; // the faces of every button that has them (the UI thread's)

// The face as a top-down image for drawing.
QImage ToImage(const ShadeDib& dib)
{
    if (!dib.IsValid() || dib.BitsPerPixel() != 8) return QImage();
    QImage img(dib.Width(), dib.Height(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < dib.PaletteEntries(); ++i)
        table << ScreenColour(dib.PaletteColour(i)).rgb();
    img.setColorTable(table);
    for (int y = 0; y < dib.Height(); ++y)
        std::memcpy(img.scanLine(y), dib.Bits() + size_t(dib.Stride()) * size_t(dib.Height() - 1 - y),
                    size_t(dib.Width()));
    return img;
}

int FaceRandomValue()
{
    thread_local std::minstd_rand rng(std::random_device{}());
    return int(rng() % 32768);
}

void DrawEdge(QPainter& p, const QRect& r, bool sunken, const QPalette& pal)
{
    const QColor topLeft = sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
    const QColor bottomRight = sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow);
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}
} // namespace

// ---- screen button ----

int FitButtonFontSize(int clientWidth, int textWidth)
{
    if (clientWidth <= 0 || textWidth <= 0) return 16;
    const double size = 16.0 * (clientWidth * 0.85 / textWidth);
    return size > 16.0 ? 16 : std::max(1, int(size));
}

Vexa1Button::Vexa1Button(ScreenContext& context, QWidget* parent) : QAbstractButton(parent), context_(context)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this,
            [this]
            {
                // Jog buttons act on press and release, never on the click.
                if (!(Command.FunctionCode == CodeOem && IsJogOemCode(Command.OemCode))) RunButtonCode();
            });
}

void Vexa1Button::RunButtonCode()
{
    if (!context_.Machine) return;
    corvane::RunButtonCode(Command, context_.Buttons, *context_.Machine);
    if (Command.ResetTextColour)
    {
        Command.ResetTextColour = false;
        TextColour = palette().color(QPalette::ButtonText);
        update();
    }
}

void Vexa1Button::Update()
{
    if (!context_.Buttons.ScriptEditMode)
        BlinkCounter = 0;
    else if (Command.FunctionCode == CodeScript)
    {
        ++BlinkCounter;
        if (BlinkCounter == 3)
        {
            TextColour = Qt::black;
            update();
        }
        else if (BlinkCounter >= 6)
        {
            TextColour = Qt::white;
            update();
            BlinkCounter = 0;
        }
    }
    if (Command.FunctionCode == CodeOem && Command.OemCode < 100 && context_.Machine)
    {
        const QColor want =
            context_.Machine->CurrentPage == Command.OemCode ? QColor(0, 0, 255) : QColor(Qt::black);
        if (want != TextColour)
        {
            TextColour = want;
            update();
        }
    }
}

void Vexa1Button::SetCaption(const QString& caption)
{
    LabelText = caption;
    setText(caption);
    FitFont();
    update();
}

QRect Vexa1Button::TextRect() const
{
    return rect().adjusted(FocusBorder + 2, 0, -(FocusBorder + 2), 0);
}

int Vexa1Button::FitFont()
{
    QFont f(context_.ButtonFont);
    f.setPixelSize(16);
    f.setBold(true);
    const int textWidth = QFontMetrics(f).horizontalAdvance(LabelText);
    // The width's 85 % is more than the room between the focus borders of a narrow button,
    // and a size below the smallest that reads is no caption: the caption is fitted to its
    // room whole, or shortened visibly.
    const int size = std::max(FitButtonFontSize(width(), textWidth), SmallestCaptionPixels);
    f.setPixelSize(size);
    const FittedLine line =
        FitLine(f, nullptr, TextRect(), Qt::AlignCenter, text(), SmallestCaptionPixels, Qt::ElideRight);
    setFont(line.Font);
    shownText_ = line.Text;
    shortened_ = line.Shortened;
    setToolTip(shortened_ ? text() : QString());
    return line.Font.pixelSize();
}

Vexa1Button::~Vexa1Button()
{
    g_ShadedPixels -= shadedPixels_;
}

void Vexa1Button::MakeFaces()
{
    g_ShadedPixels -= std::exchange(shadedPixels_, 0);
    const int64_t pixels = int64_t(width()) * height();
    if (pixels > MaxShadedButtonPixels || g_ShadedPixels + pixels > MaxShadedPixelsInAll)
    {
        for (int i = 0; i < FaceCount; ++i)
        {
            faces_[i] = ShadeDib{};
            images_[i] = QImage();
        }
        return;
    }
    shadedPixels_ = pixels;
    g_ShadedPixels += pixels;
    const QPalette& pal = palette();
    const FaceColours sys{Bgr(pal.color(QPalette::Dark)), Bgr(pal.color(QPalette::Button)),
                          Bgr(pal.color(QPalette::Light))};
    GenerateFaces(faces_, width(), height(), FocusBorder, 1, 8, 10, 5, 0x191919, sys, FaceRandomValue);
    for (int i = 0; i < FaceCount; ++i)
        images_[i] = ToImage(faces_[i]);
}

void Vexa1Button::resizeEvent(QResizeEvent*)
{
    MakeFaces();
    FitFont();
}

void Vexa1Button::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool pressed = isDown() || isChecked();
    auto face = [&](ButtonFace f, const QPoint& at)
    {
        if (images_[f].isNull())
            p.fillRect(r, palette().color(QPalette::Button));
        else
            p.drawImage(at, images_[f]);
    };
    QRect textRect = TextRect();
    if (!isEnabled())
    {
        face(FaceDisabled, QPoint(0, 0));
        DrawEdge(p, r.adjusted(0, 0, -1, -1), false, palette());
    }
    else if (pressed)
    {
        face(FacePressed, QPoint(1, 1));
        textRect.translate(1, 1);
        DrawEdge(p, r.adjusted(0, 0, -1, -1), true, palette());
    }
    else
    {
        face(hover_ && !images_[FaceHover].isNull() ? FaceHover : FaceNormal, QPoint(0, 0));
        DrawEdge(p, r.adjusted(0, 0, -1, -1), false, palette());
    }
    p.setFont(font());
    if (!isEnabled())
    {
        p.setPen(Qt::black);
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shownText_);
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(textRect.translated(-1, -1), Qt::AlignCenter | Qt::TextSingleLine, shownText_);
        return;
    }
    p.setPen(TextColour);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, shownText_);
}

void Vexa1Button::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
    {
        if (e->position().x() < 0 || e->position().y() < 0 || !context_.Machine) return;
        context_.AskHelp(e->globalPosition().toPoint(), ButtonHelpNumber(Command));
        return;
    }
    if (e->button() == Qt::LeftButton && Command.FunctionCode == CodeOem && IsJogOemCode(Command.OemCode))
        RunButtonCode();
    QAbstractButton::mousePressEvent(e);
}

void Vexa1Button::StopJog()
{
    context_.Machine->ReleaseOem(Command.OemCode);
}

void Vexa1Button::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && Command.FunctionCode == CodeOem && IsJogOemCode(Command.OemCode) &&
        context_.Machine)
        StopJog();
    QAbstractButton::mouseReleaseEvent(e);
}

void Vexa1Button::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void Vexa1Button::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

// ---- DRO ----

DROEdit::DROEdit(ScreenContext& context, ScreenControl* owner, QWidget* parent)
    : PagePaintedWidget(parent), context_(context), owner_(owner)
{
    SetOpaque(true);
    ParseDroFormat(formatText_, format_);
}

int DROEdit::StripHeight() const
{
    if (!barMode_ || width() <= 20) return height();
    return std::min(width() / 2, height());
}

void DROEdit::MakeFont()
{
    // Tenths of a point: 7 times the strip height in pixels.
    font_ = QFont(context_.DroFont);
    font_.setPointSizeF(std::max(1.0, 0.7 * StripHeight()));
    glyphs_ = GlyphText::For(font_);
    shownValid_ = false;
}

void DROEdit::SetCode(int code)
{
    code_ = code;
    showDigits_ = true;
    std::string f = formatText_;
    if (!f.empty() && f[0] == 'S')
    {
        showDigits_ = f.find('D') != std::string::npos;
        textAtTop_ = f.find('T') != std::string::npos;
        barMode_ = true;
        auto numberAfter = [&](char letter, double def)
        {
            const size_t at = f.find(letter);
            if (at == std::string::npos) return def;
            size_t end = at + 1;
            while (end < f.size() &&
                   (std::isdigit(static_cast<unsigned char>(f[end])) || f[end] == '.' || f[end] == '-'))
                ++end;
            return platform::LeadingDouble(std::string_view(f).substr(at + 1, end - at - 1));
        };
        low_ = numberAfter('L', 0.0);
        high_ = numberAfter('H', 100.0);
        const size_t pct = f.find('%');
        if (pct != std::string::npos) f = f.substr(pct);
    }
    ParseDroFormat(f, format_);
    MakeFont();
}

void DROEdit::ResolveNumber()
{
    if (code_ != 12) droNumber_ = 800 + code_;
}

QString DROEdit::Formatted(double value) const
{
    return QString::fromStdString(format_.Format(value));
}

void DROEdit::resizeEvent(QResizeEvent*)
{
    MakeFont();
    // A skin follows the DRO's size, as it was scaled to it when it loaded.
    if (HasSkin() && skin_.size() != size()) LoadSkin(skinName_);
}

void DROEdit::Update()
{
    platform::SetProgress(102);
    if (!context_.Machine) return;
    MachineLink& m = *context_.Machine;
    // A switch of the machine-coordinate display or of the G68 rotation repaints,
    // whether or not the text changes: X and Y turn red or back.
    const int machineCoords = m.MachineCoordinates() ? 1 : 0;
    const double rotation = m.RotationAngle();
    bool repaint = false;
    if (machineCoords != lastMachineCoords_)
    {
        lastMachineCoords_ = machineCoords;
        repaint = true;
    }
    if ((code_ == 0 || code_ == 1) && rotation != lastRotation_)
    {
        lastRotation_ = rotation;
        repaint = true;
    }
    rotated_ = rotation != 0.0 && (code_ == 0 || code_ == 1) && !machineCoords;
    if (repaint) Redraw();
    if (inEntry_) return;
    ShowValue();
}

void DROEdit::ShowValue()
{
    if (!context_.Machine) return;
    MachineLink& m = *context_.Machine;
    if (droNumber_ == 814 || droNumber_ == 815)
    {
        const int64_t span = droNumber_ == 814 ? m.CycleSeconds() : m.SimulatedSeconds();
        if (span != lastSpan_)
        {
            lastSpan_ = span;
            text_ = QString::fromStdString(platform::FormatClock(span));
            Redraw();
        }
        return;
    }
    const double v = m.GetDROValue(droNumber_);
    QString shown = Formatted(v);
    // DRO 2 counts for the built-in driver only: it says who moves the machine else.
    if (droNumber_ == 2)
    {
        if (!m.BuiltInDriver()) shown = "external";
        if (m.RunsWithoutDriver()) shown = "simulate";
    }
    // A bar moves with the value even where its text stays the same.
    const bool sameValue = v == value_ || (std::isnan(v) && std::isnan(value_));
    if (shown != text_ || !sameValue)
    {
        value_ = v;
        text_ = shown;
        Redraw();
    }
}

void DROEdit::BeginEntry()
{
    if (barMode_) return;
    inEntry_ = true;
    negative_ = pointTyped_ = false;
    typed_ = false;
    decimals_ = 0;
    value_ = 0.0;
    Redraw();
}

void DROEdit::EndEntry()
{
    inEntry_ = negative_ = pointTyped_ = false;
    typed_ = false;
    decimals_ = 0;
    // However the entry ended (Enter, Esc, a refusal, the focus gone), the DRO shows its own
    // value at once, not what was typed: a clock shows its time again though its seconds
    // have not changed since.
    lastSpan_ = NoSpanShown;
    ShowValue();
    Redraw();
}

void DROEdit::KeyChar(char c)
{
    if (c == '\r')
    {
        if (typed_) Commit();
        typed_ = false;
        return;
    }
    if (!(c >= '0' && c <= '9') && c != '.' && c != ',' && c != '-') return;
    typed_ = true;
    // A decimal comma is the point, as in every set-up window (and as the numeric keypad's
    // decimal key types it where the comma is the point).
    if (c == '.' || c == ',')
    {
        pointTyped_ = true;
        decimals_ = 1;
        return;
    }
    if (c == '-')
        negative_ = true;
    else
    {
        const int d = c - '0';
        if (!pointTyped_)
            value_ = negative_ ? value_ * 10 - d : value_ * 10 + d;
        else
        {
            if (decimals_ > DroEntryDecimals) return; // at most four decimal places
            const double part = d / std::pow(10.0, decimals_);
            value_ += negative_ ? -part : part;
            ++decimals_;
        }
    }
    if (negative_) value_ = -std::fabs(value_);
    text_ = Formatted(value_);
    Redraw();
}

void DROEdit::Paste(const QString& text)
{
    if (!context_.Machine) return;
    MachineLink& m = *context_.Machine;
    const std::string name = m.DroName(droNumber_);
    // The refusal quotes what was pasted on one line, and not a page of it.
    QString quoted = text.simplified();
    if (quoted.size() > 40) quoted = quoted.left(40) + "...";
    if (barMode_)
    {
        m.SetStatus(name + ": \"" + quoted.toStdString() +
                    "\" is not pasted; a bar takes its value from a click on the bar.");
        return;
    }
    if (quoted.isEmpty())
    {
        m.SetStatus(name + ": nothing was pasted; the clipboard holds no text.");
        return;
    }
    // A DRO that only shows a value takes no paste, as it takes no typed number: refused as
    // it is pasted, and the DRO goes on showing its value.
    if (const std::string why = m.DroShowsOnly(droNumber_); !why.empty())
    {
        m.SetStatus(name + ": \"" + quoted.toStdString() + "\" is not pasted; " + why);
        return;
    }
    const PastedNumber n = ReadPastedNumber(text.toStdString());
    if (!n.Refused.empty())
    {
        m.SetStatus(platform::RefusalText(name, quoted.toStdString(), n.Refused) + " Nothing was pasted.");
        return;
    }
    // The pasted number takes the place of what was typed so far, key by key.
    if (inEntry_)
        BeginEntry();
    else
        ToggleEntry();
    for (char c : n.Keys)
        KeyChar(c);
}

void DROEdit::Commit()
{
    if (context_.Machine) context_.Machine->EnterDROValue(value_, droNumber_);
}

void DROEdit::focusOutEvent(QFocusEvent* e)
{
    PagePaintedWidget::focusOutEvent(e);
    if (!inEntry_ || calculating_) return;
    EndEntry();
    context_.Buttons.EndEntryRequest = true;
}

void DROEdit::ToggleEntry()
{
    if (inEntry_)
    {
        EndEntry();
        context_.Buttons.EndEntryRequest = true;
    }
    else
    {
        BeginEntry();
        setFocus();
        context_.Buttons.BeginEntryRequest = true;
    }
}

DroLayout LayOutDro(int width, int height, bool barMode, bool showDigits, bool textAtTop, bool hasSkin,
                    double value, double low, double high)
{
    DroLayout l;
    const ScreenRect client{0, 0, width, height};
    l.Work = client;
    if (hasSkin) l.Work.right -= 10;
    if (!showDigits) l.Work = {0, 0, width - 3, height};
    l.Bar = l.Work;
    if (barMode)
    {
        const double wide = 0.65 * l.Bar.Width();
        const int strip = !showDigits ? 0 : wide > l.Work.Height() ? l.Work.Height() : int(std::lround(wide));
        if (textAtTop)
            l.Work.bottom = l.Work.top + strip;
        else
            l.Work.top = l.Work.bottom - strip;
        if (textAtTop)
            l.Bar.top += l.Work.Height();
        else
            l.Bar.bottom -= l.Work.Height();
    }
    l.Filled = l.Bar;
    const double f = high != low ? (value - low) / (high - low) : 0.0;
    const double drop = (1.0 - f) * l.Bar.Height();
    // A level far outside the range stays far outside, without overflowing.
    l.Filled.top += std::isfinite(drop) ? int(std::clamp(drop, -1e6, 1e6)) : 1000000;
    return l;
}

DroLayout DROEdit::Layout() const
{
    return LayOutDro(width(), height(), barMode_, showDigits_, textAtTop_, HasSkin(), value_, low_, high_);
}

bool DROEdit::LoadSkin(const std::string& name)
{
    skinName_ = name;
    // A skin named "None" stands for the offline picture.
    const std::string file = name.find("None") != std::string::npos ? "MillBitmaps/offline.jpg" : name;
    const bool bmp = file.find(".BMP") != std::string::npos || file.find(".bmp") != std::string::npos;
    skin_ = LoadScreenPicture(ScreenPicturePath(context_.ProgramFolder, file), width(), height(),
                              context_.HiRes, bmp);
    Redraw();
    return HasSkin();
}

void DROEdit::SetBarLevel(double y)
{
    const ScreenRect bar = Layout().Bar;
    if (bar.bottom <= bar.top || y < bar.top || y > bar.bottom || !context_.Machine) return;
    value_ = high_ - (y - bar.top) / double(bar.bottom - bar.top) * (high_ - low_);
    context_.Machine->EnterDROValue(value_, droNumber_);
    Redraw();
}

void DROEdit::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
    {
        context_.AskHelp(e->globalPosition().toPoint(), code_ == 12 ? 3000 + droNumber_ : 2000 + code_);
        return;
    }
    if (e->button() == Qt::MiddleButton)
    {
        // The selection where the window system has one (X11), else the clipboard.
        QClipboard* clipboard = QGuiApplication::clipboard();
        Paste(
            clipboard->text(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (barMode_)
    {
        // The widget holds the mouse until the button goes up.
        dragging_ = true;
        SetBarLevel(e->position().y());
        return;
    }
    if (context_.CalculatorEntry)
    {
        RunCalculator();
        return;
    }
    ToggleEntry();
}

void DROEdit::ShowCalculated(const std::string& display)
{
    double v = 0.0;
    // Read with "." as the point; reading stops at the first other character.
    const bool number = std::from_chars(display.data(), display.data() + display.size(), v).ec == std::errc{};
    text_ = number ? Formatted(v) : QString::fromStdString(display);
    Redraw();
}

void DROEdit::RunCalculator()
{
    // The screen set stays while this DRO waits for its calculator.
    const RunningCommand calculating{context_.Buttons};
    DROCalc calc(this);
    inEntry_ = true;
    calculating_ = true;
    calc.Core().Open(value_);
    calc.OnDisplay = [this](const std::string& shown) { ShowCalculated(shown); };
    ShowCalculated(calc.Core().Display());
    // Below the DRO, inside the main view's client area.
    if (QWidget* view = parentWidget())
    {
        const QPoint at = mapTo(view, QPoint(0, 0));
        const ScreenRect dro{at.x(), at.y(), at.x() + width(), at.y() + height()};
        const ScreenRect client{0, 0, view->width(), view->height()};
        const ScreenRect place = PlaceCalculator(dro, calc.width(), calc.height(), client);
        calc.move(view->mapToGlobal(QPoint(place.left, place.top)));
    }
    // A result without a finite value shows "Error" and commits nothing.
    if (calc.exec() == QDialog::Accepted && std::isfinite(calc.Core().Shown()))
    {
        const std::string shown = text_.toStdString();
        double v = 0.0;
        const char* start = shown.data();
        if (!shown.empty() && shown[0] == '+') ++start;
        if (std::from_chars(start, shown.data() + shown.size(), v).ec != std::errc{}) v = 0.0;
        value_ = v;
        Commit();
    }
    calculating_ = false;
    EndEntry();
    context_.Buttons.EndEntryRequest = true;
}

void DROEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_) SetBarLevel(e->position().y());
}

void DROEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

void DROEdit::Paint(QPainter& p)
{
    // Text wider or taller than the DRO is clipped to it. Clipping the page's painter
    // costs far more than the DRO itself (the clip of the whole page region is built
    // again), so on the page such a DRO is drawn whole on an image of its own, which
    // it covers, and copied; unless its text goes straight into the page's image,
    // clipped there at no cost.
    const FittedLine& line = ShownLine();
    if (PagePainted() && line.Glyphs && (!barMode_ || showDigits_) && !line.Glyphs->Straight(p) &&
        line.Glyphs->Check(TextRect(), Qt::AlignRight, line.Text) == GlyphText::Fit::Spills)
    {
        // A DRO larger than any screen (a screen file can size one in the millions of
        // pixels) would need an image of gigabytes: it is clipped on the page instead.
        constexpr qint64 AloneMostPixels = qint64(2048) * 2048;
        if (qint64(width()) * qint64(height()) > AloneMostPixels)
        {
            p.save();
            p.setClipRect(rect(), Qt::IntersectClip);
            PaintWhole(p);
            p.restore();
            return;
        }
        static QImage alone; // the UI thread's
        if (alone.size() != size()) alone = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter own(&alone);
            PaintWhole(own);
        }
        p.drawImage(0, 0, alone);
        return;
    }
    PaintWhole(p);
}

QRect DROEdit::TextRect() const
{
    const ScreenRect w = Layout().Work;
    return QRect(w.left, w.top, w.Width(), w.Height());
}

const FittedLine& DROEdit::ShownLine() const
{
    // A DRO never shows a number other than its value: a text wider than its strip (a long
    // value, a DRO narrowed by the side panel) is drawn smaller, every character of it whole.
    const QRect room = TextRect();
    if (!shownValid_ || shownFor_ != text_ || shownRoom_ != room)
    {
        shown_ = FitLine(font_, glyphs_, room, Qt::AlignRight, text_, 1, Qt::ElideNone);
        shownFor_ = text_;
        shownRoom_ = room;
        shownValid_ = true;
    }
    return shown_;
}

void DROEdit::PaintWhole(QPainter& p)
{
    const QRect client = rect();
    const QColor back = ScreenColour(context_.Colours[inEntry_ ? ColourDroEntry : ColourDroBack]);
    const bool boxed = context_.Machine ? context_.Machine->Boxed() : true;
    if (boxed && (!owner_ || owner_->Record.Reserved == 0) && !HasSkin() && client.width() > 2 &&
        client.height() > 2)
    {
        // The bump edge: a dark line along the right and bottom sides with a light one
        // inside it; each pixel written once.
        const int w = client.width(), h = client.height();
        const QColor dark = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
        FillRect(p, QRect(w - 1, 0, 1, h), dark);
        FillRect(p, QRect(0, h - 1, w - 1, 1), dark);
        FillRect(p, QRect(w - 2, 0, 1, h - 1), light);
        FillRect(p, QRect(0, h - 2, w - 2, 1), light);
        FillRect(p, client.adjusted(0, 0, -2, -2), back);
    }
    else
        FillRect(p, client, back);
    const DroLayout l = Layout();
    auto toQt = [](const ScreenRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
    if (barMode_) FillRect(p, toQt(l.Work), back);
    // The skin of a DRO that shows its number lies behind the number, within the DRO: a
    // picture never covers the text.
    if (HasSkin() && !barMode_)
    {
        if (skin_.size() == size())
            p.drawImage(QPoint(0, 0), skin_);
        else
            p.drawImage(client, skin_);
    }
    if (!barMode_ || showDigits_)
    {
        p.setPen(rotated_ ? QColor(240, 0, 0) : ScreenColour(context_.Colours[ColourDroText]));
        const FittedLine& line = ShownLine();
        DrawLine(p, line.Font, line.Glyphs.get(), toQt(l.Work), Qt::AlignRight, line.Text);
    }
    if (!HasSkin() || !barMode_) return;
    // The skin fills the bar up to the level; it never spills over the text strip.
    const QRect filled = toQt(l.Filled), bar = toQt(l.Bar);
    if (filled.height() <= 0 || bar.height() <= 0) return;
    p.save();
    p.setClipRect(bar, Qt::IntersectClip);
    p.drawImage(filled, skin_);
    p.restore();
}

// ---- labels ----

namespace
{
struct StatusShared
{
    int repeat = 0;
    int blink = 0;
    std::chrono::steady_clock::time_point lastBeep{};
    int lastDiameter = -1;
    int lastUnits = -1;
};
StatusShared& Shared()
{
    static StatusShared s;
    return s;
}

int NumberFrom(const std::string& text, size_t from)
{
    if (text.size() <= from) return 0;
    return int(platform::LeadingInt(std::string_view(text).substr(from)));
}
} // namespace

void ResetStatusLabelState()
{
    Shared() = StatusShared{};
}

int ButtonHelpNumber(const ButtonCommand& command)
{
    if (command.FunctionCode == CodeGCode || command.FunctionCode == CodeScript)
    {
        // "Context" followed by the help number, read from 8 characters on.
        const size_t at = command.CodeText.find("Context");
        if (at == std::string::npos || command.CodeText.size() <= at + 8) return -1;
        int entry = 0;
        for (char c : command.CodeText.substr(at + 8, 8))
        {
            if (c < '0' || c > '9') break;
            entry = entry * 10 + (c - '0');
        }
        return entry;
    }
    if (command.FunctionCode == CodeOem) return command.OemCode + 7000;
    return command.FunctionCode + 6000;
}

void ScreenContext::AskHelp(const QPoint& global, int number) const
{
    if (!Machine) return;
    platform::SetHelpPoint({global.x(), global.y()});
    Machine->ShowHelp(number);
}

Labels::Labels(ScreenContext& context, QWidget* parent) : PagePaintedWidget(parent), context_(context)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (context_.Machine)
    {
        lastFeedMode_ = context_.Machine->FeedMode();
        lastUnits_ = context_.Machine->Units();
    }
}

bool Labels::IsLive() const
{
    return ticker_ || status_ || modes_ || file_ || userLabel_ || diameter_ || units_ || feedUnits_ ||
           toolDesc_ || workOffset_ || toolPost_ || fixtureName_;
}

void Labels::resizeEvent(QResizeEvent*)
{
    font_ = QFont(context_.LabelFont);
    font_.setPointSizeF(std::max(1.0, (context_.AutoScreens ? 0.6 : 0.7) * height()));
    glyphs_ = GlyphText::For(font_);
    shownValid_ = false;
    FitStatusText();
}

void Labels::SetText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    Redraw();
}

QString Labels::WorkOffsetText(int origin) const
{
    if (origin == 0) return "G53";
    if (origin >= 1 && origin <= 6) return QString("G5%1").arg(origin + 3);
    return QString("G59P%1").arg(origin);
}

QString Labels::FeedUnitsText() const
{
    MachineLink& m = *context_.Machine;
    const QString unit = m.Units() == 1 ? "Inches/" : "MM's/";
    return m.FeedMode() != 0 ? unit + " Rev" : unit + " Min ";
}

QString Labels::ToolPostText() const
{
    return context_.Machine->ToolNumber() >= 127 ? "Rear ToolPost" : "Front ToolPost";
}

void Labels::SetCode(const std::string& labelText)
{
    text_ = RecordText(labelText);
    if (labelText == "MDI" || !context_.Machine)
    {
        Redraw();
        return;
    }
    MachineLink& m = *context_.Machine;
    auto contains = [&](const char* k) { return labelText.find(k) != std::string::npos; };
    if (labelText.find(char(167)) != std::string::npos || contains("Author")) text_.clear();
    if (contains("COSYS"))
    {
        workOffset_ = true;
        lastOrigin_ = m.OriginIndex();
        text_ = WorkOffsetText(lastOrigin_);
    }
    if (contains("TOOLDESC"))
    {
        toolDesc_ = true;
        text_ = RecordText(m.ToolDescription(m.ToolNumber()));
    }
    if (contains("FIXNAME"))
    {
        fixtureName_ = true;
        text_ = RecordText(m.FixtureName(m.OriginIndex() - 1));
    }
    if (contains("FRNTREAR"))
    {
        toolPost_ = true;
        text_ = ToolPostText();
    }
    if (contains("UNITREVMIN"))
    {
        feedUnits_ = true;
        text_ = FeedUnitsText();
    }
    if (contains("Desc")) text_.clear();
    // "Ticker3", "UserLabel12": the number follows the keyword; out of range is an
    // error text, and number 0 is refreshed.
    auto numbered = [&](const char* keyword, bool& flag, int& number, auto text)
    {
        if (!contains(keyword)) return;
        flag = true;
        const std::string_view k(keyword);
        number = NumberFrom(labelText, k.size());
        text_ = RecordText(text(number));
        if (number < 0 || number > 255)
        {
            text_ = QString(keyword) + " Error";
            number = 0;
        }
    };
    numbered("Ticker", ticker_, tickerNumber_, [&](int n) { return m.TickerText(n); });
    numbered("UserLabel", userLabel_, userLabelNumber_, [&](int n) { return m.UserLabel(n); });
    if (labelText == "Error")
    {
        status_ = true;
        text_ = "No Errors Detected";
    }
    if (labelText == "RADDIA")
    {
        diameter_ = true;
        text_ = m.DiameterMode() ? "Diameter Mode" : "Radius Mode";
    }
    if (labelText == "INMM")
    {
        units_ = true;
        text_ = m.Units() != 0 ? "Inches" : "mm's";
    }
    if (labelText == "Mode") modes_ = true;
    if (labelText == "Profile") text_ = RecordText(m.ProfileName());
    if (labelText == "File")
    {
        file_ = true;
        text_ = RecordText(m.LoadedFile());
    }
    // A live label fills its rectangle: the page beneath need not be painted first.
    SetOpaque(IsLive());
    Redraw();
}

void Labels::UpdateStatus()
{
    MachineLink& m = *context_.Machine;
    StatusShared& s = Shared();
    const QString line = RecordText(m.StatusLine());
    const bool changed = m.TakeStatusChanged();
    if (text_ != line || s.repeat < 25 || changed)
    {
        platform::SetProgress(9097);
        const QString before = text_;
        // The text shown set again unchanged (a wait that says so every tick) is the same
        // event: it blinks afresh, but it is not logged or beeped once more.
        if (changed && text_ == line)
            s.repeat = 0;
        else if (changed)
            text_ = " ";
        if (text_ == line)
        {
            ++s.repeat;
            if (m.FlashSetting())
            {
                if (++s.blink > 5)
                {
                    red_ = !red_;
                    s.blink = 0;
                }
            }
            else
                red_ = false;
        }
        else
        {
            s.repeat = 0;
            text_ = line;
            const auto now = std::chrono::steady_clock::now();
            if (now - s.lastBeep > std::chrono::seconds(3))
            {
                if (m.FlashSetting()) QApplication::beep();
                s.lastBeep = now;
            }
            // Once per event: a failure the engine logged as it said it is not logged again.
            if (text_ != " " && !m.StatusLogged(text_.toStdString())) m.LogError(text_.toStdString());
            FitStatusText();
        }
        if (s.repeat >= 19) red_ = false;
        // A blank line (the end of a run's text) fits as well: its tip goes with the text.
        if (text_ != before) FitStatusText();
        Redraw();
    }
    if (m.TakeClearStatusRequest())
    {
        platform::SetProgress(9098);
        m.SetStatus(" ");
        m.TakeStatusChanged();
        text_ = " ";
        red_ = false;
        FitStatusText();
        Redraw();
    }
}

void Labels::Update()
{
    if (!context_.Machine) return;
    MachineLink& m = *context_.Machine;
    StatusShared& s = Shared();
    if (feedUnits_ && (m.FeedMode() != lastFeedMode_ || m.Units() != lastUnits_))
    {
        platform::SetProgress(9091);
        lastFeedMode_ = m.FeedMode();
        lastUnits_ = m.Units();
        SetText(FeedUnitsText());
    }
    if (diameter_)
    {
        platform::SetProgress(9092);
        const int mode = m.DiameterMode() ? 1 : 0;
        text_ = mode ? "Diameter Mode" : "Radius Mode";
        if (mode != s.lastDiameter)
        {
            s.lastDiameter = mode;
            Redraw();
        }
    }
    else if (ticker_)
    {
        platform::SetProgress(9093);
        const QString t = RecordText(m.TickerText(tickerNumber_));
        if (++tickerOffset_ > t.size()) tickerOffset_ = 0;
        text_ = t.mid(tickerOffset_);
        Redraw();
    }
    else if (units_ && m.Units() != s.lastUnits)
    {
        platform::SetProgress(9094);
        s.lastUnits = m.Units();
        SetText(m.Units() != 0 ? "Inches" : "mm's");
    }
    if (userLabel_)
    {
        platform::SetProgress(9095);
        SetText(RecordText(m.UserLabel(userLabelNumber_)));
    }
    if (modes_) SetText(RecordText(m.ModesText()));
    if (status_) UpdateStatus();
    if (file_) SetText(RecordText(m.LoadedFile()));
    if (fixtureName_) SetText(RecordText(m.FixtureName(m.OriginIndex() - 1)));
    if (toolDesc_)
    {
        platform::SetProgress(9099);
        if (m.ToolNumber() < 0 || m.ToolNumber() > 254) m.SetToolNumber(0);
        SetText(RecordText(m.ToolDescription(m.ToolNumber())));
    }
    if (workOffset_ && m.OriginIndex() != lastOrigin_)
    {
        platform::SetProgress(9100);
        lastOrigin_ = m.OriginIndex();
        SetText(WorkOffsetText(lastOrigin_));
    }
    if (toolPost_)
    {
        platform::SetProgress(9101);
        SetText(ToolPostText());
    }
}

void Labels::Paint(QPainter& p)
{
    if (IsLive()) FillRect(p, rect(), ScreenColour(context_.Colours[ColourPage]));
    p.setPen(red_ ? QColor(255, 0, 0) : ScreenColour(context_.Colours[ColourLabelText]));
    if (fitted_)
    {
        p.setFont(fittedFont_);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
        return;
    }
    const FittedLine& line = ShownLine();
    DrawLine(p, line.Font, line.Glyphs.get(), rect(), Qt::AlignLeft, line.Text);
}

const FittedLine& Labels::ShownLine()
{
    if (!shownValid_ || shownFor_ != text_ || shownSize_ != size())
    {
        if (ticker_ || status_)
            shown_ = FittedLine{font_, glyphs_, text_};
        else
        {
            // A little smaller, then shortened: a long file name reads better with its start
            // left out than whole in letters too small to read.
            const int smallest =
                std::max(Vexa1Button::SmallestCaptionPixels, QFontInfo(font_).pixelSize() * 3 / 4);
            shown_ = FitLine(font_, glyphs_, rect(), Qt::AlignLeft, text_, smallest,
                             file_ ? Qt::ElideLeft : Qt::ElideRight);
            // The whole text in the tip of a shortened one (the status line's tip is its own).
            setToolTip(shown_.Shortened ? text_ : QString());
        }
        shownFor_ = text_;
        shownSize_ = size();
        shownValid_ = true;
    }
    return shown_;
}

// A status text too wide for the line is shown whole: in a smaller font, wrapped onto the
// lines the label's height holds; the whole text is its tip as well (and in the error log).
void Labels::FitStatusText()
{
    fitted_ = false;
    const QRect r = rect();
    const bool tooWide = status_ && r.width() > 0 && QFontMetrics(font_).horizontalAdvance(text_) > r.width();
    // As a paragraph the tip is wrapped onto lines of a readable width.
    const QString tip = tooWide ? "<p>" + text_.toHtmlEscaped() + "</p>" : QString();
    if (tip != toolTip())
    {
        // A tip shown for the text before goes with it, or shows the text that took its place.
        if (QToolTip::isVisible() && !toolTip().isEmpty() && QToolTip::text() == toolTip())
        {
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(QCursor::pos(), tip, this);
        }
        setToolTip(tip);
    }
    if (!tooWide) return;
    fitted_ = true;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    for (double scale = 0.95; scale > 0.2; scale -= 0.05)
    {
        fittedFont_ = font_;
        fittedFont_.setPointSizeF(std::max(1.0, font_.pointSizeF() * scale));
        const QRect needed = QFontMetrics(fittedFont_).boundingRect(r, flags, text_);
        if (needed.height() <= r.height() && needed.width() <= r.width()) return;
    }
}

// ---- placeholder ----

PlaceholderWidget::PlaceholderWidget(const QString& what, QWidget* parent) : QWidget(parent), what_(what) {}

void PlaceholderWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Dark), 1, Qt::DashLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, what_);
}

} // namespace corvane
