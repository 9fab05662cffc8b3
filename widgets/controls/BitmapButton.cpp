/*
 * Draws a push button with images, a label, a drop-down arrow and a hover look, and reports its
 * clicks to an owner. Mouse and key handlers advance the check state first and then hand the event
 * to QPushButton, whose clicked signal leads to OnClickedReflect and from there to the owner.
 * Painting builds the whole face off screen: DrawItem has SplitArea place the image and the label,
 * then calls the Paint methods from the face upwards. Check state, hover flag and style bits are
 * shared by input, layout and painting, and CountsAsEnabled decides for them whether the button is
 * enabled.
 */
#include "widgets/controls/BitmapButton.h"

#include "platform/ui/DeviceContext.h"
#include "platform/ui/SystemColours.h"
#include "widgets/DialogItem.h"
#include "widgets/controls/TipWindow.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QStyle>

namespace corvane
{

using namespace platform::ui;

namespace
{
// Room round the image and the label, pixels.
constexpr int kImageMargin = 5;
constexpr int kLabelMarginX = 7;
constexpr int kLabelMarginY = 6;
// How far the image and label move: two pixels right and down while pressed, one while the button
// is latched down, and one up and left under the mouse on a transparent button.
constexpr QPoint kPressedOffset{2, 2};
constexpr QPoint kDownOffset{1, 1};
constexpr QPoint kHotOffset{-1, -1};
constexpr QSize kFocusMark{7, 6};

// All ones marks a colour not read yet; a COLORREF made of red, green and blue leaves the top byte
// zero, so no such colour can be mistaken for it. One value serves all buttons, and changeEvent
// reads it again when the palette changes.
COLORREF g_FaceColour = 0xFFFFFFFF; // read on first use

// One scale for both axes: Near is left or top, Far is right or bottom.
enum Align
{
    Near,
    Middle,
    Far,
};

Align Horizontal(unsigned style)
{
    // BS_CENTER serves as the mask for the horizontal bits; whatever is neither left nor right
    // comes out in the middle.
    switch (style & COXBitmapButton::BS_CENTER)
    {
    case COXBitmapButton::BS_LEFT:
        return Near;
    case COXBitmapButton::BS_RIGHT:
        return Far;
    default:
        return Middle;
    }
}

Align Vertical(unsigned style)
{
    switch (style & COXBitmapButton::BS_VCENTER)
    {
    case COXBitmapButton::BS_TOP:
        return Near;
    case COXBitmapButton::BS_BOTTOM:
        return Far;
    default:
        return Middle;
    }
}

RECT Box(int left, int top, QSize size)
{
    // A size squeezed to nothing or below becomes the zero rectangle, which IsRectEmpty
    // recognises, so the painting methods pass over it. Otherwise the edges are exclusive: 16 by
    // 16 at (5, 5) gives 5, 5, 21, 21.
    if (size.width() <= 0 || size.height() <= 0) return RECT{0, 0, 0, 0};
    return RECT{left, top, left + size.width(), top + size.height()};
}
} // namespace

COLORREF COXBitmapButton::FaceColour()
{
    if (g_FaceColour == 0xFFFFFFFF) g_FaceColour = GetSysColor(COLOR_BTNFACE);
    return g_FaceColour;
}

COXBitmapButton::COXBitmapButton(QWidget* parent) : QPushButton(parent)
{
    // Without tracking, move events come only while a mouse button is held, and TrackHover would
    // miss the mouse passing over.
    setMouseTracking(true);
    connect(this, &QPushButton::clicked, this, [this] { OnClickedReflect(); });
}

COXBitmapButton::~COXBitmapButton() = default;

bool COXBitmapButton::Create(const QString& text, unsigned style, const QRect& rect, QWidget* parent, int id)
{
    if (!parent) return false;
    setParent(parent);
    // The low four bits hold the button type, which is replaced by owner-drawn whatever the caller
    // passed; the alignment and other bits stay.
    m_Style = (style & ~0xFu) | BS_OWNERDRAW;
    setObjectName(QString::number(id));
    setText(text);
    setGeometry(rect);
    show();
    return true;
}

bool COXBitmapButton::Attach(QWidget* item)
{
    if (auto* button = qobject_cast<QAbstractButton*>(item)) setText(button->text());
    if (!TakeDialogItemPlace(this, item)) return false;
    // A dialog's button keeps its own plain look.
    m_Style = 0;
    return true;
}

void COXBitmapButton::SetButtonStyle(unsigned style)
{
    m_Style = style;
    update();
}

void COXBitmapButton::SetWindowText(const QString& text)
{
    setText(text);
    // The tip is part of the text, so a new text needs its tool registered again.
    RefreshTool();
}

QString COXBitmapButton::GetLabelText() const
{
    // The first line is the label and the second the tip: "Run\nStart the cycle" shows "Run" and
    // has the tip "Start the cycle". Lines after the second are not used by either.
    return text().section('\n', 0, 0);
}

QString COXBitmapButton::GetTipText() const
{
    const QString all = text();
    const qsizetype first = all.indexOf('\n');
    if (first < 0) return QString();
    return all.mid(first + 1).section('\n', 0, 0);
}

void COXBitmapButton::SetCheckState(int state, bool redraw)
{
    const bool changed = state != m_CheckState;
    m_CheckState = state;
    // With redraw false the state changes silently and the new look waits for the next paint.
    if (changed && redraw) RedrawNow();
}

bool COXBitmapButton::AdvanceCheckState()
{
    // A plain button has no state to advance. Toggle goes up, down, up; with ThreeState it goes
    // up, down, down with the third mark, up. A drop-down without Toggle is set down here by the
    // press and released by a second call in OnClickedReflect.
    if (!(m_ExtendedStyle & (DropDown | Toggle))) return m_CheckState & CheckDown;
    if (!(m_CheckState & CheckDown))
        m_CheckState |= CheckDown;
    else if ((m_ExtendedStyle & Toggle) && (m_ExtendedStyle & ThreeState))
    {
        if (m_CheckState & CheckThird)
            m_CheckState &= ~(CheckDown | CheckThird);
        else
            m_CheckState |= CheckThird;
    }
    else
        m_CheckState &= ~CheckDown;
    RedrawNow();
    return m_CheckState & CheckDown;
}

void COXBitmapButton::RedrawNow()
{
    // Paints at once instead of queueing, so that the new look is on the screen before a click
    // handler that may run for long.
    if (isVisible()) repaint();
}

void COXBitmapButton::SetTrackLook(bool track)
{
    m_TrackLook = track;
    update();
}

void COXBitmapButton::SetTransparent(bool transparent)
{
    m_Transparent = transparent;
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    update();
}

void COXBitmapButton::SetTextColor(COLORREF colour)
{
    m_TextColour = colour;
    update();
}

void COXBitmapButton::SetEnableOverride(bool override, bool enabled)
{
    m_EnableOverride = override;
    m_EnabledValue = enabled;
    // The cursor depends on CountsAsEnabled, so it is chosen again after the override changes.
    SetCursors(m_EnabledCursor, m_DisabledCursor);
    update();
}

bool COXBitmapButton::CountsAsEnabled() const
{
    return m_EnableOverride ? m_EnabledValue : isEnabled();
}

void COXBitmapButton::SetCursors(const std::optional<QCursor>& enabled,
                                 const std::optional<QCursor>& disabled)
{
    m_EnabledCursor = enabled;
    m_DisabledCursor = disabled;
    // Both cursors are kept, which lets a later change of the enabled state call this again with
    // the stored pair. A state without a cursor of its own falls back to the inherited one.
    const std::optional<QCursor>& shown = CountsAsEnabled() ? m_EnabledCursor : m_DisabledCursor;
    if (shown)
        setCursor(*shown);
    else
        unsetCursor();
}

bool COXBitmapButton::SetAnimation(const QString& path)
{
    // The new movie is checked before the old one is deleted, so a file that cannot be read leaves
    // the current animation in place.
    auto* movie = new QMovie(path, QByteArray(), this);
    if (!movie->isValid())
    {
        delete movie;
        return false;
    }
    delete m_Animation;
    delete m_Movie;
    m_Movie = movie;
    m_Animation = new QLabel(this);
    // The label covers part of the button; letting the mouse through keeps clicks and hover with
    // the button.
    m_Animation->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_Animation->setMovie(m_Movie);
    // The first picture has to be loaded before its size can be asked for.
    m_Movie->jumpToFrame(0);
    m_Animation->resize(m_Movie->currentImage().size());
    m_Animation->show();
    // Once through, then it rests on its last picture until the mouse comes again.
    connect(m_Movie, &QMovie::frameChanged, this,
            [this](int frame)
            {
                // With 10 frames the movie pauses at frame 9. A count of 0 means that the format
                // does not tell its length, and then nothing is paused here.
                if (m_Movie->frameCount() > 0 && frame >= m_Movie->frameCount() - 1) m_Movie->setPaused(true);
            });
    update();
    return true;
}

bool COXBitmapButton::IsAnimationRunning() const
{
    // A movie paused on its last picture does not count as running.
    return m_Movie && m_Movie->state() == QMovie::Running;
}

bool COXBitmapButton::EnableTip(bool enable)
{
    if (!enable)
    {
        if (m_Tip) m_Tip->RemoveTool(this, 1000);
        m_Tip.reset();
        return true;
    }
    if (!m_Tip)
    {
        m_Tip = std::make_unique<COXTipWindow>();
        if (!m_Tip->Create(this))
        {
            // A failed window is discarded, so that a later call tries to create it afresh instead
            // of taking it for a working one.
            m_Tip.reset();
            return false;
        }
    }
    RefreshTool();
    return true;
}

void COXBitmapButton::RefreshTool()
{
    if (!m_Tip) return;
    // The old tool goes first, under the same id as it was added with, so that repeated calls
    // leave one tool at most. An empty tip leaves none.
    m_Tip->RemoveTool(this, 1000);
    if (!GetTipText().isEmpty()) m_Tip->AddTool(this, GetTipText(), nullptr, 1000);
}

void COXBitmapButton::Click()
{
    if (!CountsAsEnabled()) return;
    // As a press and a release inside the button.
    setDown(true);
    // click() does not pass through the mouse handlers, so the state is advanced here, and before
    // the signal, for the handlers to find the new state.
    AdvanceCheckState();
    setDown(false);
    click();
}

LRESULT COXBitmapButton::NotifyParent(int code)
{
    // An owner set explicitly wins; otherwise the nearest ancestor that is a ButtonOwner is taken.
    // With no owner the result is 0, which OnClickedReflect takes as not handled.
    ButtonOwner* owner = m_Owner;
    for (QWidget* w = parentWidget(); !owner && w; w = w->parentWidget())
        owner = dynamic_cast<ButtonOwner*>(w);
    if (!owner) return 0;
    // The record lives on the stack and is gone when the call returns, so an owner must not keep
    // its address.
    NMHDR header{this, GetDlgCtrlID(), code};
    return owner->OnButtonNotify(header.idFrom, &header);
}

void COXBitmapButton::OnClickedReflect()
{
    // The owner may delete the button while it answers, for instance by closing the dialog; the
    // guarded pointer then turns null.
    QPointer<COXBitmapButton> alive(this);
    if (m_ExtendedStyle & DropDown)
    {
        // An answer of 0 leaves the click to the button's own handler; another value means that
        // the owner has dealt with it.
        if (NotifyParent(ArrowClicked) == 0 && alive) OnArrowClicked();
        if (!alive) return;
        emit arrowClicked();
        // The click showed the button down while the owner answered; it springs back now.
        AdvanceCheckState();
        RedrawNow();
    }
    if (m_ExtendedStyle & Toggle)
    {
        if (NotifyParent(ToggleClicked) == 0 && alive) OnToggled();
        if (alive) emit toggleClicked();
    }
}

// ---- mouse and keys ----

void COXBitmapButton::TrackHover(QPoint global)
{
    if (!m_TrackLook && !m_Animation) return;
    // A button that does not count as enabled is treated as if the mouse were elsewhere.
    const bool inside = rect().contains(mapFromGlobal(global)) && CountsAsEnabled();
    if (inside)
    {
        // Repaints on entering, not on each move. The update is only queued, so it may come before
        // m_MouseOver is set and the paint still sees the new value.
        if (m_TrackLook && !m_MouseOver && !(hasFocus() && (m_CheckState & CheckThird))) update();
        m_MouseOver = true;
        // The movie starts from its first picture once per visit; the flag holds back further
        // moves until the mouse has left.
        if (m_Movie && !m_AnimationStarted)
        {
            m_Movie->stop();
            m_Movie->jumpToFrame(0);
            m_Movie->setPaused(false);
            m_Movie->start();
            m_AnimationStarted = true;
        }
    }
    else
    {
        if (m_TrackLook && m_MouseOver && !(m_CheckState & CheckThird)) update();
        m_MouseOver = false;
        m_AnimationStarted = false;
    }
}

void COXBitmapButton::CheckHoverLost()
{
    if (!m_TrackLook && !m_Animation) return;
    // A click handler may have opened a menu or window over the button, so the hover flag can be
    // out of date without a leave event having been handled.
    if (m_MouseOver && !underMouse())
    {
        m_MouseOver = false;
        if (m_TrackLook && !(m_CheckState & CheckThird)) update();
        // The real cursor position is looked at again after the current event is finished. The
        // button is the context object, so the queued call is dropped if it is deleted meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { TrackHover(QCursor::pos()); }, Qt::QueuedConnection);
    }
}

void COXBitmapButton::mouseMoveEvent(QMouseEvent* e)
{
    if (!CountsAsEnabled()) return;
    TrackHover(e->globalPosition().toPoint());
    QPushButton::mouseMoveEvent(e);
}

void COXBitmapButton::mousePressEvent(QMouseEvent* e)
{
    if (!CountsAsEnabled()) return;
    if (e->button() == Qt::LeftButton) m_LeftButtonDown = true;
    QPushButton::mousePressEvent(e);
    CheckHoverLost();
}

void COXBitmapButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (!CountsAsEnabled()) return;
    // Tested before the base handler, which clears the down state and emits clicked. A press that
    // slid off the button and was released outside does not advance the state.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isDown())
        AdvanceCheckState();
    // The base handler emits clicked, and a handler of that may delete the button, so no member
    // may be touched until this has been checked.
    QPointer<COXBitmapButton> alive(this);
    QPushButton::mouseReleaseEvent(e);
    if (!alive) return;
    if (e->button() == Qt::LeftButton) m_LeftButtonDown = false;
    CheckHoverLost();
}

void COXBitmapButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click is a second press: two clicks in all.
    mousePressEvent(e);
}

void COXBitmapButton::keyPressEvent(QKeyEvent* e)
{
    if (!CountsAsEnabled()) return;
    // Enter acts at the press and Space at the release, so each advances the state in its own
    // handler ahead of the click. Auto-repeat is ignored, or a held key would keep flipping the
    // state.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) AdvanceCheckState();
    QPushButton::keyPressEvent(e);
}

void COXBitmapButton::keyReleaseEvent(QKeyEvent* e)
{
    if (!CountsAsEnabled()) return;
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && isDown()) AdvanceCheckState();
    QPointer<COXBitmapButton> alive(this);
    QPushButton::keyReleaseEvent(e);
    if (alive) CheckHoverLost();
}

void COXBitmapButton::focusOutEvent(QFocusEvent* e)
{
    if (!CountsAsEnabled()) return;
    QPushButton::focusOutEvent(e);
}

void COXBitmapButton::leaveEvent(QEvent* e)
{
    // A point just outside the top left corner makes TrackHover take its leaving branch, wherever
    // the cursor is reported to be.
    TrackHover(mapToGlobal(QPoint(-1, -1)));
    QPushButton::leaveEvent(e);
}

void COXBitmapButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
    {
        SetCursors(m_EnabledCursor, m_DisabledCursor);
        CheckHoverLost();
    }
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
    {
        g_FaceColour = GetSysColor(COLOR_BTNFACE);
        update();
    }
}

void COXBitmapButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    if (m_Tip) RefreshTool();
}

bool COXBitmapButton::event(QEvent* e)
{
    // The tip sees the event first, because handling it may run a click handler that deletes the
    // button together with its tip.
    if (m_Tip) m_Tip->RelayEvent(this, e);
    return QPushButton::event(e);
}

bool COXBitmapButton::eventFilter(QObject* watched, QEvent* e)
{
    if (m_Tip) m_Tip->RelayEvent(watched, e);
    return QPushButton::eventFilter(watched, e);
}

// ---- layout ----

QSize COXBitmapButton::ImageSize() const
{
    // Two pixels more than the movie give a rim of one on each side, and DrawItem places the
    // animation label one pixel in to match: 32 by 32 takes 34 by 34.
    if (m_Animation) return m_Animation->size() + QSize(2, 2);
    if (m_Images.Count() > 0) return QSize(m_Images.Width(), m_Images.Height());
    return QSize(0, 0);
}

int COXBitmapButton::ArrowGlyphWidth() const
{
    // The drop-down arrow's glyph is as wide as a menu check mark.
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
}

QSize COXBitmapButton::ArrowReserve() const
{
    // Two pixels beyond the glyph's width: the arrow is drawn directly after the content, and
    // these stay free to its right.
    if ((m_ExtendedStyle & DropDown) && !(m_ExtendedStyle & DropDownNoArrow))
        return QSize(ArrowGlyphWidth() + 2, 0);
    return QSize(0, 0);
}

