#pragma once
// The widgets of the operator screens: the screen button with its generated faces,
// the DRO, the label, and a plain placeholder for the kinds whose widgets come
// later (pictures, LEDs, jog pad, emergency button, MDI line, G-code list,
// tool-path view).

#include "app/ButtonCodes.h"
#include "app/DroFormat.h"
#include "app/GlyphText.h"
#include "app/MachineLink.h"
#include "app/PagePainted.h"
#include "app/ScreenSetFile.h"
#include "app/ShadeDib.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane
{

class ScreenControl;

// What every screen widget shares: the machine, the screen colours, the fonts and
// the state of the button runner. The main view owns it.
struct ScreenContext
{
    MachineLink* Machine = nullptr;
    ButtonState Buttons;
    std::array<uint32_t, 10> Colours = DefaultScreenColours;
    QString DroFont = "Arial", LabelFont = "Arial", ButtonFont = "Arial";
    bool AutoScreens = false;
    bool HiRes = false;        // pictures are scaled by interpolation
    std::string ProgramFolder; // pictures lie in its "Bitmaps" folder
    // The main view's calculator-entry switch: a left click on a DRO opens the pop-up
    // calculator instead of keyboard entry. It starts off and nothing turns it on.
    bool CalculatorEntry = false;

    // A right click on a control asks for its help text: the balloon points at the click
    // (screen coordinates), beside the control that was clicked.
    void AskHelp(const QPoint& global, int number) const;
};

// The help number a right click on a button asks for: a G-code or script button names its
// own after "Context" in its code text, an OEM button is 7000 + its OEM code, any other
// 6000 + its function code.
int ButtonHelpNumber(const ButtonCommand& command);

// 0x00BBGGRR as the screen set stores colours.
QColor ScreenColour(uint32_t rgb);
// Text of a stored record: UTF-8 when valid, else Windows-1252.
QString RecordText(const std::string& bytes);

// ---- screen button ----

class Vexa1Button : public QAbstractButton
{
    Q_OBJECT
  public:
    Vexa1Button(ScreenContext& context, QWidget* parent);
    ~Vexa1Button() override;

    ButtonCommand Command;
    QString LabelText = "None";
    QColor TextColour = Qt::black;
    int FocusBorder = 4;
    int BlinkCounter = 0;

    void RunButtonCode();
    // The per-tick update: script-edit blink and the page highlight.
    void Update();
    // The caption: shown in the label font fitted to the button (again at every resize).
    void SetCaption(const QString& caption);
    // Fits the label font to the width: 16 at most, 16 for an empty label or a
    // button without width. A caption that does not fit the text rectangle whole is drawn
    // smaller, down to SmallestCaptionPixels, and then shortened with an ellipsis, the
    // whole caption in its tip. Returns the pixel size the caption is drawn in.
    int FitFont();
    static constexpr int SmallestCaptionPixels = 8;
    // Where the caption is drawn (between the focus borders), and what is drawn there.
    QRect TextRect() const;
    const QString& ShownText() const { return shownText_; }
    bool Shortened() const { return shortened_; }
    const ShadeDib& Face(ButtonFace f) const { return faces_[f]; }
    bool IsHover() const { return hover_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    void MakeFaces();
    void StopJog();

    ScreenContext& context_;
    ShadeDib faces_[FaceCount];
    QImage images_[FaceCount];
    int64_t shadedPixels_ = 0; // what this button's faces count against the shared budget
    bool hover_ = false;
    QString shownText_;
    bool shortened_ = false;
};

// Text size that fits a label into a button: 16 x (width x 0.85 / text width), at
// most 16; 16 when either width is 0.
int FitButtonFontSize(int clientWidth, int textWidth);

// ---- DRO ----

// Where a DRO paints, in client pixels: the text strip (work), the bar under or over
// it and the filled part of the bar. f = (value - low) / (high - low) is not held to
// 0..1, so the filled area may reach past the bar either way.
struct DroLayout
{
    ScreenRect Work, Bar, Filled;
};
DroLayout LayOutDro(int width, int height, bool barMode, bool showDigits, bool textAtTop, bool hasSkin,
                    double value, double low, double high);

class DROEdit : public PagePaintedWidget
{
    Q_OBJECT
  public:
    DROEdit(ScreenContext& context, ScreenControl* owner, QWidget* parent);

    void SetFormat(const std::string& format) { formatText_ = format; }
    void SetDroNumber(int number) { droNumber_ = number; }
    // Stores the code, parses the format (bar formats begin with "S") and makes the font.
    void SetCode(int code);
    void ResolveNumber();
    void Update();
    void BeginEntry();
    void EndEntry();
    void KeyChar(char c);
    void Commit();
    void ToggleEntry();
    // Runs the calculator modally on this DRO's value; OK commits what the DRO shows.
    void RunCalculator();
    // The calculator's display written into the text, through the DRO's format.
    void ShowCalculated(const std::string& display);
    // The skin: a picture of the "Bitmaps" folder drawn behind the text, or as the
    // bar of a bar DRO. False (and no skin) when it is missing or cannot be decoded.
    bool LoadSkin(const std::string& name);

    // A number pasted into the DRO (Ctrl+V or Shift+Insert in entry, a middle click): it is
    // taken as the same keys typed are, into a fresh entry, and entered with Enter under the
    // same check; text that is not such a number is refused on the status line and the DRO
    // stays as it was.
    void Paste(const QString& text);

    int Code() const { return code_; }
    bool HasSkin() const { return !skin_.isNull(); }
    bool Dragging() const { return dragging_; }
    // The text is red: X and Y show rotated coordinates under G68.
    bool ShowsRotated() const { return rotated_; }
    DroLayout Layout() const;
    int DroNumber() const { return droNumber_; }
    const QString& Text() const { return text_; }
    double Value() const { return value_; }
    bool InEntry() const { return inEntry_; }
    bool BarMode() const { return barMode_; }
    const DroFormat& Format() const { return format_; }
    // Where the text is drawn, and in what: the DRO's own font, or one small enough that every
    // character of the text lies inside that room.
    QRect TextRect() const;
    const FittedLine& ShownLine() const;
    void Paint(QPainter& p) override;

  protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // The keys go where the focus went: an entry the focus left ends.
    void focusOutEvent(QFocusEvent*) override;

  private:
    // The value of its number (or its clock) as the text, when it differs from what is shown.
    void ShowValue();
    // Draws the DRO onto p; it fills its whole rectangle.
    void PaintWhole(QPainter& p);
    QString Formatted(double value) const;
    int StripHeight() const;
    void MakeFont();
    // The bar level follows the mouse inside the bar area: top high, bottom low.
    void SetBarLevel(double y);

    ScreenContext& context_;
    ScreenControl* owner_;
    bool typed_ = false;
    QFont font_;
    std::shared_ptr<const GlyphText> glyphs_; // of font_
    // The text as last fitted to its room (the text and room it was fitted for).
    mutable FittedLine shown_;
    mutable QString shownFor_;
    mutable QRect shownRoom_;
    mutable bool shownValid_ = false;
    int code_ = 0;
    std::string formatText_ = "%+.4f";
    DroFormat format_;
    double value_ = -999999.0;
    QString text_ = "0000000.0000";
    int64_t lastSpan_ = 999;
    static constexpr int64_t NoSpanShown = INT64_MIN; // the clock shows something else
    bool inEntry_ = false;
    int decimals_ = 0;
    bool pointTyped_ = false;
    bool negative_ = false;
    int droNumber_ = 0;
    bool barMode_ = false;
    double low_ = 0.0, high_ = 100.0;
    bool textAtTop_ = false;
    bool showDigits_ = true;
    bool dragging_ = false;
    bool calculating_ = false; // its calculator has the focus, and the entry goes on
    QImage skin_;
    std::string skinName_; // as the record names it
    // What the last refresh saw, so that a switch repaints this DRO.
    int lastMachineCoords_ = -1;
    double lastRotation_ = 0.0;
    bool rotated_ = false;
};

// ---- label ----

class Labels : public PagePaintedWidget
{
    Q_OBJECT
  public:
    Labels(ScreenContext& context, QWidget* parent);

    void SetCode(const std::string& labelText);
    void Update();
    const QString& Text() const { return text_; }
    bool IsRed() const { return red_; }
    bool IsLive() const;
    bool ShowsStatus() const { return status_; } // the status line
    // The font the text is drawn in: the label's own, or for a status text too long for one
    // line at that size a smaller one, in which the text wraps to fit the label whole.
    const QFont& ShownFont() const { return fitted_ ? fittedFont_ : font_; }
    bool Fitted() const { return fitted_; }
    // A text of one line as it is drawn: in the label's font, or down to three quarters of it,
    // or shortened with an ellipsis (a file's name keeps its end) when it does not fit the
    // label whole. The status line wraps instead (ShownFont), and a ticker runs through it.
    const FittedLine& ShownLine();
    void Paint(QPainter& p) override;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void SetText(const QString& text);
    QString WorkOffsetText(int origin) const;
    QString FeedUnitsText() const;
    QString ToolPostText() const;
    void UpdateStatus();
    void FitStatusText();

    ScreenContext& context_;
    QFont font_;
    std::shared_ptr<const GlyphText> glyphs_; // of font_
    QFont fittedFont_;
    bool fitted_ = false;
    FittedLine shown_;
    QString shownFor_;
    QSize shownSize_;
    bool shownValid_ = false;
    QString text_;
    bool red_ = false;
    int tickerOffset_ = 0, tickerNumber_ = 0, userLabelNumber_ = 0;
    bool ticker_ = false, status_ = false, modes_ = false, file_ = false, userLabel_ = false,
         diameter_ = false, units_ = false, feedUnits_ = false, toolDesc_ = false, workOffset_ = false,
         toolPost_ = false, fixtureName_ = false;
    int lastFeedMode_ = 0, lastUnits_ = 0, lastOrigin_ = -1;
};

// Resets the status labels' shared counters (a new screen set, and tests).
void ResetStatusLabelState();

// ---- placeholder ----

class PlaceholderWidget : public QWidget
{
    Q_OBJECT
  public:
    PlaceholderWidget(const QString& what, QWidget* parent);
    const QString& What() const { return what_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString what_;
};

} // namespace corvane