QSize COXBitmapButton::LabelExtent(bool forFitting) const
{
    const QString label = GetLabelText();
    if (label.isEmpty()) return QSize(0, 0);
    const QFontMetrics metrics(font());
    const QSize line(metrics.horizontalAdvance(label), metrics.height());
    const bool multiline = m_Style & BS_MULTILINE;
    // Fitting asks how large the label would like to be; otherwise the result is the room it gets
    // in the button's present size.
    if (forFitting)
    {
        if (!multiline) return line;
        // A long label is balanced: narrower while it is much wider than high, wider otherwise.
        QSize size = line;
        // The rounds are limited because narrowing and widening could otherwise alternate without
        // end.
        for (int round = 0; round < 32; ++round)
        {
            const QSize wrapped =
                metrics.boundingRect(QRect(0, 0, std::max(1, size.width()), 1 << 20), Qt::TextWordWrap, label)
                    .size();
            if (wrapped == size) break;
            size = wrapped;
            const double ratio = double(size.width()) / std::max(1, size.height());
            // Stops once the text is wider than high but less than 2.6 times so. A block of 200 by
            // 40 has a ratio of 5 and is tried next at 133 wide; one of 40 by 60 is tried at 50.
            if (ratio < 2.6 && 1.0 / std::max(ratio, 1e-9) < 1) break;
            size.setWidth(ratio >= 2 ? size.width() * 2 / 3 : size.width() * 5 / 4);
        }
        return size;
    }
    const QSize image = ImageSize();
    // A button of 100 by 40 with a 16 pixel wide image beside the label and no arrow leaves 100 -
    // 14 - 19 = 67 by 40 - 12 = 28 for the text.
    int width = this->width() - ArrowReserve().width() - 2 * kLabelMarginX;
    int height = this->height() - 2 * kLabelMarginY;
    const bool beside = Vertical(m_Style) == Middle;
    if (image.width() > 0)
    {
        if (beside)
            width -= image.width() + 3;
        else
            height -= image.height() + 4;
    }
    if (width <= 0 || height <= 0) return QSize(0, 0);
    QSize size = line;
    if (multiline) size = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, label).size();
    // Beside an image the label takes all the width left, and PaintLabel aligns the text within
    // it; with top or bottom alignment it takes the height left instead.
    return beside ? QSize(width, std::min(size.height(), height))
                  : QSize(std::min(size.width(), width), height);
}

QSize COXBitmapButton::ContentExtent() const
{
    const QSize label = LabelExtent(true), image = ImageSize();
    const bool hasLabel = label.width() > 0, hasImage = image.width() > 0;
    // The size used when there is neither label nor image: the label's margins alone.
    QSize size(14, 12);
    if (hasLabel || hasImage)
    {
        if (Vertical(m_Style) != Middle)
        {
            size.setWidth(std::max(hasLabel ? label.width() + 2 * kLabelMarginX : 0,
                                   hasImage ? image.width() + 2 * kImageMargin : 0));
            // These sums mirror the boxes of SplitArea and must change together with them. An
            // image of 16 by 16 over a label of 40 by 15 needs 54 by 47: 21 for the label and 26
            // for the image. The last term gives a label alone its second margin.
            size.setHeight((hasLabel ? label.height() + kLabelMarginY : 0) +
                           (hasImage ? image.height() + 2 * kImageMargin : 0) +
                           (hasLabel && !hasImage ? 6 : 0));
        }
        else
        {
            // Side by side the same image and label need 26 + 47 = 73 by 27; the gap between them
            // is the image's own margin.
            const int w = hasImage && hasLabel
                              ? image.width() + 2 * kImageMargin + label.width() + kLabelMarginX
                          : hasLabel ? label.width() + 2 * kLabelMarginX
                                     : image.width() + 2 * kImageMargin;
            size = QSize(w, std::max(hasImage ? image.height() + 2 * kImageMargin : 0,
                                     hasLabel ? label.height() + 2 * kLabelMarginY : 0));
        }
    }
    return size + QSize(ArrowReserve().width(), 0);
}

void COXBitmapButton::FitToContent()
{
    const QRect old = geometry();
    resize(ContentExtent());
    // The parent repaints the old and new areas together, so that a shrinking button leaves no
    // remains.
    if (parentWidget()) parentWidget()->update(old.united(geometry()));
}

void COXBitmapButton::SplitArea(unsigned itemState, const RECT& button, RECT& buttonOut, RECT& image,
                                RECT& label) const
{
    buttonOut = button;
    const int W = Width(button), H = Height(button);
    QSize img = ImageSize(), lab = LabelExtent(false);
    const Align h = Horizontal(m_Style), v = Vertical(m_Style);
    QPoint imagePos, labelPos;
    if (v == Middle && img.width() > 0 && lab.width() > 0)
    {
        // Side by side.
        QSize imageBox(img.width() + 2 * kImageMargin, img.height() + 2 * kImageMargin);
        QSize labelBox(lab.width() + kLabelMarginX, lab.height() + 2 * kLabelMarginY);
        // The label is served first and the image gets what is left. The content sizes are then
        // worked back from the limited boxes, so they can drop to zero or below, and Box turns
        // that into an empty rectangle.
        labelBox = labelBox.boundedTo(QSize(W, H));
        lab = QSize(labelBox.width() - kLabelMarginX, labelBox.height() - 2 * kLabelMarginY);
        imageBox = imageBox.boundedTo(QSize(W - labelBox.width(), H));
        img = QSize(imageBox.width() - 2 * kImageMargin, imageBox.height() - 2 * kImageMargin);
        if (img.width() <= 0) lab.setWidth(labelBox.width() - 2 * kLabelMarginX);
        // Right alignment puts the label on the left and the image on the right; the other two put
        // the image first.
        if (h == Far)
        {
            labelPos.setX(kLabelMarginX);
            imagePos.setX(labelBox.width() + kImageMargin);
        }
        else
        {
            imagePos.setX(kImageMargin);
            labelPos.setX(imageBox.width());
        }
        imagePos.setY((H - img.height()) / 2);
        labelPos.setY((H - lab.height()) / 2);
    }
    else
    {
        // Stacked.
        const bool hasImage = img.width() > 0 && img.height() > 0;
        // Under or over an image the label brings one margin of 6, as the image box has its own on
        // the other side; alone it brings both, 12.
        QSize labelBox = lab.width() > 0
                             ? QSize(lab.width() + 2 * kLabelMarginX, lab.height() + (hasImage ? 6 : 12))
                             : QSize(0, 0);
        QSize imageBox =
            hasImage ? QSize(img.width() + 2 * kImageMargin, img.height() + 2 * kImageMargin) : QSize(0, 0);
        labelBox = labelBox.boundedTo(QSize(W, H));
        imageBox = imageBox.boundedTo(QSize(W, H - labelBox.height()));
        if (labelBox.width() > 0)
            lab = QSize(labelBox.width() - 2 * kLabelMarginX, labelBox.height() - (hasImage ? 6 : 12));
        if (hasImage) img = QSize(imageBox.width() - 2 * kImageMargin, imageBox.height() - 2 * kImageMargin);
        switch (h)
        {
        case Near:
            imagePos.setX(kImageMargin);
            labelPos.setX(kLabelMarginX);
            break;
        case Far:
            imagePos.setX(W - kImageMargin - img.width());
            labelPos.setX(W - kLabelMarginX - lab.width());
            break;
        default:
            imagePos.setX((W - img.width()) / 2);
            labelPos.setX((W - lab.width()) / 2);
            break;
        }
        switch (v)
        {
        case Near:
            imagePos.setY(kImageMargin);
            labelPos.setY(hasImage ? imageBox.height() : kLabelMarginY);
            break;
        case Far:
            imagePos.setY(H - kImageMargin - img.height());
            labelPos.setY(hasImage ? kLabelMarginY : H - kLabelMarginY - lab.height());
            break;
        // Reached when the image or the label is missing, since with both present the middle
        // alignment is laid out side by side. An image of 16 in a height of 40 has a box of 26, so
        // top is 7 and the image starts at 12.
        default:
        {
            const int top = (H - (imageBox.height() + labelBox.height())) / 2;
            imagePos.setY(top + kImageMargin);
            labelPos.setY(top + imageBox.height() + (hasImage ? 0 : kLabelMarginY));
            break;
        }
        }
    }
    image = Box(button.left + imagePos.x(), button.top + imagePos.y(), img);
    label = Box(button.left + labelPos.x(), button.top + labelPos.y(), lab);

    QPoint shift;
    // The first match wins: a press outweighs a latched state, and that outweighs hovering. Image
    // and label move by the same amount and so keep their distance.
    if (itemState & ODS_SELECTED)
        shift = kPressedOffset;
    else if (m_CheckState & CheckDown)
        shift = kDownOffset;
    else if (!(itemState & ODS_DISABLED) && m_Transparent && m_MouseOver)
        shift = kHotOffset;
    if (!IsRectEmpty(image)) OffsetRect(image, shift.x(), shift.y());
    if (!IsRectEmpty(label)) OffsetRect(label, shift.x(), shift.y());
}

// ---- painting ----

unsigned COXBitmapButton::CurrentItemState() const
{
    unsigned state = 0;
    if (isDown()) state |= ODS_SELECTED;
    if (hasFocus()) state |= ODS_FOCUS;
    return state;
}

void COXBitmapButton::paintEvent(QPaintEvent* e)
{
    if (!IsOwnerDrawn())
    {
        QPushButton::paintEvent(e);
        return;
    }
    const QImage face = DrawItem(CurrentItemState());
    if (face.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, face);
}

QImage COXBitmapButton::DrawItem(unsigned itemState)
{
    if (width() <= 0 || height() <= 0) return QImage();
    QImage surface(size(), QImage::Format_ARGB32_Premultiplied);
    if (surface.isNull()) return QImage();
    surface.fill(m_Transparent ? QColor(Qt::transparent) : ToQColor(FaceColour()));
    QPainter painter(&surface);
    painter.setFont(font());
    // The disabled bit is set here from CountsAsEnabled, whatever the caller passed, so the
    // override also governs the look.
    if (CountsAsEnabled())
        itemState &= ~ODS_DISABLED;
    else
        itemState |= ODS_DISABLED;
    const RECT item{0, 0, width(), height()};
    RECT content = item;
    // Image and label are laid out without the arrow's strip, while the face and the focus mark
    // still cover the whole button.
    content.right -= ArrowReserve().width();
    RECT button, image, label;
    SplitArea(itemState, content, button, image, label);
    // The face fills the area, so it has to come before everything that lies on it.
    PaintFace(painter, itemState, item);
    PaintImage(painter, itemState, m_Images, image);
    PaintLabel(painter, itemState, GetLabelText(), label);
    if ((m_ExtendedStyle & DropDown) && !(m_ExtendedStyle & DropDownNoArrow))
        PaintArrow(painter, itemState,
                   RECT{content.right, item.top + 5, content.right + ArrowGlyphWidth(), item.bottom - 5});
    if (itemState & ODS_FOCUS) PaintFocus(painter, itemState, item, image);
    // The animation is a child widget and not part of the surface; moving it here makes it follow
    // the layout and the shift of a pressed button.
    if (m_Animation) m_Animation->move(image.left + 1, image.top + 1);
    return surface;
}

void COXBitmapButton::PaintFace(QPainter& painter, unsigned itemState, const RECT& rect)
{
    const bool disabled = itemState & ODS_DISABLED;
    if (m_Transparent) return; // the parent shows through
    // The order of the cases is the precedence: third state, latched, pressed, and then the looks
    // at rest. A button with the track look is flat until the mouse is over it.
    if (m_CheckState & CheckThird)
        DrawPushFrame(painter, rect, PushPushed);
    else if (m_CheckState & CheckDown)
        DrawPushFrame(painter, rect,
                      (m_TrackLook && m_MouseOver) || (m_ExtendedStyle & DropDown) ? PushPushed
                                                                                   : PushChecked);
    else if (itemState & ODS_SELECTED)
        DrawPushFrame(painter, rect, PushPushed);
    else if (m_TrackLook && (!m_MouseOver || disabled))
        FillSolidRect(painter, rect, FaceColour());
    else if (m_TrackLook)
        DrawPushFrame(painter, rect, PushNormal);
    else if (disabled)
        DrawPushFrame(painter, rect, PushInactive);
    else if (itemState & ODS_FOCUS)
    {
        // Leaves one pixel all round for the black frame that PaintFocus draws afterwards.
        RECT inner = rect;
        InflateRect(inner, -1, -1);
        DrawPushFrame(painter, inner, PushNormal);
    }
    else
        DrawPushFrame(painter, rect, PushNormal);
}

void COXBitmapButton::PaintImage(QPainter& painter, unsigned itemState, const ImageList& images,
                                 const RECT& rect)
{
    if (images.Count() == 0 || IsRectEmpty(rect)) return;
    // Picture 0 is the normal one, 1 stands for a track-look button at rest or the third state,
    // and 2 for disabled. A list too short for the choice falls back to 0, so a single picture
    // serves all states.
    int index = 0;
    if (!m_Transparent && (itemState & ODS_DISABLED))
        index = 2;
    else if ((m_TrackLook && !m_Transparent && !m_MouseOver && !(itemState & ODS_SELECTED)) ||
             (m_CheckState & CheckThird))
        index = 1;
    if (index >= images.Count()) index = 0;
    images.Draw(painter, index, rect.left, rect.top);
}

void COXBitmapButton::PaintLabel(QPainter& painter, unsigned itemState, const QString& text, const RECT& rect)
{
    if (text.isEmpty() || IsRectEmpty(rect)) return;
    unsigned format = DT_VCENTER;
    switch (Horizontal(m_Style))
    {
    case Near:
        format |= DT_LEFT;
        break;
    case Far:
        format |= DT_RIGHT;
        break;
    default:
        format |= DT_CENTER;
        break;
    }
    format |= (m_Style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    RECT r = rect;
    if (!m_Transparent && (itemState & ODS_DISABLED))
    {
        DrawDisabledText(painter, text, r, format);
        return;
    }
    // Black remains for a track-look button while the mouse is elsewhere; the set text colour
    // appears under the mouse, or at all times without the track look, and the third state is
    // greyed.
    COLORREF colour = 0;
    if (m_CheckState & CheckThird)
        colour = GetSysColor(COLOR_BTNSHADOW);
    else if (m_Transparent || !m_TrackLook || m_MouseOver)
        colour = m_TextColour;
    painter.setPen(ToQColor(colour));
    DrawText(painter, text, r, format);
}

void COXBitmapButton::PaintFocus(QPainter& painter, unsigned itemState, const RECT& button, const RECT& image)
{
    if (m_Transparent)
    {
        // A transparent button has no frame, so a small ellipse marks the focus at the centre of
        // the image, or of the button if it shows none. Around (20, 20) it starts at (17, 17) and
        // is 7 by 6.
        const RECT around = IsRectEmpty(image) ? button : image;
        const int cx = (around.left + around.right) / 2, cy = (around.top + around.bottom) / 2;
        painter.save();
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(cx - kFocusMark.width() / 2, cy - kFocusMark.height() / 2,
                                  kFocusMark.width(), kFocusMark.height()));
        painter.restore();
        return;
    }
    RECT focus = button;
    InflateRect(focus, -4, -4);
    DrawFocusRect(painter, focus);
    // Matches the case in which PaintFace drew its frame one pixel smaller; latched and track-look
    // buttons show the dotted rectangle alone.
    if (!m_TrackLook && m_CheckState == 0)
    {
        FrameRect(painter, button, 0);
        if (itemState & ODS_SELECTED)
        {
            RECT inner = button;
            InflateRect(inner, -1, -1);
            FrameRect(painter, inner, GetSysColor(COLOR_BTNSHADOW));
        }
    }
}

void COXBitmapButton::PaintArrow(QPainter& painter, unsigned itemState, const RECT& rect)
{
    RECT r = rect;
    if (m_ArrowSeparator && (!m_TrackLook || m_MouseOver))
    {
        // A dark line with a light one to its right looks like a groove. Both are drawn before the
        // shift below, so the separator stays still when the arrow moves.
        FillSolidRect(painter, RECT{r.left - 3, r.top, r.left - 2, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
        FillSolidRect(painter, RECT{r.left - 2, r.top, r.left - 1, r.bottom},
                      GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    r.left -= 1;
    const QPoint shift = (itemState & ODS_SELECTED)   ? kPressedOffset
                         : (m_CheckState & CheckDown) ? kDownOffset
                                                      : QPoint();
    OffsetRect(r, shift.x(), shift.y());
    // A small solid triangle, down (or right), centred in the arrow area.
    const int size = std::max(3, std::min(Width(r), Height(r)) / 2);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    QPolygon triangle;
    if (m_ExtendedStyle & RightArrow)
        triangle << QPoint(cx - size / 4, cy - size / 2) << QPoint(cx + size / 4, cy)
                 << QPoint(cx - size / 4, cy + size / 2);
    else
        triangle << QPoint(cx - size / 2, cy - size / 4) << QPoint(cx + size / 2, cy - size / 4)
                 << QPoint(cx, cy + size / 4);
    painter.save();
    const QColor colour =
        (itemState & ODS_DISABLED) ? ToQColor(GetSysColor(COLOR_BTNSHADOW)) : QColor(Qt::black);
    painter.setPen(colour);
    painter.setBrush(colour);
    painter.drawPolygon(triangle);
    painter.restore();
}

} // namespace corvane
